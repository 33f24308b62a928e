// PortVfs: SQLite's file calls answered by a FileSystem port.
#include "engine/store/port_vfs.h"

#include "engine/store/fresh_log_vfs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace qm {
namespace {

// Locks that one connection holds on a database file (SQLite's locking levels).
struct FileLocks {
    int shared = 0;  // connections holding at least SHARED
    // Each holds the address of the OpenFileState that owns that level on the path, or null; only
    // one connection can own each of them.
    const void* reserved = nullptr;
    const void* pending = nullptr;
    const void* exclusive = nullptr;
};

// The write-ahead log's index of one path: regions of memory and its eight locks.
struct SharedIndex {
    // Region i is zeroed memory of the size given by the call that first created it.
    std::vector<std::unique_ptr<char[]>> regions;
    // Counts linked connections: one per connection at its first ioShmMap, one less at ioShmUnmap;
    // the path's entry is erased at zero.
    int users = 0;
    // shared[i] counts the connections holding lock i shared; exclusive[i] is the one holding it
    // exclusive, or null.
    int shared[SQLITE_SHM_NLOCK] = {};
    const void* exclusive[SQLITE_SHM_NLOCK] = {};
};

// One connection's view of a SharedIndex.
struct IndexLink {
    SharedIndex* index = nullptr;
    // Bit i is set while this connection holds lock i, so unlock and unmap undo only its own holds
    // and leave the counts of others intact.
    unsigned sharedMask = 0;
    unsigned exclusiveMask = 0;
};

struct OpenFileState {
    // Allocated in vfsOpen and deleted in ioClose. Its address is the connection's identity in
    // FileLocks and SharedIndex.
    PortVfs::Impl* owner = nullptr;
    std::unique_ptr<FileHandle> handle;
    std::string path;
    // The SQLite locking level this connection holds, kept in step with FileLocks by ioLock and
    // ioUnlock.
    int lock = SQLITE_LOCK_NONE;
    bool deleteOnClose = false;
    bool syncFolderOnSync = false;  // a journal or log created by this open
    bool sequential = false;        // a database that starts a fresh log (fresh_log_vfs.h)
    IndexLink shm;
};

// The sqlite3_file SQLite allocates (szOsFile bytes): the methods and our state.
struct PortFile {
    // base comes first so the sqlite3_file* SQLite passes can be cast to PortFile*.
    sqlite3_file base;
    OpenFileState* state;
};

}  // namespace

struct PortVfs::Impl {
    FileSystem& fs;
    std::string name;
    sqlite3_vfs vfs{};
    // Also serves scratch files, dynamic loading, randomness, sleep and time.
    sqlite3_vfs* fallback = nullptr;  // SQLite's default VFS
    bool registered = false;
    // One code for the whole VFS: the latest failure of any connection overwrites it, and
    // xGetLastError reads it back.
    std::atomic<int> lastError{0};
    std::mutex mutex;  // guards locks and indexes
    // An entry exists only while some lock is held on the path; ioUnlock erases it once all are
    // released.
    std::map<std::string, FileLocks> locks;
    std::map<std::string, std::unique_ptr<SharedIndex>> indexes;

    explicit Impl(FileSystem& port) : fs(port) {}

    // Keeps the system error of a failed status for xGetLastError; returns rc.
    int fail(const Status& status, int rc) {
        lastError = status.code();
        return rc;
    }
};

