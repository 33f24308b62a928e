// The site database on real SQLite files made from the shipped schema: the
// operations of the generation pass, the query translation, the cell conversion,
// and files that are missing, foreign, cut off or locked.
#include "engine/store/site_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the bytes come back unchanged; it supplies both the
// schema script that makeDatabase runs and the bytes that the truncated copy is cut from.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A direct SQLite handle, for preparing files and looking at what was stored.
class RawDb {
  public:
    // Opens the file read-write and creates it when it is absent, so makeDatabase can start from a
    // path that does not exist yet.
    explicit RawDb(const fs::path& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    // Closing at scope end releases any lock the handle took, which is why the lock tests keep
    // each RawDb inside its own braces.
    ~RawDb() { sqlite3_close(db_); }
    // One handle owns db_ and the destructor closes it, so a copy would close the same handle
    // twice.
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // True only for SQLITE_OK. sqlite3_exec runs every statement in a semicolon-separated script,
    // which the schema file and the kinds table both rely on.
    bool exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Returns the first column of the first row as text. A failed prepare or a statement with no
    // row gives "<error>", and a NULL gives "". With std::stoi in countOf, an error shows up as an
    // exception rather than as a count.
    std::string scalar(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string value = "<error>";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            value = text ? text : "";
        }
        sqlite3_finalize(stmt);
        return value;
    }

  private:
    sqlite3* db_ = nullptr;
};

class SiteDatabaseTest : public testing::Test {
  protected:
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer from data().
    // Every test gets its own new folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-db-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing during teardown.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A site database made from the shipped schema, holding records 1..n
    // (栏目 "n % 3 + 1", 时间 "2024-03-05", 标题 "标题<n>", 文章ID "<n>").
    fs::path makeDatabase(const std::string& name, int records) {
        const fs::path path = root_ / name;
        RawDb raw(path);
        // Uses EXPECT rather than ASSERT because a function that returns a value cannot use
        // ASSERT.
        EXPECT_TRUE(raw.exec(fileText(fs::path(QUILLMOOR_SOURCE_DIR) / "rundir/schema/bak.sql")));
        // All the inserts go into one transaction, so the 1000-record file is committed once
        // rather than once per row.
        EXPECT_TRUE(raw.exec("BEGIN"));
        for (int i = 1; i <= records; ++i) {
            const std::string n = std::to_string(i);
            // For i = 4 this inserts 栏目 "2", 标题 "标题4" and 文章ID "4". Rows go in order into an empty
            // table, and later tests expect each row's ID to equal its 文章ID.
            EXPECT_TRUE(raw.exec("INSERT INTO 表1 (栏目, 时间, 标题, 文章ID) VALUES ('" +
                                 std::to_string(i % 3 + 1) + "', '2024-03-05', '标题" + n + "', '" +
                                 n + "')"));
        }
        EXPECT_TRUE(raw.exec("COMMIT"));
        return path;
    }
    // Turns a filesystem path into the Text form that openAccess takes.
    static Text gbkPath(const fs::path& path) { return text_path(path.string()); }

    // Uses its own handle, so it counts only what is committed in the file, never the records a
    // DbRecordSet is still holding.
    int countOf(const fs::path& path) {
        RawDb raw(path);
        return std::stoi(raw.scalar("SELECT COUNT(*) FROM 表1"));
    }

    // A fresh temporary folder per test, removed again in TearDown.
    fs::path root_;
    DbConnection connection_;
    DbRecordSet records_;
    // Collects the prompts that queryIntoTable raises. Tests expect it to stay empty on success
    // and to hold one message per failed query.
    RecordingRunLog prompts_;
};

