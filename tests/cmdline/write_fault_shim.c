/*
 * A preloaded library that makes chosen system calls fail on the files of
 * one folder, for the tests of write failures.
 *
 *   WRITE_FAULT_DIR=/path/to/folder
 *   WRITE_FAULT=call:N:ERRNO[,call:N:ERRNO...]
 *
 * The N-th call (from 1) of `call` on a file in the folder fails with
 * ERRNO instead of running; the others run.  Calls: write, fsync,
 * fdatasync and close (by descriptor: the file it names lies in the
 * folder), linkat and rename (by the new name), and tmpfile, an open with
 * O_TMPFILE of the folder itself.  ERRNO is a number or one of EIO, ENOSPC,
 * EDQUOT, EXDEV, EOPNOTSUPP.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kMaxFaults = 8 };

struct Fault {
    char call[16];
    long nth;
    int error;
    long seen;
};

static struct Fault gFaults[kMaxFaults];
static int gFaultCount = -1;
static char gFolder[4096];

static int ErrorNamed(const char *text) {
    static const struct {
        const char *name;
        int code;
    } kNames[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EXDEV", EXDEV}, {"EOPNOTSUPP", EOPNOTSUPP}};
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if (strcmp(text, kNames[i].name) == 0) return kNames[i].code;
    }
    return atoi(text);
}

static void ReadFaults(void) {
    if (gFaultCount >= 0) return;
    gFaultCount = 0;
    const char *folder = getenv("WRITE_FAULT_DIR");
    const char *faults = getenv("WRITE_FAULT");
    if (!folder || !faults) return;
    snprintf(gFolder, sizeof gFolder, "%s", folder);
    char copy[512];
    snprintf(copy, sizeof copy, "%s", faults);
    char *saved = NULL;
    for (char *item = strtok_r(copy, ",", &saved); item && gFaultCount < kMaxFaults;
         item = strtok_r(NULL, ",", &saved)) {
        char call[16], error[32];
        long nth = 0;
        if (sscanf(item, "%15[^:]:%ld:%31s", call, &nth, error) != 3) continue;
        struct Fault *f = &gFaults[gFaultCount++];
        snprintf(f->call, sizeof f->call, "%s", call);
        f->nth = nth;
        f->error = ErrorNamed(error);
        f->seen = 0;
    }
}

/* Whether `path` lies in the folder. */
static int InFolder(const char *path) {
    const size_t n = strlen(gFolder);
    return n > 0 && strncmp(path, gFolder, n) == 0 && path[n] == '/';
}

static int DescriptorInFolder(int fd) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    return InFolder(target);
}

/* The error the call is to fail with now, or 0 to let it run. */
static int Injected(const char *call, int applies) {
    ReadFaults();
    if (!applies) return 0;
    for (int i = 0; i < gFaultCount; ++i) {
        struct Fault *f = &gFaults[i];
        if (strcmp(f->call, call) == 0 && __atomic_add_fetch(&f->seen, 1, __ATOMIC_SEQ_CST) == f->nth) return f->error;
    }
    return 0;
}

/* Whether the call is to fail now; errno is then its error. */
static int Fails(const char *call, int applies) {
    const int error = Injected(call, applies);
    if (error) errno = error;
    return error != 0;
}

/* Whether a call on descriptor `fd`, or on the name `path`, concerns the
   folder.  Until the faults are read gFaultCount is -1, and the file is
   looked at then too. */
static int OnDescriptor(int fd) { return gFaultCount != 0 && DescriptorInFolder(fd); }
static int OnName(const char *path) { return gFaultCount != 0 && InFolder(path); }

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

ssize_t write(int fd, const void *data, size_t size) {
    if (Fails("write", OnDescriptor(fd))) return -1;
    return REAL("write", ssize_t (*)(int, const void *, size_t))(fd, data, size);
}

int fsync(int fd) {
    if (Fails("fsync", OnDescriptor(fd))) return -1;
    return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd) {
    if (Fails("fdatasync", OnDescriptor(fd))) return -1;
    return REAL("fdatasync", int (*)(int))(fd);
}

int close(int fd) {
    // The descriptor is closed either way, as a failing close does.
    const int error = Injected("close", OnDescriptor(fd));
    const int rc = REAL("close", int (*)(int))(fd);
    if (error) {
        errno = error;
        return -1;
    }
    return rc;
}

int linkat(int olddir, const char *oldpath, int newdir, const char *newpath, int flags) {
    if (Fails("linkat", OnName(newpath))) return -1;
    return REAL("linkat", int (*)(int, const char *, int, const char *, int))(olddir, oldpath, newdir, newpath, flags);
}

int rename(const char *from, const char *to) {
    if (Fails("rename", OnName(to))) return -1;
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

static int OpenWith(const char *name, const char *path, int flags, mode_t mode) {
    ReadFaults();
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        const size_t n = strlen(gFolder);
        if (Fails("tmpfile", n > 0 && strncmp(path, gFolder, n) == 0 && path[n] == '\0')) return -1;
    }
    return REAL(name, int (*)(const char *, int, ...))(path, flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
    va_end(args);
    return OpenWith("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
    va_end(args);
    return OpenWith("open64", path, flags, mode);
}
