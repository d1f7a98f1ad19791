/* The out-of-line failure path of the checked arithmetic in vexla_numeric.h. */
#include "vexla_numeric.h"

void vexla_numeric_fail(const char *message) {
    fflush(stdout); /* earlier program output stays before the error line */
    fprintf(stderr, "Vexla runtime hatasi: %s\n", message ? message : "");
    vexla_runtime_abort();
}
