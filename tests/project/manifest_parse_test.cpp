// The strict manifest reader and the dependency-line rewriter on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "project/project_internal.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Forty hex characters mixing lower and upper case. The error cases drop one character, add one,
// or swap the first for the non-hex 'g' to check the pinned-rev rule on length and on characters.
const std::string kRev = "0123456789abcdef0123456789ABCDEF01234567";

// Keeps the return value, the parsed manifest and everything written to stderr during the parse,
// so error tests can compare whole messages byte for byte.
struct ParseResult {
    bool ok;
    Manifest manifest;
    std::string message;
};

// Rewrites vexla.toml on each call, so one TempDir can serve several parses in a row, as the limit
// tests do. Capture starts before manifest_parse and is read right after it, so every message the
// parse prints lands in result.message and none reaches the test log.
ParseResult parse_text(const TempDir& dir, const std::string& text) {
    dir.write_file("vexla.toml", text);
    ParseResult result;
    testing::internal::CaptureStderr();
    result.ok = manifest_parse(dir.path(), result.manifest);
    result.message = testing::internal::GetCapturedStderr();
    return result;
}

// One dependency as "kind source|rev|version".
std::string describe(const Dependency& dep) {
    // dep.kind is used directly as the index, so these labels follow the kind values in the
    // numeric order path, git, registry.
    static const char* kinds[] = {"path", "git", "registry"};
    // Fields with no value stay empty between the bars. For example, a registry entry at 1.2.3
    // with no registry gives "registry ||1.2.3", and a git entry gives "git <url>|<rev>|".
    return std::string(kinds[dep.kind]) + " " + dep.source + "|" + dep.rev + "|" + dep.version;
}

// The input covers several cases at once: a leading byte-order mark is skipped, '#' starts a
// comment after a header or a value but not inside a quoted string, blank lines are ignored, and
// an empty [dependencies] section is accepted.
TEST(ManifestParse, Fields) {
    TempDir dir;
    ParseResult r = parse_text(dir,
                               "\xEF\xBB\xBF# a comment\n"
                               "[package]   # the package\n"
                               "name = \"app\"  # trailing comment\n"
                               "\n"
                               "version = \"0.1.0\"\n"
                               "description = \"has # inside\"\n"
                               "license = \"MIT\"\n"
                               "keywords = \"a, b\"\n"
                               "repository = \"https://example.org/x\"\n"
                               "name = \"app2\"\n"
                               "[dependencies]\n");
    ASSERT_TRUE(r.ok) << r.message;
    // root is the directory handed to manifest_parse, not the path of the manifest file.
    EXPECT_EQ(r.manifest.root, dir.path());
    EXPECT_EQ(r.manifest.name, "app2") << "a repeated key overwrites";
    EXPECT_EQ(r.manifest.version, "0.1.0");
    // No entry key appears in the text, so this is the value used when the field is absent.
    EXPECT_EQ(r.manifest.entry, "src/main.vxl");
    EXPECT_EQ(r.manifest.description, "has # inside");
    EXPECT_EQ(r.manifest.license, "MIT");
    EXPECT_EQ(r.manifest.keywords, "a, b");
    EXPECT_EQ(r.manifest.repository, "https://example.org/x");
    EXPECT_TRUE(r.manifest.deps.empty());
}

