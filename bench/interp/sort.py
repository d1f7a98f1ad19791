xs = []
seed = 12345
for i in range(3000):
    seed = (seed * 1103 + 12345) % 65536
    xs.append(seed)
for i in range(1, 3000):
    key = xs[i]
    j = i - 1
    while j >= 0 and xs[j] > key:
        xs[j + 1] = xs[j]
        j -= 1
    xs[j + 1] = key
print(xs[0])
print(xs[2999])
