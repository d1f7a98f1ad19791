// Language server on standard input and output.
#pragma once

int cmd_lsp();
