// DbConnection and DbRecordSet on SQLite 3.
#include "engine/store/site_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "engine/store/article_bodies.h"
#include "engine/store/owed_pages.h"
#include "foundation/failure_actions.h"
#include "foundation/failure_text.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"

namespace qm {

namespace {

// What an SQLite result code means to the callers here.
enum class DbStatus { Ok, Row, Done, Busy, Failed };

DbStatus statusOf(int rc) {
    switch (rc & 0xFF) {  // primary code; extended codes carry detail only
        case SQLITE_OK:
            return DbStatus::Ok;
        case SQLITE_ROW:
            return DbStatus::Row;
        case SQLITE_DONE:
            return DbStatus::Done;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbStatus::Busy;
        default:
            return DbStatus::Failed;  // NOTADB, CORRUPT, IOERR, CANTOPEN, ...
    }
}

bool ok(int rc) {
    return statusOf(rc) == DbStatus::Ok;
}

// One prepared statement, finalized with its owner.
class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* db, const std::string& utf8Sql) {
        if (!ok(sqlite3_prepare_v2(db, utf8Sql.c_str(), static_cast<int>(utf8Sql.size()), &stmt_,
                                   nullptr))) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept {
        std::swap(stmt_, other.stmt_);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    DbStatus step() { return stmt_ ? statusOf(sqlite3_step(stmt_)) : DbStatus::Failed; }
    void reset() {
        if (stmt_) sqlite3_reset(stmt_);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

bool execute(sqlite3* db, const char* sql) {
    return db && ok(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

std::string quoteIdentifier(const std::string& utf8) {
    std::string quoted = "\"";
    for (char c : utf8) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

// The column's value as a GBK text.
Text columnText(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return to_text(sqlite3_column_double(stmt, i));
        case SQLITE_NULL:
            return Text();
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            return bytes ? to_text(ByteArray(std::string(bytes, static_cast<std::size_t>(n))))
                         : Text();
        }
        default: {
            const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int n = sqlite3_column_bytes(stmt, i);
            return utf8 ? utf8_to_gbk(std::string_view(utf8, static_cast<std::size_t>(n))) : Text();
        }
    }
}

bool contains(const std::string& upper, const char* part) {
    return upper.find(part) != std::string::npos;
}

// ADO type code for a declared column type (SQLite's affinity rules, in their order),
// or from the storage class of a value when the column has no declared type.
int adoTypeOf(const char* declared, int storageClass) {
    if (declared && *declared) {
        std::string upper(declared);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (contains(upper, "INT")) return kAdInteger;
        if (contains(upper, "CHAR") || contains(upper, "CLOB") || contains(upper, "TEXT"))
            return kAdVarWChar;
        if (contains(upper, "BLOB")) return kAdBinary;
        if (contains(upper, "REAL") || contains(upper, "FLOA") || contains(upper, "DOUB"))
            return kAdDouble;
        if (contains(upper, "DATE") || contains(upper, "TIME")) return kAdDate;
        return kAdNumeric;
    }
    switch (storageClass) {
        case SQLITE_INTEGER:
            return kAdInteger;
        case SQLITE_FLOAT:
            return kAdDouble;
        case SQLITE_BLOB:
            return kAdBinary;
        default:
            return kAdVarWChar;
    }
}

// Why an SQLite call on db failed with rc, in the operator's words: the system's
// reason where the file system failed, else SQLite's own text.
Text failureText(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
        case SQLITE_FULL:
            return failure_reason(ENOSPC);
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return failure_reason(EACCES);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            if (db != nullptr && sqlite3_system_errno(db) != 0)
                return failure_reason(sqlite3_system_errno(db));
            break;
        default:
            break;
    }
    // The handle's message names the cause (a trigger's text, a missing column);
    // the code's text is the fallback.
    if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) return utf8_to_gbk(sqlite3_errmsg(db));
    return utf8_to_gbk(sqlite3_errstr(rc));
}

bool sameName(const Text& a, const Text& b) {
    // Field names compare as Jet compares them: ASCII letter case ignored.
    return a.size() == b.size() && find_text(a, b, 1, true) == 1;
}

// The frames the write-ahead log of db holds, from its size (a log is only ever emptied
// whole, never started again over old frames, so every frame in it counts); 0 when
// there is none or it cannot be told.
long long logFrames(sqlite3* db) {
    sqlite3_file* log = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
        log == nullptr || log->pMethods == nullptr ||
        log->pMethods->xFileSize(log, &size) != SQLITE_OK)
        return 0;
    Statement pageSize(db, "PRAGMA page_size");
    if (!pageSize || pageSize.step() != DbStatus::Row) return 0;
    constexpr long long kLogHeader = 32;
    constexpr long long kFrameHeader = 24;
    const long long frame = sqlite3_column_int64(pageSize.get(), 0) + kFrameHeader;
    return size > kLogHeader && frame > kFrameHeader ? (size - kLogHeader) / frame : 0;
}

// Opens the site database at native (never creating it, never through a symbolic
// link at its name) and reads its schema, which proves it is an SQLite database with
// the article table. exclusive takes SQLite's exclusive locking mode before that first
// read, without waiting for another connection (SQLITE_BUSY at once). db is set on
// success; on failure why is kept in failure and nothing stays open.
int openSiteDatabase(const std::string& native, const std::string& vfs, bool exclusive, int busyMs,
                     sqlite3*& db, Text& failure) {
    db = nullptr;
    sqlite3* opened = nullptr;
    // Never SQLITE_OPEN_CREATE: a missing site database must fail, not appear empty.
    // Never through a symbolic link at the database's name either: the records would
    // be written into whatever file it points to.
    int rc = sqlite3_open_v2(native.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                             vfs.empty() ? nullptr : vfs.c_str());
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(opened, exclusive ? 0 : busyMs);
        // Before the first read, which is when a log's index would be mapped.
        if (exclusive)
            rc = sqlite3_exec(opened, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        failure = failureText(opened, rc);
        sqlite3_close_v2(opened);
        return rc;
    }
    {
        // Reading the schema proves the file is an SQLite database (a foreign or cut-off
        // file fails here) and that it is a site database.
        Statement check(opened, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" +
                                    gbk_to_utf8(kArticleTable) + "'");
        if (!check || check.step() != DbStatus::Row) {
            // A schema read that ends without the table is no error of SQLite's: the file
            // is no site database, and the handle's message would only say the rows ran
            // out.
            const int code = sqlite3_errcode(opened);
            const bool noTable = code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW;
            rc = noTable ? SQLITE_NOTADB : code;
            failure = failureText(noTable ? nullptr : opened, rc);
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(opened);
        return rc;
    }
    sqlite3_busy_timeout(opened, busyMs);
    db = opened;
    return SQLITE_OK;
}

}  // namespace

// ---- connection -------------------------------------------------------------------

struct DbConnection::Impl {
    sqlite3* db = nullptr;
    int busyMs = 2000;
    std::string vfs;  // empty: SQLite's default
    bool exclusive = false;
    std::vector<DbRecordSet::Impl*> attached;
    Text path;  // the file openAccess was last given, named by every failure
    Text lastFailure;
    bool held = false;  // a transaction of beginTransaction is open

