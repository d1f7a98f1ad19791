// Strict UTF-8 decoding and the text built-ins, counted in code points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/runtime_context.h"
#include "vexla_text.h"

namespace {

// The tests use the arena and error_of that ArenaTest and its support header provide; the two
// helpers below only read a VexlaTextResult, so every check can compare plain values.
class TextTest : public ArenaTest {
protected:
    // Copies the first result.number strings of result.items into a vector, so a split result
    // compares with an expected list; a number of zero or less gives an empty vector, and items is
    // then never read.
    static std::vector<std::string> items_of(const VexlaTextResult& result) {
        std::vector<std::string> parts;
        for (int32_t i = 0; i < result.number; i++) parts.emplace_back(result.items[i]);
        return parts;
    }

    // On an error nothing but the code is set.
    static void expect_only_error(const VexlaTextResult& result, const std::string& code) {
        // Checking number, text, found and items together shows that an error result carries no
        // half-built value next to its code; error_of gives an empty string when no code is set.
        EXPECT_EQ(error_of(result), code);
        EXPECT_EQ(result.number, 0);
        EXPECT_EQ(result.text, nullptr);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.items, nullptr);
    }
};

// Each case goes through three entry points: the NUL-terminated check, the byte-range check and
// the count built-in's error code, so all three must agree on one rule. For example C0 80 is
// refused as an overlong form, and ED A0 80 falls in the surrogate range.
TEST_F(TextTest, DecoderAcceptsOnlyStrictUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
        const char* what;
    };
    // The valid cases sit on the edges of each rule: the lowest and highest sequence of each
    // length, and the code points on either side of the surrogates. A decoder that is off by one
    // at any edge fails here.
    const Case cases[] = {
        {"", true, "empty"},
        {"plain ascii \x7f", true, "ASCII up to DEL"},
        {"\xc2\x80", true, "lowest two-byte"},
        {"\xdf\xbf", true, "highest two-byte"},
        {"\xe0\xa0\x80", true, "lowest three-byte"},
        {"\xed\x9f\xbf", true, "just below the surrogates"},
        {"\xee\x80\x80", true, "just above the surrogates"},
        {"\xf0\x90\x80\x80", true, "lowest four-byte"},
        {"\xf4\x8f\xbf\xbf", true, "U+10FFFF"},
        {"\xc0\x80", false, "overlong NUL"},
        {"\xc1\xbf", false, "overlong two-byte"},
        {"\xe0\x9f\xbf", false, "overlong three-byte"},
        {"\xf0\x8f\xbf\xbf", false, "overlong four-byte"},
        {"\xed\xa0\x80", false, "high surrogate"},
        {"\xed\xbf\xbf", false, "low surrogate"},
        {"\xf4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xf5\x80\x80\x80", false, "lead F5"},
        {"\xff", false, "lead FF"},
        {"\x80", false, "lone continuation"},
        {"a\xc3", false, "two-byte lead at the end"},
        {"\xe2\x82", false, "truncated three-byte"},
        {"\xf0\x9f\x98", false, "truncated four-byte"},
        {"\xc3\x28", false, "bad continuation"},
        {"\xe2\x28\xa1", false, "bad second of three"},
    };
    for (const Case& c : cases) {
        // c_str stops at the first zero byte; no case holds one, so both checks see the same
        // bytes.
        EXPECT_EQ(vexla_text_valid(c.bytes.c_str()), c.valid) << c.what;
        EXPECT_EQ(vexla_text_valid_bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.valid)
            << c.what;
        EXPECT_EQ(error_of(vexla_text_count(c.bytes.c_str())), c.valid ? "" : "invalid_utf8") << c.what;
    }
    // A zero byte counts as U+0000 in a byte range, and ends a NUL-terminated text.
    const uint8_t with_nul[] = {'a', 0, 'b'};
    EXPECT_TRUE(vexla_text_valid_bytes(with_nul, 3));
    EXPECT_TRUE(vexla_text_valid_bytes(nullptr, 0));
    // The NUL-terminated form stops reading at the zero byte, so the FF after it is never examined
    // and the text counts as valid.
    EXPECT_TRUE(vexla_text_valid("ok\0\xff"));
    // A null text is taken as valid, as is the null byte range of length zero above.
    EXPECT_TRUE(vexla_text_valid(nullptr));
}

