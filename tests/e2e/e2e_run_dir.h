// The run directory of the end-to-end tests: a real layout (profiles, the shipped
// empty database, a template set, site folders, a custom library) in a temporary
// folder, the sample portal on loopback, the command line of the real program, and
// readers that check the outcome with SQLite and the file system directly.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "foundation/gbk_codec.h"

namespace qm::e2e {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::string();
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline int countLinesStartingWith(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

inline std::string gbk(const std::string& utf8) {
    return utf8_to_gbk(utf8);
}

// One row of 表1, UTF-8.
struct Record {
    std::string title;
    std::string articleId;
};

// The records of a site database in ID order; integrity receives PRAGMA
// integrity_check's answer and owed the number of pages still owed.
inline std::vector<Record> recordsIn(const fs::path& database, std::string* integrity = nullptr,
                                     int* owed = nullptr) {
    std::vector<Record> records;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        auto text = [](sqlite3_stmt* st, int i) {
            const unsigned char* t = sqlite3_column_text(st, i);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT 标题, 文章ID FROM 表1 ORDER BY ID", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) records.push_back({text(st, 0), text(st, 1)});
        sqlite3_finalize(st);
        if (integrity) {
            st = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
            *integrity = st && sqlite3_step(st) == SQLITE_ROW ? text(st, 0) : "unreadable";
            sqlite3_finalize(st);
        }
        if (owed) {
            st = nullptr;
            *owed = 0;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM owed_pages", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                *owed = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return records;
}

inline std::vector<std::string> titlesIn(const fs::path& database) {
    std::vector<std::string> titles;
    for (const Record& record : recordsIn(database)) titles.push_back(record.title);
    return titles;
}

// A temporary run directory with the template set t1, the sample portal serving on
// loopback, and sites added by the test.
class E2eRunDir : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillmoor-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        run = root / "run";
        www = root / "www";
        library = root / "library";
        fs::create_directories(run / "数据库" / "list");
        fs::create_directories(run / "数据库" / "pak");
        fs::copy_file(EMPTY_DATABASE, run / "数据库" / "pak" / "bak.mdb");
        fs::create_directories(library);
        writeFile(run / "模板" / "t1" / "首页.htm", gbk("<h1>{网站标题}</h1>{最新文章}"));
        writeFile(run / "模板" / "t1" / "栏目页.htm", gbk("{网站标题}-{当前栏目}{随机文章}"));
        writeFile(run / "模板" / "t1" / "内容页.htm",
                  gbk("<h1>{文章标题}</h1>{文章内容}{最新文章}{随机文章}"));
        startPortal();
    }

    void TearDown() override {
        if (portal) {
            portal->signal(SIGTERM);
            portal->wait();
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Starts the sample portal, replacing one that runs; options go to its command line
    // (e.g. "--articles", "30").
    void startPortal(const std::vector<std::string>& options = {}) {
        if (portal) {
            portal->signal(SIGTERM);
            portal->wait();
        }
        std::vector<std::string> argv = {SAMPLE_PORTAL_EXE, "--port", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        portal = std::make_unique<Child>(argv);
        ASSERT_TRUE(portal->started());
        ASSERT_TRUE(portal->waitForOutput("\n"));
        const std::string first = portal->out();
        ASSERT_EQ(first.rfind("listening on ", 0), 0u) << first;
        portalUrl = "http://127.0.0.1:" + first.substr(13, first.find('\n') - 13);
    }

    // A site profile as the editor writes it; custom sites take from `from` (the
    // shared library when empty).
    void addSite(const std::string& domain, bool news, int count, bool database = true,
                 const fs::path& from = {}, const fs::path& installFolder = {}) {
        const fs::path install = installFolder.empty() ? www : installFolder;
        const fs::path lib = from.empty() ? library : from;
        const std::string line1 = domain + "||127.0.0.1||" + install.string() + "||t1||站" +
                                  domain + "||k1,k2||描述||新闻,体育";
        const std::string line2 =
            std::string("选择框6=") + (news ? "真" : "假") + "||选择框5=" + (news ? "假" : "真") +
            "||选择框1=假||选择框2=假||插入关键词=假||插入关键词数=1||编辑框8=" +
            (news ? "" : lib.string()) +
            "||编辑框12=||长尾词调用数=3||内链调用数=2||生成数量=" + std::to_string(count) +
            "||间隔时间=60||组合框1=||";
        writeFile(run / "数据库" / "list" / (domain + ".txt"), gbk(line1 + "\r\n" + line2));
        if (database) fs::copy_file(EMPTY_DATABASE, run / "数据库" / (domain + ".mdb"));
        fs::create_directories(install / domain / "html");
        fs::create_directories(install / domain / "list");
    }

    // n article files in folder, named art<first>.txt and on.
    static void addLibraryFiles(const fs::path& folder, int n, int first = 1) {
        for (int i = first; i < first + n; ++i)
            writeFile(folder / ("art" + std::to_string(i) + ".txt"),
                      gbk("第" + std::to_string(i) + "篇自定义文章的正文，完。"));
    }

    std::vector<std::string> command(const std::string& interval) const {
        return {QUILLMOOR_EXE, "--headless", "--run-dir",  run.string(),
                "--portal",    portalUrl,    "--interval", interval};
    }

    fs::path database(const std::string& domain) const {
        return run / "数据库" / (domain + ".mdb");
    }

    // Checks what no interruption may break for a site: the database is sound and owes
    // no page, every record has its page and every page its record, no page links to
    // a page that does not exist, and no temporary file is left in the site folder.
    // For a custom site (library given): no title is published twice and every article
    // file is either still in the library or published (`originals`: the names of
    // every file the library ever held). Returns the number of records.
    int expectSiteSound(const std::string& domain, const fs::path& install = {},
                        const fs::path& lib = {}, const std::set<std::string>& originals = {}) {
        const fs::path site = (install.empty() ? www : install) / domain;
        std::string integrity;
        int owed = -1;
        const std::vector<Record> records = recordsIn(database(domain), &integrity, &owed);
        EXPECT_EQ(integrity, "ok") << domain;
        EXPECT_EQ(owed, 0) << domain;
        std::set<std::string> pages, titles;
        for (const Record& record : records) {
            pages.insert(record.articleId + ".html");
            const std::string page = readFile(site / "html" / (record.articleId + ".html"));
            EXPECT_NE(page.find("<h1>" + gbk(record.title) + "</h1>"), std::string::npos)
                << domain << ": no page for record " << record.articleId;
            if (!lib.empty()) {
                EXPECT_TRUE(titles.insert(record.title).second)
                    << domain << ": published twice: " << record.title;
            }
        }
        const std::regex link("href=\"/html/([0-9]+)\\.html\"");
        for (const auto& entry : fs::recursive_directory_iterator(site)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name[0] == '.' && name.find(".tmp") != std::string::npos)
                << "temporary file left: " << entry.path();
            if (!entry.is_regular_file()) continue;
            if (entry.path().parent_path() == site / "html") {
                EXPECT_EQ(pages.count(name), 1u) << domain << ": page without record " << name;
            }
            const std::string text = readFile(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it)
                EXPECT_TRUE(fs::exists(site / "html" / ((*it)[1].str() + ".html")))
                    << entry.path() << " links to a missing page " << (*it)[1].str();
        }
        if (!lib.empty()) {
            std::set<std::string> accounted = titles;
            for (const auto& entry : fs::directory_iterator(lib)) {
                const std::string name = entry.path().filename().string();
                const std::string title = name.substr(0, name.size() - 4);
                EXPECT_EQ(titles.count(title), 0u)
                    << "published but still in the library: " << name;
                accounted.insert(title);
            }
            for (const std::string& name : originals)
                EXPECT_EQ(accounted.count(name.substr(0, name.size() - 4)), 1u) << "lost: " << name;
        }
        return static_cast<int>(records.size());
    }

    static std::set<std::string> namesIn(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root, run, www, library;
    std::unique_ptr<Child> portal;
    std::string portalUrl;
};

}  // namespace qm::e2e