// The shipped empty database must hold the site table with its six fields in order, no records,
// and the record set already at its end.
TEST_F(SiteDatabaseTest, ShippedEmptyDatabaseHasTheSiteTable) {
    const fs::path shipped = fs::path(QUILLMOOR_BUILD_DIR) /
                             "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93/pak/bak.mdb";  // 数据库
    ASSERT_TRUE(fs::exists(shipped)) << "build the rundir target";
    const fs::path copy = root_ / "copy.mdb";
    // Works on a copy, so the file in the build tree is never written.
    fs::copy_file(shipped, copy);
    ASSERT_TRUE(connection_.openAccess(gbkPath(copy)));
    ASSERT_TRUE(records_.attach(connection_));
    ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
    EXPECT_EQ(records_.recordCount(), 0);
    const std::vector<Text> names = {"ID",        kFieldColumn, kFieldTime,
                                     kFieldTitle, kFieldNote,   kFieldArticleId};
    // An ASSERT here keeps names[f] and fieldName(f) in range for the loop that follows.
    ASSERT_EQ(records_.fieldCount(), 6);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(records_.fieldName(f), names[f]) << f;
    EXPECT_EQ(records_.fieldType(kPosId), kAdInteger);
    EXPECT_EQ(records_.fieldType(kPosTitle), kAdVarWChar);
    EXPECT_TRUE(records_.atEnd());
}

// Forty records are appended to by three new ones. The latest query then returns a header row plus
// all 43, newest first, and the file stores the title as UTF-8.
TEST_F(SiteDatabaseTest, PassAppendsCountsAndQueries) {
    const fs::path path = makeDatabase("site.mdb", 40);
    ASSERT_TRUE(connection_.openAccess(gbkPath(path), ""));
    ASSERT_TRUE(records_.attach(connection_));
    ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
    // Keeps the starting count, so the new records get article IDs 41, 42 and 43.
    const int base = records_.recordCount();
    EXPECT_EQ(base, 40);
    const Text title = "\x95\x5C\x81\x40\x95\x7C" + gbk("新闻");  // ASCII-like trail bytes
    for (int i = 1; i <= 3; ++i) {
        // Each addNew starts a new pending record, and the writeField calls after it fill that
        // record. The pass for i = 3 gives the title ending in "3" and article ID 43.
        ASSERT_TRUE(records_.addNew());
        EXPECT_TRUE(records_.writeField(kFieldColumn, "2"));
        EXPECT_TRUE(records_.writeField(kFieldTime, "2024-03-06"));
        EXPECT_TRUE(records_.writeField(kFieldTitle, title + to_text(i)));
        EXPECT_TRUE(records_.writeField(kFieldArticleId, to_text(base + i)));
    }
    // A field name the table does not have is refused without disturbing the pending records.
    EXPECT_FALSE(records_.writeField(gbk("没有"), "x"));
    // A single update stores all three pending records, which takes the count from 40 to 43.
    ASSERT_TRUE(records_.update());
    EXPECT_EQ(records_.recordCount(), 43);
    // queryIntoTable opens the same record set and leaves it open on its result, so it is closed
    // before the query and again after it.
    records_.close();

    ResultTable latest;
    ASSERT_TRUE(queryIntoTable(connection_, records_, kLatestQuery300, latest, prompts_));
    records_.close();
    // 44 rows means one header row plus 43 records.
    ASSERT_EQ(latest.rowCount(), 44);
    EXPECT_EQ(latest.columnCount(), 6);
    EXPECT_EQ(latest.cell(0, kPosTitle), kFieldTitle);
    // Row 1 holds ID 43 and row 43 holds ID 1. Row 4 is the original record 40, so the three
    // appended records take rows 1 to 3.
    EXPECT_EQ(latest.cell(1, kPosId), "43");  // the newest first
    EXPECT_EQ(latest.cell(1, kPosArticleId), "43");
    EXPECT_EQ(latest.cell(1, kPosTitle), title + "3");
    EXPECT_EQ(latest.cell(3, kPosArticleId), "41");
    EXPECT_EQ(latest.cell(43, kPosId), "1");
    EXPECT_EQ(latest.cell(4, kPosTitle), gbk("标题40"));
    // The note field was never written, and it reads back as an empty string.
    EXPECT_EQ(latest.cell(1, kPosNote), "");
    EXPECT_TRUE(prompts_.messages().empty());
    connection_.close();

    // Stored as UTF-8, so any SQLite reader sees the same title.
    RawDb raw(path);
    // Comparing against gbk_to_utf8 shows that the GBK title was converted when it was written.
    EXPECT_EQ(raw.scalar("SELECT 标题 FROM 表1 WHERE ID = 43"), gbk_to_utf8(title + "3"));
}

