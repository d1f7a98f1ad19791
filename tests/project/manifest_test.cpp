/*
 * Checks manifest_find_root, which walks up from a file or a directory to the nearest ancestor
 * holding a vexla.toml that is not a directory, and reports that root in normalized form. The
 * cases cover nested projects, a path with '..' and a trailing slash, and starts with no project
 * above them or that do not exist.
 */
#include <string>

#include <gtest/gtest.h>

#include "project/project.h"
#include "tests/support/temp_dir.h"

TEST(ManifestFindRoot, FindsTheNearestEnclosingProjectFromAFileOrADirectory) {
    TempDir tmp;
    tmp.write_file("outer/vexla.toml", "[package]\nname = \"outer\"\n");
    tmp.write_file("outer/src/main.vxl", "");
    tmp.write_file("outer/inner/vexla.toml", "[package]\nname = \"inner\"\n");
    tmp.make_dirs("outer/inner/deep/er");
    tmp.make_dirs("outer/fake/vexla.toml");  // a directory is no manifest
    tmp.make_dirs("alone");

    struct Case {
        std::string start;
        bool found;
        std::string root;
    } cases[] = {
        {tmp / "outer", true, tmp / "outer"},
        {tmp / "outer/src/main.vxl", true, tmp / "outer"},
        {tmp / "outer/src/../src/", true, tmp / "outer"},
        {tmp / "outer/inner/deep/er", true, tmp / "outer/inner"},
        {tmp / "outer/fake", true, tmp / "outer"},
        {tmp / "alone", false, ""},
        {tmp / "missing", false, ""},
    };
    for (const Case& c : cases) {
        // The sentinel shows root is written only on success.
        std::string root = "untouched";
        EXPECT_EQ(manifest_find_root(c.start, root), c.found) << c.start;
        EXPECT_EQ(root, c.found ? c.root : "untouched") << c.start;
    }
}
