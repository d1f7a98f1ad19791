-- A small JSON encoder and decoder for the workload's shapes (Lua has none built in).
local function quote(s)
  return '"' .. s:gsub('[%c"\\]', function(c) return string.format("\\u%04x", c:byte()) end) .. '"'
end
local function encode(v, out)
  local t = type(v)
  if t == "table" then
    if v[1] ~= nil or next(v) == nil and getmetatable(v) == "array" then
      out[#out + 1] = "["
      for i, x in ipairs(v) do if i > 1 then out[#out + 1] = "," end encode(x, out) end
      out[#out + 1] = "]"
    else
      out[#out + 1] = "{"
      local first = true
      for _, k in ipairs(v.__order) do
        if not first then out[#out + 1] = "," end
        first = false
        out[#out + 1] = quote(k) .. ":"
        encode(v[k], out)
      end
      out[#out + 1] = "}"
    end
  elseif t == "string" then out[#out + 1] = quote(v)
  elseif t == "boolean" then out[#out + 1] = v and "true" or "false"
  elseif math.type(v) == "integer" then out[#out + 1] = string.format("%d", v)
  else out[#out + 1] = string.format("%.17g", v) end
end
local function decode(s)
  local pos = 1
  local function ws() pos = s:find("[^ \t\r\n]", pos) or #s + 1 end
  local value
  local function str()
    local start = pos + 1
    local stop = s:find('"', start, true)
    local raw = s:sub(start, stop - 1)
    pos = stop + 1
    if raw:find("\\", 1, true) then
      raw = raw:gsub("\\u(%x%x%x%x)", function(h) return utf8.char(tonumber(h, 16)) end)
    end
    return raw
  end
  function value()
    ws()
    local c = s:byte(pos)
    if c == 123 then
      local obj = {}
      pos = pos + 1; ws()
      if s:byte(pos) == 125 then pos = pos + 1 return obj end
      while true do
        ws(); local k = str(); ws(); pos = pos + 1
        obj[k] = value(); ws()
        local d = s:byte(pos); pos = pos + 1
        if d == 125 then return obj end
      end
    elseif c == 91 then
      local arr = {}
      pos = pos + 1; ws()
      if s:byte(pos) == 93 then pos = pos + 1 return arr end
      while true do
        arr[#arr + 1] = value(); ws()
        local d = s:byte(pos); pos = pos + 1
        if d == 93 then return arr end
      end
    elseif c == 34 then return str()
    elseif c == 116 then pos = pos + 4 return true
    elseif c == 102 then pos = pos + 5 return false
    elseif c == 110 then pos = pos + 4 return nil
    else
      local num = s:match("^-?%d+%.?%d*[eE]?[-+]?%d*", pos)
      pos = pos + #num
      return math.tointeger(tonumber(num)) or tonumber(num)
    end
  end
  return value()
end
local order = { "id", "name", "price", "tags", "active" }
local items = {}
for i = 0, 99999 do
  items[#items + 1] = { __order = order, id = i, name = "item " .. i, price = 1.5,
    tags = { "t" .. (i % 7), "kind" }, active = i % 2 == 0 }
end
local out = {}
encode({ __order = { "items" }, items = items }, out)
local text = table.concat(out)
print(#text)
local b = decode(text)
local total = 0
for _, it in ipairs(b.items) do total = total + #it.tags + it.id % 3 end
print(#b.items)
print(total)
