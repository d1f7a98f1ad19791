// JSON as text: the whole-text check, scalars, quoting, members and elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/runtime_context.h"
#include "vexla_json.h"

namespace {

// Builds on ArenaTest, whose `arena` the functions allocate from and whose error_of gives "" for a
// result with no error.
class JsonTest : public ArenaTest {
protected:
    // Reads only the first `count` entries, so an empty result with a null items pointer gives an
    // empty vector.
    static std::vector<std::string> items_of(const VexlaJsonResult& result) {
        std::vector<std::string> items;
        for (int32_t i = 0; i < result.count; i++) items.emplace_back(result.items[i]);
        return items;
    }

    // On an error nothing but the code is set.
    static void expect_only_error(const VexlaJsonResult& result, const std::string& code) {
        // Every other field must be zero or null, so a function that fills part of its result
        // before it fails is caught.
        EXPECT_EQ(error_of(result), code);
        EXPECT_FALSE(result.flag);
        EXPECT_EQ(result.integer, 0);
        EXPECT_EQ(result.number, 0.0);
        EXPECT_EQ(result.count, 0);
        EXPECT_EQ(result.text, nullptr);
        EXPECT_EQ(result.items, nullptr);
    }

    // Each '[' adds one level: nested(2) is "[[]]", two deep. The cases put the depth limit at 64
    // with this.
    static std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
};

TEST_F(JsonTest, WholeTextCheckAndTypeNames) {
    struct Case {
        std::string text;
        const char* type_or_error;
    };
    // Each text maps to the type name vexla_json_type gives or to its error code. nested(64)
    // passes and nested(65) gives json_depth. The number with 30 digits is still a valid "number"
    // at this level, since range is checked only by the converters.
    const Case cases[] = {
        {" 5 ", "number"},
        {"\t\r\n\"s\"\n", "string"},
        {"true", "bool"},
        {"false", "bool"},
        {"null", "null"},
        {"{}", "object"},
        {"[ ]", "array"},
        {"{\"a\":[1,{\"b\":null}],\"c\":\"d\"}", "object"},
        {"-0", "number"},
        {"1E+2", "number"},
        {"0.5e-3", "number"},
        {"-12.75E5", "number"},
        {nested(64), "array"},
        {nested(65), "json_depth"},
        {"", "json_syntax"},
        {"   ", "json_syntax"},
        {"1 2", "json_syntax"},
        {"01", "json_syntax"},
        {"1.", "json_syntax"},
        {".5", "json_syntax"},
        {"-", "json_syntax"},
        {"1e", "json_syntax"},
        {"1e+", "json_syntax"},
        {"+1", "json_syntax"},
        {"[1,]", "json_syntax"},
        {"[,1]", "json_syntax"},
        {"{\"a\":1,}", "json_syntax"},
        {"{\"a\" 1}", "json_syntax"},
        {"{a:1}", "json_syntax"},
        {"{\"a\":1 \"b\":2}", "json_syntax"},
        {"[1", "json_syntax"},
        {"[1}", "json_syntax"},
        {"tru", "json_syntax"},
        {"True", "json_syntax"},
        {"nulls", "json_syntax"},
        {"\"open", "json_syntax"},
        {"\"tab\there\"", "json_syntax"},
        {"\"\\x\"", "json_syntax"},
        {"\"\\u12\"", "json_syntax"},
        {"\"\\ude00\"", "json_syntax"},
        {"\"\\ud83d\"", "json_syntax"},
        {"\"\\ud83dx\"", "json_syntax"},
        {"\"\\ud83d\\u0041\"", "json_syntax"},
        {"NaN", "json_syntax"},
        {"\f1", "json_syntax"},  // only space, tab, LF and CR are whitespace
        {"1\v", "json_syntax"},
        {"\xef\xbb\xbf"
         "1",
         "json_syntax"},  // no byte-order mark
        {"[\n1\r\n,\t2 ]", "array"},
        {"[] []", "json_syntax"},
        {"{\"a\":1}}", "json_syntax"},
        {"\"\\", "json_syntax"},  // text ends inside an escape
        {"\"\\ud800\\", "json_syntax"},
        {"\"\\ud800\\udc0\"", "json_syntax"},
        {"\"\\U0041\"", "json_syntax"},
        {"{\"a\":1,\"b\"}", "json_syntax"},
        {"1e+-1", "json_syntax"},
        {"--1", "json_syntax"},
        {"123456789012345678901234567890", "number"},
        {"\"\x7f\xe2\x80\xa8\"", "string"},
        {"\"\xc3\"", "invalid_utf8"},
        {"[\xed\xa0\x80]", "invalid_utf8"},
    };
    // A result has either an error or a type name in text, never both. vexla_json_valid must agree
    // with vexla_json_type on every case.
    for (const Case& c : cases) {
        VexlaJsonResult result = vexla_json_type(c.text.c_str());
        std::string got = result.error ? result.error : result.text;
        EXPECT_EQ(got, c.type_or_error) << "text: " << c.text;
        EXPECT_EQ(vexla_json_valid(c.text.c_str()), result.error == nullptr) << "text: " << c.text;
    }
    // A null text is treated as a syntax error, not as an empty document.
    EXPECT_FALSE(vexla_json_valid(nullptr));
    expect_only_error(vexla_json_type(nullptr), "json_syntax");
}

// 32 repetitions of {"k":[ open 32 objects and 32 arrays, 64 levels in all, which is accepted. One
// more '[' around them makes 65 and gives json_depth.
TEST_F(JsonTest, DepthCountsObjectsAndArraysTogether) {
    std::string mixed;
    for (int i = 0; i < 32; i++) mixed += "{\"k\":[";
    std::string closing;
    for (int i = 0; i < 32; i++) closing += "]}";
    EXPECT_TRUE(vexla_json_valid((mixed + closing).c_str()));
    EXPECT_EQ(error_of(vexla_json_type(("[" + mixed + closing + "]").c_str())), "json_depth");
    // Depth is restored when a container closes: siblings do not add up.
    EXPECT_TRUE(vexla_json_valid(("[" + nested(63) + "," + nested(63) + "]").c_str()));
}

TEST_F(JsonTest, StringDecodingWithEscapesAndSurrogates) {
    struct Case {
        std::string json;
        std::string decoded;
        const char* error;
    };
    const Case cases[] = {
        {"\"plain\"", "plain", nullptr},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t", nullptr},
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xc3\xa9\xe2\x82\xac", nullptr},
        {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80", nullptr},
        {"\"\\uDBFF\\uDFFF\"", "\xf4\x8f\xbf\xbf", nullptr},
        {"\"h\xc3\xa9\"", "h\xc3\xa9", nullptr},
        {"  \"\"  ", "", nullptr},
        {"\"\\u0000\"", "", "text_nul"},
        {"\"a\\u0000b\"", "", "text_nul"},
        {"\"\\ude00\"", "", "json_syntax"},
        {"5", "", "json_type"},
        {"[\"a\"]", "", "json_type"},
    };
    for (const Case& c : cases) {
        VexlaJsonResult result = vexla_json_as_string(arena, c.json.c_str());
        if (c.error) {
            expect_only_error(result, c.error);
            continue;
        }
        // ASSERT here keeps the next line from building a string from a null text when decoding
        // failed.
        ASSERT_EQ(error_of(result), "") << c.json;
        EXPECT_EQ(std::string(result.text), c.decoded) << c.json;
    }
}

TEST_F(JsonTest, QuoteEscapesOnlyWhatJsonNeeds) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"a/b", "\"a/b\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
    };
    for (const Case& c : cases) {
        VexlaJsonResult result = vexla_json_quote(arena, c.text.c_str());
        ASSERT_EQ(error_of(result), "");
        EXPECT_EQ(std::string(result.text), c.quoted);
        // Quoting and decoding give the text back.
        EXPECT_EQ(std::string(vexla_json_as_string(arena, result.text).text), c.text);
    }
    // A null input quotes like the empty string, not as an error.
    EXPECT_STREQ(vexla_json_quote(arena, nullptr).text, "\"\"");
    // Text that is not valid UTF-8 is refused, with only the error code set.
    expect_only_error(vexla_json_quote(arena, "\xc0\x80"), "invalid_utf8");
}