// Each of the four queries returns its limit plus a header row. Every ID is within 1..1000 and
// none repeats, so a random pick never draws the same record twice.
TEST_F(SiteDatabaseTest, TopQueriesLimitAndRandomQueriesPickDistinctRecords) {
    const fs::path path = makeDatabase("big.mdb", 1000);
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    struct Case {
        const Text* sql;
        int rows;
    };
    for (const Case& c : {Case{&kLatestQuery300, 301}, Case{&kLatestQuery500, 501},
                          Case{&kRandomQuery300, 301}, Case{&kRandomQuery500, 501}}) {
        ResultTable table;
        ASSERT_TRUE(queryIntoTable(connection_, records_, *c.sql, table, prompts_)) << *c.sql;
        // Closed so that the next queryIntoTable finds the record set free.
        records_.close();
        ASSERT_EQ(table.rowCount(), c.rows) << *c.sql;
        std::set<Text> ids;
        for (int r = 1; r < table.rowCount(); ++r) {
            const int id = to_int(table.cell(r, kPosId));
            EXPECT_GE(id, 1);
            EXPECT_LE(id, 1000);
            EXPECT_EQ(table.cell(r, kPosArticleId), table.cell(r, kPosId));  // rows stay whole
            ids.insert(table.cell(r, kPosId));
        }
        // With 300 record rows, a set of 300 distinct IDs shows there were no duplicates.
        EXPECT_EQ(static_cast<int>(ids.size()), c.rows - 1);
    }
    // Two random selections in a row differ in their order.
    ResultTable a, b;
    queryIntoTable(connection_, records_, kRandomQuery300, a, prompts_);
    queryIntoTable(connection_, records_, kRandomQuery300, b, prompts_);
    bool differ = false;
    // Stops at the first row that differs. Two 300-row random picks out of 1000 agreeing at every
    // row is not expected.
    for (int r = 1; r < 301 && !differ; ++r) differ = a.cell(r, 0) != b.cell(r, 0);
    EXPECT_TRUE(differ);
    EXPECT_TRUE(prompts_.messages().empty());
}

// A table with no records still gives the header row, so rowCount is 1 while recordCount, which
// skips the header, is 0.
TEST_F(SiteDatabaseTest, EmptyTableGivesTheHeaderRowOnly) {
    const fs::path path = makeDatabase("empty.mdb", 0);
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    for (const Text* sql : {&kLatestQuery300, &kRandomQuery500}) {
        ResultTable table;
        ASSERT_TRUE(queryIntoTable(connection_, records_, *sql, table, prompts_));
        EXPECT_EQ(table.rowCount(), 1);
        EXPECT_EQ(table.recordCount(), 0);
        // The header row names the columns even when there are no records.
        EXPECT_EQ(table.cell(0, kPosArticleId), kFieldArticleId);
    }
}

// translateQuery rewrites only exact matches of the query constants into SQLite form, with TOP
// becoming LIMIT. Any other text, including a near copy with different spacing, comes back
// unchanged.
TEST_F(SiteDatabaseTest, OnlyTheFourQueriesAreTranslated) {
    EXPECT_EQ(translateQuery(kLatestQuery300),
              "SELECT * FROM \xB1\xED\x31 ORDER BY ID DESC LIMIT 300");
    EXPECT_NE(translateQuery(kRandomQuery500).find("LIMIT 500"), Text::npos);
    const Text oneSpaceLess = "SELECT top 300 * FROM \xB1\xED\x31 ORDER BY  ID desc";
    EXPECT_EQ(translateQuery(oneSpaceLess), oneSpaceLess);
    EXPECT_EQ(translateQuery("SELECT 1"), "SELECT 1");

    // Untranslated Jet is not SQLite: the query fails the way a failed source does.
    const fs::path path = makeDatabase("site.mdb", 5);
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    ResultTable table;
    // The untranslated text is not valid SQLite. The query fails and leaves exactly one prompt.
    EXPECT_FALSE(queryIntoTable(connection_, records_, oneSpaceLess, table, prompts_));
    EXPECT_EQ(prompts_.messages().size(), 1u);
    // Other SQL passes through as written.
    ASSERT_TRUE(queryIntoTable(connection_, records_, "SELECT COUNT(*) AS n FROM \xB1\xED\x31",
                               table, prompts_));
    EXPECT_EQ(table.cell(0, 0), "n");
    EXPECT_EQ(table.cell(1, 0), "5");
}

