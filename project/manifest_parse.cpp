// The strict reader of vexla.toml: two sections, string values, inline tables
// for dependencies, one message for the first fault.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "project/project.h"
#include "project/project_internal.h"

namespace {

// Each enumerator before `count` picks the row at its own position in kMessages. The format of
// that row decides how it is raised: rows that begin "%s:%d" go through fail() with the path and
// line, and the others through fail_without_line() or print_message() with only what their own
// conversions ask for.
enum class ManifestMessage {
    root_not_found,
    cannot_open,
    unknown_section,
    expected_equals,
    invalid_name,
    invalid_version,
    invalid_entry,
    invalid_description,
    invalid_license,
    invalid_keywords,
    invalid_repository,
    unknown_package_field,
    key_outside_section,
    invalid_dependency_name,
    dependency_limit,
    duplicate_dependency,
    invalid_dependency_value,
    dependency_needs_source,
    git_needs_rev,
    invalid_dependency_definition,
    name_required,
    count,
};

// Each row gives the stream and two format strings for one message. Both strings of a row take the
// same conversions, so one argument list suits either. For example, unknown_section needs the
// path, the line number and the printable header text.
constexpr MessageRow<ManifestMessage> kMessages[] = {
    {ManifestMessage::root_not_found, MessageStream::err, "Vexla manifest hatasi: proje koku bulunamadi: '%s'\n",
     "Vexla manifest error: project root not found: '%s'\n"},
    {ManifestMessage::cannot_open, MessageStream::err, "Vexla manifest hatasi: '%s' acilamadi: %s\n",
     "Vexla manifest error: could not open '%s': %s\n"},
    {ManifestMessage::unknown_section, MessageStream::err, "Vexla manifest hatasi: %s:%d bilinmeyen bolum '%s'\n",
     "Vexla manifest error: %s:%d unknown section '%s'\n"},
    {ManifestMessage::expected_equals, MessageStream::err, "Vexla manifest hatasi: %s:%d '=' bekleniyordu.\n",
     "Vexla manifest error: %s:%d expected '='.\n"},
    {ManifestMessage::invalid_name, MessageStream::err, "Vexla manifest hatasi: %s:%d gecersiz paket adi.\n",
     "Vexla manifest error: %s:%d invalid package name.\n"},
    {ManifestMessage::invalid_version, MessageStream::err, "Vexla manifest hatasi: %s:%d gecersiz surum.\n",
     "Vexla manifest error: %s:%d invalid version.\n"},
    {ManifestMessage::invalid_entry, MessageStream::err, "Vexla manifest hatasi: %s:%d gecersiz giris dosyasi.\n",
     "Vexla manifest error: %s:%d invalid entry file.\n"},
    {ManifestMessage::invalid_description, MessageStream::err, "Vexla manifest hatasi: %s:%d gecersiz aciklama.\n",
     "Vexla manifest error: %s:%d invalid description.\n"},
    {ManifestMessage::invalid_license, MessageStream::err, "Vexla manifest hatasi: %s:%d gecersiz lisans.\n",
     "Vexla manifest error: %s:%d invalid license.\n"},
    {ManifestMessage::invalid_keywords, MessageStream::err,
     "Vexla manifest hatasi: %s:%d gecersiz anahtar kelimeler.\n", "Vexla manifest error: %s:%d invalid keywords.\n"},
    {ManifestMessage::invalid_repository, MessageStream::err, "Vexla manifest hatasi: %s:%d gecersiz depo adresi.\n",
     "Vexla manifest error: %s:%d invalid repository URL.\n"},
    {ManifestMessage::unknown_package_field, MessageStream::err,
     "Vexla manifest hatasi: %s:%d bilinmeyen [package] alani '%s'.\n",
     "Vexla manifest error: %s:%d unknown [package] field '%s'.\n"},
    {ManifestMessage::key_outside_section, MessageStream::err,
     "Vexla manifest hatasi: %s:%d bolum disi anahtar '%s'.\n",
     "Vexla manifest error: %s:%d key '%s' outside any section.\n"},
    {ManifestMessage::invalid_dependency_name, MessageStream::err,
     "Vexla manifest hatasi: %s:%d gecersiz bagimlilik adi '%s'.\n",
     "Vexla manifest error: %s:%d invalid dependency name '%s'.\n"},
    {ManifestMessage::dependency_limit, MessageStream::err, "Vexla manifest hatasi: bagimlilik siniri asildi.\n",
     "Vexla manifest error: dependency limit exceeded.\n"},
    {ManifestMessage::duplicate_dependency, MessageStream::err, "Vexla manifest hatasi: yinelenen bagimlilik '%s'.\n",
     "Vexla manifest error: duplicate dependency '%s'.\n"},
    {ManifestMessage::invalid_dependency_value, MessageStream::err,
     "Vexla manifest hatasi: %s:%d gecersiz bagimlilik degeri.\n",
     "Vexla manifest error: %s:%d invalid dependency value.\n"},
    {ManifestMessage::dependency_needs_source, MessageStream::err,
     "Vexla manifest hatasi: %s:%d bagimlilik 'version', 'path' veya sabit 'git'+'rev' icermelidir.\n",
     "Vexla manifest error: %s:%d dependency must specify 'version', 'path', or pinned 'git'+'rev'.\n"},
    {ManifestMessage::git_needs_rev, MessageStream::err,
     "Vexla manifest hatasi: %s:%d git bagimliligi 40 karakterlik sabit 'rev' SHA gerektirir.\n",
     "Vexla manifest error: %s:%d git dependency requires a 40-character pinned 'rev' SHA.\n"},
    {ManifestMessage::invalid_dependency_definition, MessageStream::err,
     "Vexla manifest hatasi: %s:%d gecersiz bagimlilik tanimi.\n",
     "Vexla manifest error: %s:%d invalid dependency definition.\n"},
    {ManifestMessage::name_required, MessageStream::err, "Vexla manifest hatasi: [package] name alani zorunludur.\n",
     "Vexla manifest error: [package] name field is required.\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, ManifestMessage::count>());

// Field sizes of the manifest's records, terminating NUL included: a value
// holds at most one byte less.
constexpr std::size_t kNameSize = 128;
// Versions, licenses and revs read with this size hold at most 63 bytes. plain_dependency also
// cuts a registry version to that length.
constexpr std::size_t kShortSize = 64;
constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kDescriptionSize = 512;
constexpr std::size_t kTextSize = 256;
// Unlike the sizes above, this is an exact count of characters. A git rev must be exactly 40 hex
// digits, and reading it with kShortSize (at most 63 bytes) leaves room for that.
constexpr std::size_t kRevLength = 40;

// Only these bytes may form a key inside an inline table. Any other byte ends the key, and the
// lookup then fails unless '=' follows after white space.
bool is_key_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '-'; }

// A [package] key, the field it fills, its size and the message of a bad value.
struct PackageField {
    std::string_view key;
    // A pointer to member, so that package_key can store any of the string fields through one
    // `manifest_.*field.field` assignment.
    std::string Manifest::*field;
    std::size_t size;
    ManifestMessage error;
};

// package_key scans this list in order, and a key not listed is an unknown field. A key given
// twice is not refused: the later value replaces the earlier one.
const PackageField kPackageFields[] = {
    {"name", &Manifest::name, kNameSize, ManifestMessage::invalid_name},
    {"version", &Manifest::version, kShortSize, ManifestMessage::invalid_version},
    {"entry", &Manifest::entry, kPathSize, ManifestMessage::invalid_entry},
    {"description", &Manifest::description, kDescriptionSize, ManifestMessage::invalid_description},
    {"license", &Manifest::license, kShortSize, ManifestMessage::invalid_license},
    {"keywords", &Manifest::keywords, kTextSize, ManifestMessage::invalid_keywords},
    {"repository", &Manifest::repository, kTextSize, ManifestMessage::invalid_repository},
};

// The section stays none until the first header, so a key before any header is an error.
enum class Section { none, package, dependencies };

// The parser fills the caller's Manifest through a reference as lines go by, so a failed parse
// leaves the fields read up to the fault in place. Both public callers reset the Manifest first.
// One parser serves one text, because the section and line state are never reset.
class ManifestParser {
public:
    ManifestParser(Manifest& manifest, std::string path, bool speak)
        : manifest_(manifest), path_(std::move(path)), speak_(speak) {}

    bool parse(std::string_view text) {
        int number = 0;
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            number++;
            // This is set before parse_line so that any fail() during the line reports this
            // number.
            line_ = number;
            std::string_view content = manifest_line_content(line);
            if (content.empty()) continue;
            if (!parse_line(content)) return false;
        }
        // The name is checked only after every line, so it may appear anywhere in [package]. The
        // message carries no line, because no single line is at fault.
        if (manifest_.name.empty()) return fail_without_line(ManifestMessage::name_required);
        return true;
    }

private:
    Manifest& manifest_;
    std::string path_;
    bool speak_;  // false: a trial read that prints nothing
    int line_ = 0;
    Section section_ = Section::none;

    bool fail(ManifestMessage id) {
        if (speak_) print_message(kMessages, id, path_.c_str(), line_);
        return false;
    }
    // The offending text goes through printable_text before it is printed.
    bool fail(ManifestMessage id, std::string_view text) {
        if (speak_) print_message(kMessages, id, path_.c_str(), line_, printable_text(text).c_str());
        return false;
    }
    // This is for messages whose format has no path or line. `text` fills their single '%s', if
    // they have one.
    bool fail_without_line(ManifestMessage id, const char* text = nullptr) {
        if (speak_) print_message(kMessages, id, text);
        return false;
    }

    // A header must match exactly after the comment cut and trimming, so "[ package ]" is an
    // unknown section. A section may be opened again, and entries in a second [dependencies] are
    // still checked against earlier names.
    bool parse_line(std::string_view content) {
        if (content.front() == '[') {
            if (content == "[package]") section_ = Section::package;
            else if (content == "[dependencies]") section_ = Section::dependencies;
            else return fail(ManifestMessage::unknown_section, content);
            return true;
        }
        std::string_view key, value;
        // A line without '=' fails here, before the section is looked at, so even text before the
        // first header reports expected_equals.
        if (!manifest_split_entry(content, key, value)) return fail(ManifestMessage::expected_equals);
        switch (section_) {
        case Section::none: return fail(ManifestMessage::key_outside_section, key);
        case Section::package: return package_key(key, value);
        case Section::dependencies: return dependency(key, value);
        }
        // This is reached only with a value outside the three sections.
        return false;
    }

    bool package_key(std::string_view key, std::string_view value) {
        for (const PackageField& field : kPackageFields) {
            if (field.key != key) continue;
            std::string text;
            bool ok = manifest_parse_quoted(value, text, field.size);
            // Only the name and the entry get a check beyond the size limit: the name must pass
            // project_name_is_valid, and the entry must not be empty.
            if (ok && field.field == &Manifest::name) ok = project_name_is_valid(text);
            if (ok && field.field == &Manifest::entry) ok = !text.empty();
            if (!ok) return fail(field.error);
            manifest_.*field.field = std::move(text);
            return true;
        }
        return fail(ManifestMessage::unknown_package_field, key);
    }

    bool dependency(std::string_view key, std::string_view value) {
        // The checks run in this order: the name, then the count limit, then duplicates. Once
        // kManifestDependencyMax entries are held, the next entry reports the limit even if it
        // repeats an earlier name.
        if (!project_name_is_valid(key)) return fail(ManifestMessage::invalid_dependency_name, key);
        if (manifest_.deps.size() >= kManifestDependencyMax)
            return fail_without_line(ManifestMessage::dependency_limit);
        for (const Dependency& earlier : manifest_.deps) {
            if (earlier.name == key)
                return fail_without_line(ManifestMessage::duplicate_dependency, earlier.name.c_str());
        }
        Dependency dep;
        dep.name = std::string(key);
        // The first byte of the value chooses its form: a quote means a plain string, a brace
        // means an inline table, and anything else is refused.
        bool ok = value.starts_with('"')   ? plain_dependency(value, dep)
                  : value.starts_with('{') ? table_dependency(value, dep)
                                           : fail(ManifestMessage::invalid_dependency_definition);
        if (ok) manifest_.deps.push_back(std::move(dep));
        return ok;
    }

    // "1.2.3" or "latest" asks the registry; any other text is a directory.
    bool plain_dependency(std::string_view value, Dependency& dep) {
        // "1.2.3" or "latest" becomes a registry version. Any other non-empty text, such as
        // "../web", becomes a path taken as written.
        std::string text;
        if (!manifest_parse_quoted(value, text, kPathSize) || text.empty())
            return fail(ManifestMessage::invalid_dependency_value);
        if (manifest_version_is_valid(text)) {
            dep.kind = DEP_KIND_REGISTRY;
            dep.version = text.substr(0, kShortSize - 1);
        } else {
            dep.kind = DEP_KIND_PATH;
            dep.source = std::move(text);
        }
        return true;
    }

    bool table_dependency(std::string_view value, Dependency& dep) {
        std::string path, git, rev, version, registry;
        // Each key is looked up on its own and the first member with that key wins; members with
        // other keys are ignored. A malformed table or an oversized value reads as an absent key.
        bool has_path = manifest_inline_table_get(value, "path", path, kPathSize);
        bool has_git = manifest_inline_table_get(value, "git", git, kPathSize);
        bool has_rev = manifest_inline_table_get(value, "rev", rev, kShortSize);
        bool has_version = manifest_inline_table_get(value, "version", version, kShortSize);
        bool has_registry = manifest_inline_table_get(value, "registry", registry, kPathSize);
        // The order of the checks decides which form wins. A path excludes git, version and rev,
        // and a registry beside a path is ignored. Without git, a valid version is required. With
        // git, version is refused and a rev of exactly 40 hex digits is required, so { git = "u",
        // rev = "abc" } reports git_needs_rev.
        if (has_path && has_git) return fail(ManifestMessage::dependency_needs_source);
        if (has_path) {
            if (path.empty() || has_version || has_rev) return fail(ManifestMessage::dependency_needs_source);
            dep.kind = DEP_KIND_PATH;
            dep.source = std::move(path);
            return true;
        }
        if (!has_git) {
            if (!has_version || !manifest_version_is_valid(version))
                return fail(ManifestMessage::dependency_needs_source);
            dep.kind = DEP_KIND_REGISTRY;
            dep.version = std::move(version);
            if (has_registry) dep.source = std::move(registry);
            return true;
        }
        if (has_version || git.empty()) return fail(ManifestMessage::dependency_needs_source);
        bool rev_ok = has_rev && rev.size() == kRevLength;
        // Every byte must have a hex value. rev_ok stays false once any byte fails, and the loop
        // leaves an empty rev false.
        for (char c : rev) rev_ok = rev_ok && hex_digit_value(c) >= 0;
        if (!rev_ok) return fail(ManifestMessage::git_needs_rev);
        dep.kind = DEP_KIND_GIT;
        dep.source = std::move(git);
        dep.rev = std::move(rev);
        return true;
    }
};

// Editors on some systems begin the file with a UTF-8 byte-order mark.
bool parse_manifest_text(std::string_view text, const std::string& path, Manifest& manifest, bool speak) {
    // The mark is dropped before splitting, so the first line's content starts with its own text
    // and the line numbers stay the same.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return ManifestParser(manifest, path, speak).parse(text);
}

}  // namespace

