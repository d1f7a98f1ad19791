/*
 * Saves each environment variable's value or the working directory before a change and puts it
 * back in the destructor.
 */
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "tests/support/scoped_state.h"

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

void ScopedEnv::remember(const std::string& name) {
    // Only the first change of a name is saved, so the destructor restores the value from before
    // the test, not an intermediate one.
    if (saved_.count(name)) return;
    const char* old = std::getenv(name.c_str());
    // nullopt records that the variable was absent, so the destructor unsets it instead of setting
    // it empty.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    // Errors are ignored because the old directory may be gone, and a destructor must not throw.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}
