/*
 * Registers a pass-through SQLite VFS over the default one. Every file and VFS call is forwarded
 * to the real implementation; the one change is that a main database file gets
 * SQLITE_IOCAP_SEQUENTIAL added to its device characteristics when startsFreshLog finds it in WAL
 * mode with a log holding no frame. Each opened file is a ShimFile followed, in the same block, by
 * the real VFS's file, which is why szOsFile adds both sizes. FreshLogVfs owns the sqlite3_vfs
 * struct and its name, registers it as non-default and unregisters it when destroyed.
 */
#include "engine/store/fresh_log_vfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>

namespace qm {

bool startsFreshLog(std::string_view header, long long logBytes) {
    // Bytes 18 and 19 of the database header are the read and write versions: 2 in WAL
    // mode. A log shorter than its 32-byte header holds no frame.
    constexpr long long kLogHeaderBytes = 32;
    // A logBytes of -1, used when the log file cannot be stat'ed, is also below 32, so a WAL
    // database with no log file counts as fresh.
    return header.size() >= 20 && header[18] == 2 && header[19] == 2 && logBytes < kLogHeaderBytes;
}

namespace {

// Our file: the methods, the default VFS's file right behind it, and the claim.
struct ShimFile {
    // base must come first: SQLite hands back a pointer to it, and realOf casts that pointer to
    // ShimFile.
    sqlite3_file base;
    sqlite3_file* real;
    bool sequential;
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<ShimFile*>(file)->real;
}

int ioClose(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    // The real file is closed only if it was opened; clearing base.pMethods afterwards marks the
    // shim itself as closed.
    const int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return rc;
}
int ioRead(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    return realOf(f)->pMethods->xRead(realOf(f), out, n, at);
}
int ioWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
    return realOf(f)->pMethods->xWrite(realOf(f), data, n, at);
}
int ioTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int ioSync(sqlite3_file* f, int flags) {
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int ioFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int ioLock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int ioUnlock(sqlite3_file* f, int level) {
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int ioCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int ioFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int ioSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int ioDeviceCharacteristics(sqlite3_file* f) {
    const int real = realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
    // The claim is made only for a file flagged when it was opened; every other characteristic
    // comes from the real file.
    return reinterpret_cast<ShimFile*>(f)->sequential ? real | SQLITE_IOCAP_SEQUENTIAL : real;
}
int ioShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int ioShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void ioShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int ioShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int ioFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), at, n, out);
}
int ioUnfetch(sqlite3_file* f, sqlite3_int64 at, void* page) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), at, page);
}

