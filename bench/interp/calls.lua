local function score(p, tag) return p.x + p.y + #tag + #p.label end
local p = { x = 1, y = 2, label = "nokta" }
local tag = "etiket"
local total = 0
for i = 0, 1999999 do total = total + score(p, tag) end
print(total)
