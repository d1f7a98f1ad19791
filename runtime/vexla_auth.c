#include "vexla_auth.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include <argon2.h>
#include <sodium.h>

#include "vexla_support.h"
#include "vexla_text.h"

#define MAX_PASSWORD_BYTES 256
#define SALT_BYTES 16
#define HASH_BYTES 32
#define ENCODED_HASH_BUFFER 256
#define HASH_PASSES 2
#define HASH_LANES 1
#define DEFAULT_MEMORY_KIB 16384u
#define MIN_MEMORY_KIB 4096u
#define MAX_MEMORY_KIB 262144u
#define MIN_TOKEN_BYTES 16
#define MAX_TOKEN_BYTES 64
#define DIGEST_BYTES 32

/* The most a stored hash may ask of verification: the largest hash this
 * runtime makes (any memory setting, HASH_PASSES, HASH_LANES) with a margin.
 * Anything beyond is no hash of ours, and verifying it would hold the
 * one-threaded server and pass the run's memory limit. */
#define VERIFY_MAX_MEMORY_KIB MAX_MEMORY_KIB
#define VERIFY_MAX_PASSES 4u
#define VERIFY_MAX_LANES 8u

static const char ARGON2ID_PREFIX[] = "$argon2id$";

static VexlaAuthResult auth_error(const char *code) {
    VexlaAuthResult result = {0};
    result.error = code;
    return result;
}

static VexlaAuthResult auth_text(const char *text) {
    VexlaAuthResult result = {0};
    result.text = text;
    return result;
}

/* Fills the buffer from the kernel's generator; false when it cannot. */
static bool random_bytes(uint8_t *buffer, size_t length) {
    size_t filled = 0;
    while (filled < length) {
        ssize_t got = getrandom(buffer + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += (size_t)got;
    }
    return true;
}

/* Two lower-case hex digits per byte, high nibble first, into a new arena string. */
static char *hex_text(VexlaArena *arena, const uint8_t *bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    char *text = vexla_arena_alloc(arena ? arena : vexla_get_active_arena(), length * 2 + 1);
    for (size_t i = 0; i < length; i++) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    text[length * 2] = '\0';
    return text;
}

/* Leading ASCII digits as a number that stops growing once past limit;
 * false when there are no digits. */
static bool read_decimal(const char **cursor, uint64_t limit, uint64_t *value) {
    const char *p = *cursor;
    uint64_t number = 0;
    while (is_ascii_digit((unsigned char)*p)) {
        if (number <= limit) number = number * 10 + (uint64_t)(*p - '0');
        p++;
    }
    if (p == *cursor) return false;
    *cursor = p;
    *value = number;
    return true;
}

/* VEXLA_ARGON2_MEM_KIB's leading digits when they give 4096..262144, else the default. */
static uint32_t hash_memory_kib(void) {
    const char *text = getenv("VEXLA_ARGON2_MEM_KIB");
    uint64_t value = 0;
    if (text == NULL || !read_decimal(&text, MAX_MEMORY_KIB, &value)) return DEFAULT_MEMORY_KIB;
    if (value < MIN_MEMORY_KIB || value > MAX_MEMORY_KIB) return DEFAULT_MEMORY_KIB;
    return (uint32_t)value;
}

VexlaAuthResult vexla_auth_hash_password(VexlaArena *arena, const char *password) {
    if (password == NULL || password[0] == '\0' || !vexla_text_valid(password)) {
        return auth_error("auth_invalid_password");
    }
    size_t length = strlen(password);
    if (length > MAX_PASSWORD_BYTES) return auth_error("auth_password_too_long");

    uint8_t salt[SALT_BYTES];
    if (!random_bytes(salt, sizeof salt)) return auth_error("auth_rng_failed");
    char encoded[ENCODED_HASH_BUFFER];
    int rc = argon2id_hash_encoded(HASH_PASSES, hash_memory_kib(), HASH_LANES, password, length, salt, sizeof salt,
                                   HASH_BYTES, encoded, sizeof encoded);
    if (rc != ARGON2_OK) return auth_error("auth_hash_failed");
    return auth_text(vexla_string_copy(arena, encoded));
}

/* Reads "name=<digits>" followed by the separator. */
static bool read_parameter(const char **cursor, const char *name, char separator, uint64_t *value) {
    size_t name_length = strlen(name);
    if (strncmp(*cursor, name, name_length) != 0) return false;
    *cursor += name_length;
    if (!read_decimal(cursor, UINT32_MAX, value) || **cursor != separator) return false;
    (*cursor)++;
    return true;
}

/* The cost parameters written in an encoded hash are within what this
 * runtime ever uses, with room for hashes made by other settings. */
static bool hash_cost_acceptable(const char *encoded) {
    const char *cursor = encoded + strlen(ARGON2ID_PREFIX);
    uint64_t version, memory, passes, lanes;
    if (strncmp(cursor, "v=", 2) == 0 && !read_parameter(&cursor, "v=", '$', &version)) return false;
    if (!read_parameter(&cursor, "m=", ',', &memory) || !read_parameter(&cursor, "t=", ',', &passes) ||
        !read_parameter(&cursor, "p=", '$', &lanes)) {
        return false;
    }
    return memory <= VERIFY_MAX_MEMORY_KIB && passes <= VERIFY_MAX_PASSES && lanes <= VERIFY_MAX_LANES;
}

bool vexla_auth_verify_password(const char *encoded_hash, const char *password) {
    if (encoded_hash == NULL || encoded_hash[0] == '\0' || password == NULL || password[0] == '\0') return false;
    if (strncmp(encoded_hash, ARGON2ID_PREFIX, strlen(ARGON2ID_PREFIX)) != 0) return false;
    if (!hash_cost_acceptable(encoded_hash)) return false;
    return argon2id_verify(encoded_hash, password, strlen(password)) == ARGON2_OK;
}

VexlaAuthResult vexla_auth_random_token(VexlaArena *arena, int32_t byte_count) {
    if (byte_count < MIN_TOKEN_BYTES || byte_count > MAX_TOKEN_BYTES) return auth_error("auth_invalid_token_length");
    uint8_t bytes[MAX_TOKEN_BYTES];
    if (!random_bytes(bytes, (size_t)byte_count)) return auth_error("auth_rng_failed");
    return auth_text(hex_text(arena, bytes, (size_t)byte_count));
}

const char *vexla_auth_blake2b_256_hex(VexlaArena *arena, const void *data, size_t length) {
    uint8_t digest[DIGEST_BYTES];
    /* Picks the fastest implementation once; the portable one serves if it cannot. */
    if (sodium_init() < 0) { /* nothing to do: the portable code needs no set-up */ }
    /* Unkeyed BLAKE2b with a 32-byte output; it cannot fail with these sizes. */
    crypto_generichash(digest, sizeof digest, data, length, NULL, 0);
    return hex_text(arena, digest, sizeof digest);
}

const char *vexla_auth_token_hash(VexlaArena *arena, const char *text) {
    if (text == NULL) text = "";
    return vexla_auth_blake2b_256_hex(arena, text, strlen(text));
}
