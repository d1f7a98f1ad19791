// What of a git child's standard error `vexla deps` shows: git's messages
// without the progress meters that `git clone --progress` writes.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tools/tool_support.h"

namespace {

// A record held this long without its end is no progress meter (those are a
// line wide); it is shown as it comes instead of held without bound.
constexpr std::size_t kHeldRecordLimit = 4096;

bool take_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool take_number(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    text.remove_prefix(digits);
    return digits > 0;
}

// A meter's last state: "<title>: " and its count ("N", or "P% (N/M)" padded
// with blanks, then perhaps the throughput), then ", done.".
bool is_meter_done(std::string_view line) {
    std::size_t colon = line.find(": ");
    if (colon == 0 || colon == std::string_view::npos || !line.ends_with(", done.")) return false;
    std::string_view count = line.substr(colon + 2);
    while (count.starts_with(' ')) count.remove_prefix(1);
    return take_number(count);
}

// pack-objects' summary of what the server sent:
// "remote: Total N (delta N), reused N (delta N)", then what newer servers add.
bool is_pack_summary(std::string_view line) {
    return take_prefix(line, "remote: Total ") && take_number(line) && take_prefix(line, " (delta ") &&
           take_number(line) && take_prefix(line, "), reused ") && take_number(line) && take_prefix(line, " (delta ") &&
           take_number(line) && take_prefix(line, ")");
}

// A record ended by \n that only closes a meter; git pads these with blanks
// to wipe a longer update shown before.
bool is_progress_line(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (is_pack_summary(line)) return true;
    take_prefix(line, "remote: ");
    return is_meter_done(line);
}

}  // namespace

std::string GitProgressFilter::pass(std::string_view bytes) {
    std::string shown;
    for (;;) {
        std::size_t end = bytes.find_first_of("\r\n");
        record_.append(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        end_record(bytes[end], shown);
        bytes.remove_prefix(end + 1);
    }
    while (record_.size() > kHeldRecordLimit) {
        std::string_view head = cut_utf8(record_, kHeldRecordLimit);
        // Nothing but continuation bytes: no character to keep whole.
        if (head.empty()) head = std::string_view(record_).substr(0, kHeldRecordLimit);
        shown += printable_text(head);
        record_.erase(0, head.size());
        showing_ = true;
    }
    return shown;
}

std::string GitProgressFilter::finish() {
    if (record_.empty() && !showing_) return {};
    // Git ended in the middle of a record: it is shown, and our own lines
    // that follow start a line of their own.
    std::string shown = printable_text(record_) + "\n";
    record_.clear();
    showing_ = false;
    return shown;
}

void GitProgressFilter::end_record(char end, std::string& shown) {
    bool meter_sized = !showing_ && record_.size() <= kHeldRecordLimit;
    bool drop = meter_sized && (end == '\r' || is_progress_line(record_));
    if (!drop) {
        shown += printable_text(record_);
        // A \r that ends a record too long for a meter is shown like any other
        // control byte.
        shown += end == '\n' ? std::string("\n") : printable_text(std::string_view(&end, 1));
    }
    record_.clear();
    showing_ = false;
}
