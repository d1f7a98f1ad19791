/* Password storage and tokens: Argon2id password hashes in the standard
 * encoded form and their verification, random tokens as lower-case hex, and
 * BLAKE2b-256 digests as lower-case hex (so a service stores digests, not
 * tokens; the registry client checks package integrity with the same digest). */
#ifndef VEXLA_AUTH_H
#define VEXLA_AUTH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* error is NULL on success, else one of "auth_invalid_password",
 * "auth_password_too_long", "auth_rng_failed", "auth_hash_failed",
 * "auth_invalid_token_length"; text is NULL on an error. */
typedef struct VexlaAuthResult {
    const char *error;
    const char *text; /* the encoded hash or the token */
} VexlaAuthResult;

/* arena NULL: the active arena. The memory cost comes from
 * VEXLA_ARGON2_MEM_KIB (4096..262144 KiB, else 16384). */
VexlaAuthResult vexla_auth_hash_password(VexlaArena *arena, const char *password);
/* False for anything that is not a matching Argon2id hash; never an error. */
bool vexla_auth_verify_password(const char *encoded_hash, const char *password);
/* byte_count 16..64; the token has two hex digits per byte. */
VexlaAuthResult vexla_auth_random_token(VexlaArena *arena, int32_t byte_count);
/* 64 hex digits of the unkeyed BLAKE2b-256 digest of the text up to its NUL (NULL counts as ""). */
const char *vexla_auth_token_hash(VexlaArena *arena, const char *text);
/* The same digest over exactly length bytes, which may hold NUL bytes. */
const char *vexla_auth_blake2b_256_hex(VexlaArena *arena, const void *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
