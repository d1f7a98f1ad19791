// `main` of the vexla program: start-up, the --ui-lang filter and the command
// table, with the messages of every command in both languages.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "cgen/cgen.h"
#include "cli/cli.h"
#include "frontend/frontend.h"
#include "interp/interp.h"
#include "lsp/lsp.h"
#include "project/project.h"
#include "registry/registry.h"
#include "runtime/vexla_sys.h"
#include "sema/sema.h"
#include "tools/tools.h"

namespace {

// ---- messages -------------------------------------------------------------------
// Usage and example lines take the program name. Status lines have colour
// forms, shown when colour goes to their stream.

enum class CliMessage {
    new_needs_name,
    new_usage,  // program
    info_needs_package,
    add_needs_package,
    remove_needs_package,
    run_needs_file,
    run_example,  // program
    run_usage,    // program
    check_needs_file,
    check_example,  // program
    check_usage,    // program
    build_needs_file,
    build_usage,    // program
    entry_missing,  // entry file
    to_c_needs_file,
    to_c_usage,  // program
    fmt_needs_file,
    fmt_usage,           // program
    test_usage,          // program
    deps_usage,          // program
    lock_usage,          // program
    search_usage,        // program
    info_usage,          // program
    add_usage,           // program
    remove_usage,        // program
    login_usage,         // program
    publish_usage,       // program
    unknown_command,     // command
    unknown_option,      // option, command
    option_needs_value,  // option, command
    ui_lang_needs_value,
    output_dir_failed,  // directory
    to_c_type_check_failed,
    to_c_written,  // output
    to_c_failed,
    check_passed,  // path, elapsed milliseconds
    run_type_check_failed,
    build_type_check_failed,
    build_compiling,  // source, output
    build_succeeded,  // output, elapsed milliseconds
    build_failed,
    count,
};

constexpr MessageRow<CliMessage> kMessages[] = {
    {CliMessage::new_needs_name, MessageStream::err, "Hata: 'new' komutu bir proje adi gerektirir.\n",
     "Error: 'new' command requires a project name.\n"},
    {CliMessage::new_usage, MessageStream::err, "Kullanim: %s new <ad> [--lang en|tr] [--template|-t cli|webapi]\n",
     "Usage: %s new <name> [--lang en|tr] [--template|-t cli|webapi]\n"},
    {CliMessage::info_needs_package, MessageStream::err, "Hata: 'info' komutu bir paket adi gerektirir.\n",
     "Error: 'info' command requires a package name.\n"},
    {CliMessage::add_needs_package, MessageStream::err,
     "Hata: 'add' komutu bir paket adi gerektirir (orn. vexla add vexla-slug).\n",
     "Error: 'add' command requires a package name (e.g. vexla add vexla-slug).\n"},
    {CliMessage::remove_needs_package, MessageStream::err, "Hata: 'remove' komutu bir paket adi gerektirir.\n",
     "Error: 'remove' command requires a package name.\n"},
    {CliMessage::run_needs_file, MessageStream::err, "Hata: 'run' komutu bir dosya yolu veya vexla.toml gerektirir.\n",
     "Error: 'run' requires a file path or a vexla.toml project.\n"},
    {CliMessage::run_example, MessageStream::err, "Ornek: %s run examples/hello.vxl\n",
     "Example: %s run examples/hello.vxl\n"},
    {CliMessage::run_usage, MessageStream::err, "Kullanim: %s run [dosya.vxl] [argumanlar...]\n",
     "Usage: %s run [file.vxl] [args...]\n"},
    {CliMessage::check_needs_file, MessageStream::err,
     "Hata: 'check' komutu bir dosya yolu veya vexla.toml gerektirir.\n",
     "Error: 'check' requires a file path or a vexla.toml project.\n"},
    {CliMessage::check_example, MessageStream::err, "Ornek: %s check examples/hello.vxl\n",
     "Example: %s check examples/hello.vxl\n"},
    {CliMessage::check_usage, MessageStream::err, "Kullanim: %s check [dosya.vxl]\n", "Usage: %s check [file.vxl]\n"},
    {CliMessage::build_needs_file, MessageStream::err,
     "Hata: 'build' komutu bir dosya yolu veya vexla.toml gerektirir.\n",
     "Error: 'build' requires a file path or a vexla.toml project.\n"},
    {CliMessage::build_usage, MessageStream::err, "Kullanim: %s build [dosya.vxl] [-o cikti_dosyasi]\n",
     "Usage: %s build [file.vxl] [-o output_binary]\n"},
    {CliMessage::entry_missing, MessageStream::err, "Hata: vexla.toml giris dosyasi '%s' bulunamadi.\n",
     "Error: entry file '%s' of vexla.toml not found.\n"},
    {CliMessage::to_c_needs_file, MessageStream::err, "Hata: 'to-c' komutu bir dosya yolu gerektirir.\n",
     "Error: 'to-c' requires a source file path.\n"},
    {CliMessage::to_c_usage, MessageStream::err, "Kullanim: %s to-c <dosya.vxl> [cikti.c]\n",
     "Usage: %s to-c <file.vxl> [out.c]\n"},
    {CliMessage::fmt_needs_file, MessageStream::err, "Hata: 'fmt' komutu en az bir dosya yolu gerektirir.\n",
     "Error: 'fmt' requires at least one file path.\n"},
    {CliMessage::fmt_usage, MessageStream::err, "Kullanim: %s fmt [-p/--print] <dosya.vxl...>\n",
     "Usage: %s fmt [-p/--print] <file.vxl...>\n"},
    {CliMessage::test_usage, MessageStream::err, "Kullanim: %s test [dosya.vxl|klasor] [--interpreter|--native]\n",
     "Usage: %s test [file.vxl|directory] [--interpreter|--native]\n"},
    {CliMessage::deps_usage, MessageStream::err, "Kullanim: %s deps\n", "Usage: %s deps\n"},
    {CliMessage::lock_usage, MessageStream::err, "Kullanim: %s lock\n", "Usage: %s lock\n"},
    {CliMessage::search_usage, MessageStream::err, "Kullanim: %s search [sorgu] [--registry URL]\n",
     "Usage: %s search [query] [--registry URL]\n"},
    {CliMessage::info_usage, MessageStream::err, "Kullanim: %s info <paket> [--registry URL]\n",
     "Usage: %s info <package> [--registry URL]\n"},
    {CliMessage::add_usage, MessageStream::err, "Kullanim: %s add <paket>[@surum] [--registry URL]\n",
     "Usage: %s add <package>[@version] [--registry URL]\n"},
    {CliMessage::remove_usage, MessageStream::err, "Kullanim: %s remove <paket>\n", "Usage: %s remove <package>\n"},
    {CliMessage::login_usage, MessageStream::err,
     "Kullanim: %s login [--registry URL] [--token ANAHTAR | --username AD [--password PAROLA]]\n",
     "Usage: %s login [--registry URL] [--token TOKEN | --username NAME [--password PASSWORD]]\n"},
    {CliMessage::publish_usage, MessageStream::err, "Kullanim: %s publish [--dry-run] [--registry URL]\n",
     "Usage: %s publish [--dry-run] [--registry URL]\n"},
    {CliMessage::unknown_command, MessageStream::err, "Bilinmeyen komut: '%s'\n", "Unknown command: '%s'\n"},
    // The Turkish texts name the command before the option.
    {CliMessage::unknown_option, MessageStream::err, "Hata: '%2$s' komutu icin bilinmeyen secenek: '%1$s'\n",
     "Error: unknown option '%s' for '%s'.\n"},
    {CliMessage::option_needs_value, MessageStream::err, "Hata: '%2$s' komutunun '%1$s' secenegi bir deger bekler.\n",
     "Error: option '%s' of '%s' needs a value.\n"},
    {CliMessage::ui_lang_needs_value, MessageStream::err, "Hata: '--ui-lang' secenegi bir deger bekler.\n",
     "Error: option '--ui-lang' needs a value.\n"},
    {CliMessage::output_dir_failed, MessageStream::err, "Hata: cikti icin '%s' klasoru olusturulamadi.\n",
     "Error: cannot create directory '%s' for the output.\n"},
    {CliMessage::to_c_type_check_failed, MessageStream::err, "Tip denetimi basarisiz oldu. Kod uretimi durduruldu.\n",
     "Type checking failed. Code generation aborted.\n"},
    {CliMessage::to_c_written, MessageStream::out, "✔ Vexla kaynak kodu basariyla C'ye donusturuldu: '%s'\n",
     "✔ Generated ISO C17 source code: '%s'\n"},
    {CliMessage::to_c_failed, MessageStream::err, "Hata: C kaynak kodu uretilemedi.\n",
     "Error: Failed to generate C source code.\n"},
    {CliMessage::check_passed, MessageStream::out, "✔ Tip ve soz dizimi denetimi basarili: '%s'\n",
     "✔ Syntax and type check passed: '%s'\n",
     "\033[1;32m✔\033[0m Tip ve soz dizimi denetimi basarili: \033[1m'%s'\033[0m \033[2m(%lld ms)\033[0m\n",
     "\033[1;32m✔\033[0m Syntax and type check passed: \033[1m'%s'\033[0m \033[2m(%lld ms)\033[0m\n"},
    {CliMessage::run_type_check_failed, MessageStream::err, "Tip denetimi basarisiz oldu. Calistirma durduruldu.\n",
     "Type checking failed. Execution aborted.\n",
     "\033[1;31m✖ Tip denetimi basarisiz oldu.\033[0m Calistirma durduruldu.\n",
     "\033[1;31m✖ Type checking failed.\033[0m Execution aborted.\n"},
    {CliMessage::build_type_check_failed, MessageStream::err, "Tip denetimi basarisiz oldu. Derleme durduruldu.\n",
     "Type checking failed. Build aborted.\n", "\033[1;31m✖ Tip denetimi basarisiz oldu.\033[0m Derleme durduruldu.\n",
     "\033[1;31m✖ Type checking failed.\033[0m Build aborted.\n"},
    {CliMessage::build_compiling, MessageStream::out, "⚡ Vexla C-Transpiler: '%s' -> Native ikili '%s' uretiliyor...\n",
     "⚡ Vexla C17 Native: compiling '%s' -> '%s'...\n",
     "\033[1;34m⚡ Vexla C17 Native:\033[0m '%s' \033[2m→\033[0m \033[1;36m'%s'\033[0m derleniyor...\n",
     "\033[1;34m⚡ Vexla C17 Native:\033[0m compiling '%s' \033[2m→\033[0m \033[1;36m'%s'\033[0m...\n"},
    {CliMessage::build_succeeded, MessageStream::out, "✔ Basarili! Yerel ikili dosya olusturuldu: '%s'\n",
     "✔ Success! Native binary created: '%s'\n",
     "\033[1;32m✔ Basarili!\033[0m Yerel ikili olusturuldu: \033[1;36m'%s'\033[0m \033[2m(%lld ms)\033[0m\n",
     "\033[1;32m✔ Success!\033[0m Native binary created: \033[1;36m'%s'\033[0m \033[2m(%lld ms)\033[0m\n"},
    {CliMessage::build_failed, MessageStream::err, "Hata: Yerel makine ikilisi (binary) olusturulamadi.\n",
     "Error: Failed to build native binary.\n",
     "\033[1;31m✖ Hata:\033[0m Yerel makine ikilisi (binary) olusturulamadi.\n",
     "\033[1;31m✖ Error:\033[0m Failed to build native binary.\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, CliMessage::count>());

// An error line followed by a usage or example line that names the program.
void print_error_with_hint(CliMessage error, CliMessage hint, const char* program) {
    print_message(kMessages, error);
    print_message(kMessages, hint, program);
}

long long elapsed_ms_since(int64_t start) { return std::max<long long>(0, vexla_time_monotonic_ms() - start); }

// ---- commands -------------------------------------------------------------------

constexpr const char* kDefaultBuildOutput = "build/app.exe";
constexpr const char* kDefaultCOutput = "build/output.c";

// One invocation: the program name for messages and the kept arguments,
// the command first, with what the language option left for the command to
// answer (see FilteredArgs).
struct Invocation {
    const char* program;
    std::vector<char*>& kept;
    bool help = false;
    bool ui_lang_lacks_value = false;

    const char* command() const { return kept[0]; }
    // The arguments after the command.
    std::vector<const char*> args() const { return {kept.begin() + 1, kept.end()}; }
    const char* arg(std::size_t index) const { return index + 1 < kept.size() ? kept[index + 1] : nullptr; }
    // The path by which the program runs itself again: the executable found at
    // start-up, never the name it was called by, which may lead to another
    // program on the search path. Empty when it is not known.
    const char* self() const { return exe_path().c_str(); }
};

// What the arguments settle before a command acts. A help request, among the
// command's arguments or after --ui-lang, is answered with the command's usage
// line on standard output (status 0). An option the command does not have
// (never to be opened, built or formatted as a file) or a value option without
// its value, --ui-lang's first, is refused with its error and `hint` on
// standard error (status 1). Either way nothing is read, written, sent or
// prompted. Empty when the command goes on.
std::optional<int> settled_by_arguments(const Invocation& call, const ScannedOptions& options, CliMessage usage,
                                        CliMessage hint) {
    if (options.help || call.help) {
        print_message_on(MessageStream::out, kMessages, usage, call.program);
        return 0;
    }
    // The language option is settled before the command's own arguments.
    if (call.ui_lang_lacks_value) {
        print_message(kMessages, CliMessage::option_needs_value, "--ui-lang", call.command());
    } else if (options.unknown) {
        print_message(kMessages, CliMessage::unknown_option, printable_text(options.unknown).c_str(), call.command());
    } else if (options.lacks_value) {
        print_message(kMessages, CliMessage::option_needs_value, options.lacks_value, call.command());
    } else {
        return std::nullopt;
    }
    print_message(kMessages, hint, call.program);
    return 1;
}

std::optional<int> settled_by_arguments(const Invocation& call, const ScannedOptions& options, CliMessage usage) {
    return settled_by_arguments(call, options, usage, usage);
}

// The same where there is no command, or one without a usage line: a help
// request shows the help screen (status 0), a language option without its
// value is refused (status 1).
std::optional<int> settled_without_usage(const Invocation& call) {
    if (call.help) {
        print_help(call.program);
        return 0;
    }
    if (!call.ui_lang_lacks_value) return std::nullopt;
    print_message(kMessages, CliMessage::ui_lang_needs_value);
    return 1;
}

// The arguments of a command without options.
ScannedOptions scan_files(const std::vector<const char*>& args) { return scan_options(args, {}); }

// The entry file of the enclosing project, for run, check and build without a
// file. False once the reason is out: without a project the command's own
// two lines; after a manifest that does not parse nothing but its line.
bool project_entry(const Invocation& call, CliMessage needs_file, CliMessage hint, std::string& entry) {
    switch (project_entry_path(".", entry)) {
    case ProjectEntry::found: return true;
    case ProjectEntry::no_project: print_error_with_hint(needs_file, hint, call.program); break;
    case ProjectEntry::manifest_error: break;
    case ProjectEntry::missing:
        print_message(kMessages, CliMessage::entry_missing, printable_text(entry).c_str());
        break;
    }
    return false;
}

// Hands the program its argument list: the source file and everything after it.
void set_program_args(std::vector<char*>& kept, std::size_t first) {
    vexla_runtime_set_args(static_cast<int>(kept.size() - first), kept.data() + first);
}

int handle_version(Invocation& call) {
    if (auto status = settled_without_usage(call)) return *status;
    print_version();
    return 0;
}

int handle_help(Invocation& call) {
    if (auto status = settled_without_usage(call)) return *status;
    print_help(call.program);
    return 0;
}

int handle_new(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"--lang", "--template", "-t"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::new_usage)) return *status;
    if (options.plain.empty()) {
        print_message(kMessages, CliMessage::new_needs_name);
        return 1;
    }
    const char* lang = options.value({"--lang"});
    const char* template_name = options.value({"--template", "-t"});
    return cmd_new_project(options.plain[0], lang ? lang : ui_lang_code(), template_name ? template_name : "cli");
}

int handle_deps(Invocation& call) {
    CliMessage usage = std::string_view(call.command()) == "lock" ? CliMessage::lock_usage : CliMessage::deps_usage;
    if (auto status = settled_by_arguments(call, scan_files(call.args()), usage)) return *status;
    return cmd_deps_lock(".");
}

int handle_search(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"--registry"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::search_usage)) return *status;
    const char* query = "";
    for (const char* arg : options.plain) {
        if (*arg) {
            query = arg;
            break;
        }
    }
    return cmd_search(query, options.value({"--registry"}));
}

