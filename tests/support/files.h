// Whole files for test fixtures, read and written as bytes.
#pragma once

#include <string>

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::string& path);
// Creates or replaces the file with exactly `content`.
void write_file(const std::string& path, const std::string& content);
// Number of descriptors this process has open: a test compares it before and
// after to see that nothing was left open.
int open_descriptor_count();
