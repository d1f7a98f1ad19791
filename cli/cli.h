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
// included) and the last --ui-lang value seen (null when none).
struct FilteredArgs {
    std::vector<char*> kept;
    const char* ui_lang = nullptr;
};
FilteredArgs filter_ui_lang(int argc, char** argv);

// A command's arguments sorted into options and plain arguments. An option that
// takes a value consumes the next argument; options may stand anywhere.
struct ScannedOptions {
    std::vector<std::pair<std::string, const char*>> values;  // option and value, in order
    std::vector<std::string> flags;                           // flags, in order
    std::vector<const char*> plain;                           // every other argument
    // The first plain argument that begins with '-': an option the command
    // does not have, which is never to be taken for a file. A value option
    // standing last is not counted; it stays plain where the command says so.
    const char* unknown = nullptr;
    // The value of the last of `names` given, null when none was.
    const char* value(std::initializer_list<std::string_view> names) const;
    bool has_flag(std::string_view flag) const;
};
// How an option that takes a value but stands last is treated.
enum class DanglingValue { AsPlain, Skip };
ScannedOptions scan_options(const std::vector<const char*>& args, std::initializer_list<std::string_view> value_options,
                            std::initializer_list<std::string_view> flag_options, DanglingValue dangling);
