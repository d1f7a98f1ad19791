/*
 * Tests the two-language message tables. Each row holds an enum id, a stream, a Turkish form, an
 * optional English form, and optional Turkish and English colour forms. The tests print rows
 * through capture_output, compare the captured stdout and stderr, and check that format_message
 * returns the same text. They also check that rows follow the enum and that all forms in a row
 * read the same argument kinds, at compile time and, in debug builds, when a message is printed.
 * Language and VEXLA_COLOR are set for each case, and English is selected again after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/capture.h"
#include "tests/support/scoped_state.h"

namespace {

// Each trailing comment lists the arguments a caller passes, in that order; count marks the end
// and has no row.
enum class Sample {
    reordered,       // option, command
    turkish_only,    // name
    status,          // path, elapsed milliseconds
    turkish_status,  // count
    warning,
    count,
};

// reordered's Turkish form swaps the arguments with %2$s and %1$s. turkish_only has no English
// form, so English prints the Turkish text. status's plain forms leave off the milliseconds, which
// only its colour forms read. turkish_status has only a Turkish colour form, and English uses it
// too. warning moves all three arguments differently in each language.
constexpr MessageRow<Sample> kSamples[] = {
    {Sample::reordered, MessageStream::err, "Hata: '%2$s' icin bilinmeyen '%1$s'\n", "Error: unknown '%s' for '%s'\n"},
    {Sample::turkish_only, MessageStream::out, "Vexla: '%s' tanimli degil\n"},
    {Sample::status, MessageStream::out, "Basarili: '%s'\n", "Passed: '%s'\n",
     "\033[32mBasarili\033[0m: '%s' (%lld ms)\n", "\033[32mPassed\033[0m: '%s' (%lld ms)\n"},
    {Sample::turkish_status, MessageStream::out, "%d gecti\n", nullptr, "\033[1m%d\033[0m gecti\n"},
    {Sample::warning, MessageStream::err, "Uyari: %3$s %1$s%2$d\n", "Warning: %1$s%2$d %3$s\n"},
};
static_assert(message_table_in_step<kSamples, Sample::count>());

struct PrintCase {
    const char* name;
    const char* lang;
    const char* color;  // VEXLA_COLOR
    Sample id;
    std::string out;
    std::string err;
};

// Passes each row the arguments its enum comment names, with the types its forms read: 12LL for
// %lld and 3 for %d.
Captured print_case(const PrintCase& c) {
    return capture_output([&] {
        switch (c.id) {
        case Sample::reordered: print_message(kSamples, c.id, "--fast", "run"); break;
        case Sample::turkish_only: print_message(kSamples, c.id, "x"); break;
        case Sample::status: print_message(kSamples, c.id, "a.vxl", 12LL); break;
        case Sample::turkish_status: print_message(kSamples, c.id, 3); break;
        case Sample::warning: print_message(kSamples, c.id, "#", 7, "late"); break;
        // Only here so that the switch covers every enum value; no row exists for it.
        case Sample::count: break;
        }
        // Flushing inside the captured call makes buffered stdout text count before the capture
        // ends.
        std::fflush(stdout);
    });
}

// The form follows the language, then whether colour goes to the row's
// stream; positional arguments reach every form in their own order.
TEST(PrintMessage, ChoosesTheFormAndTheStreamOfTheRow) {
    // Worked example: reordered in Turkish puts "run" at %2$s and "--fast" at %1$s, giving "Hata:
    // 'run' icin bilinmeyen '--fast'". Colour is forced either way through VEXLA_COLOR, so whether
    // the captured stream is a terminal does not matter.
    const PrintCase cases[] = {
        {"Turkish reorders", "tr", "0", Sample::reordered, "", "Hata: 'run' icin bilinmeyen '--fast'\n"},
        {"English keeps the order", "en", "0", Sample::reordered, "", "Error: unknown '--fast' for 'run'\n"},
        {"colour never changes a row without colour forms", "en", "1", Sample::reordered, "",
         "Error: unknown '--fast' for 'run'\n"},
        {"one text serves English too", "en", "0", Sample::turkish_only, "Vexla: 'x' tanimli degil\n", ""},
        {"plain form leaves off the last argument", "en", "0", Sample::status, "Passed: 'a.vxl'\n", ""},
        {"colour form in English", "en", "1", Sample::status, "\033[32mPassed\033[0m: 'a.vxl' (12 ms)\n", ""},
        {"colour form in Turkish", "tr", "1", Sample::status, "\033[32mBasarili\033[0m: 'a.vxl' (12 ms)\n", ""},
        {"plain form in Turkish", "tr", "0", Sample::status, "Basarili: 'a.vxl'\n", ""},
        {"Turkish-only colour form in English", "en", "1", Sample::turkish_status, "\033[1m3\033[0m gecti\n", ""},
        {"Turkish-only plain form in English", "en", "0", Sample::turkish_status, "3 gecti\n", ""},
        {"three arguments moved in Turkish", "tr", "0", Sample::warning, "", "Uyari: late #7\n"},
        {"three arguments moved in English", "en", "0", Sample::warning, "", "Warning: #7 late\n"},
    };
    for (const PrintCase& c : cases) {
        ScopedEnv env;
        // Set even to "0", so a VEXLA_COLOR in the runner's environment cannot change a case.
        env.set("VEXLA_COLOR", c.color);
        ui_lang_select(c.lang);
        Captured run = print_case(c);
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    ui_lang_select("en");
}

// A row printed on another stream than its own: the same forms, there.
TEST(PrintMessageOn, TakesTheStreamItIsGiven) {
    // reordered is an err row printed on out, and status an out row printed on err. With colour
    // forced to 1, the Turkish colour form of status reaches stderr with its milliseconds.
    ScopedEnv env;
    env.set("VEXLA_COLOR", "1");
    ui_lang_select("tr");
    Captured moved = capture_output([] {
        print_message_on(MessageStream::out, kSamples, Sample::reordered, "-h", "new");
        print_message_on(MessageStream::err, kSamples, Sample::status, "a.vxl", 3LL);
        std::fflush(stdout);
    });
    EXPECT_EQ(moved.out, "Hata: 'new' icin bilinmeyen '-h'\n");
    EXPECT_EQ(moved.err, "\033[32mBasarili\033[0m: 'a.vxl' (3 ms)\n");
    ui_lang_select("en");
}

// A caller that passes a message on gets the text print_message would print.
TEST(FormatMessage, GivesTheTextThatWouldBePrinted) {
    ScopedEnv env;
    env.set("VEXLA_COLOR", "0");
    ui_lang_select("tr");
    EXPECT_EQ(format_message(kSamples, Sample::reordered, "-x", "fmt"), "Hata: 'fmt' icin bilinmeyen '-x'\n");
    // With colour off, the plain form is used, which drops the 5; message_row lets the row be
    // passed alone.
    EXPECT_EQ(format_message(message_row(kSamples, Sample::status), "b.vxl", 5LL), "Basarili: 'b.vxl'\n");
    ui_lang_select("en");
    // The empty first argument leaves only "0" before the space, and the 300-byte third argument
    // must come back whole.
    EXPECT_EQ(format_message(kSamples, Sample::warning, "", 0, std::string(300, 'w').c_str()),
              "Warning: 0 " + std::string(300, 'w') + "\n");
}

// Small tables, each with one fault or none, for the two table checks.
enum class Pair { first, second, count };
constexpr MessageStream kOut = MessageStream::out;
// Both rows in enum order, with forms that read the same kinds; the other tables each change one
// thing from this one.
constexpr MessageRow<Pair> kSound[] = {{Pair::first, kOut, "%s", "%s"}, {Pair::second, kOut, "%d"}};
constexpr MessageRow<Pair> kSwapped[] = {{Pair::second, kOut, "%d"}, {Pair::first, kOut, "%s", "%s"}};
constexpr MessageRow<Pair> kShort[] = {{Pair::first, kOut, "%s", "%s"}};
constexpr MessageRow<Pair> kPastCount[] = {
    {Pair::first, kOut, "%s", "%s"}, {Pair::second, kOut, "%d"}, {Pair::count, kOut, "%d"}};
// The English form reads a number where the Turkish form reads text.
constexpr MessageRow<Pair> kEnglishReadsANumber[] = {{Pair::first, kOut, "%s", "%d"}, {Pair::second, kOut, "%d"}};
// English colour form present while the Turkish colour form is null.
constexpr MessageRow<Pair> kOnlyEnglishColour[] = {{Pair::first, kOut, "%s", "%s", nullptr, "%s"},
                                                   {Pair::second, kOut, "%d"}};
// Turkish colour form present without any English colour form.
constexpr MessageRow<Pair> kTurkishColourAlone[] = {{Pair::first, kOut, "%s", "%s", "%s"}, {Pair::second, kOut, "%d"}};

struct TableCase {
    const char* why;
    bool in_order;
    bool forms_agree;
    bool expect_in_order;
    bool expect_forms_agree;
};

// The order check and the forms check each find their own fault and pass
// the other's; naming the last message instead of `count` fails the order.
TEST(MessageTables, OrderAndFormsAreCheckedApart) {
    // Both checks run while the array is built, and each sits beside the result it is expected to
    // give.
    const TableCase cases[] = {
        {"a sound table", rows_in_enum_order(kSound, Pair::count), forms_agree_in_each_row(kSound), true, true},
        {"the last message named instead of count", rows_in_enum_order(kSound, Pair::second),
         forms_agree_in_each_row(kSound), false, true},
        {"rows out of order", rows_in_enum_order(kSwapped, Pair::count), forms_agree_in_each_row(kSwapped), false,
         true},
        {"a row missing at the end", rows_in_enum_order(kShort, Pair::count), forms_agree_in_each_row(kShort), false,
         true},
        {"a row for count", rows_in_enum_order(kPastCount, Pair::count), forms_agree_in_each_row(kPastCount), false,
         true},
        {"forms that read different kinds", rows_in_enum_order(kEnglishReadsANumber, Pair::count),
         forms_agree_in_each_row(kEnglishReadsANumber), true, false},
        {"an English colour form without a Turkish one", rows_in_enum_order(kOnlyEnglishColour, Pair::count),
         forms_agree_in_each_row(kOnlyEnglishColour), true, false},
        {"a Turkish colour form without the English one", rows_in_enum_order(kTurkishColourAlone, Pair::count),
         forms_agree_in_each_row(kTurkishColourAlone), true, false},
    };
    for (const TableCase& c : cases) {
        EXPECT_EQ(c.in_order, c.expect_in_order) << c.why;
        EXPECT_EQ(c.forms_agree, c.expect_forms_agree) << c.why;
    }
}

struct AgreeCase {
    const char* why;
    const char* first;
    const char* second;
    bool agree;
};

// The forms of one row must read the same kinds of arguments; a form that
// glibc would refuse, or that reads arguments nobody passes, fails the table.
TEST(MessageForms, AgreeOnTheArgumentsTheyRead) {
    // For example, "%s %d" and "%2$d %1$s" both read text at position 1 and an int at position 2,
    // so they agree. Widths and %% read no argument.
    const AgreeCase cases[] = {
        {"the same arguments by position", "%s %d", "%2$d %1$s", true},
        {"a form leaves off the last argument", "%s (%lld ms)", "%s", true},
        {"widths read nothing", "%-22s %10s", "%s %s", true},
        {"a percent sign reads nothing", "100%% %s", "%s", true},
        {"size_t and unsigned long are alike", "%zu", "%lu", true},
        {"signedness is alike", "%d", "%u", true},
        {"a text is no number", "%s", "%d", false},
        {"an int is no long long", "%d", "%lld", false},
        {"a double is no int", "%f", "%d", false},
        {"positions swap the kinds", "%2$s %1$d", "%s %d", false},
        {"numbered and unnumbered mixed", "%1$s %s", "%s", false},
        {"the first argument left out", "%2$s", "%s %s", false},
        {"one argument read as two kinds", "%1$s %1$d", "%s", false},
        {"%n is never a message's", "%n", "%n", false},
        {"long double is never a message's", "%Lf", "%Lf", false},
        {"a conversion cut off", "%s", "%", false},
    };
    for (const AgreeCase& c : cases) {
        EXPECT_EQ(message_detail::forms_agree(c.first, c.second), c.agree) << c.why;
    }
    // forms_agree is constexpr, so the same check works in a static_assert. Here %p reads a
    // pointer at position 1 where the other form reads text.
    static_assert(message_detail::forms_agree("%1$s %2$d", "%2$d %1$s"));
    static_assert(!message_detail::forms_agree("%s", "%p %s"));
}

// What a call passes must fit every form of its row: trailing arguments a
// form does not read are fine, missing or mismatched ones are not.
TEST(MessageForms, ArgumentsFitByPositionAndKind) {
    using message_detail::ArgClass;
    // arguments_fit takes a form, the kinds of the passed arguments and their count. Extra
    // trailing arguments pass, as "%s" with two shows. A form that reads a third argument, or a
    // different kind at any position, fails. %p accepts a text argument.
    const ArgClass text_number[] = {ArgClass::text, ArgClass::int32};
    EXPECT_TRUE(message_detail::arguments_fit("%s %d", text_number, 2));
    EXPECT_TRUE(message_detail::arguments_fit("%2$d %1$s", text_number, 2));
    EXPECT_TRUE(message_detail::arguments_fit("%s", text_number, 2));
    EXPECT_TRUE(message_detail::arguments_fit("%p", text_number, 1));
    EXPECT_FALSE(message_detail::arguments_fit("%s %d %s", text_number, 2));
    EXPECT_FALSE(message_detail::arguments_fit("%d", text_number, 2));
    EXPECT_FALSE(message_detail::arguments_fit("%s %lld", text_number, 2));
    static_assert(message_detail::arg_class<long long>() == ArgClass::int64);
    // unsigned maps to the same class as a 32-bit int, which matches the rule above that
    // signedness makes no difference.
    static_assert(message_detail::arg_class<unsigned>() == ArgClass::int32);
    static_assert(message_detail::arg_class<const char*>() == ArgClass::text);
    static_assert(message_detail::arg_class<const void*>() == ArgClass::pointer);
    static_assert(message_detail::arg_class<double>() == ArgClass::floating);
}

#ifndef NDEBUG
// Debug builds stop a call that would read past its table or pass arguments
// one of its row's forms cannot read, also when that form is not the one shown.
TEST(PrintMessageDeathTest, RefusesAMissingRowAndUnfitArguments) {
    ui_lang_select("en");
    // Holds only row 0, so asking for Sample::turkish_only, which is row 1, reads past the table.
    constexpr MessageRow<Sample> kShort[] = {{Sample::reordered, MessageStream::err, "%s %s\n"}};
    EXPECT_DEATH(print_message(kShort, Sample::turkish_only, "x"), "message table has no row 1");
    // An int reaches %s in both forms of reordered.
    EXPECT_DEATH(print_message(kSamples, Sample::reordered, "--fast", 2), "do not fit");
    // With colour off, the plain form shown never reads the 12, yet the int still fails the %lld
    // in status's colour forms.
    EXPECT_DEATH(print_message(kSamples, Sample::status, "a.vxl", 12), "do not fit");
}
#endif

}  // namespace
