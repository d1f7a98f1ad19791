// What a command does with a help request, an option it does not have and a
// value option left without its value: it answers or refuses before it reads,
// writes, sends or prompts. Every case runs the real program inside a project
// with a path dependency, a stale lockfile and a registry token, against the
// registry double, with standard input closed.
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/registry_double.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome run_vexla(const Words& args, const ChildEnv& env, std::string_view input = {}) {
    Words argv = {VEXLA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<ChildOutput> outputs = {{1, 1 << 16, {}}, {2, 1 << 16, {}}};
    std::vector<ChildInput> inputs;
    if (!input.empty()) inputs.push_back({0, input});
    Outcome outcome;
    outcome.status = run_process_piped(argv, inputs, outputs, env);
    outcome.out = outputs[0].data;
    outcome.err = outputs[1].data;
    return outcome;
}

// Every entry below `dir`: a file's bytes, a link's target, or a mark for a directory.
std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_symlink()) tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) tree[name] = "directory";
        else tree[name] = read_file(entry.path());
    }
    return tree;
}

const std::string kProgram = VEXLA_BINARY;

std::string usage(const std::string& text) { return "Usage: " + kProgram + " " + text + "\n"; }

struct CommandUsage {
    const char* command;
    const char* usage;
    // The line after an error, when it is not the usage line.
    const char* refusal_hint = nullptr;
};

const CommandUsage kCommands[] = {
    {"new", "new <name> [--lang en|tr] [--template|-t cli|webapi]"},
    {"deps", "deps"},
    {"lock", "lock"},
    {"search", "search [query] [--registry URL]"},
    {"info", "info <package> [--registry URL]"},
    {"add", "add <package>[@version] [--registry URL]"},
    {"remove", "remove <package>"},
    {"login", "login [--registry URL] [--token TOKEN | --username NAME [--password PASSWORD]]"},
    {"publish", "publish [--dry-run] [--registry URL]"},
    {"test", "test [file.vxl|directory] [--interpreter|--native]"},
    {"run", "run [file.vxl] [args...]", "Example: {vexla} run examples/hello.vxl\n"},
    {"check", "check [file.vxl]", "Example: {vexla} check examples/hello.vxl\n"},
    {"build", "build [file.vxl] [-o output_binary]"},
    {"to-c", "to-c <file.vxl> [out.c]"},
    {"fmt", "fmt [-p/--print] <file.vxl...>"},
};

struct Case {
    Words args;
    std::string out;
    std::string err;
    int status;
};

const CommandUsage& command_named(const std::string& name) {
    for (const CommandUsage& row : kCommands) {
        if (name == row.command) return row;
    }
    throw std::invalid_argument(name);
}

std::string hint_after_error(const CommandUsage& command) {
    if (!command.refusal_hint) return usage(command.usage);
    std::string hint = command.refusal_hint;
    return hint.replace(hint.find("{vexla}"), 7, kProgram);
}

// Each value option left without its value: last, or followed by an argument
// that begins with '-' (only secrets may).
const struct {
    Words args;
    const char* option;
} kValuesMissing[] = {
    {{"new", "x", "--lang"}, "--lang"},
    {{"new", "--template", "--lang", "en", "x"}, "--template"},
    {{"new", "x", "-t"}, "-t"},
    {{"search", "json", "--registry"}, "--registry"},
    {{"info", "--registry"}, "--registry"},
    {{"info", "--registry", "-x", "json-kit"}, "--registry"},
    {{"add", "json-kit", "--registry"}, "--registry"},
    {{"login", "--registry"}, "--registry"},
    {{"login", "--token"}, "--token"},
    {{"login", "--username"}, "--username"},
    {{"login", "--username", "-alice", "--password", "s3cret"}, "--username"},
    {{"login", "--username", "alice", "--password"}, "--password"},
    {{"publish", "--registry"}, "--registry"},
    {{"publish", "--registry", "--dry-run"}, "--registry"},
    {{"build", "-o", "--release", "src/main.vxl"}, "-o"},
};