// Indexes and counts are in code points, not bytes: a followed by a two-byte sequence is three
// bytes but two code points, and the four-byte emoji followed by x also counts as two.
TEST_F(TextTest, CountAndAtWorkInCodePoints) {
    EXPECT_EQ(vexla_text_count("a\xc3\xa9").number, 2);
    EXPECT_EQ(vexla_text_count("\xf0\x9f\x98\x80x").number, 2);
    // A null text counts as zero code points.
    EXPECT_EQ(vexla_text_count(nullptr).number, 0);

    struct Case {
        const char* text;
        int32_t index;
        int32_t codepoint;
        const char* error;
    };
    // Index 1 reads 233, the two-byte sequence decoded as one code point. Index 2 equals the count
    // and is out of range, as are -1 and any index into the empty text. Every failed lookup leaves
    // number at 0.
    const Case cases[] = {
        {"a\xc3\xa9", 0, 'a', nullptr},
        {"a\xc3\xa9", 1, 233, nullptr},
        {"a\xc3\xa9", 2, 0, "text_range"},
        {"a\xc3\xa9", -1, 0, "text_range"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", 1, 0x1F600, nullptr},
        {"", 0, 0, "text_range"},
        {"a\xc3", 0, 0, "invalid_utf8"},
    };
    for (const Case& c : cases) {
        // The case a plus a lone lead byte fails at index 0 with invalid_utf8, even though its
        // first code point is whole, so at checks the entire text before it looks at the index.
        VexlaTextResult result = vexla_text_at(c.text, c.index);
        EXPECT_EQ(error_of(result), c.error ? c.error : "") << c.text << " at " << c.index;
        EXPECT_EQ(result.number, c.codepoint) << c.text << " at " << c.index;
    }
}

// Slices take a start and a count in code points over h, a two-byte letter, l, l, o: five code
// points in six bytes. start + count may reach the count but not pass it, so (5, 0) gives an empty
// text while (5, 1) and (6, 0) are out of range.
TEST_F(TextTest, SliceTakesCodePointRanges) {
    struct Case {
        const char* text;
        int32_t start;
        int32_t count;
        const char* expected;  // nullptr: text_range
    };
    // In the case with count 2147483647, start + count overflows 32 bits; it must still report
    // text_range rather than wrap into a small value.
    const Case cases[] = {
        {"h\xc3\xa9llo", 1, 3, "\xc3\xa9ll"},
        {"h\xc3\xa9llo", 0, 5, "h\xc3\xa9llo"},
        {"h\xc3\xa9llo", 5, 0, ""},
        {"h\xc3\xa9llo", 4, 1, "o"},
        {"h\xc3\xa9llo", 5, 1, nullptr},
        {"h\xc3\xa9llo", 6, 0, nullptr},
        {"h\xc3\xa9llo", -1, 1, nullptr},
        {"h\xc3\xa9llo", 0, -1, nullptr},
        {"h\xc3\xa9llo", 2, 2147483647, nullptr},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        // A successful slice is written into the arena it is given.
        VexlaTextResult result = vexla_text_slice(arena, c.text, c.start, c.count);
        if (!c.expected) {
            expect_only_error(result, "text_range");
            continue;
        }
        EXPECT_EQ(error_of(result), "") << c.start << "+" << c.count;
        EXPECT_STREQ(result.text, c.expected) << c.start << "+" << c.count;
    }
    // An invalid text fails with invalid_utf8 even for an empty slice at 0, so validation comes
    // before the range check.
    expect_only_error(vexla_text_slice(arena, "\xff", 0, 0), "invalid_utf8");
}

// A walk kept from call to call reads what a call without one reads, however
// it moves: forward, backward, by jumps, past either end, with slices of
// every length from every position.
TEST_F(TextTest, AWalkReadsWhereverItMoves) {
    // a, ş, €, an emoji, b, c: sequences of every length.
    const char* text =
        "a\xc5\x9f\xe2\x82\xac\xf0\x9f\x98\x80"
        "bc";
    // The expected code point at each index, in the order the text above spells them.
    const int32_t codepoints[] = {'a', 0x15F, 0x20AC, 0x1F600, 'b', 'c'};
    // These follow from the sequence lengths 1, 2, 3, 4, 1, 1: each start adds the previous
    // length, so the emoji starts at 6 and b at 10.
    const size_t starts[] = {0, 1, 3, 6, 10, 11, 12};  // byte offset of each code point, and the end
    // The order steps forward through every index and back down, jumps (5 to 0, 0 to 3), goes past
    // the end with 6 and before the start with -1, and repeats an index (5, 5 and 1, 1). Each kind
    // of move therefore starts from a different previous position.
    const int32_t moves[] = {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0, 5, 0, 3, 6, -1, 2, 4, 1, 1};
    // A zero-initialised walk is empty, the same state that setting walk.text to nullptr gives in
    // the next test.
    VexlaTextWalk walk = {};
    for (int32_t index : moves) {
        VexlaTextResult at = vexla_text_at_walk(text, index, &walk);
        // The text holds six code points, so only indexes 0 to 5 can be read.
        bool inside = index >= 0 && index < 6;
        EXPECT_EQ(error_of(at), inside ? "" : "text_range") << index;
        EXPECT_EQ(at.number, inside ? codepoints[index] : 0) << index;
        // Counts from -1 to 7 try a negative length, zero, and lengths running past the end at
        // every position; each call also moves the walk.
        for (int32_t count = -1; count <= 7; ++count) {
            VexlaTextResult slice = vexla_text_slice_walk(arena, text, index, count, &walk);
            // The range rule: start and count are not negative and start + count is at most 6.
            // Index 6 with count 0 therefore passes and gives an empty slice, although at(6)
            // fails.
            if (index < 0 || count < 0 || index + count > 6) {
                expect_only_error(slice, "text_range");
                continue;
            }
            // For index 2 and count 2 this is bytes starts[2] = 3 up to starts[4] = 10: the seven
            // bytes of € and the emoji.
            std::string expected(text + starts[index], starts[index + count] - starts[index]);
            EXPECT_EQ(slice.text, expected) << index << "+" << count;
        }
        // Count runs between the moves, so its answer must not depend on where the last at or
        // slice left the walk.
        EXPECT_EQ(vexla_text_count_walk(text, &walk).number, 6);
    }
}

// A walk holds for the text it was found in: another text starts afresh, and
// so does new content at the same place once its holder empties the walk. A
// text that is not valid UTF-8 fails every call, and leaves the walk empty.
TEST_F(TextTest, AWalkFollowsItsText) {
    VexlaTextWalk walk = {};
    EXPECT_EQ(vexla_text_at_walk("abcd", 3, &walk).number, 'd');
    // This is a different pointer from "abcd", so index 1 must read the two-byte letter of the new
    // text, not position 1 of the old one.
    EXPECT_EQ(vexla_text_at_walk("x\xc3\xa9", 1, &walk).number, 0xE9);
    EXPECT_EQ(vexla_text_count_walk("x\xc3\xa9", &walk).number, 2);

    // The buffer keeps its address while its content changes. The memcpy writes five bytes (€,
    // then !, then the terminator) over a, the two-byte letter, z and the old terminator, which
    // leaves two code points.
    char place[8] = "a\xc3\xa9z";
    EXPECT_EQ(vexla_text_at_walk(place, 2, &walk).number, 'z');
    std::memcpy(place, "\xe2\x82\xac!", 5);
    // The pointer is the same but the content is new, and only the holder knows the bytes changed,
    // so it empties the walk here; the following calls then read € and ! afresh.
    walk.text = nullptr;
    EXPECT_EQ(vexla_text_count_walk(place, &walk).number, 2);
    EXPECT_EQ(vexla_text_at_walk(place, 1, &walk).number, '!');
    EXPECT_STREQ(vexla_text_slice_walk(arena, place, 0, 1, &walk).text, "\xe2\x82\xac");

    const char* invalid = "ab\xff!d";
    // An invalid text fails even at index 0 and leaves walk.text null, so no later call reuses a
    // position from it.
    expect_only_error(vexla_text_at_walk(invalid, 0, &walk), "invalid_utf8");
    EXPECT_EQ(walk.text, nullptr);
    expect_only_error(vexla_text_slice_walk(arena, invalid, 0, 1, &walk), "invalid_utf8");
    expect_only_error(vexla_text_count_walk(invalid, &walk), "invalid_utf8");
    EXPECT_EQ(walk.text, nullptr);
    // A null text with a walk behaves as in the plain calls: at is out of range and count is zero.
    EXPECT_EQ(vexla_text_at_walk(nullptr, 0, &walk).error, std::string("text_range"));
    EXPECT_EQ(vexla_text_count_walk(nullptr, &walk).number, 0);
}

// from_bytes copies a byte range into an arena text, and its errors come in a set order. {0, FF}
// is refused as invalid_utf8 although it starts with a zero byte. {'a', 0} is valid UTF-8 but
// gives text_nul, because a NUL-terminated result cannot hold a zero byte.
TEST_F(TextTest, FromBytesAndFromCodepoint) {
    const uint8_t euro[] = {0xe2, 0x82, 0xac};
    EXPECT_STREQ(vexla_text_from_bytes(arena, euro, 3).text, "\xe2\x82\xac");
    // A null range of length zero gives the empty text, not an error.
    EXPECT_STREQ(vexla_text_from_bytes(arena, nullptr, 0).text, "");
    // Two of the three euro bytes form a truncated sequence.
    expect_only_error(vexla_text_from_bytes(arena, euro, 2), "invalid_utf8");
    const uint8_t nul_then_bad[] = {0, 0xff};
    expect_only_error(vexla_text_from_bytes(arena, nul_then_bad, 2), "invalid_utf8");
    const uint8_t with_nul[] = {'a', 0};
    expect_only_error(vexla_text_from_bytes(arena, with_nul, 2), "text_nul");
    // A negative length ends the run with the runtime's fatal message instead of returning an
    // error code; run_fails_with checks that exact message.
    EXPECT_TRUE(run_fails_with([] { vexla_text_from_bytes(nullptr, nullptr, -1); },
                               "Vexla Runtime: Liste uzunlugu gecersiz\n"));

    struct Case {
        uint32_t codepoint;
        const char* expected;
        const char* error;
    };
    // The valid cases are the lowest and highest code point of each encoded length. 0 gives
    // text_nul because its single byte would end the text. The surrogate edges, and everything
    // past U+10FFFF up to the top uint32_t value, give invalid_codepoint.
    const Case cases[] = {
        {'A', "A", nullptr},
        {0x7F, "\x7f", nullptr},
        {0x80, "\xc2\x80", nullptr},
        {0x7FF, "\xdf\xbf", nullptr},
        {0x800, "\xe0\xa0\x80", nullptr},
        {0xFFFF, "\xef\xbf\xbf", nullptr},
        {0x10000, "\xf0\x90\x80\x80", nullptr},
        {0x10FFFF, "\xf4\x8f\xbf\xbf", nullptr},
        {0, nullptr, "text_nul"},
        {0xD800, nullptr, "invalid_codepoint"},
        {0xDFFF, nullptr, "invalid_codepoint"},
        {0x110000, nullptr, "invalid_codepoint"},
        {0xFFFFFFFF, nullptr, "invalid_codepoint"},
    };
    for (const Case& c : cases) {
        VexlaTextResult result = vexla_text_from_codepoint(arena, c.codepoint);
        if (c.error) {
            expect_only_error(result, c.error);
        } else {
            EXPECT_STREQ(result.text, c.expected) << std::hex << c.codepoint;
        }
    }
}

// number is the code point index of the first match, and found tells a match apart from none. A
// miss leaves number at 0, and a null text is a miss rather than an error.
TEST_F(TextTest, FindGivesTheCodePointIndexOfTheFirstMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        bool found;
        int32_t index;
    };
    // In the two-letter-then-X case, X sits at byte 4 but index 2. The empty pattern matches at 0,
    // even in the empty text. In "aaab" the match attempt at 0 fails after two equal bytes and
    // must resume at 1. "aababb" only ever matches "aabb" partly.
    const Case cases[] = {
        {"aXbXc", "X", true, 1},       {"\xc3\xa9\xc3\xa9X", "X", true, 2},
        {"abc", "", true, 0},          {"", "", true, 0},
        {"abc", "zz", false, 0},       {"ab", "abc", false, 0},
        {"aaab", "aab", true, 1},                                     // a first partial match overlaps the real one
        {"abababc", "ababc", true, 2}, {"aababb", "aabb", false, 0},  // partial matches only
        {nullptr, "x", false, 0},
    };
    for (const Case& c : cases) {
        VexlaTextResult result = vexla_text_find(arena, c.text, c.pattern);
        EXPECT_EQ(error_of(result), "");
        EXPECT_EQ(result.found, c.found) << (c.text ? c.text : "(null)") << " / " << c.pattern;
        EXPECT_EQ(result.number, c.index) << (c.text ? c.text : "(null)") << " / " << c.pattern;
    }
    // Both inputs are checked: an overlong pattern and a surrogate in the text each give
    // invalid_utf8.
    expect_only_error(vexla_text_find(arena, "abc", "\xc0\x80"), "invalid_utf8");
    expect_only_error(vexla_text_find(arena, "\xed\xa0\x80", "a"), "invalid_utf8");
}

