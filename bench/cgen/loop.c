/*
 * Sums i mod 7 for every i below ten million into a 64-bit total and prints it.
 */
#include <stdint.h>
#include <stdio.h>

int main(void) {
    int32_t i = 0;
    int64_t sum = 0;
    while (i < 10000000) {
        sum = sum + i % 7;
        i = i + 1;
    }
    printf("%lld\n", (long long)sum);
    return 0;
}
