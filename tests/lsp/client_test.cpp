// A whole editor session driven by the protocol library that editors' clients
// are built on (js/session.mjs). Needs Node.js with the package of js/,
// installed by scripts/setup.sh; skipped when either is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScripts = fs::path(VEXLA_TEST_DIR) / "js";

std::string missing_node_tools() {
    if (std::system("command -v node >/dev/null 2>&1") != 0) return "node is not installed";
    if (!fs::exists(kScripts / "node_modules" / "vscode-languageserver-protocol"))
        return "the package of tests/lsp/js is not installed (scripts/setup.sh)";
    return "";
}

TEST(LspClient, AFullSessionThroughTheProtocolLibrary) {
    std::string missing = missing_node_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    TempDir dir;
    dir.write_file("app/lib/util.vxl", "fn topla(a: i32, b: i32) -> i32 {\n    return a + b;\n}\n");
    std::string command =
        "timeout 120 node " + (kScripts / "session.mjs").string() + " " VEXLA_BINARY " '" + dir.path() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("ok exit status 0"), std::string::npos) << output;
}

}  // namespace
