class Point:
    __slots__ = ("x", "y", "label")
    def __init__(self, x, y, label):
        self.x = x; self.y = y; self.label = label

def score(p, tag):
    return p.x + p.y + len(tag) + len(p.label)

p = Point(1, 2, "nokta")
tag = "etiket"
total = 0
for i in range(2000000):
    total = total + score(p, tag)
print(total)
