// CrashFileSystem: real files under the root, and a model of what is durable.
#include "foundation/crash_file_system.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "foundation/gbk_literals.h"

namespace qm {
namespace {

namespace stdfs = std::filesystem;

// The root folder's inode number; 0 stands for no inode in resolve, unlink and File::inode_, so
// the root takes 1 and new inodes are numbered from 2.
constexpr std::uint64_t kRootInode = 1;
// Deeper folder trees than this are not walked (a guard against a cycle that
// half-flushed renames of folders could make in the durable tree).
constexpr int kMaxDepth = 64;

// The path made of components, "." and "" dropped, ".." taking one back; false when
// ".." would climb above the start.
bool normalise(const std::string& path, std::vector<std::string>& parts) {
    parts.clear();
    std::size_t start = 0;
    // The loop runs once more with start equal to the size, so a trailing slash yields an empty
    // last part that is dropped; for example "a/./b/../c/" gives {a, c}.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            // A ".." with nothing left to pop would climb above the start, as in "../x"; the
            // caller then gets false and an empty parts.
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    return true;
}

// Turns model parts back into a relative path: {"a","b"} gives "a/b", and no parts gives "", which
// stands for the root.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// An empty folder stands for the root, so top-level names get no leading slash.
std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Gives the action text for a failed Status; Write, Truncate and Close, which are not listed, fall
// to the default text.
const Text& actionOf(FsOperation kind) {
    switch (kind) {
        case FsOperation::ReadFile:
        case FsOperation::Stat:
        case FsOperation::ListFolder:
        case FsOperation::Read:
        case FsOperation::Size:
            return QM_GBK("读取失败");
        case FsOperation::OpenFile:
        case FsOperation::CreateTemporary:
        case FsOperation::MakeFolder:
            return QM_GBK("创建失败");
        case FsOperation::Remove:
            return QM_GBK("删除失败");
        case FsOperation::Rename:
            return QM_GBK("重命名失败");
        case FsOperation::SyncFolder:
        case FsOperation::SyncFileSystem:
        case FsOperation::Sync:
        case FsOperation::SyncData:
            return QM_GBK("刷新失败");
        default:
            return QM_GBK("写入失败");
    }
}

// A file that cannot be opened reads as empty, because the stream yields no characters.
std::string readWhole(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything under folder on disk (regular files and folders only) into image,
// relative names prefixed with prefix.
void scanDisk(const stdfs::path& folder, const std::string& prefix, FolderImage& image, int depth) {
    // Entries deeper than kMaxDepth are left out of the image without any error.
    if (depth > kMaxDepth) return;
    std::error_code ec;
    // An error ends the walk of this folder quietly, and whatever was read before it stays in
    // image.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string relative = joinPath(prefix, name);
        // symlink_status does not follow links, so a link to a folder is not walked, and links and
        // special files are skipped.
        const stdfs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (stdfs::is_directory(status)) {
            image.folders.insert(relative);
            scanDisk(it->path(), relative, image, depth + 1);
        } else if (stdfs::is_regular_file(status)) {
            image.files[relative] = readWhole(it->path());
        }
    }
}

}  // namespace

// Short English names for operation records; a value outside the listed enumerators gives "?".
const char* operationName(FsOperation kind) {
    switch (kind) {
        case FsOperation::OpenFile:
            return "open";
        case FsOperation::CreateTemporary:
            return "create-temporary";
        case FsOperation::ReadFile:
            return "read-file";
        case FsOperation::Stat:
            return "stat";
        case FsOperation::ListFolder:
            return "list";
        case FsOperation::Rename:
            return "rename";
        case FsOperation::Remove:
            return "remove";
        case FsOperation::MakeFolder:
            return "make-folder";
        case FsOperation::SyncFolder:
            return "sync-folder";
        case FsOperation::SyncFileSystem:
            return "syncfs";
        case FsOperation::Read:
            return "read";
        case FsOperation::Write:
            return "write";
        case FsOperation::Truncate:
            return "truncate";
        case FsOperation::Size:
            return "size";
        case FsOperation::Sync:
            return "fsync";
        case FsOperation::SyncData:
            return "fdatasync";
        case FsOperation::Close:
            return "close";
    }
    return "?";
}

// ---- the model ----------------------------------------------------------------------

struct CrashFileSystem::Model {
    // A folder keeps two name-to-inode maps, live and durable; a file keeps only its durable
    // content, because its live content is the real file on disk.
    struct Inode {
        bool folder = false;
        std::string durableData;                       // a file's content at its last sync
        std::map<std::string, std::uint64_t> live;     // a folder's entries now
        std::map<std::string, std::uint64_t> durable;  // and as a crash leaves them
    };
    std::unordered_map<std::uint64_t, Inode> inodes;
    std::uint64_t next = kRootInode + 1;

