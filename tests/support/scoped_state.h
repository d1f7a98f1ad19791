// Process-wide state a test changes for its own duration only: environment
// variables and the working directory.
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
