// Written types and the generic-instance table.
#include <gtest/gtest.h>

#include "parser_helpers.h"

namespace {

// Each pair is a source and the tree it must give. u8 and bayt both print byte, string prints
// metin, and dizi and array both print array. Any other name prints struct: with the name as
// written, and so does dizi once a dot follows it. In a struct field list, the List<dizi> field
// becomes generic instance g0.
TEST(ParserType, DeclaredTypes) {
    expect_trees({
        {"var a: i32 = 1;", "(var a i32 1)"},
        {"var a: i64 = 1;", "(var a i64 1)"},
        {"var a: u8 = 1;", "(var a byte 1)"},
        {"var a: bayt = 1;", "(var a byte 1)"},
        {"var a: f64 = 1;", "(var a f64 1)"},
        {"var a: mantik = x;", "(var a mantik x)"},
        {"var a: string = x;", "(var a metin x)"},
        {"var a: bos = x;", "(var a bos x)"},
        {"var a: dizi = x;", "(var a array x)"},
        {"var a: array = x;", "(var a array x)"},
        {"var a: dizi.T = x;", "(var a struct:dizi.T x)"},
        {"var a: Point = x;", "(var a struct:Point x)"},
        {"var a: geo.Point = x;", "(var a struct:geo.Point x)"},
        {"var a: Option = x;", "(var a struct:Option x)"},
        // Struct fields take "dizi" as a plain name.
        {"struct S { a: dizi, b: List<dizi> }", "(struct S a:struct:dizi b:g0)"},
    });
}

// The generics text lists each instance as name=Base(args)@module. Names are numbered in the order
// the instances are finished, so an argument is interned before the type that holds it:
// Option<List<i32>> gives g0=List(i32) and then g1=Option(g0).
TEST(ParserType, GenericInstancesAreInternedInnerFirstPerModule) {
    struct Case {
        const char* source;
        const char* tree;
        const char* generics;
    };
    // In the Result case, Option<i32> becomes g0. List<Option<i32>> finds g0 again and becomes g1,
    // and the Result is g2 over (g0,g1), so the table holds three entries, not four. m.P and P are
    // different names and give two instances.
    const Case cases[] = {
        {"var a: Option<List<i32>> = x;", "(var a g1 x)", "g0=List(i32)@0 g1=Option(g0)@0"},
        {"List<i32> a = x; List<i32> b = y;", "(var a g0 x)\n(var b g0 y)", "g0=List(i32)@0"},
        {"var a: Result<P, metin> = x;", "(var a g0 x)", "g0=Result(struct:P,metin)@0"},
        {"var a: Result<Option<i32>, List<Option<i32>>> = x;", "(var a g2 x)",
         "g0=Option(i32)@0 g1=List(g0)@0 g2=Result(g0,g1)@0"},
        {"var a: List<dizi> = x;", "(var a g0 x)", "g0=List(array)@0"},
        {"var a: List<m.P> = x; var b: List<P> = y;", "(var a g0 x)\n(var b g1 y)",
         "g0=List(struct:m.P)@0 g1=List(struct:P)@0"},
        // ">>" and ">>" again close four levels; ">=" after a type is split too.
        {"var a: List<List<List<List<i32>>>> = x;", "(var a g3 x)",
         "g0=List(i32)@0 g1=List(g0)@0 g2=List(g1)@0 g3=List(g2)@0"},
        {"var a: List<i32>= x;", "(var a g0 x)", "g0=List(i32)@0"},
        {"var a: Option<List<i32>>= x;", "(var a g1 x)", "g0=List(i32)@0 g1=Option(g0)@0"},
    };
    for (const Case& c : cases) {
        ParseRun run = parse_source(c.source);
        // On failure the message shows the source and both output texts, so the failing case names
        // itself.
        EXPECT_TRUE(run.ok) << c.source << run.out << run.err;
        EXPECT_EQ(run.tree, c.tree) << c.source;
        EXPECT_EQ(run.generics, c.generics) << c.source;
    }
    // The same written type in two modules gives two instances.
    ParseRun two = parse_modules({"var a: List<i32> = x;", "var b: List<i32> = y;"});
    // The second module's List<i32> is g1 with @1 rather than a reuse of g0, so a lookup matches
    // only instances of the same module.
    EXPECT_EQ(two.tree, "(var a g0 x)\n(var b g1 y)");
    EXPECT_EQ(two.generics, "g0=List(i32)@0 g1=List(i32)@1");
}

// The columns are 1-based positions in the source line. In "var a: Result<i32> = x;" column 18 is
// the '>' that closes the list after only one argument. In the List case, column 16 is the comma.
// In x.y.z, column 11 is the second dot, which the declaration meets where it wants '='.
TEST(ParserType, TypeErrors) {
    expect_errors({
        {"var a: u16 = 1;", "", "Parser hatasi: Gecersiz tip bildirimi: 'u16'.\n"},
        {"var a: karakter = 1;", "", "Parser hatasi: Gecersiz tip bildirimi: 'karakter'.\n"},
        {"var a: 5 = 1;", "", "Parser hatasi: Gecersiz tip bildirimi: '5'.\n"},
        {"var a: = 1;", "", "Parser hatasi: Gecersiz tip bildirimi: '='.\n"},
        {"var a: Result<i32> = x;",
         "Parser hatasi: Result iki tip argumani gerektirir. (Bulunan: '>', satir: 1, sutun: 18)\n", ""},
        {"var a: List<i32, i32> = x;",
         "Parser hatasi: Generic tip icin '>' bekleniyordu; tip argumani sayisini denetleyin. "
         "(Bulunan: ',', satir: 1, sutun: 16)\n",
         ""},
        // a.b.c reads a.b and leaves ".c" to the declaration, which fails on it.
        {"var a: x.y.z = 1;", "Parser hatasi: '=' bekleniyordu. (Bulunan: '.', satir: 1, sutun: 11)\n", ""},
        {"var a: x.5 = 1;", "", "Parser hatasi: Gecersiz veya cok uzun nitelikli ad.\n"},
    });
}

// The accepted name is 127 + 1 + 127 = 255 bytes. With 128 bytes after the dot it reaches 256 and
// is refused. The call case uses that same 256-byte name as a callee.
TEST(ParserType, QualifiedNameLengthLimit) {
    // The joined name may hold 255 bytes.
    std::string left(127, 'a');
    EXPECT_TRUE(parse_source("var v: " + left + "." + std::string(127, 'b') + " = 1;").ok);
    ParseRun over = parse_source("var v: " + left + "." + std::string(128, 'b') + " = 1;");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.err, "Parser hatasi: Gecersiz veya cok uzun nitelikli ad.\n");
    // The same rule holds for calls and struct literals.
    EXPECT_EQ(parse_source("f(" + left + "." + std::string(128, 'b') + "(1));").err,
              "Parser hatasi: Gecersiz veya cok uzun nitelikli ad.\n");
}

