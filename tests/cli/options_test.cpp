/*
 * Tests the argument helpers of the command line in-process. filter_ui_lang strips the
 * interface-language option from argv up to the point where a run command's program arguments
 * begin, and it reports any help request or missing value it meets on the way. scan_options sorts
 * one command's arguments against an OptionSpec into plain words, option values and flags. It also
 * reports a help request, the first unknown option and the first value option without its value.
 * The last tests call vexla_main itself, to check what it exports as VEXLA_LANG and what it prints
 * when argc is zero.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "tests/support/scoped_state.h"

namespace {

using Words = std::vector<std::string>;

// argv storage for one call: "vexla" followed by `args`.
struct Argv {
    // The program name goes first, so index 0 holds it as in a real main. The pointers are taken
    // only after every word is inserted, because growing `words` could move the strings they point
    // into. A trailing null ends the array. A copy of an Argv would still point into the
    // original's words.
    explicit Argv(const Words& args) : words{"vexla"} {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return pointers.data(); }
    Words words;
    std::vector<char*> pointers;
};

// What "--ui-lang" left for the command to answer.
enum class Left { nothing, help, missing_value };

// kept is argv after the program name, minus the consumed options. A null ui_lang means no value
// was recorded, which is not the same as the empty string recorded for '--ui-lang=' or for
// '--ui-lang' followed by "".
struct FilterCase {
    Words args;
    Words kept;
    const char* ui_lang;  // null: no value seen
    Left left = Left::nothing;
};

// The rows trace the rule. The option goes in both its spaced form and its '=' form, wherever it
// appears, until the first kept argument is run or a file name such as app.vxl or src/app.vxl.bak;
// from there on everything is left for the program. A repeated option keeps its last value. A
// spaced option at the very end stays in kept and flags nothing. '--ui-langx' does not match, and
// 'runner' is not run.
TEST(FilterUiLang, RemovesTheOptionUntilTheProgramsOwnArgumentsBegin) {
    const FilterCase cases[] = {
        {{"--ui-lang", "en"}, {}, "en"},
        {{"--ui-lang", "tr", "check", "a.vxl"}, {"check", "a.vxl"}, "tr"},
        {{"check", "a.vxl", "--ui-lang=en"}, {"check", "a.vxl"}, "en"},
        {{"check", "--ui-lang", "tr", "a.vxl"}, {"check", "a.vxl"}, "tr"},
        {{"--ui-lang", "en", "run", "app.vxl", "--ui-lang", "tr"}, {"run", "app.vxl", "--ui-lang", "tr"}, "en"},
        {{"run", "app.vxl", "--ui-lang", "en"}, {"run", "app.vxl", "--ui-lang", "en"}, nullptr},
        {{"app.vxl", "--ui-lang=en"}, {"app.vxl", "--ui-lang=en"}, nullptr},
        {{"src/app.vxl.bak", "--ui-lang=en"}, {"src/app.vxl.bak", "--ui-lang=en"}, nullptr},
        // Only the first kept argument decides: a later source file changes nothing.
        {{"fmt", "a.vxl", "--ui-lang", "tr"}, {"fmt", "a.vxl"}, "tr"},
        {{"check", "a.vxl", "--ui-lang"}, {"check", "a.vxl", "--ui-lang"}, nullptr},
        {{"--ui-lang=tr", "--ui-lang", "en", "version"}, {"version"}, "en"},
        {{"--ui-lang=", "version"}, {"version"}, ""},
        {{"--ui-lang", "", "version"}, {"version"}, ""},
        // A value never begins with '-': both arguments go, and the command answers.
        {{"--ui-lang", "--ui-lang", "version"}, {"version"}, nullptr, Left::missing_value},
        {{"--ui-lang", "-h", "publish"}, {"publish"}, nullptr, Left::help},
        {{"publish", "--ui-lang", "--help", "x"}, {"publish", "x"}, nullptr, Left::help},
        {{"--ui-lang", "tr", "deps", "--ui-lang", "-"}, {"deps"}, "tr", Left::missing_value},
        {{"--ui-lang", "--help"}, {}, nullptr, Left::help},
        {{"run", "a.vxl", "--ui-lang", "--help"}, {"run", "a.vxl", "--ui-lang", "--help"}, nullptr},
        {{"a.vxl", "--ui-lang", "-x"}, {"a.vxl", "--ui-lang", "-x"}, nullptr},
        // The form with "=" takes whatever follows it.
        {{"--ui-lang=--help", "version"}, {"version"}, "--help"},
        {{"--ui-langx", "version"}, {"--ui-langx", "version"}, nullptr},
        {{"runner", "--ui-lang", "tr"}, {"runner"}, "tr"},
    };
    for (const FilterCase& c : cases) {
        Argv argv(c.args);
        FilteredArgs filtered = filter_ui_lang(argv.argc(), argv.argv());
        Words kept(filtered.kept.begin(), filtered.kept.end());
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(kept, c.kept) << label;
        EXPECT_EQ(filtered.help, c.left == Left::help) << label;
        EXPECT_EQ(filtered.ui_lang_lacks_value, c.left == Left::missing_value) << label;
        // Null and empty are distinct results, so a row that expects no value requires a null
        // pointer, not an empty string.
        if (c.ui_lang) {
            ASSERT_NE(filtered.ui_lang, nullptr) << label;
            EXPECT_STREQ(filtered.ui_lang, c.ui_lang) << label;
        } else {
            EXPECT_EQ(filtered.ui_lang, nullptr) << label;
        }
    }
}

// The pointers borrow each word's buffer, so the Words must outlive both the scan and its results;
// every caller here passes a named vector or one held by its row.
std::vector<const char*> pointers_to(const Words& words) {
    std::vector<const char*> args;
    for (const std::string& word : words) args.push_back(word.c_str());
    return args;
}

// kBuildOptions sets last_value_is_plain, so a trailing -o counts as a plain argument instead of
// an option lacking its value. kLoginOptions marks --token as a secret, which lets its value begin
// with '-'.
const OptionSpec kRegistryOptions{.values = {"--registry"}, .flags = {"--dry-run"}};
const OptionSpec kBuildOptions{.values = {"-o"}, .last_value_is_plain = true};
const OptionSpec kLoginOptions{.values = {"--registry", "--token"}, .secrets = {"--token"}};

// The one row with a braced spec binds a temporary to this reference. Binding it within brace
// aggregate initialisation makes that temporary live as long as the array.
struct ScanCase {
    const char* name;
    Words args;
    const OptionSpec& spec;
    Words plain;
    std::vector<std::pair<std::string, std::string>> values;
    Words flags;
};

// Options are recognised before, between and after plain words. A value is the next word, even
// when that word is empty. If the next word begins with '-' and the option is not a secret, the
// option gets no value and the word is scanned on its own, so '--dry-run' becomes a flag. Flags
// keep the order they were given in, and an empty word is plain.
TEST(ScanOptions, SortsOptionsFromPlainArgumentsAnywhere) {
    const ScanCase cases[] = {
        {"value before and after",
         {"--registry", "http://r", "pkg", "more"},
         kRegistryOptions,
         {"pkg", "more"},
         {{"--registry", "http://r"}},
         {}},
        {"value after the plain argument",
         {"pkg", "--registry", "u"},
         kRegistryOptions,
         {"pkg"},
         {{"--registry", "u"}},
         {}},
        {"an empty value is a value", {"--registry", "", "x"}, kRegistryOptions, {"x"}, {{"--registry", ""}}, {}},
        {"a secret may begin with a dash",
         {"--token", "-x", "--registry", "r"},
         kLoginOptions,
         {},
         {{"--token", "-x"}, {"--registry", "r"}},
         {}},
        {"a value that looks like an option is none",
         {"--registry", "--dry-run"},
         kRegistryOptions,
         {},
         {},
         {"--dry-run"}},
        {"-o last counts as a file", {"a.vxl", "-o"}, kBuildOptions, {"a.vxl", "-o"}, {}, {}},
        {"flags in order",
         {"--native", "dir", "--interpreter"},
         {.flags = {"--interpreter", "--native"}},
         {"dir"},
         {},
         {"--native", "--interpreter"}},
        {"empty arguments are plain", {"", "x"}, kRegistryOptions, {"", "x"}, {}, {}},
    };
    for (const ScanCase& c : cases) {
        ScannedOptions scanned = scan_options(pointers_to(c.args), c.spec);
        EXPECT_EQ(Words(scanned.plain.begin(), scanned.plain.end()), c.plain) << c.name;
        std::vector<std::pair<std::string, std::string>> values;
        // The values are converted to pairs of strings so they can be compared with the row by
        // text.
        for (const auto& [option, value] : scanned.values) values.emplace_back(option, value);
        EXPECT_EQ(values, c.values) << c.name;
        EXPECT_EQ(scanned.flags, c.flags) << c.name;
    }
}

// What stops a command before it acts: a help request, an argument that
// begins with '-' and is none of the options, a value option without its
// value. Only the first of the last two is named.
TEST(ScanOptions, NamesAHelpRequestAndTheFirstArgumentTheCommandCannotTake) {
    // Help is reported alongside an unknown option or a missing value, not instead of it, so
    // '--registry -h' reports both. Once an unknown option or a missing value is named, the other
    // stays null, as with '--bogus --token' or '-o --out'. '-' alone is unknown, while './-x.vxl'
    // is plain. '-h' after --token is a help request and not the secret's value.
    const struct {
        Words args;
        const OptionSpec& spec;
        bool help;
        const char* unknown;      // null: none
        const char* lacks_value;  // null: none
    } cases[] = {
        {{"a.vxl", "--help", "-x"}, kBuildOptions, true, "-x", nullptr},
        {{"-h"}, kRegistryOptions, true, nullptr, nullptr},
        {{"-"}, kBuildOptions, false, "-", nullptr},
        {{"./-x.vxl", "b"}, kBuildOptions, false, nullptr, nullptr},
        {{"a.vxl", "-o"}, kBuildOptions, false, nullptr, nullptr},
        {{"-o", "--out", "a.vxl"}, kBuildOptions, false, nullptr, "-o"},
        {{"--registry"}, kRegistryOptions, false, nullptr, "--registry"},
        {{"--registry", "--dry-run"}, kRegistryOptions, false, nullptr, "--registry"},
        {{"--registry", "-h"}, kRegistryOptions, true, nullptr, "--registry"},
        {{"--bogus", "--token"}, kLoginOptions, false, "--bogus", nullptr},
        {{"--token", "--help"}, kLoginOptions, true, nullptr, "--token"},
        {{"--token", "-h", "--registry", "r"}, kLoginOptions, true, nullptr, "--token"},
        {{"--token"}, kLoginOptions, false, nullptr, "--token"},
    };
    for (const auto& c : cases) {
        ScannedOptions scanned = scan_options(pointers_to(c.args), c.spec);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(scanned.help, c.help) << label;
        // Both pointer fields are checked the same way: a string when the row names one, null
        // otherwise.
        for (auto [seen, expected] : {std::pair{scanned.unknown, c.unknown}, {scanned.lacks_value, c.lacks_value}}) {
            if (expected) EXPECT_STREQ(seen, expected) << label;
            else EXPECT_EQ(seen, nullptr) << label;
        }
    }
}

// A later occurrence replaces an earlier one, even under another spelling. value() is given every
// alias and returns the last value any of them had, so '--template cli' beats the earlier '-t
// webapi'. An option never seen gives null, and a flag never seen gives false.
TEST(ScanOptions, ARepeatedOptionOrAnAliasKeepsTheLastValue) {
    const Words args = {"-t", "webapi", "--lang", "en", "--template", "cli", "--lang", "tr"};
    ScannedOptions scanned = scan_options(pointers_to(args), {.values = {"--lang", "--template", "-t"}});
    EXPECT_STREQ(scanned.value({"--lang"}), "tr");
    EXPECT_STREQ(scanned.value({"--template", "-t"}), "cli");
    EXPECT_EQ(scanned.value({"--registry"}), nullptr);
    EXPECT_FALSE(scanned.has_flag("--dry-run"));
}

// The exported value is normalised to 'tr' or 'en', whatever the flag's case or suffix. An unknown
// flag such as 'de' exports what the fall-through picked: VEXLA_LANG's own value, or English when
// it is unset. An empty flag exports nothing, and without the flag VEXLA_LANG keeps whatever it
// held, even 'xx'.
TEST(VexlaMain, ExportsTheChosenLanguageOnlyForANonEmptyFlag) {
    const struct {
        Words args;
        const char* env_before;  // VEXLA_LANG before the call, null when unset
        const char* exported;    // VEXLA_LANG after the call, null when unset
    } cases[] = {
        {{"--ui-lang", "TR", "version"}, nullptr, "tr"},
        {{"--ui-lang=en_US.UTF-8", "version"}, "tr", "en"},
        {{"--ui-lang", "de", "version"}, "tr", "tr"},  // falls through to VEXLA_LANG=tr
        {{"--ui-lang", "de", "version"}, nullptr, "en"},
        {{"--ui-lang=", "version"}, nullptr, nullptr},  // an empty value exports nothing
        {{"version"}, "xx", "xx"},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        // The locale variables are unset so that, in rows where VEXLA_LANG is unset, English is
        // the fallback whatever the runner's own locale is.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) env.unset(name);
        if (c.env_before) env.set("VEXLA_LANG", c.env_before);
        else env.unset("VEXLA_LANG");
        Argv argv(c.args);
        ::testing::internal::CaptureStdout();
        // Output is captured only to keep it out of the test log, and the captured text is thrown
        // away.
        EXPECT_EQ(vexla_main(argv.argc(), argv.argv()), 0);
        ::testing::internal::GetCapturedStdout();
        const char* after = std::getenv("VEXLA_LANG");
        std::string label = ::testing::PrintToString(c.args);
        if (c.exported) {
            ASSERT_NE(after, nullptr) << label;
            EXPECT_STREQ(after, c.exported) << label;
        } else {
            EXPECT_EQ(after, nullptr) << label;
        }
    }
    // Resets the shared language state that the calls above changed.
    ui_lang_select("en");
}

TEST(VexlaMain, WithoutAnyArgumentShowsHelpUnderTheNameVexla) {
    ScopedEnv env;
    env.set("VEXLA_COLOR", "0");
    env.set("VEXLA_LANG", "en");
    // With argc zero and no argv[0], the help cannot take the program's name from argv, and the
    // checks require it to print the name vexla.
    char* empty[] = {nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(vexla_main(0, empty), 1);
    std::string help = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(help.find("\n  vexla [--ui-lang en|tr] <command>"), std::string::npos) << help;
    EXPECT_NE(help.find("\n    vexla run\n"), std::string::npos) << help;
}

}  // namespace