int handle_info(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"--registry"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::info_usage)) return *status;
    if (options.plain.empty()) {
        print_message(kMessages, CliMessage::info_needs_package);
        return 1;
    }
    return cmd_info(options.plain[0], options.value({"--registry"}));
}

int handle_add(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"--registry"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::add_usage)) return *status;
    if (options.plain.empty()) {
        print_message(kMessages, CliMessage::add_needs_package);
        return 1;
    }
    return cmd_add(".", options.plain[0], options.value({"--registry"}), cmd_deps_lock);
}

int handle_remove(Invocation& call) {
    ScannedOptions options = scan_files(call.args());
    if (auto status = settled_by_arguments(call, options, CliMessage::remove_usage)) return *status;
    if (options.plain.empty()) {
        print_message(kMessages, CliMessage::remove_needs_package);
        return 1;
    }
    return cmd_remove(".", options.plain[0], cmd_deps_lock);
}

int handle_login(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"--registry", "--token", "--username", "--password"},
                                                        .secrets = {"--token", "--password"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::login_usage)) return *status;
    return cmd_login(options.value({"--registry"}), options.value({"--token"}), options.value({"--username"}),
                     options.value({"--password"}));
}

int handle_publish(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"--registry"}, .flags = {"--dry-run"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::publish_usage)) return *status;
    return cmd_publish(call.self(), ".", options.value({"--registry"}), options.has_flag("--dry-run") ? 1 : 0);
}

