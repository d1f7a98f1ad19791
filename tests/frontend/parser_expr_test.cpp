// Expression parsing: source text to tree, and the expression error lines.
#include <gtest/gtest.h>

#include "parser_helpers.h"

namespace {

// Each source is an expression; the tree is its initializer's.
void expect_expression_trees(const std::vector<ParseTreeCase>& cases) {
    // The source is echoed on failure so that a wrong tree can be traced to its case.
    for (const ParseTreeCase& c : cases) EXPECT_EQ(expression_tree(c.source), c.tree) << c.source;
}

TEST(ParserExpr, PrecedenceAndAssociativity) {
    expect_expression_trees({
        {"1 + 2 * 3 - 4", "(- (+ 1 (* 2 3)) 4)"},
        {"a - b - c", "(- (- a b) c)"},
        {"a / b % c * d", "(* (% (/ a b) c) d)"},
        {"a ?? b ?? c", "(?? (?? a b) c)"},
        {"!a == b", "(== (! a) b)"},
        {"a < b < c", "(< (< a b) c)"},
        {"a || b && c || d", "(|| (|| a (&& b c)) d)"},
        {"a == b != c", "(!= (== a b) c)"},
        {"a + 1 >= b * 2", "(>= (+ a 1) (* b 2))"},
        {"a <= b > c", "(> (<= a b) c)"},
        {"a ?? b || c", "(?? a (|| b c))"},
        {"x && y == z", "(&& x (== y z))"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"a * !b", "(* a (! b))"},
        {"!!a", "(! (! a))"},
        {"!a.b?", "(! (? (. a b)))"},
    });
}

TEST(ParserExpr, PrimariesAndPostfix) {
    // A minus directly before a numeric literal is folded into the literal; before anything else
    // it becomes a neg node, so "- -5" is neg over -5. The "#" marks a boolean literal, byte and
    // bayt both make a byte node with no range check on 300, and a trailing comma adds no element.
    // After Foo and a, "<" is a comparison.
    expect_expression_trees({
        {"5", "5"},
        {"2.5e3", "2.5e3"},
        {"-5", "-5"},
        {"-2.5", "-2.5"},
        {"-x", "(neg x)"},
        {"-a.b", "(neg (. a b))"},
        {"- -5", "(neg -5)"},
        {"\"hi\"", "\"hi\""},
        {"dogru", "#dogru"},
        {"false", "#false"},
        {"a.b.c", "(. (. a b) c)"},
        {"a[1][2]", "(index (index a 1) 2)"},
        {"a.b[i].c", "(. (index (. a b) i) c)"},
        {"r?.x", "(. (? r) x)"},
        {"f(x)?", "(? (call f x))"},
        {"byte(300)", "(byte 300)"},
        {"bayt(x + 1)", "(byte (+ x 1))"},
        {"[]", "[]"},
        {"[1, 2, 3,]", "[1 2 3]"},
        {"[[1], []]", "[[1] []]"},
        {"a < b", "(< a b)"},
        {"Foo < 3", "(< Foo 3)"},
    });
}

TEST(ParserExpr, CallsAndTheWindow) {
    // Only one dot before "(" makes a qualified callee; a name followed by "{" builds a struct,
    // and field values are full expressions.
    expect_expression_trees({
        {"f()", "(call f)"},
        {"f(1, 2,)", "(call f 1 2)"},
        {"f(g(1), h())", "(call f (call g 1) (call h))"},
        // a.b( is a qualified call; a.b.c( is field access that stops at "(".
        {"m.f(1)", "(call m.f 1)"},
        {"m.f(1).x", "(. (call m.f 1) x)"},
        {"a.b", "(. a b)"},
        {"P {}", "(new P)"},
        {"P { x: 1, y: a + 1, }", "(new P (x 1) (y (+ a 1)))"},
        {"m.P { x: 1 }", "(new m.P (x 1))"},
        {"P { x: Q { y: 2 } }", "(new P (x (new Q (y 2))))"},
    });
    // The "(" after a.b.c ends the expression, and the statement fails on it.
    ParseRun run = parse_source("var r = a.b.c(1);");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "Parser hatasi: ';' bekleniyordu. (Bulunan: '(', satir: 1, sutun: 14)\n");
}

TEST(ParserExpr, GenericConstructorsAndFromJson) {
    // Each case is parsed on its own, so its generic instance is the first in its program and is
    // tagged g0. The variant name is not checked at this stage, so "Bogus" parses. from_json
    // accepts a struct name, a qualified name, dizi or a generic type; a generic type becomes its
    // g-tag.
    expect_expression_trees({
        {"Option<i32>.Some(5)", "(Option.Some:g0 5)"},
        {"Option<i32>.Some()", "(Option.Some:g0)"},
        {"Option<i32>.None", "(Option.None:g0)"},
        {"Result<i32, metin>.Err(m)", "(Result.Err:g0 m)"},
        {"Option<i32>.Bogus", "(Option.Bogus:g0)"},
        {"List<P>.Empty", "(List.Empty:g0)"},
        {"from_json<P>(s)", "(from_json struct:P s)"},
        {"json_oku<m.P>(s)?", "(? (from_json struct:m.P s))"},
        {"from_json<dizi>(s)", "(from_json struct:dizi s)"},
        {"from_json<List<i32>>(s)", "(from_json g0 s)"},
        {"Option<i32>.Some(1) ?? 2", "(?? (Option.Some:g0 1) 2)"},
    });
}

