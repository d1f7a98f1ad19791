// Registry transport: the base URL, one request through a child `curl`, its
// status and registry headers, the error line of an unsuccessful status, and
// the JSON helpers the commands share.
#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_json.h"

namespace {

constexpr const char* kDefaultRegistry = "https://registry.vexla.dev";
constexpr std::size_t kIntegrityLimit = 127;
constexpr std::size_t kVersionLimit = 63;
// Longest encoded query: the text stops at the byte that reaches this length.
constexpr std::size_t kEncodedQueryStop = 508;

// Most bytes of response headers kept; a server sending more is cut off.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// curl's descriptors, each a pipe: its config (with the token) on standard
// input and the request body on one more, so no secret ever lies in a file;
// the response body on standard output and the headers on a pipe of their own
// (chunked trailers go there too, so they never mix into the body).
constexpr int kConfigFd = 0;
constexpr int kBodyFd = 1;
constexpr int kHeaderFd = 3;
constexpr int kRequestBodyFd = 4;

// The value of a header line after its first ':' and the blanks after it.
std::string_view header_value(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// A registry header line: "x-vexla-" in any letter case and at least 19 bytes.
bool is_registry_header(std::string_view line) {
    static constexpr std::string_view kPrefix = "x-vexla-";
    if (line.size() < 19) return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (lower_ascii(line[i]) != kPrefix[i]) return false;
    }
    return true;
}

int status_of(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < line.size() && is_ascii_digit(line[i]) && status < 100000; ++i) {
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

// A host name or IPv4 address (letters, digits, '-' and '.'), or an IPv6
// literal in brackets.
bool base_host_is_plain(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) {
        std::string literal(host.substr(1, host.size() - 2));
        in6_addr address;
        return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
    }
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return is_ascii_letter_or_digit(c) || c == '-' || c == '.'; });
}

// A decimal port from 1 to 65535.
bool base_port_is_plain(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The base is pasted in front of fixed request paths and handed to curl, so
// it may hold nothing that changes what a URL names: no user info, query,
// fragment, percent escape or blank; brackets only around an IPv6 host.
bool base_url_is_plain(std::string_view text) {
    std::size_t scheme = text.starts_with("http://") ? 7 : text.starts_with("https://") ? 8 : 0;
    if (scheme == 0) return false;
    std::string_view rest = text.substr(scheme);
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view path = rest.substr(authority.size());
    std::size_t port_colon = authority.rfind(':');
    // A colon inside an IPv6 literal is no port separator.
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) != std::string_view::npos) {
        port_colon = std::string_view::npos;
    }
    std::string_view host = authority.substr(0, port_colon);
    if (!base_host_is_plain(host)) return false;
    if (port_colon != std::string_view::npos && !base_port_is_plain(authority.substr(port_colon + 1))) return false;
    return std::all_of(path.begin(), path.end(), [](char c) { return is_url_unreserved(c) || c == '/'; });
}

std::vector<std::string> curl_arguments(const char* method, const std::string& url, bool with_body, bool with_config) {
    // -q first: a user's .curlrc must not change our requests (a "fail" line
    // there would turn an error status into a failed run). -g: a URL is sent as
    // written, never expanded as a glob into many requests.
    std::vector<std::string> args = {"curl",
                                     "-q",
                                     "-g",
                                     "-sS",
                                     "--connect-timeout",
                                     "10",
                                     "--max-time",
                                     "30",
                                     "--proto",
                                     "=https,http",
                                     "-X",
                                     method,
                                     "-D",
                                     "/dev/fd/" + std::to_string(kHeaderFd),
                                     "-o",
                                     "-",
                                     "-H",
                                     "Accept: application/json"};
    if (with_body) {
        args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary",
                                 "@/dev/fd/" + std::to_string(kRequestBodyFd)});
    }
    if (with_config) args.insert(args.end(), {"-K", "-"});
    args.push_back(url);
    return args;
}

}  // namespace

bool registry_base_accept(std::string_view text, std::string& base) {
    if (text.size() > kRegistryBaseLimit) {
        registry_message(RegistryMessage::base_url_too_long);
        return false;
    }
    std::string_view trimmed = text;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (!base_url_is_plain(trimmed)) {
        registry_message(RegistryMessage::base_url_invalid, printable_text(text).c_str());
        return false;
    }
    base.assign(trimmed);
    return true;
}

bool registry_base_url(const char* option, std::string& base) {
    const char* chosen = option && *option ? option : non_empty_env("VEXLA_REGISTRY");
    return registry_base_accept(chosen ? chosen : kDefaultRegistry, base);
}

bool registry_token_is_valid(std::string_view token) {
    for (unsigned char byte : token) {
        if (is_control_byte(byte) || byte == ' ' || byte == '"' || byte == '\\') return false;
    }
    return true;
}