namespace {

using Impl = PortVfs::Impl;

// pAppData is set to the Impl in the PortVfs constructor.
Impl& implOf(sqlite3_vfs* vfs) {
    return *static_cast<Impl*>(vfs->pAppData);
}

OpenFileState& stateOf(sqlite3_file* file) {
    return *reinterpret_cast<PortFile*>(file)->state;
}

Impl& ownerOf(sqlite3_file* file) {
    return *stateOf(file).owner;
}

int ioClose(sqlite3_file* file);
int ioRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset);
int ioWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset);
int ioTruncate(sqlite3_file* file, sqlite3_int64 size);
int ioSync(sqlite3_file* file, int flags);
int ioFileSize(sqlite3_file* file, sqlite3_int64* size);
int ioLock(sqlite3_file* file, int level);
int ioUnlock(sqlite3_file* file, int level);
int ioCheckReservedLock(sqlite3_file* file, int* out);
// Every file control is declined, so SQLite falls back to its own handling for each.
int ioFileControl(sqlite3_file*, int, void*) {
    return SQLITE_NOTFOUND;
}
int ioSectorSize(sqlite3_file*) {
    return 4096;
}
int ioDeviceCharacteristics(sqlite3_file* file);
int ioShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out);
int ioShmLock(sqlite3_file* file, int offset, int n, int flags);
void ioShmBarrier(sqlite3_file* file);
int ioShmUnmap(sqlite3_file* file, int deleteFlag);

// Version 2 adds the shared-index methods; the two memory-mapping slots at the end stay null.
const sqlite3_io_methods kMethods = {
    2,  // iVersion: with the write-ahead log's shared index, without memory mapping
    ioClose,
    ioRead,
    ioWrite,
    ioTruncate,
    ioSync,
    ioFileSize,
    ioLock,
    ioUnlock,
    ioCheckReservedLock,
    ioFileControl,
    ioSectorSize,
    ioDeviceCharacteristics,
    ioShmMap,
    ioShmLock,
    ioShmBarrier,
    ioShmUnmap,
    nullptr,
    nullptr,
};

int ioClose(sqlite3_file* file) {
    // The index and the locks are released first, while the state they are keyed on still exists.
    OpenFileState* state = &stateOf(file);
    Impl& vfs = *state->owner;
    ioShmUnmap(file, 0);
    ioUnlock(file, SQLITE_LOCK_NONE);
    int rc = SQLITE_OK;
    if (Status closed = state->handle->close(); !closed) rc = vfs.fail(closed, SQLITE_IOERR_CLOSE);
    if (state->deleteOnClose) vfs.fs.remove(state->path);
    delete state;
    reinterpret_cast<PortFile*>(file)->state = nullptr;
    // With pMethods null, SQLite makes no further calls on this file.
    file->pMethods = nullptr;
    return rc;
}

int ioRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    OpenFileState& state = stateOf(file);
    std::size_t got = 0;
    const Status status =
        state.handle->read(static_cast<std::uint64_t>(offset), static_cast<char*>(out),
                           static_cast<std::size_t>(amount), got);
    if (!status) return ownerOf(file).fail(status, SQLITE_IOERR_READ);
    // A read past the end, such as 4096 bytes asked for and 100 got, fills the other 3996 bytes
    // with zeros and reports a short read.
    if (got < static_cast<std::size_t>(amount)) {
        // SQLite relies on the missing part reading as zeros.
        std::memset(static_cast<char*>(out) + got, 0, static_cast<std::size_t>(amount) - got);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int ioWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    const Status status = stateOf(file).handle->write(
        static_cast<std::uint64_t>(offset),
        std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(amount)));
    if (status) return SQLITE_OK;
    // Running out of space becomes SQLITE_FULL, so SQLite reports a full disk rather than a
    // generic write error.
    return ownerOf(file).fail(status, status.code() == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE);
}

int ioTruncate(sqlite3_file* file, sqlite3_int64 size) {
    const Status status = stateOf(file).handle->truncate(static_cast<std::uint64_t>(size));
    return status ? SQLITE_OK : ownerOf(file).fail(status, SQLITE_IOERR_TRUNCATE);
}

int ioSync(sqlite3_file* file, int flags) {
    OpenFileState& state = stateOf(file);
    const Status status =
        (flags & SQLITE_SYNC_DATAONLY) ? state.handle->syncData() : state.handle->sync();
    if (!status) return ownerOf(file).fail(status, SQLITE_IOERR_FSYNC);
    // The folder flush runs once per open. The flag is cleared only after it succeeds, so a failed
    // flush is tried again at the next sync.
    if (state.syncFolderOnSync) {
        // A new journal or log is only found after a crash when its name is durable.
        const Status folder = ownerOf(file).fs.syncFolder(parentOf(state.path));
        if (!folder) return ownerOf(file).fail(folder, SQLITE_IOERR_DIR_FSYNC);
        state.syncFolderOnSync = false;
    }
    return SQLITE_OK;
}

