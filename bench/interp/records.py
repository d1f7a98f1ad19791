import json
items = []
for i in range(100000):
    items.append({"id": i, "name": "item " + str(i), "price": 1.5, "tags": ["t" + str(i % 7), "kind"], "active": i % 2 == 0})
text = json.dumps({"items": items}, separators=(",", ":"))
print(len(text))
b = json.loads(text)
total = 0
for it in b["items"]:
    total += len(it["tags"]) + it["id"] % 3
print(len(b["items"]))
print(total)
