/*
 * Tests three choices the command line makes inside the process: whether a locale-like string
 * names a given two-letter language, which interface language ui_lang_select settles on from a
 * flag and four environment variables, and whether use_color gives colour to a regular file and to
 * a terminal. Each table row is applied inside its own ScopedEnv, so whatever a row sets or unsets
 * is put back before the next row starts. A null field unsets the variable, so no row inherits it
 * from the runner's environment.
 */
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.h"
#include "test_support.h"

namespace {

// The rows fix the rule: case is ignored, and the two letters must be followed by the end of the
// string or by '_', '-', '.' or '@'. A third letter ('trk'), a space ('tr TR') or a leading blank
// (' tr') rejects the match.
TEST(LangCodeMatches, NeedsTheCodeThenAnEndOrASeparator) {
    const std::pair<const char*, bool> tr_cases[] = {
        {"tr", true},        {"TR", true},     {"Tr", true},       {"tr_TR.UTF-8", true},
        {"tr-TR", true},     {"tr.UTF-8", true}, {"tr@latin", true}, {"trk", false},
        {"turkish", false},  {"t", false},     {"", false},        {"en", false},
        {"tr TR", false},    {" tr", false},
    };
    for (const auto& [value, expected] : tr_cases) {
        EXPECT_EQ(lang_code_matches(value, 't', 'r'), expected) << value;
    }
    // A null value, which is what getenv gives for an unset variable, yields false.
    EXPECT_FALSE(lang_code_matches(nullptr, 't', 'r'));
    EXPECT_TRUE(lang_code_matches("en_US", 'e', 'n'));
    EXPECT_TRUE(lang_code_matches("EN", 'e', 'n'));
}

// One row of the language table: a null field leaves that flag or variable absent, while an empty
// string sets it to nothing; the rows show the empty form is skipped just like an absent one.
struct SelectCase {
    const char* name;
    const char* ui_lang;  // --ui-lang value, null when none
    const char* vexla_lang;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool turkish;
};

// The order the rows trace: a flag naming tr or en decides. An unknown or empty flag falls through
// to VEXLA_LANG. A non-empty VEXLA_LANG decides even when it names neither language, so 'de' gives
// English without reading the locale. After that LC_ALL, LC_MESSAGES and LANG are read in that
// order, each skipped when empty, and 'C' counts as English.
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
            if (value) env.set(name, value);
            else env.unset(name);
        }
        // The choice is kept as process-wide state that the three queries below read, so it must
        // come after the row's environment is in place.
        ui_lang_select(c.ui_lang);
        EXPECT_EQ(ui_lang_is_turkish(), c.turkish) << c.name;
        EXPECT_STREQ(ui_lang_code(), c.turkish ? "tr" : "en") << c.name;
        // ui_text takes the Turkish text first and the English text second.
        EXPECT_STREQ(ui_text({"evet", "yes"}), c.turkish ? "evet" : "yes") << c.name;
    }
    // Leaves the process in English, whatever the last row chose, so later tests that read the
    // shared language state start from a known value.
    ui_lang_select("en");
}

struct ColorCase {
    const char* name;
    const char* vexla_color;
    const char* no_color;
    const char* term;
    bool on_file;
    bool on_terminal;
};

// The rows trace the rule. VEXLA_COLOR=1 forces colour even into a file, and even with NO_COLOR
// set and TERM=dumb. VEXLA_COLOR=0 turns colour off, and any other value is ignored. NO_COLOR
// turns colour off once it is present, even when empty or '0'. TERM=dumb also turns it off, but an
// absent TERM does not. Otherwise only the terminal gets colour.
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
    // A pseudo-terminal pair gives the test a real terminal device: the master is opened without
    // becoming the controlling terminal, then granted and unlocked, so that its slave side, named
    // by ptsname, can be opened as a stdio stream.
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
    std::fclose(terminal);
    close(master);
    std::fclose(file);
}

}  // namespace
