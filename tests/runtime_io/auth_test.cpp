// Password hashes, random tokens and BLAKE2b-256 digests.
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include <argon2.h>
#include <gtest/gtest.h>

#include "runtime_io_helpers.h"
#include "vexla_auth.h"

namespace {

// Hashing stays fast with the smallest memory setting the runtime accepts.
class Passwords : public ::testing::Test {
protected:
    // The variable is set before every test of this fixture, so each hash made here uses 4096 KiB;
    // env_ also sets and unsets it per case in MemorySettingFromTheEnvironment.
    void SetUp() override { env_.set("VEXLA_ARGON2_MEM_KIB", "4096"); }
    ScopedEnv env_;
};

// An encoded Argon2 hash made directly by the library, with any parameters.
std::string library_hash(argon2_type type, uint32_t passes, uint32_t memory_kib, uint32_t lanes,
                         const std::string& password) {
    // A fixed salt makes each call's output depend only on its arguments, which lets a test hash
    // with any type, passes, memory and lanes, including ones the runtime itself would not pick.
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    char encoded[256];
    // No raw output is kept (nullptr), only the encoded string. The 32-byte length and version
    // 0x13 match what the runtime's own hashes show as 43 hash digits and v=19.
    int rc = argon2_hash(passes, memory_kib, lanes, password.data(), password.size(), salt, sizeof salt, nullptr, 32,
                         encoded, sizeof encoded, type, ARGON2_VERSION_13);
    EXPECT_EQ(rc, ARGON2_OK);
    return encoded;
}

TEST_F(Passwords, HashesDifferAndBothVerify) {
    ASSERT_TRUE(run_in_context([] {
        VexlaAuthResult first = vexla_auth_hash_password(nullptr, "correct horse");
        VexlaAuthResult second = vexla_auth_hash_password(nullptr, "correct horse");
        ASSERT_EQ(first.error, nullptr);
        ASSERT_EQ(second.error, nullptr);
        // m=4096 comes from SetUp, and t=2 and p=1 are what the runtime writes. 22 unpadded base64
        // digits hold the 16-byte salt and 43 hold the 32-byte hash.
        EXPECT_TRUE(std::regex_match(
            first.text, std::regex(R"(\$argon2id\$v=19\$m=4096,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
            << first.text;
        EXPECT_STRNE(first.text, second.text) << "every hash has its own salt";

        EXPECT_TRUE(vexla_auth_verify_password(first.text, "correct horse"));
        EXPECT_TRUE(vexla_auth_verify_password(second.text, "correct horse"));
        // A changed letter, a prefix, the empty password and null all verify as false rather than
        // raising an error.
        EXPECT_FALSE(vexla_auth_verify_password(first.text, "correct horsE"));
        EXPECT_FALSE(vexla_auth_verify_password(first.text, "correct hors"));
        EXPECT_FALSE(vexla_auth_verify_password(first.text, ""));
        EXPECT_FALSE(vexla_auth_verify_password(first.text, nullptr));
    }));
}

// The length limit counts bytes, not characters. 254 p plus a two-byte letter is 256 bytes and is
// accepted; 255 p plus it is 257 bytes and is refused, though it is only 256 characters. 128 p
// followed by 64 lone lead bytes is invalid UTF-8.
TEST_F(Passwords, PasswordRules) {
    struct PasswordCase {
        std::string password;
        const char* error;
    } cases[] = {
        {std::string(256, 'p'), nullptr},
        {std::string(128, 'p') + std::string(64, '\xc3'), "auth_invalid_password"},
        {std::string(254, 'p') + "\xc3\xa9", nullptr},  // 256 bytes, 255 characters
        {std::string(257, 'p'), "auth_password_too_long"},
        {std::string(255, 'p') + "\xc3\xa9", "auth_password_too_long"},
        {"", "auth_invalid_password"},
        {"\xff", "auth_invalid_password"},
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const PasswordCase& c : cases) {
            SCOPED_TRACE(c.password.size());
            VexlaAuthResult result = vexla_auth_hash_password(vexla_get_active_arena(), c.password.c_str());
            EXPECT_STREQ(result.error, c.error);
            // text and error never appear together: text is null exactly when a code is set.
            EXPECT_EQ(result.text == nullptr, c.error != nullptr);
            if (result.text) {
                EXPECT_TRUE(vexla_auth_verify_password(result.text, c.password.c_str()));
            }
        }
        EXPECT_STREQ(vexla_auth_hash_password(nullptr, nullptr).error, "auth_invalid_password");
    }));
}

// The variable is read as leading decimal digits, and anything after them is ignored. A value
// outside 4096 to 262144 KiB, one that does not start with a digit, or no value at all gives
// 16384.
TEST_F(Passwords, MemorySettingFromTheEnvironment) {
    struct MemoryCase {
        const char* value;  // nullptr: unset
        const char* memory;
    } cases[] = {
        {"4096", "m=4096,"},
        {"8192kib", "m=8192,"},  // what follows the digits is ignored
        {"4095", "m=16384,"},
        {"262145", "m=16384,"},
        {"99999999999999999999999999", "m=16384,"},  // saturates instead of wrapping
        {"18446744073709555712", "m=16384,"},        // 2^64 + 4096 would wrap to 4096
        {"abc", "m=16384,"},
        {" 4096", "m=16384,"},
        {"+4096", "m=16384,"},
        {"", "m=16384,"},
        {nullptr, "m=16384,"},
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const MemoryCase& c : cases) {
            SCOPED_TRACE(c.value ? c.value : "<unset>");
            if (c.value) env_.set("VEXLA_ARGON2_MEM_KIB", c.value);
            else env_.unset("VEXLA_ARGON2_MEM_KIB");
            VexlaAuthResult result = vexla_auth_hash_password(nullptr, "pw");
            ASSERT_EQ(result.error, nullptr);
            // The match includes the comma so that m=4096 cannot be found inside a longer number
            // such as m=40960.
            EXPECT_NE(std::strstr(result.text, c.memory), nullptr) << result.text;
        }
    }));
}