    // The whole tree on disk, all of it durable.
    void adopt(const FolderImage& image) {
        // adopt discards the whole model and numbers the tree anew from 2, so an inode number held
        // by an open File no longer names its file; crash raises epoch_ for this reason.
        inodes.clear();
        next = kRootInode + 1;
        inodes[kRootInode].folder = true;
        // std::set orders a folder before everything in it.
        for (const std::string& folder : image.folders) add(folder, true, true);
        // Files come after all folders, so add always finds each parent; durable set to true puts
        // both the entry and the content into the crash state.
        for (const auto& [path, data] : image.files)
            inodes[add(path, false, true)].durableData = data;
    }

    // The inode at a live relative path (parts), 0 when there is none.
    std::uint64_t resolve(const std::vector<std::string>& parts) const {
        // Follows live entries only; an empty parts gives the root itself, and a path that passes
        // through a file gives 0.
        std::uint64_t id = kRootInode;
        for (const std::string& part : parts) {
            const auto inode = inodes.find(id);
            if (inode == inodes.end() || !inode->second.folder) return 0;
            const auto entry = inode->second.live.find(part);
            if (entry == inode->second.live.end()) return 0;
            id = entry->second;
        }
        return id;
    }

    // The folder holding parts, made (live only) where the model lacks it: something
    // outside the port made it.
    std::uint64_t parentFolder(const std::vector<std::string>& parts) {
        // Walks every part except the last, so {a,b,c} ends at a/b. A missing folder, or a file
        // where a folder is expected, is replaced in the live map by a new folder that has no
        // durable entry.
        std::uint64_t id = kRootInode;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            Inode& folder = inodes[id];
            const auto entry = folder.live.find(parts[i]);
            if (entry != folder.live.end() && inodes[entry->second].folder) {
                id = entry->second;
                continue;
            }
            const std::uint64_t made = next++;
            inodes[made].folder = true;
            inodes[id].live[parts[i]] = made;
            id = made;
        }
        return id;
    }

    // A new inode at relative path, live (and durable when durable is set).
    std::uint64_t add(const std::string& path, bool folder, bool durable) {
        std::vector<std::string> parts;
        normalise(path, parts);
        return add(parts, folder, durable);
    }
    std::uint64_t add(const std::vector<std::string>& parts, bool folder, bool durable) {
        // An empty path stands for the root, so the root inode is returned and nothing is added.
        if (parts.empty()) return kRootInode;
        const std::uint64_t parent = parentFolder(parts);
        // A fresh inode is made even when the name already exists: it replaces the old entry in
        // live (and in durable when durable is set), and the old inode stays in the map.
        const std::uint64_t id = next++;
        inodes[id].folder = folder;
        inodes[parent].live[parts.back()] = id;
        if (durable) inodes[parent].durable[parts.back()] = id;
        return id;
    }

    std::uint64_t unlink(const std::string& path) {
        std::vector<std::string> parts;
        normalise(path, parts);
        return unlink(parts);
    }
    // Takes the entry at parts out of its folder's live entries; its inode, or 0.
    std::uint64_t unlink(const std::vector<std::string>& parts) {
        if (parts.empty()) return 0;
        // Only the live entry goes. The durable map keeps the name, so a crash before the parent
        // folder is synced brings the old entry back.
        std::vector<std::string> folderParts(parts.begin(), parts.end() - 1);
        const std::uint64_t parent = resolve(folderParts);
        if (parent == 0) return 0;
        auto& entries = inodes[parent].live;
        const auto entry = entries.find(parts.back());
        if (entry == entries.end()) return 0;
        const std::uint64_t id = entry->second;
        entries.erase(entry);
        return id;
    }

