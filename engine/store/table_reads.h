// Reads the site database's side tables (owed_pages, article_bodies) share: whether a
// table exists, and a column's bytes as they are stored. Internal to engine/store.
#pragma once

#include <sqlite3.h>

#include <string>

namespace qm {

// True when db has a table of that name (created with its first row).
inline bool tableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1,
                           &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

// The bytes of a column of the current row (a blob's, or a text's as stored).
inline std::string columnBytes(sqlite3_stmt* st, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, column));
    const int n = sqlite3_column_bytes(st, column);
    return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace qm
