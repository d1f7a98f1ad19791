// Expression checking: the static type of every expression, the typing rules
// and the annotations that the interpreter and the C translator read.
#pragma once

#include <string>

#include "sema/type_rules.h"

// Checks an expression and stores its result kind and type name in the node;
// every sub-expression goes through here, so a passing check leaves a type on
// every node. Returns the kind; TYPE_ERROR after a message, or silently when a
// sub-expression already failed.
TypeKind check_expr_store(ExprNode* expr, CheckContext& ctx);

// The same, also copying the result's type name (empty for unnamed kinds) to `type_name`.
TypeKind check_expr(ExprNode* expr, CheckContext& ctx, std::string& type_name);
