// Reading a source file whole for the lexer. The loader opens every module
// through here; the lexer itself only ever sees bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/lexer.h"
#include "platform/platform.h"

namespace {

// Messages (the front end speaks Turkish only; all go to standard error)
enum class SourceMessage {
    path,      // path as given, system error
    open,      // resolved path, system error
    not_file,  // resolved path
    count,
};

constexpr MessageRow<SourceMessage> kMessages[] = {
    {SourceMessage::path, MessageStream::err, "Vexla kaynak yolu hatasi: '%s': %s\n"},
    {SourceMessage::open, MessageStream::err, "Vexla kaynak acma hatasi: '%s': %s\n"},
    {SourceMessage::not_file, MessageStream::err, "Vexla kaynak hatasi: normal dosya gerekli: '%s'\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, SourceMessage::count>());

// Reads the whole file, stopping one byte past the limit. What ends the read
// is kept, for the lexer to report when scanning reaches that point.
void read_all(SourceText& out, int fd, std::size_t size_hint) {
    std::string& bytes = out.bytes;
    if (int error = read_to_limit(fd, size_hint, kLexerSourceLimit, bytes)) {
        out.end = LexerSourceEnd::read_error;
        out.read_errno = error;
    }
    if (bytes.size() > kLexerSourceLimit) {
        bytes.resize(kLexerSourceLimit);
        out.end = LexerSourceEnd::size_limit;
    }
    bytes.shrink_to_fit();
}

}  // namespace

int source_file_read(const char* path, SourceText& out) {
    SourceText source;
    if (!path_resolve(path, source.path)) {
        print_message(kMessages, SourceMessage::path, path, std::strerror(errno));
        return 0;
    }
    // Without O_NONBLOCK opening a FIFO would wait for a writer; the regular
    // file check below refuses it instead.
    int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        print_message(kMessages, SourceMessage::open, source.path.c_str(), std::strerror(error));
        return 0;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        print_message(kMessages, SourceMessage::not_file, source.path.c_str());
        return 0;
    }
    source.device = static_cast<uint64_t>(status.st_dev);
    source.inode = static_cast<uint64_t>(status.st_ino);
    if (static_cast<uint64_t>(status.st_size) > kLexerSourceLimit) {
        source.end = LexerSourceEnd::size_limit;  // refused before a byte is read
    } else {
        read_all(source, fd, static_cast<std::size_t>(status.st_size));
    }
    ::close(fd);
    out = std::move(source);
    return 1;
}
