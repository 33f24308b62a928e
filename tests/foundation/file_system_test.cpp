// The file-system port: the real one and the crash one do the same thing live; the
// crash one keeps what a power cut leaves, fails on demand and stops at a crash point.
#include "foundation/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "foundation/crash_file_system.h"

namespace qm {
namespace {

namespace stdfs = std::filesystem;

// Reads the file's bytes straight from disk, bypassing any port, so checks see what is really
// there; a file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own fresh folder under the system temporary directory and deletes it with
// everything inside when the object goes out of scope.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (stdfs::temp_directory_path() / "qm-fs-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the buffer is kept only on success; on
        // failure path_ stays empty, which SetUp rejects.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        stdfs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Plain string joining, so a name may itself hold a subfolder, as in "sub/b.txt".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes data as a new file at path: create, write, close (no flush).
Status createFile(FileSystem& fs, const std::string& path, const std::string& data,
                  std::unique_ptr<FileHandle>* keep = nullptr) {
    // With keep set, the handle is returned still open (or null if opening failed), which lets a
    // caller hold it across a crash.
    std::unique_ptr<FileHandle> file;
    Status status = fs.openFile(path, OpenMode::CreateNew, file);
    if (status) status = file->write(0, data);
    if (keep != nullptr) {
        *keep = std::move(file);
        return status;
    }
    if (status) status = file->close();
    return status;
}

// ---- both ports alike, live -----------------------------------------------------------

enum class PortKind { Real, Crash };

// Runs each live test twice, once on the real port and once on the crash port, which must behave
// the same while no crash happens.
class LivePortTest : public testing::TestWithParam<PortKind> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // The crash port is rooted at the scratch folder, so every path the tests use lies inside
        // its root.
        if (GetParam() == PortKind::Crash) crash_ = std::make_unique<CrashFileSystem>(dir_.path());
    }
    FileSystem& fs() { return crash_ ? *crash_ : real_file_system(); }

    // Declared before crash_, so it is destroyed after it and the folder outlives the port that
    // watches it.
    ScratchFolder dir_;
    std::unique_ptr<CrashFileSystem> crash_;
};

TEST_P(LivePortTest, OperationsDoWhatTheirPosixCallsDo) {
    const std::string a = dir_ / "a.txt";
    ASSERT_TRUE(createFile(fs(), a, "hello"));
    std::string data;
    ASSERT_TRUE(fs().readFile(a, data));
    EXPECT_EQ(data, "hello");
    EXPECT_EQ(regularFileSize(fs(), a), 5);
    // CreateNew refuses a name that already exists.
    EXPECT_EQ(createFile(fs(), a, "again").code(), EEXIST);

    std::unique_ptr<FileHandle> file;
    ASSERT_TRUE(fs().openFile(a, OpenMode::ReadWrite, file));
    // Writing at offset 5 appends, giving "hello, world" (12 bytes); the read at offset 7 then
    // asks for 32 bytes, gets the 5 that remain, and got reports that count.
    ASSERT_TRUE(file->write(5, ", world"));
    ASSERT_TRUE(file->syncData());
    char buffer[32];
    std::size_t got = 0;
    ASSERT_TRUE(file->read(7, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "world");
    // Truncating to 4 leaves "hell", which the size check confirms.
    ASSERT_TRUE(file->truncate(4));
    std::uint64_t size = 0;
    ASSERT_TRUE(file->size(size));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());

    ASSERT_TRUE(fs().makeFolder(dir_ / "sub"));
    EXPECT_EQ(fs().makeFolder(dir_ / "sub").code(), EEXIST);
    ASSERT_TRUE(fs().rename(a, dir_ / "sub/b.txt"));
    // Replaces the moved file's contents; the true flag flushes the new data before the rename.
    ASSERT_TRUE(writeFileReplace(fs(), dir_ / "sub/b.txt", "replaced", true));
    ASSERT_TRUE(fs().syncFolder(dir_ / "sub"));
    ASSERT_TRUE(fs().syncFileSystem(dir_.path()));
    EXPECT_EQ(readAll(dir_ / "sub/b.txt"), "replaced");

    std::vector<FolderEntry> entries;
    ASSERT_TRUE(fs().listFolder(dir_.path(), entries));
    // Only "sub" is listed: a.txt was moved into it and the replacement left nothing behind in the
    // root.
    EXPECT_EQ(entries, (std::vector<FolderEntry>{{"sub", EntryKind::Folder}}));
    FileInfo info;
    ASSERT_TRUE(fs().stat(dir_ / "sub", info));
    EXPECT_EQ(info.kind, EntryKind::Folder);

    ASSERT_TRUE(fs().remove(dir_ / "sub/b.txt"));
    EXPECT_EQ(fs().remove(dir_ / "sub/b.txt").code(), ENOENT);
    EXPECT_EQ(fs().stat(dir_ / "sub/b.txt", info).code(), ENOENT);
    EXPECT_EQ(regularFileSize(fs(), dir_ / "sub"), -1);
    EXPECT_EQ(fs().syncFolder(dir_ / "missing").code(), ENOENT);
    // Only the temporaries' own folder is used, and none is left.
    ASSERT_TRUE(fs().listFolder(dir_ / "sub", entries));
    EXPECT_TRUE(entries.empty());
}