// Verification reads passes, memory and lanes from the stored string, so a hash made with t=3,
// m=8192 and p=2 still checks out.
TEST_F(Passwords, HashesMadeWithOtherSettingsStillVerify) {
    std::string other_memory = library_hash(Argon2_id, 3, 8192, 2, "secret");
    EXPECT_TRUE(vexla_auth_verify_password(other_memory.c_str(), "secret"));
    EXPECT_FALSE(vexla_auth_verify_password(other_memory.c_str(), "Secret"));
}

// Only the argon2id variant is accepted. Hashes of the same password made with argon2i or argon2d,
// the variant name in capitals, and strings missing the salt or hash or carrying a non-numeric
// memory all verify as false.
TEST_F(Passwords, OtherVariantsAndMalformedHashesAreFalse) {
    std::string argon2i = library_hash(Argon2_i, 2, 4096, 1, "secret");
    std::string argon2d = library_hash(Argon2_d, 2, 4096, 1, "secret");
    const char* refused[] = {
        argon2i.c_str(),
        argon2d.c_str(),
        "",
        nullptr,
        "secret",
        "$argon2id$",
        "$argon2id$v=19$m=4096,t=2,p=1$",
        "$argon2id$v=19$m=abc,t=2,p=1$AQIDBAUGBwgJCgsMDQ4PEA$AAAA",
        "$ARGON2ID$v=19$m=4096,t=2,p=1$AQIDBAUGBwgJCgsMDQ4PEA$AAAA",
    };
    for (const char* hash : refused)
        EXPECT_FALSE(vexla_auth_verify_password(hash, "secret")) << (hash ? hash : "<null>");
}

