/*
 * Tests the platform's language and console-text helpers. They cover matching a locale value
 * against a two-letter code, choosing the interface language from a flag and the environment,
 * escaping or replacing text for display, and deciding on colour for each stream. Table-driven
 * cases set or unset each variable through a ScopedEnv created for that case. Tests that change
 * the language select English again at the end, since the choice is read back through calls that
 * take no arguments.
 */
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/scoped_state.h"

namespace {

// A code matches regardless of letter case, but only when the string ends or continues with _, -,
// . or @. So "trk", "tr TR" and " tr" fail, as does a null pointer.
TEST(LangCodeMatches, NeedsTheCodeThenAnEndOrASeparator) {
    const std::pair<const char*, bool> tr_cases[] = {
        {"tr", true},       {"TR", true},       {"Tr", true},     {"tr_TR.UTF-8", true}, {"tr-TR", true},
        {"tr.UTF-8", true}, {"tr@latin", true}, {"trk", false},   {"turkish", false},    {"t", false},
        {"", false},        {"en", false},      {"tr TR", false}, {" tr", false},
    };
    for (const auto& [value, expected] : tr_cases) {
        EXPECT_EQ(lang_code_matches(value, 't', 'r'), expected) << value;
    }
    EXPECT_FALSE(lang_code_matches(nullptr, 't', 'r'));
    EXPECT_TRUE(lang_code_matches("en_US", 'e', 'n'));
    EXPECT_TRUE(lang_code_matches("EN", 'e', 'n'));
}

enum class Answer { yes, count };
// One row: its id, its stream, the Turkish form, then the English form.
constexpr MessageRow<Answer> kAnswer[] = {{Answer::yes, MessageStream::out, "evet", "yes"}};
// Checked at compile time against Answer::count, the enum's end marker.
static_assert(message_table_in_step<kAnswer, Answer::count>());

struct SelectCase {
    const char* name;
    const char* ui_lang;  // --ui-lang value, null when none
    const char* vexla_lang;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool turkish;
};

// The cases show this order: a --ui-lang value of tr or en decides. Any other or empty value falls
// through to a non-empty VEXLA_LANG, where anything not Turkish means English and the locale is
// not read. Next comes the first non-empty of LC_ALL, LC_MESSAGES and LANG, where C means English.
// With nothing set the result is English. For example, flag "de" with VEXLA_LANG=tr gives Turkish.
TEST(UiLangSelect, TheFirstRuleThatAppliesDecides) {
    const SelectCase cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, false},
        {"flag tr", "tr", "en", "en_US", nullptr, nullptr, true},
        {"flag TR upper case", "TR", nullptr, nullptr, nullptr, nullptr, true},
        {"flag en beats VEXLA_LANG", "en", "tr", nullptr, nullptr, "tr_TR", false},
        {"unknown flag falls through", "de", "tr", nullptr, nullptr, nullptr, true},
        {"flag 'turkish' is ignored", "turkish", nullptr, nullptr, nullptr, "en_US", false},
        {"empty flag falls through", "", nullptr, nullptr, nullptr, "tr_TR.UTF-8", true},
        {"VEXLA_LANG=de is English, locale unread", nullptr, "de", "tr_TR", nullptr, "tr_TR", false},
        {"VEXLA_LANG=tr-TR", nullptr, "tr-TR", nullptr, nullptr, "en_US", true},
        {"empty VEXLA_LANG counts as unset", nullptr, "", nullptr, nullptr, "tr_TR.UTF-8", true},
        {"LANG alone", nullptr, nullptr, nullptr, nullptr, "tr_TR.UTF-8", true},
        {"LC_ALL before LANG", nullptr, nullptr, "en_US", nullptr, "tr_TR", false},
        {"LC_MESSAGES before LANG", nullptr, nullptr, nullptr, "en_US", "tr_TR", false},
        {"empty LC_ALL is skipped", nullptr, nullptr, "", "tr_TR", "en_US", true},
        {"POSIX locale is English", nullptr, nullptr, "C", nullptr, "tr_TR", false},
    };
    for (const SelectCase& c : cases) {
        ScopedEnv env;
        const std::pair<const char*, const char*> vars[] = {
            {"VEXLA_LANG", c.vexla_lang}, {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            // Every variable is set or unset explicitly, so nothing from the test runner's
            // environment reaches a case.
            if (value) env.set(name, value);
            else env.unset(name);
        }
        // Selection reads the environment at this call; the three checks below read only the
        // choice it stored.
        ui_lang_select(c.ui_lang);
        EXPECT_EQ(ui_lang_is_turkish(), c.turkish) << c.name;
        EXPECT_STREQ(ui_lang_code(), c.turkish ? "tr" : "en") << c.name;
        EXPECT_EQ(format_message(kAnswer, Answer::yes), c.turkish ? "evet" : "yes") << c.name;
    }
    // Leaves English selected for the tests that follow.
    ui_lang_select("en");
}

// on_file and on_terminal are the expected answers for a temporary file and for a pseudo-terminal.
struct ColorCase {
    const char* name;
    const char* vexla_color;
    const char* no_color;
    const char* term;
    bool on_file;
    bool on_terminal;
};

