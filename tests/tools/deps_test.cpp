// Locating dependencies without fetching: only what is already in place.
#include <gtest/gtest.h>

#include <string>

#include "project/project.h"
#include "tests/support/temp_dir.h"
#include "tools/tool_support.h"

namespace {

TEST(DepFetch, WithoutFetchingFindsOnlyWhatIsInPlace) {
    TempDir dir;
    dir.make_dirs(".vexla/deps/here");
    dir.make_dirs("libs/local");
    struct LocateCase {
        DepKind kind;
        const char* name;
        const char* source;
        bool found;
        std::string resolved;
    } cases[] = {
        {DEP_KIND_GIT, "here", "https://example.org/x.git", true, dir / ".vexla/deps/here"},
        {DEP_KIND_REGISTRY, "here", "", true, dir / ".vexla/deps/here"},
        {DEP_KIND_GIT, "absent", "https://example.org/x.git", false, ""},
        {DEP_KIND_REGISTRY, "absent", "", false, ""},
        {DEP_KIND_PATH, "local", "libs/local/", true, dir / "libs/local"},
    };
    for (const LocateCase& c : cases) {
        Dependency dep;
        dep.kind = c.kind;
        dep.name = c.name;
        dep.source = c.source;
        EXPECT_EQ(dep_fetch(dir.path(), dep, false), c.found) << c.name;
        EXPECT_EQ(dep.resolved, c.resolved) << c.name;
    }
}

}  // namespace