// Only integer literals inside the int64 range convert. "1.0" and "1e2" give json_number even
// though their values are whole, a string gives json_type, and a malformed literal gives
// json_syntax.
TEST_F(JsonTest, IntegerConversionIsExact) {
    struct Case {
        const char* text;
        int64_t value;
        const char* error;
    };
    const Case cases[] = {
        {"0", 0, nullptr},
        {"-0", 0, nullptr},
        {" 42 ", 42, nullptr},
        {"9223372036854775807", INT64_MAX, nullptr},
        {"-9223372036854775808", INT64_MIN, nullptr},
        {"9223372036854775808", 0, "json_number"},
        {"-9223372036854775809", 0, "json_number"},
        {"99999999999999999999", 0, "json_number"},
        {"1.0", 0, "json_number"},
        {"1e2", 0, "json_number"},
        {"\"1\"", 0, "json_type"},
        {"01", 0, "json_syntax"},
    };
    for (const Case& c : cases) {
        VexlaJsonResult result = vexla_json_as_i64(c.text);
        if (c.error) {
            expect_only_error(result, c.error);
            continue;
        }
        EXPECT_EQ(error_of(result), "") << c.text;
        EXPECT_EQ(result.integer, c.value) << c.text;
    }
}

// Underflow is accepted: "1e-400" gives 0, and the smallest subnormal comes back exactly. Only a
// magnitude beyond the largest double gives json_number.
TEST_F(JsonTest, FloatConversionRefusesOnlyOverflow) {
    struct Case {
        const char* text;
        double value;
        const char* error;
    };
    const Case cases[] = {
        {"0.5e-3", 0.0005, nullptr},
        {"-12", -12.0, nullptr},
        {"1.7976931348623157e308", 1.7976931348623157e308, nullptr},
        {"1e-400", 0.0, nullptr},
        {"4.9e-324", 4.9e-324, nullptr},
        {"1e400", 0.0, "json_number"},
        {"-1e400", 0.0, "json_number"},
        {"true", 0.0, "json_type"},
    };
    for (const Case& c : cases) {
        VexlaJsonResult result = vexla_json_as_f64(c.text);
        if (c.error) {
            expect_only_error(result, c.error);
            continue;
        }
        EXPECT_EQ(error_of(result), "") << c.text;
        EXPECT_EQ(result.number, c.value) << c.text;
    }
}