// A stored hash may ask at most what the largest hash this runtime makes asks
// (262144 KiB, the top of VEXLA_ARGON2_MEM_KIB), plus a margin in passes and
// lanes; beyond that it is refused without hashing. How fast the refusal is
// is measured by bench/auth_bench.
TEST_F(Passwords, CostlyParametersAreRefusedBeforeHashing) {
    // Each bound is tried at its value, and passes and lanes also one over: 4 passes and 8 lanes
    // verify, while 5 and 9 do not.
    struct CostCase {
        const char* name;
        uint32_t passes, memory_kib, lanes;
        bool verifies;
    } cases[] = {
        {"memory at the bound", 1, 262144, 1, true}, {"passes at the bound", 4, 4096, 1, true},
        {"lanes at the bound", 1, 4096, 8, true},    {"passes over the bound", 5, 4096, 1, false},
        {"lanes over the bound", 1, 4096, 9, false},
    };
    for (const CostCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hash = library_hash(Argon2_id, c.passes, c.memory_kib, c.lanes, "pw");
        EXPECT_EQ(vexla_auth_verify_password(hash.c_str(), "pw"), c.verifies) << hash;
    }

    // Memory over the bound, and numbers past 32 bits, are written into a
    // genuine hash: making such a hash would cost what the bound avoids.
    std::string genuine = library_hash(Argon2_id, 2, 4096, 1, "pw");
    ASSERT_TRUE(vexla_auth_verify_password(genuine.c_str(), "pw"));
    // The password is right and the rest of each string is genuine, so a false result shows that
    // the parameters alone cause the refusal. 4294967295 is the largest 32-bit value, and
    // 99999999999999999999 passes 64 bits.
    const std::pair<const char*, const char*> crafted_cases[] = {
        {"m=4096", "m=262145"},
        {"m=4096", "m=1048576"},
        {"m=4096", "m=4294967295"},
        {"m=4096", "m=99999999999999999999"},
        {"t=2", "t=16"},
        {"t=2", "t=4294967295"},
        {"p=1", "p=16"},
    };
    for (const auto& [from, to] : crafted_cases) {
        std::string crafted = genuine;
        // Unpadded base64 has no '=', so neither the salt nor the hash can contain the searched
        // text, and the replacement lands in the parameter field.
        crafted.replace(crafted.find(from), std::strlen(from), to);
        EXPECT_FALSE(vexla_auth_verify_password(crafted.c_str(), "pw")) << crafted;
    }
}

// Lengths from 16 to 64 bytes are accepted, and others give auth_invalid_token_length with no
// text. A token is two lowercase hex digits per byte, and two calls give different tokens.
TEST(Tokens, LengthsAndDigits) {
    ASSERT_TRUE(run_in_context([] {
        for (int32_t bytes : {15, 65, 0, -1}) {
            VexlaAuthResult result = vexla_auth_random_token(nullptr, bytes);
            EXPECT_STREQ(result.error, "auth_invalid_token_length") << bytes;
            EXPECT_EQ(result.text, nullptr);
        }
        for (int32_t bytes : {16, 32, 64}) {
            VexlaAuthResult first = vexla_auth_random_token(vexla_get_active_arena(), bytes);
            VexlaAuthResult second = vexla_auth_random_token(vexla_get_active_arena(), bytes);
            ASSERT_EQ(first.error, nullptr);
            EXPECT_TRUE(std::regex_match(first.text, std::regex("[0-9a-f]{" + std::to_string(2 * bytes) + "}")))
                << first.text;
            EXPECT_STRNE(first.text, second.text);
        }
    }));
}

TEST(Digests, MatchB2sumOutput) {
    // Expected values from `printf ... | b2sum -l 256`.
    const char* empty = "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8";
    ASSERT_TRUE(run_in_context([&] {
        // A null token hashes like the empty one.
        EXPECT_STREQ(vexla_auth_token_hash(nullptr, ""), empty);
        EXPECT_STREQ(vexla_auth_token_hash(nullptr, nullptr), empty);
        EXPECT_STREQ(vexla_auth_token_hash(vexla_get_active_arena(), "abc"),
                     "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
        // The token digest stops at a NUL; the explicit length does not.
        EXPECT_STREQ(vexla_auth_token_hash(nullptr, std::string("abc\0def", 7).c_str()),
                     "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
        // The explicit length takes the zero byte in, so a, NUL, b is hashed as three bytes.
        EXPECT_STREQ(vexla_auth_blake2b_256_hex(nullptr, "a\0b", 3),
                     "f2c67fb755da2d22dea00c49aa161fa4457ada51c50260da341260b4752f74d1");
        EXPECT_STREQ(vexla_auth_blake2b_256_hex(nullptr, nullptr, 0), empty);
    }));
}

}  // namespace
