// ArticleRecords: the stored articles of a site database (table 表1 of
// <run dir>/数据库/<domain>.mdb), read record by record through its own read-only
// SQLite connection, never loaded whole: memory stays the same for ten records or
// a million.
//
// The connection is opened read-only and never creates or changes the file. When
// another connection holds the file locked, each retry goes through the busy wait the
// caller gives (the run's clock and stop), which decides whether to try again.
//
// A record's texts are the database's own UTF-8 bytes and stay valid only during the
// visit that receives them. One object per walk, one thread; not copyable.
#pragma once

#include <functional>
#include <string_view>

#include "foundation/text_kit.h"

struct sqlite3;

namespace qm {

struct ArticleRecord {
    std::string_view articleId;  // 文章ID
    std::string_view time;       // 时间
    std::string_view title;      // 标题 (empty unless asked for)
};

enum class RecordOrder { OldestFirst, NewestFirst };  // by the record number ID

enum class WalkEnd {
    Finished,  // every record visited
    Stopped,   // the visitor returned false
    Failed,    // the database could not be opened or read
};

class ArticleRecords {
  public:
    // Called with the number of earlier retries while the file is locked; true to
    // retry once more, false to give up (the walk then fails).
    using BusyWait = std::function<bool(int retries)>;

    ArticleRecords(const Text& databasePath, BusyWait busyWait);
    ~ArticleRecords();
    ArticleRecords(const ArticleRecords&) = delete;
    ArticleRecords& operator=(const ArticleRecords&) = delete;

    bool isOpen() const { return db_ != nullptr; }

    using Visit = std::function<bool(const ArticleRecord&)>;
    WalkEnd walk(RecordOrder order, bool withTitles, const Visit& visit);

  private:
    static int onBusy(void* self, int retries);

    sqlite3* db_ = nullptr;
    BusyWait busyWait_;
};

}  // namespace qm