// vexla_json_from_i64 and vexla_json_from_bool return the text itself, while vexla_json_from_f64
// returns a result that can carry an error.
TEST_F(JsonTest, NumberAndBoolTexts) {
    EXPECT_STREQ(vexla_json_from_i64(arena, INT64_MIN), "-9223372036854775808");
    // -0.0 prints as "0", and whole values drop the decimal point ("2"). Other values print with
    // 17 significant digits, as 0.1 shows.
    EXPECT_STREQ(vexla_json_from_f64(arena, -0.0).text, "0");
    EXPECT_STREQ(vexla_json_from_f64(arena, 0.1).text, "0.10000000000000001");
    EXPECT_STREQ(vexla_json_from_f64(arena, -1.5e-300).text, "-1.5000000000000001e-300");
    EXPECT_STREQ(vexla_json_from_f64(arena, 2.0).text, "2");
    // NaN and both infinities have no JSON form and give json_number.
    expect_only_error(vexla_json_from_f64(arena, NAN), "json_number");
    expect_only_error(vexla_json_from_f64(arena, INFINITY), "json_number");
    expect_only_error(vexla_json_from_f64(arena, -INFINITY), "json_number");
    EXPECT_STREQ(vexla_json_from_bool(true), "true");
    EXPECT_STREQ(vexla_json_from_bool(false), "false");

    // Whitespace around the literal is allowed, as for the other whole-text functions.
    EXPECT_TRUE(vexla_json_as_bool(" true").flag);
    VexlaJsonResult no = vexla_json_as_bool("false");
    EXPECT_EQ(error_of(no), "");
    EXPECT_FALSE(no.flag);
    expect_only_error(vexla_json_as_bool("null"), "json_type");
    expect_only_error(vexla_json_as_bool("1"), "json_type");
}

