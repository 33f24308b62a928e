// The site database and the site index files tell each failure as a Status, and the
// run-log line made from it is exactly the one the operator reads: one row per kind
// of failure, on real SQLite files (made from the shipped schema) and real folders.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/site_index/index_file.h"
#include "engine/site_index/sitemap_writer.h"
#include "engine/store/site_database.h"
#include "foundation/failure_text.h"
#include "foundation/gbk_literals.h"
#include "foundation/status.h"
#include "read_only_mount.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; it supplies the schema SQL and checks that robots.txt was not
// rewritten.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs sql on the SQLite file at path (created when missing); false when it fails.
bool runSql(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // OPEN_CREATE makes an empty database when the file is missing, so one helper both builds
    // files and adds to them. sqlite3_exec runs every statement in the text in turn.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const bool done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// Public members: the rows below are lambdas that reach into the fixture.
class FailureStatusTest : public testing::Test {
  public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-fstatus-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern then names the new folder. A failed ASSERT
        // here ends the test before its body runs.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // The connection is closed before its files are removed. The error_code overload keeps a
        // removal failure from throwing out of TearDown.
        connection_.close();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A site database from the shipped schema, with the extra SQL run on it.
    Text database(const std::string& name, const std::string& extra = std::string()) {
        const fs::path path = root_ / name;
        EXPECT_TRUE(
            runSql(path, fileText(fs::path(QUILLMOOR_SOURCE_DIR) / "rundir/schema/bak.sql")));
        // Extra SQL, such as a trigger that refuses writes, runs after the schema so that the
        // tables it names already exist.
        if (!extra.empty()) {
            EXPECT_TRUE(runSql(path, extra));
        }
        return path.string();
    }

    // Opens path and stores one record with the note of its page; the record's ID.
    long long storeOne(const Text& path) {
        EXPECT_TRUE(connection_.openAccess(path));
        records_.attach(connection_);
        EXPECT_TRUE(records_.open(kArticleTable, kDbSourceTable));
        records_.addNew();
        records_.writeField(kFieldTitle, "t");
        records_.oweArticlePage("body", Text());
        EXPECT_TRUE(records_.update());
        // The record's ID is read back from the owed-page list; it is 0 when the update left
        // nothing owed.
        const std::vector<OwedPage> owed = connection_.owedPages();
        return owed.empty() ? 0 : owed.front().recordId;
    }

    // A pending record stored by update().
    Status updateOne(const Text& path) {
        // At 50 ms, a write against a locked file gives up quickly instead of waiting on the other
        // writer.
        connection_.setBusyTimeout(50);
        // An open failure is returned as it is. After a good open, only update()'s Status comes
        // back; the results of the steps before it are not checked.
        if (Status opened = connection_.openAccess(path); !opened) return opened;
        records_.attach(connection_);
        records_.open(kArticleTable, kDbSourceTable);
        records_.addNew();
        records_.writeField(kFieldTitle, "t");
        return records_.update();
    }

    fs::path root_;
    DbConnection connection_;
    DbRecordSet records_;
};

// One failure case: run drives the fixture into the failure and returns its Status, and what and
// tail build the line expected from it.
struct Row {
    const char* name;
    std::function<Status(FailureStatusTest&)> run;
    std::string what;  // the path the line names, under the test's folder
    Text tail;         // the line after the path
};

TEST_F(FailureStatusTest, EachDatabaseFailureGivesItsOwnLine) {
    // Every insert into 表1 aborts with the message refused, and that message ends up in the line
    // after the save-failed text.
    const std::string refuseInsert =
        "CREATE TRIGGER t BEFORE INSERT ON 表1 BEGIN SELECT RAISE(ABORT, 'refused'); END";
    const std::vector<Row> rows = {
        {"missing file",
         [](auto& t) { return t.connection_.openAccess((t.root_ / "none.mdb").string()); },
         "none.mdb", QM_GBK(" 无法读取：文件夹不存在\r\n")},
        {"not a database",
         [](auto& t) {
             // The file exists but holds plain text, so it cannot be opened as a database.
             std::ofstream(t.root_ / "text.mdb") << "not a database, only text";
             return t.connection_.openAccess((t.root_ / "text.mdb").string());
         },
         "text.mdb", gbk(" 无法读取：file is not a database\r\n")},
        {"a database without the site table",
         [](auto& t) {
             // A real SQLite file that lacks the site table is told with the same text as a file
             // that is no database at all.
             EXPECT_TRUE(runSql(t.root_ / "other.mdb", "CREATE TABLE other (x)"));
             return t.connection_.openAccess((t.root_ / "other.mdb").string());
         },
         "other.mdb", gbk(" 无法读取：file is not a database\r\n")},
        {"a password", [](auto& t) { return t.connection_.openAccess(t.database("pw.mdb"), "x"); },
         "pw.mdb", gbk(" 无法读取：没有权限\r\n")},
        {"a store the database refuses",
         [&](auto& t) { return t.updateOne(t.database("refuse.mdb", refuseInsert)); }, "refuse.mdb",
         gbk(" 保存失败：refused\r\n")},
        {"a store while another writer holds the file",
         [](auto& t) {
             const Text path = t.database("locked.mdb");
             sqlite3* other = nullptr;
             // A second handle takes the write lock with BEGIN IMMEDIATE. update() cannot write
             // and fails once the 50 ms timeout runs out. Closing the handle afterwards lets the
             // lock go.
             sqlite3_open(path.c_str(), &other);
             sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
             const Status status = t.updateOne(path);
             sqlite3_close(other);
             return status;
         },
         "locked.mdb", gbk(" 保存失败：database is locked\r\n")},
        {"notes the database will not drop",
         [](auto& t) {
             const Text path = t.database("settle.mdb");
             // The record and its owed-page note are stored first. The connection is then closed
             // so a separate handle can add a trigger that refuses deletes, and the reopened
             // connection sees it. The line reads constraint failed, not the trigger's own
             // message.
             const long long id = t.storeOne(path);
             t.connection_.close();
             EXPECT_TRUE(runSql(path,
                                "CREATE TRIGGER t BEFORE DELETE ON owed_pages BEGIN "
                                "SELECT RAISE(ABORT, 'kept'); END"));
             EXPECT_TRUE(t.connection_.openAccess(path));
             return t.connection_.settleOwedPages({id});
         },
         "settle.mdb", gbk(" 保存失败：constraint failed\r\n")},
        {"notes the database will not mark",
         [](auto& t) {
             const Text path = t.database("mark.mdb");
             // This works like the row above, but the trigger refuses updates, so marking the page
             // written fails.
             const long long id = t.storeOne(path);
             t.connection_.close();
             EXPECT_TRUE(runSql(path,
                                "CREATE TRIGGER t BEFORE UPDATE ON owed_pages BEGIN "
                                "SELECT RAISE(ABORT, 'kept'); END"));
             EXPECT_TRUE(t.connection_.openAccess(path));
             return t.connection_.markPagesWritten({id});
         },
         "mark.mdb", gbk(" 保存失败：constraint failed\r\n")},
    };
    // Each row must give a failed Status with a nonzero code and a reason equal to the
    // connection's last failure. Its line must be exactly the prefix, the full path under the test
    // folder, and the tail.
    for (const Row& row : rows) {
        const Status status = row.run(*this);
        ASSERT_FALSE(status) << row.name;
        EXPECT_NE(status.code(), 0) << row.name;
        EXPECT_EQ(status.reason(), connection_.lastFailure()) << row.name;
        EXPECT_EQ(failureLine(status),
                  QM_GBK("错误提示：") + (root_ / row.what).string() + row.tail)
            << row.name;
        // The connection is closed after each row so the next row opens its own file.
        connection_.close();
    }
}

TEST_F(FailureStatusTest, ADatabaseOnAReadOnlyDiskIsToldAsNoPermission) {
    fs::create_directories(root_ / "ro");
    const Text path = database("ro/site.mdb");
    // The folder is made read-only only after the database has been built in it. Where that mount
    // cannot be made, the test is skipped.
    test::ReadOnlyMount readOnly((root_ / "ro").string());
    if (!readOnly.mounted()) GTEST_SKIP() << test::ReadOnlyMount::skipReason();
    const Status status = updateOne(path);
    // A save on a read-only disk gets the same no-permission text as the password row.
    EXPECT_EQ(failureLine(status), QM_GBK("错误提示：") + path + QM_GBK(" 保存失败：没有权限\r\n"));
    connection_.close();
}

TEST_F(FailureStatusTest, EachIndexFileFailureGivesItsOwnLine) {
    // feed.xml is made as a folder, so writing to it fails with EISDIR. robots.txt already exists,
    // so a write told not to replace it fails with EEXIST. Those tails use failure_reason of the
    // errno, so they match the system's own message.
    fs::create_directories(root_ / "site" / "feed.xml");
    std::ofstream(root_ / "site" / "robots.txt") << "there";
    const Text site = (root_ / "site").string();
    const std::vector<Row> rows = {
        {"file into a missing folder",
         [](auto& t) { return writeIndexFile((t.root_ / "gone" / "feed.xml").string(), "x"); },
         "gone/feed.xml", QM_GBK(" 写入失败：文件夹不存在\r\n")},
        {"file where a folder is", [&](auto&) { return writeIndexFile(site + "/feed.xml", "x"); },
         "site/feed.xml", QM_GBK(" 写入失败：") + failure_reason(EISDIR) + "\r\n"},
        {"file that must not replace one",
         [&](auto&) { return writeIndexFile(site + "/robots.txt", "x", true); }, "site/robots.txt",
         QM_GBK(" 写入失败：") + failure_reason(EEXIST) + "\r\n"},
        {"sitemap into a missing folder",
         [](auto& t) {
             SitemapWriter writer((t.root_ / "gone").string(), "http://s.test");
             // A sitemap failure can show up on add or on finish. writer.failure() holds the
             // Status, whose line names sitemap.xml inside the folder.
             EXPECT_FALSE(writer.add("/", "") && writer.finish());
             return writer.failure();
         },
         "gone/sitemap.xml", QM_GBK(" 写入失败：文件夹不存在\r\n")},
        {"sitemap where a folder is",
         [&](auto&) {
             // sitemap.xml is made a folder only when this row runs, after the rows before it.
             fs::create_directories(root_ / "site" / "sitemap.xml");
             SitemapWriter writer(site, "http://s.test");
             EXPECT_FALSE(writer.add("/", "") && writer.finish());
             return writer.failure();
         },
         "site/sitemap.xml", QM_GBK(" 写入失败：") + failure_reason(EISDIR) + "\r\n"},
    };
    for (const Row& row : rows) {
        const Status status = row.run(*this);
        ASSERT_FALSE(status) << row.name;
        EXPECT_EQ(failureLine(status),
                  QM_GBK("错误提示：") + (root_ / row.what).string() + row.tail)
            << row.name;
    }
    // The write refused with EEXIST left the existing robots.txt unchanged.
    EXPECT_EQ(fileText(root_ / "site" / "robots.txt"), "there");
}

}  // namespace
}  // namespace qm
