// A fresh directory for one test's files, shared by the test binaries that
// write programs or data to disk.
#pragma once

#include <string>

// Made on construction under the system's temporary directory (its resolved
// path, as module paths show it) and removed with its contents when it goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Creates the directories of `relative` below the temporary directory;
    // returns the full path.
    std::string make_dirs(const std::string& relative) const;
    // Writes `text` to `relative`, creating the directories on its way;
    // returns the full path.
    std::string write_file(const std::string& relative, const std::string& text) const;

private:
    std::string path_;
};
