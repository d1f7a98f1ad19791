/*
 * For 100 passes, copies each of 100000 four-field structs out, updates x and z, and writes it
 * back. Then it prints the sum of x plus z.
 */
#include "twin.h"

typedef struct { int32_t x, y, z, w; } P;

int main(void) {
    LIST(P) ps = {0};
    for (int32_t i = 0; i < 100000; i += 1) {
        P p = {i, i % 7, 0, 1};
        APPEND(ps, p);
    }
    for (int32_t pass = 0; pass < 100; pass += 1) {
        for (int32_t i = 0; i < 100000; i += 1) {
            P p = ps.items[i];
            p.x = (p.x + p.y + pass) % 1000003;
            p.z += p.w;
            ps.items[i] = p;
        }
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < ps.length; i += 1) sum += ps.items[i].x + ps.items[i].z;
    printf("%lld\n", (long long)sum);
    return 0;
}