// The methods for a file whose real methods have the given version: a method the real
// file lacks is not offered either.
const sqlite3_io_methods* methodsFor(int version) {
    // One table per io_methods version: version 1 offers no shared-memory calls and version 2 no
    // fetch calls, matching what the real file has.
    static const sqlite3_io_methods kMethods[3] = {
        {1, ioClose, ioRead, ioWrite, ioTruncate, ioSync, ioFileSize, ioLock, ioUnlock,
         ioCheckReservedLock, ioFileControl, ioSectorSize, ioDeviceCharacteristics, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, ioClose, ioRead, ioWrite, ioTruncate, ioSync, ioFileSize, ioLock, ioUnlock,
         ioCheckReservedLock, ioFileControl, ioSectorSize, ioDeviceCharacteristics, ioShmMap,
         ioShmLock, ioShmBarrier, ioShmUnmap, nullptr, nullptr},
        {3, ioClose, ioRead, ioWrite, ioTruncate, ioSync, ioFileSize, ioLock, ioUnlock,
         ioCheckReservedLock, ioFileControl, ioSectorSize, ioDeviceCharacteristics, ioShmMap,
         ioShmLock, ioShmBarrier, ioShmUnmap, ioFetch, ioUnfetch},
    };
    // Versions 1 and below use the first table, 2 the second, and 3 or higher the third.
    return &kMethods[version <= 1 ? 0 : version == 2 ? 1 : 2];
}

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// Whether the main database at path starts a fresh log (startsFreshLog), read through
// its opened real file.
bool freshLogAt(const char* path, sqlite3_file* real) {
    char header[20] = {};
    // A header that cannot be read counts as not fresh, so no claim is made.
    if (real->pMethods->xRead(real, header, sizeof header, 0) != SQLITE_OK) return false;
    struct stat st {};
    // SQLite names the WAL log after the database path with "-wal" appended.
    const std::string log = std::string(path) + "-wal";
    const long long logBytes = ::stat(log.c_str(), &st) == 0 ? st.st_size : -1;
    return startsFreshLog(std::string_view(header, sizeof header), logBytes);
}

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // pMethods stays null until the real open succeeds, so a failed open leaves a shim that SQLite
    // will not close.
    shim->base.pMethods = nullptr;
    // The real file lives in the bytes right after ShimFile, in space that the added szOsFile
    // reserves.
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    shim->sequential = false;
    sqlite3_vfs* real = realVfs(vfs);
    const int rc = real->xOpen(real, name, shim->real, flags, outFlags);
    // If the real open fails, or leaves the real file without methods, the shim is left without
    // methods too.
    if (rc != SQLITE_OK || shim->real->pMethods == nullptr) return rc;
    // Only a named main database is checked; journals, logs and nameless temporary files are never
    // flagged.
    if (name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0)
        shim->sequential = freshLogAt(name, shim->real);
    shim->base.pMethods = methodsFor(shim->real->pMethods->iVersion);
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    return realVfs(v)->xDelete(realVfs(v), name, syncDir);
}
int vfsAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return realVfs(v)->xAccess(realVfs(v), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return realVfs(v)->xFullPathname(realVfs(v), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs* v, const char* name) {
    return realVfs(v)->xDlOpen(realVfs(v), name);
}
void vfsDlError(sqlite3_vfs* v, int n, char* out) {
    realVfs(v)->xDlError(realVfs(v), n, out);
}
void (*vfsDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
    return realVfs(v)->xDlSym(realVfs(v), handle, symbol);
}
void vfsDlClose(sqlite3_vfs* v, void* handle) {
    realVfs(v)->xDlClose(realVfs(v), handle);
}
int vfsRandomness(sqlite3_vfs* v, int n, char* out) {
    return realVfs(v)->xRandomness(realVfs(v), n, out);
}
int vfsSleep(sqlite3_vfs* v, int us) {
    return realVfs(v)->xSleep(realVfs(v), us);
}
int vfsCurrentTime(sqlite3_vfs* v, double* out) {
    return realVfs(v)->xCurrentTime(realVfs(v), out);
}
int vfsGetLastError(sqlite3_vfs* v, int n, char* out) {
    return realVfs(v)->xGetLastError(realVfs(v), n, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    return realVfs(v)->xCurrentTimeInt64(realVfs(v), out);
}
int vfsSetSystemCall(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
    return realVfs(v)->xSetSystemCall(realVfs(v), name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs* v, const char* name) {
    return realVfs(v)->xGetSystemCall(realVfs(v), name);
}
const char* vfsNextSystemCall(sqlite3_vfs* v, const char* name) {
    return realVfs(v)->xNextSystemCall(realVfs(v), name);
}

}  // namespace

struct FreshLogVfs::Impl {
    sqlite3_vfs vfs{};
    std::string name;
    bool registered = false;
};

FreshLogVfs::FreshLogVfs(const std::string& name) : impl_(std::make_unique<Impl>()) {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    // Without a version-3 default VFS nothing is registered and name() stays empty, because the
    // shim forwards the version-3 system-call methods.
    if (real == nullptr || real->iVersion < 3) return;
    std::string chosen = name;
    // The first free name is taken: name, then name-2, name-3 and so on.
    for (int n = 2; sqlite3_vfs_find(chosen.c_str()) != nullptr; ++n)
        chosen = name + "-" + std::to_string(n);
    impl_->name = chosen;
    sqlite3_vfs& v = impl_->vfs;
    v.iVersion = 3;
    // Each file SQLite allocates must hold the shim and the real file behind it.
    v.szOsFile = static_cast<int>(sizeof(ShimFile)) + real->szOsFile;
    v.mxPathname = real->mxPathname;
    // zName points into impl_->name, so that string must stay unchanged while the VFS is
    // registered.
    v.zName = impl_->name.c_str();
    // pAppData carries the real VFS to every forwarding function through realVfs.
    v.pAppData = real;
    v.xOpen = vfsOpen;
    v.xDelete = vfsDelete;
    v.xAccess = vfsAccess;
    v.xFullPathname = vfsFullPathname;
    v.xDlOpen = vfsDlOpen;
    v.xDlError = vfsDlError;
    v.xDlSym = vfsDlSym;
    v.xDlClose = vfsDlClose;
    v.xRandomness = vfsRandomness;
    v.xSleep = vfsSleep;
    v.xCurrentTime = vfsCurrentTime;
    v.xGetLastError = vfsGetLastError;
    v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    v.xSetSystemCall = vfsSetSystemCall;
    v.xGetSystemCall = vfsGetSystemCall;
    v.xNextSystemCall = vfsNextSystemCall;
    // Registered with makeDflt set to 0, so only connections that name this VFS use it.
    impl_->registered = sqlite3_vfs_register(&v, 0) == SQLITE_OK;
    // An empty name tells callers that the VFS is unavailable.
    if (!impl_->registered) impl_->name.clear();
}

FreshLogVfs::~FreshLogVfs() {
    // Only a VFS that was registered is unregistered, so a failed construction touches nothing at
    // destruction.
    if (impl_->registered) sqlite3_vfs_unregister(&impl_->vfs);
}

const std::string& FreshLogVfs::name() const {
    return impl_->name;
}

}  // namespace qm