// Cuts the line at the first '#' outside double quotes and trims the rest. Inside a string, a
// backslash skips the next byte, so in `name = "a\"#b"` the '#' stays. A string that ends in a
// lone backslash stops the scan and keeps the whole line.
std::string_view manifest_line_content(std::string_view line) {
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (in_string && c == '\\') {
            if (i + 1 == line.size()) break;
            i++;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == '#' && !in_string) {
            line = line.substr(0, i);
            break;
        }
    }
    return trim_white_space(line);
}

// The split is at the first '=', so the value may itself hold '='. A line such as "= x" gives an
// empty key, which then fails as a name or as an unknown field.
bool manifest_split_entry(std::string_view content, std::string_view& key, std::string_view& value) {
    std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return false;
    key = trim_white_space(content.substr(0, equals));
    value = trim_white_space(content.substr(equals + 1));
    return true;
}

// A backslash takes the next byte literally, with no translation such as \n. `size` counts a
// terminating NUL, so with size 64 the 64th byte fails the check at 853. Only white space may
// follow the closing quote.
bool manifest_parse_quoted(std::string_view value, std::string& out, std::size_t size) {
    std::size_t i = 0;
    while (i < value.size() && is_white_space(value[i])) i++;
    if (i == value.size() || value[i] != '"') return false;
    std::string text;
    for (i++; i < value.size(); i++) {
        char c = value[i];
        if (c == '"') break;
        if (c == '\\') {
            if (++i == value.size()) return false;
            c = value[i];
        }
        if (text.size() + 1 >= size) return false;
        text += c;
    }
    if (i == value.size()) return false;  // unterminated
    if (!trim_white_space(value.substr(i + 1)).empty()) return false;
    out = std::move(text);
    return true;
}

