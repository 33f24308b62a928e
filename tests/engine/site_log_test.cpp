// The write-ahead logs of site databases: which connection may start a log without
// flushing its header, and passes that keep the log from growing without end.
#include "engine/store/fresh_log_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "engine/pass/generation_pass.h"
#include "engine/run/run_context.h"
#include "run_fixture.h"

namespace qm {
namespace {

using runtest::g;
using runtest::RunDir;
namespace fs = std::filesystem;

// Whether a connection opened on path through vfs is told its writes are sequential.
bool claimsSequential(const fs::path& path, const std::string& vfs) {
    sqlite3* db = nullptr;
    bool sequential = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, vfs.c_str()) == SQLITE_OK) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            file != nullptr && file->pMethods != nullptr)
            sequential =
                (file->pMethods->xDeviceCharacteristics(file) & SQLITE_IOCAP_SEQUENTIAL) != 0;
    }
    sqlite3_close(db);
    return sequential;
}

void execute(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

TEST(FreshLogVfs, OnlyADatabaseInWalModeWithoutFramesStartsItsLogUnflushed) {
    RunDir dir;
    FreshLogVfs vfs;
    ASSERT_FALSE(vfs.name().empty());
    const fs::path rollback = dir.root() / "rollback.db";
    const fs::path wal = dir.root() / "wal.db";
    execute(rollback, "CREATE TABLE t (x)");
    execute(wal, "PRAGMA journal_mode=WAL; CREATE TABLE t (x)");
    execute(wal, "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_FALSE(claimsSequential(rollback, vfs.name()));
    EXPECT_TRUE(claimsSequential(wal, vfs.name())) << "an empty log";
    fs::remove(wal.string() + "-wal");
    EXPECT_TRUE(claimsSequential(wal, vfs.name())) << "no log";
    // A log with frames is restarted with its header flushed: its old frames must not
    // come back under a header that never reached the disk.
    execute(wal, "INSERT INTO t VALUES (1)");
    ASSERT_GT(fs::file_size(wal.string() + "-wal"), 32u);
    EXPECT_FALSE(claimsSequential(wal, vfs.name()));
    // Everything else is SQLite's own VFS: the data is there.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(wal.c_str(), &db, SQLITE_OPEN_READWRITE, vfs.name().c_str()),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);

    const std::string header(20, '\0');
    std::string walHeader = header;
    walHeader[18] = walHeader[19] = 2;
    EXPECT_TRUE(startsFreshLog(walHeader, -1));
    EXPECT_TRUE(startsFreshLog(walHeader, 31));
    EXPECT_FALSE(startsFreshLog(walHeader, 32));
    EXPECT_FALSE(startsFreshLog(header, -1));
    EXPECT_FALSE(startsFreshLog(walHeader.substr(0, 19), -1));
}

TEST(SiteLog, PassesKeepTheLogFromGrowingWithoutEnd) {
    RunDir dir;
    dir.writeTemplate("内容页.htm", "{文章标题}{文章内容}");
    fs::create_directories(dir.root() / "lib");
    SiteSettings site = dir.site("a.test", 1);
    site.news = false;
    site.customFolder = (dir.root() / "lib").string();
    dir.addSite(site);
    RecordingRunLog log;
    RecordingRunControls controls;
    FakeClock clock;
    RunOptions options;
    options.runDir = dir.runText();
    options.noPauses = true;
    RunContext run(log, controls, clock, options);
    run.setCheckpointFrames(16);
    run.siteList().setRowCount(1);
    run.siteList().setCell(0, 1, "a.test");
    const fs::path wal = dir.database("a.test").string() + "-wal";
    std::uintmax_t largest = 0;
    std::uintmax_t before = 0;
    int emptied = 0;
    for (int pass = 1; pass <= 40; ++pass) {
        runtest::writeBytes(dir.root() / "lib" / ("a" + std::to_string(pass) + ".txt"),
                            g("正文，") + to_text(pass));
        WorkerScope scope{run, log, {}};
        runGenerationPass(scope, GenerationMode::Custom);
        const std::uintmax_t size = fs::exists(wal) ? fs::file_size(wal) : 0;
        largest = std::max(largest, size);
        if (size < before) ++emptied;
        before = size;
    }
    EXPECT_EQ(dir.rows("a.test").size(), 40u);
    // A log is emptied once it holds 16 frames (of 4 KB and a 24-byte frame header),
    // so it never holds many more than that.
    EXPECT_LT(largest, 24u * (4096 + 24));
    EXPECT_GE(emptied, 3);
}

}  // namespace
}  // namespace qm