// A symbolic link to another file and a named pipe stand for entries the port must not write
// through or read as files.
TEST_P(LivePortTest, NothingIsWrittenThroughALinkAndOnlyRegularFilesAreRead) {
    const std::string victim = dir_ / "victim";
    std::ofstream(victim) << "theirs";
    stdfs::create_symlink(victim, dir_ / "link");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    std::unique_ptr<FileHandle> file;
    struct Case {
        std::string name;
        OpenMode mode;
        int error;
    };
    // Expected codes: opening through the link fails with ELOOP in both writing modes, CreateNew
    // sees the link's name and reports EEXIST, the pipe is not a regular file (EINVAL), and a
    // missing name gives ENOENT.
    for (const Case& c : std::vector<Case>{{"link", OpenMode::ReadWrite, ELOOP},
                                           {"link", OpenMode::ReadWriteCreate, ELOOP},
                                           {"link", OpenMode::CreateNew, EEXIST},
                                           {"pipe", OpenMode::ReadWrite, EINVAL},
                                           {"missing", OpenMode::ReadWrite, ENOENT}}) {
        SCOPED_TRACE(c.name);
        const Status status = fs().openFile(dir_ / c.name, c.mode, file);
        EXPECT_EQ(status.code(), c.error);
        // Every failure also carries a readable reason.
        EXPECT_FALSE(status.reason().empty());
    }
    EXPECT_EQ(readAll(victim), "theirs");
    std::string data;
    // Reading, unlike opening for writing, follows the link to the target's text.
    EXPECT_TRUE(fs().readFile(dir_ / "link", data));  // the operator's links are followed
    EXPECT_EQ(data, "theirs");
    EXPECT_EQ(fs().readFile(dir_ / "pipe", data).code(), EINVAL);
    // A folder is rejected by readFile just as the pipe is.
    EXPECT_EQ(fs().readFile(dir_.path(), data).code(), EINVAL);
    // A rename over the link replaces the link.
    ASSERT_TRUE(writeFileReplace(fs(), dir_ / "link", "ours", false));
    EXPECT_EQ(readAll(victim), "theirs");
    EXPECT_EQ(readAll(dir_ / "link"), "ours");
}

// The third argument names the instances, so reports read Ports/LivePortTest.Name/Real and
// .../Crash.
INSTANTIATE_TEST_SUITE_P(Ports, LivePortTest, testing::Values(PortKind::Real, PortKind::Crash),
                         [](const auto& param) {
                             return param.param == PortKind::Real ? "Real" : "Crash";
                         });

// ---- what survives a crash ------------------------------------------------------------

// Before each case the root holds a.txt = "old" and the folder sub/, all durable.
struct SurvivalCase {
    // Shown in the trace so a failing case can be found.
    const char* name;
    // The steps of the case, run against a crash port rooted at the scratch folder.
    std::function<void(CrashFileSystem&, const std::string& root)> act;
    // Paths relative to the root, mapped to their contents, expected both in the durable image and
    // after a crash.
    std::map<std::string, std::string> files;  // what the crash leaves
    // Folders expected to survive; most cases leave only the pre-made sub.
    std::set<std::string> folders = {"sub"};
};