int ioDeviceCharacteristics(sqlite3_file* file) {
    // Nothing promised (no atomic writes, no safe appends, no power-safe overwrite),
    // except sequential writes for a database that starts a fresh log, as the pass's
    // own VFS claims them (engine/store/fresh_log_vfs.h).
    return stateOf(file).sequential ? SQLITE_IOCAP_SEQUENTIAL : 0;
}

int ioFileSize(sqlite3_file* file, sqlite3_int64* size) {
    std::uint64_t bytes = 0;
    const Status status = stateOf(file).handle->size(bytes);
    if (!status) return ownerOf(file).fail(status, SQLITE_IOERR_FSTAT);
    *size = static_cast<sqlite3_int64>(bytes);
    return SQLITE_OK;
}

int ioLock(sqlite3_file* file, int level) {
    OpenFileState& state = stateOf(file);
    Impl& vfs = ownerOf(file);
    // Asking for a level already held, or a lower one, changes nothing and takes no mutex.
    if (state.lock >= level) return SQLITE_OK;
    std::lock_guard lock(vfs.mutex);
    // operator[] makes an empty entry for a path with no locks yet.
    FileLocks& locks = vfs.locks[state.path];
    const void* me = &state;
    const auto other = [me](const void* holder) { return holder != nullptr && holder != me; };
    switch (level) {
        case SQLITE_LOCK_SHARED:
            if (other(locks.pending) || other(locks.exclusive)) return SQLITE_BUSY;
            ++locks.shared;
            state.lock = SQLITE_LOCK_SHARED;
            return SQLITE_OK;
        case SQLITE_LOCK_RESERVED:
            if (other(locks.reserved) || other(locks.pending) || other(locks.exclusive))
                return SQLITE_BUSY;
            locks.reserved = me;
            state.lock = SQLITE_LOCK_RESERVED;
            return SQLITE_OK;
        // PENDING and EXCLUSIVE requests both come here. Pending is taken first and kept when the
        // call returns BUSY, which turns away new SHARED requests. A retry comes back in because
        // state.lock is PENDING, below EXCLUSIVE. The count includes the caller itself, so with
        // two readers shared is 2 and the call is BUSY until the other reader drops to NONE.
        default:  // EXCLUSIVE, by way of PENDING: no new readers while the others leave
            if (other(locks.pending) || other(locks.exclusive)) return SQLITE_BUSY;
            locks.pending = me;
            state.lock = SQLITE_LOCK_PENDING;
            if (locks.shared > 1) return SQLITE_BUSY;
            locks.exclusive = me;
            state.lock = SQLITE_LOCK_EXCLUSIVE;
            return SQLITE_OK;
    }
}

int ioUnlock(sqlite3_file* file, int level) {
    OpenFileState& state = stateOf(file);
    Impl& vfs = ownerOf(file);
    // Unlocking to the level already held, or a higher one, is a no-op.
    if (state.lock <= level) return SQLITE_OK;
    std::lock_guard lock(vfs.mutex);
    FileLocks& locks = vfs.locks[state.path];
    const void* me = &state;
    // Going down from above SHARED, to SHARED or to NONE, gives up whichever of reserved, pending
    // and exclusive this connection owns.
    if (state.lock > SQLITE_LOCK_SHARED) {
        if (locks.reserved == me) locks.reserved = nullptr;
        if (locks.pending == me) locks.pending = nullptr;
        if (locks.exclusive == me) locks.exclusive = nullptr;
    }
    // The shared count drops only on the way to NONE, as that is the only step that leaves SHARED.
    if (level == SQLITE_LOCK_NONE && state.lock >= SQLITE_LOCK_SHARED) --locks.shared;
    state.lock = level;
    // Empty entries are erased so the map holds only paths with live locks.
    if (locks.shared == 0 && locks.reserved == nullptr && locks.pending == nullptr &&
        locks.exclusive == nullptr)
        vfs.locks.erase(state.path);
    return SQLITE_OK;
}

