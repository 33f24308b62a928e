/*
 * Streams the rows of the site's article table to a visitor through one read-only SQLite
 * connection, opened by the constructor and closed by the destructor. The constructor registers
 * onBusy with this object as its context, so the stored BusyWait decides each lock retry during a
 * walk. walk builds one SELECT from quoted field names and steps it row by row, handing each row
 * over as views into SQLite's buffers.
 */
#include "engine/site_index/article_records.h"

#include <sqlite3.h>

#include <string>

#include "engine/store/site_database.h"
#include "foundation/gbk_codec.h"

namespace qm {
namespace {

// Turns a GBK name into a double-quoted SQL identifier in UTF-8 and doubles each inner quote, so
// a"b becomes "a""b".
std::string quoted(const Text& gbkName) {
    std::string out = "\"";
    for (const char c : gbk_to_utf8(gbkName)) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

std::string_view columnView(sqlite3_stmt* stmt, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    const int n = sqlite3_column_bytes(stmt, i);
    // A NULL column gives a null pointer, which becomes an empty view here.
    return text ? std::string_view(text, static_cast<std::size_t>(n)) : std::string_view();
}

}  // namespace

ArticleRecords::ArticleRecords(const Text& databasePath, BusyWait busyWait)
    : busyWait_(std::move(busyWait)) {
    if (databasePath.empty()) return;
    sqlite3* db = nullptr;
    // Read-only and never SQLITE_OPEN_CREATE: a missing database stays missing.
    const int rc = sqlite3_open_v2(native_path(databasePath).c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open can still hand back a handle, so it is closed here; db_ stays null and walk
    // then returns Failed.
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return;
    }
    sqlite3_busy_handler(db, &ArticleRecords::onBusy, this);
    db_ = db;
}

ArticleRecords::~ArticleRecords() {
    if (db_) sqlite3_close_v2(db_);
}

int ArticleRecords::onBusy(void* self, int retries) {
    const auto* records = static_cast<ArticleRecords*>(self);
    // Returning 0 ends the retries, so sqlite3_step reports the lock and walk returns Failed; an
    // empty BusyWait gives up at once.
    return records->busyWait_ && records->busyWait_(retries) ? 1 : 0;
}

WalkEnd ArticleRecords::walk(RecordOrder order, bool withTitles, const Visit& visit) {
    if (!db_) return WalkEnd::Failed;
    // ID is the table's record number (the row id), so either order is a plain walk
    // of the table, without sorting.
    const std::string sql = "SELECT " + quoted(kFieldArticleId) + ", " + quoted(kFieldTime) +
                            (withTitles ? ", " + quoted(kFieldTitle) : std::string()) + " FROM " +
                            quoted(kArticleTable) + " ORDER BY \"ID\"" +
                            (order == RecordOrder::NewestFirst ? " DESC" : "");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return WalkEnd::Failed;
    }
    WalkEnd end = WalkEnd::Finished;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {  // locked past the busy wait, damaged, unreadable
            end = WalkEnd::Failed;
            break;
        }
        ArticleRecord record;
        record.articleId = columnView(stmt, 0);
        record.time = columnView(stmt, 1);
        if (withTitles) record.title = columnView(stmt, 2);
        if (!visit(record)) {
            end = WalkEnd::Stopped;
            break;
        }
    }
    // Reached on every path once the statement is prepared, whether the walk finished, stopped or
    // failed.
    sqlite3_finalize(stmt);
    return end;
}

}  // namespace qm
