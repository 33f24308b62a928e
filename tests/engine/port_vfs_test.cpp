// SQLite through the file-system port: databases in both journal modes on the real
// port, the site database on the crash port, and what a power cut at each operation
// of a few transactions leaves (the crash points are counted in the output).
#include "engine/store/port_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/store/site_database.h"
#include "foundation/crash_file_system.h"
#include "foundation/failure_text.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"

namespace qm {
namespace {

namespace stdfs = std::filesystem;

class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (stdfs::temp_directory_path() / "qm-vfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        stdfs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// An SQLite handle through a named VFS (empty: the default one).
class Db {
  public:
    Db(const std::string& path, const std::string& vfs, bool create = false) {
        const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
        rc_ = sqlite3_open_v2(path.c_str(), &db_, flags, vfs.empty() ? nullptr : vfs.c_str());
    }
    ~Db() { close(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool opened() const { return rc_ == SQLITE_OK; }
    int exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string value = "<error>";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            const int step = sqlite3_step(stmt);
            if (step == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                value = text ? text : "";
            }
        }
        sqlite3_finalize(stmt);
        return value;
    }
    void close() {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

  private:
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

TEST(PortVfsTest, BothJournalModesWorkOnTheRealPort) {
    for (const std::string mode : {"delete", "wal"}) {
        SCOPED_TRACE(mode);
        ScratchFolder dir;
        PortVfs vfs(real_file_system());
        ASSERT_FALSE(vfs.name().empty());
        const std::string path = dir / "site.mdb";
        {
            Db db(path, vfs.name(), true);
            ASSERT_TRUE(db.opened());
            EXPECT_EQ(db.scalar("PRAGMA journal_mode=" + mode), mode);
            ASSERT_EQ(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
            ASSERT_EQ(db.exec("INSERT INTO t(v) VALUES('one'),('two')"), SQLITE_OK);
            // A second connection through the port: its locks exclude a second writer
            // and let a reader see only what was committed.
            Db other(path, vfs.name());
            ASSERT_EQ(other.exec("PRAGMA busy_timeout=0"), SQLITE_OK);
            ASSERT_EQ(db.exec("BEGIN IMMEDIATE; INSERT INTO t(v) VALUES('three')"), SQLITE_OK);
            EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_BUSY);
            if (mode == "wal") {
                EXPECT_EQ(other.scalar("SELECT count(*) FROM t"), "2");
            }
            ASSERT_EQ(db.exec("COMMIT"), SQLITE_OK);
            EXPECT_EQ(other.scalar("SELECT count(*) FROM t"), "3");
        }
        // The file is an ordinary database for SQLite's own VFS.
        Db plain(path, "");
        EXPECT_EQ(plain.scalar("SELECT group_concat(v) FROM t"), "one,two,three");
        EXPECT_EQ(plain.scalar("PRAGMA integrity_check"), "ok");
        EXPECT_FALSE(stdfs::exists(path + "-journal"));
    }
}

TEST(PortVfsTest, PortVfsNamesAreKeptApart) {
    ScratchFolder dir;
    CrashFileSystem first(dir.path());
    PortVfs a(real_file_system());
    PortVfs b(first);
    EXPECT_NE(a.name(), b.name());
    EXPECT_NE(sqlite3_vfs_find(a.name().c_str()), nullptr);
    EXPECT_NE(sqlite3_vfs_find(b.name().c_str()), sqlite3_vfs_find(a.name().c_str()));
}

// The site database from the shipped schema, opened by DbConnection through the
// crash port.
class SiteDatabaseOnPortTest : public testing::Test {
  protected:
    void SetUp() override {
        const stdfs::path shipped = stdfs::path(QUILLMOOR_BUILD_DIR) /
                                    "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93/pak/bak.mdb";  // 数据库
        ASSERT_TRUE(stdfs::copy_file(shipped, dir_ / "site.mdb"));
        // The shipped database is in WAL mode (as the pass keeps site databases); these
        // tests look at SQLite's default, the rollback journal, which a database opened
        // without the pass's deferred durability keeps.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "site.mdb").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        fs_ = std::make_unique<CrashFileSystem>(dir_.path());
        vfs_ = std::make_unique<PortVfs>(*fs_);
    }
    void TearDown() override {
        vfs_.reset();
        fs_.reset();
    }

    bool openSite(DbConnection& connection) {
        connection.setVfs(vfs_->name());
        return static_cast<bool>(connection.openAccess(dir_ / "site.mdb"));
    }
    bool store(DbConnection& connection, const Text& title) {
        DbRecordSet records;
        return records.attach(connection) && records.open(kArticleTable, kDbSourceTable) &&
               records.addNew() && records.writeField(kFieldTitle, title) && records.update();
    }
    int recordCount() {
        DbConnection connection;
        DbRecordSet records;
        if (!openSite(connection) || !records.attach(connection) ||
            !records.open(kArticleTable, kDbSourceTable))
            return -1;
        return records.recordCount();
    }

    ScratchFolder dir_;
    std::unique_ptr<CrashFileSystem> fs_;
    std::unique_ptr<PortVfs> vfs_;
};

// The site database keeps SQLite's defaults (rollback journal, synchronous FULL): a
// commit ends by removing the journal without flushing its folder, so a stored record
// is durable only once the database's folder (or its file system) is flushed; before
// that a crash brings the journal back and the record is rolled back.
TEST_F(SiteDatabaseOnPortTest, AStoredRecordIsDurableOnceItsFolderIsFlushed) {
    struct Case {
        const char* flush;
        int records;
    };
    for (const Case c : {Case{"nothing", 0}, Case{"folder", 1}, Case{"file system", 1}}) {
        SCOPED_TRACE(c.flush);
        {
            DbConnection connection;
            ASSERT_TRUE(openSite(connection));
            ASSERT_TRUE(store(connection, "t1"));
            const std::string flush = c.flush;
            Status flushed;
            if (flush == "folder") flushed = fs_->syncFolder(dir_.path());
            if (flush == "file system") flushed = fs_->syncFileSystem(dir_.path());
            ASSERT_TRUE(flushed);
            fs_->cutPower();
        }
        ASSERT_TRUE(fs_->crash());
        EXPECT_EQ(recordCount(), c.records);
        EXPECT_FALSE(stdfs::exists(dir_ / "site.mdb-journal"));
        // The next case starts from an empty table again.
        Db raw(dir_ / "site.mdb", vfs_->name());
        ASSERT_EQ(raw.exec("DELETE FROM " + gbk_to_utf8(kArticleTable)), SQLITE_OK);
        raw.close();
        ASSERT_TRUE(fs_->syncFileSystem(dir_.path()));
    }
}

TEST_F(SiteDatabaseOnPortTest, PortFaultsReachTheOperatorAsSystemErrors) {
    DbConnection connection;
    ASSERT_TRUE(openSite(connection));
    fs_->addFault({FsOperation::Write | FsOperation::OpenFile, dir_.path(), ENOSPC, -1});
    EXPECT_FALSE(store(connection, "t1"));
    EXPECT_EQ(connection.lastFailure(), failure_reason(ENOSPC));
    fs_->clearFaults();
    EXPECT_TRUE(store(connection, "t2"));
    connection.close();
    EXPECT_EQ(recordCount(), 1);
    // Never through a link at the database's name.
    stdfs::rename(dir_ / "site.mdb", dir_ / "real.mdb");
    stdfs::create_symlink(dir_ / "real.mdb", dir_ / "site.mdb");
    DbConnection linked;
    EXPECT_FALSE(openSite(linked));
}

// ---- power cuts in the middle -----------------------------------------------------------

struct JournalCase {
    const char* journalMode;
    const char* synchronous;
    const char* lockingMode;
};

std::string caseName(const JournalCase& c) {
    return std::string(c.journalMode) + "/" + c.synchronous + "/" + c.lockingMode;
}

// A database with table t, durable, in folder; its journal mode set.
void makeDatabase(const std::string& folder, const JournalCase& c) {
    Db db(folder + "/site.mdb", "", true);
    db.exec(std::string("PRAGMA journal_mode=") + c.journalMode);
    db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)");
}

void configure(Db& db, const JournalCase& c) {
    db.exec(std::string("PRAGMA synchronous=") + c.synchronous);
    db.exec(std::string("PRAGMA locking_mode=") + c.lockingMode);
    db.exec("PRAGMA cache_size=2");  // spill pages to the file before the commit
}

TEST(PortVfsCrashTest, ACommittedTransactionSurvivesAndAnUncommittedOneDoesNot) {
    for (const JournalCase& c :
         {JournalCase{"delete", "extra", "normal"}, JournalCase{"delete", "extra", "exclusive"},
          JournalCase{"wal", "full", "normal"}, JournalCase{"wal", "full", "exclusive"}}) {
        SCOPED_TRACE(caseName(c));
        ScratchFolder dir;
        makeDatabase(dir.path(), c);
        CrashFileSystem fs(dir.path());
        PortVfs vfs(fs);
        {
            Db db(dir / "site.mdb", vfs.name());
            configure(db, c);
            ASSERT_EQ(db.exec("INSERT INTO t VALUES(1, 'committed')"), SQLITE_OK);
            ASSERT_EQ(db.exec("BEGIN"), SQLITE_OK);
            for (int i = 2; i < 60; ++i)
                ASSERT_EQ(
                    db.exec("INSERT INTO t VALUES(" + std::to_string(i) + ", randomblob(2000))"),
                    SQLITE_OK);
            fs.cutPower();
        }
        ASSERT_TRUE(fs.crash());
        Db db(dir / "site.mdb", vfs.name());
        EXPECT_EQ(db.scalar("SELECT group_concat(v) FROM t"), "committed");
        EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    }
}

// What the transaction sequence below leaves after k commits: rows k-1 and k.
std::string rowsAfter(int k) {
    if (k <= 0) return "";
    if (k == 1) return "1";
    return std::to_string(k - 1) + "," + std::to_string(k);
}

constexpr int kTransactions = 4;

// Opens the database through vfs and runs the transactions (each adds row k and
// removes row k-2), then closes it; stops at the first failure. The number of
// commits SQLite reported done.
int runTransactions(const std::string& path, const std::string& vfs, const JournalCase& c) {
    int committed = 0;
    Db db(path, vfs);
    if (!db.opened()) return 0;
    configure(db, c);
    for (int k = 1; k <= kTransactions; ++k) {
        const std::string sql =
            "BEGIN; INSERT INTO t VALUES(" + std::to_string(k) +
            ", randomblob(3000)); DELETE FROM t WHERE id = " + std::to_string(k - 2) + "; COMMIT;";
        if (db.exec(sql) != SQLITE_OK) {
            db.exec("ROLLBACK");
            break;
        }
        ++committed;
    }
    return committed;
}

// A power cut at every operation of the port while a few transactions are written
// and the database is closed: the database is always intact and holds the state after
// some number of commits: never fewer than were reported done (where the mode
// promises durability) and never more than were begun.
TEST(PortVfsCrashTest, EveryCrashPointLeavesAnIntactDatabase) {
    struct Case {
        JournalCase journal;
        int mayLose;  // commits reported done that a crash may undo
    };
    const std::vector<Case> cases = {
        {{"delete", "extra", "normal"}, 0},
        // FULL does not flush the folder when the journal is removed: the last commit
        // comes back as a hot journal and is rolled back (SQLite documents this).
        {{"delete", "full", "normal"}, 1},
        {{"wal", "full", "normal"}, 0},
        {{"wal", "full", "exclusive"}, 0},
        // NORMAL flushes the log only at checkpoints: commits since may be lost.
        {{"wal", "normal", "normal"}, kTransactions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(caseName(c.journal));
        ScratchFolder origin;
        makeDatabase(origin.path(), c.journal);
        long long total = 0;
        {
            ScratchFolder dir;
            stdfs::copy(origin.path(), dir.path(), stdfs::copy_options::recursive);
            CrashFileSystem fs(dir.path());
            PortVfs vfs(fs);
            ASSERT_EQ(runTransactions(dir / "site.mdb", vfs.name(), c.journal), kTransactions);
            total = fs.operationCount() + 1;  // and a crash after the last
        }
        int checked = 0;
        int lost = 0;
        for (long long n = 1; n <= total; ++n) {
            SCOPED_TRACE(testing::Message() << "crash at operation " << n << " of " << total);
            ScratchFolder dir;
            stdfs::copy(origin.path(), dir.path(), stdfs::copy_options::recursive);
            CrashFileSystem fs(dir.path());
            PortVfs vfs(fs);
            fs.crashAtOperation(n);
            const int committed = runTransactions(dir / "site.mdb", vfs.name(), c.journal);
            ASSERT_TRUE(fs.crash());
            Db db(dir / "site.mdb", vfs.name());
            ASSERT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
            const std::string rows = db.scalar(
                "SELECT group_concat(id) FROM (SELECT id FROM t "
                "ORDER BY id)");
            int found = -1;
            for (int k = 0; k <= kTransactions; ++k)
                if (rows == rowsAfter(k)) found = k;
            ASSERT_NE(found, -1) << rows;
            EXPECT_LE(found, std::min(committed + 1, kTransactions));
            EXPECT_GE(found, committed - c.mayLose);
            if (found < committed) ++lost;
            ++checked;
        }
        std::printf(
            "%s: %d crash points, %d integrity checks ok, %d with a reported commit "
            "undone\n",
            caseName(c.journal).c_str(), checked, checked, lost);
    }
}

}  // namespace
}  // namespace qm
