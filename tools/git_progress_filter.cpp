// What of a git child's standard error `vexla deps` shows: git's messages as
// a quiet git shows them, without the progress meters that git is asked for
// and without what clone prints only when it is not quiet. Git translates its
// texts, so the records are told apart by their shape, not by their words.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "tools/tool_support.h"

namespace {

// A record held this long without its end is no progress meter (those are a
// line wide); it is shown as it comes instead of held without bound.
constexpr std::size_t kHeldRecordLimit = 4096;

// What git puts before each line the server writes.
constexpr std::string_view kServerPrefix = "remote: ";

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool take_number(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
    text.remove_prefix(digits);
    return digits > 0;
}

void skip_blanks(std::string_view& text) {
    while (text.starts_with(' ')) text.remove_prefix(1);
}

// Git pads a line with blanks to wipe a longer one shown before.
std::string_view without_trailing_blanks(std::string_view line) {
    while (!line.empty() && is_space_or_tab(line.back())) line.remove_suffix(1);
    return line;
}

std::string_view without_server_prefix(std::string_view line) {
    take_prefix(line, kServerPrefix);
    return line;
}

// The title of a meter's record: what comes before "<title>: " when a count
// follows it (blanks first), as in "Receiving objects:  45% (23/52)". Empty
// when the record has no such form.
std::string_view meter_title(std::string_view line) {
    std::size_t colon = line.find(": ");
    if (colon == 0 || colon == std::string_view::npos) return {};
    std::string_view count = line.substr(colon + 2);
    skip_blanks(count);
    return take_number(count) ? line.substr(0, colon) : std::string_view{};
}

// A meter's throughput: "<amount> | <rate>", as in "4.12 KiB | 4.12 MiB/s".
bool is_throughput(std::string_view text) {
    std::size_t bar = text.find(" | ");
    return bar != 0 && bar != std::string_view::npos && bar + 3 < text.size() &&
           text.find(", ") == std::string_view::npos;
}

// A meter's last state: "<title>: " and its count ("N", or "P% (N/M)" padded
// with blanks), perhaps its throughput (", <amount> | <rate>"), then ", " and
// git's one word for done and ".". The English form is known whatever comes
// between the count and ", done.".
bool is_meter_done(std::string_view line) {
    std::string_view title = meter_title(line);
    if (title.empty()) return false;
    if (line.ends_with(", done.")) return true;
    std::string_view rest = line.substr(title.size() + 2);
    skip_blanks(rest);
    take_number(rest);
    if (take_prefix(rest, "% (") &&
        !(take_number(rest) && take_prefix(rest, "/") && take_number(rest) && take_prefix(rest, ")"))) {
        return false;
    }
    std::size_t comma = rest.rfind(", ");
    if (comma == std::string_view::npos || !rest.ends_with('.')) return false;
    std::string_view done = rest.substr(comma + 2, rest.size() - comma - 3);
    if (done.empty() || done.find_first_of(" \t") != std::string_view::npos) return false;
    std::string_view throughput = rest.substr(0, comma);
    return throughput.empty() || (take_prefix(throughput, ", ") && is_throughput(throughput));
}

// "<label> N (<word> N)", as the pack summary's "Total 3 (delta 0)"; `word`
// is the word in the parentheses. The label holds no digit, parenthesis or
// comma.
bool take_counted_pair(std::string_view& text, std::string_view& word) {
    std::size_t digit = text.find_first_of("0123456789");
    if (digit == std::string_view::npos || digit < 2 || text[digit - 1] != ' ' ||
        text.substr(0, digit).find_first_of("(),") != std::string_view::npos) {
        return false;
    }
    text.remove_prefix(digit);
    if (!take_number(text) || !take_prefix(text, " (")) return false;
    std::size_t blank = text.find(' ');
    if (blank == 0 || blank == std::string_view::npos) return false;
    word = text.substr(0, blank);
    text.remove_prefix(blank + 1);
    return take_number(text) && take_prefix(text, ")");
}

// pack-objects' summary of what the server sent, in any language:
// "remote: Total N (delta N), reused N (delta N)", then what newer servers add.
bool is_pack_summary(std::string_view line) {
    std::string_view first, second;
    return take_prefix(line, kServerPrefix) && take_counted_pair(line, first) && take_prefix(line, ", ") &&
           take_counted_pair(line, second) && first == second;
}

// A record ended by \n that only closes a meter, or the pack summary.
bool is_progress_line(std::string_view line) {
    line = without_trailing_blanks(line);
    return is_pack_summary(line) || is_meter_done(without_server_prefix(line));
}

// The empty line that follows a server's line ended by \r\n: "remote:" and
// blanks.
bool is_empty_server_line(std::string_view line) {
    return take_prefix(line, "remote:") && without_trailing_blanks(line).empty();
}

// What clone prints after its first line only when it is not quiet: "done."
// once a local copy is made (one word in every language), or the warning that
// names the URL an HTTP server redirected to (ending in its base URL, which
// ends in "/").
bool is_clone_note(std::string_view line) {
    if (!line.empty() &&
        std::none_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
        return true;
    }
    std::size_t blank = line.rfind(' ');
    if (blank == std::string_view::npos) return false;
    std::string_view url = line.substr(blank + 1);
    return (url.starts_with("http://") || url.starts_with("https://")) && url.ends_with('/');
}

}  // namespace