    void detachAll();
    // Keeps why rc failed; true when rc is SQLITE_OK.
    bool note(int rc) {
        if (rc == SQLITE_OK) return true;
        lastFailure = failureText(db, rc);
        return false;
    }
    // What storing came to after rc: ok, or (path, 保存失败, why rc failed).
    Status saved(int rc) {
        if (note(rc)) return Status::ok();
        return Status::failure(path, failure_action::kSaveFailed, lastFailure, rc);
    }
    // A failure inside a transaction of beginTransaction discards all of it (its commit
    // then fails); status is returned as it is.
    Status discardOnFailure(Status status) {
        if (!status && held) {
            execute(db, "ROLLBACK");
            held = false;
        }
        return status;
    }
    // A store refused before it reached the database: it is not open (the reason the
    // open failed, when there was one) or the call does not apply.
    Status refused() {
        if (lastFailure.empty()) lastFailure = utf8_to_gbk(sqlite3_errstr(SQLITE_MISUSE));
        return Status::failure(path, failure_action::kSaveFailed, lastFailure, SQLITE_MISUSE);
    }
};

struct DbRecordSet::Impl {
    DbConnection::Impl* connection = nullptr;

    bool open = false;
    int kind = 0;
    std::vector<Text> names;  // GBK
    std::vector<int> types;

