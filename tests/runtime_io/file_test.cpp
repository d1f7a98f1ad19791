// Whole-file reads and writes on a real temporary directory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_io_helpers.h"
#include "vexla_file.h"

namespace {

namespace fs = std::filesystem;

// Builds a std::string from the explicit length, so embedded NUL bytes survive the comparison. A
// null bytes pointer gives the empty string, so a failed read and an empty file both compare equal
// to "".
std::string bytes_of(const VexlaFileResult& result) {
    return result.bytes ? std::string(reinterpret_cast<const char*>(result.bytes), result.length) : std::string();
}

// Masks st_mode down to permission, setuid, setgid and sticky bits, dropping the file-type bits.
// The return of stat is not checked, so a missing path yields 0 from the zeroed struct.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Names in the directory other than the ones the test made: left-over temporary files.
std::vector<std::string> entries(const fs::path& dir) {
    // Lists every entry, including the fixture's own, sorted so the result does not depend on
    // directory iteration order; callers compare it with a full expected list, so any extra name
    // shows up as a mismatch.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a fresh set of files. Their sizes are 0, 1, 10 and 3 bytes, a 4-byte file that
// is not valid UTF-8, and a 7-byte valid UTF-8 file ("h", two bytes for the accented letter,
// "llo", newline). It also makes a directory and a fifo, for the non-regular cases.
class Files : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        write_file(path("empty"), "");
        write_file(path("one"), "x");
        write_file(path("ten"), "0123456789");
        // The explicit length of 3 is needed because the plain char* constructor would stop at the
        // NUL and store only "a".
        write_file(path("nul"), std::string("a\0b", 3));
        write_file(path("latin1"), "caf\xe9");
        write_file(path("text"), "h\xc3\xa9llo\n");
        fs::create_directory(path("dir"));
        // A failing mkfifo is fatal here, so no test body runs without the fifo.
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    }
};

// A null error means success is expected. Content is the exact payload, and it stays empty for
// every error case.
struct ReadCase {
    const char* name;  // under the test directory; "" and "\xff" are passed as they are
    int32_t max_bytes;
    const char* error;
    std::string content;
};

// The limit is inclusive: "ten" succeeds with 10 and fails with 9, since 10 > 9. A negative limit
// is its own error, distinct from too large. Reads of bytes never fill the text field.
TEST_F(Files, ReadBytes) {
    const ReadCase cases[] = {
        {"empty", 0, nullptr, ""},
        {"one", 0, "file_too_large", ""},
        {"one", 1, nullptr, "x"},
        {"ten", 10, nullptr, "0123456789"},  // exactly the maximum
        {"ten", 9, "file_too_large", ""},
        {"ten", 2147483647, nullptr, "0123456789"},
        {"nul", 3, nullptr, std::string("a\0b", 3)},  // bytes may hold anything
        {"ten", -1, "file_limit", ""},
        {"dir", 100, "file_not_regular", ""},
        {"fifo", 100, "file_not_regular", ""},  // must not wait for a writer
        {"missing", 100, "file_not_found", ""},
        {"one/below", 100, "file_not_found", ""},  // parent is a regular file
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const ReadCase& c : cases) {
            // Labels every expectation with the case, for example "ten max 9", because all cases
            // share one loop.
            SCOPED_TRACE(std::string(c.name) + " max " + std::to_string(c.max_bytes));
            VexlaFileResult result = vexla_file_read_bytes(vexla_get_active_arena(), path(c.name).c_str(), c.max_bytes);
            EXPECT_STREQ(result.error, c.error);
            EXPECT_EQ(bytes_of(result), c.content);
            EXPECT_EQ(result.length, static_cast<int32_t>(c.content.size()));
            // Empty expected content, which includes every error, requires a null pointer rather
            // than a zero-length buffer.
            if (c.content.empty()) {
                EXPECT_EQ(result.bytes, nullptr);
            }
            EXPECT_EQ(result.text, nullptr);
        }
    }));
}