// Editors start the language server with options of their own, which it ignores.
int handle_lsp(Invocation& call) {
    if (auto status = settled_without_usage(call)) return *status;
    return cmd_lsp();
}

int handle_test(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.flags = {"--interpreter", "--native"}});
    if (auto status = settled_by_arguments(call, options, CliMessage::test_usage)) return *status;
    TestMode mode = TEST_MODE_COMPARE;
    if (!options.flags.empty()) {
        mode = options.flags.back() == "--native" ? TEST_MODE_NATIVE : TEST_MODE_INTERPRETER;
    }
    const char* target = options.plain.empty() ? nullptr : options.plain[0];
    return cmd_test(call.self(), target, mode);
}

int handle_run(Invocation& call) {
    // Only the file is ours; every argument after it is the program's.
    std::vector<const char*> ours;
    if (call.arg(0)) ours.push_back(call.arg(0));
    if (auto status = settled_by_arguments(call, scan_files(ours), CliMessage::run_usage, CliMessage::run_example))
        return *status;
    if (call.arg(0)) {
        set_program_args(call.kept, 1);
        return check_or_run_file(call.arg(0), true);
    }
    std::string entry;
    if (!project_entry(call, CliMessage::run_needs_file, CliMessage::run_example, entry)) return 1;
    char* list[] = {entry.data(), nullptr};
    vexla_runtime_set_args(1, list);
    return check_or_run_file(entry.c_str(), true);
}