    // Builds the crash image from durable maps only; each file carries its content as of its last
    // sync, which is empty for a file that was never synced.
    void durableTree(std::uint64_t id, const std::string& prefix, FolderImage& image,
                     int depth) const {
        if (depth > kMaxDepth) return;
        const auto inode = inodes.find(id);
        if (inode == inodes.end()) return;
        for (const auto& [name, child] : inode->second.durable) {
            const std::string path = joinPath(prefix, name);
            const auto found = inodes.find(child);
            if (found == inodes.end()) continue;
            if (found->second.folder) {
                image.folders.insert(path);
                durableTree(child, path, image, depth + 1);
            } else {
                image.files[path] = found->second.durableData;
            }
        }
    }

    // syncfs: every live entry and every file's content on disk become durable.
    void syncAll(std::uint64_t id, const stdfs::path& where, int depth) {
        // Copies live entries into durable on every folder, and rereads each file's content from
        // disk at where, the real path that matches this folder of the model.
        if (depth > kMaxDepth) return;
        Inode& folder = inodes[id];
        folder.durable = folder.live;
        for (const auto& [name, child] : folder.live) {
            Inode& inode = inodes[child];
            if (inode.folder)
                syncAll(child, where / name, depth + 1);
            else
                inode.durableData = readWhole(where / name);
        }
    }
};

// ---- files ----------------------------------------------------------------------------

class CrashFileSystem::File : public FileHandle {
  public:
    // reader, when given, reads the file for a flush that real (open for writing
    // only) cannot read.
    File(CrashFileSystem& owner, std::unique_ptr<FileHandle> real, std::string path,
         std::uint64_t inode, std::uint64_t epoch, std::unique_ptr<FileHandle> reader = nullptr)
        : owner_(owner),
          real_(std::move(real)),
          reader_(std::move(reader)),
          path_(std::move(path)),
          inode_(inode),
          epoch_(epoch) {}

    // Every handle operation is admitted first, so it is numbered, recorded and hooked, and it may
    // fail by a rule, by the crash count or by a stale epoch before the real handle acts.
    Status read(std::uint64_t offset, char* out, std::size_t size, std::size_t& got) override {
        // got is cleared first, so a refused read reports no bytes read.
        got = 0;
        if (Status status = admit(FsOperation::Read); !status) return status;
        return real_->read(offset, out, size, got);
    }
    Status write(std::uint64_t offset, std::string_view data) override {
        if (Status status = admit(FsOperation::Write); !status) return status;
        return real_->write(offset, data);
    }
    Status truncate(std::uint64_t size) override {
        if (Status status = admit(FsOperation::Truncate); !status) return status;
        return real_->truncate(size);
    }
    Status size(std::uint64_t& out) override {
        if (Status status = admit(FsOperation::Size); !status) return status;
        return real_->size(out);
    }
    Status sync() override { return flush(FsOperation::Sync); }
    Status syncData() override { return flush(FsOperation::SyncData); }
    Status close() override {
        const Status status = admit(FsOperation::Close);
        // The descriptor goes whatever the answer, as close(2) lets it go.
        const Status closed = real_->close();
        if (reader_) reader_->close();
        // A refused close still closes the real descriptor but returns the refusal; after a crash,
        // for example, close reports EIO.
        return status ? closed : status;
    }

  private:
    Status admit(FsOperation kind) { return owner_.admit(kind, path_, std::string(), epoch_); }

