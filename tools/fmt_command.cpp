// `vexla fmt`: formats one file, printing the result or writing it back.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

enum class FmtMessage { cannot_open, cannot_format, cannot_write, formatted, too_large, holds_nul, cannot_print };

constexpr bool to_stdout = true;
constexpr bool to_stderr = false;

constexpr ToolMessageRow<FmtMessage> kFmtMessages[] = {
    {FmtMessage::cannot_open, to_stderr, {"Hata: '%s' dosyasi acilamadi.\n", "Error: could not open '%s'.\n"}},
    {FmtMessage::cannot_format, to_stderr, {"Hata: '%s' formatlanamadi.\n", "Error: could not format '%s'.\n"}},
    {FmtMessage::cannot_write, to_stderr, {"Hata: '%s' uzerine yazilamadi.\n", "Error: could not write '%s'.\n"}},
    {FmtMessage::formatted, to_stdout, {"✔ Formatlandi: %s\n", "✔ Formatted: %s\n"}},
    {FmtMessage::too_large, to_stderr,
     {"Hata: '%s' 8 MiB sinirini asiyor; formatlanmadi.\n", "Error: '%s' is larger than 8 MiB; not formatted.\n"}},
    {FmtMessage::holds_nul, to_stderr,
     {"Hata: '%s' NUL bayti iceriyor; formatlanmadi.\n", "Error: '%s' contains a NUL byte; not formatted.\n"}},
    {FmtMessage::cannot_print, to_stderr,
     {"Hata: '%s' icin formatli metin standart ciktiya yazilamadi.\n",
      "Error: could not write the formatted text of '%s' to standard output.\n"}},
};

static_assert(rows_follow_enum(kFmtMessages, FmtMessage::cannot_print));

// A name found by a shell glob in a project from anyone may hold control bytes.
void say(FmtMessage id, const char* path) { print_message(kFmtMessages, id, printable_text(path).c_str()); }

// A file the user named: writing through a link updates what it points to, as
// an editor would.
constexpr VexlaReplacePolicy kFormatWritePolicy = {VEXLA_LINK_FOLLOW, 0666, false};

}  // namespace

int cmd_fmt_file(const char* path, int write_back) {
    std::string source;
    ReadFailure failure = ReadFailure::none;
    if (!read_file_limited(path, source, FORMAT_INPUT_LIMIT, &failure)) {
        say(failure == ReadFailure::too_large ? FmtMessage::too_large
            : failure == ReadFailure::read    ? FmtMessage::cannot_format
                                              : FmtMessage::cannot_open,
            path);
        return 1;
    }
    // Formatting stops at nothing, but text after a NUL byte would be lost.
    if (source.find('\0') != std::string::npos) {
        say(FmtMessage::holds_nul, path);
        return 1;
    }
    std::optional<std::string> formatted = format_source_text(source);
    if (!formatted) {
        say(FmtMessage::cannot_format, path);
        return 1;
    }
    if (!write_back) {
        // Output that is lost (a full disk, a closed pipe) is a failure, not a success.
        if (std::fwrite(formatted->data(), 1, formatted->size(), stdout) != formatted->size() ||
            std::fflush(stdout) != 0) {
            say(FmtMessage::cannot_print, path);
            return 1;
        }
        return 0;
    }
    VexlaReplaceResult written = write_file_atomic(path, *formatted, kFormatWritePolicy);
    if (written.failed_step != VEXLA_REPLACE_DONE) {
        say(FmtMessage::cannot_write, path);
        return 1;
    }
    say(FmtMessage::formatted, path);
    return 0;
}