// Bare strings that pass the version rule ("1.2.3", "latest") become registry entries. Any other
// string, including "1.2", which lacks a third part, becomes a path. In inline tables, path alone
// wins and other keys are ignored, version plus registry puts the registry in source, and git
// keeps its rev. [dependencies] may come before [package].
TEST(ManifestParse, Dependencies) {
    TempDir dir;
    ParseResult r = parse_text(dir,
                               "[dependencies]\n"
                               "reg = \"1.2.3\"\n"
                               "latest = \"latest\"\n"
                               "short = \"1.2\"\n"
                               "local = \"../lib\"\n"
                               "tpath = { path = \"p\", registry = \"ignored\" }\n"
                               "treg = { version = \"01.0.10\", registry = \"http://r\", rev = \"x\" }\n"
                               "tgit = { git = \"https://g/x.git\", rev = \"" +
                                   kRev +
                                   "\" }\n"
                                   "numfirst = { path = \"p2\", n = 5 }\n"
                                   "longest = \"" +
                                   std::string(4095, 'p') +
                                   "\"\n"
                                   "[package]\n"
                                   "name = \"app\"\n");
    ASSERT_TRUE(r.ok) << r.message;
    std::vector<std::string> got;
    // Entries are compared in file order as one vector, so a single failure shows every mismatch.
    for (const Dependency& dep : r.manifest.deps) got.push_back(dep.name + ": " + describe(dep));
    std::vector<std::string> expected = {
        "reg: registry ||1.2.3",
        "latest: registry ||latest",
        "short: path 1.2||",
        "local: path ../lib||",
        "tpath: path p||",
        "treg: registry http://r||01.0.10",
        "tgit: git https://g/x.git|" + kRev + "|",
        "numfirst: path p2||",
        "longest: path " + std::string(4095, 'p') + "||",
    };
    EXPECT_EQ(got, expected);
}

TEST(ManifestParse, Errors) {
    struct ErrorCase {
        std::string text;
        std::string message;  // after "Vexla manifest error: "; "@" stands for the manifest path
    } cases[] = {
        {"[package ]\n", "@:1 unknown section '[package ]'\n"},
        {"[[dependency]]\n", "@:1 unknown section '[[dependency]]'\n"},
        {"[package]\nname\n", "@:2 expected '='.\n"},
        {"name = \"x\"\n", "@:1 key 'name' outside any section.\n"},
        {"[package]\nname = \"a.b\"\n", "@:2 invalid package name.\n"},
        {"[package]\nname = \"a\\\"b\"\n", "@:2 invalid package name.\n"},
        {"[package]\nname = app\n", "@:2 invalid package name.\n"},
        {"[package]\nname = \"x\" y\n", "@:2 invalid package name.\n"},
        {"[package]\nname = \"" + std::string(97, 'a') + "\"\n", "@:2 invalid package name.\n"},
        {"[package]\nversion = \"" + std::string(64, '1') + "\"\n", "@:2 invalid version.\n"},
        {"[package]\nentry = \"\"\n", "@:2 invalid entry file.\n"},
        {"[package]\ndescription = \"" + std::string(512, 'd') + "\"\n", "@:2 invalid description.\n"},
        {"[package]\nlicense = \"x\n", "@:2 invalid license.\n"},
        {"[package]\nkeywords = 3\n", "@:2 invalid keywords.\n"},
        {"[package]\nrepository = \"\\\"\n", "@:2 invalid repository URL.\n"},
        {"[package]\nauthor = \"me\"\n", "@:2 unknown [package] field 'author'.\n"},
        {"[dependencies]\na.b = \"1.2.3\"\n", "@:2 invalid dependency name 'a.b'.\n"},
        {"[dependencies]\nx = \"1.0.0\"\nx = \"2.0.0\"\n", "duplicate dependency 'x'.\n"},
        {"[dependencies]\nx = \"\"\n", "@:2 invalid dependency value.\n"},
        {"[dependencies]\nx = \"" + std::string(4096, 'p') + "\"\n", "@:2 invalid dependency value.\n"},
        {"[dependencies]\nx = 5\n", "@:2 invalid dependency definition.\n"},
        {"[dependencies]\nx = { git = \"g\", path = \"p\", rev = \"" + kRev + "\" }\n",
         "@:2 dependency must specify 'version', 'path', or pinned 'git'+'rev'.\n"},
        {"[dependencies]\nx = { git = \"g\", version = \"1.0.0\", rev = \"" + kRev + "\" }\n",
         "@:2 dependency must specify 'version', 'path', or pinned 'git'+'rev'.\n"},
        {"[dependencies]\nx = { path = \"p\", version = \"1.0.0\" }\n",
         "@:2 dependency must specify 'version', 'path', or pinned 'git'+'rev'.\n"},
        {"[dependencies]\nx = { n = 5, path = \"p\" }\n",
         "@:2 dependency must specify 'version', 'path', or pinned 'git'+'rev'.\n"},
        {"[dependencies]\nx = { version = \"1.2\" }\n",
         "@:2 dependency must specify 'version', 'path', or pinned 'git'+'rev'.\n"},
        {"[dependencies]\nx = { git = \"g\", rev = \"" + kRev.substr(1) + "\" }\n",
         "@:2 git dependency requires a 40-character pinned 'rev' SHA.\n"},
        {"[dependencies]\nx = { git = \"g\", rev = \"" + kRev + "0\" }\n",
         "@:2 git dependency requires a 40-character pinned 'rev' SHA.\n"},
        {"[dependencies]\nx = { git = \"g\", rev = \"g" + kRev.substr(1) + "\" }\n",
         "@:2 git dependency requires a 40-character pinned 'rev' SHA.\n"},
        {"[dependencies]\nx = { git = \"g\" }\n", "@:2 git dependency requires a 40-character pinned 'rev' SHA.\n"},
        {"[package]\nversion = \"1.0.0\"\n", "[package] name field is required.\n"},
        {"[package]\n# " + std::string(5000, 'x') + "= \"x\"\nname = \"a\"\n[bad]\n", "@:4 unknown section '[bad]'\n"},
        {"[package]\nname = \"a\"\n\x01x = \"\"\n", "@:3 unknown [package] field '\\x01x'.\n"},
    };
    // A fresh TempDir per case keeps one case's manifest from leaking into the next.
    for (const ErrorCase& c : cases) {
        TempDir dir;
        ParseResult r = parse_text(dir, c.text);
        std::string expected = "Vexla manifest error: " + c.message;
        // '@' is replaced by the real manifest path. For example, "@:2 expected '='." becomes
        // "<dir>/vexla.toml:2 expected '='.". Messages without '@' are compared as written.
        std::size_t at = expected.find('@');
        if (at != std::string::npos) expected.replace(at, 1, dir / "vexla.toml");
        // Only the first 80 characters label a failure, so the 4096- and 5000-character inputs do
        // not flood the output.
        EXPECT_FALSE(r.ok) << c.text.substr(0, 80);
        EXPECT_EQ(r.message, expected) << c.text.substr(0, 80);
    }
}

