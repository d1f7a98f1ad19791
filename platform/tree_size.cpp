// What a directory tree takes on disk, as a writer under a bound is held to
// it: summed while the writer may still be adding, removing and renaming.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// One directory on the way down: who it is, and the subdirectories still to
// visit. Only the deepest level holds a descriptor, so a tree of any depth is
// walked with two of them open.
struct SizeLevel {
    dev_t device;
    ino_t inode;
    std::vector<std::string> subdirectories;
};

std::uint64_t entry_size(const struct stat& info) {
    std::uint64_t size = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return std::max(size, kTreeEntryMinimum);
}

// Adds the entries of the directory open at `dir_fd` to `total`, stat by
// stat as they are read, and lists its subdirectories in `level`; stops once
// `total` passes `bound`. An entry that is gone by the time it is looked at
// counts for nothing.
void add_entries(int dir_fd, SizeLevel& level, std::uint64_t bound, std::uint64_t& total) {
    int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (dir == nullptr) {
        if (list_fd >= 0) close(list_fd);
        return;
    }
    while (total <= bound) {
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        total += entry_size(info);
        if (S_ISDIR(info.st_mode)) level.subdirectories.emplace_back(name);
    }
    closedir(dir);
}

// Opens the subdirectory `name` of `dir_fd` when it is still a directory and
// no link; -1 otherwise.
int open_subdirectory(int dir_fd, const std::string& name, struct stat& info) {
    int child = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0 && fstat(child, &info) != 0) {
        close(child);
        return -1;
    }
    return child;
}

}  // namespace

std::uint64_t tree_size_up_to(const std::string& path, std::uint64_t bound) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) return 0;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return 0;
    }
    std::uint64_t total = 0;
    std::vector<SizeLevel> levels;
    levels.push_back({info.st_dev, info.st_ino, {}});
    add_entries(fd, levels.back(), bound, total);
    while (total <= bound) {
        SizeLevel& level = levels.back();
        if (level.subdirectories.empty()) {
            if (levels.size() == 1) break;
            // Back up through "..", which must be the directory we came down
            // from; one the writer moved meanwhile ends the walk with what it
            // found so far.
            int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const SizeLevel& above = levels[levels.size() - 2];
            bool same =
                parent >= 0 && fstat(parent, &info) == 0 && info.st_dev == above.device && info.st_ino == above.inode;
            close(fd);
            fd = parent;
            if (!same) break;
            levels.pop_back();
            continue;
        }
        std::string name = std::move(level.subdirectories.back());
        level.subdirectories.pop_back();
        int child = open_subdirectory(fd, name, info);
        if (child < 0) continue;
        close(fd);
        fd = child;
        levels.push_back({info.st_dev, info.st_ino, {}});
        add_entries(fd, levels.back(), bound, total);
    }
    if (fd >= 0) close(fd);
    return total;
}
