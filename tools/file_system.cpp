// File-system helpers of the project tools. Projects may come from anyone, so
// nothing here follows a symbolic link it is about to delete, and the road to
// fetched dependencies is checked link by link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/platform.h"
#include "tools/tools.h"

namespace {

// Directory levels a delete goes down; each holds one descriptor open.
constexpr int kRemoveDepthLimit = 256;

// Empties the directory open at `dir_fd` (which it closes); true when every
// entry went.
bool remove_directory_contents(int dir_fd, int depth) {
    DIR* dir = fdopendir(dir_fd);
    if (dir == nullptr) {
        close(dir_fd);
        return false;
    }
    bool all_removed = true;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            all_removed = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            int child = depth < kRemoveDepthLimit
                            ? openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1;
            if (child < 0 || !remove_directory_contents(child, depth + 1)) {
                all_removed = false;
                continue;
            }
            if (unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) != 0) all_removed = false;
        } else if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) {
            all_removed = false;
        }
    }
    closedir(dir);
    return all_removed;
}

}  // namespace

bool make_dirs(const std::string& path) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty()) return false;
    for (std::size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1)) {
        mkdir(text.substr(0, slash).c_str(), 0777);
    }
    if (!path_is_directory(text)) mkdir(text.c_str(), 0777);
    return path_is_directory(text);
}

bool read_file_limited(const std::string& path, std::string& out, std::size_t limit, ReadFailure* failure) {
    ReadFailure ignored;
    ReadFailure& why = failure ? *failure : ignored;
    // O_NONBLOCK keeps a FIFO without a writer from blocking; only regular files are read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = ReadFailure::open;
        return false;
    }
    struct stat info {};
    std::string data;
    why = fstat(fd, &info) != 0                                ? ReadFailure::read
          : !S_ISREG(info.st_mode)                             ? ReadFailure::not_regular
          : static_cast<std::size_t>(info.st_size) > limit     ? ReadFailure::too_large
                                                               : ReadFailure::none;
    if (why == ReadFailure::none) {
        data.resize(limit + 1);
        std::size_t length = 0;
        // Reads until the end even when the file grew after fstat; one byte past
        // the limit is enough to know it is too large.
        while (length <= limit) {
            ssize_t got = read(fd, data.data() + length, limit + 1 - length);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) why = ReadFailure::read;
            if (got <= 0) break;
            length += static_cast<std::size_t>(got);
        }
        if (why == ReadFailure::none && length > limit) why = ReadFailure::too_large;
        data.resize(length);
    }
    close(fd);
    if (why != ReadFailure::none) return false;
    out = std::move(data);
    return true;
}

VexlaReplaceResult write_file_atomic(const std::string& path, std::string_view bytes, VexlaReplacePolicy policy) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    VexlaReplaceResult result = vexla_file_replace_atomic(path.c_str(), bytes.data(), bytes.size(), policy);
    sigaction(SIGXFSZ, &previous, nullptr);
    return result;
}

bool remove_tree(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !remove_directory_contents(fd, 1)) return false;
    return rmdir(path.c_str()) == 0;
}

DepsRoad check_deps_road(const std::string& root, const std::string& name, std::string& offending) {
    std::string path = root;
    for (const std::string& part : {std::string(".vexla"), std::string("deps"), name}) {
        if (part.empty()) break;
        path += "/" + part;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return DepsRoad::Clear;
            offending = path;
            return DepsRoad::Unreadable;
        }
        if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
            offending = path;
            return S_ISLNK(info.st_mode) ? DepsRoad::Link : DepsRoad::NotDirectory;
        }
    }
    return DepsRoad::Clear;
}