// Each [package] text field at its longest accepted length and one byte over.
TEST(ManifestParse, FieldLengthLimits) {
    // field points at the Manifest member the key fills, so one loop can check the stored value
    // for every key.
    struct LimitCase {
        const char* key;
        std::size_t longest;
        std::string Manifest::*field;
        const char* error;
    } cases[] = {
        {"name", 96, &Manifest::name, "invalid package name"},
        {"version", 63, &Manifest::version, "invalid version"},
        {"entry", 4095, &Manifest::entry, "invalid entry file"},
        {"description", 511, &Manifest::description, "invalid description"},
        {"license", 63, &Manifest::license, "invalid license"},
        {"keywords", 255, &Manifest::keywords, "invalid keywords"},
        {"repository", 255, &Manifest::repository, "invalid repository URL"},
    };
    for (const LimitCase& c : cases) {
        TempDir dir;
        std::string longest(c.longest, 'a');
        // For the name case this writes name twice. The later value wins, as Fields shows, so the
        // stored name equals longest.
        std::string head = std::string("[package]\nname = \"p\"\n") + c.key + " = \"";
        ParseResult fits = parse_text(dir, head + longest + "\"\n");
        EXPECT_TRUE(fits.ok) << c.key << ": " << fits.message;
        EXPECT_EQ(fits.manifest.*c.field, longest) << c.key;
        // The same directory is reused, and parse_text overwrites the fits manifest with the
        // over-long one.
        ParseResult over = parse_text(dir, head + longest + "a\"\n");
        EXPECT_FALSE(over.ok) << c.key;
        EXPECT_EQ(over.message, "Vexla manifest error: " + dir / "vexla.toml" + ":3 " + c.error + ".\n") << c.key;
    }
}

