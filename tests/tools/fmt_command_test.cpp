// `vexla fmt -w` when the write fails part-way: a file-size limit on the child
// (tests run as root, so file modes would not stop the write).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FmtCommand, AWriteThatFailsPartWayKeepsTheOldFile) {
    TempDir dir;
    std::string original = "let   x=1;\n" + std::string(4000, '\n') + "let y   =2;\n";
    dir.write_file("a.vxl", original);
    std::string output;
    int status = -1;
    std::vector<std::string> args = {"prlimit", "--fsize=10", VEXLA_BINARY, "fmt", "-w", "a.vxl"};
    ASSERT_TRUE(run_process_capture(args, dir.path().c_str(), true, &output, 4096, &status));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "Error: could not write 'a.vxl'.\n");
    EXPECT_EQ(read_file(dir / "a.vxl"), original);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.vxl"}) << "no temporary file is left behind";
}

}  // namespace