TEST(ParserExpr, InterpolatedStringsBecomeConcatenation) {
    // Holes become to_string calls, joined to the text pieces with left-nested "+". Empty text
    // pieces are dropped, so "{x}" alone is just the call, and a string with no hole stays a plain
    // literal.
    expect_expression_trees({
        {"$\"a{x}b\"", "(+ (+ \"a\" (call to_string x)) \"b\")"},
        {"$\"{x}\"", "(call to_string x)"},
        {"$\"{x}{y}\"", "(+ (call to_string x) (call to_string y))"},
        {"$\"n={a + 1}!\"", "(+ (+ \"n=\" (call to_string (+ a 1))) \"!\")"},
        {"$\"{ $\"<{x}>\" }\"", "(call to_string (+ (+ \"<\" (call to_string x)) \">\"))"},
        {"$\"plain\"", "\"plain\""},
    });
}

TEST(ParserExpr, HeightsAreCountedFromTheLeaves) {
    ParseRun run = parse_source("var r = 1;");
    ASSERT_TRUE(run.ok);
    // A chain of n "+" has height n + 1; 127 operators reach the limit of 128.
    std::string chain = "1";
    // "1" has height 1 and each "+1" adds one, so 127 operators give 128 and pass, and the extra
    // "+1" gives 129.
    for (int i = 0; i < 127; ++i) chain += "+1";
    expect_limit("var r = " + chain + ";", "var r = " + chain + "+1;", "",
                 "Parser hatasi: Ifade agaci derinlik siniri asildi.\n");
}

TEST(ParserExpr, ErrorLinesAndStreams) {
    expect_errors({
        {"var r = -!a;", "Parser hatasi: ifade bekleniyordu. Bulunan: '!' (satir: 1, sutun: 10)\n", ""},
        {"var r = yok;", "Parser hatasi: ifade bekleniyordu. Bulunan: 'yok' (satir: 1, sutun: 9)\n", ""},
        {"var r = 'c';", "Parser hatasi: ifade bekleniyordu. Bulunan: 'c' (satir: 1, sutun: 9)\n", ""},
        {"var r =\n  ;", "Parser hatasi: ifade bekleniyordu. Bulunan: ';' (satir: 2, sutun: 3)\n", ""},
        {"var r = a.;", "Parser hatasi: '.' sonrasinda alan adi bekleniyordu. Bulunan: ';'\n", ""},
        {"var r = a[1;", "Parser hatasi: ']' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 12)\n", ""},
        {"var r = f(1;", "Parser hatasi: ')' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 12)\n", ""},
        {"var r = (1;", "Parser hatasi: ')' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 11)\n", ""},
        {"var r = [1 2];", "Parser hatasi: ']' bekleniyordu. (Bulunan: '2', satir: 1, sutun: 12)\n", ""},
        {"var r = P { 1: 2 };", "Parser hatasi: alan adi bekleniyordu. Bulunan: '1'\n", ""},
        {"var r = P { x 2 };", "Parser hatasi: ':' bekleniyordu. (Bulunan: '2', satir: 1, sutun: 15)\n", ""},
        {"var r = P { x: 1 y: 2 };", "Parser hatasi: '}' bekleniyordu. (Bulunan: 'y', satir: 1, sutun: 18)\n", ""},
        {"var r = byte 1;", "Parser hatasi: Byte donusumu icin '(' bekleniyordu. (Bulunan: '1', satir: 1, sutun: 14)\n",
         ""},
        {"var r = byte(1;", "Parser hatasi: Byte donusumu icin ')' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 15)\n",
         ""},
        {"var r = $\"a{x y}\";", "Parser hatasi: Interpolasyonlu metinde '}' bekleniyordu. Bulunan: 'y'\n", ""},
        {"var r = Option<i32>;",
         "Parser hatasi: Generic deger icin kurucu gerekli ('.Some', '.None', '.Ok', '.Err', '.Empty'). "
         "(Bulunan: ';', satir: 1, sutun: 20)\n",
         ""},
        {"var r = List<i32>.Nil;", "", "Parser hatasi: List kurucusu '.Empty' olmalidir.\n"},
        {"var r = List<i32>.Empty();", "", "Parser hatasi: List.Empty arguman veya parantez almaz.\n"},
        {"var r = Option<i32>.5;", "", "Parser hatasi: Varyant adi bekleniyordu.\n"},
        {"var r = Option<i32>.Some(1, 2);",
         "Parser hatasi: Varyant en fazla bir deger alir; ')' bekleniyordu. (Bulunan: ',', satir: 1, sutun: 27)\n", ""},
        {"var r = from_json<P(s);",
         "Parser hatasi: from_json<Tip> icin '>' bekleniyordu. (Bulunan: '(', satir: 1, sutun: 20)\n", ""},
        {"var r = from_json<P> s;",
         "Parser hatasi: from_json<Tip>(...) icin '(' bekleniyordu. (Bulunan: 's', satir: 1, sutun: 22)\n", ""},
        {"var r = from_json<P>(s;",
         "Parser hatasi: from_json<Tip>(...) icin ')' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 23)\n", ""},
        {"var r = from_json<array>(s;",
         "Parser hatasi: from_json<Tip>(...) icin ')' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 27)\n", ""},
        {"var r = from_json<i8>(s);", "", "Parser hatasi: Gecersiz tip bildirimi: 'i8'.\n"},
        // Operators that form no expression end it; the statement then fails.
        {"var r = a & b;", "Parser hatasi: ';' bekleniyordu. (Bulunan: '&', satir: 1, sutun: 11)\n", ""},
        {"var r = a >> b;", "Parser hatasi: ';' bekleniyordu. (Bulunan: '>>', satir: 1, sutun: 11)\n", ""},
    });
}

