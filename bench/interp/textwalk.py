# A text walked by index, character by character: Turkish-like text (one of
# ş, é, € or an emoji about every seventh character), read by index and as a
# one-character slice. The first argument is the character count.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
letters = "lorem ipsum dolor sit amet"
specials = "şé€😀"
parts = []
for i in range(n):
    parts.append(specials[i // 7 % 4] if i % 7 == 6 else letters[i % 26])
text = "".join(parts)
wide = 0
size = 0
i = 0
while i < len(text):
    c = ord(text[i])
    if c > 127:
        wide += 1
    one = text[i:i + 1]
    size += len(one.encode())
    i += 1
print(len(text))
print(wide)
print(size)
