// The registry's name, version and package path rules, at their boundaries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "registry/registry_internal.h"
#include "tests/support/rule_cases.h"

namespace {

// Cases sit on both sides of each limit. Length is 2 to 64 characters: "a" plus 63 b's (64)
// passes, one more fails, and so does "a" alone. The first character must be a lowercase letter,
// so "9ab" and "_ab" fail. After it, digits, "-" and "_" pass, but an uppercase letter or "."
// anywhere does not.
TEST(Names, RegistryName) {
    expect_rule(registry_name_is_valid, {
                                            {"ab", true},
                                            {"vexla-slug", true},
                                            {"a_9", true},
                                            {"a" + std::string(63, 'b'), true},
                                            {"a", false},
                                            {"a" + std::string(64, 'b'), false},
                                            {"9ab", false},
                                            {"_ab", false},
                                            {"Abc", false},
                                            {"abC", false},
                                            {"a.b", false},
                                            {"", false},
                                        });
}

// Exactly three dot-separated numbers with no empty part, no prefix and no suffix. A part may not
// start with 0 unless it is 0 itself, and it may have at most six digits: 999999 passes and
// 1234567 fails.
TEST(Names, StrictVersion) {
    expect_rule(semver_is_valid, {
                                     {"1.2.3", true},
                                     {"0.0.0", true},
                                     {"10.20.30", true},
                                     {"999999.999999.999999", true},
                                     {"01.2.3", false},
                                     {"1.02.0", false},
                                     {"1.2.1234567", false},
                                     {"1.2", false},
                                     {"1.2.3.4", false},
                                     {"1.2.3.", false},
                                     {".12.3", false},
                                     {"12.3.", false},
                                     {"v1.2.3", false},
                                     {"1.2.3-rc1", false},
                                     {"latest", false},
                                     {"1..3", false},
                                 });
}

// Only a few top-level files (matched with case, so "license" fails) or a .vxl file under src/
// pass. "src/" plus 152 a's plus ".vxl" is 160 bytes and passes; one more a fails. Empty stems,
// "..", leading dots, empty segments, spaces, backslashes, absolute paths, other folders, other
// extensions and bytes above 0x7f are all refused.
TEST(Names, PackagePath) {
    expect_rule(package_path_is_safe, {
                                          {"vexla.toml", true},
                                          {"README.md", true},
                                          {"LICENSE", true},
                                          {"src/a.vxl", true},
                                          {"src/a/b.vxl", true},
                                          {"src/" + std::string(152, 'a') + ".vxl", true},
                                          {"src/" + std::string(153, 'a') + ".vxl", false},
                                          {"src/.vxl", false},
                                          {"src/../x.vxl", false},
                                          {"src/a..b.vxl", false},
                                          {"src/.hidden.vxl", false},
                                          {"src//x.vxl", false},
                                          {"src/a b.vxl", false},
                                          {"src\\x.vxl", false},
                                          {"docs/x.vxl", false},
                                          {"src/x.txt", false},
                                          {"/etc/x.vxl", false},
                                          {"src/\xc3\xa9.vxl", false},
                                          {"license", false},
                                      });
}

}  // namespace
