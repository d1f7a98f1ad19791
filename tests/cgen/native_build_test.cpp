// Real native builds with the real C compiler, one per form: against the
// runtime library of this build, and from the runtime's sources where no
// library is installed. Each built program must print what `vexla run` prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kProgram[] = R"(// structs, JSON, lists, text and checked numbers in one program
enum Tur { Kedi, Kopek }
struct Hayvan { ad: metin, yas: i32, tur: Tur, not: Option<metin> }
fn topla(n: i32) -> i64 {
    i64 t = 0;
    for (let i = 1; i <= n; i += 1) { t += i; }
    return t;
}
let h = Hayvan { ad: "Çiçek", yas: 3, tur: Tur.Kopek, not: Option<metin>.Some("iyi") };
print(to_json(h));
match (from_json<Hayvan>("{\"ad\":\"a\",\"yas\":1,\"tur\":\"Kedi\"}")) {
    Ok(x) => { print(x.ad); }
    Err(e) => { print("hata: " + e); }
}
List<i32> xs = List<i32>.Empty;
for (let i = 0; i < 5; i += 1) { xs = list_append(xs, i * i); }
print($"{length(xs)} {topla(100000)} {2.5 * 4.0}");
print(1 < 2);
)";

struct ChildRun {
    bool started = false;
    int status = -1;
    std::string out;
};

ChildRun run(const std::vector<std::string>& args, const std::string& cwd, const ChildEnv& env = {}) {
    ChildRun result;
    result.started = run_process_capture(args, cwd.c_str(), true, &result.out, 1 << 20, &result.status, env);
    return result;
}

class NativeBuild : public testing::Test {
protected:
    void SetUp() override {
        tmp.write_file("main.vxl", kProgram);
        tmp.make_dirs("scratch");
        tmp.make_dirs("sdk/runtime");
        for (const auto& entry : fs::directory_iterator(fs::path(VEXLA_SOURCE_DIR) / "runtime")) {
            if (entry.path().extension() == ".h") fs::copy(entry.path(), tmp / "sdk/runtime");
        }
    }

    // The compiler: gcc, with the sanitizers when this build uses them, since
    // the library of this build is then instrumented too.
    ChildEnv build_env() {
        ChildEnv env = {{"VEXLA_RUNTIME", tmp / "sdk/runtime"}, {"TMPDIR", tmp / "scratch"}, {"CC", std::nullopt}};
#if defined(__SANITIZE_ADDRESS__)
        tmp.write_file("bin/cc", "#!/bin/sh\nexec gcc -fsanitize=address,undefined -fno-omit-frame-pointer \"$@\"\n");
        fs::permissions(tmp / "bin/cc", fs::perms::owner_all);
        env.back().second = tmp / "bin/cc";
#endif
        return env;
    }

    // Builds main.vxl, runs the result and compares it with the interpreter.
    void build_and_compare() {
        ChildRun build = run({VEXLA_BINARY, "build", "main.vxl", "-o", "app"}, tmp.path(), build_env());
        ASSERT_TRUE(build.started);
        ASSERT_EQ(build.status, 0) << build.out;
        EXPECT_EQ(build.out, "⚡ Vexla C17 Native: compiling 'main.vxl' -> 'app'...\n"
                             "✔ Success! Native binary created: 'app'\n");
        EXPECT_TRUE(fs::is_empty(tmp / "scratch")) << "the temporary directory is left behind";

        ChildRun native = run({tmp / "app"}, tmp.path());
        ChildRun interpreted = run({VEXLA_BINARY, "run", "main.vxl"}, tmp.path());
        EXPECT_EQ(native.status, 0);
        EXPECT_EQ(native.out, interpreted.out);
        EXPECT_EQ(interpreted.status, 0) << interpreted.out;
    }

    TempDir tmp;
};

TEST_F(NativeBuild, LinksTheRuntimeLibraryOfABuildTree) {
    tmp.make_dirs("sdk/build");
    fs::copy(std::string(VEXLA_BUILD_DIR) + "/libvexla_rt.a", tmp / "sdk/build");
    build_and_compare();
}

TEST_F(NativeBuild, CompilesTheRuntimeSourcesWithoutALibrary) {
    for (const auto& entry : fs::directory_iterator(fs::path(VEXLA_SOURCE_DIR) / "runtime")) {
        if (entry.path().extension() == ".c") fs::copy(entry.path(), tmp / "sdk/runtime");
    }
    fs::copy(std::string(VEXLA_BUILD_DIR) + "/generated/vexla_studio_page.c", tmp / "sdk/runtime");
    build_and_compare();
}

}  // namespace