    // The file's whole content now becomes its durable data (the real disk is not
    // flushed: the root is scratch space, only the model's durability counts).
    Status flush(FsOperation kind) {
        // A refused flush leaves the durable data unchanged.
        if (Status status = admit(kind); !status) return status;
        // A file outside the root has no model entry, so the real sync does the work.
        if (inode_ == 0) return kind == FsOperation::Sync ? real_->sync() : real_->syncData();
        // A temporary is opened for writing only, so its content is read through the separate read
        // handle.
        FileHandle& source = reader_ ? *reader_ : *real_;
        std::uint64_t size = 0;
        // The content is read up to the size taken here; if the file grows between the two calls,
        // only the first size bytes become durable.
        if (Status status = source.size(size); !status) return status;
        std::string data(size, '\0');
        std::size_t got = 0;
        if (Status status = source.read(0, data.data(), data.size(), got); !status) return status;
        data.resize(got);
        // The file is read outside the owner's mutex; only the update of the model is done under
        // it.
        std::lock_guard lock(owner_.mutex_);
        // A crash between admit and this point raises epoch_, and the old inode number may now
        // name another node, so the handle fails with EIO instead.
        if (owner_.epoch_ != epoch_) return Status::fromErrno(gbk(path_), actionOf(kind), EIO);
        const auto inode = owner_.model_->inodes.find(inode_);
        if (inode != owner_.model_->inodes.end()) inode->second.durableData = std::move(data);
        return Status::ok();
    }

    CrashFileSystem& owner_;
    std::unique_ptr<FileHandle> real_;
    std::unique_ptr<FileHandle> reader_;
    std::string path_;
    std::uint64_t inode_;  // 0 outside the root
    // The owner's epoch when the handle was opened; once a crash raises the owner's epoch, every
    // later operation on this handle fails with EIO.
    std::uint64_t epoch_;
};

// ---- the port -------------------------------------------------------------------------

CrashFileSystem::CrashFileSystem(std::string root)
    : root_(std::move(root)), real_(real_file_system()), model_(std::make_unique<Model>()) {
    // The root becomes an absolute path without ".", ".." or a trailing slash, so underRoot can
    // compare it as a plain prefix.
    std::vector<std::string> parts;
    normalise(root_, parts);
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict) about "/" + a temporary.
    std::string normalised = "/";
    normalised += joined(parts);
    root_ = std::move(normalised);
    // Whatever is under the root at construction is taken as durable.
    FolderImage image;
    scanDisk(root_, "", image, 0);
    model_->adopt(image);
}

CrashFileSystem::~CrashFileSystem() = default;

// True when path is root_ or lies inside it; relative gets the normalised rest, which is empty for
// the root itself. With root "/r", "/r/a/../b" gives "b", while "/rx" and "/r/.." are outside.
bool CrashFileSystem::underRoot(const std::string& path, std::string& relative) const {
    if (path.empty() || path[0] != '/') return false;
    if (path.compare(0, root_.size(), root_) != 0) return false;
    if (path.size() > root_.size() && path[root_.size()] != '/' && root_ != "/") return false;
    std::vector<std::string> parts;
    if (!normalise(path.substr(root_.size()), parts)) return false;
    relative = joined(parts);
    return true;
}

// Each port operation passes here first. The hook runs outside the mutex, so it may call back into
// the port (for example cutPower) and so affect this same operation.
Status CrashFileSystem::admit(FsOperation kind, const std::string& path, const std::string& target,
                              std::uint64_t handleEpoch) {
    FsOperationRecord record;
    std::function<void(const FsOperationRecord&)> hook;
    {
        std::lock_guard lock(mutex_);
        record = {++count_, kind, path, target};
        records_.push_back(record);
        hook = hook_;
    }
    if (hook) hook(record);
    std::lock_guard lock(mutex_);
    int error = 0;
    // Reaching crashAt_ powers the system down for this operation and every later one, until crash
    // clears it.
    if (crashAt_ > 0 && record.number >= crashAt_) down_ = true;
    // Precedence: power down or a stale handle first, then a failure set for this exact number,
    // then the first matching fault rule.
    if (down_ || (handleEpoch != 0 && handleEpoch != epoch_)) {
        error = EIO;
    } else if (const auto at = failAt_.find(record.number); at != failAt_.end()) {
        error = at->second;
    } else {
        for (FaultRule& rule : faults_) {
            // operations is a bit mask of FsOperation values. A rule whose times has reached 0 is
            // spent, and a negative times never runs out.
            if ((rule.operations & static_cast<std::uint32_t>(kind)) == 0 || rule.times == 0)
                continue;
            const auto matches = [&](const std::string& p) {
                return !p.empty() && p.compare(0, rule.pathPrefix.size(), rule.pathPrefix) == 0;
            };
            // An empty prefix matches every operation; otherwise either the path or a rename's
            // target may match, and an empty path never matches.
            if (!rule.pathPrefix.empty() && !matches(path) && !matches(target)) continue;
            if (rule.times > 0) --rule.times;
            error = rule.error;
            break;
        }
    }
    if (error == 0) return Status::ok();
    return Status::fromErrno(gbk(path), actionOf(kind), error);
}

