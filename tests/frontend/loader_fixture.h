// A scratch directory tree for front-end tests: files written by relative
// path (parents made on the way), removed with the fixture.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/vexla-frontend-XXXXXX";
        root_ = std::filesystem::canonical(mkdtemp(pattern)).string();
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Writes `content` to root/relative and returns the full path.
    std::string write(const std::string& relative, const std::string& content) const {
        std::string path = at(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string mkdir(const std::string& relative) const {
        std::filesystem::create_directories(at(relative));
        return at(relative);
    }
    std::string at(const std::string& relative) const { return relative.empty() ? root_ : root_ + "/" + relative; }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};