// Flushes through a fresh handle: dataOnly picks syncData, otherwise sync.
Status flushFile(FileSystem& fs, const std::string& path, bool dataOnly) {
    std::unique_ptr<FileHandle> file;
    Status status = fs.openFile(path, OpenMode::ReadWrite, file);
    if (status) status = dataOnly ? file->syncData() : file->sync();
    if (status) status = file->close();
    return status;
}

// Overwrites from offset 0 without truncating, so "ne" over "old" gives "ned".
Status writeAt(FileSystem& fs, const std::string& path, const std::string& data, bool flush) {
    std::unique_ptr<FileHandle> file;
    Status status = fs.openFile(path, OpenMode::ReadWrite, file);
    if (status) status = file->write(0, data);
    if (status && flush) status = file->syncData();
    if (status) status = file->close();
    return status;
}

const std::vector<SurvivalCase>& survivalCases() {
    using Fs = CrashFileSystem;
    using Root = const std::string&;
    // Built once on first use and shared by every later call.
    static const std::vector<SurvivalCase> cases = {
        {"new file, nothing flushed",
         [](Fs& fs, Root r) { createFile(fs, r + "/n", "data"); },
         {{"a.txt", "old"}}},
        {"new file, its data flushed, its folder not",
         [](Fs& fs, Root r) {
             createFile(fs, r + "/n", "data");
             // The data is durable, but the new name is not because the folder was never flushed,
             // so n is lost.
             flushFile(fs, r + "/n", false);
         },
         {{"a.txt", "old"}}},
        {"new file, its folder flushed, its data not",
         [](Fs& fs, Root r) {
             createFile(fs, r + "/n", "data");
             // The name is durable but its data is not, so n survives empty.
             fs.syncFolder(r);
         },
         {{"a.txt", "old"}, {"n", ""}}},
        {"new file, data (fdatasync) and folder flushed",
         [](Fs& fs, Root r) {
             createFile(fs, r + "/n", "data");
             flushFile(fs, r + "/n", true);
             fs.syncFolder(r);
         },
         {{"a.txt", "old"}, {"n", "data"}}},
        {"new file, syncfs",
         [](Fs& fs, Root r) {
             createFile(fs, r + "/n", "data");
             // A file path is enough: syncing its file system makes both n's name and its data
             // durable.
             fs.syncFileSystem(r + "/a.txt");
         },
         {{"a.txt", "old"}, {"n", "data"}}},
        {"written in place, not flushed",
         [](Fs& fs, Root r) { writeAt(fs, r + "/a.txt", "NEW", false); },
         {{"a.txt", "old"}}},
        {"written in place, flushed",
         [](Fs& fs, Root r) { writeAt(fs, r + "/a.txt", "ne", true); },
         {{"a.txt", "ned"}}},
        {"flushed, then written again unflushed",
         [](Fs& fs, Root r) {
             writeAt(fs, r + "/a.txt", "o1", true);
             // The flushed "o1" over "old" survives as "o1d"; the unflushed "o2" after it is lost.
             writeAt(fs, r + "/a.txt", "o2", false);
         },
         {{"a.txt", "o1d"}}},
        {"truncated, not flushed",
         [](Fs& fs, Root r) {
             std::unique_ptr<FileHandle> file;
             fs.openFile(r + "/a.txt", OpenMode::ReadWrite, file);
             // The handle is never closed or flushed, so the crash undoes the truncation.
             file->truncate(0);
         },
         {{"a.txt", "old"}}},
        {"replaced by rename, nothing flushed",
         [](Fs& fs, Root r) { writeFileReplace(fs, r + "/a.txt", "new", false); },
         {{"a.txt", "old"}}},
        {"replaced by rename, folder flushed, data not",
         [](Fs& fs, Root r) {
             writeFileReplace(fs, r + "/a.txt", "new", false);
             // The rename is durable but the temporary's data is not, so a.txt survives empty.
             fs.syncFolder(r);
         },
         {{"a.txt", ""}}},
        {"replaced by rename, data flushed, folder not",
         [](Fs& fs, Root r) { writeFileReplace(fs, r + "/a.txt", "new", true); },
         {{"a.txt", "old"}}},
        {"replaced by rename, data and folder flushed",
         [](Fs& fs, Root r) {
             writeFileReplace(fs, r + "/a.txt", "new", true);
             // Only data flush plus folder flush makes the new contents survive.
             fs.syncFolder(r);
         },
         {{"a.txt", "new"}}},
        {"removed, folder not flushed",
         [](Fs& fs, Root r) { fs.remove(r + "/a.txt"); },
         {{"a.txt", "old"}}},
        {"removed, folder flushed",
         [](Fs& fs, Root r) {
             fs.remove(r + "/a.txt");
             // The removal becomes durable only once the folder holding the entry is flushed.
             fs.syncFolder(r);
         },
         {}},
        {"renamed, folder not flushed",
         [](Fs& fs, Root r) { fs.rename(r + "/a.txt", r + "/b.txt"); },
         {{"a.txt", "old"}}},
        {"renamed, folder flushed",
         [](Fs& fs, Root r) {
             fs.rename(r + "/a.txt", r + "/b.txt");
             fs.syncFolder(r);
         },
         {{"b.txt", "old"}}},
        {"moved to another folder, only the destination flushed",
         [](Fs& fs, Root r) {
             fs.rename(r + "/a.txt", r + "/sub/a.txt");
             // The new entry in sub is durable but the old one in the root is too, so the file
             // survives under both names.
             fs.syncFolder(r + "/sub");
         },
         {{"a.txt", "old"}, {"sub/a.txt", "old"}}},
        {"moved to another folder, both flushed",
         [](Fs& fs, Root r) {
             fs.rename(r + "/a.txt", r + "/sub/a.txt");
             fs.syncFolder(r + "/sub");
             // Flushing both folders leaves the file only at its destination.
             fs.syncFolder(r);
         },
         {{"sub/a.txt", "old"}}},
        {"folder made, its parent not flushed",
         [](Fs& fs, Root r) {
             fs.makeFolder(r + "/f");
             writeFileReplace(fs, r + "/f/x", "x", true);
             // Flushing f and its file is not enough: f's own entry in the root was never flushed,
             // so f and x vanish.
             fs.syncFolder(r + "/f");
         },
         {{"a.txt", "old"}}},
        {"folder made and its parent flushed, not the folder",
         [](Fs& fs, Root r) {
             fs.makeFolder(r + "/f");
             writeFileReplace(fs, r + "/f/x", "x", true);
             // f's entry survives, but f itself was never flushed, so x does not.
             fs.syncFolder(r);
         },
         {{"a.txt", "old"}},
         {"f", "sub"}},
        {"folder made, file in it, syncfs",
         [](Fs& fs, Root r) {
             fs.makeFolder(r + "/f");
             writeFileReplace(fs, r + "/f/x", "x", false);
             // syncFileSystem makes everything durable, even x's unflushed data and the new
             // folder.
             fs.syncFileSystem(r);
         },
         {{"a.txt", "old"}, {"f/x", "x"}},
         {"f", "sub"}},
    };
    return cases;
}

