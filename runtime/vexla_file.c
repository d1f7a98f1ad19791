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

/* Symbolic links followed before the chain counts as a loop, as the kernel does. */
#define MAX_LINK_HOPS 40

/* The directory part of a path: "." without a slash, "/" for a top-level name. */
static char *directory_of(const char *path) {
    const char *slash = strrchr(path, '/');
    if (slash == NULL) return strdup(".");
    size_t length = slash == path ? 1 : (size_t)(slash - path);
    char *directory = malloc(length + 1);
    if (directory == NULL) return NULL;
    memcpy(directory, path, length);
    directory[length] = '\0';
    return directory;
}

static char *join_path(const char *directory, const char *name) {
    size_t a = strlen(directory), b = strlen(name);
    char *joined = malloc(a + b + 2);
    if (joined == NULL) return NULL;
    memcpy(joined, directory, a);
    joined[a] = '/';
    memcpy(joined + a + 1, name, b + 1);
    return joined;
}

/* The target of a link, read whole whatever its length. */
static char *read_link(const char *path) {
    for (size_t size = 256;; size *= 2) {
        char *target = malloc(size);
        if (target == NULL) return NULL;
        ssize_t got = readlink(path, target, size);
        if (got < 0) {
            free(target);
            return NULL;
        }
        if ((size_t)got < size) {
            target[got] = '\0';
            return target;
        }
        free(target);
    }
}

/* The file a write really replaces: the path itself, or the end of its chain
 * of symbolic links (which may not exist yet), so writing through a link
 * updates its target instead of turning the link into a file. */
typedef struct WriteTarget {
    char *path;     /* heap */
    bool exists;
    mode_t mode;    /* permissions and owner of an existing file */
    uid_t owner;
    gid_t group;
} WriteTarget;

/* One step along a chain of links: the next path, or NULL with errno set. */
static char *follow_link(const char *current) {
    char *link = read_link(current);
    if (link == NULL || link[0] == '/') return link;
    char *directory = directory_of(current);
    char *next = directory ? join_path(directory, link) : NULL;
    free(directory);
    free(link);
    return next;
}

static const char *resolve_write_target(const char *path, WriteTarget *target) {
    char *current = strdup(path);
    for (int hops = 0; current != NULL; hops++) {
        struct stat info;
        if (lstat(current, &info) != 0) {
            if (errno != ENOENT) break;
            target->path = current; /* a new file */
            return NULL;
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!S_ISREG(info.st_mode)) {
                free(current);
                return "file_not_regular";
            }
            target->path = current;
            target->exists = true;
            target->mode = info.st_mode & 07777;
            target->owner = info.st_uid;
            target->group = info.st_gid;
            return NULL;
        }
        if (hops == MAX_LINK_HOPS) {
            errno = ELOOP;
            break;
        }
        char *next = follow_link(current);
        free(current);
        current = next;
    }
    int number = errno;
    free(current);
    return file_error_name(number);
}

static const char *write_all(int fd, const uint8_t *bytes, int32_t length) {
    /* Chunks keep every single write well inside what the kernel takes at once. */
    int32_t written = 0;
    while (written < length) {
        int32_t chunk = length - written < 65536 ? length - written : 65536;
        ssize_t got = write(fd, bytes + written, (size_t)chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return file_error_name(errno);
        }
        if (got == 0) return "file_io";
        written += (int32_t)got;
    }
    return NULL;
}

/* Makes the rename itself survive a crash; a directory that cannot be synced
 * (some file systems refuse) does not make the write fail. */
static void sync_directory(const char *directory) {
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

/* Writes the content into a fresh file beside the target, flushes it to disk
 * and renames it over the target: the old content stays whole until the new
 * content is complete. */
static const char *replace_file_content(int *fd, const WriteTarget *target, const uint8_t *bytes, int32_t length) {
    char *directory = directory_of(target->path);
    char *temporary = directory ? join_path(directory, ".vexla-write-XXXXXX") : NULL;
    if (temporary == NULL) {
        free(directory);
        return "file_io";
    }
    const char *error = NULL;
    /* mkstemp (POSIX, unlike mkostemp) creates the file with mode 0600; the
     * descriptor is kept from child processes right after. */
    *fd = mkstemp(temporary);
    if (*fd < 0) {
        error = file_error_name(errno);
    } else {
        (void)fcntl(*fd, F_SETFD, FD_CLOEXEC);
        /* Keep an existing file's owner (possible for root only) and permissions;
         * a file system without them may refuse, which costs no content. */
        if (target->exists) {
            if (fchown(*fd, target->owner, target->group) != 0) { /* stays ours */ }
            (void)fchmod(*fd, target->mode);
        }
        error = write_all(*fd, bytes, length);
        if (error == NULL && fsync(*fd) != 0) error = file_error_name(errno);
        if (close(*fd) != 0 && error == NULL) error = file_error_name(errno);
        *fd = -1;
        if (error == NULL && rename(temporary, target->path) != 0) error = file_error_name(errno);
        if (error != NULL) unlink(temporary);
        else sync_directory(directory);
    }
    free(temporary);
    free(directory);
    return error;
}

VexlaFileResult vexla_file_write_bytes(const char *path, const uint8_t *bytes, int32_t length) {
    if (length < 0 || (length > 0 && bytes == NULL)) runtime_fail("Gecersiz dosya byte tamponu");
    const char *error = file_path_error(path);
    if (error) return file_error(error);

    /* Registered first: nothing below may end the run while heap paths are held. */
    int *fd = file_fd_resource();
    WriteTarget target = {0};
    error = resolve_write_target(path, &target);
    /* A file we may not write stays refused, as opening it for writing would be. */
    if (error == NULL && target.exists && faccessat(AT_FDCWD, target.path, W_OK, AT_EACCESS) != 0) {
        error = file_error_name(errno);
    }
    if (error == NULL) error = replace_file_content(fd, &target, bytes, length);
    free(target.path);
    error = file_close_resource(fd, error);
    if (error) return file_error(error);
    VexlaFileResult result = {0};
    result.length = length;
    return result;
}

VexlaFileResult vexla_file_write_text(const char *path, const char *text) {
    if (!vexla_text_valid(path) || !vexla_text_valid(text)) return file_error("invalid_utf8");
    return vexla_file_write_bytes(path, (const uint8_t *)(text ? text : ""), vexla_string_length(text ? text : ""));
}