// n separators give n + 1 parts, and an empty part is kept wherever two separators touch or a
// separator touches an end.
TEST_F(TextTest, SplitKeepsEmptyParts) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    };
    // Matches are taken left to right without overlap. "a--b---c" splits after a and after b,
    // leaving -c. "aaaa" by "aa" matches at 0 and 2, giving three empty parts. The empty text
    // gives one empty part.
    const Case cases[] = {
        {",a,,b,", ",", {"", "a", "", "b", ""}},
        {"abc", ",", {"abc"}},
        {"", ",", {""}},
        {"a--b---c", "--", {"a", "b", "-c"}},
        {"x\xc3\xa9y\xc3\xa9z", "\xc3\xa9", {"x", "y", "z"}},
        {"aaaa", "aa", {"", "", ""}},
    };
    for (const Case& c : cases) {
        VexlaTextResult result = vexla_text_split(arena, c.text, c.separator);
        // This is an ASSERT because items_of would read the items that an error result leaves
        // null.
        ASSERT_EQ(error_of(result), "") << c.text;
        EXPECT_EQ(items_of(result), c.parts) << c.text << " by " << c.separator;
    }
    // An empty or null separator is refused, but an invalid text with an empty separator gives
    // invalid_utf8, so the text is checked first.
    expect_only_error(vexla_text_split(arena, "abc", ""), "empty_pattern");
    expect_only_error(vexla_text_split(arena, "abc", nullptr), "empty_pattern");
    expect_only_error(vexla_text_split(arena, "a\xff", ","), "invalid_utf8");
    expect_only_error(vexla_text_split(arena, "\xff", ""), "invalid_utf8");
}

