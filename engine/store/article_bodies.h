// What each article page was made from, kept so that the page can be made again with
// another template: table article_bodies of a site database, beside 表1. The site
// database (engine/store/site_database.h) is the only user: it stores a body in the
// transaction that stores its record and note, and offers the bodies to the generation
// pass and to the rebuild through DbConnection.
//
//     article_bodies(record_id INTEGER PRIMARY KEY,  -- ID of the record in 表1
//                    body_size INTEGER,              -- bytes of the body before packing
//                    body BLOB,                      -- the body as published, zlib
//                    long_tail BLOB)                 -- the page's long-tail text, GBK
//
// The table is created with the first body, so databases of every age work; a record
// without a row was published before bodies were kept. Each function takes an open
// handle and returns an SQLite result code (SQLITE_OK when done; SQLITE_NOMEM for a body
// that cannot be packed). Not thread-safe: the handle's owner calls them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text_kit.h"

struct sqlite3;

namespace qm {

struct PackedBody;
struct PublishedBody;

// Stores the body of record recordId (creating the table when needed), replacing one
// stored before.
int insertArticleBody(sqlite3* db, long long recordId, const PublishedBody& body);

// The stored bodies of these records, by record; records without one, or whose body
// does not unpack, are left out.
int selectArticleBodies(sqlite3* db, const std::vector<long long>& recordIds,
                        std::map<long long, PublishedBody>& out);
// The same, still packed (PackedBody::unpack makes them bodies), for a caller that
// unpacks them on other threads.
int selectPackedBodies(sqlite3* db, const std::vector<long long>& recordIds,
                       std::map<long long, PackedBody>& out);

// The body packed for storing (zlib), and unpacked again given its size; nothing when
// the bytes are not a packed body of that size.
std::optional<std::string> packBody(const Text& body);
std::optional<Text> unpackBody(const std::string& packed, long long size);

}  // namespace qm