Status CrashFileSystem::openFile(const std::string& path, OpenMode mode,
                                 std::unique_ptr<FileHandle>& out) {
    if (Status status = admit(FsOperation::OpenFile, path, std::string(), 0); !status)
        return status;
    std::string relative;
    const bool modelled = underRoot(path, relative);
    std::lock_guard lock(mutex_);
    std::unique_ptr<FileHandle> real;
    // The real open comes first and runs under the mutex, so a failed open leaves the model
    // unchanged.
    if (Status status = real_.openFile(path, mode, real); !status) return status;
    std::uint64_t inode = 0;
    if (modelled) {
        std::vector<std::string> parts;
        normalise(relative, parts);
        inode = model_->resolve(parts);
        // A path the model lacks, or one that names a folder there, gets a new file inode that is
        // live only; an existing file keeps its inode and so its durable data.
        if (inode == 0 || model_->inodes[inode].folder) inode = model_->add(parts, false, false);
    }
    out = std::make_unique<File>(*this, std::move(real), path, inode, epoch_);
    return Status::ok();
}

Status CrashFileSystem::createTemporaryBeside(const std::string& target, std::string& temp,
                                              std::unique_ptr<FileHandle>& out) {
    if (Status status = admit(FsOperation::CreateTemporary, target, std::string(), 0); !status)
        return status;
    std::lock_guard lock(mutex_);
    std::unique_ptr<FileHandle> real;
    if (Status status = real_.createTemporaryBeside(target, temp, real); !status) return status;
    std::string relative;
    std::uint64_t inode = 0;
    std::unique_ptr<FileHandle> reader;
    // Only a temporary under the root is modelled: it is live only, and it gets a second handle,
    // opened for reading, for its flushes.
    if (underRoot(temp, relative)) {
        inode = model_->add(relative, false, false);
        // When the reader cannot be opened, the temporary is closed, removed from disk and taken
        // out of the model, and the open's error is returned.
        if (Status status = real_.openFile(temp, OpenMode::Read, reader); !status) {
            real->close();
            real_.remove(temp);
            model_->unlink(relative);
            return status;
        }
    }
    out = std::make_unique<File>(*this, std::move(real), temp, inode, epoch_, std::move(reader));
    return Status::ok();
}

// Reads, stats and listings go to the real disk once admitted; they never touch the model.
Status CrashFileSystem::readFile(const std::string& path, std::string& out) {
    out.clear();
    if (Status status = admit(FsOperation::ReadFile, path, std::string(), 0); !status)
        return status;
    return real_.readFile(path, out);
}

Status CrashFileSystem::stat(const std::string& path, FileInfo& out) {
    if (Status status = admit(FsOperation::Stat, path, std::string(), 0); !status) return status;
    return real_.stat(path, out);
}

Status CrashFileSystem::listFolder(const std::string& folder, std::vector<FolderEntry>& out) {
    out.clear();
    if (Status status = admit(FsOperation::ListFolder, folder, std::string(), 0); !status)
        return status;
    return real_.listFolder(folder, out);
}

Status CrashFileSystem::rename(const std::string& from, const std::string& to) {
    return renameModelled(from, to, true);
}

Status CrashFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    return renameModelled(from, to, false);
}