// Split keeps its match offsets in place for the first few hundred and in
// chunks beyond; every count around those edges gives back each part in order.
// The arena it is given holds the parts and their pointers and nothing else,
// so a binding that keeps that arena keeps no scratch.
TEST_F(TextTest, SplitOfManyPartsKeepsEveryPartInOrder) {
    // The expected byte total assumes the arena rounds each allocation up to 8 bytes. For example,
    // the part "7" plus its terminator takes 2 bytes and counts as 8.
    auto rounded = [](size_t n) { return (n + 7) / 8 * 8; };
    for (const std::string separator : {",", "<>"}) {
        // The counts sit at and next to 256, 1280 and 2304, which are 256 plus 0, 1 and 2 times
        // 1024, and the list also includes 0 and 5000. These are the edges the comment above
        // names.
        for (int32_t matches : {0, 255, 256, 257, 1279, 1280, 1281, 1282, 2304, 2305, 5000}) {
            std::string text;
            std::vector<std::string> expected;
            // There is one pointer per part, matches + 1 of them; with 8-byte pointers, 257 parts
            // take 2056 bytes.
            size_t result_bytes = rounded(sizeof(const char*) * static_cast<size_t>(matches + 1));
            for (int32_t i = 0; i <= matches; i++) {
                // The parts are multiples of 7 in decimal, so their lengths vary and no digit can
                // form part of a separator.
                expected.push_back(std::to_string(i * 7));
                text += expected.back();
                result_bytes += rounded(expected.back().size() + 1);
                if (i < matches) text += separator;
            }
            // Each case uses a fresh arena, so bytes_allocated holds only what this split
            // allocated; any scratch left in it would push the total past result_bytes.
            VexlaArena* own = vexla_arena_create(0);
            VexlaTextResult result = vexla_text_split(own, text.c_str(), separator.c_str());
            ASSERT_EQ(error_of(result), "");
            EXPECT_EQ(items_of(result), expected) << matches << " matches of " << separator;
            EXPECT_EQ(own->bytes_allocated, result_bytes) << matches << " matches of " << separator;
            vexla_arena_destroy(own);
        }
    }
}

