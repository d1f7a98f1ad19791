local xs = {}
local seed = 12345
for i = 0, 2999 do
    seed = (seed * 1103 + 12345) % 65536
    xs[i] = seed
end
for i = 1, 2999 do
    local key = xs[i]
    local j = i - 1
    while j >= 0 and xs[j] > key do
        xs[j + 1] = xs[j]
        j = j - 1
    end
    xs[j + 1] = key
end
print(xs[0])
print(xs[2999])
