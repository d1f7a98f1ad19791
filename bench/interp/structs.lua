local ps = {}
for i = 0, 99999 do ps[#ps + 1] = { x = i, y = i % 7, z = 1, w = 0 } end
for pass = 1, 50 do
  for i = 1, 100000 do
    local o = ps[i]
    local p = { x = o.x, y = o.y, z = o.z, w = o.w }
    p.x = p.x + p.y
    p.w = p.w + 1
    ps[i] = p
  end
end
local sum = 0
for _, p in ipairs(ps) do sum = (sum + p.x + p.w) % 1000000 end
print(sum)