Status CrashFileSystem::renameModelled(const std::string& from, const std::string& to,
                                       bool replace) {
    if (Status status = admit(FsOperation::Rename, from, to, 0); !status) return status;
    std::lock_guard lock(mutex_);
    // The model moves only after the real rename succeeds. Durable maps stay unchanged until a
    // folder sync, so a crash may show the old name again.
    if (Status status = replace ? real_.rename(from, to) : real_.renameNoReplace(from, to); !status)
        return status;
    std::string fromRelative;
    std::string toRelative;
    std::vector<std::string> parts;
    std::uint64_t inode = 0;
    // normalise clears parts, so reusing the vector for the target is fine; a rename out of the
    // root just drops the live entry.
    if (underRoot(from, fromRelative) && normalise(fromRelative, parts))
        inode = model_->unlink(parts);
    if (underRoot(to, toRelative) && normalise(toRelative, parts) && !parts.empty()) {
        // inode 0 means the source lay outside the root or outside the model, so the real target
        // is statted to learn whether it is a folder.
        if (inode == 0) {
            // Came from outside the root or from outside the model: a new inode.
            FileInfo info;
            const bool folder = real_.stat(to, info) && info.kind == EntryKind::Folder;
            inode = model_->add(parts, folder, false);
        } else {
            // The same inode moves, so its durable content goes with it to the new name, replacing
            // whatever was live there.
            model_->inodes[model_->parentFolder(parts)].live[parts.back()] = inode;
        }
    }
    return Status::ok();
}

Status CrashFileSystem::remove(const std::string& path) {
    if (Status status = admit(FsOperation::Remove, path, std::string(), 0); !status) return status;
    std::lock_guard lock(mutex_);
    if (Status status = real_.remove(path); !status) return status;
    std::string relative;
    std::vector<std::string> parts;
    // Only the live entry is dropped; the name stays durable until its folder is synced.
    if (underRoot(path, relative) && normalise(relative, parts)) model_->unlink(parts);
    return Status::ok();
}

Status CrashFileSystem::makeFolder(const std::string& path) {
    if (Status status = admit(FsOperation::MakeFolder, path, std::string(), 0); !status)
        return status;
    std::lock_guard lock(mutex_);
    if (Status status = real_.makeFolder(path); !status) return status;
    std::string relative;
    // The new folder is live only; it becomes durable once its parent folder is synced.
    if (underRoot(path, relative)) model_->add(relative, true, false);
    return Status::ok();
}

Status CrashFileSystem::syncFolder(const std::string& folder) {
    if (Status status = admit(FsOperation::SyncFolder, folder, std::string(), 0); !status)
        return status;
    std::string relative;
    // A folder outside the root is synced for real; inside the root only the model changes.
    if (!underRoot(folder, relative)) return real_.syncFolder(folder);
    std::lock_guard lock(mutex_);
    std::vector<std::string> parts;
    normalise(relative, parts);
    const std::uint64_t inode = model_->resolve(parts);
    // When the model has no folder there, the real disk decides: a missing path or a non-folder is
    // an error, and a real folder succeeds with no effect.
    if (inode == 0 || !model_->inodes[inode].folder) {
        FileInfo info;
        const Status there = real_.stat(folder, info);
        const int error = !there ? there.code() : info.kind != EntryKind::Folder ? ENOTDIR : 0;
        if (error != 0)
            return Status::fromErrno(gbk(folder), actionOf(FsOperation::SyncFolder), error);
        // A folder made outside the port: nothing of it is known to be durable.
        return Status::ok();
    }
    auto& entry = model_->inodes[inode];
    // Only this folder's entries become durable: neither its files' contents nor its subfolders'
    // entries.
    entry.durable = entry.live;
    return Status::ok();
}

Status CrashFileSystem::syncFileSystem(const std::string& path) {
    if (Status status = admit(FsOperation::SyncFileSystem, path, std::string(), 0); !status)
        return status;
    std::string relative;
    if (!underRoot(path, relative)) return real_.syncFileSystem(path);
    FileInfo info;
    // The path must exist; its stat error is returned with the sync action.
    if (Status there = real_.stat(path, info); !there)
        return there.withAction(actionOf(FsOperation::SyncFileSystem));
    std::lock_guard lock(mutex_);
    // Any path under the root syncs the whole modelled tree, rereading every file's content from
    // disk.
    model_->syncAll(kRootInode, root_, 0);
    return Status::ok();
}