// Control bytes of a token's text are escaped so the error stays one line.
TEST(ParserExpr, ControlBytesInTokenTextAreEscaped) {
    // The newline, tab and 0x7F bytes print as \x0A, \x09 and \x7F, with uppercase hex.
    expect_errors({
        {"var r = 1 \"a\\nb\\t\x7f\";",
         "Parser hatasi: ';' bekleniyordu. (Bulunan: 'a\\x0Ab\\x09\\x7F', satir: 1, sutun: 11)\n", ""},
        {"var r = P { \"\\r\": 1 };", "Parser hatasi: alan adi bekleniyordu. Bulunan: '\\x0D'\n", ""},
    });
}

TEST(ParserExpr, CountLimitsAtTheBoundary) {
    auto fields = [](int n) { return numbered("f", n, ": 1", ", "); };
    struct LimitCase {
        std::string at_limit;
        std::string over_limit;
        const char* out;
    };
    // The limits are 16 arguments, 16 struct fields and 64 array elements; one more fails, and
    // each message is expected on the stream given by the third argument.
    const LimitCase cases[] = {
        {"f(" + repeat("1", 16, ", ") + ")", "f(" + repeat("1", 17, ", ") + ")", "Parser hatasi: cok fazla arguman.\n"},
        {"P { " + fields(16) + " }", "P { " + fields(17) + " }", "Parser hatasi: yapi ilklendirmede cok fazla alan.\n"},
        {"[" + repeat("1", 64, ", ") + "]", "[" + repeat("1", 65, ", ") + "]",
         "Parser hatasi: dizi icinde cok fazla eleman.\n"},
    };
    for (const LimitCase& c : cases) {
        expect_limit("var r = " + c.at_limit + ";", "var r = " + c.over_limit + ";", c.out, "");
    }
    // A trailing comma after the last allowed item is not a further item.
    EXPECT_TRUE(parse_source("var r = f(" + repeat("1", 16, ", ") + ",);").ok);
    EXPECT_TRUE(parse_source("var r = [" + repeat("1", 64, ", ") + ",];").ok);
}

TEST(ParserExpr, ExpressionDepthAtTheBoundary) {
    // Every parenthesis nests one unary parse; the literal inside is the 128th.
    auto nested = [](int depth) { return std::string(depth - 1, '(') + "1" + std::string(depth - 1, ')'); };
    // nested(128) is 127 parentheses around the literal, so the literal is the 128th level. This
    // limit, with its own message, is separate from the tree-height limit.
    expect_limit("var r = " + nested(128) + ";", "var r = " + nested(129) + ";", "",
                 "Parser hatasi: expression_depth siniri asildi.\n");
    // A unary minus over a name counts one more level of its own.
    auto negated = [](int parens) { return std::string(parens, '(') + "-x" + std::string(parens, ')'); };
    // 126 parentheses, plus the neg level and the name, make 128 levels; 127 parentheses make 129.
    EXPECT_TRUE(parse_source("var r = " + negated(126) + ";").ok);
    EXPECT_EQ(parse_source("var r = " + negated(127) + ";").err, "Parser hatasi: expression_depth siniri asildi.\n");
}

TEST(ParserExpr, LongRunsOfNotAreParsedWithoutRecursion) {
    std::string nots(127, '!');
    EXPECT_EQ(expression_tree("!!x"), "(! (! x))");
    // 127 "!" over x give height 128, and one more "!" exceeds it.
    EXPECT_TRUE(parse_source("var r = " + nots + "x;").ok);
    ParseRun over = parse_source("var r = " + nots + "!x;");
    EXPECT_EQ(over.err, "Parser hatasi: Ifade agaci derinlik siniri asildi.\n");
    // A million "!" fails on the height, not on the stack.
    ParseRun huge = parse_source("var r = " + std::string(1000000, '!') + "x;");
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.err, "Parser hatasi: Ifade agaci derinlik siniri asildi.\n");
}

}  // namespace
