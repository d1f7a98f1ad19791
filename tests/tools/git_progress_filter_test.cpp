// What of git's standard error `vexla deps` shows: a table of what git writes
// and what is left of it, whole and cut into pieces anywhere.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "tools/tool_support.h"

namespace {

// One row of the filter table: written is everything the child sends on standard error, in order,
// and shown is all that the filter must let through for it across pass and finish.
struct FilterCase {
    const char* what;
    std::string written;
    std::string shown;
    std::string clone_dir = {};  // the filter is a clone's into this directory
};

// The directory that clone filters are given.
const std::string kCloneDir = "/home/u/app/.vexla/deps/.clone-lib-42-AbC123";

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

// What `git clone --progress` writes, past the line that names the
// directory, for a repository of 20 MB over file://, in English and in
// Turkish (the server's lines too: it speaks the language it was started in).
const std::string kBigCloneProgress =
    "remote: Enumerating objects: 2003, done.        \n"
    "remote: Counting objects:   0% (1/2003)        \r"
    "remote: Counting objects: 100% (2003/2003), done.        \n"
    "remote: Compressing objects:  33% (1/3)        \r"
    "remote: Compressing objects: 100% (3/3), done.        \n"
    "Receiving objects:   0% (1/2003)\r"
    "remote: Total 2003 (delta 0), reused 0 (delta 0), pack-reused 0        \n"
    "Receiving objects:  92% (1843/2003), 4.90 MiB | 9.80 MiB/s\r"
    "Receiving objects: 100% (2003/2003), 19.15 MiB | 30.31 MiB/s, done.\n"
    "Updating files:  49% (1000/2000)\r"
    "Updating files: 100% (2000/2000), done.\n";
// The same records as kBigCloneProgress, line for line, with counts, percentages, padding and line
// ends unchanged and only the words in Turkish, so the table can show that these meters go just as
// the English ones do.
const std::string kBigCloneProgressTurkish =
    "remote: Nesneler ortaya dökülüyor: 2003, bitti.        \n"
    "remote: Nesneler sayılıyor:   0% (1/2003)        \r"
    "remote: Nesneler sayılıyor: 100% (2003/2003), bitti.        \n"
    "remote: Nesneler sıkıştırılıyor:  33% (1/3)        \r"
    "remote: Nesneler sıkıştırılıyor: 100% (3/3), bitti.        \n"
    "Nesneler alınıyor:   0% (1/2003)\r"
    "remote: Toplam 2003 (delta 0), yeniden kullanılan 0 (delta 0), yeniden kullanılan paket 0        \n"
    "Nesneler alınıyor:  91% (1823/2003), 4.62 MiB | 9.23 MiB/sn\r"
    "Nesneler alınıyor: 100% (2003/2003), 19.15 MiB | 25.30 MiB/sn, bitti.\n"
    "Dosyalar güncelleniyor:  49% (1000/2000)\r"
    "Dosyalar güncelleniyor: 100% (2000/2000), bitti.\n";

// 5000 bytes with no line end, longer than the filter holds. In the table it comes before a \r and
// kCloneProgress, and the expected output is the record followed by the \r written as the text
// \x0D, with the progress after it dropped and no newline added.
const std::string kLongRecord(5000, 'x');
// A three-byte character that the limit of what is held falls inside.
const std::string kLongText = [] {
    // 2000 repetitions of a three-byte sequence make 6000 bytes; the cases expect them back whole,
    // with a newline added when the input ended without one.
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

    {"meters in Turkish, with and without updates", kBigCloneProgressTurkish, ""},
    {"a meter whose last state has a form of its own goes with its updates",
     "接收对象中:  33% (1/3)\r接收对象中: 100% (3/3), 完成。\n", ""},
    {"a line titled like a meter with no update before it is a message",
     "remote: Nesneler sayılıyor:  50% (1/2)\rNesneler alınıyor: 3 nesne bozuk\n接收对象中: 100% (3/3), 完成。\n",
     "Nesneler alınıyor: 3 nesne bozuk\n接收对象中: 100% (3/3), 完成。\n"},
    {"a done word of two words is no meter's", "remote: Nesneler: 3, hepsi bitti.\n",
     "remote: Nesneler: 3, hepsi bitti.\n"},
    {"a summary in another language", "remote: Toplam 3 (delta 0), yeniden kullanılan 0 (delta 0)\n", ""},
    {"a summary whose parentheses differ is a message", "remote: Dosya 3 (eksik 1), dizin 2 (bos 0)\n",
     "remote: Dosya 3 (eksik 1), dizin 2 (bos 0)\n"},
    {"a server's line ended by CR LF is one line, without the padding",
     "remote: Counting objects:  50% (1/2)        \rremote: Depo taşındı        \rremote: \n"
     "remote: Counting objects: 100% (2/2), done.        \n",
     "remote: Depo taşındı\n"},
    {"a server's CR LF lines titled alike stay messages",
     "remote: uyarı: 5 dosya eksik        \rremote:         \nremote: uyarı: 6 dosya eksik        \n",
     "remote: uyarı: 5 dosya eksik\nremote: uyarı: 6 dosya eksik        \n"},
    {"a line of our own ended by \r is an update", "Receiving objects:  50% (1/2)\rremote: \n", "remote: \n"},
    {"a server's update at the end goes", "remote: Counting objects:  50% (1/2)        \r", ""},
    {"the line that names a directory is a message unless the child is its clone",
     "Cloning into '" + kCloneDir + "'...\n", "Cloning into '" + kCloneDir + "'...\n"},

    {"a clone over file://", "Cloning into '" + kCloneDir + "'...\n" + kBigCloneProgress, "", kCloneDir},
    {"a clone over file:// in Turkish", "Klonlama konumu: '" + kCloneDir + "'...\n" + kBigCloneProgressTurkish, "",
     kCloneDir},
    {"a local clone", "Cloning into '" + kCloneDir + "'...\ndone.\n", "", kCloneDir},
    {"a local clone of an empty repository, in Turkish",
     "Klonlama konumu: '" + kCloneDir + "'...\nuyarı: Boş bir depoyu klonlamış görünüyorsunuz.\nbitti.\n",
     "uyarı: Boş bir depoyu klonlamış görünüyorsunuz.\n", kCloneDir},
    {"a local clone whose HEAD names no branch",
     "Cloning into '" + kCloneDir + "'...\ndone.\nwarning: remote HEAD refers to nonexistent ref, unable to checkout\n",
     "warning: remote HEAD refers to nonexistent ref, unable to checkout\n", kCloneDir},
    {"a clone that an HTTP server redirects",
     "Cloning into '" + kCloneDir + "'...\nwarning: redirecting to http://127.0.0.1:1/new/lib/\n" + kCloneProgress, "",
     kCloneDir},
    {"a clone that an HTTP server redirects, in Turkish",
     "Klonlama konumu: '" + kCloneDir + "'...\nuyarı: şuraya yeniden yönlendiriliyor: https://example.org/lib/\n", "",
     kCloneDir},
    {"a clone's errors stay",
     "Cloning into '" + kCloneDir +
         "'...\nfatal: '/tmp/x/nothing.git' does not appear to be a git repository\n"
         "fatal: Could not read from remote repository.\n\n",
     "fatal: '/tmp/x/nothing.git' does not appear to be a git repository\n"
     "fatal: Could not read from remote repository.\n\n",
     kCloneDir},
    {"one word or a URL after the server's lines is a message",
     "Cloning into '" + kCloneDir + "'...\n" + kCloneProgress + "OK.\nhint: see https://example.org/help/\n",
     "OK.\nhint: see https://example.org/help/\n", kCloneDir},
    {"only the first line names the clone", "warning: x\nCloning into '" + kCloneDir + "'...\ndone.\n",
     "warning: x\nCloning into '" + kCloneDir + "'...\ndone.\n", kCloneDir},
    {"a line that names another directory is a message", "Cloning into '" + kCloneDir + "-2'...\ndone.\n",
     "Cloning into '" + kCloneDir + "-2'...\ndone.\n", kCloneDir},
};

// Everything the filter shows for what a case's child writes, handed over in
// pieces of `piece` bytes, then the end of the child.
std::string filtered(const FilterCase& c, std::size_t piece) {
    // An empty clone_dir selects the default filter; any other value builds the filter for a clone
    // into that directory, which the table expects to drop a first line naming exactly that
    // directory.
    GitProgressFilter filter = c.clone_dir.empty() ? GitProgressFilter() : GitProgressFilter(c.clone_dir);
    const std::string& written = c.written;
    std::string shown;
    // Pieces are cut at fixed byte offsets with no regard to records or characters: 10 bytes in
    // pieces of 7 go as 7 then 3, with substr giving the shorter rest. A cut can fall inside a
    // record, just after a \r, or inside a multi-byte character.
    for (std::size_t at = 0; at < written.size(); at += piece) shown += filter.pass(written.substr(at, piece));
    // finish hands back whatever pass was still holding when the child ended, such as a record
    // with no line end.
    return shown + filter.finish();
}

TEST(GitProgressFilter, ShowsGitsMessagesAndNoneOfItsProgress) {
    for (const FilterCase& c : kFilterCases) {
        // Three splits of every row: one piece holding all the bytes, one byte at a time, and
        // pieces of 7, which do not line up with record ends; all three must give exactly the
        // row's shown text.
        for (std::size_t piece : {c.written.size() + 1, std::size_t{1}, std::size_t{7}}) {
            EXPECT_EQ(filtered(c, piece), c.shown) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(GitProgressFilter, HoldsARecordUntilItsEndComes) {
    GitProgressFilter filter;
    // This meter has no end yet, so nothing is shown.
    EXPECT_EQ(filter.pass("remote: Counting objects:  50% (1/2)"), "");
    // The \r ends the meter as an update, which is dropped; the start of the fatal line is held.
    EXPECT_EQ(filter.pass("\rfatal: the remote end "), "");
    // The newline completes the fatal line, which is shown whole, while "remote: x" is held.
    EXPECT_EQ(filter.pass("hung up\nremote: x"), "fatal: the remote end hung up\n");
    // finish shows the held record with a newline added; called a second time it returns nothing,
    // because nothing is held any more.
    EXPECT_EQ(filter.finish(), "remote: x\n");
    EXPECT_EQ(filter.finish(), "");
}

// A server may send meter after meter under titles of its own: the filter
// keeps the latest few, so it holds little and each line costs it the same
// whatever came before.
TEST(GitProgressFilter, KeepsOnlyTheLatestMeterTitles) {
    constexpr int kTitles = 50000;
    // Each title is 200 bytes of t followed by the loop index of up to five digits.
    const std::string long_title(200, 't');
    // mallinfo2().uordblks is glibc's count of heap bytes in use, read before the filter exists
    // and again after the loop, so held is what stayed allocated between the two readings.
    std::size_t held_before = mallinfo2().uordblks;
    GitProgressFilter filter;
    // Oldest and Receiving objects both arrive as updates, before any of the long titles.
    std::string shown = filter.pass("remote: Oldest:  50% (1/2)\rReceiving objects:  50% (1/2)\r");
    for (int i = 0; i < kTitles; ++i) {
        shown += filter.pass("remote: " + long_title + std::to_string(i) + ":  50% (1/2)\r");
        // A meter that keeps running keeps its title.
        if (i % GitProgressFilter::kRememberedTitles == 0) shown += filter.pass("Receiving objects:  75% (3/4)\r");
    }
    // Measured after all the titles and before any last state arrives.
    std::size_t held = mallinfo2().uordblks - held_before;
    // Last states in a form of their own, known only by their titles.
    shown += filter.pass("remote: " + long_title + std::to_string(kTitles - 1) + ": 100% (2/2) bitti!\n");
    shown += filter.pass("Receiving objects: 100% (4/4) bitti!\n");
    // Oldest was pushed out long ago, so its last state is taken for a message and is the only
    // text shown, as the next check expects.
    shown += filter.pass("remote: Oldest: 100% (2/2) bitti!\n");
    shown += filter.finish();
    EXPECT_EQ(shown, "remote: Oldest: 100% (2/2) bitti!\n");
    // The titles alone came to more than 10 MB.
    EXPECT_LT(held, std::size_t{1} << 20);
}

}  // namespace