// Scans members left to right, skipping white space, commas and '{' between them, and stops at '}'
// or at the end. Every value must be a quoted string, so one value of another form ends the whole
// lookup with false. `size` limits only the value of the wanted key.
bool manifest_inline_table_get(std::string_view table, std::string_view key, std::string& out, std::size_t size) {
    // Strings inside an inline table hold at most this many bytes.
    constexpr std::size_t kValueMax = 4095;
    std::size_t i = 0;
    for (;;) {
        while (i < table.size() && (is_white_space(table[i]) || table[i] == ',' || table[i] == '{')) i++;
        if (i == table.size() || table[i] == '}') return false;
        std::size_t key_start = i;
        while (i < table.size() && is_key_char(table[i])) i++;
        if (i == table.size()) return false;
        std::string_view found = table.substr(key_start, i - key_start);
        while (i < table.size() && is_white_space(table[i])) i++;
        if (i == table.size() || table[i] != '=') return false;
        i++;
        while (i < table.size() && is_white_space(table[i])) i++;
        if (i == table.size() || table[i] != '"') return false;
        std::string value;
        for (i++;; i++) {
            if (i == table.size()) return false;
            char c = table[i];
            if (c == '"') break;
            if (c == '\\') {
                if (++i == table.size()) return false;
                c = table[i];
            }
            // Every value, wanted or not, is limited to kValueMax bytes, so an overlong value of
            // any member ends the lookup.
            if (value.size() == kValueMax) return false;
            value += c;
        }
        i++;
        if (found == key) {
            // A wanted value of `size` bytes or more gives false, the same answer as an absent
            // key.
            if (value.size() >= size) return false;
            out = std::move(value);
            return true;
        }
    }
}