// Sixty-four entries are accepted. A 65th line is refused with the limit message even though d0
// already exists, so the limit error is reported in place of the duplicate one. Neither message
// carries a line number.
TEST(ManifestParse, SixtyFifthDependencyExceedsTheLimitEvenAsADuplicate) {
    std::string text = "[package]\nname = \"a\"\n[dependencies]\n";
    for (int i = 0; i < 64; i++) text += "d" + std::to_string(i) + " = \"1.0.0\"\n";
    TempDir dir;
    ParseResult full = parse_text(dir, text);
    EXPECT_TRUE(full.ok) << full.message;
    EXPECT_EQ(full.manifest.deps.size(), 64u);
    ParseResult over = parse_text(dir, text + "d0 = \"1.0.0\"\n");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.message, "Vexla manifest error: dependency limit exceeded.\n");
}

// Both calls share one capture, so the two messages must appear in this order: a missing root
// directory first, then an existing root without a manifest, reported with the system's error
// text.
TEST(ManifestParse, MissingRootAndUnreadableManifest) {
    TempDir dir;
    Manifest manifest;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manifest_parse(dir / "missing", manifest));
    EXPECT_FALSE(manifest_parse(dir.path(), manifest));
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Vexla manifest error: project root not found: '" + dir / "missing" + "'\n" +
                           "Vexla manifest error: could not open '" + dir / "vexla.toml" +
                           "': No such file or directory\n");
}

// Lookups are case-sensitive and decode \" escapes, and the first of two equal keys wins. A
// non-string value before the key ends the search. An unterminated string or an empty table finds
// nothing. size must exceed the value's length: "abc" fails with 3 and fits with 4.
TEST(ManifestInlineTable, Lookups) {
    struct TableCase {
        std::string table;
        const char* key;
        std::size_t size;
        bool found;
        std::string value;
    } cases[] = {
        {"{ path = \"a\\\"b\", git = \"g\" }", "path", 64, true, "a\"b"},
        {"{ path = \"a\", path = \"b\" }", "path", 64, true, "a"},
        {"{path=\"a\"}", "Path", 64, false, ""},
        {"{ path = \"abc\" }", "path", 3, false, ""},
        {"{ path = \"abc\" }", "path", 4, true, "abc"},
        {"{ n = 1, path = \"a\" }", "path", 64, false, ""},
        {"{ path = \"a\", n = 1 }", "path", 64, true, "a"},
        {"{ path = \"" + std::string(4096, 'p') + "\" }", "path", 8192, false, ""},
        {"{ path = \"a", "path", 64, false, ""},
        {"{ }", "path", 64, false, ""},
    };
    for (const TableCase& c : cases) {
        // The sentinel shows that out is written only when the key is found.
        std::string out = "untouched";
        EXPECT_EQ(manifest_inline_table_get(c.table, c.key, out, c.size), c.found) << c.table.substr(0, 60);
        EXPECT_EQ(out, c.found ? c.value : "untouched") << c.table.substr(0, 60);
    }
}