// Makes every folder's entries durable at once, without touching file contents, which stay as of
// their last flush.
void CrashFileSystem::persistEntries() {
    std::lock_guard lock(mutex_);
    for (auto& [id, inode] : model_->inodes)
        if (inode.folder) inode.durable = inode.live;
}

// Replaces the real tree under the root with the durable image. Returns false when a removal, a
// folder or a file could not be made, but it goes on with the rest.
bool CrashFileSystem::crash() {
    std::lock_guard lock(mutex_);
    FolderImage image;
    model_->durableTree(kRootInode, "", image, 0);
    bool rewritten = true;
    std::error_code ec;
    // Everything under the root goes first, including files written without the port.
    for (stdfs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code removed;
        stdfs::remove_all(it->path(), removed);
        if (removed) rewritten = false;
    }
    if (ec) rewritten = false;
    // Folders come in std::set order, so each parent is made before its children; a folder that
    // already exists counts as a failure.
    for (const std::string& folder : image.folders) {
        if (!stdfs::create_directory(stdfs::path(root_) / folder, ec) || ec) rewritten = false;
        ::chmod((root_ + "/" + folder).c_str(), 0755);
    }
    for (const auto& [path, data] : image.files) {
        const std::string full = root_ + "/" + path;
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) rewritten = false;
        ::chmod(full.c_str(), 0644);
    }
    // The model is rebuilt from what actually landed on disk, not from the image, so a failed
    // write shows up as a missing file.
    FolderImage now;
    scanDisk(root_, "", now, 0);
    model_->adopt(now);
    // Power comes back, the scheduled crash is cleared, and raising epoch_ makes every handle
    // opened before this point fail with EIO.
    down_ = false;
    crashAt_ = 0;
    ++epoch_;
    return rewritten;
}

// The operation with this number, counted since the last resetOperations, fails with error; the
// entry stays set, so it applies again if counting restarts.
void CrashFileSystem::failOperation(long long number, int error) {
    std::lock_guard lock(mutex_);
    failAt_[number] = error;
}

// Rules are tried in the order they were added, and the first one that matches applies.
void CrashFileSystem::addFault(FaultRule rule) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(rule));
}

void CrashFileSystem::clearFaults() {
    std::lock_guard lock(mutex_);
    failAt_.clear();
    faults_.clear();
}

// 0 turns this off. Reaching the number only powers the system down; the disk changes when crash()
// is called.
void CrashFileSystem::crashAtOperation(long long number) {
    std::lock_guard lock(mutex_);
    crashAt_ = number;
}

// Every later operation fails with EIO until crash() is called.
void CrashFileSystem::cutPower() {
    std::lock_guard lock(mutex_);
    down_ = true;
}

bool CrashFileSystem::down() const {
    std::lock_guard lock(mutex_);
    return down_;
}

// The hook runs on the thread of each operation, outside the mutex, before the operation is
// decided.
void CrashFileSystem::setBeforeOperation(std::function<void(const FsOperationRecord&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

long long CrashFileSystem::operationCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<FsOperationRecord> CrashFileSystem::operations() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// The next operation is numbered 1 again, so numbers passed to failOperation and crashAtOperation
// count from here.
void CrashFileSystem::resetOperations() {
    std::lock_guard lock(mutex_);
    count_ = 0;
    records_.clear();
}

// What crash() would write, without writing it.
FolderImage CrashFileSystem::durableImage() const {
    std::lock_guard lock(mutex_);
    FolderImage image;
    model_->durableTree(kRootInode, "", image, 0);
    return image;
}

// Read straight from disk, not from the model.
FolderImage CrashFileSystem::liveImage() const {
    std::lock_guard lock(mutex_);
    FolderImage image;
    scanDisk(root_, "", image, 0);
    return image;
}

}  // namespace qm