// Reports a reserved or higher lock held by any connection on the path, this one included.
int ioCheckReservedLock(sqlite3_file* file, int* out) {
    OpenFileState& state = stateOf(file);
    Impl& vfs = ownerOf(file);
    std::lock_guard lock(vfs.mutex);
    const auto found = vfs.locks.find(state.path);
    *out = found != vfs.locks.end() &&
           (found->second.reserved || found->second.pending || found->second.exclusive);
    return SQLITE_OK;
}

int ioShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    OpenFileState& state = stateOf(file);
    Impl& vfs = ownerOf(file);
    std::lock_guard lock(vfs.mutex);
    // The first map call links the connection to the path's index, creating the index when no
    // connection holds one.
    if (state.shm.index == nullptr) {
        std::unique_ptr<SharedIndex>& index = vfs.indexes[state.path];
        if (!index) index = std::make_unique<SharedIndex>();
        ++index->users;
        state.shm.index = index.get();
    }
    auto& regions = state.shm.index->regions;
    // A region not there yet yields null with SQLITE_OK when extend is 0. Otherwise every missing
    // region up to this one is added, each of this call's size.
    if (static_cast<std::size_t>(region) >= regions.size()) {
        if (!extend) {
            *out = nullptr;
            return SQLITE_OK;
        }
        while (regions.size() <= static_cast<std::size_t>(region)) {
            auto memory = std::make_unique<char[]>(static_cast<std::size_t>(size));
            std::memset(memory.get(), 0, static_cast<std::size_t>(size));
            regions.push_back(std::move(memory));
        }
    }
    *out = regions[static_cast<std::size_t>(region)].get();
    return SQLITE_OK;
}

int ioShmLock(sqlite3_file* file, int offset, int n, int flags) {
    OpenFileState& state = stateOf(file);
    Impl& vfs = ownerOf(file);
    std::lock_guard lock(vfs.mutex);
    SharedIndex* index = state.shm.index;
    if (index == nullptr) return SQLITE_IOERR_SHMLOCK;
    const void* me = &state;
    // For example, offset 3 and n 2 give mask 0x18, which covers locks 3 and 4.
    const unsigned mask = ((1u << n) - 1u) << offset;
    // Unlocking releases only the locks this connection holds within the range.
    if (flags & SQLITE_SHM_UNLOCK) {
        for (int i = offset; i < offset + n; ++i) {
            if (state.shm.exclusiveMask & (1u << i)) index->exclusive[i] = nullptr;
            if (state.shm.sharedMask & (1u << i)) --index->shared[i];
        }
        state.shm.exclusiveMask &= ~mask;
        state.shm.sharedMask &= ~mask;
        return SQLITE_OK;
    }
    // Shared is refused only when another connection holds a lock of the range exclusive. A lock
    // already held shared is not counted twice.
    if (flags & SQLITE_SHM_SHARED) {
        for (int i = offset; i < offset + n; ++i)
            if (index->exclusive[i] != nullptr && index->exclusive[i] != me) return SQLITE_BUSY;
        for (int i = offset; i < offset + n; ++i) {
            if (state.shm.sharedMask & (1u << i)) continue;
            ++index->shared[i];
            state.shm.sharedMask |= 1u << i;
        }
        return SQLITE_OK;
    }
    // Exclusive is refused when another connection holds a lock exclusive or holds it shared. mine
    // removes the caller's own shared hold from the count, so it can move from shared to
    // exclusive.
    for (int i = offset; i < offset + n; ++i) {
        const int mine = (state.shm.sharedMask & (1u << i)) ? 1 : 0;
        if ((index->exclusive[i] != nullptr && index->exclusive[i] != me) ||
            index->shared[i] > mine)
            return SQLITE_BUSY;
    }
    for (int i = offset; i < offset + n; ++i) index->exclusive[i] = me;
    state.shm.exclusiveMask |= mask;
    return SQLITE_OK;
}

