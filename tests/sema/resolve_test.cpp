// Module name resolution over programs loaded from temporary directories:
// the exact error lines on standard error, and the names, kinds and node
// rewrites written into the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/ast.h"
#include "resolve_helpers.h"
#include "sema/resolve.h"
#include "sema/type_rules.h"

namespace {

// One program whose resolution must fail. The label names the case in failure traces. Each case
// expects exactly one line, because resolution stops at the first error.
struct ResolveErrorCase {
    const char* label;
    std::vector<SourceFile> files;  // the first is the entry
    std::string expected_err;       // "{dir}" stands for the program's directory
};

// The table is a function-local static, built on the first call and then returned by reference, so
// the loop below reads it without copying any case.
const std::vector<ResolveErrorCase>& error_cases() {
    static const std::vector<ResolveErrorCase> cases = {
        {"two unaliased imports give one name twice",
         {{"main.vxl", "import \"a.vxl\"\nimport \"b.vxl\"\nf();\n"},
          {"a.vxl", "fn f() { }\n"},
          {"b.vxl", "fn f() { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Belirsiz modul adi; import alias'i kullanin 'f'\n"},
        {"ambiguous type in a parameter",
         {{"main.vxl", "import \"a.vxl\"\nimport \"b.vxl\"\nfn g(p: Nokta) { }\n"},
          {"a.vxl", "struct Nokta { x: i32 }\n"},
          {"b.vxl", "struct Nokta { y: i32 }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Belirsiz modul adi; import alias'i kullanin "
         "'Nokta'\n"},
        {"unknown alias",
         {{"main.vxl", "x.f();\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Tanimli olmayan modul alias'i 'x'\n"},
        {"function missing from the aliased module",
         {{"main.vxl", "import \"a.vxl\" as m\nm.g();\n"}, {"a.vxl", "fn f() { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Modulde ad bulunamadi 'm.g'\n"},
        {"global missing from the aliased module",
         {{"main.vxl", "import \"a.vxl\" as m\nprint(m.sayac);\n"}, {"a.vxl", "fn f() { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Modulde ad bulunamadi 'm.sayac'\n"},
        {"assignment to a global missing from the aliased module",
         {{"main.vxl", "import \"a.vxl\" as m\nm.eksik = 1;\n"}, {"a.vxl", "var sayac = 0;\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Modulde ad bulunamadi 'm.eksik'\n"},
        {"undefined function",
         {{"main.vxl", "g();\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: adli fonksiyon tanimli degil 'g'\n"},
        {"names an import imports are not visible",
         {{"main.vxl", "import \"a.vxl\"\nf();\n"}, {"a.vxl", "import \"b.vxl\"\n"}, {"b.vxl", "fn f() { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: adli fonksiyon tanimli degil 'f'\n"},
        {"undefined struct type",
         {{"main.vxl", "fn g(p: Nokta) { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Tanimli olmayan yapi tipi 'Nokta'\n"},
        {"generic argument looked up in the module that wrote it",
         {{"main.vxl", "struct Nokta { x: i32 }\nimport \"a.vxl\"\n"},
          {"a.vxl", "List<Nokta> xs = List<Nokta>.Empty;\n"}},
         "Vexla modul hatasi: {dir}/a.vxl: Tanimli olmayan yapi tipi 'Nokta'\n"},
        {"error inside an imported module names that module",
         {{"main.vxl", "import \"a.vxl\"\n"}, {"a.vxl", "fn f() { g(); }\n"}},
         "Vexla modul hatasi: {dir}/a.vxl: adli fonksiyon tanimli degil 'g'\n"},
        {"function declared twice",
         {{"main.vxl", "fn f() { }\nfn f() { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Fonksiyon adi zaten tanimli 'f'\n"},
        {"struct and enum share one namespace",
         {{"main.vxl", "struct R { x: i32 }\nenum R { A }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Yapi adi zaten tanimli 'R'\n"},
        {"global declared twice",
         {{"main.vxl", "var x = 1;\nvar x = 2;\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: ayni kapsamda zaten tanimli 'x'\n"},
        {"declaration named like an import alias",
         {{"main.vxl", "import \"a.vxl\" as m\nvar m = 1;\n"}, {"a.vxl", "var x = 0;\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Bildirim modul alias'i ile cakisti 'm'\n"},
        {"enum member missing",
         {{"main.vxl", "enum Renk { Kirmizi, Yesil }\nprint(Renk.Mavi);\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Enum uyesi bulunamadi 'Mavi'\n"},
        {"enum member missing behind an alias",
         {{"main.vxl", "import \"a.vxl\" as m\nprint(m.Renk.Mavi);\n"}, {"a.vxl", "enum Renk { Kirmizi }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Enum uyesi bulunamadi 'Mavi'\n"},
        {"enum used as a struct literal",
         {{"main.vxl", "enum Renk { Kirmizi }\nvar r = Renk { };\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Enum yapi gibi olusturulamaz 'Renk'\n"},
        {"local named like an alias hides it",
         {{"main.vxl", "import \"a.vxl\" as m\nfn g(m: i32) { m.f(); }\n"}, {"a.vxl", "fn f() { }\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: Deger uzerinde metod cagrisi desteklenmiyor 'm'\n"},
        {"the first error ends the pass",
         {{"main.vxl", "g();\nh();\n"}},
         "Vexla modul hatasi: {dir}/main.vxl: adli fonksiyon tanimli degil 'g'\n"},
    };
    return cases;
}

// Every case must load first, so that a load failure is not mistaken for a resolve failure.
// Resolution must then return 0, write only the expected line to standard error and nothing to
// standard output, and leave the program marked failed.
TEST(ResolveErrors, PrintOneLineOnStandardErrorAndFail) {
    for (const ResolveErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.label);
        // Each case gets its own temporary directory, so expand fills in the path of the expected
        // line separately for each case.
        LoadedProgram loaded(c.files);
        ASSERT_TRUE(loaded.loaded());
        // Starting at -2, which is neither the success result 1 nor the failure result 0, means a
        // lambda that never ran cannot pass by accident.
        int result = -2;
        Captured output = capture_output([&] { result = resolve_program(&loaded.program()); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(output.err, loaded.expand(c.expected_err));
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(loaded.program().resolved, ResolveState::failed);

        // A half-rewritten tree is never resolved again.
        Captured again = capture_output([&] { result = resolve_program(&loaded.program()); });
        // Returning 0 with both streams empty shows the failure is remembered: the error line is
        // not printed a second time.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.out, "");
    }
}

// The alias is 200 characters and the member 60, giving a 261-character qualified name (200 + dot
// + 60). Both a read inside print and an assignment target must be refused, and the message quotes
// only the alias.
TEST(ResolveErrors, QualifiedNameLongerThanANameField) {
    std::string alias(200, 'a');
    std::string member(60, 'b');
    for (const char* use : {"print(%A.%M);\n", "%A.%M = 1;\n"}) {
        std::string text = use;
        text.replace(text.find("%A"), 2, alias);
        text.replace(text.find("%M"), 2, member);
        // a.vxl declares only x, so the member made of b's does not exist there. Expecting the
        // length message rather than the missing-name message shows that length is checked before
        // the lookup.
        LoadedProgram loaded({{"main.vxl", "import \"a.vxl\" as " + alias + "\n" + text}, {"a.vxl", "var x = 0;\n"}});
        ASSERT_TRUE(loaded.loaded());
        Captured output = capture_output([&] { EXPECT_EQ(resolve_program(&loaded.program()), 0); });
        EXPECT_EQ(output.err, loaded.expand("Vexla modul hatasi: {dir}/main.vxl: Nitelikli ad cok "
                                            "uzun '" +
                                            alias + "'\n"));
    }
}

// A function whose body holds `count` locals at once, in nested blocks of at
// most 100 declarations (a block holds 128 statements at most).
std::string function_with_locals(int count) {
    std::string body;
    std::string closing;
    for (int i = 0; i < count; ++i) {
        // Every hundredth declaration from index 100 on opens one more nested block, so each block
        // holds at most 100 declarations plus the next block. For 1025 locals, blocks open at 100,
        // 200, ..., 1000, which is ten levels, with 25 declarations in the innermost.
        if (i > 0 && i % 100 == 0) {
            body += "{\n";
            // Closing braces are gathered separately and written only after the last declaration,
            // so every block is still open and all locals are in scope together.
            closing += "}\n";
        }
        body += "var v" + std::to_string(i) + " = 0;\n";
    }
    return "fn f() {\n" + body + closing + "}\n";
}

// 1024 live locals resolve without a message, but one more is refused. The message names v1024,
// the 1025th local since numbering starts at v0, so the limit counts locals across all the nested
// blocks.
TEST(ResolveErrors, LocalNamesUpToTheLimit) {
    LoadedProgram fits({{"main.vxl", function_with_locals(1024)}});
    ASSERT_TRUE(fits.loaded());
    Captured ok = capture_output([&] { EXPECT_EQ(resolve_program(&fits.program()), 1); });
    EXPECT_EQ(ok.err, "");

    LoadedProgram over({{"main.vxl", function_with_locals(1025)}});
    ASSERT_TRUE(over.loaded());
    Captured failed = capture_output([&] { EXPECT_EQ(resolve_program(&over.program()), 0); });
    EXPECT_EQ(failed.err, over.expand("Vexla modul hatasi: {dir}/main.vxl: Yerel ad siniri asildi 'v1024'\n"));
}

// `count` distinct written generic types, then a built-in call whose return
// type must be interned.
std::string program_with_generics(int count) {
    std::string text;
    // Each round adds a struct Si and a global of type Option<Si> initialised with
    // Option<Si>.None, so every i yields a new generic type that no other round shares.
    for (int i = 0; i < count; ++i) {
        std::string type = "Option<S" + std::to_string(i) + ">";
        text += "struct S" + std::to_string(i) + " { x: i32 }\n";
        text += type + " o" + std::to_string(i) + " = " + type + ".None;\n";
    }
    // text_count is called after every written type, so interning its return type is the step that
    // meets the full table.
    return text + "var n = text_count(\"abc\");\n";
}

// 1023 written Option types plus text_count's return make 1024 entries, so a written type and its
// .None expression share one entry. With 1024 written types, the built-in's return needs a 1025th
// entry, and the message names text_count.
TEST(ResolveErrors, InterningIntoAFullGenericTable) {
    LoadedProgram fits({{"main.vxl", program_with_generics(1023)}});
    ASSERT_TRUE(fits.loaded());
    Captured ok = capture_output([&] { EXPECT_EQ(resolve_program(&fits.program()), 1); });
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(fits.program().generics->items.size(), 1024u);

    LoadedProgram full({{"main.vxl", program_with_generics(1024)}});
    ASSERT_TRUE(full.loaded());
    Captured failed = capture_output([&] { EXPECT_EQ(resolve_program(&full.program()), 0); });
    EXPECT_EQ(failed.err, full.expand("Vexla modul hatasi: {dir}/main.vxl: Generic tip tablosu "
                                      "doldu 'text_count'\n"));
}

// ---- what resolution writes ------------------------------------------------------

// Loads and resolves a program that must resolve without a message.
class Resolved : public LoadedProgram {
public:
    // Failures here are non-fatal EXPECTs. When loading fails, resolution is skipped and result_
    // keeps 0, so the ASSERT_TRUE(r.ok()) at the start of each test stops it.
    Resolved(std::initializer_list<SourceFile> files) : LoadedProgram(files) {
        EXPECT_TRUE(loaded());
        if (!loaded()) return;
        Captured output = capture_output([&] { result_ = resolve_program(&program()); });
        EXPECT_EQ(result_, 1);
        EXPECT_EQ(output.err, "");
        EXPECT_EQ(output.out, "");
    }
    bool ok() const { return result_ == 1; }

    // The initializer of a top-level variable of module `module`.
    ExprNode* init(int module, const std::string& name) {
        // A missing declaration records a failure that names it, and gives null instead of a
        // pointer.
        StmtNode* decl = find_decl(module, STMT_VAR_DECL, name);
        EXPECT_NE(decl, nullptr) << name;
        return decl == nullptr ? nullptr : decl->value;
    }
    std::string unique(int module, StmtKind kind, const std::string& name) {
        StmtNode* decl = find_decl(module, kind, name);
        EXPECT_NE(decl, nullptr) << name;
        return decl == nullptr ? "" : decl->unique_name;
    }
    const GenericInstance& instance(const std::string& name) {
        const GenericInstance* found = program_find_generic(&program(), name);
        EXPECT_NE(found, nullptr) << name;
        // For an unknown name, one static default-constructed instance is returned, so the
        // reference stays valid and callers read default fields instead of dereferencing null.
        static const GenericInstance none;
        return found == nullptr ? none : *found;
    }

private:
    int result_ = 0;
};

TEST(ResolveNames, UniqueNamesDifferByModuleAndAliasesPickOne) {
    Resolved r({{"main.vxl",
                 "import \"a.vxl\" as a\nimport \"b.vxl\" as b\nvar x = a.f();\n"
                 "var y = b.f();\n"},
                {"a.vxl", "fn f() { }\n"},
                {"b.vxl", "fn f() { }\n"}});
    ASSERT_TRUE(r.ok());
    // Module 1's statements come first, so its f is declaration 0.
    EXPECT_EQ(r.unique(1, STMT_FUNCTION, "f"), "m1_d0");
    // b.vxl's f takes the next number and main's x the one after that. Declaration numbers
    // therefore run across modules in statement order, imports before the entry.
    EXPECT_EQ(r.unique(2, STMT_FUNCTION, "f"), "m2_d1");
    EXPECT_EQ(r.unique(0, STMT_VAR_DECL, "x"), "m0_d2");
    // Each alias picks its own module's f, so the same plain name f maps to two different
    // declarations without an ambiguity error.
    EXPECT_EQ(r.init(0, "x")->unique_name, "m1_d0");
    EXPECT_EQ(r.init(0, "y")->unique_name, "m2_d1");
    // The callee keeps its dotted text.
    EXPECT_EQ(r.init(0, "y")->name, "b.f");
}

TEST(ResolveNames, OwnModuleFirstThenUnaliasedImports) {
    Resolved r({{"main.vxl",
                 "import \"a.vxl\"\nimport \"b.vxl\"\nfn f() { }\nvar x = f();\n"
                 "var y = g();\n"},
                {"a.vxl", "fn f() { }\nfn g() { }\n"},
                {"b.vxl", "fn h() { }\n"}});
    ASSERT_TRUE(r.ok());
    // main's own f is chosen over a.vxl's f with no ambiguity message. g, declared only in the
    // unaliased import a.vxl, resolves there.
    EXPECT_EQ(r.init(0, "x")->unique_name, r.unique(0, STMT_FUNCTION, "f"));
    EXPECT_EQ(r.init(0, "y")->unique_name, r.unique(1, STMT_FUNCTION, "g"));
}

TEST(ResolveNames, GlobalIsVisibleOnlyAfterItsDeclaration) {
    Resolved r({{"main.vxl",
                 "print(x);\nvar x = 1;\nprint(x);\nvar y = y;\n"
                 "fn f(x: i32) { print(x); }\n"}});
    ASSERT_TRUE(r.ok());
    std::vector<StmtNode>& stmts = r.program().stmts;
    // The first print comes before x is declared, so its argument keeps an empty unique name. An
    // unresolved plain name is not a resolve error here.
    EXPECT_EQ(stmts[0].value->unique_name, "");
    EXPECT_EQ(stmts[2].value->unique_name, "m0_d0");
    EXPECT_EQ(stmts[3].value->unique_name, "");  // its own initializer cannot see it
    // A parameter hides the global.
    StmtNode& print_in_body = r.find_decl(0, STMT_FUNCTION, "f")->body->stmts.at(0);
    // The empty unique name shows that the body's x was not bound to the global m0_d0.
    EXPECT_EQ(print_in_body.value->unique_name, "");
}

TEST(ResolveNames, FunctionsGlobalsAndTypesHaveTheirOwnNamespaces) {
    Resolved r({{"main.vxl",
                 "fn v() { }\nvar v = 1;\nstruct P { v: i32 }\nvar w = v;\n"
                 "var z = v();\n"}});
    ASSERT_TRUE(r.ok());
    // v is at once a function, a global and a field of P, with no duplicate error. A bare v reads
    // the global, and v() calls the function.
    EXPECT_EQ(r.init(0, "w")->unique_name, r.unique(0, STMT_VAR_DECL, "v"));
    EXPECT_EQ(r.init(0, "z")->unique_name, r.unique(0, STMT_FUNCTION, "v"));
}

TEST(ResolveNames, EnumMembersBecomeMemberNodes) {
    Resolved r({{"main.vxl",
                 "enum Renk { Kirmizi, Yesil }\nvar c = Renk.Yesil;\n"
                 "fn f() { print(Renk.Kirmizi); }\n"}});
    ASSERT_TRUE(r.ok());
    const StmtNode* renk = r.find_decl(0, STMT_ENUM, "Renk");
    // A top-level initializer and a use inside a function body are rewritten alike: the node
    // becomes an enum member that points at the Renk declaration, with no object expression left.
    for (const ExprNode* member : {r.init(0, "c"), r.find_decl(0, STMT_FUNCTION, "f")->body->stmts.at(0).value}) {
        ASSERT_EQ(member->kind, EXPR_ENUM_MEMBER);
        EXPECT_EQ(member->enum_decl, renk);
        EXPECT_EQ(member->object, nullptr);
    }
    EXPECT_EQ(r.init(0, "c")->member_index, 1);
}

TEST(ResolveNames, DefinedGlobalOrLocalTakesPrecedenceOverEnum) {
    Resolved r({{"main.vxl",
                 "struct P { A: i32 }\nenum E { A }\nvar before = E.A;\n"
                 "P E = P { A: 1 };\nvar after = E.A;\n"
                 "fn f(E: P) { print(E.A); }\n"}});
    ASSERT_TRUE(r.ok());
    // Before the global E is declared, E.A still names the enum member. Declaring a global with
    // the enum's name is not an error.
    EXPECT_EQ(r.init(0, "before")->kind, EXPR_ENUM_MEMBER);
    ExprNode* after = r.init(0, "after");
    // Once the global E exists, E.A reads field A of that P value. Inside f, the parameter E has
    // the same effect.
    ASSERT_EQ(after->kind, EXPR_FIELD);
    EXPECT_EQ(after->object->unique_name, r.unique(0, STMT_VAR_DECL, "E"));
    EXPECT_EQ(r.find_decl(0, STMT_FUNCTION, "f")->body->stmts.at(0).value->kind, EXPR_FIELD);
}

TEST(ResolveNames, UnknownNameBeforeADotIsLeftForTheChecker) {
    Resolved r({{"main.vxl", "print(nesne.alan);\n"}});
    ASSERT_TRUE(r.ok());
    const ExprNode* field = r.program().stmts.at(0).value;
    ASSERT_EQ(field->kind, EXPR_FIELD);
    // nesne is declared nowhere, yet resolution succeeds. The node stays a field access whose
    // object has an empty unique name.
    EXPECT_EQ(field->object->unique_name, "");
}

TEST(ResolveNames, AliasQualifiedGlobalsEnumsAndAssignments) {
    Resolved r({{"main.vxl",
                 "import \"a.vxl\" as m\nvar c = m.Renk.Yesil;\nvar s = m.sayac;\n"
                 "m.sayac = 2;\nm.p.x = 5;\nvar px = m.p.x;\n"},
                {"a.vxl",
                 "enum Renk { Kirmizi, Yesil }\nvar sayac = 0;\nstruct P { x: i32 }\n"
                 "P p = P { x: 1 };\n"}});
    ASSERT_TRUE(r.ok());
    ExprNode* c = r.init(0, "c");
    // The three-part m.Renk.Yesil is read as alias, enum and member. It points at a.vxl's Renk,
    // with Yesil at index 1.
    ASSERT_EQ(c->kind, EXPR_ENUM_MEMBER);
    EXPECT_EQ(c->enum_decl, r.find_decl(1, STMT_ENUM, "Renk"));
    EXPECT_EQ(c->member_index, 1);

    ExprNode* s = r.init(0, "s");
    // m.sayac becomes one identifier literal that keeps its dotted text, while its unique name is
    // a.vxl's sayac.
    ASSERT_EQ(s->kind, EXPR_LITERAL);
    EXPECT_EQ(s->literal_kind, LIT_IDENTIFIER);
    EXPECT_EQ(s->text, "m.sayac");
    EXPECT_EQ(s->unique_name, r.unique(1, STMT_VAR_DECL, "sayac"));

    ExprNode* px = r.init(0, "px");
    // In m.p.x the first two parts become the object, m.p, bound to a.vxl's p. The x stays a field
    // access on that object.
    ASSERT_EQ(px->kind, EXPR_FIELD);
    EXPECT_EQ(px->object->text, "m.p");
    EXPECT_EQ(px->object->unique_name, r.unique(1, STMT_VAR_DECL, "p"));

    std::vector<StmtNode>& stmts = r.program().stmts;
    const StmtNode* plain = nullptr;
    const StmtNode* with_path = nullptr;
    for (const StmtNode& stmt : stmts) {
        if (stmt.kind != STMT_ASSIGN) continue;
        (plain == nullptr ? plain : with_path) = &stmt;
    }
    ASSERT_NE(with_path, nullptr);
    EXPECT_EQ(plain->name, "m.sayac");
    // An assignment target keeps the alias and the global in its name, and any further fields go
    // to path. m.sayac has none, while m.p.x has x.
    EXPECT_TRUE(plain->path.empty());
    EXPECT_EQ(plain->unique_name, r.unique(1, STMT_VAR_DECL, "sayac"));
    EXPECT_EQ(with_path->name, "m.p");
    EXPECT_EQ(with_path->path, std::vector<std::string>{"x"});
    EXPECT_EQ(with_path->unique_name, r.unique(1, STMT_VAR_DECL, "p"));
}

TEST(ResolveNames, AssignmentTargets) {
    Resolved r({{"main.vxl", "var g = 0;\ng = 1;\nfn f(g: i32) { g = 2; }\n"}});
    ASSERT_TRUE(r.ok());
    // At top level, g = 1 binds to the global g, which is declaration 0. Inside f the parameter g
    // shadows it, so that target's unique name stays empty.
    EXPECT_EQ(r.program().stmts.at(1).unique_name, "m0_d0");
    EXPECT_EQ(r.find_decl(0, STMT_FUNCTION, "f")->body->stmts.at(0).unique_name, "");
}

TEST(ResolveTypes, WrittenTypesTakeUniqueNamesAndEnumKinds) {
    Resolved r({{"main.vxl",
                 "import \"a.vxl\" as m\nstruct P { e: E, q: m.Q }\nenum E { A }\n"
                 "fn f(p: P, e: E, q: m.Q): P { return p; }\n"
                 "m.Q q = m.Q { x: 1 };\n"},
                {"a.vxl", "struct Q { x: i32 }\n"}});
    ASSERT_TRUE(r.ok());
    // Every written type is replaced by the unique name of the declaring struct or enum. This
    // covers parameters, the return type, struct fields, a variable's type and a struct literal,
    // including m.Q, which goes through the alias to a.vxl's Q.
    std::string p = r.unique(0, STMT_STRUCT, "P");
    std::string e = r.unique(0, STMT_ENUM, "E");
    std::string q = r.unique(1, STMT_STRUCT, "Q");
    const StmtNode* f = r.find_decl(0, STMT_FUNCTION, "f");
    EXPECT_EQ(f->params[0].kind, TYPE_STRUCT);
    EXPECT_EQ(f->params[0].type_name, p);
    // E is written exactly like a struct name, but it is recorded with the enum kind once it is
    // found among the enums.
    EXPECT_EQ(f->params[1].kind, TYPE_ENUM);
    EXPECT_EQ(f->params[1].type_name, e);
    EXPECT_EQ(f->params[2].type_name, q);
    EXPECT_EQ(f->return_type, p);
    const StmtNode* s = r.find_decl(0, STMT_STRUCT, "P");
    // P's field e names E, which is declared only after P. Unlike a global, a type name therefore
    // resolves regardless of where it is declared.
    EXPECT_EQ(s->fields[0].kind, TYPE_ENUM);
    EXPECT_EQ(s->fields[0].type_name, e);
    EXPECT_EQ(s->fields[1].type_name, q);
    const StmtNode* var_q = r.find_decl(0, STMT_VAR_DECL, "q");
    EXPECT_EQ(var_q->type_name, q);
    EXPECT_EQ(var_q->value->unique_name, q);
}

TEST(ResolveTypes, SameGenericTypeInTwoModulesSharesOneCanonicalInstance) {
    Resolved r({{"main.vxl",
                 "import \"a.vxl\"\nList<i32> ys = List<i32>.Empty;\n"
                 "struct P { x: i32 }\nList<P> ps = List<P>.Empty;\n"},
                {"a.vxl",
                 "List<i32> xs = List<i32>.Empty;\nstruct P { y: i32 }\n"
                 "List<P> ps = List<P>.Empty;\n"}});
    ASSERT_TRUE(r.ok());
    const StmtNode* xs = r.find_decl(1, STMT_VAR_DECL, "xs");
    const StmtNode* ys = r.find_decl(0, STMT_VAR_DECL, "ys");
    // List<i32> written in a.vxl and in main gets one type name, and both .Empty expressions point
    // at it.
    EXPECT_EQ(xs->type_name, ys->type_name);
    EXPECT_EQ(xs->value->instance, xs->type_name);
    EXPECT_EQ(ys->value->instance, xs->type_name);
    const GenericInstance& canonical = r.instance(xs->type_name);
    EXPECT_EQ(&r.program().generics->items[canonical.canonical], &canonical);
    for (const GenericInstance& instance : r.program().generics->items)
        EXPECT_EQ(instance.resolve_state, VisitMark::done) << instance.name;

    // Two structs named P are two types, so List<P> differs between the modules.
    const StmtNode* ps_a = r.find_decl(1, STMT_VAR_DECL, "ps");
    const StmtNode* ps_main = r.find_decl(0, STMT_VAR_DECL, "ps");
    EXPECT_NE(ps_a->type_name, ps_main->type_name);
    // Each List<P> carries the P of the module that wrote it, either a.vxl's or main's.
    EXPECT_EQ(r.instance(ps_main->type_name).arg_names[0], r.unique(0, STMT_STRUCT, "P"));
    EXPECT_EQ(r.instance(ps_a->type_name).arg_names[0], r.unique(1, STMT_STRUCT, "P"));
}

TEST(ResolveTypes, BuiltInAndFromJsonReturnsAreInterned) {
    Resolved r({{"main.vxl",
                 "import \"a.vxl\"\nResult<i32, metin> w = app_run(8080);\n"
                 "var found = text_find(\"ab\", \"b\");\nstruct P { x: i32 }\n"
                 "var p = from_json<P>(\"{}\");\nvar n = metin_sayisi(\"x\");\n"},
                {"a.vxl", "var n = text_count(\"x\");\n"}});
    ASSERT_TRUE(r.ok());
    // A written twin is found: app_run's Result<i32, metin> is the declaration's.
    const StmtNode* w = r.find_decl(0, STMT_VAR_DECL, "w");
    EXPECT_EQ(w->value->instance, w->type_name);

    // text_find returns Result<Option<i32>, metin>. The nested Option is interned as an instance
    // of its own and is reached through the first argument's name.
    const GenericInstance& found = r.instance(r.init(0, "found")->instance);
    EXPECT_EQ(found.kind, TYPE_RESULT);
    EXPECT_EQ(found.arg_kinds[0], TYPE_OPTION);
    EXPECT_EQ(found.arg_kinds[1], TYPE_STRING);
    const GenericInstance& inner = r.instance(found.arg_names[0]);
    EXPECT_EQ(inner.kind, TYPE_OPTION);
    EXPECT_EQ(inner.arg_kinds[0], TYPE_I32);

    // from_json<P> returns a Result whose first argument is main's P, found by its unique name.
    const GenericInstance& parsed = r.instance(r.init(0, "p")->instance);
    EXPECT_EQ(parsed.kind, TYPE_RESULT);
    EXPECT_EQ(parsed.arg_kinds[0], TYPE_STRUCT);
    EXPECT_EQ(parsed.arg_names[0], r.unique(0, STMT_STRUCT, "P"));

    // One instance for both spellings, owned by the module that interned it first.
    const std::string& count_instance = r.init(1, "n")->instance;
    EXPECT_EQ(r.init(0, "n")->instance, count_instance);
    // Both n initializers share one instance, and it equals w's written Result<i32, metin>, so all
    // three collapse into one entry.
    EXPECT_EQ(count_instance, w->type_name);
}

TEST(ResolveTypes, InternedInstanceBelongsToTheModuleBeingResolved) {
    Resolved r({{"main.vxl", "import \"a.vxl\"\n"}, {"a.vxl", "var b = text_bytes(\"x\");\n"}});
    ASSERT_TRUE(r.ok());
    const GenericInstance& bytes = r.instance(r.init(1, "b")->instance);
    EXPECT_EQ(bytes.kind, TYPE_LIST);
    EXPECT_EQ(bytes.arg_kinds[0], TYPE_BYTE);
    // text_bytes is called only in a.vxl, so its List<byte> instance records module 1 rather than
    // the entry module. It is already resolved when resolution ends.
    EXPECT_EQ(bytes.module, 1);
    EXPECT_EQ(bytes.resolve_state, VisitMark::done);
}

TEST(ResolveProgram, RunsOncePerProgram) {
    Resolved r({{"main.vxl", "fn f() { }\nvar x = f();\nvar n = text_count(\"x\");\n"}});
    ASSERT_TRUE(r.ok());
    size_t instances = r.program().generics->items.size();
    // A second call on a resolved program returns 1 with no output. It adds no generic instance
    // and leaves unique names as they were.
    Captured again = capture_output([&] { EXPECT_EQ(resolve_program(&r.program()), 1); });
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(r.program().generics->items.size(), instances);
    EXPECT_EQ(r.program().resolved, ResolveState::resolved);
    EXPECT_EQ(r.init(0, "x")->unique_name, "m0_d0");
}

}  // namespace