int handle_check(Invocation& call) {
    ScannedOptions options = scan_files(call.args());
    if (auto status = settled_by_arguments(call, options, CliMessage::check_usage, CliMessage::check_example))
        return *status;
    // A language server that checks a document this way asks which file each error is about.
    if (const char* mark = non_empty_env(kMessageOriginMarkEnv)) message_origins_enable(mark);
    if (call.arg(0)) return check_or_run_file(call.arg(0), false);
    std::string entry;
    if (!project_entry(call, CliMessage::check_needs_file, CliMessage::check_example, entry)) return 1;
    return check_or_run_file(entry.c_str(), false);
}

// The missing directories on the way to the output, made once the program
// has passed its check, so that a new project's "-o build/app" links. False
// once the line naming the directory that could not be made is out.
bool make_output_directory(const char* output) {
    std::string directory, failed;
    path_dirname(output, directory);
    if (make_dirs(directory, &failed)) return true;
    print_message(kMessages, CliMessage::output_dir_failed, printable_text(failed).c_str());
    return false;
}

int handle_build(Invocation& call) {
    ScannedOptions options = scan_options(call.args(), {.values = {"-o"}, .last_value_is_plain = true});
    if (auto status = settled_by_arguments(call, options, CliMessage::build_usage)) return *status;
    std::string entry;
    const char* file = options.plain.empty() ? nullptr : options.plain[0];
    if (!file) {
        if (!project_entry(call, CliMessage::build_needs_file, CliMessage::build_usage, entry)) return 1;
        file = entry.c_str();
    }
    const char* output = options.value({"-o"});
    bool output_given = output != nullptr;
    if (!output_given) {
        mkdir("build", 0777);  // an existing directory is fine; a failure shows in the build
        output = kDefaultBuildOutput;
    }
    int64_t start = vexla_time_monotonic_ms();
    Program program;
    if (!load_program(file, &program)) return 1;
    if (!check_program(&program)) {
        print_message(kMessages, CliMessage::build_type_check_failed);
        return 1;
    }
    if (output_given && !make_output_directory(output)) return 1;
    print_message(kMessages, CliMessage::build_compiling, file, output);
    // The progress line comes before anything the build reports on stderr,
    // also when both streams go into one log.
    std::fflush(stdout);
    int status = 1;
    if (native_build(&program, output) == 0) {
        print_message(kMessages, CliMessage::build_succeeded, output, elapsed_ms_since(start));
        status = 0;
    } else {
        print_message(kMessages, CliMessage::build_failed);
    }
    return status;
}

