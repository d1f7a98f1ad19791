// File services of the project model. Projects may come from anyone, so
// nothing here follows a symbolic link it is about to delete, and the road to
// fetched dependencies is checked link by link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"

namespace {

// One directory on the way down a delete: who it is, the entries still to
// remove and its name in the one above. Only the deepest level holds a
// descriptor, so a tree of any depth is removed with a bounded number of them.
struct RemoveLevel {
    dev_t device;
    ino_t inode;
    std::vector<std::string> pending;
    std::string name;
};

// The names in the directory open at `dir_fd`, read through a descriptor of
// their own so that `dir_fd` stays as it is.
bool list_directory(int dir_fd, std::vector<std::string>& names) {
    int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (dir == nullptr) {
        if (list_fd >= 0) close(list_fd);
        return false;
    }
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

// Removes everything below the directory open at `top_fd` (which it
// closes); the directory itself stays. Returns 0, or the errno of the first
// failure, the other entries being removed all the same.
int remove_directory_contents(int top_fd) {
    int error = 0;
    auto fail = [&error](int number) {
        if (error == 0) error = number;
    };
    int fd = top_fd;
    std::vector<RemoveLevel> levels;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        fail(errno);
        close(fd);
        return error;
    }
    levels.push_back({info.st_dev, info.st_ino, {}, {}});
    if (!list_directory(fd, levels.back().pending)) fail(errno);
    while (!levels.empty()) {
        RemoveLevel& level = levels.back();
        if (level.pending.empty()) {
            if (levels.size() == 1) break;
            // Climb back through "..", which must be the directory we came
            // down from: one moved meanwhile must not lead the delete elsewhere.
            int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const RemoveLevel& above = levels[levels.size() - 2];
            if (parent < 0 || fstat(parent, &info) != 0 || info.st_dev != above.device || info.st_ino != above.inode) {
                fail(parent < 0 ? errno : ESTALE);
                if (parent >= 0) close(parent);
                close(fd);
                return error;
            }
            close(fd);
            fd = parent;
            std::string name = std::move(level.name);
            levels.pop_back();
            if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) fail(errno);
            continue;
        }
        std::string name = std::move(level.pending.back());
        level.pending.pop_back();
        if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) fail(errno);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) fail(errno);
            continue;
        }
        int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        if (child < 0 || fstat(child, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
            fail(child < 0 ? errno : ESTALE);
            if (child >= 0) close(child);
            continue;
        }
        RemoveLevel below = {opened.st_dev, opened.st_ino, {}, name};
        if (!list_directory(child, below.pending)) fail(errno);
        close(fd);
        fd = child;
        levels.push_back(std::move(below));
    }
    close(fd);
    return error;
}

}  // namespace

bool make_dirs(const std::string& path, std::string* failed) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.empty()) return false;
    for (std::size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1)) {
        mkdir(text.substr(0, slash).c_str(), 0777);
    }
    if (!path_is_directory(text)) mkdir(text.c_str(), 0777);
    if (path_is_directory(text)) return true;
    if (failed) {
        *failed = text;
        for (std::size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1)) {
            if (!path_is_directory(text.substr(0, slash))) {
                *failed = text.substr(0, slash);
                break;
            }
        }
    }
    return false;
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
    why = fstat(fd, &info) != 0                            ? ReadFailure::read
          : !S_ISREG(info.st_mode)                         ? ReadFailure::not_regular
          : static_cast<std::size_t>(info.st_size) > limit ? ReadFailure::too_large
                                                           : ReadFailure::none;
    // Reads until the end even when the file grew after fstat; one byte past
    // the limit is enough to know it is too large.
    if (why == ReadFailure::none) {
        why = read_to_limit(fd, static_cast<std::size_t>(info.st_size), limit, data) != 0 ? ReadFailure::read
              : data.size() > limit                                                       ? ReadFailure::too_large
                                                                                          : ReadFailure::none;
    }
    close(fd);
    if (why != ReadFailure::none) return false;
    out = std::move(data);
    return true;
}

VexlaReplaceResult write_file_atomic(const std::string& path, std::string_view bytes, VexlaReplacePolicy policy) {
    struct sigaction ignore {
    }, previous{};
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
    if (fd < 0) return false;
    int error = remove_directory_contents(fd);
    if (error == 0 && rmdir(path.c_str()) != 0) error = errno;
    errno = error;
    return error == 0;
}

DepsRoad check_deps_road(const std::string& root, const std::string& name, std::string& offending) {
    std::string path = root;
    for (const std::string& part : {std::string(".vexla"), std::string("deps"), name}) {
        if (part.empty()) break;
        path += "/" + part;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return DepsRoad::clear;
            offending = path;
            return DepsRoad::unreadable;
        }
        if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
            offending = path;
            return S_ISLNK(info.st_mode) ? DepsRoad::link : DepsRoad::not_directory;
        }
    }
    return DepsRoad::clear;
}
