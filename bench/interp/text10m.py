line = "alpha beta gamma delta epsilon zeta eta theta iota kappa\n"
text = line * ((10000000 + len(line) - 1) // len(line))
found = 0
words = 0
joined = []
for l in text.split("\n"):
    at = l.find("gamma")
    found += at if at >= 0 else 0
    parts = l.split(" ")
    words += len(parts)
    joined.append(",".join(parts))
joined = "".join(joined)
print(len(text.replace("beta", "BETA")))
print(found)
print(words)
print(len(joined))
