// Preloaded into the program by e2e_hand_over.sh: memory files behave as under vm.memfd_noexec=2,
// where only those sealed against execution may be made.
// With KASUMIRO_TEST_NO_UNNAMED_FILES set, unnamed files (O_TMPFILE) cannot be made either.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif

int memfd_create(const char* name, unsigned int flags) {
    if (!(flags & MFD_NOEXEC_SEAL)) {
        errno = EACCES;
        return -1;
    }
    return (int)syscall(SYS_memfd_create, name, flags);
}

static int openRefusingUnnamed(const char* symbol, const char* path, int flags, mode_t mode) {
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("KASUMIRO_TEST_NO_UNNAMED_FILES")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
    return real(path, flags, mode);
}

static mode_t modeArgument(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openRefusingUnnamed("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openRefusingUnnamed("open64", path, flags, mode);
}
