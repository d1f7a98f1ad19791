/*
 * Checks the platform path helpers (path_join, path_dirname, path_resolve, path_resolve_directory)
 * and the stdlib and runtime lookups that start from the executable's location. Each table test
 * passes its inputs through one helper and compares the output string. Failure cases also compare
 * errno and check that the output string still holds its earlier value. The InstallLayout fixture
 * clears both override variables and places the executable at prefix/bin/vexla inside a temporary
 * tree. Its TearDown calls init_exe_path so later tests see the running binary again.
 */
#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

namespace {

// One row of the join table: the directory, the name, and the exact string path_join must produce
// from them.
struct JoinCase {
    const char* dir;
    const char* name;
    const char* expected;
};

TEST(PathJoin, JoinsRelativeNamesAndKeepsAbsoluteOnes) {
    const JoinCase cases[] = {
        {"a", "b", "a/b"},
        {"/work/app", "src/main.vxl", "/work/app/src/main.vxl"},
        {"/", "x", "/x"},  // no "//" after the root
        {"a/", "b", "a/b"},
        {"a", "", "a/"},
        {"", "x", "x"},  // an empty directory must not turn x into /x
        {"a", "/abs/b", "/abs/b"},
        {"C:/a", "D:/b", "C:/a/D:/b"},  // drive letters mean nothing on Linux
        {"a", "\\b", "a/\\b"},          // a backslash is part of a file name
        {"a", "../b", "a/../b"},        // no normalisation here
    };
    for (const JoinCase& c : cases) {
        // Seeding the output with text means a helper that appended to it instead of replacing it
        // would fail the comparison.
        std::string out = "untouched";
        EXPECT_TRUE(path_join(out, c.dir, c.name)) << c.dir << " + " << c.name;
        EXPECT_EQ(out, c.expected) << c.dir << " + " << c.name;
    }
}

TEST(PathJoin, FailsWhenTheResultDoesNotFitAPathBuffer) {
    // A directory of 4000 bytes puts the joined length right at the buffer edge once the separator
    // and a name of 94 or 95 bytes are added.
    std::string dir(4000, 'd');
    std::string out = "untouched";
    // 4000 + "/" + 94 = 4095 bytes: the longest result that fits.
    ASSERT_TRUE(path_join(out, dir, std::string(94, 'n')));
    // This size check fixes kPathLimit at 4096: 4095 characters plus the terminating NUL fill the
    // buffer exactly.
    EXPECT_EQ(out.size(), kPathLimit - 1);

    out = "untouched";
    errno = 0;
    // One more name byte makes 4096 characters, which leaves no room for the NUL, so the join is
    // refused.
    EXPECT_FALSE(path_join(out, dir, std::string(95, 'n')));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(out, "untouched");

    errno = 0;
    // An absolute name replaces the directory, so the result would be the name alone at kPathLimit
    // + 1 bytes. The limit therefore also applies when the directory is dropped.
    EXPECT_FALSE(path_join(out, "a", "/" + std::string(kPathLimit, 'x')));
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(PathDirname, GivesTheDirectoryPart) {
    // With no slash the answer is "."; the root stays "/"; one trailing slash is cut before the
    // last part is dropped, so "a/b/" gives "a/b". Backslashes and drive letters are ordinary
    // characters, so "C:/x" gives "C:" and "a\\b" has no directory.
    const std::pair<const char*, const char*> cases[] = {
        {"file.vxl", "."},
        {"", "."},
        {"/x", "/"},
        {"/", "/"},
        {"a/b", "a"},
        {"a/b/", "a/b"},
        {"/usr/bin/vexla", "/usr/bin"},
        {"C:x", "."},
        {"C:/x", "C:"},
        {"a\\b", "."},
    };
    for (const auto& [path, expected] : cases) {
        std::string out;
        path_dirname(path, out);
        EXPECT_EQ(out, expected) << path;
    }
}

TEST(PathResolve, GivesTheAbsoluteFormOfExistingPathsLexically) {
    TempDir tmp;
    tmp.write_file("src/main.vxl", "");
    tmp.make_dirs("lib/inner");
    tmp.write_file("back\\slash", "");
    // "linked" points at lib/inner, so the cases below can tell lexical resolution apart from
    // resolution that follows the link.
    std::filesystem::create_directory_symlink(tmp / "lib/inner", tmp / "linked");
    // From here on, relative inputs resolve against tmp.
    ScopedCwd cwd(tmp.path());

    // In the last case, substr(1) drops tmp's leading slash, so the input reads "/../" followed by
    // tmp's path; ".." at the root stays at the root.
    const std::pair<std::string, std::string> cases[] = {
        {".", tmp.path()},
        {"src/", tmp / "src"},
        {"src/../src/main.vxl", tmp / "src/main.vxl"},
        {"./src//main.vxl", tmp / "src/main.vxl"},
        {tmp / "src/main.vxl", tmp / "src/main.vxl"},
        {tmp / "src/./main.vxl", tmp / "src/main.vxl"},
        // A link keeps its own name, and ".." after it goes back to where the
        // name stands, not to the parent of the link's target.
        {"linked", tmp / "linked"},
        {"linked/", tmp / "linked"},
        {"linked/..", tmp.path()},
        {"linked/../src", tmp / "src"},
        {"back\\slash", tmp / "back\\slash"},  // a backslash is part of the name
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/../" + tmp.path().substr(1) + "/src", tmp / "src"},
    };
    for (const auto& [path, expected] : cases) {
        std::string out;
        EXPECT_TRUE(path_resolve(path, out)) << path;
        EXPECT_EQ(out, expected) << path;
    }
}

TEST(PathResolve, FailsForMissingPathsAndLeavesTheOutputAlone) {
    TempDir tmp;
    tmp.write_file("file.txt", "x");
    // An empty string counts as a missing path. A regular file used as a directory gives ENOTDIR,
    // even when only a trailing slash follows it.
    const std::pair<std::string, int> cases[] = {
        {tmp / "missing.vxl", ENOENT},
        {tmp / "missing/deeper", ENOENT},
        {std::string(), ENOENT},
        {tmp / "file.txt/below", ENOTDIR},
        {tmp / "file.txt/", ENOTDIR},  // a trailing "/" asks for a directory
        {tmp / std::string(kPathLimit, 'x'), ENAMETOOLONG},
    };
    for (const auto& [path, error] : cases) {
        std::string out = "untouched";
        // Resetting errno before each case keeps a value left by an earlier case from passing the
        // check.
        errno = 0;
        EXPECT_FALSE(path_resolve(path, out)) << path;
        EXPECT_EQ(errno, error) << path;
        EXPECT_EQ(out, "untouched");
    }
}

TEST(PathResolveDirectory, AcceptsOnlyDirectories) {
    TempDir tmp;
    tmp.write_file("file.txt", "x");
    std::string out = "untouched";
    // The output must equal tmp.path() exactly, so the temporary directory's path is expected to
    // be in resolved form already.
    EXPECT_TRUE(path_resolve_directory(tmp.path(), out));
    EXPECT_EQ(out, tmp.path());

    out = "untouched";
    errno = 0;
    EXPECT_FALSE(path_resolve_directory(tmp / "file.txt", out));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(out, "untouched");

    errno = 0;
    EXPECT_FALSE(path_resolve_directory(tmp / "missing", out));
    EXPECT_EQ(errno, ENOENT);
}

TEST(ExePath, IsTheRunningExecutable) {
    init_exe_path();
    // The executable itself, not the /proc link that names it.
    EXPECT_EQ(exe_path(), std::filesystem::read_symlink("/proc/self/exe").string());
}

// Restores the real executable path after a test that placed it elsewhere.
class InstallLayout : public ::testing::Test {
protected:
    void SetUp() override {
        env.unset("VEXLA_STDLIB");
        env.unset("VEXLA_RUNTIME");
        // Only the bin directory is created; the vexla file itself never exists, yet the lookups
        // below still work from its directory part.
        tmp.make_dirs("prefix/bin");
        override_exe_path(tmp / "prefix/bin/vexla");
    }
    void TearDown() override { init_exe_path(); }

    ScopedEnv env;
    TempDir tmp;
};

TEST_F(InstallLayout, FindsTheStdlibInItsOrderOfCandidates) {
    // Each step adds a better candidate; the best existing one must win.
    const std::pair<const char*, const char*> steps[] = {
        {"prefix/bin/stdlib", "prefix/bin/stdlib"},
        {"prefix/stdlib", "prefix/stdlib"},
        {"prefix/lib/vexla/stdlib", "prefix/lib/vexla/stdlib"},
    };
    // With no candidate directory yet, the first lookup must fail.
    std::string out;
    EXPECT_FALSE(find_stdlib_dir(out));
    for (const auto& [created, expected] : steps) {
        // Earlier candidates stay in place, so each success shows that the newly created directory
        // outranks all of them.
        tmp.make_dirs(created);
        ASSERT_TRUE(find_stdlib_dir(out)) << created;
        EXPECT_EQ(out, tmp / expected);
    }
}

TEST_F(InstallLayout, FindsTheRuntimeInItsOrderOfCandidates) {
    // The runtime directory under the working directory exists before any lookup, so even the
    // first step finds one.
    tmp.make_dirs("work/runtime");
    ScopedCwd cwd(tmp / "work");
    const std::pair<const char*, const char*> steps[] = {
        {"work/runtime", "work/runtime"},  // the current directory comes last
        {"prefix/bin/runtime", "prefix/bin/runtime"},
        {"prefix/runtime", "prefix/runtime"},
        {"prefix/lib/vexla/runtime", "prefix/lib/vexla/runtime"},
    };
    std::string out;
    // There is no initial failing lookup here, because the working directory's runtime is already
    // present.
    for (const auto& [created, expected] : steps) {
        tmp.make_dirs(created);
        ASSERT_TRUE(find_runtime_dir(out)) << created;
        EXPECT_EQ(out, tmp / expected);
    }
}

TEST_F(InstallLayout, AnOverrideDecidesAloneEvenWhenItIsMissing) {
    tmp.make_dirs("prefix/lib/vexla/stdlib");
    tmp.make_dirs("prefix/lib/vexla/runtime");
    tmp.make_dirs("mine/stdlib");
    tmp.write_file("mine/runtime", "a file, not a directory");
    std::string out = "untouched";

    // An override naming a missing path fails with ENOENT even though prefix/lib/vexla/stdlib
    // exists: the lookup does not fall back.
    env.set("VEXLA_STDLIB", tmp / "missing");
    errno = 0;
    EXPECT_FALSE(find_stdlib_dir(out));
    EXPECT_EQ(errno, ENOENT);
    env.set("VEXLA_STDLIB", tmp / "mine/stdlib");
    EXPECT_TRUE(find_stdlib_dir(out));
    EXPECT_EQ(out, tmp / "mine/stdlib");
    env.set("VEXLA_STDLIB", "");  // empty counts as unset
    EXPECT_TRUE(find_stdlib_dir(out));
    EXPECT_EQ(out, tmp / "prefix/lib/vexla/stdlib");

    // A runtime override that names a regular file fails with ENOTDIR, again without trying
    // prefix/lib/vexla/runtime.
    env.set("VEXLA_RUNTIME", tmp / "mine/runtime");
    errno = 0;
    EXPECT_FALSE(find_runtime_dir(out));
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(InstallLayout, WithoutAnExecutablePathOnlyTheCurrentDirectoryIsTried) {
    // With an empty executable path, the prefix directory below cannot be reached, and tmp (the
    // working directory) has neither a stdlib nor a runtime directory yet.
    override_exe_path("");
    tmp.make_dirs("prefix/lib/vexla/stdlib");
    ScopedCwd cwd(tmp.path());
    std::string out;
    errno = 0;
    EXPECT_FALSE(find_stdlib_dir(out));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(find_runtime_dir(out));
    EXPECT_EQ(errno, ENOENT);
    // Once tmp/runtime exists, the working-directory candidate is found.
    tmp.make_dirs("runtime");
    EXPECT_TRUE(find_runtime_dir(out));
    EXPECT_EQ(out, tmp / "runtime");
}

}  // namespace

namespace {

// The build tree works as an installation: build/vexla finds the sources' runtime/.
TEST(BuildTree, TheBuiltProgramFindsTheRepositoryRuntime) {
    std::string binary, build_dir, source_parent;
    ASSERT_TRUE(path_resolve(VEXLA_BINARY, binary));
    // For example, binary /s/build/vexla gives build_dir /s/build and source_parent /s, which must
    // equal the resolved source directory for the test to run.
    path_dirname(binary, build_dir);
    std::string source;
    ASSERT_TRUE(path_resolve(VEXLA_SOURCE_DIR, source));
    path_dirname(build_dir, source_parent);
    if (source_parent != source) GTEST_SKIP() << "build directory outside the source tree";

    ScopedEnv env;
    env.unset("VEXLA_RUNTIME");
    override_exe_path(binary);
    std::string runtime;
    bool found = find_runtime_dir(runtime);
    // The real path is restored before the assertion, so a failure cannot leave the overridden
    // path for later tests.
    init_exe_path();
    ASSERT_TRUE(found);
    EXPECT_EQ(runtime, source + "/runtime");
}

}  // namespace
