// Command-line driver: start-up, the --ui-lang filter, the command table,
// option scanning, help and version screens. Platform services live in
// platform/platform.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// ---- help screen ----------------------------------------------------------------

// The lines of the version block, the banners and the help screen, whose
// texts cli/help.cpp keeps.
enum class HelpText {
    // version block
    version_title,  // version
    version_developer,
    version_syntax,
    version_engine,
    version_platform,
    version_license,
    // coloured banner: a box
    banner_top,    // rule
    banner_title,  // product, padding
    banner_product,
    banner_version,  // version
    banner_bottom,   // rule
    // plain banner: between two rules
    plain_title,  // rule, product, padding
    plain_product,
    plain_version,  // version
    plain_bottom,   // rule
    // help body, in the order shown; lines that show the program name take it.
    // The lines between a section's heading and the next show commands, each
    // named by its rows of the command table (cli/commands.cpp); a new
    // section heading among them goes into help_line_shows_a_command.
    usage_heading,
    usage,
    project_heading,
    new_command,
    search_command,
    info_command,
    add_command,
    remove_command,
    login_command,
    deps_command,
    run_heading,
    run_command,
    build_command,
    to_c_command,
    quality_heading,
    test_command,
    check_command,
    fmt_command,
    lsp_command,
    version_command,
    help_command,
    language_heading,
    language_text,
    examples_heading,
    example_new,
    example_run,
    example_build,
    count,
};

// True for a line of the help screen that shows a command: every line of
// the three command sections but their headings.
constexpr bool help_line_shows_a_command(HelpText line) {
    return line > HelpText::project_heading && line < HelpText::language_heading && line != HelpText::run_heading &&
           line != HelpText::quality_heading;
}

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