// get returns the member's raw value text and sets flag when the key is found. Only top-level
// members count. Keys are compared after decoding, a key holding a NUL never matches, and a null
// key works like "".
TEST_F(JsonTest, GetFindsRawMemberTextLastDuplicateWins) {
    struct Case {
        const char* object;
        const char* key;
        bool found;
        const char* text;
    };
    const Case cases[] = {
        {"{\"a\":1,\"a\":2}", "a", true, "2"},
        {"{ \"a\" : [1, {\"b\": 2}] , \"c\":3}", "a", true, "[1, {\"b\": 2}]"},
        {"{\"a\":{\"x\":1}}", "x", false, nullptr},
        {"{\"a\":\"s\"}", "a", true, "\"s\""},
        {"{\"\\u00e9\":true}", "\xc3\xa9", true, "true"},
        {"{\"ab\":1}", "a", false, nullptr},
        {"{\"a\\u0000\":1,\"a\":2}", "a", true, "2"},
        {"{\"\":null}", "", true, "null"},
        {"{\"\":null}", nullptr, true, "null"},
        {"{}", "a", false, nullptr},
    };
    for (const Case& c : cases) {
        VexlaJsonResult result = vexla_json_get(arena, c.object, c.key);
        ASSERT_EQ(error_of(result), "") << c.object;
        EXPECT_EQ(result.flag, c.found) << c.object << " / " << (c.key ? c.key : "(null)");
        if (c.text) {
            EXPECT_STREQ(result.text, c.text) << c.object;
        } else {
            EXPECT_EQ(result.text, nullptr) << c.object;
        }
    }
    // Errors come before the lookup: a non-object text, a syntax error, or invalid UTF-8 in either
    // the key or the text, each with only the code set.
    expect_only_error(vexla_json_get(arena, "[1]", "a"), "json_type");
    expect_only_error(vexla_json_get(arena, "{\"a\":}", "a"), "json_syntax");
    expect_only_error(vexla_json_get(arena, "{}", "\xff"), "invalid_utf8");
    expect_only_error(vexla_json_get(arena, "{\"\xff\":1}", "a"), "invalid_utf8");
}

// Ten keys repeat 100 times, so the last "k3" holds 993. Afterwards the current block's use stays
// within 64 bytes of the earlier total. That leaves room for the returned text, not for the
// decoded keys of 1000 members.
TEST_F(JsonTest, GetDoesNotKeepComparedKeysInTheArena) {
    std::string object = "{";
    for (int i = 0; i < 1000; i++)
        object += std::string(i ? "," : "") + "\"k" + std::to_string(i % 10) + "\":" + std::to_string(i);
    object += "}";
    uint64_t before = arena->bytes_allocated;
    VexlaJsonResult result = vexla_json_get(arena, object.c_str(), "k3");
    EXPECT_STREQ(result.text, "993");
    EXPECT_LT(arena->current->used, before + 64);
}

