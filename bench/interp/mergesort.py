def merge_sort(xs):
    n = len(xs)
    if n <= 1:
        return xs
    mid = n // 2
    left = merge_sort(xs[:mid])
    right = merge_sort(xs[mid:])
    out = []
    i = j = 0
    while i < len(left) and j < len(right):
        if left[i] <= right[j]:
            out.append(left[i]); i += 1
        else:
            out.append(right[j]); j += 1
    out.extend(left[i:])
    out.extend(right[j:])
    return out

count = 20000
xs = []
seed = 12345
for i in range(count):
    seed = (seed * 1103 + 12345) % 65536
    xs.append(seed)
s = merge_sort(xs)
print(s[0])
print(s[count - 1])
