// Package download against the registry double: what is refused, with which
// line, before anything is written; and what a verified package leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "registry/registry_internal.h"
#include "tests/support/files.h"
#include "tests/support/registry_double.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every file below `dir`, relative and sorted.
std::vector<std::string> files_below(const std::string& dir) {
    // A directory that does not exist yields an empty list. Only regular files are listed, so
    // directories such as src never appear. Sorting makes comparisons independent of iteration
    // order.
    std::vector<std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// files shows whether the old copy survived or was replaced. temporary holds full paths of
// anything left in the project's tmp directory.
struct Outcome {
    bool ok;
    std::string errors;
    DownloadedPackage package;
    std::vector<std::string> files;      // under .vexla/deps/<name> afterwards
    std::vector<std::string> temporary;  // left in TMPDIR afterwards
};

// Downloads `name` at `version` from a double with `config` into a project
// that already holds an old copy of the package.
Outcome download(const std::string& config, const std::string& name, const std::string& version) {
    // Every call starts from a new project holding old.txt in the package's deps directory, so a
    // refused download must leave exactly that file behind.
    TempDir project;
    project.write_file(".vexla/deps/" + name + "/old.txt", "old copy\n");
    project.make_dirs("tmp");
    ScopedEnv env;
    // TMPDIR points inside the project, so temporary files the download leaves are visible here
    // and removed with the TempDir.
    env.set("TMPDIR", project / "tmp");
    RegistryDouble registry(project, config);
    Outcome outcome;
    testing::internal::CaptureStderr();
    outcome.ok = registry_download(project.path(), name, registry.base(), version, outcome.package);
    outcome.errors = testing::internal::GetCapturedStderr();
    outcome.files = files_below(project / (".vexla/deps/" + name));
    // Every entry left in tmp is recorded; the tests expect none.
    for (const auto& entry : fs::directory_iterator(project / "tmp")) outcome.temporary.push_back(entry.path());
    return outcome;
}

const std::vector<std::string> kOldCopy = {"old.txt"};
// The integrity string the unaltered vexla-slug package should yield. It matches the expected line
// in the tamper case below.
const char* const kSlugDigest = "blake2b-256:2447af9b1fc6f9688c9f0efbf5e6af9f6b4d0b746bb8f6c9c9f2e80b39e37528";

struct RefusedCase {
    const char* what;
    const char* config;
    const char* name;
    const char* version;
    const char* errors;
};

// config selects a fault in the registry double, and an empty version asks for none. Each case
// fixes the exact stderr text. A 401 with an empty body prints only the status, while a 404 also
// prints the code and message the body carries.
const RefusedCase kRefused[] = {
    {"a changed byte", "fault tamper", "vexla-slug", "",
     "Vexla security error: package 'vexla-slug' failed BLAKE2b-256 integrity verification!\n"
     "  Expected (server): blake2b-256:2447af9b1fc6f9688c9f0efbf5e6af9f6b4d0b746bb8f6c9c9f2e80b39e37528\n"
     "  Computed         : blake2b-256:826442c00085a1d1b41bc8a6630fc9af5403a4f0a434b411af26a9f5ec410ef1\n"},
    {"another version than asked for", "fault other-version", "vexla-slug", "1.0.0",
     "Vexla registry error: failed to resolve package version.\n"},
    {"no strict version in the body or the header", "fault bad-versions", "vexla-slug", "latest",
     "Vexla registry error: failed to resolve package version.\n"},
    {"no files member", "fault no-files", "vexla-slug", "",
     "Vexla registry error: package is missing 'files' field.\n"},
    {"no files", "fault files 0", "vexla-slug", "", "Vexla registry error: invalid package file list.\n"},
    {"33 files", "fault files 33", "vexla-slug", "", "Vexla registry error: invalid package file list.\n"},
    {"a path out of the package", "fault path src/../../x.vxl", "vexla-slug", "",
     "Vexla security error: rejected unsafe package file path: 'src/../../x.vxl'\n"},
    {"an absolute path", "fault path /etc/x.vxl", "vexla-slug", "",
     "Vexla security error: rejected unsafe package file path: '/etc/x.vxl'\n"},
    {"an empty path part", "fault path src//x.vxl", "vexla-slug", "",
     "Vexla security error: rejected unsafe package file path: 'src//x.vxl'\n"},
    {"a backslash", "fault path src\\x.vxl", "vexla-slug", "",
     "Vexla security error: rejected unsafe package file path: 'src\\x.vxl'\n"},
    {"a hidden file", "fault path src/.hidden.vxl", "vexla-slug", "",
     "Vexla security error: rejected unsafe package file path: 'src/.hidden.vxl'\n"},
    {"a body that is not JSON", "fault not-json", "vexla-slug", "",
     "Vexla registry error: package 'vexla-slug' returned invalid JSON.\n"},
    {"a NUL byte after the JSON", "fault nul-after-json", "vexla-slug", "",
     "Vexla registry error: package 'vexla-slug' returned invalid JSON.\n"},
    {"a body over 4 MiB", "fault huge", "vexla-slug", "", "Vexla registry error: failed to read response.\n"},
    {"an empty 401 answer", "fault status 401", "vexla-slug", "", "Vexla registry error (HTTP 401)\n"},
    {"an unknown version", "", "vexla-slug", "3.0.0",
     "Vexla registry error (HTTP 404): not_found - package 'vexla-slug@3.0.0' not found\n"},
    {"a leading zero", "", "vexla-slug", "01.2.3",
     "Vexla registry error: invalid SemVer version '01.2.3' for 'vexla-slug'.\n"},
    {"a seven-digit part", "", "vexla-slug", "1.2.1234567",
     "Vexla registry error: invalid SemVer version '1.2.1234567' for 'vexla-slug'.\n"},
    {"an upper-case name", "", "Vexla", "", "Vexla registry error: invalid package name.\n"},
};

// For every refusal, the old copy must be intact and no temporary file may remain, so refusals
// happen before the deps directory is changed and any temporaries are removed.
TEST(RegistryDownload, RefusedPackagesLeaveTheOldCopy) {
    for (const RefusedCase& c : kRefused) {
        Outcome outcome = download(c.config, c.name, c.version);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.errors, c.errors) << c.what;
        EXPECT_EQ(outcome.files, kOldCopy) << c.what;
        EXPECT_EQ(outcome.temporary, std::vector<std::string>{}) << c.what;
    }
}