// Every key is listed decoded, in order, duplicates included. An empty object gives count 0 and a
// null items pointer.
TEST_F(JsonTest, KeysInDocumentOrderWithDuplicates) {
    VexlaJsonResult keys = vexla_json_keys(arena, "{\"b\":1, \"a\":{\"n\":2}, \"b\":3, \"\\u00e9\":4}");
    ASSERT_EQ(error_of(keys), "");
    EXPECT_EQ(items_of(keys), (std::vector<std::string>{"b", "a", "b", "\xc3\xa9"}));

    VexlaJsonResult empty = vexla_json_keys(arena, " { } ");
    EXPECT_EQ(error_of(empty), "");
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.items, nullptr);

    // One key with a NUL fails the whole call, even though the key before it is fine.
    expect_only_error(vexla_json_keys(arena, "{\"ok\":1,\"a\\u0000\":2}"), "text_nul");
    expect_only_error(vexla_json_keys(arena, "[]"), "json_type");
    expect_only_error(vexla_json_keys(arena, "{"), "json_syntax");
}

// Elements are cut at the commas of the outer level only, so "a,b" inside a string and the nested
// array stay whole, with surrounding whitespace trimmed.
TEST_F(JsonTest, ItemsAreRawElementTexts) {
    VexlaJsonResult items = vexla_json_items(arena, "[ 1 , \"a,b\" ,{\"k\": [2, 3]} ,[],null,-0.5e1 ]");
    ASSERT_EQ(error_of(items), "");
    EXPECT_EQ(items_of(items), (std::vector<std::string>{"1", "\"a,b\"", "{\"k\": [2, 3]}", "[]", "null", "-0.5e1"}));

    VexlaJsonResult empty = vexla_json_items(arena, "[]");
    EXPECT_EQ(error_of(empty), "");
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.items, nullptr);

    // Each raw element is itself a valid JSON text.
    VexlaJsonResult inner = vexla_json_items(arena, items.items[2]);
    // The third element is an object, so items on it gives json_type. get on it works, showing the
    // raw text parses on its own.
    expect_only_error(inner, "json_type");
    EXPECT_STREQ(vexla_json_get(arena, items.items[2], "k").text, "[2, 3]");

    expect_only_error(vexla_json_items(arena, "{}"), "json_type");
    expect_only_error(vexla_json_items(arena, "[1,]"), "json_syntax");
    // The depth limit applies to items as it does to the whole-text check.
    expect_only_error(vexla_json_items(arena, nested(65).c_str()), "json_depth");
}

