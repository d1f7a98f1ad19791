// Shared fixtures of the command-line unit tests.
#pragma once

#include <map>
#include <optional>
#include <string>

// Sets and unsets environment variables for one test and restores them after.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh directory, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Creates the directories of `relative` below the temporary directory.
    void make_dirs(const std::string& relative) const;
    void write_file(const std::string& relative, const std::string& text) const;

private:
    std::string path_;
};

// Changes the working directory for one test and returns to the old one after.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir);
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
    ~ScopedCwd();

private:
    std::string old_;
};
