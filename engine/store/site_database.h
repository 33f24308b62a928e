// The site database: one SQLite file per site (<run dir>/数据库/<domain>.mdb), table
// 表1 = ID INTEGER PRIMARY KEY AUTOINCREMENT, 栏目, 时间, 标题, 备注, 文章ID (text
// fields, stored as UTF-8), reached through a connection and a record set with the
// operations the generation pass uses, and a text table for query results.
//
// Texts are GBK on this side and UTF-8 in the database: names, values and SQL are
// converted at this boundary. The four Jet queries the pass sends (kLatestQuery300 ...)
// are translated to SQLite ("top n" to LIMIT n, "order by rnd(id)" to a random
// order); any other SQL is passed through unchanged.
//
// Failures are results, never exceptions: a missing, locked, truncated or foreign
// file makes openAccess fail and every later operation fail, give 0 or empty. A
// missing file is never created. A locked file fails after a short busy timeout.
// openAccess, update and the note operations return a Status (foundation/status.h)
// that names the database file: a file that cannot be opened as a site database is
// "无法读取", a store that fails "保存失败", each with the reason in the operator's
// words (磁盘空间不足, 没有权限, ... or the database's own text) and the SQLite code.
//
// Writes are all or nothing per update(): addNew/writeField collect pending records
// in memory and update() stores them all in one transaction. Closing the record set
// or the connection before update() discards them, so a pass that is stopped in the
// middle stores none of its records.
//
// Pages owed: a record may be stored with a note of the article page it is owed
// (DbRecordSet::oweArticlePage), in the same transaction. The note stays until the
// generation pass has the page on disk and the article's library file removed, so a
// pass that is stopped, killed or starved of disk leaves notes from which the next
// pass finishes its work (engine/store/owed_pages.h has the table).
//
// Ownership and threads: the run context owns one DbConnection and one DbRecordSet.
// A record set keeps a pointer to the connection it is attached to; the connection
// must outlive it. Closing the connection invalidates every record set attached to
// it. Neither object is thread-safe: one thread at a time (the worker during a pass,
// the stop routine after the worker has ended).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/run_dir_layout.h"
#include "foundation/run_log.h"
#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

// Sources of DbRecordSet::open.
inline constexpr int kDbSourceSql = 1;
inline constexpr int kDbSourceTable = 2;

// ADO data type codes reported by fieldType for the SQLite column types.
inline constexpr int kAdEmpty = 0;
inline constexpr int kAdInteger = 3;     // INTEGER (ID)
inline constexpr int kAdDouble = 5;      // REAL, FLOAT, DOUBLE
inline constexpr int kAdDate = 7;        // DATE, DATETIME, TIME declared columns
inline constexpr int kAdBinary = 128;    // BLOB
inline constexpr int kAdNumeric = 131;   // NUMERIC, DECIMAL
inline constexpr int kAdVarWChar = 202;  // TEXT, CHAR, VARCHAR, and untyped columns

// Names of the site table and its fields, GBK.
inline const Text kArticleTable = "\xB1\xED\x31";                // 表1
inline const Text kFieldColumn = "\xC0\xB8\xC4\xBF";             // 栏目
inline const Text kFieldTime = "\xCA\xB1\xBC\xE4";               // 时间
inline const Text kFieldTitle = "\xB1\xEA\xCC\xE2";              // 标题
inline const Text kFieldNote = "\xB1\xB8\xD7\xA2";               // 备注
inline const Text kFieldArticleId = "\xCE\xC4\xD5\xC2\x49\x44";  // 文章ID

// Field positions in a query result of 表1.
inline constexpr int kPosId = 0;
inline constexpr int kPosColumn = 1;
inline constexpr int kPosTime = 2;
inline constexpr int kPosTitle = 3;
inline constexpr int kPosNote = 4;
inline constexpr int kPosArticleId = 5;

// The queries of the generation pass, byte for byte (spaces included).
inline const Text kLatestQuery300 = "SELECT top 300 * FROM \xB1\xED\x31  ORDER BY  ID desc";
inline const Text kLatestQuery500 = "SELECT top 500 * FROM \xB1\xED\x31  ORDER BY  ID desc";
inline const Text kRandomQuery300 = "SELECT top 300 * FROM \xB1\xED\x31   order by rnd(id)";
inline const Text kRandomQuery500 = "SELECT top 500 * FROM \xB1\xED\x31   order by rnd(id)";