// get, keys and items over texts whose members and elements are hard to walk:
// values holding brackets, quotes and commas, keys spelled with escapes,
// duplicates, white space in every gap, empty containers. `picked` is the
// member's raw text for get (empty when it is missing), the keys or the raw
// element texts otherwise.
TEST_F(JsonTest, MembersAndElementsOfTrickyTexts) {
    // Selects which function a case runs: get, keys or items.
    enum Pick { GET, KEYS, ITEMS };
    struct Case {
        Pick pick;
        std::string text;
        const char* key;  // get only
        const char* error;
        std::vector<std::string> picked;
    };
    // Has whitespace in every gap, including before and after the object, to show that raw values
    // start and end at the value itself.
    const std::string spaced = " \t\r\n{ \n\"a\" \r:\t[ 1 ,\n2 ] \n, \"b\"\t:\"x\" ,\"c\":{ }\r}\n ";
    // String values hold "]}" and an escaped quote that a naive bracket count would stop at. "b"
    // appears twice at the top level, and the last one, -2.5e+1, wins. The "b" inside "d" is never
    // seen.
    const std::string nested_value = "{\"b\":[1,\"]}\",{\"c\":\"\\\"}\"}],\"d\":{\"b\":true},\"b\":-2.5e+1}";
    // For GET, `picked` holds the one raw value, or nothing when the key is missing. For KEYS and
    // ITEMS it lists every key or element.
    const Case cases[] = {
        // Nested containers: only the outer level counts, whatever the values hold.
        {GET, nested_value, "b", nullptr, {"-2.5e+1"}},
        {GET, nested_value, "c", nullptr, {}},
        {GET, "{\"a\":" + nested_value + "}", "a", nullptr, {nested_value}},
        {KEYS, nested_value, nullptr, nullptr, {"b", "d", "b"}},
        {KEYS, "{\"a\":{\"b\\u0000\":1}}", nullptr, nullptr, {"a"}},
        {ITEMS,
         "[[1,[2]],{\"a\":\"]\"},\"[\",\"\\\\\",[],{}]",
         nullptr,
         nullptr,
         {"[1,[2]]", "{\"a\":\"]\"}", "\"[\"", "\"\\\\\"", "[]", "{}"}},
        {ITEMS, "[\"\\u0000\",\"a,b\"]", nullptr, nullptr, {"\"\\u0000\"", "\"a,b\""}},
        {ITEMS, "[" + nested(63) + "]", nullptr, nullptr, {nested(63)}},
        // Keys spelled with escapes are matched and listed decoded.
        {GET, "{\"\\\"q\\\"\":1}", "\"q\"", nullptr, {"1"}},
        {GET, "{\"a\\/b\":2}", "a/b", nullptr, {"2"}},
        {GET, "{\"\\ud83d\\ude00\":3}", "\xf0\x9f\x98\x80", nullptr, {"3"}},
        {GET, "{\"\\n\":4}", "\\n", nullptr, {}},
        {GET, "{\"\\n\":4}", "\n", nullptr, {"4"}},
        {GET, "{\"\\u0062\":5}", "a", nullptr, {}},
        {GET, "{\"a\\u0000\":6}", "a", nullptr, {}},
        {GET, "{\"a\":\"x\\\"y\"}", "a", nullptr, {"\"x\\\"y\""}},
        {KEYS,
         "{\"\\\"q\\\"\":1,\"a\\/b\":2,\"\\ud83d\\ude00\":3,\"\\n\":4}",
         nullptr,
         nullptr,
         {"\"q\"", "a/b", "\xf0\x9f\x98\x80", "\n"}},
        // Duplicates: get takes the last, however it is spelled; keys lists every one.
        {GET, "{\"a\":1,\"b\":2,\"\\u0061\":3}", "a", nullptr, {"3"}},
        {GET, "{\"a\":1,\"a\":{},\"b\":2}", "a", nullptr, {"{}"}},
        {KEYS, "{\"a\":1,\"\\u0061\":2,\"a\":3}", nullptr, nullptr, {"a", "a", "a"}},
        // White space in every gap: raw texts start and end at the value itself.
        {GET, spaced, "a", nullptr, {"[ 1 ,\n2 ]"}},
        {GET, spaced, "b", nullptr, {"\"x\""}},
        {GET, spaced, "c", nullptr, {"{ }"}},
        {KEYS, spaced, nullptr, nullptr, {"a", "b", "c"}},
        {ITEMS, " [ \n1 \t, { } ,\"\"\r,true ,null\n] ", nullptr, nullptr, {"1", "{ }", "\"\"", "true", "null"}},
        {ITEMS, "[-0.5e1,0,1E+2]", nullptr, nullptr, {"-0.5e1", "0", "1E+2"}},
        // Empty containers.
        {GET, " { \n } ", "", nullptr, {}},
        {KEYS, "{\t}", nullptr, nullptr, {}},
        {ITEMS, "[\r\n]", nullptr, nullptr, {}},
        {ITEMS, "[[],{}]", nullptr, nullptr, {"[]", "{}"}},
        // Errors: the key's UTF-8 first, then the text's, its syntax and depth, its type, a NUL in a key.
        {GET, "[", "\xff", "invalid_utf8", {}},
        {GET, "{\"a\":\"\xc3\"}", "a", "invalid_utf8", {}},
        {GET, "{\"a\":1", "a", "json_syntax", {}},
        {GET, "{\"a\":1} x", "a", "json_syntax", {}},
        {GET, "{\"a\":" + nested(64) + "}", "a", "json_depth", {}},
        {GET, "[{\"a\":1}]", "a", "json_type", {}},
        {GET, "\"{}\"", "a", "json_type", {}},
        {KEYS, "{\"a\\u0000\":1", nullptr, "json_syntax", {}},
        {KEYS, "{\"a\\u0000\":1,\"b\":[}", nullptr, "json_syntax", {}},
        {KEYS, "{\"a\":1,\"\\u0000\":{}}", nullptr, "text_nul", {}},
        {KEYS, "[{\"a\":1}]", nullptr, "json_type", {}},
        {KEYS, "{\"\xed\xbf\xbf\":1}", nullptr, "invalid_utf8", {}},
        {ITEMS, "{\"a\":[]}", nullptr, "json_type", {}},
        {ITEMS, "[1 2]", nullptr, "json_syntax", {}},
        {ITEMS, "[\"\\ud800\"]", nullptr, "json_syntax", {}},
        {ITEMS, "[" + nested(64) + "]", nullptr, "json_depth", {}},
    };
    // Each case runs only the function its pick names.
    for (const Case& c : cases) {
        VexlaJsonResult result = c.pick == GET    ? vexla_json_get(arena, c.text.c_str(), c.key)
                                 : c.pick == KEYS ? vexla_json_keys(arena, c.text.c_str())
                                                  : vexla_json_items(arena, c.text.c_str());
        if (c.error) {
            expect_only_error(result, c.error);
            continue;
        }
        ASSERT_EQ(error_of(result), "") << c.text;
        if (c.pick == GET) {
            // For get, the found flag must match whether a value is expected, and text must be
            // null when it is missing.
            EXPECT_EQ(result.flag, !c.picked.empty()) << c.text << " / " << c.key;
            EXPECT_EQ(result.text ? std::vector<std::string>{result.text} : std::vector<std::string>{}, c.picked)
                << c.text << " / " << c.key;
            continue;
        }
        EXPECT_EQ(items_of(result), c.picked) << c.text;
        // An empty list must come with a null items pointer, not an empty array.
        if (c.picked.empty()) {
            EXPECT_EQ(result.items, nullptr) << c.text;
        }
    }
}