// With no version asked, vexla-slug resolves to 1.4.0. old.txt is gone and only the package's
// three files remain.
TEST(RegistryDownload, AVerifiedPackageReplacesTheOldCopy) {
    Outcome outcome = download("", "vexla-slug", "");
    ASSERT_TRUE(outcome.ok) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(outcome.package.version, "1.4.0");
    EXPECT_EQ(outcome.package.integrity, kSlugDigest);
    EXPECT_TRUE(outcome.package.resolved.ends_with("/.vexla/deps/vexla-slug")) << outcome.package.resolved;
    EXPECT_EQ(outcome.files, (std::vector<std::string>{"README.md", "src/lib.vxl", "vexla.toml"}));
    EXPECT_EQ(outcome.temporary, std::vector<std::string>{});
}

struct AcceptedCase {
    const char* what;
    const char* config;
    const char* name;
    const char* version;
    const char* resolved_version;
    std::vector<std::string> files;
};

// "latest" for json-kit resolves to 0.2.0 and brings a nested src file. A missing integrity header
// is still accepted. When the body's version is not strict, the header's version is used.
const AcceptedCase kAccepted[] = {
    {"files in sub-directories of src",
     "",
     "json-kit",
     "latest",
     "0.2.0",
     {"README.md", "src/kit/parse.vxl", "src/lib.vxl", "vexla.toml"}},
    {"an asked version", "", "vexla-slug", "1.0.0", "1.0.0", {"README.md", "src/lib.vxl", "vexla.toml"}},
    {"no integrity header",
     "fault no-integrity",
     "vexla-slug",
     "",
     "1.4.0",
     {"README.md", "src/lib.vxl", "vexla.toml"}},
    {"the header's version when the body's is not strict",
     "fault bad-body-version",
     "vexla-slug",
     "1.4.0",
     "1.4.0",
     {"README.md", "src/lib.vxl", "vexla.toml"}},
};

TEST(RegistryDownload, AcceptedVariants) {
    for (const AcceptedCase& c : kAccepted) {
        Outcome outcome = download(c.config, c.name, c.version);
        EXPECT_TRUE(outcome.ok) << c.what << ": " << outcome.errors;
        EXPECT_EQ(outcome.package.version, c.resolved_version) << c.what;
        EXPECT_EQ(outcome.files, c.files) << c.what;
        EXPECT_TRUE(outcome.package.integrity.starts_with("blake2b-256:")) << c.what;
    }
}

// Thirty-two files is accepted. The refused cases show that 33 and 0 files fail.
TEST(RegistryDownload, ThirtyTwoFilesAreWritten) {
    Outcome outcome = download("fault files 32", "vexla-slug", "");
    EXPECT_TRUE(outcome.ok) << outcome.errors;
    EXPECT_EQ(outcome.files.size(), 32u);
}

// A deps directory that is a directory symlink is refused with a security message, and the linked
// directory keeps only its own file.
TEST(RegistryDownload, ALinkedDepsDirectoryIsNeverWrittenThrough) {
    TempDir project, outside;
    outside.write_file("vexla-slug/keep.txt", "mine\n");
    fs::create_directories(project / ".vexla");
    fs::create_directory_symlink(outside.path(), project / ".vexla/deps");
    RegistryDouble registry(project, "");
    DownloadedPackage package;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(registry_download(project.path(), "vexla-slug", registry.base(), "", package));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Vexla security error: '" + project.path() +
                  "/.vexla/deps' is a symbolic link; nothing is written through it.\n");
    EXPECT_EQ(files_below(outside.path()), (std::vector<std::string>{"vexla-slug/keep.txt"}));
}

}  // namespace
