// check_program: resolution, the enum, struct and function tables, value-type
// ordering, inference, and the check of every top-level statement. While a
// declaration or statement is at hand its module is the origin of every
// message (platform.h), for a language server that places them.
#include <cstdio>
#include <memory>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "sema/check_messages.h"
#include "sema/check_stmt.h"
#include "sema/infer.h"
#include "sema/resolve.h"
#include "sema/sema.h"
#include "sema/type_rules.h"
#include "shared/builtins.h"

namespace {

// Enum declarations are counted across the top-level statements. The check runs before the
// increment, so exactly this many are accepted and the next one is refused with enum_table_full.
constexpr int kEnumTableCapacity = 256;

// Compares each member with every earlier one. On a match, *duplicate is set to the later index:
// for members A, B, A it is 2, so the message names the second A. With zero or one member the
// loops do not run and the result is false.
bool has_duplicate_member(const StmtNode& decl, size_t* duplicate) {
    for (size_t i = 1; i < decl.members.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (decl.members[i] == decl.members[j]) {
                *duplicate = i;
                return true;
            }
        }
    }
    return false;
}

// Goes through the top-level statements in order and stops at the first full table or repeated
// member. Each accepted enum is entered in types.enums under its unique_name and points at its
// declaration.
bool build_enum_table(Program& program, TypeTable& types) {
    int count = 0;
    for (StmtNode& stmt : program.stmts) {
        if (stmt.kind != STMT_ENUM) continue;
        // Messages reported while this enum is at hand carry its module as their origin.
        MessageOriginScope origin(program_module_origin(&program, stmt.module));
        if (count == kEnumTableCapacity) {
            check_report(CheckMessage::enum_table_full, kEnumTableCapacity);
            return false;
        }
        ++count;
        size_t duplicate = 0;
        if (has_duplicate_member(stmt, &duplicate)) {
            check_report(CheckMessage::duplicate_enum_member, stmt.name.c_str(), stmt.members[duplicate].c_str());
            return false;
        }
        types.enums.emplace(stmt.unique_name, &stmt);
    }
    return true;
}

// Registers one struct. A unique_name already in struct_index, a full table, or a field name that
// repeats an earlier field is refused. The field check runs against fields already copied, so the
// second occurrence is the one named.
bool add_struct(StmtNode& decl, TypeTable& types) {
    if (types.struct_index.count(decl.unique_name) != 0) {
        check_report(CheckMessage::duplicate_struct);
        return false;
    }
    if (static_cast<int>(types.structs.size()) >= TypeTable::kStructCapacity) {
        check_report(CheckMessage::struct_table_full);
        return false;
    }
    StructInfo info;
    info.name = decl.unique_name;
    info.decl = &decl;
    for (const FieldDecl& field : decl.fields) {
        for (const StructField& earlier : info.fields) {
            if (earlier.name == field.name) {
                check_report(CheckMessage::duplicate_field, decl.name.c_str(), field.name.c_str());
                return false;
            }
        }
        info.fields.push_back(StructField{field.name, field.kind, field.type_name});
    }
    // The size read before push_back is the new entry's position, so struct_index maps each name
    // to its slot in types.structs.
    types.struct_index.emplace(info.name, static_cast<int32_t>(types.structs.size()));
    types.structs.push_back(std::move(info));
    return true;
}

// Stops at the first struct that add_struct refuses; check_all then fails as a whole.
bool build_struct_table(Program& program, TypeTable& types) {
    for (StmtNode& stmt : program.stmts) {
        if (stmt.kind != STMT_STRUCT) continue;
        MessageOriginScope origin(program_module_origin(&program, stmt.module));
        if (!add_struct(stmt, types)) return false;
    }
    return true;
}

// Numbers every struct and canonical generic instance after its components, for
// the C translator's emission order; refuses cycles and invalid component types.
bool order_value_types(Program& program, TypeTable& types) {
    // A null list means there are no generic instances, and only structs are ordered.
    std::vector<GenericInstance>* generics = program_generic_items(&program);
    if (generics != nullptr) {
        // Every instance starts unvisited before any ordering call reads the marks.
        for (GenericInstance& instance : *generics) instance.order_state = VisitMark::unvisited;
    }
    // One counter, passed by reference, runs through the structs and then the generics, so every
    // numbered type gets a place in one shared sequence.
    int32_t counter = 0;
    for (StructInfo& info : types.structs) {
        MessageOriginScope origin(program_module_origin(&program, info.decl->module));
        if (!struct_order_value(info, types, counter)) return false;
    }
    if (generics == nullptr) return true;
    for (size_t i = 0; i < generics->size(); ++i) {
        GenericInstance& instance = (*generics)[i];
        // Only the instance whose canonical index is its own position is numbered. Equal instances
        // that point elsewhere are skipped.
        if (instance.canonical != static_cast<int32_t>(i)) continue;
        MessageOriginScope origin(program_module_origin(&program, instance.module));
        if (!type_order_value(instance.kind, instance.name, types, counter)) return false;
    }
    return true;
}