TEST(CrashFileSystemTest, ACrashKeepsWhatWasFlushedAndNothingElse) {
    for (const SurvivalCase& c : survivalCases()) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        // a.txt and sub exist before the port is made, so they count as durable from the start.
        std::ofstream(dir / "a.txt") << "old";
        stdfs::create_directory(dir / "sub");
        CrashFileSystem fs(dir.path());
        c.act(fs, dir.path());
        const FolderImage expected{c.files, c.folders};
        // durableImage predicts what a crash would leave before any crash happens.
        EXPECT_EQ(fs.durableImage(), expected);
        // crash itself reports success; liveImage then shows the disk as it now stands.
        ASSERT_TRUE(fs.crash());
        EXPECT_EQ(fs.liveImage(), expected);
        // After the crash what is there is all durable: a second crash changes nothing.
        ASSERT_TRUE(fs.crash());
        EXPECT_EQ(fs.liveImage(), expected);
    }
}

TEST(CrashFileSystemTest, HandlesFromBeforeACrashAreDead) {
    ScratchFolder dir;
    CrashFileSystem fs(dir.path());
    std::unique_ptr<FileHandle> file;
    ASSERT_TRUE(createFile(fs, dir / "f", "a", &file));
    ASSERT_TRUE(fs.crash());
    // A handle opened before the crash stays dead afterwards: each call fails with EIO instead of
    // touching the disk.
    EXPECT_EQ(file->write(0, "b").code(), EIO);
    EXPECT_EQ(file->sync().code(), EIO);
    EXPECT_EQ(file->close().code(), EIO);
    // f was never flushed and its folder never synced, so the crash removed it.
    EXPECT_TRUE(fs.liveImage().files.empty());
}

