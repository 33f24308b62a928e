/*
 * Keeps one note per stored record in table owed_pages, on a handle the caller owns and with no
 * statements kept between calls. insertOwedPage creates the table on demand. selectOwedPages and
 * forEachId treat a missing table as holding no notes and return SQLITE_OK. markOwedPagesWritten
 * and deleteOwedPages share forEachId, so a batch of ids either all apply or none do.
 */
#include "engine/store/owed_pages.h"

#include <sqlite3.h>

#include <string>

#include "engine/store/site_database.h"
#include "engine/store/table_reads.h"

namespace qm {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS owed_pages (record_id INTEGER PRIMARY KEY, body BLOB, "
    "library_file BLOB, page_written INTEGER NOT NULL DEFAULT 0)";

void bindBytes(sqlite3_stmt* st, int index, const Text& bytes) {
    sqlite3_bind_blob(st, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// Runs sql (with one "?" for the record id) once per id, all in one transaction.
int forEachId(sqlite3* db, const char* sql, const std::vector<long long>& ids) {
    // An empty id list or a missing table returns before anything is prepared, so no transaction
    // is opened.
    if (ids.empty() || !tableExists(db, "owed_pages")) return SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    // BEGIN IMMEDIATE takes the write lock before the first step. A failing step stops the loop,
    // and the ROLLBACK below undoes the earlier ids of the batch.
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (std::size_t i = 0; rc == SQLITE_OK && i < ids.size(); ++i) {
        sqlite3_bind_int64(st, 1, ids[i]);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

}  // namespace

int insertOwedPage(sqlite3* db, long long recordId, const Text& body, const Text& libraryFile) {
    // Runs on every insert; IF NOT EXISTS makes it a no-op once the table is there.
    int rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* st = nullptr;
    // OR REPLACE lets a second note for the same record id overwrite the first and reset
    // page_written to 0.
    rc = sqlite3_prepare_v2(db,
                            "INSERT OR REPLACE INTO owed_pages (record_id, body, library_file, "
                            "page_written) VALUES (?, ?, ?, 0)",
                            -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(st, 1, recordId);
    bindBytes(st, 2, body);
    bindBytes(st, 3, libraryFile);
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    sqlite3_finalize(st);
    return rc;
}

int selectOwedPages(sqlite3* db, std::vector<OwedPage>& out) {
    out.clear();
    if (!tableExists(db, "owed_pages")) return SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT record_id, body, library_file, page_written FROM "
                                "owed_pages ORDER BY record_id DESC",
                                -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        OwedPage page;
        page.recordId = sqlite3_column_int64(st, 0);
        page.body = columnBytes(st, 1);
        page.libraryFile = columnBytes(st, 2);
        page.pageWritten = sqlite3_column_int(st, 3) != 0;
        out.push_back(std::move(page));
    }
    sqlite3_finalize(st);
    // Any ending other than SQLITE_DONE drops the rows read so far, so the caller never sees part
    // of the table.
    if (rc != SQLITE_DONE) {
        out.clear();
        return rc;
    }
    return SQLITE_OK;
}

int markOwedPagesWritten(sqlite3* db, const std::vector<long long>& recordIds) {
    return forEachId(db, "UPDATE owed_pages SET page_written = 1 WHERE record_id = ?", recordIds);
}

int deleteOwedPages(sqlite3* db, const std::vector<long long>& recordIds) {
    return forEachId(db, "DELETE FROM owed_pages WHERE record_id = ?", recordIds);
}

}  // namespace qm
