// Path helpers, the lookup of the installation's stdlib and runtime
// directories, and private temporary directories.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// The path init_exe_path records, or override_exe_path sets; empty means unknown, and both
// directory searches then skip the executable-relative candidates.
std::string executable_path;

// Shared length check: a result must leave room for a NUL in a kPathLimit buffer, so 4095 bytes
// pass and 4096 fail with ENAMETOOLONG.
bool fits(const std::string& path) {
    if (path.size() < kPathLimit) return true;
    errno = ENAMETOOLONG;
    return false;
}

// The first candidate, relative to the executable's directory, that is a directory.
bool find_beside_executable(std::initializer_list<const char*> candidates, std::string& out) {
    // Without a recorded executable there is no directory to search from, and no errno is set
    // here.
    if (executable_path.empty()) return false;
    std::string dir;
    path_dirname(executable_path, dir);
    for (const char* candidate : candidates) {
        std::string joined;
        if (path_join(joined, dir, candidate) && path_resolve_directory(joined, out)) return true;
    }
    return false;
}

// The first non-empty variable wins, so TMPDIR outranks TEMP and TMP; "." is the last resort when
// /tmp is absent or no directory.
std::string temp_base() {
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        if (const char* base = non_empty_env(name)) return base;
    }
    struct stat info;
    if (stat("/tmp", &info) == 0 && S_ISDIR(info.st_mode)) return "/tmp";
    return ".";
}

// Process-wide, so that later calls in one process start from new names instead of retrying
// earlier ones.
unsigned long temp_dir_counter = 0;

}  // namespace

bool path_resolve(const std::string& path, std::string& out) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // A relative path gets the working directory in front, e.g. "a/../b/./c" in /work becomes
    // "/work/a/../b/./c" before the parts are folded.
    std::string absolute;
    if (path.front() != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (!cwd) return false;
        absolute = cwd.get();
        absolute += '/';
    }
    absolute += path;

    // Lexically: a symbolic link keeps the name it was reached by, so a module
    // shows the path it was given; file identity tells when two paths meet.
    std::vector<std::string_view> parts;
    std::string_view rest = absolute;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        // ".." at the top is dropped, so "/../x" gives "/x", as the kernel treats the root.
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // Every part may cancel, as for "/a/..", leaving nothing; the root is then the answer.
    if (result.empty()) result = "/";
    if (!fits(result)) return false;
    // A name written with a trailing "/" names a directory, as it does for the kernel.
    std::string probe = result;
    // The check runs on probe, so the returned result never carries the trailing "/".
    if (path.back() == '/' && probe != "/") probe += '/';
    struct stat info;
    if (stat(probe.c_str(), &info) != 0) return false;
    out = std::move(result);
    return true;
}

bool path_resolve_directory(const std::string& path, std::string& out) {
    std::string resolved;
    if (!path_resolve(path, resolved)) return false;
    struct stat info;
    if (stat(resolved.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    out = std::move(resolved);
    return true;
}

bool path_join(std::string& out, const std::string& dir, const std::string& name) {
    std::string joined;
    // An absolute name ignores dir entirely: ("/opt", "/etc/x") gives "/etc/x".
    if (!name.empty() && name[0] == '/') {
        joined = name;
    } else if (dir.empty()) {
        joined = name;  // never turn a relative name into one under the root
    } else {
        joined = dir;
        if (joined.back() != '/') joined += '/';
        joined += name;
    }
    if (!fits(joined)) return false;
    out = std::move(joined);
    return true;
}

void path_dirname(const std::string& path, std::string& out) {
    // "/usr/bin/x" gives "/usr/bin", "/x" gives "/" and "x" gives "."; a trailing "/" is not
    // stripped first, so "/usr/" gives "/usr".
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        out = ".";
    } else if (slash == 0) {
        out = "/";
    } else {
        out = path.substr(0, slash);
    }
}

bool path_is_regular_file(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool path_is_directory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool path_resolve_file(const std::string& dir, const std::string& name, std::string& out) {
    std::string joined, resolved;
    if (!path_join(joined, dir, name) || !path_resolve(joined, resolved)) return false;
    // Directories, devices and pipes all fail here with the same EISDIR.
    if (!path_is_regular_file(resolved)) {
        errno = EISDIR;
        return false;
    }
    out = std::move(resolved);
    return true;
}

void init_exe_path() {
    executable_path.clear();
    char buffer[kPathLimit];
    ssize_t length = readlink("/proc/self/exe", buffer, kPathLimit - 1);
    // A reply that fills the whole kPathLimit - 1 bytes may have been cut short, so it is dropped
    // and the path stays unknown.
    if (length < 1 || length > static_cast<ssize_t>(kPathLimit) - 2) return;
    std::string resolved;
    if (path_resolve(std::string(buffer, static_cast<std::size_t>(length)), resolved)) {
        executable_path = std::move(resolved);
    }
}

const std::string& exe_path() { return executable_path; }

void override_exe_path(const std::string& path) { executable_path = path; }

bool find_stdlib_dir(std::string& out) {
    // A set override is final: if it is no directory the search fails with its errno instead of
    // falling back to the installation layout.
    if (const char* overridden = non_empty_env("VEXLA_STDLIB")) return path_resolve_directory(overridden, out);
    if (executable_path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (find_beside_executable({"../lib/vexla/stdlib", "../stdlib", "stdlib"}, out)) return true;
    errno = ENOENT;
    return false;
}

bool find_runtime_dir(std::string& out) {
    if (const char* overridden = non_empty_env("VEXLA_RUNTIME")) return path_resolve_directory(overridden, out);
    if (find_beside_executable({"../lib/vexla/runtime", "../runtime", "runtime"}, out)) return true;
    // Unlike the stdlib search, this last step needs no executable path: it tries "runtime" under
    // the working directory.
    if (path_resolve_directory("runtime", out)) return true;
    errno = ENOENT;
    return false;
}

bool make_temp_dir(const std::string& name, std::string& out) {
    std::string base = temp_base();
    unsigned long pid = static_cast<unsigned long>(getpid());
    for (unsigned attempt = 0; attempt < 10000; ++attempt) {
        ++temp_dir_counter;
        // With name "build", pid 42, counter 3 and attempt 0 this is "/tmp/build-42-3-0"; attempt
        // changes the name on each retry within one call.
        std::string path = base + "/" + name + "-" + std::to_string(pid) + "-" + std::to_string(temp_dir_counter) +
                           "-" + std::to_string(attempt);
        if (path.size() >= kPathLimit) {
            errno = ENAMETOOLONG;
            return false;
        }
        // Mode 0700 leaves the directory to our user alone.
        if (mkdir(path.c_str(), 0700) == 0) {
            out = std::move(path);
            return true;
        }
        // Only a name clash is retried; any other mkdir error ends the call with mkdir's errno.
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

ScopedTempDir::~ScopedTempDir() {
    // An unmade directory has nothing to remove; a failed removal is silently dropped.
    if (path_.empty()) return;
    std::error_code ignored;  // nothing is left to report to at this point
    std::filesystem::remove_all(path_, ignored);
}
