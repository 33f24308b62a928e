// The least a pass can spend per site on its database, beside what the file system
// takes for the site's pages: a floor for how close a pass can come to the file-system
// ceiling while every site keeps a database of its own.
//
// For SITES copies of the shipped empty site database (in WAL mode, as a pass leaves
// them), one loop does only the database work a pass does for a site that publishes
// ARTICLES articles, with bare SQLite calls and nothing of the program around them:
//   open (exclusive, no copy of the log on close, schema read, WAL,
//   synchronous=NORMAL), one transaction storing the
//   records, their notes and their packed-size bodies, the latest and random queries
//   the pages are made from, commit, close; then the release (open, the notes marked,
//   close) and the settling (open, the notes dropped, close).
// A second loop writes the site's pages as the durability benchmark's ceiling does
// (ARTICLES + 4 pages of 6 KB, each a temporary file renamed into place). Neither loop
// flushes. Printed: microseconds per site of each (and of one open alone), and the best share of
// the ceiling a pass could reach on CORES processors if it did nothing but these two and spread
// both over every processor perfectly: CORES * pages / (database + pages).
//
//   build/bench/site_database_floor                   1000 sites x 2 articles, in build/
//   build/bench/site_database_floor 10000 2 --dir /srv/disk
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "bench_tools.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::removeTree;
using qm::bench::seconds;
using qm::bench::settle;
using qm::bench::writeReplacing;

const fs::path kBuildDir = QUILLMOOR_BUILD_DIR;

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Steps a statement to its end; false on an error.
bool run(sqlite3* db, const std::string& sql, const std::string& blob = std::string()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    if (!blob.empty())
        sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), nullptr);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

// Opens a site database as the pass does; nullptr on failure.
sqlite3* openSite(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
            SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK ||
        !exec(db, "PRAGMA locking_mode=EXCLUSIVE") ||
        !run(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '表1'") ||
        !run(db, "PRAGMA journal_mode=WAL") ||
        !exec(db, "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0")) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

bool publish(const fs::path& path, int articles, const std::string& body) {
    sqlite3* db = openSite(path);
    if (db == nullptr) return false;
    bool ok = exec(db, "BEGIN") && run(db, "SELECT * FROM 表1 ORDER BY rowid") &&
              run(db, "SELECT COUNT(*) FROM 表1");
    for (int i = 0; ok && i < articles; ++i) {
        ok = run(db,
                 "INSERT INTO 表1 (栏目, 时间, 标题, 文章ID) VALUES ('1', '2026-12-13 10:00:00', "
                 "'标题', '')") &&
             exec(db,
                  "CREATE TABLE IF NOT EXISTS owed_pages (record_id INTEGER PRIMARY KEY, body "
                  "BLOB, library_file TEXT, page_written INTEGER NOT NULL DEFAULT 0)") &&
             run(db, "INSERT INTO owed_pages (record_id, body) VALUES (last_insert_rowid(), ?)",
                 body) &&
             exec(db,
                  "CREATE TABLE IF NOT EXISTS article_bodies (record_id INTEGER PRIMARY KEY, "
                  "body_size INTEGER NOT NULL, body BLOB, long_tail BLOB)") &&
             run(db,
                 "INSERT OR REPLACE INTO article_bodies (record_id, body_size, body) VALUES "
                 "((SELECT MAX(ID) FROM 表1), 3400, ?)",
                 body.substr(0, 1200));
    }
    ok = ok && run(db, "SELECT * FROM 表1 ORDER BY ID DESC LIMIT 300") &&
         run(db, "SELECT * FROM 表1 ORDER BY random() LIMIT 300") &&
         run(db, "SELECT record_id, body FROM owed_pages ORDER BY record_id DESC") &&
         exec(db, "COMMIT");
    sqlite3_close_v2(db);
    return ok;
}

bool alterNotes(const fs::path& path, const char* sql) {
    sqlite3* db = openSite(path);
    if (db == nullptr) return false;
    const bool ok = exec(db, sql);
    sqlite3_close_v2(db);
    return ok;
}

bool writePages(const fs::path& folder, int pages, const std::string& page) {
    for (int p = 1; p <= pages; ++p) {
        if (!writeReplacing(folder / (std::to_string(p) + ".html"), page.data(), page.size()))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int sites = 1000;
    int articles = 2;
    fs::path dir = kBuildDir;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = fs::absolute(argv[++i]);
        } else if (positional < 2 && std::atoi(argv[i]) > 0) {
            (positional++ == 0 ? sites : articles) = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "usage: site_database_floor [SITES [ARTICLES]] [--dir FOLDER]\n");
            return 2;
        }
    }
    const fs::path empty = kBuildDir / "数据库" / "pak" / "bak.mdb";
    const fs::path root = dir / "site-database-floor";
    removeTree(root);
    std::error_code ec;
    for (int s = 1; s <= sites && !ec; ++s) {
        const fs::path site = root / std::to_string(s);
        fs::create_directories(site / "html", ec);
        if (!ec) fs::copy_file(empty, site / "site.mdb", ec);
    }
    if (ec) {
        std::fprintf(stderr,
                     "site_database_floor: cannot lay out %s (%s; build the rundir target)\n",
                     root.c_str(), ec.message().c_str());
        return 1;
    }
    for (int s = 1; s <= sites; ++s) {
        sqlite3* db = nullptr;
        sqlite3_open((root / std::to_string(s) / "site.mdb").c_str(), &db);
        exec(db, "PRAGMA journal_mode=WAL");
        sqlite3_close(db);
    }
    settle(root);

    const std::string body(3400, 'x');
    const Clock::time_point dbStart = Clock::now();
    for (int s = 1; s <= sites; ++s) {
        const fs::path db = root / std::to_string(s) / "site.mdb";
        if (!publish(db, articles, body) ||
            !alterNotes(db, "UPDATE owed_pages SET page_written = 1") ||
            !alterNotes(db, "DELETE FROM owed_pages")) {
            std::fprintf(stderr, "site_database_floor: site %d failed\n", s);
            return 1;
        }
    }
    const double database = seconds(Clock::now() - dbStart);
    settle(root);
    // What one of the three opens costs on its own (with its close).
    const Clock::time_point openStart = Clock::now();
    for (int s = 1; s <= sites; ++s)
        sqlite3_close_v2(openSite(root / std::to_string(s) / "site.mdb"));
    const double opens = seconds(Clock::now() - openStart);

    const int pagesPerSite = articles + 4;
    const std::string page(6 * 1024, 'x');
    const Clock::time_point pageStart = Clock::now();
    for (int s = 1; s <= sites; ++s) {
        if (!writePages(root / std::to_string(s) / "html", pagesPerSite, page)) {
            std::fprintf(stderr, "site_database_floor: pages of site %d failed\n", s);
            return 1;
        }
    }
    const double pages = seconds(Clock::now() - pageStart);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const double perSiteDb = 1e6 * database / sites;
    const double perSitePages = 1e6 * pages / sites;
    std::printf("site_database_floor: %d sites x %d articles in %s (%s)\n", sites, articles,
                dir.c_str(), qm::bench::fileSystemOf(dir).c_str());
    std::printf("  database work, 3 opens     %8.0f us per site\n", perSiteDb);
    std::printf("    of which one open, close %8.0f us\n", 1e6 * opens / sites);
    std::printf("  its %d pages (the ceiling)  %8.0f us per site\n", pagesPerSite, perSitePages);
    std::printf("  best share of the ceiling on %u processors: %.1f%%\n", cores,
                100.0 * cores * perSitePages / (perSiteDb + perSitePages));
    removeTree(root);
    return 0;
}