// The empty and null paths give the same error. A lone 0xff byte, or a lead byte with no
// continuation byte as in the text call, fails UTF-8 validation of the path itself.
TEST_F(Files, ReadRefusesBadPathsBeforeOpening) {
    ASSERT_TRUE(run_in_context([] {
        VexlaArena* arena = vexla_get_active_arena();
        EXPECT_STREQ(vexla_file_read_bytes(arena, "", 10).error, "file_path");
        EXPECT_STREQ(vexla_file_read_bytes(arena, nullptr, 10).error, "file_path");
        EXPECT_STREQ(vexla_file_read_bytes(arena, "bad\xff", 10).error, "invalid_utf8");
        // The path is judged before the limit.
        EXPECT_STREQ(vexla_file_read_bytes(arena, "", -1).error, "file_path");
        EXPECT_STREQ(vexla_file_read_text(arena, "bad\xc3", 10).error, "invalid_utf8");
    }));
}

// Errors of the path itself, mapped from the system's error by name.
TEST_F(Files, ReadRefusesUnusablePaths) {
    // Two links that point at each other make resolving either one loop. The 300-character name
    // exceeds the usual 255-byte limit for one path component.
    fs::create_symlink("loop-b", path("loop-a"));
    fs::create_symlink("loop-a", path("loop-b"));
    fs::create_symlink("ten", path("to-ten"));
    struct PathCase {
        std::string name;
        const char* error;
    } cases[] = {
        {"loop-a", "file_path"},               // ELOOP
        {std::string(300, 'n'), "file_path"},  // ENAMETOOLONG
        {"to-ten", nullptr},                   // a link to a regular file is read through
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const PathCase& c : cases) {
            VexlaFileResult result = vexla_file_read_bytes(vexla_get_active_arena(), path(c.name).c_str(), 100);
            // Cuts the failure label to 20 characters so the long name does not flood the output.
            EXPECT_STREQ(result.error, c.error) << c.name.substr(0, 20);
        }
    }));
}

// Text results must be NUL-terminated strings: on success text is set and bytes stays null, on
// error both are null and length is 0. Length counts bytes, so the 7-byte file with a limit of 6
// is too large.
TEST_F(Files, ReadText) {
    const ReadCase cases[] = {
        {"text", 100, nullptr, "h\xc3\xa9llo\n"},
        {"empty", 0, nullptr, ""},
        {"nul", 100, "text_nul", ""},
        {"latin1", 100, "invalid_utf8", ""},
        {"text", 6, "file_too_large", ""},
        {"dir", 100, "file_not_regular", ""},
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(c.name);
            VexlaFileResult result = vexla_file_read_text(vexla_get_active_arena(), path(c.name).c_str(), c.max_bytes);
            EXPECT_STREQ(result.error, c.error);
            if (c.error) {
                EXPECT_EQ(result.text, nullptr);
                EXPECT_EQ(result.length, 0);
            } else {
                ASSERT_NE(result.text, nullptr);
                // Building the string stops at the first NUL, so equality also checks that the
                // terminator follows the last byte.
                EXPECT_EQ(std::string(result.text), c.content);
                EXPECT_EQ(result.length, static_cast<int32_t>(c.content.size()));
            }
            EXPECT_EQ(result.bytes, nullptr);
        }
    }));
}

// The file's stat size is 0, so the reader must read to end of file rather than trust the size.
// The limit still applies to what is read: 10 bytes fail even though the reported size of 0 fits.
TEST_F(Files, ReadsFilesThatReportNoSize) {
    // Kernel files report size 0 but have content.
    ASSERT_TRUE(run_in_context([] {
        VexlaFileResult result = vexla_file_read_text(vexla_get_active_arena(), "/proc/self/status", 1 << 20);
        ASSERT_EQ(result.error, nullptr);
        EXPECT_GT(result.length, 100);
        EXPECT_NE(std::strstr(result.text, "Name:"), nullptr);

        // The second call uses the same arena as the first; only its limit differs.
        VexlaFileResult limited = vexla_file_read_bytes(vexla_get_active_arena(), "/proc/self/status", 10);
        EXPECT_STREQ(limited.error, "file_too_large");
    }));
}

