// What code under test prints, caught per stream.
#pragma once

#include <functional>
#include <string>

struct Captured {
    std::string out;
    std::string err;
};

// Runs `body` and returns what it printed on standard output and standard error.
Captured capture_output(const std::function<void()>& body);
