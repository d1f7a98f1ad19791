/*
 * Calls a function that takes a struct by value ten million times. It pairs four points with three
 * tags by index modulo 4 and 3 and keeps a running total modulo 1000000.
 */
#include "twin.h"

typedef struct { int32_t x, y; const char *label; } Point;

static int32_t score(Point p, const char *tag) {
    /* Only the "north" and "west" tags ever equal a label; a match returns x alone. */
    if (strcmp(p.label, tag) == 0) return p.x;
    return p.x + p.y + (int32_t)strlen(tag);
}

int main(void) {
    LIST(Point) points = {0};
    APPEND(points, ((Point){1, 2, "north"}));
    APPEND(points, ((Point){3, 4, "south"}));
    APPEND(points, ((Point){5, 6, "east"}));
    APPEND(points, ((Point){7, 8, "west"}));
    LIST(const char *) tags = {0};
    APPEND(tags, "north");
    APPEND(tags, "up");
    APPEND(tags, "west");
    int32_t total = 0;
    for (int32_t i = 0; i < 10000000; i += 1) {
        total = (total + score(points.items[i % 4], tags.items[i % 3])) % 1000000;
    }
    printf("%d\n", total);
    return 0;
}