// The file is 4 MiB and the read limit is 8 MiB, so the file-size check passes and the run ends on
// the 2 MiB value in the first limits field. An equal descriptor count afterwards shows the open
// file was closed even though the run ended mid-read.
TEST_F(Files, DescriptorIsClosedWhenTheRunEndsDuringARead) {
    write_file(path("big"), std::string(4 << 20, 'z'));
    int before = open_descriptor_count();
    // Room for the run's first arena but not for the 4 MiB read buffer.
    const VexlaRuntimeLimits limits = {2 << 20, 0};
    EXPECT_TRUE(run_fails_with([&] { vexla_file_read_bytes(vexla_get_active_arena(), path("big").c_str(), 8 << 20); },
                               "Vexla Runtime: Runtime bellek siniri asildi\n", &limits));
    EXPECT_EQ(open_descriptor_count(), before);
}

// The reported length is the number of bytes written. Byte writes accept NUL and 0xff unvalidated,
// and a null buffer with length 0 is accepted, unlike the nonzero lengths in
// InvalidByteBufferEndsTheRun.
TEST_F(Files, WriteReplacesTheWholeContent) {
    ASSERT_TRUE(run_in_context([&] {
        VexlaFileResult written = vexla_file_write_text(path("ten").c_str(), "new");
        EXPECT_EQ(written.error, nullptr);
        EXPECT_EQ(written.length, 3);
        EXPECT_EQ(read_file(path("ten")), "new");

        const uint8_t bytes[] = {0, 255, 10};
        written = vexla_file_write_bytes(path("fresh").c_str(), bytes, 3);
        EXPECT_EQ(written.error, nullptr);
        EXPECT_EQ(read_file(path("fresh")), std::string("\0\xff\n", 3));

        // Zero bytes empty an existing file and create a missing one.
        EXPECT_EQ(vexla_file_write_bytes(path("one").c_str(), nullptr, 0).error, nullptr);
        EXPECT_EQ(vexla_file_write_bytes(path("zero").c_str(), nullptr, 0).length, 0);
        EXPECT_EQ(read_file(path("one")), "");
        EXPECT_TRUE(fs::exists(path("zero")));
        EXPECT_EQ(fs::file_size(path("zero")), 0u);
    }));
    std::vector<std::string> expected = {"dir", "empty", "fifo", "fresh", "latin1",
                                         "nul", "one",   "ten",  "text",  "zero"};
    // The list is the fixture's files plus "fresh" and "zero", so any temporary name left by a
    // write would break the equality.
    EXPECT_EQ(entries(dir_), expected) << "no temporary file is left behind";
}

// An existing file keeps 0640, while a new one comes out 0600 with the test's inherited umask.
// Writes through "link" land in "ten", replacing the "a" written just before. The dangling link's
// target is created, and both links stay links.
TEST_F(Files, WriteKeepsModesAndFollowsLinks) {
    chmod(path("ten").c_str(), 0640);
    fs::create_symlink("ten", path("link"));
    fs::create_symlink("dir/later", path("dangling"));
    ASSERT_TRUE(run_in_context([&] {
        EXPECT_EQ(vexla_file_write_text(path("ten").c_str(), "a").error, nullptr);
        EXPECT_EQ(vexla_file_write_text(path("new").c_str(), "b").error, nullptr);
        EXPECT_EQ(vexla_file_write_text(path("link").c_str(), "through the link").error, nullptr);
        EXPECT_EQ(vexla_file_write_text(path("dangling").c_str(), "created").error, nullptr);
    }));
    EXPECT_EQ(mode_of(path("ten")), 0640u);
    EXPECT_EQ(mode_of(path("new")), 0600u);
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(read_file(path("ten")), "through the link");
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_EQ(read_file(path("dir/later")), "created");
}

