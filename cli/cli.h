// Command-line driver: start-up, the --ui-lang filter, the command table,
// option scanning, help and version screens. Platform services live in
// platform/platform.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// Banner and help screen on standard output; `argv0` is the program name shown.
void print_help(const char* argv0);
// The six-line version block on standard output.
void print_version();

// ---- the command line ---------------------------------------------------------

// The whole program: start-up, --ui-lang, dispatch. Returns the exit status.
int vexla_main(int argc, char** argv);

// Loads, checks and then runs (`run` true) or reports a passed check. 0 or 1.
int check_or_run_file(const char* path, bool run);

// Arguments after the --ui-lang filter: the kept arguments (argv[0] not
// included) and the last --ui-lang value seen (null when none). A value never
// begins with '-': "--ui-lang" followed by "-h" or "--help" is a help request,
// followed by any other such argument it lacks its value. Either way both are
// dropped, and the command answers.
struct FilteredArgs {
    std::vector<char*> kept;
    const char* ui_lang = nullptr;
    bool help = false;
    bool ui_lang_lacks_value = false;
};
FilteredArgs filter_ui_lang(int argc, char** argv);

// The options a command has.
struct OptionSpec {
    std::initializer_list<std::string_view> values = {};  // each takes the next argument as its value
    std::initializer_list<std::string_view> flags = {};
    // Value options whose value may begin with '-' (but for "-h" and "--help",
    // which ask for help wherever they stand): secrets may.
    std::initializer_list<std::string_view> secrets = {};
    // A value option standing last counts as a plain argument instead of
    // lacking its value (build's -o).
    bool last_value_is_plain = false;
};

// A command's arguments sorted into options and plain arguments. Options may
// stand anywhere; a value option takes the next argument unless that is
// missing, a help request, or (outside `secrets`) begins with '-'.
struct ScannedOptions {
    std::vector<std::pair<std::string, const char*>> values;  // option and value, in order
    std::vector<std::string> flags;                           // flags, in order
    std::vector<const char*> plain;                           // every other argument
    // "-h" or "--help" stood among the arguments (not as an option's value).
    bool help = false;
    // The first argument the command cannot take, when there is one: either
    // an option it does not have (an argument that begins with '-', never to
    // be taken for a file) or a value option without its value. Only the
    // first of the two in argument order is named.
    const char* unknown = nullptr;
    const char* lacks_value = nullptr;
    // The value of the last of `names` given, null when none was.
    const char* value(std::initializer_list<std::string_view> names) const;
    bool has_flag(std::string_view flag) const;
};
ScannedOptions scan_options(const std::vector<const char*>& args, const OptionSpec& spec);