    // Query: every record, read once at open.
    std::vector<std::vector<Text>> records;
    std::size_t position = 0;

    // Table: walked in ID order through a statement prepared on first use.
    std::string tableUtf8;
    int count = 0;
    Statement cursor;
    bool cursorStarted = false;
    bool cursorAtEnd = true;
    std::vector<Text> current;

    // Records added since the last update(); the last one is being written.
    struct Pending {
        std::vector<std::optional<Text>> fields;
        std::optional<OwedPage> owed;  // recordId is filled in when stored
    };
    std::vector<Pending> pending;

    ~Impl() { detach(); }

    sqlite3* db() const { return connection ? connection->db : nullptr; }

    void reset() {
        open = false;
        kind = 0;
        names.clear();
        types.clear();
        records.clear();
        position = 0;
        tableUtf8.clear();
        count = 0;
        cursor = Statement();
        cursorStarted = false;
        cursorAtEnd = true;
        current.clear();
        pending.clear();
    }

    void detach() {
        reset();
        if (connection) {
            auto& list = connection->attached;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            connection = nullptr;
        }
    }

    void stepCursor() {
        cursorStarted = true;
        if (cursor.step() == DbStatus::Row) {
            const int n = sqlite3_column_count(cursor.get());
            current.clear();
            for (int i = 0; i < n; ++i) current.push_back(columnText(cursor.get(), i));
            cursorAtEnd = false;
        } else {
            // The end, or a read error (a damaged page): either way no record here.
            current.clear();
            cursorAtEnd = true;
            cursor.reset();
        }
    }

    void startCursor() {
        if (cursorStarted) return;
        cursor.reset();
        stepCursor();
    }

    int fieldIndex(const Text& name) const {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (sameName(names[i], name)) return static_cast<int>(i);
        }
        return -1;
    }