// This is the speaking reader: a fault in the root, in the file or in its text is printed. The
// ReadFailure kinds become errno values for the message: open keeps errno from the failed open,
// not_regular becomes EISDIR, too_large becomes EFBIG, and a failed read becomes EIO.
bool manifest_parse(const std::string& root, Manifest& manifest) {
    manifest = Manifest{};
    if (!path_resolve(root, manifest.root)) {
        print_message(kMessages, ManifestMessage::root_not_found, root.c_str());
        return false;
    }
    std::string path, text;
    // A failed join returns false without a message.
    if (!path_join(path, manifest.root, "vexla.toml")) return false;
    ReadFailure failure = ReadFailure::none;
    if (!read_file_limited(path, text, kFileReadLimit, &failure)) {
        int number = failure == ReadFailure::open          ? errno
                     : failure == ReadFailure::not_regular ? EISDIR
                     : failure == ReadFailure::too_large   ? EFBIG
                                                           : EIO;
        print_message(kMessages, ManifestMessage::cannot_open, path.c_str(), std::strerror(number));
        return false;
    }
    return parse_manifest_text(text, path, manifest, true);
}

// Same as manifest_parse, but on text already in hand, with the caller choosing whether faults are
// printed. A root that does not resolve fails silently here.
bool manifest_parse_text(const std::string& root, std::string_view text, Manifest& manifest, bool speak) {
    manifest = Manifest{};
    std::string path;
    if (!path_resolve(root, manifest.root) || !path_join(path, manifest.root, "vexla.toml")) return false;
    return parse_manifest_text(text, path, manifest, speak);
}

// Finds the project from `start_dir`, or "." when it is null, and parses its manifest, which
// prints any fault. The entry is joined to the resolved root and resolved in turn. When that
// fails, or the result reaches kPathLimit bytes, `out` gets the entry as written and missing is
// returned.
ProjectEntry project_entry_path(const char* start_dir, std::string& out) {
    std::string root, entry, resolved;
    Manifest manifest;
    if (!manifest_find_root(start_dir ? start_dir : ".", root)) return ProjectEntry::no_project;
    if (!manifest_parse(root, manifest)) return ProjectEntry::manifest_error;
    if (!path_join(entry, manifest.root, manifest.entry) || !path_resolve(entry, resolved) ||
        resolved.size() >= kPathLimit) {
        out = manifest.entry;
        return ProjectEntry::missing;
    }
    out = std::move(resolved);
    return ProjectEntry::found;
}
