/*
 * Appends "abc" a million times to a fresh Text in each of fifty rounds, then prints the summed
 * lengths.
 */
#include "twin.h"

int main(void) {
    int32_t total = 0;
    for (int32_t round = 0; round < 50; round += 1) {
        Text s = {0};
        for (int32_t i = 0; i < 1000000; i += 1) text_append(&s, "abc");
        total += (int32_t)s.length;
        free(s.data);
    }
    printf("%d\n", total);
    return 0;
}