// Edits touch only keys inside a [dependencies] section. A replacement or insertion is written in
// the form "name = value", and the whole key is matched, so bb is left alone. CRLF input comes
// back with LF endings. Removing an absent name still succeeds. A missing section is appended
// after a blank line, and a final newline is added first if the file lacks one.
TEST(ManifestSetDependency, Rewrites) {
    // A comment line of over 5000 bytes, used to show that long lines are copied whole rather than
    // split.
    const std::string kLong = "# " + std::string(5000, 'c') + "\n";
    struct SetCase {
        const char* what;
        std::string before;
        const char* name;
        const char* value;  // null removes
        bool result;
        std::string after;
    } cases[] = {
        {"insert at the end of the section", "[dependencies]\na = \"1.0.0\"\n[package]\nname = \"p\"\n", "b",
         "\"2.0.0\"", true, "[dependencies]\na = \"1.0.0\"\nb = \"2.0.0\"\n[package]\nname = \"p\"\n"},
        {"replace", "[package]\nname = \"p\"\n[dependencies]\nb= \"1.0.0\"\nbb = \"1.0.0\"\n", "b", "\"2.0.0\"", true,
         "[package]\nname = \"p\"\n[dependencies]\nb = \"2.0.0\"\nbb = \"1.0.0\"\n"},
        {"remove", "[dependencies]\r\n  b = \"1.0.0\"\r\nc = \"1.0.0\"\r\n", "b", nullptr, true,
         "[dependencies]\nc = \"1.0.0\"\n"},
        {"remove an absent name", "[package]\nname = \"p\"\n", "b", nullptr, true, "[package]\nname = \"p\"\n"},
        {"no section yet", "[package]\nname = \"p\"", "b", "\"1.0.0\"", true,
         "[package]\nname = \"p\"\n\n[dependencies]\nb = \"1.0.0\"\n"},
        {"header with a comment", "[dependencies] # deps\n[package]\n", "b", "\"1.0.0\"", true,
         "[dependencies] # deps\nb = \"1.0.0\"\n[package]\n"},
        {"a key outside the section is left", "[package]\nb = \"x\"\n[dependencies]\n", "b", nullptr, true,
         "[package]\nb = \"x\"\n[dependencies]\n"},
        {"a long line is kept whole", kLong + "[dependencies]\n", "b", "{ version = \"1.0.0\", registry = \"r\" }",
         true, kLong + "[dependencies]\nb = { version = \"1.0.0\", registry = \"r\" }\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[dependencies]\n", "b", "\"1.0.0\"", true,
         "\xEF\xBB\xBF[dependencies]\nb = \"1.0.0\"\n"},
        {"empty file", "", "b", "\"1.0.0\"", true, "\n[dependencies]\nb = \"1.0.0\"\n"},
        {"empty file, remove", "", "b", nullptr, false, ""},
        {"a vertical tab between key and '=' is white space, as the reader takes it",
         "[dependencies]\nb\v= \"1.0.0\"\nc = \"1.0.0\"\n", "b", nullptr, true, "[dependencies]\nc = \"1.0.0\"\n"},
        {"a form feed between key and '=': replaced in place, not appended",
         "[dependencies]\nb\f= \"1.0.0\"\nc = \"1.0.0\"\n", "b", "\"2.0.0\"", true,
         "[dependencies]\nb = \"2.0.0\"\nc = \"1.0.0\"\n"},
        {"a carriage return between key and '=': replaced in place, not appended", "[dependencies]\nb\r = \"1.0.0\"\n",
         "b", "\"2.0.0\"", true, "[dependencies]\nb = \"2.0.0\"\n"},
        {"an entry under a second [dependencies] header is replaced there and written once",
         "[dependencies]\na = \"1.0.0\"\n[package]\nname = \"p\"\n[dependencies]\nb = \"1.0.0\"\n", "b", "\"2.0.0\"",
         true, "[dependencies]\na = \"1.0.0\"\n[package]\nname = \"p\"\n[dependencies]\nb = \"2.0.0\"\n"},
    };
    for (const SetCase& c : cases) {
        TempDir dir;
        dir.write_file("vexla.toml", c.before);
        // value keeps the text alive for the call. A null c.value passes nullptr, which asks for
        // removal.
        std::string value = c.value ? c.value : "";
        EXPECT_EQ(manifest_set_dependency(dir.path(), c.name, c.value ? &value : nullptr), c.result) << c.what;
        EXPECT_EQ(read_file(dir / "vexla.toml"), c.after) << c.what;
    }
}

