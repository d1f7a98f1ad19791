// The --ui-lang filter over the whole command line and the option scanning
// that commands share.
#include <algorithm>
#include <cstring>

#include "cli/cli.h"

namespace {

bool contains(std::initializer_list<std::string_view> names, std::string_view arg) {
    return std::find(names.begin(), names.end(), arg) != names.end();
}

bool is_help_request(std::string_view arg) { return arg == "-h" || arg == "--help"; }

// After `run` or a source file every argument belongs to the user's program.
bool passes_rest_through(const char* first_kept) {
    // Any first kept argument containing ".vxl" anywhere counts as a source file, so both
    // "app.vxl" and "app.vxl.bak" pass the rest through.
    return std::strcmp(first_kept, "run") == 0 || std::strstr(first_kept, ".vxl") != nullptr;
}

}  // namespace

// Skips argv[0] and takes "--ui-lang X" or "--ui-lang=X" out of the line until the rest is passed
// through; after that even a later --ui-lang is kept unchanged.
FilteredArgs filter_ui_lang(int argc, char** argv) {
    FilteredArgs result;
    bool stop = false;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (!stop) {
            // A trailing --ui-lang with nothing after it fails this test and is kept as an
            // ordinary argument.
            if (std::strcmp(arg, "--ui-lang") == 0 && i + 1 < argc) {
                const char* value = argv[++i];
                // The value is consumed either way: "--ui-lang --x" drops "--x" and only marks the
                // value as lacking.
                if (is_help_request(value)) result.help = true;
                else if (value[0] == '-') result.ui_lang_lacks_value = true;
                else result.ui_lang = value;
                continue;
            }
            if (std::strncmp(arg, "--ui-lang=", 10) == 0) {
                result.ui_lang = arg + 10;
                continue;
            }
            // Only the first kept argument decides, because kept is never empty afterwards.
            if (result.kept.empty()) stop = passes_rest_through(arg);
        }
        result.kept.push_back(arg);
    }
    return result;
}

// Searching from the end lets a repeated option's last occurrence win: "-o a --out b" with both
// names gives "b".
const char* ScannedOptions::value(std::initializer_list<std::string_view> names) const {
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (contains(names, it->first)) return it->second;
    }
    return nullptr;
}

bool ScannedOptions::has_flag(std::string_view flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

ScannedOptions scan_options(const std::vector<const char*>& args, const OptionSpec& spec) {
    ScannedOptions scanned;
    // Only the first problem of either kind is recorded; later ones are ignored.
    auto refuse = [&](const char*& problem, const char* arg) {
        if (!scanned.unknown && !scanned.lacks_value) problem = arg;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (contains(spec.values, arg)) {
            bool has_next = i + 1 < args.size();
            // A dash-led next argument is taken only for a secret option, so "--token -abc" keeps
            // "-abc" as the token.
            bool takes_next =
                has_next && !is_help_request(args[i + 1]) && (args[i + 1][0] != '-' || contains(spec.secrets, arg));
            if (takes_next) {
                scanned.values.emplace_back(std::string(arg), args[++i]);
            } else if (!has_next && spec.last_value_is_plain) {
                scanned.plain.push_back(args[i]);
            } else {
                // The next argument, when there is one, is scanned as itself.
                refuse(scanned.lacks_value, args[i]);
            }
        } else if (contains(spec.flags, arg)) {
            scanned.flags.emplace_back(arg);
        } else if (is_help_request(arg)) {
            scanned.help = true;
        } else if (arg.starts_with('-')) {
            refuse(scanned.unknown, args[i]);
        } else {
            scanned.plain.push_back(args[i]);
        }
    }
    return scanned;
}