// "打开数据源失败。" shown with caption "提示" when a query cannot be opened.
inline const Text kOpenSourceFailed =
    "\xB4\xF2\xBF\xAA\xCA\xFD\xBE\xDD\xD4\xB4\xCA\xA7\xB0\xDC\xA1\xA3";
inline const Text kOpenSourceFailedTitle = "\xCC\xE1\xCA\xBE";

// The database's path and the empty database's: siteDatabasePath and emptyDatabasePath
// (foundation/run_dir_layout.h).

class DbRecordSet;

// What an article page was made from besides its record: the body as it went into
// "{文章内容}" (its internal and keyword links drawn) and the page's long-tail text,
// GBK. Kept with the record (engine/store/article_bodies.h) so the page can be made
// again from another template.
struct PublishedBody {
    Text body;
    Text longTail;
};

// A kept body as the database holds it: packed, with its size, and the long-tail text.
struct PackedBody {
    std::string packed;
    long long size = 0;
    Text longTail;
    // The body; nothing when the bytes are not a packed body of that size.
    std::optional<PublishedBody> unpack() const;
};

// A stored record's article page that is not yet known to be on disk.
struct OwedPage {
    long long recordId = 0;    // ID of the record in 表1
    Text body;                 // the article's text, GBK
    Text libraryFile;          // the operator's file the article came from; empty for news
    bool pageWritten = false;  // the page is on disk; only the library file is left to remove
};

class DbConnection {
  public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Closes first when open, then opens the existing database file at path (GBK).
    // Fails (path, 无法读取, reason) for a missing file, a symbolic link at path (never
    // written through), a file that is not an SQLite database with table 表1, or one
    // that stays locked. The password is accepted for the call's shape; SQLite files
    // carry none, so a non-empty password is refused.
    Status openAccess(const Text& path, const Text& password = Text());
    // How long an operation waits for a file another process has locked before it
    // fails (default 2000 ms); takes effect at the next openAccess.
    void setBusyTimeout(int milliseconds);
    // The SQLite VFS the next openAccess opens through, by its registered name (a
    // PortVfs, engine/store/port_vfs.h, puts the database on a FileSystem port); empty,
    // the default, is SQLite's own.
    void setVfs(const std::string& name);
    // Whether the next openAccess holds the database for this connection alone until it
    // is closed (SQLite's exclusive locking mode, taken before the first read): no other
    // connection reads or writes it meanwhile, and a database with a write-ahead log
    // keeps the log's index in this process's memory instead of a "<name>-shm" file
    // mapped and locked for every transaction. A database that another connection has
    // open (an operator's shell, say) is opened shared instead, as without it. Off by
    // default.
    void setExclusive(bool exclusive);
    // Closes the database, discarding records that were never update()d; afterwards
    // the object is as fresh. Nothing happens when it is not open.
    void close();
    bool isOpen() const;

    // The notes of pages still owed, newest record first; empty when there are none
    // or they cannot be read.
    std::vector<OwedPage> owedPages();
    // Marks the notes of these records: their pages are on disk. A failure is
    // (database path, 保存失败, reason).
    Status markPagesWritten(const std::vector<long long>& recordIds);
    // Drops the notes of these records: nothing is owed to them any more. A failure is
    // (database path, 保存失败, reason).
    Status settleOwedPages(const std::vector<long long>& recordIds);

    // Kept bodies. beginTransaction opens a transaction that the next update() stores
    // into without committing, so that queries, notes and bodies stored meanwhile are
    // one with the records: commitTransaction stores them all; closing the connection
    // first, or a failure of update() or storeArticleBody inside it, discards them all. A failure
    // is (database path, 保存失败, reason).
    Status beginTransaction();
    Status commitTransaction();
    // Stores the body of a stored record (replacing one stored before).
    Status storeArticleBody(long long recordId, const PublishedBody& body);
    // The stored bodies of these records; a record without one is not in out.
    Status articleBodies(const std::vector<long long>& recordIds,
                         std::map<long long, PublishedBody>& out);
    // The same, still packed, to be unpacked elsewhere (on other threads).
    Status packedArticleBodies(const std::vector<long long>& recordIds,
                               std::map<long long, PackedBody>& out);

