/* Atomic replacement of a file's content. Needs no runtime context: the
 * runtime's file_write, the formatter, the manifest, the lockfile and the
 * credentials file all write through it. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "vexla_file.h"

/* Symbolic links followed before the chain counts as a loop, as the kernel does. */
#define MAX_LINK_HOPS 40
/* Fresh temporary names tried before giving up on a crowded directory. */
#define TEMPORARY_NAME_ATTEMPTS 100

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

/* The file a replacement really writes. */
typedef struct ReplaceTarget {
    char *path; /* heap */
    bool exists;
    mode_t mode; /* permissions and owner of an existing file */
    uid_t owner;
    gid_t group;
} ReplaceTarget;

/* 0 when `info` describes a file that may be replaced, else its error number. */
static int replaceable(const struct stat *info) {
    if (S_ISREG(info->st_mode)) return 0;
    return S_ISDIR(info->st_mode) ? EISDIR : ENODEV;
}

/* Finds what the rename will replace: with VEXLA_LINK_FOLLOW the end of the
 * path's chain of links (which may not exist yet), else the path itself, where
 * a link is replaced like a missing file. 0 or an error number. */
static int resolve_target(const char *path, VexlaLinkPolicy links, ReplaceTarget *target) {
    char *current = strdup(path);
    for (int hops = 0; current != NULL; hops++) {
        struct stat info;
        if (lstat(current, &info) != 0) {
            if (errno != ENOENT) break;
            target->path = current;
            return 0;
        }
        if (S_ISLNK(info.st_mode) && links == VEXLA_LINK_REPLACE) {
            target->path = current;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            int refused = replaceable(&info);
            if (refused != 0) {
                free(current);
                return refused;
            }
            target->path = current;
            target->exists = true;
            target->mode = info.st_mode & 07777;
            target->owner = info.st_uid;
            target->group = info.st_gid;
            return 0;
        }
        if (hops == MAX_LINK_HOPS) {
            errno = ELOOP;
            break;
        }
        char *next = follow_link(current);
        free(current);
        current = next;
    }
    int number = errno != 0 ? errno : ENOMEM;
    free(current);
    return number;
}

/* Twelve hexadecimal digits that no other writer is likely to pick. */
static void random_suffix(char out[13]) {
    static const char digits[] = "0123456789abcdef";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        /* No entropy yet: time and process id still differ between writers,
         * and O_EXCL settles any collision. */
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = (unsigned long long)now.tv_nsec ^ ((unsigned long long)getpid() << 20);
        for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = (unsigned char)(mix >> (8 * i));
    }
    for (size_t i = 0; i < sizeof bytes; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[12] = '\0';
}

/* Creates a new file ".vexla-write-<random>" in `directory`; the kernel
 * applies the umask to `mode`. The descriptor, or -1 with errno set. */
static int create_temporary(const char *directory, mode_t mode, char **temporary) {
    char name[32];
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; attempt++) {
        char suffix[13];
        random_suffix(suffix);
        snprintf(name, sizeof name, ".vexla-write-%s", suffix);
        char *path = join_path(directory, name);
        if (path == NULL) {
            errno = ENOMEM;
            return -1;
        }
        int fd;
        do {
            fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            *temporary = path;
            return fd;
        }
        free(path);
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

/* Writes every byte; 0 or an error number. */
static int write_all(int fd, const unsigned char *bytes, size_t length) {
    /* Chunks keep every single write well inside what the kernel takes at once. */
    size_t written = 0;
    while (written < length) {
        size_t chunk = length - written < 65536 ? length - written : 65536;
        ssize_t got = write(fd, bytes + written, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return EIO;
        written += (size_t)got;
    }
    return 0;
}

/* Makes the rename itself survive a crash; a directory that cannot be synced
 * (some file systems refuse) does not make the write fail. */
static void sync_directory(const char *directory) {
    int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

/* Gives the temporary file the permissions (and, for root, the owner) the
 * result must have before any content is in it. */
static void set_permissions(int fd, const ReplaceTarget *target, VexlaReplacePolicy policy) {
    if (policy.force_mode) {
        (void)fchmod(fd, (mode_t)policy.create_mode & 07777);
        return;
    }
    if (!target->exists) return;
    /* A file system without owners or modes may refuse; that costs no content. */
    if (fchown(fd, target->owner, target->group) != 0) { /* stays ours */
    }
    (void)fchmod(fd, target->mode);
}

static VexlaReplaceResult replace_failed(VexlaReplaceStep step, int number) {
    VexlaReplaceResult result = {step, number};
    return result;
}

/* Fills the temporary file and renames it over the target. */
static VexlaReplaceResult replace_content(const ReplaceTarget *target, const unsigned char *bytes, size_t length,
                                          VexlaReplacePolicy policy) {
    char *directory = directory_of(target->path);
    if (directory == NULL) return replace_failed(VEXLA_REPLACE_CREATE, ENOMEM);
    char *temporary = NULL;
    int fd = create_temporary(directory, (mode_t)policy.create_mode & 07777, &temporary);
    if (fd < 0) {
        int number = errno;
        free(directory);
        return replace_failed(VEXLA_REPLACE_CREATE, number);
    }
    set_permissions(fd, target, policy);
    int number = write_all(fd, bytes, length);
    if (number == 0 && fsync(fd) != 0) number = errno;
    /* Linux releases the descriptor even when close reports EINTR: never retry. */
    if (close(fd) != 0 && number == 0) number = errno;
    if (number == 0 && rename(temporary, target->path) != 0) number = errno;
    if (number != 0) unlink(temporary);
    else sync_directory(directory);
    free(temporary);
    free(directory);
    return number == 0 ? replace_failed(VEXLA_REPLACE_DONE, 0) : replace_failed(VEXLA_REPLACE_WRITE, number);
}

VexlaReplaceResult vexla_file_replace_atomic(const char *path, const void *bytes, size_t length,
                                             VexlaReplacePolicy policy) {
    if (path == NULL || path[0] == '\0') return replace_failed(VEXLA_REPLACE_CREATE, ENOENT);
    if (bytes == NULL && length > 0) return replace_failed(VEXLA_REPLACE_CREATE, EINVAL);
    ReplaceTarget target = {0};
    errno = 0;
    int number = resolve_target(path, policy.links, &target);
    /* A file we may not write stays refused, as opening it for writing would be. */
    if (number == 0 && target.exists && faccessat(AT_FDCWD, target.path, W_OK, AT_EACCESS) != 0) number = errno;
    VexlaReplaceResult result = number != 0 ? replace_failed(VEXLA_REPLACE_CREATE, number)
                                            : replace_content(&target, bytes, length, policy);
    free(target.path);
    return result;
}
