// Calls of the built-in table's rows, JSON conversion and the web services.
// Until these land, such a call ends the run with an honest message.
#include <string>

#include "frontend/frontend.h"
#include "interp/interp.h"
#include "shared/builtins.h"

static InterpValue not_available(const std::string& name) {
    interp_runtime_error(("'" + name + "' is not available in the interpreter yet").c_str());
}

InterpValue interp_call_builtin_row(InterpEnv*, const ExprNode* node, int32_t) { return not_available(node->name); }

InterpValue interp_call_service_special(InterpEnv*, const ExprNode* node, int32_t) {
    return not_available(node->name);
}

InterpValue interp_eval_from_json(InterpEnv*, const ExprNode*) { return not_available("from_json"); }