// Overwrites the signature from the declaration. params is cleared first, so
// refresh_function_table can call this again without doubling the list.
void fill_signature(FunctionInfo& info, const StmtNode& decl) {
    info.ret_kind = decl.return_kind;
    info.ret_type = decl.return_type;
    info.params.clear();
    for (const Param& param : decl.params) info.params.push_back(TypeRef{param.kind, param.type_name});
}

// Checks run in this order: repeated unique name, declared return and parameter types, reserved
// builtin name, then capacity. The first refusal returns false.
bool add_function(StmtNode& decl, FunctionTable& functions, const TypeTable& types) {
    if (functions.by_name.count(decl.unique_name) != 0) {
        check_report(CheckMessage::duplicate_function);
        return false;
    }
    if (!type_check_declared(decl.return_kind, decl.return_type, types, true, true)) return false;
    for (const Param& param : decl.params) {
        if (!type_check_declared(param.kind, param.type_name, types, true, false)) return false;
    }
    if (builtin_name_reserved(decl.name)) {
        check_report(CheckMessage::reserved_name, decl.name.c_str());
        return false;
    }
    if (static_cast<int>(functions.items.size()) >= FunctionTable::kCapacity) {
        check_report(CheckMessage::function_table_full);
        return false;
    }
    FunctionInfo info;
    info.name = decl.unique_name;
    info.decl = &decl;
    fill_signature(info, decl);
    functions.by_name.emplace(info.name, static_cast<int32_t>(functions.items.size()));
    functions.items.push_back(std::move(info));
    // The id is the size after push_back, so ids start at 1: the first function gets 1 and no
    // function gets 0.
    decl.function_id = static_cast<int32_t>(functions.items.size());
    return true;
}

bool build_function_table(Program& program, FunctionTable& functions, const TypeTable& types) {
    for (StmtNode& stmt : program.stmts) {
        if (stmt.kind != STMT_FUNCTION) continue;
        MessageOriginScope origin(program_module_origin(&program, stmt.module));
        if (!add_function(stmt, functions, types)) return false;
    }
    return true;
}

// Takes the inferred parameter and return types into the table.
bool refresh_function_table(const Program& program, FunctionTable& functions) {
    // Runs after inference, so each signature now takes the types inference wrote into the
    // declarations. A parameter whose kind is void at this point is refused.
    for (FunctionInfo& info : functions.items) {
        MessageOriginScope origin(program_module_origin(&program, info.decl->module));
        fill_signature(info, *info.decl);
        for (const Param& param : info.decl->params) {
            if (param.kind == TYPE_VOID) {
                check_report(CheckMessage::void_parameter, info.decl->name.c_str(), param.name.c_str());
                return false;
            }
        }
    }
    return true;
}

// The phases depend on their order. Enums and structs must be in the tables before value types are
// ordered and function signatures are checked against them. Inference comes before the signatures
// are refreshed, and statements are checked last. The first failing phase returns 0.
int check_all(Program& program) {
    if (!resolve_program(&program)) return 0;

    // The id counter lives here. The global table holds it, and check_function_body builds each
    // body's table from it and check_foreach advances it, so their ids come from one sequence.
    int32_t next_id = 0;
    SymbolTable symbols(next_id);
    TypeTable types(&program);
    FunctionTable functions;
    symbols.entries.reserve(SymbolTable::kCapacity);

    if (!build_enum_table(program, types)) return 0;
    if (!build_struct_table(program, types)) return 0;
    if (!order_value_types(program, types)) return 0;
    if (!build_function_table(program, functions, types)) return 0;
    if (!infer_program(&program)) return 0;
    if (!refresh_function_table(program, functions)) return 0;

    // Top level has no current function and loop depth 0, so return, break and continue are
    // refused there.
    CheckContext ctx{symbols, functions, types, nullptr, 0};
    for (StmtNode& stmt : program.stmts) {
        MessageOriginScope origin(program_module_origin(&program, stmt.module));
        if (!check_stmt(&stmt, ctx)) return 0;
    }
    return 1;
}

}  // namespace

// A null program fails without any message.
int check_program(Program* program) {
    if (program == nullptr) return 0;
    int ok = check_all(*program);
    // The caller's failure line goes to standard error; keep merged output in order.
    if (!ok) std::fflush(stdout);
    return ok;
}