    // Turns the open database to deferred durability, for a pass that makes many
    // databases durable at one flush point of its own: the database keeps a write-ahead
    // log beside it ("<name>-wal", and "<name>-shm" unless setExclusive), a commit is
    // complete and safe from damage but reaches the disk only with the next flush of the
    // file system, and neither a commit nor closing ever copies the log back into the
    // database (only checkpointLog does). A database that was written this way must not be copied
    // or replaced without its log. False when the database refuses.
    bool deferDurability();
    // Copies the log's records into the database file, flushes the database file and
    // empties the log, when the log holds minFrames frames or more (always with 0): one flush that
    // keeps the log from growing without end (a database opened anew reads its whole log, and a log
    // is started again only from empty). A power loss at any moment leaves the log to be applied
    // again whole or an empty log over a flushed database. False when the database
    // refuses or is busy (the log stays as it was).
    bool checkpointLog(int minFrames = 0);

    // Why the last failed openAccess, update or note operation failed, in the
    // operator's words (foundation/failure_text.h): 磁盘空间不足, 没有权限, ... or the
    // database's own text. The reason of the Status that operation returned.
    Text lastFailure() const;

    struct Impl;

  private:
    friend class DbRecordSet;
    std::unique_ptr<Impl> impl_;
};

class DbRecordSet {
  public:
    DbRecordSet();
    ~DbRecordSet();
    DbRecordSet(const DbRecordSet&) = delete;
    DbRecordSet& operator=(const DbRecordSet&) = delete;

    // Makes connection the active connection (closes the record set first).
    bool attach(DbConnection& connection);
    // kind kDbSourceSql: source is SQL (GBK), run once and kept as a static result,
    // so moveFirst walks the same records again. kind kDbSourceTable: source is a
    // table name; records are read in ID order as they are walked, and recordCount
    // is a COUNT, never a load of every row.
    bool open(const Text& source, int kind);
    // Closes the record set, discarding pending records. Nothing when closed.
    void close();
    bool isOpen() const;

    int recordCount() const;  // 0 when closed
    int fieldCount() const;   // 0 when closed
    bool atEnd() const;       // true when closed or past the last record

    // Starts a pending record; a record still pending is kept first. Only on a table.
    bool addNew();
    // Sets a field of the pending record by name (GBK); false when none is pending
    // or the table has no such field.
    bool writeField(const Text& name, const Text& value);
    // Notes, with the pending record, the article page it is owed: the article's text
    // and the library file it came from (empty for news). False when none is pending.
    bool oweArticlePage(const Text& body, const Text& libraryFile);
    // Stores every pending record, with its note, in one transaction: all of them or
    // none. A failure is (database path, 保存失败, reason); the connection's
    // lastFailure says the same reason.
    Status update();
    // Whether the open table or query has a field of that name (ASCII case ignored).
    bool hasField(const Text& name) const;

    // The current record's field as text (GBK); false when closed, at the end or out
    // of range. Numbers give their decimal text, NULL gives empty text.
    bool readField(int position, Text& out) const;
    bool readField(const Text& name, Text& out) const;
    Text fieldName(int position) const;  // empty when out of range
    int fieldType(int position) const;   // kAdEmpty when out of range
    bool moveFirst();
    bool moveNext();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// A rectangular table of GBK text cells: row 0 holds the field names, row r (from 1)
// record r in query order. Out-of-range reads give empty text.
class ResultTable {
  public:
    void clear();  // no rows, no columns
    void resize(int rows, int columns);
    int rowCount() const { return static_cast<int>(rows_.size()); }
    int columnCount() const { return columns_; }
    // Rows after the header; 0 for an empty table.
    int recordCount() const { return rows_.empty() ? 0 : rowCount() - 1; }
    const Text& cell(int row, int column) const;
    void setCell(int row, int column, Text value);

  private:
    std::vector<std::vector<Text>> rows_;
    int columns_ = 0;
};

// Fills out from the query sql through records (attached to connection first): the
// field names in row 0, one row per record, each cell converted by its field's type
// (numbers rounded to 2 decimals, dates as y-m-d without leading zeros, other text
// unchanged). When the query cannot be opened, shows "打开数据源失败。" (caption
// "提示", error icon) through prompts, leaves out empty and returns false.
bool queryIntoTable(DbConnection& connection, DbRecordSet& records, const Text& sql,
                    ResultTable& out, RunLogPort& prompts);

// A field's text as a result table holds it: numbers (by the field's ADO type) rounded
// to 2 decimals, dates as y-m-d without leading zeros, other text unchanged.
Text resultCell(const Text& read, int type);

// The SQLite form of a Jet query: the four queries of the pass translated, anything
// else unchanged (GBK in, GBK out).
Text translateQuery(const Text& sql);

}  // namespace qm