// ---- faults and crash points ------------------------------------------------------------

// A page replaced the careful way: data flushed, renamed, folder flushed.
Status replaceDurably(FileSystem& fs, const std::string& root, const std::string& data) {
    Status status = writeFileReplace(fs, root + "/a.txt", data, true);
    if (status) status = fs.syncFolder(root);
    return status;
}

// A clean run first records how many operations one careful replacement takes; the loops then fail
// each of them in turn with each error.
TEST(CrashFileSystemTest, EveryOperationCanFailAndLeavesNoTemporaryFile) {
    long long total = 0;
    {
        ScratchFolder dir;
        std::ofstream(dir / "a.txt") << "old";
        CrashFileSystem fs(dir.path());
        ASSERT_TRUE(replaceDurably(fs, dir.path(), "new"));
        total = fs.operationCount();
        std::vector<std::string> kinds;
        for (const FsOperationRecord& op : fs.operations()) kinds.push_back(operationName(op.kind));
        // The six steps of a careful replacement, in the order the port saw them.
        EXPECT_EQ(kinds, (std::vector<std::string>{"create-temporary", "write", "fsync", "close",
                                                   "rename", "sync-folder"}));
    }
    for (const int error : {ENOSPC, EACCES, EIO}) {
        for (long long n = 1; n <= total; ++n) {
            SCOPED_TRACE(testing::Message() << "operation " << n << " fails with " << error);
            ScratchFolder dir;
            std::ofstream(dir / "a.txt") << "old";
            CrashFileSystem fs(dir.path());
            // Makes the n-th operation of this port fail with the given error, leaving the others
            // untouched.
            fs.failOperation(n, error);
            const Status status = replaceDurably(fs, dir.path(), "new");
            EXPECT_EQ(status.code(), error);
            const FolderImage live = fs.liveImage();
            // Whichever step fails, the temporary file is gone afterwards.
            ASSERT_EQ(live.files.size(), 1u);  // no temporary file left
            // Only a failed flush of the folder comes after the page is in place.
            EXPECT_EQ(live.files.at("a.txt"), n == total ? "new" : "old");
        }
    }
}

TEST(CrashFileSystemTest, FaultRulesMatchKindsAndPathsAndCount) {
    ScratchFolder dir;
    stdfs::create_directory(dir / "html");
    CrashFileSystem fs(dir.path());
    fs.addFault({FsOperation::CreateTemporary | FsOperation::Remove, dir / "html/", EACCES, -1});
    // With count 1 this rule fires once: the first replacement of db fails with ENOSPC and the
    // next succeeds.
    fs.addFault({static_cast<std::uint32_t>(FsOperation::Write), dir / ".db", ENOSPC, 1});
    EXPECT_EQ(writeFileReplace(fs, dir / "html/p.html", "x", false).code(), EACCES);
    EXPECT_EQ(writeFileReplace(fs, dir / "html/p.html", "x", false).code(), EACCES);
    // A path outside html/ matches neither rule.
    EXPECT_TRUE(writeFileReplace(fs, dir / "elsewhere.html", "x", false));
    EXPECT_EQ(writeFileReplace(fs, dir / "db", "x", false).code(), ENOSPC);
    EXPECT_TRUE(writeFileReplace(fs, dir / "db", "x", false));  // the disk has room again
    EXPECT_EQ(fs.remove(dir / "html/p.html").code(), EACCES);
    const Status status = fs.remove(dir / "html/p.html");
    // failureLine gives a non-empty line for this status.
    EXPECT_EQ(failureLine(status).empty(), false);
    // Removes every rule, so the same replacement now succeeds.
    fs.clearFaults();
    EXPECT_TRUE(writeFileReplace(fs, dir / "html/p.html", "x", false));
}

