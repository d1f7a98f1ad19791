/* Whole-file reading and writing, as bytes or as strict UTF-8 text. Reads
 * take a size limit and put the data in the caller's arena; writes replace
 * the file's content atomically. Open descriptors are runtime resources, so
 * these functions need a current runtime context. */
#ifndef VEXLA_FILE_H
#define VEXLA_FILE_H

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

#ifdef __cplusplus
}
#endif

#endif