// The checked edit holds only if the edited text, read back by the parser, gives the intended
// entry. A 65th dependency, a value naming another version, a value whose newline injects another
// entry, or a disk file that no longer matches before all make it fail. With the last argument
// false, nothing is written.
TEST(ManifestSetDependency, AddsOnlyAnEditThatReadsBackAsMeant) {
    const std::string kPackage = "[package]\nname = \"p\"\n";
    std::string sixty_four = kPackage + "[dependencies]\n";
    for (int i = 0; i < 64; i++) sixty_four += "d" + std::to_string(i) + " = \"1.0.0\"\n";
    struct CheckedCase {
        const char* what;
        std::string before;    // parsed as the manifest the edit starts from
        std::string on_disk;   // vexla.toml when the edit runs
        const char* version;   // of the intended registry entry `b`
        const char* registry;  // its registry base, may be empty
        std::string value;
        bool holds;
        std::string after;  // written when the edit holds
    } cases[] = {
        {"a new entry", kPackage, kPackage, "1.0.0", "", "\"1.0.0\"", true,
         kPackage + "\n[dependencies]\nb = \"1.0.0\"\n"},
        {"a registry in an inline table", kPackage + "[dependencies]\nb = { path = \"lib\" }\n",
         kPackage + "[dependencies]\nb = { path = \"lib\" }\n", "latest", "http://127.0.0.1:8",
         "{ version = \"latest\", registry = \"http://127.0.0.1:8\" }", true,
         kPackage + "[dependencies]\nb = { version = \"latest\", registry = \"http://127.0.0.1:8\" }\n"},
        {"a 65th dependency does not read back", sixty_four, sixty_four, "1.0.0", "", "\"1.0.0\"", false, ""},
        {"a value that reads as another version", kPackage, kPackage, "1.0.0", "", "\"2.0.0\"", false, ""},
        {"a value that swallows the next entry's line", kPackage + "[dependencies]\nc = \"1.0.0\"\n",
         kPackage + "[dependencies]\nc = \"1.0.0\"\n", "1.0.0", "", "\"1.0.0\"\nc = \"9.0.0\"", false, ""},
        {"vexla.toml changed since it was read", kPackage, kPackage + "[dependencies]\nc = \"1.0.0\"\n", "1.0.0", "",
         "\"1.0.0\"", false, ""},
    };
    for (const CheckedCase& c : cases) {
        TempDir dir;
        dir.write_file("vexla.toml", c.before);
        Manifest before;
        // before is parsed from c.before, and then the file is replaced by on_disk to model a
        // change between reading and editing.
        ASSERT_TRUE(manifest_parse(dir.path(), before)) << c.what;
        dir.write_file("vexla.toml", c.on_disk);
        Dependency intended;
        intended.name = "b";
        intended.kind = DEP_KIND_REGISTRY;
        intended.version = c.version;
        intended.source = c.registry;
        // One capture spans both calls and must stay empty, so a failing check reports only
        // through its return value and prints nothing, not even from the re-parse.
        testing::internal::CaptureStderr();
        EXPECT_EQ(manifest_set_dependency_checked(dir.path(), before, intended, c.value, false), c.holds) << c.what;
        EXPECT_EQ(read_file(dir / "vexla.toml"), c.on_disk) << c.what << ": a trial writes nothing";
        // The trial and the real run must agree. Only the real run writes, and only when the edit
        // holds.
        EXPECT_EQ(manifest_set_dependency_checked(dir.path(), before, intended, c.value, true), c.holds) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(read_file(dir / "vexla.toml"), c.holds ? c.after : c.on_disk) << c.what;
    }
}

// The link named vexla.toml is replaced by a regular file holding the edited text, and its target
// keeps its old contents. A project directory that does not exist makes the edit return false.
TEST(ManifestSetDependency, ReplacesAShippedLinkAndNeverWritesItsTarget) {
    TempDir dir;
    dir.write_file("outside.toml", "[package]\nname = \"p\"\n");
    dir.make_dirs("project");
    fs::create_symlink(dir / "outside.toml", dir / "project/vexla.toml");
    std::string value = "\"1.0.0\"";
    EXPECT_TRUE(manifest_set_dependency(dir / "project", "b", &value));
    EXPECT_EQ(read_file(dir / "outside.toml"), "[package]\nname = \"p\"\n");
    EXPECT_FALSE(fs::is_symlink(dir / "project/vexla.toml"));
    EXPECT_EQ(read_file(dir / "project/vexla.toml"), "[package]\nname = \"p\"\n\n[dependencies]\nb = \"1.0.0\"\n");
    EXPECT_FALSE(manifest_set_dependency(dir / "missing", "b", &value));
}

}  // namespace