    bool openTable(const Text& name);
    bool openQuery(const Text& sql);
    Status storePending();
};

void DbConnection::Impl::detachAll() {
    // Record sets let go of their statements before the handle closes; pending
    // records are discarded with them.
    for (DbRecordSet::Impl* set : attached) {
        set->reset();
        set->connection = nullptr;
    }
    attached.clear();
}

DbConnection::DbConnection() : impl_(std::make_unique<Impl>()) {}

DbConnection::~DbConnection() {
    close();
}

void DbConnection::setBusyTimeout(int milliseconds) {
    impl_->busyMs = std::max(0, milliseconds);
}

void DbConnection::setVfs(const std::string& name) {
    impl_->vfs = name;
}

void DbConnection::setExclusive(bool exclusive) {
    impl_->exclusive = exclusive;
}

bool DbConnection::isOpen() const {
    return impl_->db != nullptr;
}

void DbConnection::close() {
    impl_->detachAll();
    impl_->held = false;  // closing rolls an open transaction back
    if (impl_->db) {
        sqlite3_close_v2(impl_->db);
        impl_->db = nullptr;
    }
}

std::vector<OwedPage> DbConnection::owedPages() {
    std::vector<OwedPage> pages;
    if (impl_->db != nullptr) impl_->note(selectOwedPages(impl_->db, pages));
    return pages;
}

Status DbConnection::markPagesWritten(const std::vector<long long>& recordIds) {
    if (impl_->db == nullptr) return impl_->refused();
    return impl_->saved(markOwedPagesWritten(impl_->db, recordIds));
}

Status DbConnection::settleOwedPages(const std::vector<long long>& recordIds) {
    if (impl_->db == nullptr) return impl_->refused();
    return impl_->saved(deleteOwedPages(impl_->db, recordIds));
}

Status DbConnection::beginTransaction() {
    if (impl_->db == nullptr || impl_->held) return impl_->refused();
    Status begun =
        impl_->saved(sqlite3_exec(impl_->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    impl_->held = static_cast<bool>(begun);
    return begun;
}

Status DbConnection::commitTransaction() {
    if (impl_->db == nullptr || !impl_->held) return impl_->refused();
    Status committed = impl_->discardOnFailure(
        impl_->saved(sqlite3_exec(impl_->db, "COMMIT", nullptr, nullptr, nullptr)));
    impl_->held = false;
    return committed;
}

Status DbConnection::storeArticleBody(long long recordId, const PublishedBody& body) {
    if (impl_->db == nullptr) return impl_->refused();
    return impl_->discardOnFailure(impl_->saved(insertArticleBody(impl_->db, recordId, body)));
}

Status DbConnection::packedArticleBodies(const std::vector<long long>& recordIds,
                                         std::map<long long, PackedBody>& out) {
    out.clear();
    if (impl_->db == nullptr) return impl_->refused();
    return impl_->discardOnFailure(impl_->saved(selectPackedBodies(impl_->db, recordIds, out)));
}

Status DbConnection::articleBodies(const std::vector<long long>& recordIds,
                                   std::map<long long, PublishedBody>& out) {
    out.clear();
    if (impl_->db == nullptr) return impl_->refused();
    return impl_->discardOnFailure(impl_->saved(selectArticleBodies(impl_->db, recordIds, out)));
}

bool DbConnection::deferDurability() {
    sqlite3* db = impl_->db;
    if (db == nullptr) return false;
    // synchronous=NORMAL in WAL mode: a commit is atomic and never damages the file,
    // but waits for no disk; a checkpoint would flush, so none runs on its own (not
    // after a commit, not on close); the log is cut back to a small size when it is
    // reused.
    int unused = 0;
    if (!impl_->note(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &unused)))
        return false;
    Statement mode(db, "PRAGMA journal_mode=WAL");
    if (!mode || mode.step() != DbStatus::Row) {
        impl_->note(sqlite3_errcode(db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db));
        return false;
    }
    const unsigned char* journal = sqlite3_column_text(mode.get(), 0);
    if (journal == nullptr || std::string(reinterpret_cast<const char*>(journal)) != "wal") {
        impl_->note(SQLITE_CANTOPEN);
        return false;
    }
    mode = Statement();
    return impl_->note(sqlite3_exec(db,
                                    "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0; "
                                    "PRAGMA journal_size_limit=1048576",
                                    nullptr, nullptr, nullptr));
}

bool DbConnection::checkpointLog(int minFrames) {
    sqlite3* db = impl_->db;
    if (db == nullptr) return false;
    if (minFrames > 0 && logFrames(db) < minFrames) return true;
    // TRUNCATE: every frame copied, the database flushed (synchronous is NORMAL), then
    // the log cut to nothing. Only a log emptied by the connection that copied it is
    // started again: one that a later connection opens is read back whole and appended
    // to, whatever was copied from it before.
    const int rc =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return impl_->note(rc);
}

Text DbConnection::lastFailure() const {
    return impl_->lastFailure;
}

Status DbConnection::openAccess(const Text& path, const Text& password) {
    close();
    impl_->path = path;
    const auto unreadable = [&](int rc) {
        return Status::failure(path, failure_action::kCannotRead, impl_->lastFailure, rc);
    };
    if (!password.empty() || path.empty()) {
        const int rc = path.empty() ? SQLITE_CANTOPEN : SQLITE_AUTH;
        impl_->lastFailure = failureText(nullptr, rc);
        return unreadable(rc);
    }
    const std::string native = native_path(path);
    sqlite3* db = nullptr;
    int rc = openSiteDatabase(native, impl_->vfs, impl_->exclusive, impl_->busyMs, db,
                              impl_->lastFailure);
    if (rc == SQLITE_BUSY && impl_->exclusive) {
        // Another connection has it open (an operator's shell, say): shared with it, as
        // every database is without setExclusive.
        rc = openSiteDatabase(native, impl_->vfs, false, impl_->busyMs, db, impl_->lastFailure);
    }
    if (!ok(rc)) return unreadable(rc);
    impl_->db = db;
    return Status::ok();
}

// ---- record set ---------------------------------------------------------------------

DbRecordSet::DbRecordSet() : impl_(std::make_unique<Impl>()) {}

DbRecordSet::~DbRecordSet() = default;

bool DbRecordSet::attach(DbConnection& connection) {
    impl_->detach();
    impl_->connection = connection.impl_.get();
    impl_->connection->attached.push_back(impl_.get());
    return connection.isOpen();
}

bool DbRecordSet::Impl::openTable(const Text& name) {
    tableUtf8 = gbk_to_utf8(name);
    const std::string quoted = quoteIdentifier(tableUtf8);
    Statement shape(db(), "SELECT * FROM " + quoted + " ORDER BY rowid");
    Statement counter(db(), "SELECT COUNT(*) FROM " + quoted);
    if (!shape || !counter || counter.step() != DbStatus::Row) return false;
    count = sqlite3_column_int(counter.get(), 0);
    const int n = sqlite3_column_count(shape.get());
    for (int i = 0; i < n; ++i) {
        names.push_back(utf8_to_gbk(sqlite3_column_name(shape.get(), i)));
        types.push_back(adoTypeOf(sqlite3_column_decltype(shape.get(), i), SQLITE_NULL));
    }
    cursor = std::move(shape);
    return true;
}

bool DbRecordSet::Impl::openQuery(const Text& sql) {
    Statement query(db(), gbk_to_utf8(translateQuery(sql)));
    if (!query) return false;
    const int n = sqlite3_column_count(query.get());
    for (int i = 0; i < n; ++i) names.push_back(utf8_to_gbk(sqlite3_column_name(query.get(), i)));
    std::vector<int> storage(static_cast<std::size_t>(n), SQLITE_NULL);
    DbStatus status = DbStatus::Failed;
    while ((status = query.step()) == DbStatus::Row) {
        std::vector<Text> record;
        record.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (storage[static_cast<std::size_t>(i)] == SQLITE_NULL)
                storage[static_cast<std::size_t>(i)] = sqlite3_column_type(query.get(), i);
            record.push_back(columnText(query.get(), i));
        }
        records.push_back(std::move(record));
    }
    if (status != DbStatus::Done) return false;  // busy, damaged: no partial result
    for (int i = 0; i < n; ++i) {
        types.push_back(adoTypeOf(sqlite3_column_decltype(query.get(), i),
                                  storage[static_cast<std::size_t>(i)]));
    }
    return true;
}

bool DbRecordSet::open(const Text& source, int kind) {
    Impl& s = *impl_;
    close();
    if (!s.db() || (kind != kDbSourceSql && kind != kDbSourceTable)) return false;
    const bool opened = kind == kDbSourceSql ? s.openQuery(source) : s.openTable(source);
    if (!opened) {
        s.reset();
        return false;
    }
    s.open = true;
    s.kind = kind;
    return true;
}

void DbRecordSet::close() {
    impl_->reset();
}

bool DbRecordSet::isOpen() const {
    return impl_->open;
}

int DbRecordSet::recordCount() const {
    if (!impl_->open) return 0;
    return impl_->kind == kDbSourceSql ? static_cast<int>(impl_->records.size()) : impl_->count;
}

int DbRecordSet::fieldCount() const {
    return impl_->open ? static_cast<int>(impl_->names.size()) : 0;
}

bool DbRecordSet::atEnd() const {
    Impl& s = *impl_;
    if (!s.open) return true;
    if (s.kind == kDbSourceSql) return s.position >= s.records.size();
    s.startCursor();
    return s.cursorAtEnd;
}

bool DbRecordSet::addNew() {
    Impl& s = *impl_;
    if (!s.open || s.kind != kDbSourceTable) return false;
    s.pending.push_back({std::vector<std::optional<Text>>(s.names.size()), std::nullopt});
    return true;
}

bool DbRecordSet::writeField(const Text& name, const Text& value) {
    Impl& s = *impl_;
    if (!s.open || s.pending.empty()) return false;
    const int index = s.fieldIndex(name);
    if (index < 0) return false;
    s.pending.back().fields[static_cast<std::size_t>(index)] = value;
    return true;
}

bool DbRecordSet::oweArticlePage(const Text& body, const Text& libraryFile) {
    Impl& s = *impl_;
    if (!s.open || s.pending.empty()) return false;
    OwedPage owed;
    owed.body = body;
    owed.libraryFile = libraryFile;
    s.pending.back().owed = std::move(owed);
    return true;
}

bool DbRecordSet::hasField(const Text& name) const {
    return impl_->open && impl_->fieldIndex(name) >= 0;
}

Status DbRecordSet::Impl::storePending() {
    sqlite3* handle = db();
    DbConnection::Impl& owner = *connection;
    // Inside a transaction of beginTransaction the records are stored into it; its
    // commit stores them.
    const bool own = !owner.held;
    if (own) {
        if (Status begun =
                owner.saved(sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
            !begun)
            return begun;
    }
    const std::string quoted = quoteIdentifier(tableUtf8);
    int rc = SQLITE_OK;
    for (const Pending& record : pending) {
        std::string columns;
        std::string marks;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (!record.fields[i]) continue;
            columns += (columns.empty() ? "" : ", ") + quoteIdentifier(gbk_to_utf8(names[i]));
            marks += marks.empty() ? "?" : ", ?";
        }
        const std::string sql =
            columns.empty() ? "INSERT INTO " + quoted + " DEFAULT VALUES"
                            : "INSERT INTO " + quoted + " (" + columns + ") VALUES (" + marks + ")";
        Statement insert(handle, sql);
        int bind = 1;
        for (const auto& value : record.fields) {
            if (!value) continue;
            const std::string utf8 = gbk_to_utf8(*value);
            sqlite3_bind_text(insert.get(), bind++, utf8.c_str(), static_cast<int>(utf8.size()),
                              SQLITE_TRANSIENT);
        }
        if (!insert || insert.step() != DbStatus::Done) {
            rc = sqlite3_extended_errcode(handle);
            if (rc == SQLITE_OK) rc = SQLITE_ERROR;
            break;
        }
        if (record.owed) {
            rc = insertOwedPage(handle, sqlite3_last_insert_rowid(handle), record.owed->body,
                                record.owed->libraryFile);
            if (rc != SQLITE_OK) break;
        }
    }
    if (rc == SQLITE_OK && own) rc = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        Status failed = owner.saved(rc);
        if (own) execute(handle, "ROLLBACK");
        return owner.discardOnFailure(failed);
    }
    return Status::ok();
}

