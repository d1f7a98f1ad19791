local function merge_sort(xs)
  local n = #xs
  if n <= 1 then return xs end
  local mid = n // 2
  local left, right = {}, {}
  for i = 1, mid do left[#left + 1] = xs[i] end
  for i = mid + 1, n do right[#right + 1] = xs[i] end
  left = merge_sort(left)
  right = merge_sort(right)
  local out = {}
  local i, j = 1, 1
  while i <= #left and j <= #right do
    if left[i] <= right[j] then out[#out + 1] = left[i]; i = i + 1
    else out[#out + 1] = right[j]; j = j + 1 end
  end
  while i <= #left do out[#out + 1] = left[i]; i = i + 1 end
  while j <= #right do out[#out + 1] = right[j]; j = j + 1 end
  return out
end
local count = 20000
local xs = {}
local seed = 12345
for i = 1, count do
  seed = (seed * 1103 + 12345) % 65536
  xs[#xs + 1] = seed
end
local s = merge_sort(xs)
print(s[1])
print(s[count])
