// Package registry client: the registry's JSON REST interface under
// <base>/api/v1, reached through a child `curl` for every request; package
// download with its integrity check; the commands search, info, add, remove,
// login and publish. A null registry means the default one.
//
// Everything here is private to registry/: the subsystem's entry points are in
// registry/registry.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "runtime/vexla_memory.h"

// ---- messages ----------------------------------------------------------------

// Every line the registry client prints besides the commands' results. The
// rows in registry/messages.cpp follow this order.
enum class RegistryMessage {
    connect_failed,
    response_unreadable,
    http_error_detail,
    http_error,
    base_url_invalid,
    base_url_too_long,
    token_invalid,
    search_unparsable,
    search_empty,
    info_name_invalid,
    add_spec_missing,
    add_name_invalid,
    add_version_invalid,
    add_no_manifest,
    add_manifest_failed,
    remove_name_invalid,
    remove_no_manifest,
    remove_manifest_failed,
    download_name_invalid,
    download_version_invalid,
    download_not_json,
    integrity_mismatch,
    locked_digest_mismatch,
    version_unresolved,
    files_missing,
    file_list_invalid,
    unsafe_path,
    directory_failed,
    deps_road_link,
    file_write_failed,
    home_missing,
    credentials_write_failed,
    publish_no_manifest,
    publish_name_invalid,
    publish_version_invalid,
    publish_entry_missing,
    publish_check_failed,
    publish_no_files,
    publish_read_failed,
    publish_not_utf8,
    publish_not_authenticated,
    publish_too_many_files,
    publish_too_large,
    publish_nul_byte,
    remove_delete_failed,
    // results on standard output
    search_heading,  // registry, count, rule
    search_row,      // name, version, downloads, description
    search_hint,
    info_title,  // name, version
    info_description,
    info_publisher,
    info_license,
    info_downloads,
    info_integrity,
    info_install,  // name, version
    added,         // name, version, integrity
    removed,
    username_prompt,
    password_prompt,
    logged_in,       // user name, registry
    dry_run_passed,  // name, version, file count, body size
    dry_run_file,
    published,  // name, version, integrity
    count,
};

const MessageRow<RegistryMessage>& registry_message_row(RegistryMessage id);

// Prints the row of `id` on its stream; the arguments fill its format. Text
// that comes from a server or a file must go through printable_text first.
// Standard output is flushed before an error line and after a result line, so
// that results stay before the error line also in one log.
template <class... Args>
void registry_message(RegistryMessage id, Args... args) {
    const MessageRow<RegistryMessage>& row = registry_message_row(id);
    if (row.stream == MessageStream::err) std::fflush(stdout);
    print_message(row, args...);
    if (row.stream == MessageStream::out) std::fflush(stdout);
}

// ---- names and versions ----------------------------------------------------------

// A registry package name, [a-z][a-z0-9_-]{1,63}.
bool registry_name_is_valid(std::string_view name);
// MAJOR.MINOR.PATCH, each 1 to 6 digits without a leading zero, 5 to 32 bytes.
bool semver_is_valid(std::string_view version);
// A file path inside a package that cannot leave it: "vexla.toml", "README.md",
// "LICENSE", or a printable "src/....vxl" without "..", "\", "//" or "/.".
bool package_path_is_safe(std::string_view path);

// ---- transport -------------------------------------------------------------------

// Bodies above this size are refused, on download and on upload alike.
constexpr std::size_t kRegistryBodyLimit = 4 * 1024 * 1024;
// A base URL must fit the system's 512-byte buffer with its NUL.
constexpr std::size_t kRegistryBaseLimit = 511;

// The result of one request.
struct RegistryResponse {
    int status = 0;         // HTTP status of the last status line, 0 when none was seen
    std::string body;       // the whole response body; may hold NUL bytes
    std::string integrity;  // the x-vexla-i... header, at most 127 bytes
    std::string version;    // the x-vexla-v... header, at most 63 bytes
};

// The registry base URL: the first non-empty of `option`, VEXLA_REGISTRY and
// the built-in default, with every trailing '/' removed. False after one line,
// before any request, when it is longer than kRegistryBaseLimit or is not
// http:// or https://, a host (name, IPv4 address or bracketed IPv6 literal),
// an optional :port from 1 to 65535 and an optional path of letters, digits,
// "-._~" and '/'.
bool registry_base_url(const char* option, std::string& base);
// The same checks and trimming for a base given as it stands (a dependency's
// registry).
bool registry_base_accept(std::string_view text, std::string& base);

