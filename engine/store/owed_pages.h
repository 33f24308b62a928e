// The notes of article pages still owed to stored records: table owed_pages of a site
// database, beside 表1. The site database (engine/store/site_database.h) is the only user:
// it stores a note in the same transaction as its record and offers the notes to the
// generation pass through DbConnection.
//
//     owed_pages(record_id INTEGER PRIMARY KEY,  -- ID of the record in 表1
//                body BLOB,                      -- the article text, GBK bytes
//                library_file BLOB,              -- GBK path of the operator's file, or empty
//                page_written INTEGER)           -- 1 once the page is on disk
//
// The table is created with the first note, so databases of every age work. Each
// function takes an open handle and returns an SQLite result code (SQLITE_OK when
// done). Not thread-safe: the handle's owner calls them.
#pragma once

#include <vector>

#include "foundation/text_kit.h"

struct sqlite3;

namespace qm {

struct OwedPage;

// Stores the note of record recordId (creating the table when needed).
int insertOwedPage(sqlite3* db, long long recordId, const Text& body, const Text& libraryFile);

// Every note, newest record first; a database without the table has none.
int selectOwedPages(sqlite3* db, std::vector<OwedPage>& out);

// Sets page_written on the notes of these records, or deletes the notes.
int markOwedPagesWritten(sqlite3* db, const std::vector<long long>& recordIds);
int deleteOwedPages(sqlite3* db, const std::vector<long long>& recordIds);

}  // namespace qm