// What a console line may show of text from a server or a file: every byte of
// a control of any kind and every byte outside valid UTF-8 is escaped; the
// characters around the escaped ranges stay.
TEST(PrintableText, EscapesEveryByteOfControlsAndOfInvalidUtf8) {
    // Control and invalid bytes appear as \x with two upper-case hex digits, one escape per byte,
    // so a two-byte control shows as two escapes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain ascii", "plain ascii"},
        {"tab\there\nDEL\x7f", "tab\\x09here\\x0ADEL\\x7F"},
        {"\xc2\x80 \xc2\x85 \xc2\x9b"
         "2J \xc2\x9d"
         "0;t\xc2\x9f",
         "\\xC2\\x80 \\xC2\\x85 \\xC2\\x9B2J \\xC2\\x9D0;t\\xC2\\x9F"},
        {"\xd8\x9c \xe2\x80\x8e \xe2\x80\x8f", "\\xD8\\x9C \\xE2\\x80\\x8E \\xE2\\x80\\x8F"},
        {"\xe2\x80\xaa \xe2\x80\xae \xe2\x81\xa6 \xe2\x81\xa9",
         "\\xE2\\x80\\xAA \\xE2\\x80\\xAE \\xE2\\x81\\xA6 \\xE2\\x81\\xA9"},
        // Neighbours of the escaped ranges: no-break space, U+061B, U+200D,
        // U+2029, U+202F, U+2065, U+206A; letters of two, three and four bytes.
        {"\xc2\xa0 \xd8\x9b \xe2\x80\x8d \xe2\x80\xa9 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa",
         "\xc2\xa0 \xd8\x9b \xe2\x80\x8d \xe2\x80\xa9 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa"},
        {"\xc3\xa7"
         "ay \xc5\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
         "\xc3\xa7"
         "ay \xc5\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
        // Not UTF-8: a lone continuation, a cut sequence, an overlong form, a
        // surrogate, a value past U+10FFFF, bytes that never occur.
        {"a\x80z", "a\\x80z"},
        {"\xe2\x82z", "\\xE2\\x82z"},
        {"\xc0\xaf", "\\xC0\\xAF"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xfe\xff", "\\xFE\\xFF"},
        {"ends in \xc3", "ends in \\xC3"},
        {std::string_view("nul\0", 4), "nul\\x00"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printable_text(text), shown) << shown;
        // is_printable_text is true exactly when printable_text would leave the text unchanged.
        EXPECT_EQ(is_printable_text(text), text == shown) << shown;
    }
}

// Every byte outside valid UTF-8 becomes one U+FFFD; valid characters and
// controls stay.
TEST(Utf8Replaced, ReplacesEachByteThatIsNotUtf8) {
    // The UTF-8 bytes of U+FFFD.
    const std::string r = "\xef\xbf\xbd";
    const std::pair<std::string_view, std::string> cases[] = {
        {"\xc5\x9f \xe2\x82\xac \xf0\x9f\x98\x80\t\x1b", "\xc5\x9f \xe2\x82\xac \xf0\x9f\x98\x80\t\x1b"},
        {"b\xff.vxl", "b" + r + ".vxl"},
        {"\xe2\x82z", r + r + "z"},                          // a cut sequence
        {"\xc0\xaf \xed\xa0\x80", r + r + " " + r + r + r},  // overlong, surrogate
        {"ends in \xc3", "ends in " + r},
    };
    for (const auto& [text, replaced] : cases) EXPECT_EQ(utf8_replaced(text), replaced) << replaced;
}

// The cases show this order: VEXLA_COLOR=1 or 0 decides, and any other value, including empty, is
// ignored. Next, NO_COLOR being set, even to "" or "0", turns colour off. Then TERM=dumb turns it
// off. Otherwise colour goes only to a terminal, and an unset TERM still allows it.
TEST(UseColor, FollowsTheEnvironmentThenTheStream) {
    const ColorCase cases[] = {
        {"terminal only", nullptr, nullptr, "xterm", false, true},
        {"VEXLA_COLOR=1 forces colour into a file", "1", "1", "dumb", true, true},
        {"VEXLA_COLOR=0 turns it off", "0", nullptr, "xterm", false, false},
        {"VEXLA_COLOR=yes is ignored", "yes", nullptr, "xterm", false, true},
        {"NO_COLOR=0 still means no colour", nullptr, "0", "xterm", false, false},
        {"empty NO_COLOR counts as set", "", "", "xterm", false, false},
        {"TERM=dumb", nullptr, nullptr, "dumb", false, false},
        {"no TERM at all", nullptr, nullptr, nullptr, false, true},
    };
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // A pseudo-terminal gives a stream that is a terminal without a real console. O_NOCTTY keeps
    // it from becoming the controlling terminal, and grantpt and unlockpt must succeed before its
    // slave can be opened by name.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);

    for (const ColorCase& c : cases) {
        ScopedEnv env;
        const std::pair<const char*, const char*> vars[] = {
            {"VEXLA_COLOR", c.vexla_color}, {"NO_COLOR", c.no_color}, {"TERM", c.term}};
        for (const auto& [name, value] : vars) {
            if (value) env.set(name, value);
            else env.unset(name);
        }
        EXPECT_EQ(use_color(file), c.on_file) << c.name;
        EXPECT_EQ(use_color(terminal), c.on_terminal) << c.name;
    }
    // The slave stream is closed before the master it belongs to.
    std::fclose(terminal);
    close(master);
    std::fclose(file);
}

}  // namespace
