// The package registry double of tests/registry, run for one test.
#pragma once

#include <string>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

// Started with `config` (written to dir/double.conf) and its request log at
// dir/double.log; stopped when the object goes.
class RegistryDouble {
public:
    RegistryDouble(const TempDir& dir, const std::string& config);
    ~RegistryDouble();
    RegistryDouble(const RegistryDouble&) = delete;
    RegistryDouble& operator=(const RegistryDouble&) = delete;
    // "http://127.0.0.1:<port>"; empty when the double did not start.
    const std::string& base() const { return base_; }
    // The file the double appends every request it receives to; it does not
    // exist before the first one.
    const std::string& log() const { return log_; }

private:
    pid_t pid_ = -1;
    std::string base_;
    std::string log_;
};