// Matches are replaced left to right without overlap: "aaa" by "aa" replaces the first two and
// keeps the last a, giving "ba". A null replacement acts as an empty one.
TEST_F(TextTest, ReplaceIsNonOverlappingAndExactlySized) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", "b", "bb"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "x", "y", "abc"},
        {"a.b.c", ".", "", "abc"},
        {"a.b", ".", "\xe2\x80\xa6\xe2\x80\xa6",
         "a\xe2\x80\xa6\xe2\x80\xa6"
         "b"},
        {"..", ".", "<>", "<><>"},
        {"", "a", "b", ""},
        {"x", "x", nullptr, ""},
    };
    for (const Case& c : cases) {
        VexlaTextResult result = vexla_text_replace(arena, c.text, c.pattern, c.replacement);
        ASSERT_EQ(error_of(result), "") << c.text;
        EXPECT_STREQ(result.text, c.expected) << c.text << " / " << c.pattern;
    }
    // An empty pattern is refused, yet an invalid replacement with an empty pattern gives
    // invalid_utf8, so the replacement is checked first. An overlong replacement is refused even
    // where the pattern matches.
    expect_only_error(vexla_text_replace(arena, "abc", "", "x"), "empty_pattern");
    expect_only_error(vexla_text_replace(arena, "abc", "", "\xff"), "invalid_utf8");
    expect_only_error(vexla_text_replace(arena, "abc", "b", "\xc0\x80"), "invalid_utf8");
}