// Field types follow each column's declared type. A REAL shows two decimals with ties going up
// (1.125 gives "1.13"). A DATE "2024-03-05" loses its leading zeros. The day number 45356.75 gives
// the same day, and unreadable "soon" is kept. TEXT stays as written ("007"). NUMERIC turns NULL
// into "0" and 1e3 into "1000".
TEST_F(SiteDatabaseTest, CellsAreConvertedByFieldType) {
    // Zero records, only to get a file with the schema. The kinds table is added by a raw handle
    // that closes before openAccess.
    const fs::path path = makeDatabase("types.mdb", 0);
    {
        RawDb raw(path);
        ASSERT_TRUE(
            raw.exec("CREATE TABLE kinds (i INTEGER, r REAL, d DATE, t TEXT, n NUMERIC);"
                     "INSERT INTO kinds VALUES (12, 3.14159, '2024-03-05', '007', 2.5);"
                     "INSERT INTO kinds VALUES (-7, 2.5, 45356.75, '1.239', NULL);"
                     "INSERT INTO kinds VALUES (0, 1.125, 'soon', '', 1e3);"));
    }
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    ResultTable t;
    ASSERT_TRUE(queryIntoTable(connection_, records_, "SELECT * FROM kinds", t, prompts_));
    ASSERT_EQ(t.rowCount(), 4);
    // The field types can still be read because queryIntoTable leaves the record set open on the
    // query's result.
    EXPECT_EQ(records_.fieldType(0), kAdInteger);
    EXPECT_EQ(records_.fieldType(1), kAdDouble);
    EXPECT_EQ(records_.fieldType(2), kAdDate);
    EXPECT_EQ(records_.fieldType(3), kAdVarWChar);
    EXPECT_EQ(records_.fieldType(4), kAdNumeric);
    const std::vector<std::vector<Text>> expected = {
        {"12", "3.14", "2024-3-5", "007", "2.5"},
        {"-7", "2.5", "2024-3-5", "1.239", "0"},
        {"0", "1.13", "soon", "", "1000"},
    };
    // Starts at row 1 to skip the header row.
    for (int r = 1; r <= 3; ++r)
        for (int c = 0; c < 5; ++c) EXPECT_EQ(t.cell(r, c), expected[r - 1][c]) << r << "," << c;
}

// Walks the same three records once from the table and once from a SELECT. It then checks
// rewinding, out-of-range reads, and that every operation on a closed set fails quietly.
TEST_F(SiteDatabaseTest, RecordSetWalksReadsAndRefusesOutOfRange) {
    const fs::path path = makeDatabase("walk.mdb", 3);
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    records_.attach(connection_);
    for (int kind : {kDbSourceTable, kDbSourceSql}) {
        ASSERT_TRUE(records_.open(
            kind == kDbSourceTable ? kArticleTable : "SELECT * FROM \xB1\xED\x31", kind));
        std::vector<Text> titles;
        Text value;
        // After the third record, moveNext still succeeds and leaves atEnd true. Only a further
        // moveNext fails, as checked below.
        while (!records_.atEnd()) {
            ASSERT_TRUE(records_.readField(kFieldTitle, value));
            titles.push_back(value);
            EXPECT_TRUE(records_.moveNext());
        }
        EXPECT_EQ(titles, (std::vector<Text>{gbk("标题1"), gbk("标题2"), gbk("标题3")})) << kind;
        // A read at the end fails and also clears the value to "".
        EXPECT_FALSE(records_.readField(0, value));  // past the end
        EXPECT_EQ(value, "");
        EXPECT_FALSE(records_.moveNext());
        // moveFirst rewinds to record 1, whose article ID is "1".
        EXPECT_TRUE(records_.moveFirst());
        EXPECT_TRUE(records_.readField(kPosArticleId, value));
        EXPECT_EQ(value, "1");
        // Position 6 is one past the six fields. It is refused just like -1, and its name and type
        // come back empty.
        EXPECT_FALSE(records_.readField(6, value));
        EXPECT_FALSE(records_.readField(-1, value));
        EXPECT_EQ(records_.fieldName(6), "");
        EXPECT_EQ(records_.fieldType(6), kAdEmpty);
        records_.close();
    }
    // Closed: every operation fails and nothing throws.
    Text value;
    EXPECT_FALSE(records_.isOpen());
    EXPECT_EQ(records_.recordCount(), 0);
    EXPECT_EQ(records_.fieldCount(), 0);
    EXPECT_TRUE(records_.atEnd());
    EXPECT_FALSE(records_.addNew());
    EXPECT_FALSE(records_.writeField(kFieldTitle, "x"));
    EXPECT_FALSE(records_.update());
    EXPECT_FALSE(records_.readField(0, value));
    EXPECT_FALSE(records_.moveFirst());
    EXPECT_FALSE(records_.moveNext());
    // records_ is still attached here, so this failure comes from the source kind alone.
    EXPECT_FALSE(records_.open(kArticleTable, 3));  // no such kind
    // A table name the schema does not have is refused.
    EXPECT_FALSE(records_.open(gbk("表2"), kDbSourceTable));
    // Closing an already closed set is allowed.
    records_.close();
}

