// Reading an open file whole, up to a limit, with a buffer the size of the file.
#include <algorithm>
#include <cerrno>
#include <string>

#include <unistd.h>

#include "platform/platform.h"

int read_to_limit(int fd, std::size_t size_hint, std::size_t limit, std::string& out) {
    // Zero-filling a buffer of the limit would cost more than the read of a
    // small file; one byte past the size read so far shows whether it grew.
    out.resize(std::min(size_hint, limit) + 1);
    std::size_t used = 0;
    int error = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) break;
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        ssize_t got = read(fd, out.data() + used, out.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    out.resize(used);
    return error;
}