std::vector<Case> all_cases(const std::string& help_screen) {
    std::vector<Case> cases;
    for (const CommandUsage& command : kCommands) {
        std::string name = command.command;
        for (const char* help : {"--help", "-h"}) cases.push_back({{name, help}, usage(command.usage), "", 0});
        cases.push_back({{name, "--bogus"},
                         "",
                         "Error: unknown option '--bogus' for '" + name + "'.\n" + hint_after_error(command),
                         1});
        // The language option never takes a help request or an option as its
        // value, before the command or after it (after run both are the program's).
        std::string ui_lang_refused = "Error: option '--ui-lang' of '" + name + "' needs a value.\n";
        cases.push_back({{"--ui-lang", "--help", name}, usage(command.usage), "", 0});
        cases.push_back({{"--ui-lang", "-x", name}, "", ui_lang_refused + hint_after_error(command), 1});
        if (name == "run") continue;
        cases.push_back({{name, "--ui-lang", "-h"}, usage(command.usage), "", 0});
        cases.push_back({{name, "--ui-lang", "--bogus"}, "", ui_lang_refused + hint_after_error(command), 1});
    }
    // Without a command, or with one that has no usage line, a help request
    // shows the help screen and the option's error names no command.
    const std::string ui_lang_refused = "Error: option '--ui-lang' needs a value.\n";
    for (Words args : {Words{}, Words{"version"}, Words{"lsp"}, Words{"help"}, Words{"src/main.vxl"}, Words{"frob"}}) {
        Words help = {"--ui-lang", "-h"};
        help.insert(help.end(), args.begin(), args.end());
        cases.push_back({help, help_screen, "", 0});
        args.insert(args.begin(), {"--ui-lang", "--lang"});
        cases.push_back({args, "", ui_lang_refused, 1});
    }
    // "-h" and "--help" ask for help after a token's or a password's option too.
    const std::string login_usage = usage(command_named("login").usage);
    cases.push_back({{"login", "--token", "--help"}, login_usage, "", 0});
    cases.push_back({{"login", "--username", "alice", "--password", "-h"}, login_usage, "", 0});
    for (const auto& missing : kValuesMissing) {
        cases.push_back({missing.args, "",
                         "Error: option '" + std::string(missing.option) + "' of '" + missing.args[0] +
                             "' needs a value.\n" + hint_after_error(command_named(missing.args[0])),
                         1});
    }
    // A help request anywhere among a command's own arguments wins.
    cases.push_back({{"publish", "--registry", "--help"}, usage("publish [--dry-run] [--registry URL]"), "", 0});
    cases.push_back({{"fmt", "-w", "src/main.vxl", "-h"}, usage("fmt [-p/--print] <file.vxl...>"), "", 0});
    return cases;
}

TEST(CommandArguments, AHelpRequestOrARefusedArgumentNeverActs) {
    TempDir root, double_dir;
    RegistryDouble registry(double_dir, "");
    ASSERT_FALSE(registry.base().empty());
    root.write_file("app/vexla.toml",
                    "[package]\nname = \"app\"\nversion = \"0.1.0\"\n\n[dependencies]\nlib = { path = \"../lib\" }\n");
    root.write_file("app/vexla.lock", "# an old lockfile\n");
    root.write_file("app/src/main.vxl", "print(  \"hi\" );\n");
    root.write_file("app/tests/main_test.vxl", "print(\"ok\");\n");
    root.write_file("lib/src/lib.vxl", "fn twice(x: i32): i32 { return 2 * x; }\n");
    root.make_dirs("home");
    const ChildEnv env = {{"HOME", root / "home"},
                          {"VEXLA_REGISTRY", registry.base()},
                          {"VEXLA_REGISTRY_TOKEN", "vx_alice_token"},
                          {"VEXLA_LANG", "en"},
                          {"VEXLA_COLOR", "0"}};
    ScopedCwd cwd(root / "app");
    const std::string help_screen = run_vexla({"--help"}, env).out;
    ASSERT_NE(help_screen.find("\nUsage:\n"), std::string::npos) << help_screen;
    for (const Case& c : all_cases(help_screen)) {
        std::string label = testing::PrintToString(c.args);
        const std::map<std::string, std::string> before = tree_of(root.path());
        Outcome outcome = run_vexla(c.args, env);
        EXPECT_EQ(outcome.out, c.out) << label;
        EXPECT_EQ(outcome.err, c.err) << label;
        EXPECT_EQ(outcome.status, c.status) << label;
        EXPECT_EQ(tree_of(root.path()), before) << label;
        EXPECT_FALSE(fs::exists(registry.log())) << label << " sent a request";
        fs::remove(registry.log());  // each case answers for its own requests
    }
}

// Editors start the language server with options of their own.
TEST(CommandArguments, TheLanguageServerIgnoresItsArguments) {
    auto framed = [](const std::string& body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    std::string input = framed(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                        framed(R"({"jsonrpc":"2.0","method":"exit"})");
    for (const char* option : {"--stdio", "--help"}) {
        Outcome outcome = run_vexla({"lsp", option}, {}, input);
        EXPECT_NE(outcome.out.find(R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":)"), std::string::npos)
            << option << ": " << outcome.out;
    }
}

}  // namespace