// Walking a checked object: each member's key is matched to a name as it
// decodes (escapes read, a NUL never matches) and each value is skipped whole.
TEST_F(JsonTest, WalkMatchesKeysAndSkipsValuesWhole) {
    // Each name is paired with its length in bytes. A member's field is its index here, or -1 when
    // no name matches.
    const VexlaJsonName names[] = {{"id", 2}, {"ad", 2}, {"\xc3\xa9", 2}};
    const char* text =
        " {\"id\":1, \"\\u0061d\" : \"a]}\\\"\" ,\"x\":{\"k\":[1,{\"b\":\"}\"}]},"
        "\"id\\u0000\":2,\"\\u00e9\":[ ],\"i\":true,\"ad\":-0.5e1} ";
    const char* error = nullptr;
    // start checks the whole text and returns where its value begins, past the leading whitespace.
    const char* at = vexla_json_start(text, &error);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(*at, '{');
    struct Member {
        int32_t field;
        std::string value;
    };
    const std::vector<Member> expected = {{0, "1"},     {1, "\"a]}\\\"\""}, {-1, "{\"k\":[1,{\"b\":\"}\"}]}"},
                                          {-1, "2"},    {2, "[ ]"},         {-1, "true"},
                                          {1, "-0.5e1"}};
    std::vector<Member> seen;
    const char* end = nullptr;
    // first gives the first member or null, and member matches its key and returns its value. skip
    // goes past that value, and next moves past the comma or returns null at the closing bracket,
    // setting end just past it.
    for (const char* p = vexla_json_first(at, &end); p;) {
        int32_t field = -2;
        const char* value = vexla_json_member(arena, p, names, 3, &field);
        const char* past = vexla_json_skip(value);
        seen.push_back({field, std::string(value, past)});
        p = vexla_json_next(past, &end);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].field, expected[i].field) << i;
        EXPECT_EQ(seen[i].value, expected[i].value) << i;
    }
    // end is left just past the closing brace, at the trailing space.
    EXPECT_STREQ(end, " ");

    // For an empty container, first returns null at once and end points past the "]".
    const char* empty = vexla_json_start("[ ]", &error);
    EXPECT_EQ(vexla_json_first(empty, &end), nullptr);
    EXPECT_STREQ(end, "");
    // An empty text, an unclosed object, a trailing comma and invalid UTF-8 each make start return
    // null and set an error.
    for (const char* bad : {"", "{", "[1,]", "\xff"}) {
        error = nullptr;
        EXPECT_EQ(vexla_json_start(bad, &error), nullptr) << bad;
        EXPECT_NE(error, nullptr) << bad;
    }
}

