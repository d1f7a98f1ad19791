#include "vexla_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexla_text.h"

/* ---- error codes ---- */

static const struct {
    int number;
    const char *code;
} errno_codes[] = {
    {ENOENT, "file_not_found"},   {ENOTDIR, "file_not_found"},
    {EPERM, "file_permission"},   {EACCES, "file_permission"},  {EROFS, "file_permission"},
    {ENXIO, "file_not_regular"},  {ENODEV, "file_not_regular"}, {EISDIR, "file_not_regular"},
    {ENAMETOOLONG, "file_path"},  {ELOOP, "file_path"},
};

/* The file error code of a system error number; anything unlisted is "file_io". */
static const char *file_error_name(int number) {
    for (size_t i = 0; i < sizeof errno_codes / sizeof errno_codes[0]; i++) {
        if (errno_codes[i].number == number) return errno_codes[i].code;
    }
    return "file_io";
}

static VexlaFileResult file_error(const char *code) {
    VexlaFileResult result = {0};
    result.error = code;
    return result;
}

/* "invalid_utf8" or "file_path" for a path that is never opened, else NULL. */
static const char *file_path_error(const char *path) {
    if (!vexla_text_valid(path)) return "invalid_utf8";
    if (path == NULL || path[0] == '\0') return "file_path";
    return NULL;
}

/* ---- descriptors as runtime resources ---- */

static void file_fd_close(void *payload) {
    int *fd = payload;
    if (*fd >= 0) close(*fd);
}

/* Registered before the descriptor exists, so a run that ends in between
 * still closes it. */
static int *file_fd_resource(void) {
    int *fd = vexla_resource_register(sizeof(int), file_fd_close);
    *fd = -1;
    return fd;
}

/* Closes and releases; a close failure counts only when nothing failed before. */
static const char *file_close_resource(int *fd, const char *earlier_error) {
    const char *error = earlier_error;
    if (*fd >= 0) {
        /* Linux releases the descriptor even when close reports EINTR: never retry. */
        if (close(*fd) != 0 && error == NULL) error = file_error_name(errno);
        *fd = -1;
    }
    vexla_resource_release(fd);
    return error;
}

/* Opens a regular file for reading and gives its size. O_NONBLOCK keeps a
 * FIFO without a writer from blocking the open; it is refused right after. */
static const char *file_open_for_reading(int *fd, const char *path, int64_t *size) {
    do {
        *fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (*fd < 0 && errno == EINTR);
    if (*fd < 0) return file_error_name(errno);
    struct stat info;
    if (fstat(*fd, &info) != 0) return file_error_name(errno);
    if (!S_ISREG(info.st_mode)) return "file_not_regular";
    int flags = fcntl(*fd, F_GETFL);
    if (flags < 0 || fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return file_error_name(errno);
    *size = (int64_t)info.st_size;
    return NULL;
}

/* ---- reading ---- */

typedef struct FileData {
    uint8_t *data;    /* arena buffer with at least one spare byte after length */
    int64_t length;
} FileData;

/* Reads the whole file into one arena buffer sized from its reported size
 * plus one byte, which detects a file that grew; a file that keeps growing
 * (or reports no size, as under /proc) gets a larger buffer, never past
 * max_bytes + 1 bytes, which is enough to know it is too large. */
static const char *file_read_all(VexlaArena *arena, int fd, int64_t reported_size, int64_t max_bytes,
                                 FileData *out) {
    int64_t capacity = reported_size + 1;
    uint8_t *data = vexla_arena_alloc(arena, (size_t)capacity);
    int64_t length = 0;
    for (;;) {
        if (length == capacity) {
            if (length > max_bytes) return "file_too_large";
            int64_t grown = capacity < 2048 ? 4096 : capacity * 2;
            if (grown > max_bytes + 1) grown = max_bytes + 1;
            uint8_t *larger = vexla_arena_alloc(arena, (size_t)grown);
            memcpy(larger, data, (size_t)length);
            data = larger;
            capacity = grown;
        }
        ssize_t got = read(fd, data + length, (size_t)(capacity - length));
        if (got < 0) {
            if (errno == EINTR) continue;
            return file_error_name(errno);
        }
        if (got == 0) break;
        length += got;
    }
    out->data = data;
    out->length = length;
    return NULL;
}

static const char *file_read(VexlaArena *arena, const char *path, int32_t max_bytes, FileData *out) {
    const char *error = file_path_error(path);
    if (error) return error;
    if (max_bytes < 0) return "file_limit";

    int *fd = file_fd_resource();
    int64_t size = 0;
    error = file_open_for_reading(fd, path, &size);
    if (error == NULL && size > max_bytes) error = "file_too_large";
    if (error == NULL) error = file_read_all(arena, *fd, size, max_bytes, out);
    return file_close_resource(fd, error);
}

VexlaFileResult vexla_file_read_bytes(VexlaArena *arena, const char *path, int32_t max_bytes) {
    FileData data;
    const char *error = file_read(arena, path, max_bytes, &data);
    if (error) return file_error(error);
    VexlaFileResult result = {0};
    result.length = (int32_t)data.length;
    result.bytes = data.length > 0 ? data.data : NULL;
    return result;
}

VexlaFileResult vexla_file_read_text(VexlaArena *arena, const char *path, int32_t max_bytes) {
    FileData data;
    const char *error = file_read(arena, path, max_bytes, &data);
    if (error) return file_error(error);
    /* Validity is judged before a zero byte, as for any text made from bytes. */
    if (!vexla_text_valid_bytes(data.data, (size_t)data.length)) return file_error("invalid_utf8");
    if (memchr(data.data, 0, (size_t)data.length) != NULL) return file_error("text_nul");
    data.data[data.length] = '\0';
    VexlaFileResult result = {0};
    result.length = (int32_t)data.length;
    result.text = (const char *)data.data;
    return result;
}

/* ---- writing ---- */

/* Writing through a link updates its target, as an editor does; a new file
 * is private to its owner. */
static const VexlaReplacePolicy FILE_WRITE_POLICY = {VEXLA_LINK_FOLLOW, 0600, false};

VexlaFileResult vexla_file_write_bytes(const char *path, const uint8_t *bytes, int32_t length) {
    if (length < 0 || (length > 0 && bytes == NULL)) runtime_fail("Gecersiz dosya byte tamponu");
    const char *error = file_path_error(path);
    if (error) return file_error(error);
    VexlaReplaceResult replaced = vexla_file_replace_atomic(path, bytes, (size_t)length, FILE_WRITE_POLICY);
    if (replaced.failed_step != VEXLA_REPLACE_DONE) return file_error(file_error_name(replaced.error_number));
    VexlaFileResult result = {0};
    result.length = length;
    return result;
}

VexlaFileResult vexla_file_write_text(const char *path, const char *text) {
    if (!vexla_text_valid(path) || !vexla_text_valid(text)) return file_error("invalid_utf8");
    return vexla_file_write_bytes(path, (const uint8_t *)(text ? text : ""), vexla_string_length(text ? text : ""));
}
