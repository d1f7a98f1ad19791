// Statement checking: scopes, declarations, assignments, control flow, function
// bodies, matches and route attributes.
#pragma once

#include "sema/type_rules.h"

// 1 when the statement is well typed; 0 after its one message (or silently when
// an expression already reported).
int check_stmt(StmtNode* stmt, CheckContext& ctx);