// Each reader gives the value's end, or its error code for a value of another
// type or out of range, the same codes as the whole-text functions.
TEST_F(JsonTest, ReadersStopAtTheValueEndOrGiveTheError) {
    enum Reader { I64, F64, BOOL, STRING, NAME };
    struct Case {
        const char* text;
        Reader reader;
        const char* value_or_error;  // the value printed, or the error code
    };
    // Each value sits alone in an array, so a reader that stops at the value's end leaves the
    // pointer at "]".
    const Case cases[] = {
        {"[-9223372036854775808]", I64, "-9223372036854775808"},
        {"[9223372036854775808]", I64, "json_number"},
        {"[1.0]", I64, "json_number"},
        {"[1e2]", I64, "json_number"},
        {"[\"1\"]", I64, "json_type"},
        {"[-0.5e1]", F64, "-5"},
        {"[1e400]", F64, "json_number"},
        {"[1e-400]", F64, "0"},
        {"[null]", F64, "json_type"},
        {"[false]", BOOL, "false"},
        {"[1]", BOOL, "json_type"},
        {"[\"a\\nb\\u00e9\"]", STRING, "a\nb\xc3\xa9"},
        {"[\"\"]", STRING, ""},
        {"[\"a\\u0000\"]", STRING, "text_nul"},
        {"[{}]", STRING, "json_type"},
        {"[\"\\u0042\"]", NAME, "1"},
        {"[\"C\"]", NAME, "-1"},
        {"[\"A\\u0000\"]", NAME, "text_nul"},
        {"[7]", NAME, "json_type"},
    };
    const VexlaJsonName members[] = {{"A", 1}, {"B", 1}};
    for (const Case& c : cases) {
        const char* error = nullptr;
        const char* end = nullptr;
        // start checks the text and first steps to the single element. A failure in either gives
        // null and stops the case.
        const char* at = vexla_json_first(vexla_json_start(c.text, &error), &end);
        ASSERT_NE(at, nullptr) << c.text;
        std::string value;
        const char* past = nullptr;
        switch (c.reader) {
        case I64: {
            int64_t number = 0;
            past = vexla_json_read_i64(at, &number, &error);
            value = std::to_string(number);
            break;
        }
        case F64: {
            double number = 0;
            past = vexla_json_read_f64(at, &number, &error);
            char printed[32];
            // %g prints -0.5e1 as "-5" and the underflowed 1e-400 as "0".
            std::snprintf(printed, sizeof printed, "%g", number);
            value = printed;
            break;
        }
        case BOOL: {
            bool flag = false;
            past = vexla_json_read_bool(at, &flag, &error);
            value = flag ? "true" : "false";
            break;
        }
        case STRING: {
            const char* text = nullptr;
            past = vexla_json_read_string(arena, at, &text, &error);
            if (past) value = text;
            break;
        }
        case NAME: {
            int32_t index = -2;
            past = vexla_json_read_name(arena, at, members, 2, &index, &error);
            value = std::to_string(index);
            break;
        }
        }
        // A reader returns the position past the value when it succeeds, or null with *error set
        // when it fails. The case then compares the printed value or the code.
        if (past) {
            EXPECT_STREQ(past, "]") << c.text;
            EXPECT_EQ(value, c.value_or_error) << c.text;
        } else {
            EXPECT_STREQ(error, c.value_or_error) << c.text;
        }
    }
}

}  // namespace
