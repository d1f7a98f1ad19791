/*
 * Checks the type rules against a program assembled by hand instead of parsed. Two modules each
 * declare a struct Point and an enum Color, and generic instances are added with names g0, g1 and
 * so on by position. The fixture copies those declarations into a TypeTable. Each test calls one
 * rule directly, such as assignability, printing, JSON compatibility, declared-type validity,
 * value ordering, variant names, return analysis or propagation search, and compares its result
 * with the messages captured from standard output.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "sema/type_rules.h"

namespace {

// Two modules, each with a struct Point and an enum Color, plus a few generic
// instances; built by hand so each type rule can be tried in isolation.
class TypeRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        program.modules = std::make_unique<ModuleTable>();
        program.modules->paths = {"/p/main.vxl", "/p/lib.vxl"};
        program.generics = std::make_unique<GenericTable>();
        add_struct(0, "Point", "m0_d0", {{"x", TYPE_I32, ""}, {"y", TYPE_I32, ""}});
        add_struct(1, "Point", "m1_d0", {{"x", TYPE_F64, ""}});
        add_enum(0, "Color", "m0_d1");
        add_enum(1, "Color", "m1_d1");
        // A generic's name is its table position, so list_i32 is g0, option_list is g1, and so on
        // up to list_text as g7. option_list names g0 as its argument, so it is added after it.
        list_i32 = add_generic(TYPE_LIST, TYPE_I32, "");
        option_list = add_generic(TYPE_OPTION, TYPE_LIST, list_i32);
        result_i32 = add_generic(TYPE_RESULT, TYPE_I32, "", TYPE_STRING);
        list_byte = add_generic(TYPE_LIST, TYPE_BYTE, "");
        option_point = add_generic(TYPE_OPTION, TYPE_STRUCT, "m0_d0");
        result_point = add_generic(TYPE_RESULT, TYPE_STRUCT, "m0_d0", TYPE_STRING);
        result_i32_i32 = add_generic(TYPE_RESULT, TYPE_I32, "", TYPE_I32);
        list_text = add_generic(TYPE_LIST, TYPE_STRING, "");
        fill_tables();
    }

    // The returned reference points into program.stmts and stays valid only until the next
    // declaration is added.
    StmtNode& add_declaration(StmtKind kind, int module, const char* name, const char* unique) {
        StmtNode& stmt = program.stmts.emplace_back();
        stmt.kind = kind;
        stmt.module = module;
        stmt.name = name;
        stmt.unique_name = unique;
        return stmt;
    }

    void add_struct(int module, const char* name, const char* unique, std::vector<FieldDecl> fields) {
        add_declaration(STMT_STRUCT, module, name, unique).fields = std::move(fields);
    }

    void add_enum(int module, const char* name, const char* unique) {
        add_declaration(STMT_ENUM, module, name, unique).members = {"Red", "Green"};
    }

    // error_kind fills the second argument slot, which the Result rows use; otherwise it stays
    // TYPE_UNKNOWN.
    std::string add_generic(TypeKind kind, TypeKind arg_kind, std::string arg_name,
                            TypeKind error_kind = TYPE_UNKNOWN) {
        GenericInstance& instance = program.generics->items.emplace_back();
        int index = static_cast<int>(program.generics->items.size()) - 1;
        instance.kind = kind;
        instance.arg_kinds[0] = arg_kind;
        instance.arg_names[0] = std::move(arg_name);
        instance.arg_kinds[1] = error_kind;
        instance.name = "g" + std::to_string(index);
        // Each entry is marked resolved and canonical to itself, the same state that resolution
        // leaves a canonical instance in.
        instance.resolve_state = VisitMark::done;
        instance.canonical = index;
        return instance.name;
    }

    // Enters every struct and enum of the program, as the checker's first steps do.
    void fill_tables() {
        // Clearing first lets a test add declarations and call this again. The tables hold
        // pointers into program.stmts, which a later emplace_back may move.
        types.structs.clear();
        types.struct_index.clear();
        types.enums.clear();
        for (StmtNode& stmt : program.stmts) {
            if (stmt.kind == STMT_ENUM) types.enums.emplace(stmt.unique_name, &stmt);
            if (stmt.kind != STMT_STRUCT) continue;
            StructInfo info;
            info.name = stmt.unique_name;
            info.decl = &stmt;
            for (const FieldDecl& field : stmt.fields) {
                info.fields.push_back(StructField{field.name, field.kind, field.type_name});
            }
            // The index is taken before the push, so it equals the position the new entry gets.
            types.struct_index.emplace(info.name, static_cast<int32_t>(types.structs.size()));
            types.structs.push_back(std::move(info));
        }
    }

    Program program;
    // This member is declared after program, so program is constructed first and the pointer
    // refers to a live object.
    TypeTable types{&program};
    std::string list_i32, option_list, result_i32, list_byte, option_point, result_point, result_i32_i32, list_text;
};

// Builds a number literal node to pass as the assignability rule's literal argument.
ExprNode number(const char* text) {
    ExprNode node;
    node.kind = EXPR_LITERAL;
    node.literal_kind = LIT_NUMBER;
    node.text = text;
    return node;
}

TEST_F(TypeRulesTest, AssignabilityWidensNumbersAndComparesIdentities) {
    struct Row {
        TypeKind expected_kind;
        std::string expected_name;
        TypeKind actual_kind;
        std::string actual_name;
        const char* literal;  // the assigned expression when it is a number literal
        bool assignable;
        std::string output;
    };
    // i32 widens to i64, and byte widens to i32 or f64, never the other way, and i64 and f64 never
    // convert into each other. An i32 fits a byte only as a literal from 0 to 255. Generic, enum
    // and struct types compare by identity. Only mismatched generic arguments, enums or structs
    // print a message, with ?::? for an enum the table lacks.
    const Row rows[] = {
        {TYPE_I64, "", TYPE_I32, "", nullptr, true, ""},
        {TYPE_F64, "", TYPE_BYTE, "", nullptr, true, ""},
        {TYPE_I32, "", TYPE_BYTE, "", nullptr, true, ""},
        {TYPE_F64, "", TYPE_I64, "", nullptr, false, ""},
        {TYPE_I64, "", TYPE_F64, "", nullptr, false, ""},
        {TYPE_I32, "", TYPE_I64, "", nullptr, false, ""},
        {TYPE_BYTE, "", TYPE_I32, "", "255", true, ""},
        {TYPE_BYTE, "", TYPE_I32, "", "0", true, ""},
        {TYPE_BYTE, "", TYPE_I32, "", "256", false, ""},
        {TYPE_BYTE, "", TYPE_I32, "", "-1", false, ""},
        {TYPE_BYTE, "", TYPE_I32, "", nullptr, false, ""},
        {TYPE_STRING, "", TYPE_I32, "", nullptr, false, ""},
        {TYPE_LIST, list_i32, TYPE_LIST, list_i32, nullptr, true, ""},
        {TYPE_LIST, list_byte, TYPE_LIST, list_i32, nullptr, false,
         "Vexla tip hatasi: Generic tip argumanlari uyusmuyor: List<byte> beklenirken List<i32> bulundu.\n"},
        {TYPE_OPTION, option_list, TYPE_LIST, list_i32, nullptr, false, ""},
        {TYPE_ENUM, "m0_d1", TYPE_ENUM, "m0_d1", nullptr, true, ""},
        {TYPE_ENUM, "m0_d1", TYPE_ENUM, "m1_d1", nullptr, false,
         "Vexla tip hatasi: Enum kimligi uyusmuyor ('/p/main.vxl::Color' / '/p/lib.vxl::Color').\n"},
        {TYPE_ENUM, "m0_d1", TYPE_ENUM, "m9_d9", nullptr, false,
         "Vexla tip hatasi: Enum kimligi uyusmuyor ('/p/main.vxl::Color' / '?::?').\n"},
        {TYPE_STRUCT, "m1_d0", TYPE_STRUCT, "m0_d0", nullptr, false,
         "Vexla tip hatasi: Yapi kimligi uyusmuyor ('/p/lib.vxl::Point' / '/p/main.vxl::Point').\n"},
        {TYPE_STRUCT, "m0_d0", TYPE_ENUM, "m0_d1", nullptr, false, ""},
    };
    for (const Row& row : rows) {
        // Rows without a literal still build a node but pass null, so the literal rule applies
        // only where a row names one.
        ExprNode literal = number(row.literal ? row.literal : "0");
        // Mismatch messages go to standard output, so it is captured around each call.
        testing::internal::CaptureStdout();
        bool got = type_assignable(row.expected_kind, row.expected_name, row.actual_kind, row.actual_name,
                                   row.literal ? &literal : nullptr, types);
        std::string output = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(std::string(type_kind_name(row.expected_kind)) + " <- " + type_kind_name(row.actual_kind) +
                     (row.literal ? std::string(" ") + row.literal : ""));
        EXPECT_EQ(got, row.assignable);
        EXPECT_EQ(output, row.output);
    }
}

TEST_F(TypeRulesTest, IdentityMessagesShowQuestionMarksWithoutModuleTable) {
    program.modules.reset();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(type_assignable(TYPE_ENUM, "m0_d1", TYPE_ENUM, "m1_d1", nullptr, types));
    // Without a module table, each identity shows ? for the module part while still naming Color.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Vexla tip hatasi: Enum kimligi uyusmuyor ('?::Color' / '?::Color').\n");
}

TEST_F(TypeRulesTest, PrinterWritesSourceForms) {
    struct Row {
        TypeKind kind;
        std::string name;
        const char* printed;
    };
    // Structs and enums print as module path::name, strings print as metin, an unknown struct
    // prints as ?, and the unknown generic g999 prints as List<> with no arguments.
    const Row rows[] = {
        {TYPE_I32, "", "i32"},
        {TYPE_STRING, "", "metin"},
        {TYPE_ARRAY, "", "dizi"},
        {TYPE_UNKNOWN, "", "bilinmeyen"},
        {TYPE_OPTION, option_list, "Option<List<i32>>"},
        {TYPE_RESULT, result_point, "Result</p/main.vxl::Point, metin>"},
        {TYPE_LIST, "g999", "List<>"},
        {TYPE_STRUCT, "m1_d0", "/p/lib.vxl::Point"},
        {TYPE_STRUCT, "m7_d7", "?"},
        {TYPE_ENUM, "m1_d1", "/p/lib.vxl::Color"},
    };
    for (const Row& row : rows) EXPECT_EQ(type_format(row.kind, row.name, types), row.printed);

    EXPECT_EQ(type_format(TYPE_LIST, list_byte, types), "List<byte>");

    program.modules.reset();
    // Without a module table, the struct prints only its declared name, unlike the ?:: form in
    // identity messages.
    EXPECT_EQ(type_format(TYPE_STRUCT, "m1_d0", types), "Point");
}

TEST_F(TypeRulesTest, JsonCompatibility) {
    // Holder's only field is a Result, which is not JSON-compatible, so Holder fails too. Empty,
    // which has no fields, passes.
    add_struct(0, "Holder", "m0_d9", {{"r", TYPE_RESULT, result_i32}});
    add_struct(0, "Empty", "m0_d8", {});
    fill_tables();
    struct Row {
        TypeKind kind;
        std::string name;
        bool compatible;
    };
    // Option<List<i32>> passes through both levels. The unknown struct m5_d5, the unknown generic
    // g404, void, unknown and the raw kind 15 all fail.
    const Row rows[] = {
        {TYPE_I32, "", true},
        {TYPE_ENUM, "m0_d1", true},
        {TYPE_ARRAY, "", true},
        {TYPE_OPTION, option_list, true},
        {TYPE_STRUCT, "m0_d0", true},
        {TYPE_STRUCT, "m0_d8", true},
        {TYPE_RESULT, result_i32, false},
        {TYPE_STRUCT, "m0_d9", false},
        {TYPE_VOID, "", false},
        {TYPE_UNKNOWN, "", false},
        {TYPE_STRUCT, "m5_d5", false},
        {TYPE_LIST, "g404", false},
        {TypeKind{15}, "", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(type_is_json_compatible(row.kind, row.name, types), row.compatible)
            << type_format(row.kind, row.name, types);
    }
}

TEST_F(TypeRulesTest, DeclaredTypeValidity) {
    struct Row {
        TypeKind kind;
        std::string name;
        bool allow_unknown, allow_void;
        const char* output;
    };
    // An Option naming g0, which is a List, is refused as undefined, and a Result with an i32
    // error type is refused. Enum and struct names must be in their own tables, so Point's name as
    // an enum fails and Color's name as a struct fails. Unknown passes only with allow_unknown,
    // void only with allow_void, and TYPE_ERROR never passes.
    const Row rows[] = {
        {TYPE_I32, "", false, false, ""},
        {TYPE_LIST, list_i32, false, false, ""},
        {TYPE_OPTION, list_i32, false, false, "Vexla tip hatasi: Tanimli olmayan generic tip 'g0'.\n"},
        {TYPE_LIST, "g77", false, false, "Vexla tip hatasi: Tanimli olmayan generic tip 'g77'.\n"},
        {TYPE_RESULT, result_i32_i32, false, false,
         "Vexla tip hatasi: Result hata tipi metin olmalidir, 'i32' bulundu.\n"},
        {TYPE_ENUM, "m0_d0", false, false, "Vexla tip hatasi: Tanimli olmayan enum tipi 'm0_d0'.\n"},
        {TYPE_ENUM, "", false, false, "Vexla tip hatasi: Tanimli olmayan enum tipi ''.\n"},
        {TYPE_STRUCT, "m0_d1", false, false, "Vexla tip hatasi: Tanimli olmayan yapi tipi 'm0_d1'.\n"},
        {TYPE_UNKNOWN, "", true, false, ""},
        {TYPE_UNKNOWN, "", false, true, "Vexla tip hatasi: Gecersiz tip bildirimi.\n"},
        {TYPE_VOID, "", false, true, ""},
        {TYPE_VOID, "", true, false, "Vexla tip hatasi: Gecersiz tip bildirimi.\n"},
        {TYPE_ERROR, "", true, true, "Vexla tip hatasi: Gecersiz tip bildirimi.\n"},
    };
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        bool valid = type_check_declared(row.kind, row.name, types, row.allow_unknown, row.allow_void);
        std::string output = testing::internal::GetCapturedStdout();
        // A row fails when validity and the presence of output disagree, so each refusal here must
        // print a message.
        EXPECT_EQ(valid, output.empty()) << row.output;
        EXPECT_EQ(output, row.output);
    }
}

TEST_F(TypeRulesTest, OrderingPlacesComponentsFirstAndRefusesCycles) {
    // Outer { inner: Option<Point> } orders Point, then the Option, then Outer.
    add_struct(0, "Outer", "m0_d5", {{"inner", TYPE_OPTION, option_point}});
    fill_tables();
    // One counter numbers every ordered value; Point, the Option and Outer take three numbers
    // here.
    int32_t counter = 0;
    StructInfo& outer = *type_table_find_struct(types, "m0_d5");
    ASSERT_TRUE(struct_order_value(outer, types, counter));
    const GenericInstance* option = program_find_generic(&program, option_point);
    EXPECT_LT(type_table_find_struct(types, "m0_d0")->decl->order_level, option->order);
    EXPECT_LT(option->order, outer.decl->order_level);
    EXPECT_EQ(counter, 3);

    // Self { next: Option<Self> } contains itself through the Option.
    std::string option_self = add_generic(TYPE_OPTION, TYPE_STRUCT, "m0_d6");
    add_struct(0, "Self", "m0_d6", {{"next", TYPE_OPTION, option_self}});
    fill_tables();
    testing::internal::CaptureStdout();
    // The message names Self by its declared name, not by its unique name m0_d6. The counter
    // continues from 3.
    EXPECT_FALSE(struct_order_value(*type_table_find_struct(types, "m0_d6"), types, counter));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vexla tip hatasi: Dongusel deger yapisi 'Self'.\n");
}

TEST(VariantIndex, NamesVariantsPerKind) {
    struct Row {
        TypeKind kind;
        const char* name;
        int index;
    };
    // Names are case-sensitive and tied to their kind. Some and None give Option's 0 and 1, and Ok
    // and Err give Result's 0 and 1. A name of the other kind, any List name, or a lower-case some
    // gives -1.
    const Row rows[] = {
        {TYPE_OPTION, "Some", 0},  {TYPE_OPTION, "None", 1}, {TYPE_RESULT, "Ok", 0},  {TYPE_RESULT, "Err", 1},
        {TYPE_RESULT, "None", -1}, {TYPE_OPTION, "Ok", -1},  {TYPE_LIST, "Some", -1}, {TYPE_OPTION, "some", -1},
    };
    for (const Row& row : rows) EXPECT_EQ(variant_index(row.kind, row.name), row.index) << row.name;
    // Result's variant 1 takes argument 1, its second type argument, while Option's variant 1 maps
    // to argument 0.
    EXPECT_EQ(variant_payload_argument(TYPE_RESULT, 1), 1);
    EXPECT_EQ(variant_payload_argument(TYPE_OPTION, 1), 0);
}

std::unique_ptr<StmtNode> block(std::vector<StmtKind> kinds) {
    auto node = std::make_unique<StmtNode>();
    node->kind = STMT_BLOCK;
    // Statements carry only their kind; the blocks below need nothing more.
    for (StmtKind kind : kinds) node->stmts.emplace_back().kind = kind;
    return node;
}

TEST(AlwaysReturns, FollowsBlocksBranchesAndTwoArmMatches) {
    StmtNode ret;
    ret.kind = STMT_RETURN;
    EXPECT_TRUE(stmt_always_returns(&ret));
    EXPECT_FALSE(stmt_always_returns(nullptr));

    // A return anywhere in a block counts, even with statements after it.
    EXPECT_TRUE(stmt_always_returns(block({STMT_PRINT, STMT_RETURN, STMT_PRINT}).get()));
    auto returning = block({STMT_RETURN});
    auto also_returning = block({STMT_RETURN});

    StmtNode if_stmt;
    if_stmt.kind = STMT_IF;
    if_stmt.then_body = returning.get();
    EXPECT_FALSE(stmt_always_returns(&if_stmt)) << "an if without else";
    if_stmt.else_body = also_returning.get();
    EXPECT_TRUE(stmt_always_returns(&if_stmt));

    StmtNode match;
    match.kind = STMT_MATCH;
    match.arms.resize(1);
    match.arms[0].body = returning.get();
    EXPECT_FALSE(stmt_always_returns(&match)) << "a match with one arm";
    match.arms.resize(2);
    match.arms[1].body = also_returning.get();
    // With both arms returning, the match counts as always returning.
    EXPECT_TRUE(stmt_always_returns(&match));

    StmtNode loop;
    loop.kind = STMT_WHILE;
    loop.body = returning.get();
    EXPECT_FALSE(stmt_always_returns(&loop)) << "no loop counts, not even an endless one";
}

TEST(ContainsPropagation, FindsAQuestionMarkAnywhereBelow) {
    ExprNode propagate;
    propagate.kind = EXPR_PROPAGATE;
    ExprNode call;
    call.kind = EXPR_CALL;
    ExprNode plain = number("1");
    call.args = {&plain};
    EXPECT_FALSE(expr_contains_propagation(&call));
    call.args.push_back(&propagate);
    // Once a propagation is appended to the arguments, it is found.
    EXPECT_TRUE(expr_contains_propagation(&call));

    ExprNode field;
    field.kind = EXPR_FIELD;
    field.object = &call;
    ExprNode literal_struct;
    literal_struct.kind = EXPR_STRUCT_LITERAL;
    literal_struct.fields.push_back(StructLiteralField{"a", &field});
    // The search reaches the ? through a struct literal field, then a field object, then a call
    // argument.
    EXPECT_TRUE(expr_contains_propagation(&literal_struct));
    EXPECT_FALSE(expr_contains_propagation(&plain));
    // A plain literal and a null node both report no propagation.
    EXPECT_FALSE(expr_contains_propagation(nullptr));
}

}  // namespace
