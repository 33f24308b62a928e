/*
 * Packs article bodies with zlib and keeps them in article_bodies, one row per record.
 * insertArticleBody creates the table on demand and replaces any earlier row. selectPackedBodies
 * reads rows by record ID through a single prepared statement that is reset between IDs, and
 * selectArticleBodies unpacks what it returns. The stored body_size lets unpackBody allocate the
 * original length exactly and check that inflating reproduced it.
 */
#include "engine/store/article_bodies.h"

#include <sqlite3.h>
#include <zlib.h>

#include <string>

#include "engine/store/site_database.h"
#include "engine/store/table_reads.h"

namespace qm {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS article_bodies (record_id INTEGER PRIMARY KEY, "
    "body_size INTEGER NOT NULL, body BLOB, long_tail BLOB)";

// zlib's default level: nearly the best of its sizes at a fraction of level 9's time.
constexpr int kPackLevel = Z_DEFAULT_COMPRESSION;

}  // namespace

std::optional<std::string> packBody(const Text& body) {
    // compressBound gives zlib's worst-case output size; the buffer is cut down to the real packed
    // length afterwards.
    uLongf size = compressBound(static_cast<uLong>(body.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                  kPackLevel) != Z_OK)
        return std::nullopt;
    packed.resize(size);
    return packed;
}

std::optional<Text> unpackBody(const std::string& packed, long long size) {
    // A stored size is trusted only as far as zlib can produce it: at most about 1032
    // times the packed bytes.
    if (size < 0 || static_cast<unsigned long long>(size) / 1100 > packed.size() + 1)
        return std::nullopt;
    Text body(static_cast<std::size_t>(size), '\0');
    uLongf length = static_cast<uLongf>(size);
    // A body that inflates to fewer bytes fails the length check, and one with more fails inside
    // uncompress because the buffer is full.
    if (uncompress(reinterpret_cast<Bytef*>(body.data()), &length,
                   reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        length != static_cast<uLongf>(size))
        return std::nullopt;
    return body;
}

int insertArticleBody(sqlite3* db, long long recordId, const PublishedBody& body) {
    // Every insert runs CREATE TABLE IF NOT EXISTS, so a database made before bodies were kept
    // gains the table with its first body.
    int rc = sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    const std::optional<std::string> packed = packBody(body.body);
    // A body that zlib cannot pack is reported as SQLITE_NOMEM, and no row is written.
    if (!packed) return SQLITE_NOMEM;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "INSERT OR REPLACE INTO article_bodies (record_id, body_size, body, "
                            "long_tail) VALUES (?, ?, ?, ?)",
                            -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_int64(st, 1, recordId);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(body.body.size()));
    // SQLITE_TRANSIENT makes SQLite take its own copy of the blobs before the local packed buffer
    // goes away.
    sqlite3_bind_blob(st, 3, packed->data(), static_cast<int>(packed->size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 4, body.longTail.data(), static_cast<int>(body.longTail.size()),
                      SQLITE_TRANSIENT);
    // Any result other than SQLITE_DONE is turned into the connection's error code.
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    sqlite3_finalize(st);
    return rc;
}

int selectPackedBodies(sqlite3* db, const std::vector<long long>& recordIds,
                       std::map<long long, PackedBody>& out) {
    out.clear();
    // No IDs, or a database without the table, is success with an empty map.
    if (recordIds.empty() || !tableExists(db, "article_bodies")) return SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "SELECT body_size, body, long_tail FROM article_bodies WHERE record_id = ?", -1, &st,
        nullptr);
    if (rc != SQLITE_OK) return rc;
    for (const long long id : recordIds) {
        sqlite3_bind_int64(st, 1, id);
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            // The columns are read as body, body_size and long_tail, in the field order of
            // PackedBody; an ID without a row is simply absent.
            out[id] =
                PackedBody{columnBytes(st, 1), sqlite3_column_int64(st, 0), columnBytes(st, 2)};
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        } else {
            break;
        }
        // The reset lets the same statement be bound again for the next ID.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // On an error no partial result is returned, even for IDs already read.
    if (rc != SQLITE_OK) out.clear();
    return rc;
}

int selectArticleBodies(sqlite3* db, const std::vector<long long>& recordIds,
                        std::map<long long, PublishedBody>& out) {
    out.clear();
    std::map<long long, PackedBody> packed;
    const int rc = selectPackedBodies(db, recordIds, packed);
    // A body that does not unpack is left out: its page is treated as one made before
    // bodies were kept and stays as it is.
    for (const auto& [id, body] : packed)
        if (std::optional<PublishedBody> unpacked = body.unpack()) out[id] = std::move(*unpacked);
    // A read error leaves packed empty, so out is then empty as well and rc carries the error.
    return rc;
}

std::optional<PublishedBody> PackedBody::unpack() const {
    std::optional<Text> body = unpackBody(packed, size);
    if (!body) return std::nullopt;
    return PublishedBody{std::move(*body), longTail};
}

}  // namespace qm