// Crashing at every operation of a replacement: the careful way always leaves the old
// page or the new one; without flushing the data first, some crash point empties it.
TEST(CrashFileSystemTest, CrashPointsOfAReplacementLeaveOldOrNew) {
    // flushData picks whether the data is flushed before the rename; everyPointOldOrNew is whether
    // every crash point should leave the old or the new page.
    struct Case {
        bool flushData;
        bool everyPointOldOrNew;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        long long total = 0;
        {
            ScratchFolder dir;
            CrashFileSystem fs(dir.path());
            writeFileReplace(fs, dir / "a.txt", "new", c.flushData);
            fs.syncFolder(dir.path());
            // One point per operation of a replacement, plus one crash after the last operation
            // has run.
            total = fs.operationCount() + 1;  // and a crash after the last
        }
        bool allOldOrNew = true;
        int points = 0;
        for (long long n = 1; n <= total; ++n) {
            SCOPED_TRACE(testing::Message() << "crash at " << n << " flushData " << c.flushData);
            ScratchFolder dir;
            std::ofstream(dir / "a.txt") << "old";
            CrashFileSystem fs(dir.path());
            // The port goes down at the n-th operation, so it and every later one stop there.
            fs.crashAtOperation(n);
            const Status status = writeFileReplace(fs, dir / "a.txt", "new", c.flushData);
            // The folder is flushed only when the replacement itself returned success.
            if (status) fs.syncFolder(dir.path());
            // Each point inside the run takes the port down; the extra point is past the end, so
            // the explicit crash below is the only one.
            EXPECT_EQ(fs.down(), n < total);
            ASSERT_TRUE(fs.crash());
            const FolderImage after = fs.liveImage();
            ASSERT_EQ(after.files.size(), 1u);
            const std::string page = after.files.at("a.txt");
            allOldOrNew = allOldOrNew && (page == "old" || page == "new");
            // Any crash during the run leaves "old"; only after the last step does the outcome
            // show: "new" with the data flushed, an empty file without, as in the survival case of
            // a flushed folder with unflushed data.
            EXPECT_EQ(page, n == total ? (c.flushData ? "new" : "") : "old");
            ++points;
        }
        EXPECT_EQ(allOldOrNew, c.everyPointOldOrNew);
        // Prints the number of crash points tried for each mode.
        std::printf("replacement%s: %d crash points\n", c.flushData ? " with flush" : "", points);
    }
}

TEST(CrashFileSystemTest, TheHookRunsBeforeEachOperationAndMayUseThePort) {
    ScratchFolder dir;
    std::ofstream(dir / "lib.txt") << "published";
    CrashFileSystem fs(dir.path());
    // The operator saves a new text between our take (a rename) and our reading it.
    bool saved = false;
    // The hook runs before each operation; saved stops it from firing again on later reads,
    // including any made by the save it starts itself.
    fs.setBeforeOperation([&](const FsOperationRecord& op) {
        if (op.kind == FsOperation::ReadFile && !saved) {
            saved = true;
            // ASSERT inside the lambda returns from the lambda only, not from the test.
            ASSERT_TRUE(writeFileReplace(fs, dir / "lib.txt", "edited", true));
        }
    });
    // The text is taken by renaming it aside, so the save in the hook writes a fresh lib.txt
    // instead of touching the taken copy.
    ASSERT_TRUE(fs.rename(dir / "lib.txt", dir / ".lib.txt.taken"));
    std::string taken;
    ASSERT_TRUE(fs.readFile(dir / ".lib.txt.taken", taken));
    EXPECT_EQ(taken, "published");
    EXPECT_EQ(readAll(dir / "lib.txt"), "edited");
    // The hook's own save is counted too: five operations for a flushed replacement with no folder
    // flush.
    EXPECT_EQ(fs.operationCount(), 2 + 5);  // rename, read, and the save's five
}

}  // namespace
}  // namespace qm
