// What of git's standard error `vexla deps` shows: a table of what git writes
// and what is left of it, whole and cut into pieces anywhere.
#include <gtest/gtest.h>

#include <string>

#include "tools/tool_support.h"

namespace {

struct FilterCase {
    const char* what;
    std::string written;
    std::string shown;
};

// The records `git clone --quiet --progress` writes for a small repository
// over file:// and smart HTTP.
const std::string kCloneProgress =
    "remote: Enumerating objects: 32, done.        \n"
    "remote: Counting objects:   3% (1/32)        \r"
    "remote: Counting objects: 100% (32/32)        \r"
    "remote: Counting objects: 100% (32/32), done.        \n"
    "remote: Compressing objects:  50% (1/2)        \r"
    "remote: Compressing objects: 100% (2/2), done.        \n"
    "remote: Total 32 (delta 0), reused 0 (delta 0), pack-reused 0        \n";

const std::string kLongRecord(5000, 'x');
// A three-byte character that the limit of what is held falls inside.
const std::string kLongText = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\xE2\x82\xAC";
    return text;
}();

const FilterCase kFilterCases[] = {
    {"a clone's progress", kCloneProgress, ""},
    {"local meters, with a throughput",
     "Receiving objects:  45% (23/52)\rReceiving objects: 100% (52/52), 4.12 KiB | 4.12 MiB/s, done.\n"
     "Resolving deltas: 100% (7/7), done.\nChecking connectivity: 52, done.\n",
     ""},
    {"a newer server's pack summary", "remote: Total 3 (delta 0), reused 0 (delta 0), pack-reused 0 (from 0)\n", ""},
    {"progress around a message",
     "remote: Counting objects:  50% (1/2)   \rwarning: redirecting to http://127.0.0.1:1/lib.git/\n" + kCloneProgress,
     "warning: redirecting to http://127.0.0.1:1/lib.git/\n"},
    {"a missing repository, blank line and all",
     "fatal: '/tmp/x/nothing.git' does not appear to be a git repository\n"
     "fatal: Could not read from remote repository.\n\n"
     "Please make sure you have the correct access rights\nand the repository exists.\n",
     "fatal: '/tmp/x/nothing.git' does not appear to be a git repository\n"
     "fatal: Could not read from remote repository.\n\n"
     "Please make sure you have the correct access rights\nand the repository exists.\n"},
    {"a server's own lines keep their padding", "remote: Repository moved.        \nremote: \n",
     "remote: Repository moved.        \nremote: \n"},
    {"done without a count is a message", "remote: error: the upload was done.\nfatal: done.\n",
     "remote: error: the upload was done.\nfatal: done.\n"},
    {"a count not done yet is a message", "Counting objects: 100% (3/3)\n", "Counting objects: 100% (3/3)\n"},
    {"a summary not from the server is a message", "Total 3 (delta 0), reused 0 (delta 0)\n",
     "Total 3 (delta 0), reused 0 (delta 0)\n"},
    {"a summary cut short is a message", "remote: Total 3 (delta 0)\n", "remote: Total 3 (delta 0)\n"},
    {"control bytes are shown escaped", "remote: \x1B]0;title\x07\x1B[31mred\tx\x7F\xC2\x9B\xFF\n",
     "remote: \\x1B]0;title\\x07\\x1B[31mred\\x09x\\x7F\\xC2\\x9B\\xFF\n"},
    {"text as a console shows it is kept", "remote: Depo taşındı → yeni adres\n",
     "remote: Depo taşındı → yeni adres\n"},
    {"a record git ended in the middle ends a line", "fatal: unable to access 'http://127.0.0.1:1/': Recv failure\x1B",
     "fatal: unable to access 'http://127.0.0.1:1/': Recv failure\\x1B\n"},
    {"a record too long to hold is shown, its \\r too", kLongRecord + "\r" + kCloneProgress, kLongRecord + "\\x0D"},
    {"a long record keeps its characters whole", kLongText + "\n", kLongText + "\n"},
    {"a long record git ended in the middle", kLongText, kLongText + "\n"},
};

// Everything the filter shows for `written` handed over in pieces of
// `piece` bytes, then the end of the child.
std::string filtered(const std::string& written, std::size_t piece) {
    GitProgressFilter filter;
    std::string shown;
    for (std::size_t at = 0; at < written.size(); at += piece) shown += filter.pass(written.substr(at, piece));
    return shown + filter.finish();
}

TEST(GitProgressFilter, ShowsGitsMessagesAndNoneOfItsProgress) {
    for (const FilterCase& c : kFilterCases) {
        for (std::size_t piece : {c.written.size() + 1, std::size_t{1}, std::size_t{7}}) {
            EXPECT_EQ(filtered(c.written, piece), c.shown) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(GitProgressFilter, HoldsARecordUntilItsEndComes) {
    GitProgressFilter filter;
    EXPECT_EQ(filter.pass("remote: Counting objects:  50% (1/2)"), "");
    EXPECT_EQ(filter.pass("\rfatal: the remote end "), "");
    EXPECT_EQ(filter.pass("hung up\nremote: x"), "fatal: the remote end hung up\n");
    EXPECT_EQ(filter.finish(), "remote: x\n");
    EXPECT_EQ(filter.finish(), "");
}

}  // namespace
