// A preload library that makes every flush to the disk a no-op, so that a program's run
// can be timed as if the disk never made it wait:
//
//     LD_PRELOAD=build/bench/libnoflush_shim.so quillmoor --headless ...
//
// fsync, fdatasync, syncfs, sync, sync_file_range and msync return success at once
// (the data still reaches the page cache, and the kernel writes it back when it
// pleases). Calls from the program and from the shared libraries it loads (SQLite)
// pass through here; a raw system call (syscall(SYS_fsync, ...)) would not.
//
// Environment:
//   QM_COUNT_FLUSHES=1          at exit, one line on standard error:
//                               "noflush_shim: pid=P fsync=N fdatasync=N syncfs=N sync=N
//                               sync_file_range=N msync=N"
//                               (with QM_FLUSH_PASS_THROUGH=1 also the seconds spent in
//                               the real calls, summed over threads: "wait_s=S")
//   QM_FLUSH_PASS_THROUGH=1     count only: each call goes on to the C library's own
//                               function, so the run flushes as it would without the shim
//
// The counters are atomics: any thread may flush. Nothing here allocates.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

enum FlushKind { kFsync, kFdatasync, kSyncfs, kSync, kSyncFileRange, kMsync, kKinds };

static const char* const kNames[kKinds] = {"fsync", "fdatasync",       "syncfs",
                                           "sync",  "sync_file_range", "msync"};

static atomic_ulong counts[kKinds];
static atomic_ullong waitNanoseconds;

static int envSet(const char* name) {
    const char* value = getenv(name);
    return value != NULL && value[0] != '\0' && strcmp(value, "0") != 0;
}

static int passThrough(void) {
    static int answer = -1;  // read once; a benign race writes the same value
    if (answer < 0) answer = envSet("QM_FLUSH_PASS_THROUGH");
    return answer;
}

static uint64_t now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

// The C library's own function of that name, copied into the function pointer `to`
// (ISO C has no cast from an object pointer to a function pointer).
#define REAL(to, name)                        \
    do {                                      \
        void* found = dlsym(RTLD_NEXT, name); \
        memcpy(&(to), &found, sizeof found);  \
    } while (0)

static void counted(enum FlushKind kind) {
    atomic_fetch_add_explicit(&counts[kind], 1, memory_order_relaxed);
}

static void waited(uint64_t since) {
    atomic_fetch_add_explicit(&waitNanoseconds, now() - since, memory_order_relaxed);
}

int fsync(int fd) {
    counted(kFsync);
    if (!passThrough()) return 0;
    int (*real)(int) = NULL;
    REAL(real, "fsync");
    const uint64_t start = now();
    const int result = real(fd);
    waited(start);
    return result;
}

int fdatasync(int fd) {
    counted(kFdatasync);
    if (!passThrough()) return 0;
    int (*real)(int) = NULL;
    REAL(real, "fdatasync");
    const uint64_t start = now();
    const int result = real(fd);
    waited(start);
    return result;
}

int syncfs(int fd) {
    counted(kSyncfs);
    if (!passThrough()) return 0;
    int (*real)(int) = NULL;
    REAL(real, "syncfs");
    const uint64_t start = now();
    const int result = real(fd);
    waited(start);
    return result;
}

void sync(void) {
    counted(kSync);
    if (!passThrough()) return;
    void (*real)(void) = NULL;
    REAL(real, "sync");
    const uint64_t start = now();
    real();
    waited(start);
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
    counted(kSyncFileRange);
    if (!passThrough()) return 0;
    int (*real)(int, off64_t, off64_t, unsigned int) = NULL;
    REAL(real, "sync_file_range");
    const uint64_t start = now();
    const int result = real(fd, offset, nbytes, flags);
    waited(start);
    return result;
}

int msync(void* address, size_t length, int flags) {
    counted(kMsync);
    if (!passThrough()) return 0;
    int (*real)(void*, size_t, int) = NULL;
    REAL(real, "msync");
    const uint64_t start = now();
    const int result = real(address, length, flags);
    waited(start);
    return result;
}

__attribute__((destructor)) static void reportCounts(void) {
    if (!envSet("QM_COUNT_FLUSHES")) return;
    char line[512];
    int used = snprintf(line, sizeof line, "noflush_shim: pid=%ld", (long)getpid());
    for (int k = 0; k < kKinds && used > 0 && (size_t)used < sizeof line; ++k)
        used += snprintf(line + used, sizeof line - (size_t)used, " %s=%lu", kNames[k],
                         atomic_load(&counts[k]));
    if (passThrough() && used > 0 && (size_t)used < sizeof line)
        used += snprintf(line + used, sizeof line - (size_t)used, " wait_s=%.3f",
                         (double)atomic_load(&waitNanoseconds) / 1e9);
    if (used > 0 && (size_t)used < sizeof line - 1) {
        line[used++] = '\n';
        // One write: the line stays whole beside the program's own output.
        (void)!write(STDERR_FILENO, line, (size_t)used);
    }
}