TEST_F(TextTest, ReplaceResultBeyondI32EndsTheRun) {
    // 46341 matches x 46341 bytes of replacement is just past 2^31 - 1.
    std::string text(46341, 'a');
    // 46341 × 46341 = 2147488281, which passes 2147483647 by 4634.
    std::string replacement(46341, 'b');
    // The oversized result ends the run with the runtime's length message; no error result comes
    // back.
    EXPECT_TRUE(run_fails_with([&] { vexla_text_replace(nullptr, text.c_str(), "a", replacement.c_str()); },
                               "Vexla Runtime: Metin uzunlugu i32 araligi disinda\n"));
}

TEST_F(TextTest, NumbersAsText) {
    // The i32 minimum is written as -2147483647 - 1 because 2147483648 on its own does not fit an
    // int.
    EXPECT_STREQ(vexla_str_from_i32(arena, -2147483647 - 1), "-2147483648");
    EXPECT_STREQ(vexla_str_from_i64(arena, INT64_MIN), "-9223372036854775808");
    // The expected doubles are in %.17g form. Seventeen significant digits make 0.1 show its
    // stored error, and dropping trailing zeros makes -2.5 and 3.0 print short.
    EXPECT_STREQ(vexla_str_from_f64(arena, 0.1), "0.10000000000000001");
    EXPECT_STREQ(vexla_str_from_f64(arena, 1e300), "1.0000000000000001e+300");
    EXPECT_STREQ(vexla_str_from_f64(arena, -2.5), "-2.5");
    EXPECT_STREQ(vexla_str_from_f64(nullptr, 3.0), "3");
    // The boolean forms take no arena.
    EXPECT_STREQ(vexla_str_from_bool(true), "true");
    EXPECT_STREQ(vexla_str_from_bool(false), "false");
}

}  // namespace
