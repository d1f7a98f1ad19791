// What curl's header dump tells the client: the status of the last response
// and the registry's own headers, whatever their letter case.
#include <gtest/gtest.h>

#include <string>

#include "registry/registry_internal.h"

namespace {

// One header dump and what parsing it must leave. status stays 0 when no status line with a number
// is found, and integrity and version stay "" when no matching header is seen.
struct DumpCase {
    const char* what;
    const char* dump;
    int status;
    const char* integrity;
    const char* version;
};

// The status comes from the last status line, so redirects and interim answers before it are
// ignored. Lines may end in LF or CRLF. A header line is read without any status line before it.
const DumpCase kDumps[] = {
    {"a plain answer", "HTTP/1.1 200 OK\r\nX-Vexla-Integrity: blake2b-256:ab\r\nX-Vexla-Version: 1.2.3\r\n\r\n", 200,
     "blake2b-256:ab", "1.2.3"},
    {"a redirect before the answer", "HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200, "", ""},
    {"an interim answer before the real one", "HTTP/1.1 100 Continue\r\n\r\nHTTP/2 404\r\n\r\n", 404, "", ""},
    {"any letter case, blanks and tabs after the colon",
     "HTTP/1.1 200 OK\nX-VEXLA-INTEGRITY:\t  value  \nx-vexla-VERSION:2.0.0\n", 200, "value", "2.0.0"},
    {"a later header overwrites an earlier one", "x-vexla-integrity: one\nx-vexla-integrity: two\n", 0, "two", ""},
    {"lines under 19 bytes are no registry headers", "X-Vexla-I: short\nx-vexla-v:  1.0.0\n", 0, "", ""},
    {"the ninth letter alone picks the field", "x-vexla-ident: abcdefgh\nx-vexla-other: 1.0.0\n", 0, "abcdefgh", ""},
    {"no status line", "Content-Type: text/plain\r\n", 0, "", ""},
    {"a status line without a number", "HTTP/1.1 OK\r\n", 0, "", ""},
};

// Each case starts from a fresh RegistryResponse, so no field keeps a value from an earlier case.
TEST(RegistryHeaderDump, StatusAndRegistryHeaders) {
    for (const DumpCase& c : kDumps) {
        RegistryResponse response;
        registry_read_header_dump(c.dump, response);
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(response.integrity, c.integrity) << c.what;
        EXPECT_EQ(response.version, c.version) << c.what;
    }
}

// Longer values are cut, not refused: 200 bytes of integrity keep 127, and 100 bytes of version
// keep 63.
TEST(RegistryHeaderDump, ValuesAreCutToTheirFields) {
    RegistryResponse response;
    std::string dump = "x-vexla-integrity: " + std::string(200, 'i') + "\nx-vexla-version: " + std::string(100, 'v');
    registry_read_header_dump(dump, response);
    EXPECT_EQ(response.integrity, std::string(127, 'i'));
    EXPECT_EQ(response.version, std::string(63, 'v'));
}

}  // namespace
