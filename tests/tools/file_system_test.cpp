// The project tools' file-system helpers on a real temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/tools.h"

namespace {

namespace fs = std::filesystem;

TEST(FileSystem, MakeDirsCreatesEveryMissingParent) {
    TempDir dir;
    // The trailing slash must not get in the way: a, a/b and a/b/c are all created under the
    // temporary directory by this one call.
    EXPECT_TRUE(make_dirs(dir / "a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(make_dirs(dir / "a/b")) << "an existing directory is fine";
    dir.write_file("file", "x");
    // A regular file where the directory should be, or standing as its parent, makes make_dirs
    // return false.
    EXPECT_FALSE(make_dirs(dir / "file"));
    EXPECT_FALSE(make_dirs(dir / "file/below"));
}

TEST(FileSystem, ReadFileLimited) {
    TempDir dir;
    dir.write_file("exact", std::string(64, 'x'));
    dir.write_file("over", std::string(65, 'x'));
    dir.make_dirs("dir");
    // mkfifo returns 0 on success; the FIFO, like the directory, is a path that is not a regular
    // file and must be refused.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The sentinel shows whether a call wrote to out: a failed call must leave it as it was, so it
    // is set again after the successful read.
    std::string out = "untouched";
    // The limit is inclusive: 64 bytes against a limit of 64 are read whole, while the 65-byte
    // file fails.
    EXPECT_TRUE(read_file_limited(dir / "exact", out, 64));
    EXPECT_EQ(out, std::string(64, 'x'));
    out = "untouched";
    for (const char* name : {"over", "dir", "fifo", "missing"}) {
        EXPECT_FALSE(read_file_limited(dir / name, out, 64)) << name;
        EXPECT_EQ(out, "untouched") << name;
    }
}

TEST(FileSystem, RemoveTreeNeverFollowsALink) {
    TempDir dir;
    dir.write_file("outside/keep.txt", "keep");
    dir.write_file("tree/a/b/file", "x");
    dir.write_file("tree/.hidden", "x");
    fs::create_directory_symlink(dir / "outside", dir / "tree/a/link-dir");
    fs::create_symlink(dir / "outside/keep.txt", dir / "tree/link-file");
    fs::create_directory_symlink(dir / "outside", dir / "top-link");

    EXPECT_TRUE(remove_tree(dir / "tree"));
    // symlink_status looks at the path itself, so a link left behind still counts as existing;
    // fs::exists on the bare path would follow it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_TRUE(remove_tree(dir / "top-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
    // A path that does not exist counts as success.
    EXPECT_TRUE(remove_tree(dir / "missing"));
}

TEST(FileSystem, DepsRoad) {
    struct RoadCase {
        const char* what;
        const char* link;   // made a link to a directory outside the project, or null
        const char* file;   // made a regular file, or null
        DepsRoad road;
        const char* offending;
    } cases[] = {
        {"nothing there", nullptr, nullptr, DepsRoad::Clear, ""},
        {"real directories", nullptr, nullptr, DepsRoad::Clear, ""},
        {".vexla a link", ".vexla", nullptr, DepsRoad::Link, ".vexla"},
        {"deps a link", ".vexla/deps", nullptr, DepsRoad::Link, ".vexla/deps"},
        {"the dependency a link", ".vexla/deps/x", nullptr, DepsRoad::Link, ".vexla/deps/x"},
        {"deps a file", nullptr, ".vexla/deps", DepsRoad::NotDirectory, ".vexla/deps"},
    };
    for (const RoadCase& c : cases) {
        TempDir dir;
        dir.make_dirs("outside");
        dir.make_dirs("project");
        std::string root = dir / "project";
        // No field marks this case, so it is picked by its text.
        if (std::string(c.what) == "real directories") dir.make_dirs("project/.vexla/deps/x");
        if (c.link) {
            // The link's parents inside the project are made first: for .vexla/deps/x that is
            // project/.vexla/deps.
            fs::create_directories(fs::path(root + "/" + c.link).parent_path());
            fs::create_directory_symlink(dir / "outside", root + "/" + c.link);
        }
        if (c.file) dir.write_file(std::string("project/") + c.file, "x");
        std::string offending;
        EXPECT_EQ(check_deps_road(root, "x", offending), c.road) << c.what;
        // An empty offending in the table means the output must stay empty; otherwise it is root,
        // a slash and the relative name, such as root + "/.vexla/deps".
        EXPECT_EQ(offending, *c.offending ? root + "/" + c.offending : "") << c.what;
    }
}

}  // namespace
