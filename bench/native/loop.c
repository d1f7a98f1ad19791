/*
 * Sums i mod 7 for every i below fifty million into a 64-bit total and prints it.
 */
#include "twin.h"

int main(void) {
    int64_t s = 0;
    for (int32_t i = 0; i < 50000000; i += 1) s += i % 7;
    printf("%lld\n", (long long)s);
    return 0;
}