// Pending records pile up across addNew calls and reach the file only at update. An update with
// nothing pending succeeds and stores nothing.
TEST_F(SiteDatabaseTest, TwoAddNewAndOneUpdateStoreTwoRecords) {
    const fs::path path = makeDatabase("two.mdb", 0);
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    records_.attach(connection_);
    ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
    // Without an addNew there is no pending record, so the write is refused.
    EXPECT_FALSE(records_.writeField(kFieldTitle, "before addNew"));
    ASSERT_TRUE(records_.addNew());
    records_.writeField(kFieldTitle, "a");
    ASSERT_TRUE(records_.addNew());
    records_.writeField(kFieldTitle, "b");
    // countOf reads through another handle, and no pending record is visible there yet.
    EXPECT_EQ(countOf(path), 0);  // nothing reaches the file before update
    ASSERT_TRUE(records_.update());
    EXPECT_EQ(countOf(path), 2);
    EXPECT_TRUE(records_.update());  // nothing pending: nothing to do
    EXPECT_EQ(countOf(path), 2);
}

// Pending records are discarded in each of three ways: the record set is closed before the
// connection, the connection is closed alone, or the connection is reopened and then closed. Each
// time, the file keeps its 10 records.
TEST_F(SiteDatabaseTest, StoppedPassStoresNoneOfItsRecords) {
    const fs::path path = makeDatabase("stop.mdb", 10);
    for (int how = 0; how < 3; ++how) {
        ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
        // Re-attached on every pass, because closing the connection detaches the record set.
        records_.attach(connection_);
        ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
        for (int i = 0; i < 5; ++i) {
            records_.addNew();
            records_.writeField(kFieldTitle, "half");
        }
        // The stop routine closes the record set and the connection; a new pass
        // reopens the connection; or the objects simply go away.
        if (how == 0) records_.close();
        // openAccess on an open connection closes it first, and the pending records go with it.
        if (how == 2) connection_.openAccess(gbkPath(path));
        connection_.close();
        EXPECT_EQ(countOf(path), 10) << how;
    }
    {
        // Both objects are destroyed here without update or close, set first, and the five pending
        // records are never written.
        DbConnection scoped;
        DbRecordSet set;
        ASSERT_TRUE(scoped.openAccess(gbkPath(path)));
        set.attach(scoped);
        ASSERT_TRUE(set.open(kArticleTable, kDbSourceTable));
        set.addNew();
        set.writeField(kFieldTitle, "gone");
    }
    EXPECT_EQ(countOf(path), 10);
}

