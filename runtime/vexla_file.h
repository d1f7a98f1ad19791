/* Whole-file reading and writing, as bytes or as strict UTF-8 text. Reads
 * take a size limit and put the data in the caller's arena; writes replace
 * the file's content atomically. Open descriptors are runtime resources, so
 * these functions need a current runtime context. */
#ifndef VEXLA_FILE_H
#define VEXLA_FILE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* error is NULL on success, else one of "invalid_utf8", "text_nul",
 * "file_path", "file_limit", "file_too_large", "file_not_found",
 * "file_permission", "file_not_regular", "file_io"; on an error every other
 * field is zero. */
typedef struct VexlaFileResult {
    const char *error;
    int32_t length;       /* bytes read or written */
    uint8_t *bytes;       /* vexla_file_read_bytes; NULL for an empty file */
    const char *text;     /* vexla_file_read_text */
} VexlaFileResult;

VexlaFileResult vexla_file_read_bytes(VexlaArena *arena, const char *path, int32_t max_bytes);
VexlaFileResult vexla_file_write_bytes(const char *path, const uint8_t *bytes, int32_t length);
VexlaFileResult vexla_file_read_text(VexlaArena *arena, const char *path, int32_t max_bytes);
VexlaFileResult vexla_file_write_text(const char *path, const char *text);

/* ---- atomic replacement, without a runtime context ----
 * The new content goes into a fresh file in the same directory, is written
 * with checked writes and flushed to disk, and is renamed over the old file:
 * readers see the old content or the new one, never a mix, and a failure
 * leaves the old file whole and no temporary file behind. */

typedef enum VexlaLinkPolicy {
    /* A symbolic link at the path is followed to the end of its chain and that
     * file is replaced, as editors do with a file the user named. */
    VEXLA_LINK_FOLLOW = 0,
    /* The rename replaces whatever stands at the path, a link included; the
     * file a link pointed to is never written. For files of a project that
     * may come from anyone. */
    VEXLA_LINK_REPLACE = 1,
} VexlaLinkPolicy;

typedef struct VexlaReplacePolicy {
    VexlaLinkPolicy links;
    /* Permission bits of a file that did not exist, less the umask. */
    unsigned create_mode;
    /* create_mode, without the umask, also replaces an existing file's bits
     * (private files); otherwise an existing file keeps its bits and owner. */
    bool force_mode;
} VexlaReplacePolicy;

typedef enum VexlaReplaceStep {
    VEXLA_REPLACE_DONE = 0,
    /* Nothing was created: the path, the file it names or the temporary file
     * could not be had (missing directory, a directory at the path, no
     * permission, a loop of links). */
    VEXLA_REPLACE_CREATE = 1,
    /* The temporary file existed but writing, flushing or renaming failed. */
    VEXLA_REPLACE_WRITE = 2,
} VexlaReplaceStep;

typedef struct VexlaReplaceResult {
    VexlaReplaceStep failed_step;
    /* The system error number of the failure, 0 on success. A directory at
     * the path gives EISDIR, any other file that is not regular ENODEV. */
    int error_number;
} VexlaReplaceResult;

VexlaReplaceResult vexla_file_replace_atomic(const char *path, const void *bytes, size_t length,
                                             VexlaReplacePolicy policy);

#ifdef __cplusplus
}
#endif

#endif
