// What a tree takes on disk as a bounded writer is held to it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/support/temp_dir.h"

namespace {

// An upper bound no total can pass, so the walk never stops early.
constexpr std::uint64_t kNoBound = UINT64_MAX;
// Every entry counts at least this much: the cases below give one byte, an empty file, a directory
// and a pipe this value each, while a 10000-byte file counts its 10000.
constexpr std::uint64_t kEntry = kTreeEntryMinimum;

// Each case builds its own content under a fresh tree/, and the tree's root itself adds nothing,
// as the empty directory's 0 shows.
TEST(TreeSize, CountsEveryEntryAndNoLinkedTarget) {
    const struct {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::uint64_t size;
    } cases[] = {
        {"an empty directory", [](const TempDir&) {}, 0},
        {"a file counts its size", [](const TempDir& t) { t.write_file("tree/a", std::string(10000, 'a')); }, 10000},
        {"a small or empty file counts the minimum",
         [](const TempDir& t) {
             // One byte and zero bytes both round up to the minimum, so together they make 2 *
             // kEntry.
             t.write_file("tree/small", "x");
             t.write_file("tree/empty", "");
         },
         2 * kEntry},
        {"a directory counts, and what is in it",
         [](const TempDir& t) { t.write_file("tree/d/e/a", std::string(9000, 'a')); }, 2 * kEntry + 9000},
        {"each hard link counts on its own",
         [](const TempDir& t) {
             // Both names share one file, yet each adds 10000, giving 20000.
             t.write_file("tree/a", std::string(10000, 'a'));
             link((t / "tree/a").c_str(), (t / "tree/b").c_str());
         },
         20000},
        {"a link counts itself, never what it names",
         [](const TempDir& t) {
             // outside/big lies beyond tree/, so its 100000 bytes appear nowhere; only the two
             // links count, one kEntry each.
             t.write_file("outside/big", std::string(100000, 'b'));
             symlink((t / "outside/big").c_str(), (t / "tree/file-link").c_str());
             // A link to a directory is not descended, so nothing under outside/ adds to the
             // total.
             symlink((t / "outside").c_str(), (t / "tree/dir-link").c_str());
         },
         2 * kEntry},
        {"a pipe counts the minimum", [](const TempDir& t) { mkfifo((t / "tree/fifo").c_str(), 0600); }, kEntry},
    };
    for (const auto& c : cases) {
        // A new TempDir per case keeps the totals of earlier cases out of this one.
        TempDir tmp;
        tmp.make_dirs("tree");
        c.make(tmp);
        EXPECT_EQ(tree_size_up_to(tmp / "tree", kNoBound), c.size) << c.what;
    }
}

TEST(TreeSize, StopsOncePastTheBound) {
    TempDir tmp;
    // 100 empty files, so 100 * kEntry with no bound.
    for (int i = 0; i < 100; ++i) tmp.write_file("tree/f" + std::to_string(i), "");
    EXPECT_EQ(tree_size_up_to(tmp / "tree", kNoBound), 100 * kEntry);
    // Three entries pass the bound; the other 97 are not looked at.
    EXPECT_EQ(tree_size_up_to(tmp / "tree", 2 * kEntry + 1), 3 * kEntry);
    // The walk stops only on passing the bound: this bound is reached exactly by the last entry,
    // so all 100 count.
    EXPECT_EQ(tree_size_up_to(tmp / "tree", 100 * kEntry), 100 * kEntry);
}

TEST(TreeSize, IsNothingForWhatIsNoDirectory) {
    TempDir tmp;
    tmp.write_file("file", std::string(10000, 'a'));
    tmp.make_dirs("tree");
    symlink((tmp / "tree").c_str(), (tmp / "link").c_str());
    // A regular file, a missing path and a link to a real directory all give 0; the link is not
    // followed even at the top.
    for (const char* name : {"file", "missing", "link"}) {
        EXPECT_EQ(tree_size_up_to(tmp / name, kNoBound), 0u) << name;
    }
}

// Makes `depth` nested directories "d" under `top` and a file of `size`
// bytes at the bottom, descending by descriptor so that no path grows long.
void make_deep_tree(const std::string& top, int depth, std::size_t size) {
    // Working from an open descriptor with mkdirat and openat keeps every name one component long.
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0700);
        int below = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The parent closes once the child is open, so at most two descriptors are held at a time.
        close(fd);
        fd = below;
    }
    // Any failed open ends the loop with fd negative.
    ASSERT_GE(fd, 0);
    int file = openat(fd, "a", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
    close(file);
    close(fd);
}

TEST(TreeSizeDeathTest, WalksAnyDepthWithFewDescriptors) {
    // Deeper than any path the system takes whole.
    constexpr int kDepth = 3000;
    TempDir tmp;
    make_deep_tree(tmp.make_dirs("tree"), kDepth, 5000);
    // The child reports its result through its exit code, and its closed descriptors and lowered
    // limit stay in the child: 3000 directories at kEntry each plus the 5000-byte file make the
    // expected total.
    EXPECT_EXIT(
        {
            // The standard streams and two more.
            close_range(3, ~0u, 0);
            rlimit few = {};
            few.rlim_cur = few.rlim_max = 5;
            setrlimit(RLIMIT_NOFILE, &few);
            _exit(tree_size_up_to(tmp / "tree", kNoBound) == kDepth * kEntry + 5000 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // What the test leaves, TempDir cannot remove by path.
    ASSERT_EQ(run_process({"rm", "-rf", tmp / "tree"}, nullptr, true), 0);
}

}  // namespace
