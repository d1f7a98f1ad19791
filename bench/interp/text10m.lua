local line = "alpha beta gamma delta epsilon zeta eta theta iota kappa\n"
local pieces = {}
local size = 0
while size < 10000000 do pieces[#pieces + 1] = line; size = size + #line end
local text = table.concat(pieces)
local function split(s, sep)
  local out, start = {}, 1
  while true do
    local a, b = string.find(s, sep, start, true)
    if not a then out[#out + 1] = string.sub(s, start); return out end
    out[#out + 1] = string.sub(s, start, a - 1)
    start = b + 1
  end
end
local found, words, joined = 0, 0, {}
for _, l in ipairs(split(text, "\n")) do
  local at = string.find(l, "gamma", 1, true)
  if at then found = found + at - 1 end
  local parts = split(l, " ")
  words = words + #parts
  joined[#joined + 1] = table.concat(parts, ",")
end
joined = table.concat(joined)
local replaced = string.gsub(text, "beta", "BETA")
print(#replaced)
print(found)
print(words)
print(#joined)
