# A text walked by index, character by character: Turkish-like text (one of
# ş, é, € or an emoji about every seventh character), read by index and as a
# one-character slice. The first argument is the character count.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
# Six ASCII characters and then one of ş, é, €, an emoji: 28 characters.
unit = "lorem şipsum édolor €sit am😀"
text = unit * (n // 28) + unit[:n % 28]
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