// With a 20 ms busy timeout, a locked file makes openAccess and update fail quickly. A failed
// update keeps its pending record, and the next update stores it once.
TEST_F(SiteDatabaseTest, LockedFileFailsAfterTheBusyTimeoutAndKeepsPendingRecords) {
    const fs::path path = makeDatabase("locked.mdb", 2);
    connection_.setBusyTimeout(20);
    {
        RawDb other(path);
        // Another handle's exclusive lock keeps even readers out, and openAccess is expected to
        // fail while it is held.
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        EXPECT_FALSE(connection_.openAccess(gbkPath(path)));
        ASSERT_TRUE(other.exec("COMMIT"));
    }
    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    records_.attach(connection_);
    ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
    records_.addNew();
    records_.writeField(kFieldTitle, "waits");
    {
        RawDb other(path);
        // BEGIN IMMEDIATE reserves writing but lets readers in, so the open record set stays
        // usable while update cannot write.
        ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
        EXPECT_FALSE(records_.update());
        ASSERT_TRUE(other.exec("COMMIT"));
    }
    EXPECT_EQ(countOf(path), 2);
    // The count goes from 2 to 3, not 4: the failed update stored nothing, and the retry stores
    // the pending record exactly once.
    ASSERT_TRUE(records_.update());  // the same records, stored once
    EXPECT_EQ(countOf(path), 3);
}

// Held alone, a database in WAL mode gets no -shm file and no other connection reads
// it until it is closed; one that another connection has open (idle, as an operator's
// shell leaves it) is opened shared instead, and the records are stored all the same.
TEST_F(SiteDatabaseTest, AConnectionHoldsItsDatabaseAloneUnlessAnotherHasItOpen) {
    const fs::path path = makeDatabase("alone.mdb", 2);
    const fs::path shm = path.string() + "-shm";
    {
        RawDb raw(path);
        ASSERT_EQ(raw.scalar("PRAGMA journal_mode=WAL"), "wal");
    }
    // Removed so that any -shm file seen later could only come from connection_.
    fs::remove(shm);
    // Re-attaches on each call, because closing the connection detaches the record set.
    const auto storeOne = [&](const std::string& title) {
        records_.attach(connection_);
        ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
        records_.addNew();
        records_.writeField(kFieldTitle, title);
        ASSERT_TRUE(records_.update());
    };
    // In SQLite's exclusive locking mode, a WAL database keeps its index in memory instead of a
    // -shm file and holds its lock until the connection closes.
    connection_.setExclusive(true);
    connection_.setBusyTimeout(20);

    ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
    storeOne("alone");
    EXPECT_FALSE(fs::exists(shm));
    {
        sqlite3* reader = nullptr;
        // The read-only open succeeds. The first query then returns SQLITE_BUSY because
        // connection_ still holds the lock.
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(reader, "SELECT COUNT(*) FROM 表1", nullptr, nullptr, nullptr),
                  SQLITE_BUSY);
        sqlite3_close(reader);
    }
    // After closing, the stored record is in the file: 2 records plus 1.
    connection_.close();
    EXPECT_EQ(countOf(path), 3);

    {
        // The shell has read the table and stays open. openAccess still succeeds even though
        // exclusive mode was requested, and the shell sees the new record before connection_
        // closes.
        RawDb shell(path);
        ASSERT_EQ(shell.scalar("SELECT COUNT(*) FROM 表1"), "3");
        ASSERT_TRUE(connection_.openAccess(gbkPath(path)));
        storeOne("shared");
        EXPECT_EQ(shell.scalar("SELECT COUNT(*) FROM 表1"), "4");
        connection_.close();
    }
    EXPECT_EQ(countOf(path), 4);
}

