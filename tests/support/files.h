// Whole files for test fixtures, read and written as bytes.
#pragma once

#include <string>

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::string& path);
// Creates or replaces the file with exactly `content`.
void write_file(const std::string& path, const std::string& content);
