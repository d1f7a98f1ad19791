/*
 * Runs 20000 linear searches over 1000 arena-copied keys and prints the hit count and the sum of
 * the found positions.
 */
#include "twin.h"

int main(void) {
    Arena arena = {0};
    LIST(const char *) keys = {0};
    char buffer[32];
    for (int32_t i = 0; i < 1000; i += 1) {
        /* 7919 shares no factor with 1000, so i * 7919 % 1000 takes each value 0 to 999 once and
           the keys are a permutation. */
        snprintf(buffer, sizeof buffer, "key-%d", i * 7919 % 1000);
        APPEND(keys, arena_strdup(&arena, buffer));
    }
    int32_t hits = 0;
    int64_t total = 0;
    for (int32_t q = 0; q < 20000; q += 1) {
        /* q * 31 % 1000 also stays within 0 to 999, so every query finds a key. */
        snprintf(buffer, sizeof buffer, "key-%d", q * 31 % 1000);
        const char *wanted = arena_strdup(&arena, buffer);
        int32_t at = -1;
        for (int32_t j = 0; j < keys.length; j += 1) {
            if (strcmp(keys.items[j], wanted) == 0) {
                at = j;
                break;
            }
        }
        if (at >= 0) {
            hits += 1;
            total += at;
        }
    }
    printf("%d\n%lld\n", hits, (long long)total);
    return 0;
}