// The URL of `path` ("packages/<name>", "auth/me", ...) under the registry's
// REST interface, which lies at <base>/api/v1.
std::string registry_api_url(const std::string& base, std::string_view path);

// A bearer token may go into curl's config: no quote, backslash, blank or
// control byte.
bool registry_token_is_valid(std::string_view token);

// One request through `curl`: `method` to `url`, with `token` as bearer token
// when non-empty and `body` as JSON request body when given. True when a
// response arrived (any status); false after at most one line when the request
// could not be made or its response not read. Request and answer travel
// through pipes, never a file, so neither the token nor a password in the body
// is ever on disk; a response body over kRegistryBodyLimit or more than
// 64 KiB of headers ends curl at once and the request fails.
bool registry_http_request(const char* method, const std::string& url, const std::string& token,
                           const std::string* body, RegistryResponse& response);

// Fills status, integrity and version from a dump of response headers: the
// last status line counts (after an interim response or a redirect).
void registry_read_header_dump(std::string_view dump, RegistryResponse& response);

// registry_http_request, and the answer must carry `expected_status` (200, or
// 201 for publish); any other is reported with registry_report_http_error.
// True only for the expected status.
bool registry_http_exchange(const char* method, const std::string& url, const std::string& token,
                            const std::string* body, int expected_status, RegistryResponse& response);

// The one error line for an unsuccessful status: the body's "error" and
// "message" members when it is JSON and names either, else the status alone.
void registry_report_http_error(const RegistryResponse& response);

// A query value percent-encoded: letters, digits and "-._~" stay, every other
// byte becomes %XX; the text stops at the byte that brings it to 508 bytes.
std::string registry_percent_encode(std::string_view text);

// ---- download --------------------------------------------------------------------

// What a verified download gives back.
struct DownloadedPackage {
    std::string source;     // the base URL used, without trailing '/'
    std::string version;    // the version received
    std::string integrity;  // "blake2b-256:" and the 64 hex digits of the body
    std::string resolved;   // the absolute directory <root>/.vexla/deps/<name>
};

// Downloads package `name` from `source` (empty: VEXLA_REGISTRY or the
// default) at `version` ("latest" or empty for the newest, else MAJOR.MINOR.PATCH),
// checks its digest, version, file count, file paths and contents, and only
// then replaces <root>/.vexla/deps/<name> with its files. With `locked`
// (vexla.lock's records), a version recorded from the same base must also have
// the recorded digest. False after one line.
bool registry_download(const std::string& root, std::string_view name, std::string_view source,
                       std::string_view version, DownloadedPackage& out, const LockRecords* locked = nullptr);

// ---- credentials --------------------------------------------------------------------

// What ~/.vexla/credentials.toml holds.
struct Credentials {
    std::string registry;  // the base URL the token was issued for
    std::string username;
    std::string token;
};

// Replaces the credentials file (mode 0600 whatever it was before); false
// after one line.
bool credentials_save(const Credentials& credentials);
// The token and registry keys of the credentials file; false without a word
// when there is no home directory or no readable file.
bool credentials_load(Credentials& credentials);
// A user name the registry reported may be stored between double quotes and
// printed: no '"' or '\\', and nothing printable_text would escape (controls,
// C1 and bidirectional controls, bytes that are not valid UTF-8).
bool registry_username_is_plain(std::string_view username);

// ---- JSON of registry bodies -------------------------------------------------------

// An arena for the JSON work of one command, made outside any runtime context.
class RegistryArena {
public:
    explicit RegistryArena(std::uint64_t block_size) : arena_(vexla_arena_create(block_size)) {}
    ~RegistryArena() { vexla_arena_destroy(arena_); }
    RegistryArena(const RegistryArena&) = delete;
    RegistryArena& operator=(const RegistryArena&) = delete;
    VexlaArena* get() const { return arena_; }

private:
    VexlaArena* arena_;
};

// True when `body` is one JSON text: valid, and no NUL byte anywhere in it.
bool registry_body_is_json(const std::string& body);
// The raw text of member `key` of a response body that is JSON; null when the
// body is no JSON object or has no such member.
const char* json_body_member(VexlaArena* arena, const std::string& body, const char* key);
// The string member `key` of a JSON object, cut to size - 1 bytes; false and
// an empty `out` when it is missing or no string.
bool json_get_string_field(VexlaArena* arena, const char* object, const char* key, std::string& out, std::size_t size);
// The integer member "total_downloads", 0 when it is missing or no integer.
std::int64_t json_get_total_downloads(VexlaArena* arena, const char* object);
