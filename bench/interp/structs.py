class P:
    __slots__ = ("x", "y", "z", "w")

    def __init__(self, x, y, z, w):
        self.x = x; self.y = y; self.z = z; self.w = w


ps = []
for i in range(100000):
    ps.append(P(i, i % 7, 1, 0))
for _ in range(50):
    for i in range(100000):
        o = ps[i]
        p = P(o.x, o.y, o.z, o.w)
        p.x = p.x + p.y
        p.w = p.w + 1
        ps[i] = p
s = 0
for p in ps:
    s = (s + p.x + p.w) % 1000000
print(s)