void ioShmBarrier(sqlite3_file* file) {
    std::lock_guard lock(ownerOf(file).mutex);
    // Taking the mutex and issuing a full fence orders this thread's accesses to the index memory
    // relative to those of other threads.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The delete flag is ignored; an index lives only in memory and goes once its last user unmaps.
int ioShmUnmap(sqlite3_file* file, int) {
    OpenFileState& state = stateOf(file);
    Impl& vfs = ownerOf(file);
    std::lock_guard lock(vfs.mutex);
    SharedIndex* index = state.shm.index;
    if (index == nullptr) return SQLITE_OK;
    // Every lock this connection still holds in the index is released before the link is cleared.
    for (int i = 0; i < SQLITE_SHM_NLOCK; ++i) {
        if (state.shm.exclusiveMask & (1u << i)) index->exclusive[i] = nullptr;
        if (state.shm.sharedMask & (1u << i)) --index->shared[i];
    }
    state.shm = IndexLink();
    // Memory only: when nobody maps it any more it is gone, as after a reboot.
    if (--index->users == 0) vfs.indexes.erase(state.path);
    return SQLITE_OK;
}

// ---- the VFS ------------------------------------------------------------------------------

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    Impl& impl = implOf(vfs);
    // Cleared first so a failed open leaves no methods that SQLite would call to close the file.
    file->pMethods = nullptr;
    // A null name (a temporary file SQLite names itself) and all scratch kinds go to the default
    // VFS. That VFS installs its own methods, so these files never reach the io functions here.
    constexpr int kScratch = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                             SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB;
    if (name == nullptr || (flags & kScratch) != 0)
        return impl.fallback->xOpen(impl.fallback, name, file, flags, outFlags);

    const std::string path = name;
    OpenMode mode = OpenMode::ReadWrite;
    if (flags & SQLITE_OPEN_READONLY)
        mode = OpenMode::Read;
    else if ((flags & SQLITE_OPEN_CREATE) && (flags & SQLITE_OPEN_EXCLUSIVE))
        mode = OpenMode::CreateNew;
    else if (flags & SQLITE_OPEN_CREATE)
        mode = OpenMode::ReadWriteCreate;
    std::unique_ptr<FileHandle> handle;
    Status status = impl.fs.openFile(path, mode, handle);
    // The flags reported back, changed only when the file is opened read-only below.
    int opened = flags;
    // On a permission or read-only file system error, the file is opened for reading, and SQLite
    // is told it is read-only so it writes nothing.
    if (!status && mode != OpenMode::Read &&
        (status.code() == EACCES || status.code() == EPERM || status.code() == EROFS)) {
        // A file we may not write is still read, as SQLite's own VFS does.
        if (impl.fs.openFile(path, OpenMode::Read, handle)) {
            status = Status::ok();
            opened = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
        }
    }
    if (!status) return impl.fail(status, SQLITE_CANTOPEN);
    auto* state = new OpenFileState;
    state->owner = &impl;
    state->handle = std::move(handle);
    state->path = path;
    state->deleteOnClose = (flags & SQLITE_OPEN_DELETEONCLOSE) != 0;
    // Only journals and logs this open may create flush their folder, so their new names survive a
    // crash.
    state->syncFolderOnSync =
        (flags & SQLITE_OPEN_CREATE) &&
        (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL));
    // Decided once, at open. The first 20 header bytes and the size of the "-wal" file (-1 when
    // stat fails) go to startsFreshLog. A file shorter than 20 bytes, such as a new empty
    // database, is never sequential.
    if (flags & SQLITE_OPEN_MAIN_DB) {
        char header[20] = {};
        std::size_t got = 0;
        FileInfo log;
        const long long logBytes =
            impl.fs.stat(path + "-wal", log) ? static_cast<long long>(log.size) : -1;
        state->sequential = state->handle->read(0, header, sizeof header, got) &&
                            got == sizeof header &&
                            startsFreshLog(std::string_view(header, sizeof header), logBytes);
    }
    reinterpret_cast<PortFile*>(file)->state = state;
    file->pMethods = &kMethods;
    if (outFlags != nullptr) *outFlags = opened;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    Impl& impl = implOf(vfs);
    const std::string path = name;
    // A missing file gets its own code, so SQLite can tell a file already gone from a failed
    // removal.
    if (Status status = impl.fs.remove(path); !status)
        return impl.fail(status,
                         status.code() == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE);
    if (syncFolder) {
        if (Status status = impl.fs.syncFolder(parentOf(path)); !status)
            return impl.fail(status, SQLITE_IOERR_DIR_FSYNC);
    }
    return SQLITE_OK;
}

int vfsAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    FileInfo info;
    const bool there = static_cast<bool>(implOf(vfs).fs.stat(name, info));
    // An empty file does not exist for SQLite: an empty journal is never hot.
    *out =
        there && (flags != SQLITE_ACCESS_EXISTS || info.kind != EntryKind::File || info.size > 0);
    return SQLITE_OK;
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    std::string path = name;
    // A relative name is joined to the working directory as is; "." and ".." are not resolved.
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) return SQLITE_CANTOPEN;
        path = std::string(cwd.data()) + "/" + path;
    }
    // The result and its terminator must fit in size bytes, or the open fails with
    // SQLITE_CANTOPEN.
    if (path.size() + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return SQLITE_OK;
}

void* vfsDlOpen(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    return base->xDlOpen(base, name);
}
void vfsDlError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    base->xDlError(base, size, out);
}
void (*vfsDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    return base->xDlSym(base, library, symbol);
}
void vfsDlClose(sqlite3_vfs* vfs, void* library) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    base->xDlClose(base, library);
}
int vfsRandomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    return base->xRandomness(base, size, out);
}
int vfsSleep(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    return base->xSleep(base, microseconds);
}
int vfsCurrentTime(sqlite3_vfs* vfs, double* out) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    return base->xCurrentTime(base, out);
}
int vfsGetLastError(sqlite3_vfs* vfs, int, char*) {
    // Returns the stored code only; the message buffer is left untouched.
    return implOf(vfs).lastError.load();
}
int vfsCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    sqlite3_vfs* base = implOf(vfs).fallback;
    if (base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr)
        return base->xCurrentTimeInt64(base, out);
    // xCurrentTime gives a Julian day number; times 86400000 gives the milliseconds that
    // xCurrentTimeInt64 reports.
    double days = 0;
    const int rc = base->xCurrentTime(base, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

// Registration looks for a free name and registers it in one step.
std::mutex& registrationMutex() {
    // Also held by the destructor while it unregisters, so a name cannot be freed while another
    // thread is checking it.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

PortVfs::PortVfs(FileSystem& fs, const std::string& name) : impl_(std::make_unique<Impl>(fs)) {
    // When SQLite cannot be initialised or has no default VFS, the constructor returns
    // unregistered with name() empty.
    if (sqlite3_initialize() != SQLITE_OK) return;
    impl_->fallback = sqlite3_vfs_find(nullptr);
    if (impl_->fallback == nullptr) return;
    sqlite3_vfs& vfs = impl_->vfs;
    vfs.iVersion = 2;
    // The buffer SQLite allocates must fit both a PortFile and a file of the default VFS, because
    // scratch opens hand it to that VFS.
    vfs.szOsFile = std::max(static_cast<int>(sizeof(PortFile)), impl_->fallback->szOsFile);
    vfs.mxPathname = 4096;
    vfs.pAppData = impl_.get();
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    std::lock_guard lock(registrationMutex());
    std::string candidate = name;
    // When name and name-2 are both taken, the loop stops at name-3.
    for (int suffix = 2; sqlite3_vfs_find(candidate.c_str()) != nullptr; ++suffix)
        candidate = name + "-" + std::to_string(suffix);
    impl_->name = candidate;
    vfs.zName = impl_->name.c_str();
    // Registered with makeDflt 0, so it never becomes the default VFS.
    impl_->registered = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    if (!impl_->registered) impl_->name.clear();
}

PortVfs::~PortVfs() {
    // A VFS that was never registered is not unregistered.
    if (impl_->registered) {
        std::lock_guard lock(registrationMutex());
        sqlite3_vfs_unregister(&impl_->vfs);
    }
}

const std::string& PortVfs::name() const {
    return impl_->name;
}

}  // namespace qm