int handle_to_c(Invocation& call) {
    if (auto status = settled_by_arguments(call, scan_files(call.args()), CliMessage::to_c_usage)) return *status;
    const char* file = call.arg(0);
    if (!file) {
        print_error_with_hint(CliMessage::to_c_needs_file, CliMessage::to_c_usage, call.program);
        return 1;
    }
    // The directory of the output is not created: the default needs an existing "build".
    const char* output = call.arg(1) ? call.arg(1) : kDefaultCOutput;
    Program program;
    if (!load_program(file, &program)) return 1;
    if (!check_program(&program)) {
        print_message(kMessages, CliMessage::to_c_type_check_failed);
        return 1;
    }
    int status = 0;
    if (cgen_emit_program(&program, output) == 0) {
        print_message(kMessages, CliMessage::to_c_written, output);
    } else {
        print_message(kMessages, CliMessage::to_c_failed);
        status = 1;
    }
    return status;
}

int handle_fmt(Invocation& call) {
    std::vector<const char*> args = call.args();
    std::string_view mode = args.empty() ? "" : args[0];
    bool print_mode = mode == "-p" || mode == "--print";
    std::size_t first_file = print_mode || mode == "-w" ? 1 : 0;
    // A mode stands first only; later, like any other option, it is no file.
    ScannedOptions options = scan_files({args.begin() + first_file, args.end()});
    if (auto status = settled_by_arguments(call, options, CliMessage::fmt_usage)) return *status;
    if (args.empty()) {
        print_error_with_hint(CliMessage::fmt_needs_file, CliMessage::fmt_usage, call.program);
        return 1;
    }
    int status = 0;
    // Every file is formatted, also after one that failed.
    for (std::size_t i = first_file; i < args.size(); ++i) {
        if (cmd_fmt_file(args[i], print_mode ? 0 : 1) != 0) status = 1;
    }
    return status;
}

