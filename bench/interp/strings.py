s = ""
i = 0
while i < 200000:
    s += "x"
    i += 1
print(len(s))
