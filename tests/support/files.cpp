/*
 * Byte-exact whole-file helpers for fixtures, plus a count of this process's open descriptors read
 * from /proc/self/fd.
 */
#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

int open_descriptor_count() {
    int count = 0;
    // The count includes the descriptor that the directory iterator itself holds, which cancels
    // out when two counts are compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count++;
    return count;
}