// Seven paths that cannot serve as a site database: none can be opened or written, both queries
// fail with nothing in their tables, and each query reports the failed source once.
TEST_F(SiteDatabaseTest, UnusableFilesFailCleanlyAndReportTheSourceOnce) {
    // Big enough that its first third keeps the SQLite header while most of the pages are gone.
    const fs::path good = makeDatabase("good.mdb", 2000);
    const fs::path truncated = root_ / "truncated.mdb";
    {
        const std::string bytes = fileText(good);
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    std::ofstream(root_ / "text.mdb") << "Standard Jet DB, or so it says\n";
    std::ofstream(root_ / "zero.mdb");
    const fs::path other = root_ / "other.mdb";
    {
        RawDb raw(other);
        ASSERT_TRUE(raw.exec("CREATE TABLE t (x)"));
    }
    // A symbolic link planted at a database's name: the records would land in
    // whatever file it points to.
    const fs::path link = root_ / "link.mdb";
    // The link points at the 2000-record file, and the final count shows that nothing went through
    // it.
    fs::create_symlink(good, link);
    struct Case {
        const char* what;
        fs::path path;
    };
    const std::vector<Case> cases = {
        {"missing", root_ / "missing.mdb"},
        {"a symbolic link", link},
        {"not SQLite", root_ / "text.mdb"},
        {"empty file", root_ / "zero.mdb"},
        {"no site table", other},
        {"cut off", truncated},
        {"a folder", root_},
    };
    // Fresh objects and a fresh log in every case, so each case counts only its own messages.
    for (const Case& c : cases) {
        RecordingRunLog prompts;
        DbConnection connection;
        DbRecordSet records;
        connection.openAccess(gbkPath(c.path));  // the pass does not test it
        records.attach(connection);
        int count = 0;
        // Only a successful open would write. In every case the open is expected to fail, so count
        // stays 0.
        if (records.open(kArticleTable, kDbSourceTable)) {
            count = records.recordCount();
            records.addNew();
            records.writeField(kFieldTitle, "x");
            records.update();
        }
        records.close();
        ResultTable latest, random;
        EXPECT_FALSE(queryIntoTable(connection, records, kLatestQuery300, latest, prompts))
            << c.what;
        records.close();
        EXPECT_FALSE(queryIntoTable(connection, records, kRandomQuery300, random, prompts))
            << c.what;
        // Not even a header row: a failed query leaves the table empty, unlike an empty but
        // readable table, which has one row.
        EXPECT_EQ(latest.rowCount(), 0) << c.what;
        EXPECT_EQ(random.recordCount(), 0) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        const auto messages = prompts.messages();
        // Only the two queries report, since neither openAccess nor open is given the log.
        ASSERT_EQ(messages.size(), 2u) << c.what;
        EXPECT_EQ(messages[0].text, gbk("打开数据源失败。"));
        EXPECT_EQ(messages[0].title, gbk("提示"));
        EXPECT_EQ(messages[0].style, 0x10);
    }
    // openAccess does not create a file that is missing.
    EXPECT_FALSE(fs::exists(root_ / "missing.mdb"));  // never created
    EXPECT_EQ(countOf(good), 2000) << "nothing was written through the link";
}

// Reopening closes and detaches the record set, a double close is allowed, an open with a password
// is refused, and two functions build the paths of the site and empty databases.
TEST_F(SiteDatabaseTest, ReopeningAndClosingLeaveFreshObjects) {
    const fs::path a = makeDatabase("a.mdb", 1);
    const fs::path b = makeDatabase("b.mdb", 4);
    ASSERT_TRUE(connection_.openAccess(gbkPath(a)));
    records_.attach(connection_);
    ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
    EXPECT_EQ(records_.recordCount(), 1);
    ASSERT_TRUE(connection_.openAccess(gbkPath(b)));             // closes a first
    EXPECT_FALSE(records_.isOpen());                             // the record set went with it
    EXPECT_FALSE(records_.open(kArticleTable, kDbSourceTable));  // not attached any more
    records_.attach(connection_);
    ASSERT_TRUE(records_.open(kArticleTable, kDbSourceTable));
    EXPECT_EQ(records_.recordCount(), 4);
    connection_.close();
    // A second close on a closed connection is allowed.
    connection_.close();
    EXPECT_FALSE(connection_.isOpen());
    // b is a valid file, so the refusal comes from the non-empty password argument.
    EXPECT_FALSE(connection_.openAccess(gbkPath(b), "secret"));
    // The name keeps its dot and gets ".mdb" appended, in the 数据库 folder under the run folder. The
    // empty database lives in that folder under pak/bak.mdb.
    EXPECT_EQ(siteDatabasePath("/run", "a.b"), "/run/" + gbk("数据库") + "/a.b.mdb");
    EXPECT_EQ(emptyDatabasePath("/run"), "/run/" + gbk("数据库") + "/pak/bak.mdb");
}

}  // namespace
}  // namespace qm
