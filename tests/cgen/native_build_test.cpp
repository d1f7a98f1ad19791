// Real native builds with the real C compiler, one per form: against the
// runtime library of this build, and from the runtime's sources where no
// library is installed. Each built program must print what `vexla run` prints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/native_sdk.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One source that is built natively and also run by the interpreter. It mixes an enum, a struct
// with an Option field, a JSON round trip whose input leaves that field out, a list grown in a
// loop, non-ASCII text, an interpolated print, and a sum up to 100000 that passes the i32 range
// (5000050000). Both paths must print the same for all of it.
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

// status stays -1 and out stays empty unless the call fills them; started holds
// run_process_capture's answer.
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
    }

    // Builds main.vxl, runs the result and compares it with the interpreter.
    void build_and_compare(RuntimeForm form) {
        NativeSdk sdk = make_native_sdk(tmp, form);
        // VEXLA_RUNTIME points the build at the SDK's runtime and CC picks the SDK's compiler.
        // TMPDIR sends temporaries into scratch, so the emptiness check below can see any
        // leftovers.
        ChildEnv env = {{"VEXLA_RUNTIME", sdk.runtime_dir}, {"TMPDIR", tmp / "scratch"}, {"CC", sdk.cc}};
        ChildRun build = run({VEXLA_BINARY, "build", "main.vxl", "-o", "app"}, tmp.path(), env);
        ASSERT_TRUE(build.started);
        // On failure, the build output is printed to show why it stopped.
        ASSERT_EQ(build.status, 0) << build.out;
        EXPECT_EQ(build.out,
                  "⚡ Vexla C17 Native: compiling 'main.vxl' -> 'app'...\n"
                  "✔ Success! Native binary created: 'app'\n");
        EXPECT_TRUE(fs::is_empty(tmp / "scratch")) << "the temporary directory is left behind";

        // Both programs run in the same directory without the build's environment, so their
        // outputs are compared under the same conditions.
        ChildRun native = run({tmp / "app"}, tmp.path());
        ChildRun interpreted = run({VEXLA_BINARY, "run", "main.vxl"}, tmp.path());
        EXPECT_EQ(native.status, 0);
        EXPECT_EQ(native.out, interpreted.out);
        EXPECT_EQ(interpreted.status, 0) << interpreted.out;
    }

    TempDir tmp;
};

// Each test gets a fresh fixture, so each runtime form builds in its own temporary directory.
TEST_F(NativeBuild, LinksTheRuntimeLibraryOfABuildTree) { build_and_compare(RuntimeForm::library); }

TEST_F(NativeBuild, CompilesTheRuntimeSourcesWithoutALibrary) { build_and_compare(RuntimeForm::sources); }

}  // namespace
