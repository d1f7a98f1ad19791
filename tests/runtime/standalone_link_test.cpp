// The runtime library links into a plain C program on its own, with the
// system libraries only, and its headers compile as C11 in any order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// status is the exit code, or -1 when the process did not exit normally.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::string& command, const fs::path& dir) {
    // The shell redirections truncate the out and err files on each call, so every Outcome holds
    // only its own command's output.
    std::string full = command + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    int raw = std::system(full.c_str());
    // WEXITSTATUS is read only after WIFEXITED confirms a normal exit; a run ended by a signal
    // reports -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir / "out"), read_file(dir / "err")};
}

class StandaloneLink : public testing::Test {
protected:
    static std::string compile_command() {
        // Warnings stay on, so the empty stderr check in the program test catches any warning from
        // the runtime headers.
        std::string flags = "gcc -std=c11 -Wall -Wextra";
#if defined(__SANITIZE_ADDRESS__)
        // When the test itself is built with AddressSanitizer, the C builds get the address and
        // undefined-behaviour sanitizers as well.
        flags += " -fsanitize=address,undefined";
#endif
        return flags + " -I" + std::string(VEXLA_SOURCE_DIR) + "/runtime";
    }

    static std::string libraries() {
        // The archive comes before the system libraries because the linker resolves static
        // archives from left to right.
        return std::string(VEXLA_BUILD_DIR) + "/libvexla_rt.a -lsqlite3 -largon2 -lsodium -lm";
    }

    // temp must be declared before dir: members initialize in declaration order, and dir is taken
    // from temp's path.
    TempDir temp;
    fs::path dir{temp.path()};
};

TEST_F(StandaloneLink, EveryHeaderCompilesAloneAndTogether) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(fs::path(VEXLA_SOURCE_DIR) / "runtime")) {
        if (entry.path().extension() != ".h") continue;
        // Only the bare filename is included, so -I pointing at the runtime directory is what
        // makes it resolve.
        std::string include = "#include \"" + entry.path().filename().string() + "\"\n";
        all += include;
        // A header that needs another header included first fails here, alone. Each compile
        // overwrites alone.c and alone.o.
        std::ofstream(dir / "alone.c") << include << "int main(void) { return 0; }\n";
        Outcome alone =
            run(compile_command() + " -c " + (dir / "alone.c").string() + " -o " + (dir / "alone.o").string(), dir);
        EXPECT_EQ(alone.status, 0) << entry.path().filename() << ":\n" << alone.err;
    }
    // Including every header in one unit catches clashing definitions between them.
    std::ofstream(dir / "all.c") << all << "int main(void) { return 0; }\n";
    Outcome together =
        run(compile_command() + " -c " + (dir / "all.c").string() + " -o " + (dir / "all.o").string(), dir);
    EXPECT_EQ(together.status, 0) << together.err;
}

// A native build without the installed library compiles the runtime's sources
// itself, as plain C11 with POSIX 2008 declarations only: a GNU-only call
// would be an implicit declaration there (an error for newer compilers).
TEST_F(StandaloneLink, CoreSourcesCompileAsPosixC11) {
    const char* sources[] = {"vexla_memory.c",     "vexla_text.c",        "vexla_json.c",         "vexla_file.c",
                             "vexla_sys.c",        "vexla_db.c",          "vexla_auth.c",         "vexla_http.c",
                             "vexla_web_server.c", "vexla_web_request.c", "vexla_web_response.c", "vexla_web_guard.c",
                             "vexla_support.c"};
    for (const char* source : sources) {
        // -Werror turns the implicit-declaration warning into a failure. The llhttp include path
        // is needed by the web sources.
        Outcome build =
            run(compile_command() + " -I" + std::string(LLHTTP_INCLUDE_DIR) + " -D_POSIX_C_SOURCE=200809L -Werror -c " +
                    std::string(VEXLA_SOURCE_DIR) + "/runtime/" + source + " -o " + (dir / "source.o").string(),
                dir);
        EXPECT_EQ(build.status, 0) << source << ":\n" << build.err;
    }
}

TEST_F(StandaloneLink, ProgramRunsAndFailsLikeGeneratedCode) {
    fs::path program = dir / "program";
    Outcome build = run(compile_command() + " " + std::string(VEXLA_TEST_DIR) + "/standalone_program.c -o " +
                            program.string() + " " + libraries(),
                        dir);
    ASSERT_EQ(build.status, 0) << build.err;
    // Under -Wall -Wextra any warning reaches stderr, so stderr must be empty as well as the
    // status being 0.
    EXPECT_EQ(build.err, "") << "the runtime headers compile without warnings";

    // 3 is the split count, the second part is quoted with its UTF-8 bytes kept, 0.1 prints with
    // 17 significant digits, and 479001600 is 12!.
    const std::string first_lines = "3 \"b\xc3\xa9\" [1, 2] 0.10000000000000001\n479001600\n";
    struct Case {
        const char* mode;
        int status;
        std::string err;
    };
    // 13! = 6227020800 exceeds 2147483647. factorial(65) reaches the depth limit on entry, before
    // any multiplication can overflow. Both failures exit with 1.
    const Case cases[] = {
        {"normal", 0, ""},
        {"overflow", 1, "Vexla runtime hatasi: i32 tasmasi\n"},
        {"deep", 1, "Vexla Runtime: Runtime cagri derinligi siniri asildi\n"},
    };
    for (const Case& c : cases) {
        Outcome result = run(program.string() + " " + c.mode, dir);
        EXPECT_EQ(result.status, c.status) << c.mode;
        // Every mode prints both lines before it can fail, so stdout must match in all three.
        EXPECT_EQ(result.out, first_lines) << c.mode;
        EXPECT_EQ(result.err, c.err) << c.mode;
    }
}

}  // namespace
