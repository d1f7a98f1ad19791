/*
 * Fills a million pseudo-random values below 65536, then runs a bottom-up merge sort. The sort
 * alternates between the two halves of a doubled buffer, and the smallest, median and largest
 * values are printed.
 */
#include "twin.h"

int main(void) {
    int32_t n = 1000000;
    LIST(int32_t) buf = {0};
    int32_t seed = 12345;
    for (int32_t i = 0; i < n; i += 1) {
        /* seed stays below 65536, so seed * 1103 + 12345 stays well under the int32 limit. */
        seed = (seed * 1103 + 12345) % 65536;
        APPEND(buf, seed);
    }
    for (int32_t i = 0; i < n; i += 1) APPEND(buf, 0);
    int32_t src = 0, dst = n;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n;) {
            int32_t mid = lo + width;
            if (mid > n) mid = n;
            int32_t hi = lo + 2 * width;
            if (hi > n) hi = n;
            int32_t i = lo, j = mid;
            for (int32_t k = lo; k < hi; k += 1) {
                /* On equal keys the left run is taken, which keeps the merge stable. */
                if (i < mid && (j >= hi || buf.items[src + i] <= buf.items[src + j])) {
                    buf.items[dst + k] = buf.items[src + i];
                    i += 1;
                } else {
                    buf.items[dst + k] = buf.items[src + j];
                    j += 1;
                }
            }
            lo = hi;
        }
        /* Roles swap after each width, so src always names the half that holds the latest merged
           data. */
        int32_t t = src;
        src = dst;
        dst = t;
    }
    printf("%d\n%d\n%d\n", buf.items[src], buf.items[src + n / 2], buf.items[src + n - 1]);
    return 0;
}