// nested(n) wraps i32 in n layers of Option. 32 layers parse, and 33 give the depth error, whose
// message names 32.
TEST(ParserType, GenericNestingLimit) {
    auto nested = [](int levels) {
        std::string type = "i32";
        for (int i = 0; i < levels; ++i) type = "Option<" + type + ">";
        return "var a: " + type + " = x;";
    };
    expect_limit(nested(32), nested(33), "", "Parser hatasi: generic tip derinligi siniri asildi (32).\n");
}

// program(n) declares n variables of type List<Ti> with a different Ti each, so each line interns
// one new instance. 1024 lines fill the table exactly, and the last instance is g1023.
TEST(ParserType, GenericTableLimit) {
    // Each struct name gives one more distinct instance.
    auto program = [](int instances) {
        std::string source;
        for (int i = 0; i < instances; ++i)
            source += "var v" + std::to_string(i) + ": List<T" + std::to_string(i) + "> = x;\n";
        return source;
    };
    ParseRun at = parse_source(program(1024));
    EXPECT_TRUE(at.ok);
    EXPECT_NE(at.generics.find("g1023=List(struct:T1023)@0"), std::string::npos);
    // Written again, an existing instance is found even with a full table.
    EXPECT_TRUE(parse_source(program(1024) + "var again: List<T5> = x;").ok);
    // T1024 is the 1025th distinct instance and is refused with the table-full message.
    ParseRun over = parse_source(program(1025));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.err, "Parser hatasi: generic tip tablosu doldu (1024).\n");
}

}  // namespace