// A command's handler reads its arguments and then calls the entry point of
// the subsystem that does the work (cmd_search, cmd_deps_lock, ...).
struct CommandRow {
    std::string_view names[3];  // unused places stay empty
    HelpText help;              // the line of the help screen that shows the command
    int (*handle)(Invocation&);

    bool named(std::string_view command) const {
        return !command.empty() && std::find(std::begin(names), std::end(names), command) != std::end(names);
    }
};

// Tested in this order; the first row whose name equals the command wins.
// A new command is a row here, its line in the help screen (HelpText, with
// its texts in cli/help.cpp), which the row names, and its usage message
// (CliMessage). The build stops at a row that names no command line and at
// a command line that no row names.
constexpr CommandRow kCommandTable[] = {
    {{"version", "-v", "--version"}, HelpText::version_command, handle_version},
    {{"help", "-h", "--help"}, HelpText::help_command, handle_help},
    {{"new"}, HelpText::new_command, handle_new},
    {{"deps", "lock"}, HelpText::deps_command, handle_deps},
    {{"search"}, HelpText::search_command, handle_search},
    {{"info"}, HelpText::info_command, handle_info},
    {{"add"}, HelpText::add_command, handle_add},
    {{"remove"}, HelpText::remove_command, handle_remove},
    {{"login"}, HelpText::login_command, handle_login},
    {{"publish"}, HelpText::login_command, handle_publish},  // one line shows both
    {{"lsp"}, HelpText::lsp_command, handle_lsp},
    {{"test"}, HelpText::test_command, handle_test},
    {{"run"}, HelpText::run_command, handle_run},
    {{"build"}, HelpText::build_command, handle_build},
    {{"to-c"}, HelpText::to_c_command, handle_to_c},
    {{"check"}, HelpText::check_command, handle_check},
    {{"fmt"}, HelpText::fmt_command, handle_fmt},
};