// The file is handed to uid and gid 65534 first. If the write left it owned by the running root
// user, both checks would see 0 instead.
TEST_F(Files, WriteKeepsTheOwnerWhenRunByRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file back to its owner";
    ASSERT_EQ(chown(path("ten").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(run_in_context([&] { EXPECT_EQ(vexla_file_write_text(path("ten").c_str(), "new").error, nullptr); }));
    struct stat info {};
    ASSERT_EQ(stat(path("ten").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

// Every failure reports length 0. Content is validated as UTF-8 as well, so write_text refuses a
// sequence that write_bytes would take.
TEST_F(Files, WriteErrors) {
    fs::create_symlink("loop-b", path("loop-a"));
    fs::create_symlink("loop-a", path("loop-b"));
    struct WriteCase {
        const char* name;
        const char* error;
    } cases[] = {
        {"dir", "file_not_regular"},     {"fifo", "file_not_regular"},  // must not wait for a reader
        {"one/below", "file_not_found"}, {"missing-dir/file", "file_not_found"}, {"loop-a", "file_path"},
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const WriteCase& c : cases) {
            VexlaFileResult result = vexla_file_write_text(path(c.name).c_str(), "data");
            EXPECT_STREQ(result.error, c.error) << c.name;
            EXPECT_EQ(result.length, 0);
        }
        EXPECT_STREQ(vexla_file_write_text("", "data").error, "file_path");
        EXPECT_STREQ(vexla_file_write_text(path("x\xff").c_str(), "data").error, "invalid_utf8");
        EXPECT_STREQ(vexla_file_write_text(path("x").c_str(), "\xed\xa0\x80").error, "invalid_utf8");
    }));
    // No "x" file means the content check fails before anything is created. "one" still holding
    // "x" shows the attempt at "one/below" left its parent alone.
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_EQ(read_file(path("one")), "x");
}

// Root bypasses permission bits, hence the skip. The unchanged content shows a refused write
// leaves the file as it was.
TEST_F(Files, WriteRefusesAReadOnlyFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    chmod(path("ten").c_str(), 0444);
    ASSERT_TRUE(run_in_context(
        [&] { EXPECT_STREQ(vexla_file_write_text(path("ten").c_str(), "new").error, "file_permission"); }));
    EXPECT_EQ(read_file(path("ten")), "0123456789");
}

// A file-size limit on this process, with SIGXFSZ ignored so that a write past
// it fails with EFBIG; both are given back when the guard goes, even when an
// assertion ends the test early.
class FileSizeLimit {
public:
    // Saves the current limits and ignores SIGXFSZ, whose default action would kill the process
    // once a write crosses the limit. Lowering the limit is left to set(), so the test can assert
    // on it.
    explicit FileSizeLimit(rlim_t bytes) : bytes_(bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Runs at scope exit, so the limit and the old handler come back before the test reads or
    // lists files.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // Copying is deleted so the saved state is restored only once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Lowers only the soft limit and keeps the hard one. Returns false if setrlimit refuses.
    bool set() const {
        struct rlimit small = saved_;
        small.rlim_cur = bytes_;
        return setrlimit(RLIMIT_FSIZE, &small) == 0;
    }

private:
    // The soft limit that set() applies.
    rlim_t bytes_;
    // The limits as they were at construction, restored by the destructor.
    struct rlimit saved_ {};
    // The SIGXFSZ handler that was in place before, reinstalled by the destructor.
    void (*previous_)(int) = SIG_DFL;
};

// The 27-byte text passes the 4-byte limit, so the write fails. "ten" is already 10 bytes, because
// the limit blocks growth past offset 4 but does not truncate. ok is kept outside the block so the
// checks run after the limit is lifted.
TEST_F(Files, FailedWriteKeepsTheOldContent) {
    // A file-size limit makes the write fail halfway through.
    bool ok = false;
    {
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.set());
        ok = run_in_context([&] {
            VexlaFileResult result = vexla_file_write_text(path("ten").c_str(), "much longer than four bytes");
            EXPECT_STREQ(result.error, "file_io");
        });
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(read_file(path("ten")), "0123456789");
    std::vector<std::string> expected = {"dir", "empty", "fifo", "latin1", "nul", "one", "ten", "text"};
    EXPECT_EQ(entries(dir_), expected);
}

// The replacement helper itself runs outside any runtime context.
const VexlaReplacePolicy kReplaceLinks = {VEXLA_LINK_REPLACE, 0666, false};

// Passes the string's size, so embedded bytes are kept. No arena or run context is involved.
VexlaReplaceResult replace(const std::string& path, const std::string& bytes, VexlaReplacePolicy policy) {
    return vexla_file_replace_atomic(path.c_str(), bytes.data(), bytes.size(), policy);
}

// With VEXLA_LINK_REPLACE the link itself becomes a regular file. The link's target keeps its
// content and the dangling target is never created, the opposite of write_text.
TEST_F(Files, ReplacePolicyReplacesALinkAndNeverWritesItsTarget) {
    write_file(path("outside"), "keep");
    fs::create_symlink("outside", path("link"));
    fs::create_symlink("dir/never", path("dangling"));
    for (const char* name : {"link", "dangling"}) {
        VexlaReplaceResult result = replace(path(name), "new", kReplaceLinks);
        EXPECT_EQ(result.failed_step, VEXLA_REPLACE_DONE) << name;
        EXPECT_FALSE(fs::is_symlink(path(name))) << name;
        EXPECT_EQ(read_file(path(name)), "new") << name;
    }
    EXPECT_EQ(read_file(path("outside")), "keep");
    EXPECT_FALSE(fs::exists(path("dir/never")));
}

// With umask 022 a new file gets 0666 & ~022 = 0644. When the third policy field is true, an
// existing 0644 file is forced to 0600. EXPECT never aborts the loop, so the umask is always
// restored.
TEST_F(Files, ReplaceModes) {
    chmod(path("ten").c_str(), 0640);
    chmod(path("one").c_str(), 0644);
    mode_t saved_mask = umask(022);
    struct ModeCase {
        const char* name;
        VexlaReplacePolicy policy;
        mode_t mode;
    } cases[] = {
        {"ten", kReplaceLinks, 0640},                     // an existing file keeps its bits
        {"created", kReplaceLinks, 0644},                 // a new one gets 0666 less the umask
        {"one", {VEXLA_LINK_REPLACE, 0600, true}, 0600},  // private files are forced
        {"private", {VEXLA_LINK_REPLACE, 0600, true}, 0600},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(replace(path(c.name), "data", c.policy).failed_step, VEXLA_REPLACE_DONE) << c.name;
        EXPECT_EQ(mode_of(path(c.name)), c.mode) << c.name;
    }
    umask(saved_mask);
}

// Directory, fifo and missing parent all fail at the create step, each with its own errno. The
// size limit makes the write step fail with EFBIG. result lives outside the block so the limit is
// gone before the file is read back.
TEST_F(Files, ReplaceReportsTheFailedStepAndKeepsTheOldFile) {
    struct FailCase {
        const char* name;
        VexlaReplaceStep step;
        int error_number;
    } cases[] = {
        {"dir", VEXLA_REPLACE_CREATE, EISDIR},
        {"fifo", VEXLA_REPLACE_CREATE, ENODEV},
        {"missing-dir/file", VEXLA_REPLACE_CREATE, ENOENT},
    };
    for (const FailCase& c : cases) {
        VexlaReplaceResult result = replace(path(c.name), "data", kReplaceLinks);
        EXPECT_EQ(result.failed_step, c.step) << c.name;
        EXPECT_EQ(result.error_number, c.error_number) << c.name;
    }

    VexlaReplaceResult result{};
    {
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.set());
        result = replace(path("ten"), "much longer than four bytes", kReplaceLinks);
    }
    EXPECT_EQ(result.failed_step, VEXLA_REPLACE_WRITE);
    EXPECT_EQ(result.error_number, EFBIG);
    EXPECT_EQ(read_file(path("ten")), "0123456789");
    std::vector<std::string> expected = {"dir", "empty", "fifo", "latin1", "nul", "one", "ten", "text"};
    EXPECT_EQ(entries(dir_), expected) << "no temporary file is left behind";
}

// A null buffer with length -1 or 1 ends the run with the given message, and no file is made.
TEST_F(Files, InvalidByteBufferEndsTheRun) {
    for (int32_t length : {-1, 1}) {
        EXPECT_TRUE(run_fails_with([&] { vexla_file_write_bytes(path("never").c_str(), nullptr, length); },
                                   "Vexla Runtime: Gecersiz dosya byte tamponu\n"))
            << length;
    }
    EXPECT_FALSE(fs::exists(path("never")));
}

// Outside any run the arena is null. The death test expects exit code 1 and the message on stderr.
TEST(FilesOutsideARun, EndTheProcess) {
    EXPECT_EXIT(vexla_file_read_bytes(nullptr, "/etc/hostname", 10), testing::ExitedWithCode(1),
                "Gecersiz runtime kaynak kaydi");
}

}  // namespace
