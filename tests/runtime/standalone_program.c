/* A program shaped like translator output, built with plain gcc against the
 * runtime headers and libvexla_rt.a alone. Its argument picks how the run
 * ends: normally, by an i32 overflow, or by the call-depth limit. */
#include <stdio.h>
#include <string.h>

#include "vexla_json.h"
#include "vexla_memory.h"
#include "vexla_numeric.h"
#include "vexla_text.h"

static int32_t factorial(int32_t n) {
    vexla_runtime_call_enter();
    VexlaRegionFrame _region = vexla_region_enter();
    int32_t result = n <= 1 ? 1 : vexla_i32_mul(n, factorial(vexla_i32_sub(n, 1)));
    vexla_region_leave(&_region);
    vexla_runtime_call_leave();
    return result;
}

static void program_entry(void *data) {
    const char *mode = data;
    vexla_runtime_init();
    VexlaRegionFrame _region = vexla_region_enter();
    VexlaTextResult parts = vexla_text_split(_region.arena, "a,b\xc3\xa9,c", ",");
    VexlaJsonResult quoted = vexla_json_quote(_region.arena, parts.items[1]);
    VexlaJsonResult picked = vexla_json_get(_region.arena, "{\"n\": [1, 2]}", "n");
    printf("%d %s %s %s\n", parts.number, quoted.text, picked.text, vexla_str_from_f64(NULL, 0.1));
    printf("%d\n", factorial(12));
    if (strcmp(mode, "overflow") == 0) printf("%d\n", factorial(13));
    if (strcmp(mode, "deep") == 0) factorial(65);
    vexla_region_leave(&_region);
    vexla_runtime_shutdown();
}

int main(int argc, char *argv[]) {
    return vexla_runtime_execute(program_entry, argc > 1 ? argv[1] : (char *)"") ? 0 : 1;
}