constexpr bool named_by_a_row(HelpText line) {
    for (const CommandRow& row : kCommandTable) {
        if (row.help == line) return true;
    }
    return false;
}

// A failing check names the command row (Row = ...) or the help line (Line = ...).
template <std::size_t Row>
constexpr bool row_names_a_command_line() {
    static_assert(help_line_shows_a_command(kCommandTable[Row].help),
                  "command row Row names a help line that shows no command");
    return true;
}

template <HelpText Line>
constexpr bool command_line_is_named() {
    static_assert(!help_line_shows_a_command(Line) || named_by_a_row(Line),
                  "help line Line shows a command, but no command row names it");
    return true;
}

template <std::size_t... Rows>
constexpr bool rows_name_command_lines(std::index_sequence<Rows...>) {
    return (row_names_a_command_line<Rows>() && ...);
}

template <std::size_t... Lines>
constexpr bool command_lines_are_named(std::index_sequence<Lines...>) {
    return (command_line_is_named<static_cast<HelpText>(Lines)>() && ...);
}

static_assert(rows_name_command_lines(std::make_index_sequence<std::size(kCommandTable)>()));
static_assert(command_lines_are_named(std::make_index_sequence<static_cast<std::size_t>(HelpText::count)>()));

int dispatch(Invocation& call) {
    std::string_view command = call.command();
    for (const CommandRow& row : kCommandTable) {
        if (row.named(command)) return row.handle(call);
    }
    // Neither a source file nor an unknown command is a command with a usage line.
    if (auto status = settled_without_usage(call)) return *status;
    // A source file given as the command is run, with the rest as its arguments.
    if (command.find(".vxl") != std::string_view::npos) {
        set_program_args(call.kept, 0);
        return check_or_run_file(call.command(), true);
    }
    print_message(kMessages, CliMessage::unknown_command, call.command());
    print_help(call.program);
    return 1;
}

}  // namespace

int check_or_run_file(const char* path, bool run) {
    int64_t start = vexla_time_monotonic_ms();
    Program program;
    if (!load_program(path, &program)) return 1;
    if (!check_program(&program)) {
        print_message(kMessages, CliMessage::run_type_check_failed);
        return 1;
    }
    int status = 0;
    if (run) {
        // The program's own exit value is not passed on: only success or a runtime error.
        status = interp_run_program(&program) ? 0 : 1;
    } else {
        print_message(kMessages, CliMessage::check_passed, path, elapsed_ms_since(start));
    }
    return status;
}

int vexla_main(int argc, char** argv) {
    // Console code pages and terminal modes need no set-up on Linux.
    init_exe_path();
    // Without a name of its own the program calls itself "vexla" in messages.
    const char* program = argc > 0 && argv[0] && *argv[0] ? argv[0] : "vexla";
    if (argc < 2) {
        ui_lang_select(nullptr);
        print_help(program);
        return 1;
    }
    FilteredArgs filtered;
    try {
        filtered = filter_ui_lang(argc, argv);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    ui_lang_select(filtered.ui_lang);
    // Children of this process (tests, diagnostics) speak the chosen language.
    if (filtered.ui_lang && *filtered.ui_lang) setenv("VEXLA_LANG", ui_lang_code(), 1);
    Invocation call{program, filtered.kept, filtered.help, filtered.ui_lang_lacks_value};
    if (filtered.kept.empty()) {
        if (auto status = settled_without_usage(call)) return *status;
        print_help(program);
        return 1;
    }
    return dispatch(call);
}
