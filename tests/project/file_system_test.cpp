// The project model's file services on a real temporary directory.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "project/project.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileSystem, MakeDirsCreatesEveryMissingParent) {
    TempDir dir;
    EXPECT_TRUE(make_dirs(dir / "a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(make_dirs(dir / "a/b")) << "an existing directory is fine";
    dir.write_file("file", "x");
    EXPECT_FALSE(make_dirs(dir / "file"));
    EXPECT_FALSE(make_dirs(dir / "file/below"));
}

TEST(FileSystem, ReadFileLimited) {
    TempDir dir;
    dir.write_file("exact", std::string(64, 'x'));
    dir.write_file("over", std::string(65, 'x'));
    dir.make_dirs("dir");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string out = "untouched";
    EXPECT_TRUE(read_file_limited(dir / "exact", out, 64));
    EXPECT_EQ(out, std::string(64, 'x'));
    dir.write_file("empty", "");
    EXPECT_TRUE(read_file_limited(dir / "empty", out, 64));
    EXPECT_EQ(out, "");
    out = "untouched";
    for (const char* name : {"over", "dir", "fifo", "missing"}) {
        EXPECT_FALSE(read_file_limited(dir / name, out, 64)) << name;
        EXPECT_EQ(out, "untouched") << name;
    }
}

// A file longer than fstat said (the kernel's files say 0) is read whole, and
// the limit still holds when only the read shows that it is passed.
TEST(FileSystem, ReadFileLimitedReadsPastTheSizeFstatGave) {
    const std::string status_file = "/proc/self/status";
    std::string out;
    ASSERT_TRUE(read_file_limited(status_file, out));
    EXPECT_TRUE(out.starts_with("Name:")) << out.substr(0, 40);
    EXPECT_NE(out.find("\nPid:"), std::string::npos);
    std::size_t size = out.size();
    ReadFailure failure = ReadFailure::none;
    EXPECT_FALSE(read_file_limited(status_file, out, 64, &failure));
    EXPECT_EQ(failure, ReadFailure::too_large);
    EXPECT_EQ(out.size(), size) << "out untouched";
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
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_TRUE(remove_tree(dir / "top-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
    EXPECT_TRUE(remove_tree(dir / "missing"));
}

// A tree far deeper than a path can name is removed level by level with a
// handful of descriptors: here 1,500 levels (6,000 bytes of path) under a
// limit of 32 open descriptors, with a link at the bottom left unfollowed.
TEST(FileSystem, RemoveTreeOfAnyDepthWithFewDescriptors) {
    TempDir dir;
    dir.write_file("outside/keep.txt", "keep");
    dir.make_dirs("tree");
    int fd = open((dir / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 1500; ++level) {
        ASSERT_EQ(mkdirat(fd, "abc", 0777), 0);
        int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(file, 0);
        close(file);
        int below = openat(fd, "abc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = below;
        ASSERT_GE(fd, 0);
    }
    ASSERT_EQ(symlinkat((dir / "outside").c_str(), fd, "link"), 0);
    close(fd);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    bool removed = remove_tree(dir / "tree");
    int error = errno;
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(removed) << std::strerror(error);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
}

// Sets or clears the immutable flag, which stops even root from unlinking a
// file; false where the file system has no such flag.
bool set_immutable(const std::string& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// A failure deep in the walk is reported with its own errno, not one the
// cleanup left behind, and everything else still goes.
TEST(FileSystem, RemoveTreeKeepsTheErrnoOfItsFailure) {
    TempDir dir;
    dir.write_file("tree/a/b/locked", "x");
    dir.write_file("tree/a/b/other", "x");
    dir.write_file("tree/c/d/file", "x");
    std::string locked = dir / "tree/a/b/locked";
    if (!set_immutable(locked, true)) GTEST_SKIP() << "no immutable flag on this file system";
    errno = 0;
    bool removed = remove_tree(dir / "tree");
    int error = errno;
    set_immutable(locked, false);
    EXPECT_FALSE(removed);
    EXPECT_EQ(error, EPERM) << std::strerror(error);
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(dir / "tree/a/b/other"));
    EXPECT_FALSE(fs::exists(dir / "tree/c"));
    EXPECT_TRUE(remove_tree(dir / "tree"));
}

TEST(FileSystem, DepsRoad) {
    struct RoadCase {
        const char* what;
        const char* link;  // made a link to a directory outside the project, or null
        const char* file;  // made a regular file, or null
        DepsRoad road;
        const char* offending;
    } cases[] = {
        {"nothing there", nullptr, nullptr, DepsRoad::clear, ""},
        {"real directories", nullptr, nullptr, DepsRoad::clear, ""},
        {".vexla a link", ".vexla", nullptr, DepsRoad::link, ".vexla"},
        {"deps a link", ".vexla/deps", nullptr, DepsRoad::link, ".vexla/deps"},
        {"the dependency a link", ".vexla/deps/x", nullptr, DepsRoad::link, ".vexla/deps/x"},
        {"deps a file", nullptr, ".vexla/deps", DepsRoad::not_directory, ".vexla/deps"},
    };
    for (const RoadCase& c : cases) {
        TempDir dir;
        dir.make_dirs("outside");
        dir.make_dirs("project");
        std::string root = dir / "project";
        if (std::string(c.what) == "real directories") dir.make_dirs("project/.vexla/deps/x");
        if (c.link) {
            fs::create_directories(fs::path(root + "/" + c.link).parent_path());
            fs::create_directory_symlink(dir / "outside", root + "/" + c.link);
        }
        if (c.file) dir.write_file(std::string("project/") + c.file, "x");
        std::string offending;
        EXPECT_EQ(check_deps_road(root, "x", offending), c.road) << c.what;
        EXPECT_EQ(offending, *c.offending ? root + "/" + c.offending : "") << c.what;
    }
}

}  // namespace