Status DbRecordSet::update() {
    Impl& s = *impl_;
    if (!s.open || s.kind != kDbSourceTable) {
        if (s.connection != nullptr) return s.connection->refused();
        return Status::failure(Text(), failure_action::kSaveFailed,
                               utf8_to_gbk(sqlite3_errstr(SQLITE_MISUSE)), SQLITE_MISUSE);
    }
    if (s.pending.empty()) return Status::ok();
    // The walk of the table must not hold its read open across the write.
    s.cursor.reset();
    s.cursorStarted = false;
    if (Status stored = s.storePending(); !stored) return stored;  // kept pending
    s.count += static_cast<int>(s.pending.size());
    s.pending.clear();
    return Status::ok();
}

bool DbRecordSet::readField(int position, Text& out) const {
    Impl& s = *impl_;
    out.clear();
    if (!s.open || position < 0 || position >= static_cast<int>(s.names.size())) return false;
    const auto index = static_cast<std::size_t>(position);
    if (s.kind == kDbSourceSql) {
        if (s.position >= s.records.size()) return false;
        out = s.records[s.position][index];
        return true;
    }
    s.startCursor();
    if (s.cursorAtEnd || index >= s.current.size()) return false;
    out = s.current[index];
    return true;
}

bool DbRecordSet::readField(const Text& name, Text& out) const {
    return readField(impl_->fieldIndex(name), out);
}

Text DbRecordSet::fieldName(int position) const {
    if (!impl_->open || position < 0 || position >= static_cast<int>(impl_->names.size()))
        return Text();
    return impl_->names[static_cast<std::size_t>(position)];
}

int DbRecordSet::fieldType(int position) const {
    if (!impl_->open || position < 0 || position >= static_cast<int>(impl_->types.size()))
        return kAdEmpty;
    return impl_->types[static_cast<std::size_t>(position)];
}

bool DbRecordSet::moveFirst() {
    Impl& s = *impl_;
    if (!s.open) return false;
    if (s.kind == kDbSourceSql) {
        s.position = 0;
    } else {
        s.cursorStarted = false;
        s.startCursor();
    }
    return true;
}

bool DbRecordSet::moveNext() {
    Impl& s = *impl_;
    if (!s.open) return false;
    if (s.kind == kDbSourceSql) {
        if (s.position >= s.records.size()) return false;
        ++s.position;
        return true;
    }
    s.startCursor();
    if (s.cursorAtEnd) return false;
    s.stepCursor();
    return true;
}

}  // namespace qm
