// The project name and manifest version rules, at their boundaries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "project/project.h"
#include "project/project_internal.h"
#include "tests/support/rule_cases.h"

namespace {

// The cases set a 96-character maximum. Letters, digits, '_' and '-' are accepted, even a lone
// "-". An empty name is refused, as are dots (so "." and ".."), spaces, slashes and non-ASCII
// bytes.
TEST(Names, ProjectName) {
    expect_rule(project_name_is_valid, {
                                           {"app", true},
                                           {"My_App-2", true},
                                           {"-", true},
                                           {std::string(96, 'a'), true},
                                           {"", false},
                                           {std::string(97, 'a'), false},
                                           {".", false},
                                           {"..", false},
                                           {"a.b", false},
                                           {"a b", false},
                                           {"caf\xc3\xa9", false},
                                           {"a/b", false},
                                       });
}

// Only the exact lower-case "latest" or three dot-separated, all-digit, non-empty parts pass.
// Leading zeros and seven-digit parts are accepted here, while the registry's SemVer check in the
// download tests refuses "01.2.3" and "1.2.1234567".
TEST(Names, ManifestVersion) {
    expect_rule(manifest_version_is_valid, {
                                               {"latest", true},
                                               {"1.2.3", true},
                                               {"01.0.10", true},
                                               {"1.2.1234567", true},
                                               {"Latest", false},
                                               {"1.2", false},
                                               {"1.2.3.4", false},
                                               {"1..2", false},
                                               {"1.2.", false},
                                               {".1.2", false},
                                               {"1.2.x", false},
                                               {"1.2.3-rc", false},
                                               {"", false},
                                           });
}

}  // namespace
