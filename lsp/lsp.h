// Language server on standard input and output, for editors.
#pragma once

// `vexla lsp`: serves until its input ends; 0, or 1 when the run was aborted.
int cmd_lsp();
