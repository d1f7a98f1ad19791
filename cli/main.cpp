// The vexla program.
#include "cli/cli.h"

int main(int argc, char** argv) { return vexla_main(argc, argv); }