void registry_read_header_dump(std::string_view dump, RegistryResponse& response) {
    while (!dump.empty()) {
        std::size_t end = dump.find('\n');
        std::string_view line = dump.substr(0, end);
        dump = end == std::string_view::npos ? std::string_view{} : dump.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            response.status = status_of(line);
        } else if (is_registry_header(line)) {
            char kind = lower_ascii(line[8]);
            if (kind == 'i') response.integrity.assign(header_value(line).substr(0, kIntegrityLimit));
            if (kind == 'v') response.version.assign(header_value(line).substr(0, kVersionLimit));
        }
    }
}

bool registry_http_request(const char* method, const std::string& url, const std::string& token,
                           const std::string* body, RegistryResponse& response) {
    response = RegistryResponse{};
    if (!token.empty() && !registry_token_is_valid(token)) {
        registry_message(RegistryMessage::token_invalid);
        return false;
    }
    // The token reaches curl only through its config, never its command line.
    std::string config = token.empty() ? "" : "header = \"Authorization: Bearer " + token + "\"\n";
    std::vector<ChildInput> request;
    if (!token.empty()) request.push_back({kConfigFd, config});
    if (body) request.push_back({kRequestBodyFd, *body});
    std::vector<std::string> args = curl_arguments(method, url, body != nullptr, !token.empty());
    // Nothing beyond the limits is kept: a longer answer ends curl at once.
    std::vector<ChildOutput> answer = {{kBodyFd, kRegistryBodyLimit, {}}, {kHeaderFd, kHeaderLimit, {}}};
    int exit_code = run_process_piped(args, request, answer);
    if (answer[0].over_limit || answer[1].over_limit) {
        registry_message(RegistryMessage::response_unreadable);
        return false;
    }
    if (exit_code != 0) {
        registry_message(RegistryMessage::connect_failed, printable_text(url).c_str(), exit_code);
        return false;
    }
    registry_read_header_dump(answer[1].data, response);
    response.body = std::move(answer[0].data);
    return true;
}

bool registry_http_exchange(const char* method, const std::string& url, const std::string& token,
                            const std::string* body, int expected_status, RegistryResponse& response) {
    if (!registry_http_request(method, url, token, body, response)) return false;
    if (response.status == expected_status) return true;
    registry_report_http_error(response);
    return false;
}

bool registry_body_is_json(const std::string& body) {
    return body.find('\0') == std::string::npos && vexla_json_valid(body.c_str());
}

void registry_report_http_error(const RegistryResponse& response) {
    std::string error, message;
    if (registry_body_is_json(response.body)) {
        RegistryArena arena(64 * 1024);
        json_get_string_field(arena.get(), response.body.c_str(), "error", error, 128);
        json_get_string_field(arena.get(), response.body.c_str(), "message", message, 256);
    }
    if (error.empty() && message.empty()) {
        registry_message(RegistryMessage::http_error, response.status);
        return;
    }
    const char* separator = !error.empty() && !message.empty() ? " - " : "";
    registry_message(RegistryMessage::http_error_detail, response.status, printable_text(error).c_str(), separator,
                     printable_text(message).c_str());
}

std::string registry_api_url(const std::string& base, std::string_view path) {
    std::string url = base + "/api/v1/";
    url += path;
    return url;
}

std::string registry_percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char byte : text) {
        if (out.size() >= kEncodedQueryStop) break;
        if (is_url_unreserved(static_cast<char>(byte))) {
            out += static_cast<char>(byte);
        } else {
            append_percent_encoded(out, byte);
        }
    }
    return out;
}

const char* json_body_member(VexlaArena* arena, const std::string& body, const char* key) {
    if (!registry_body_is_json(body)) return nullptr;
    VexlaJsonResult member = vexla_json_get(arena, body.c_str(), key);
    return member.error || !member.flag ? nullptr : member.text;
}

bool json_get_string_field(VexlaArena* arena, const char* object, const char* key, std::string& out, std::size_t size) {
    out.clear();
    VexlaJsonResult member = vexla_json_get(arena, object, key);
    if (member.error || !member.flag) return false;
    VexlaJsonResult text = vexla_json_as_string(arena, member.text);
    if (text.error || !text.text) return false;
    out.assign(text.text, strnlen(text.text, size - 1));
    return true;
}

std::int64_t json_get_total_downloads(VexlaArena* arena, const char* object) {
    VexlaJsonResult member = vexla_json_get(arena, object, "total_downloads");
    if (member.error || !member.flag) return 0;
    VexlaJsonResult number = vexla_json_as_i64(member.text);
    return number.error ? 0 : number.integer;
}