GitProgressFilter::GitProgressFilter(std::string clone_dir) : clone_dir_(std::move(clone_dir)) {}

std::string GitProgressFilter::pass(std::string_view bytes) {
    std::string shown;
    for (;;) {
        std::size_t end = bytes.find_first_of("\r\n");
        record_.append(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        end_record(bytes[end], shown);
        bytes.remove_prefix(end + 1);
    }
    // What is shown leaves the record once, at the end: a large piece costs
    // no more than its size.
    std::string_view rest = record_;
    while (rest.size() > kHeldRecordLimit) {
        if (!showing_) {
            settle_held_update();
            first_record_ = false;
        }
        std::string_view head = cut_utf8(rest, kHeldRecordLimit);
        // Nothing but continuation bytes: no character to keep whole.
        if (head.empty()) head = rest.substr(0, kHeldRecordLimit);
        shown += printable_text(head);
        rest.remove_prefix(head.size());
        showing_ = true;
    }
    record_.erase(0, record_.size() - rest.size());
    return shown;
}

std::string GitProgressFilter::finish() {
    settle_held_update();
    if (record_.empty() && !showing_) return {};
    // Git ended in the middle of a record: it is shown, and our own lines
    // that follow start a line of their own.
    std::string shown = printable_text(record_) + "\n";
    record_.clear();
    showing_ = false;
    return shown;
}

void GitProgressFilter::end_record(char end, std::string& shown) {
    std::string record = std::exchange(record_, {});
    bool long_record = std::exchange(showing_, false) || record.size() > kHeldRecordLimit;
    bool first = std::exchange(first_record_, false);
    if (held_update_ && !long_record && end == '\n' && is_empty_server_line(record)) {
        // The server's line ended by \r\n: one line, without git's padding.
        shown += printable_text(without_trailing_blanks(*held_update_)) + "\n";
        held_update_.reset();
        return;
    }
    settle_held_update();
    if (long_record) {
        shown += printable_text(record);
        // A \r that ends a record too long for a meter is shown like any other
        // control byte.
        shown += end == '\n' ? std::string("\n") : printable_text(std::string_view(&end, 1));
        return;
    }
    if (end == '\r') {
        // A server's line may yet turn out to end by \r\n.
        if (record.starts_with(kServerPrefix)) {
            held_update_ = std::move(record);
        } else {
            note_update(record);
        }
        return;
    }
    if (!drops_line(record, first)) shown += printable_text(record) + "\n";
}

bool GitProgressFilter::drops_line(std::string_view line, bool first) {
    if (first && !clone_dir_.empty() && line.find("'" + clone_dir_ + "'") != std::string_view::npos) {
        clone_note_pending_ = true;
        return true;
    }
    if (line.starts_with(kServerPrefix)) clone_note_pending_ = false;
    std::string_view title = meter_title(without_server_prefix(line));
    if (is_progress_line(line) || (!title.empty() && std::ranges::find(meter_titles_, title) != meter_titles_.end())) {
        clone_note_pending_ = false;
        return true;
    }
    if (clone_note_pending_ && is_clone_note(line)) {
        clone_note_pending_ = false;
        return true;
    }
    return false;
}

void GitProgressFilter::note_update(std::string_view update) {
    clone_note_pending_ = false;
    std::string_view title = meter_title(without_server_prefix(update));
    if (title.empty()) return;
    auto known = std::ranges::find(meter_titles_, title);
    if (known == meter_titles_.end()) {
        // The title that went longest without an update makes room.
        if (meter_titles_.size() == kRememberedTitles) meter_titles_.pop_back();
        meter_titles_.emplace(meter_titles_.begin(), title);
        return;
    }
    std::rotate(meter_titles_.begin(), known, known + 1);
}

void GitProgressFilter::settle_held_update() {
    if (!held_update_) return;
    note_update(*held_update_);
    held_update_.reset();
}
