// Disk faults during a generation pass, on a file-system port that fails chosen
// operations: a full install folder, a full run directory (the site databases
// written through the port's SQLite VFS), a library whose files cannot be renamed or
// removed, and an html folder that refuses new files. Each case runs its passes with
// the fault, checks the failure lines the log shows and what was stored, then clears
// the fault and runs a clean pass. Afterwards the operator's data must be whole: every
// library file published once or still in the library, no title twice, every record
// with its page and every page with its record, no taken file and no note left.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/pass/generation_pass.h"
#include "engine/run/run_context.h"
#include "engine/store/port_vfs.h"
#include "foundation/crash_file_system.h"
#include "run_fixture.h"

namespace qm {
namespace {

namespace fs = runtest::fs;
using runtest::g;
using runtest::RunDir;

const std::string kSite = "own.test";

fs::path library(const RunDir& dir) {
    return dir.root() / "lib";
}

// One run of the program over dir with the custom site, its files and databases on the
// port.
struct Process {
    Process(const RunDir& dir, FileSystem& port, const std::string& vfs)
        : run(log, controls, clock, settingsFor(dir)) {
        run.siteList().setRowCount(1);
        run.siteList().setCell(0, 1, kSite);
        run.useFileSystem(port, vfs);
    }
    static RunContext::Settings settingsFor(const RunDir& dir) {
        RunContext::Settings settings;
        settings.runDir = dir.runText();
        settings.portalUrl = "http://127.0.0.1:9";
        settings.noPauses = true;
        return settings;
    }
    void pass() {
        WorkerScope scope{run, log, std::stop_token{}};
        runGenerationPass(scope, GenerationMode::Custom);
        run.closeDatabase();
    }
    // The failure lines, as UTF-8 without their line ending.
    std::vector<std::string> failureLines() {
        std::vector<std::string> lines;
        for (const Text& line : log.appended()) {
            std::string text = gbk_to_utf8(line);
            if (text.rfind("错误提示：", 0) != 0) continue;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            lines.push_back(text);
        }
        return lines;
    }

    RecordingRunLog log;
    RecordingRunControls controls;
    FakeClock clock;
    RunContext run;
};

int owedNotes(const RunDir& dir) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(dir.database(kSite).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM owed_pages", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

// One fault: the operations that fail (the port's operation kinds) under a folder of
// the run directory's root, with an error, for every pass but the clean one.
struct FaultCase {
    const char* name;
    std::uint32_t operations;
    std::string faultFolder;  // relative to the root
    int error;
    int files;    // in the library
    int perPass;  // the site's articles a pass
    int faultPasses;
    // What every faulted pass shows: a failure line that starts with "错误提示：" and
    // the root's path followed by linePath, and one that holds reason.
    std::string linePath;
    std::string reason;
    std::vector<std::size_t> recordsAfter;  // records stored after each faulted pass
    bool libraryKept;                       // every file still in the library after them
    std::size_t publishedAtEnd;             // titles stored after the clean pass
    bool takenKept = false;                 // files may wait under their taken names
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

std::string caseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

class PassDiskFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PassDiskFaultTest, ReportsTheFaultAndLosesNothing) {
    const FaultCase& c = GetParam();
    RunDir dir;
    SiteSettings s = dir.site(kSite, c.perPass);
    s.news = false;
    s.customFolder = library(dir).string();
    dir.addSite(s);
    std::set<std::string> originals;
    for (int i = 1; i <= c.files; ++i) {
        const std::string stem = "a" + std::to_string(i);
        runtest::writeBytes(library(dir) / (stem + ".txt"), g("正文，") + stem);
        originals.insert(stem + ".txt");
    }

    CrashFileSystem port(dir.root().string());
    PortVfs vfs(port);
    port.addFault(FaultRule{c.operations, (dir.root() / c.faultFolder).string(), c.error, -1});
    const std::string linePrefix = "错误提示：" + (dir.root() / c.linePath).string();
    for (int pass = 0; pass < c.faultPasses; ++pass) {
        SCOPED_TRACE("faulted pass " + std::to_string(pass + 1));
        Process process(dir, port, vfs.name());
        process.pass();
        EXPECT_GT(process.run.failures.load(), 0);
        const std::vector<std::string> lines = process.failureLines();
        std::string shown;
        int withPath = 0;
        bool withReason = false;
        for (const std::string& line : lines) {
            shown += line + "\n";
            if (line.rfind(linePrefix, 0) == 0) ++withPath;
            if (line.find(c.reason) != std::string::npos) withReason = true;
        }
        EXPECT_GE(withPath, 1) << shown;
        // No other failure: the fault reaches the pass at the operations it hit only.
        EXPECT_EQ(withPath, static_cast<int>(lines.size())) << shown;
        EXPECT_TRUE(withReason) << shown;
        EXPECT_EQ(dir.rows(kSite).size(), c.recordsAfter[static_cast<std::size_t>(pass)]);
    }
    const std::vector<std::string> after = runtest::fileNames(library(dir));
    // Only library files are left, or, where the removal of a taken file was refused,
    // the taken file (which no library listing picks up), never both.
    std::set<std::string> stems;
    for (const std::string& name : after) {
        std::string original = name;
        if (c.takenKept && name.size() > 7 && name[0] == '.' &&
            name.substr(name.size() - 6) == ".taken")
            original = name.substr(1, name.size() - 7);
        EXPECT_EQ(originals.count(original), 1u) << "stray file in the library: " << name;
        EXPECT_TRUE(stems.insert(original).second) << "taken and still there: " << original;
    }
    if (c.libraryKept) {
        EXPECT_EQ(std::set<std::string>(after.begin(), after.end()), originals);
    }

    port.clearFaults();
    {
        Process clean(dir, port, vfs.name());
        clean.pass();
        EXPECT_EQ(clean.run.failures.load(), 0);
        EXPECT_TRUE(clean.failureLines().empty());
    }

    std::set<std::string> titles;
    std::set<std::string> pages;
    for (const auto& row : dir.rows(kSite)) {
        EXPECT_TRUE(titles.insert(row.title).second) << "published twice: " << row.title;
        const std::string page = dir.page(kSite, "html/" + row.articleId + ".html");
        EXPECT_NE(page.find("[" + utf8_to_gbk(row.title) + "]"), std::string::npos)
            << "no page for record " << row.articleId;
        pages.insert(row.articleId + ".html");
    }
    for (const std::string& name : dir.pages(kSite, "html"))
        EXPECT_EQ(pages.count(name), 1u) << "page without a record: " << name;
    std::set<std::string> left;
    for (const std::string& name : runtest::fileNames(library(dir))) {
        EXPECT_EQ(originals.count(name), 1u) << "stray file in the library: " << name;
        left.insert(name.substr(0, name.size() - 4));
    }
    for (const std::string& name : originals) {
        const std::string stem = name.substr(0, name.size() - 4);
        EXPECT_EQ(titles.count(stem) + left.count(stem), 1u)
            << stem << (left.count(stem) ? " published and still in the library" : " lost");
    }
    EXPECT_EQ(titles.size(), c.publishedAtEnd);
    EXPECT_EQ(owedNotes(dir), 0);
}

constexpr std::uint32_t kRenameRemove = FsOperation::Rename | FsOperation::Remove;
constexpr std::uint32_t kCreate = FsOperation::OpenFile | FsOperation::CreateTemporary;

const FaultCase kCases[] = {
    // Every write under the site folder fails: the records are stored, their pages
    // cannot be written, and every file stays in the library until its page is on disk.
    {.name = "FullInstallFolder",
     .operations = static_cast<std::uint32_t>(FsOperation::Write),
     .faultFolder = "www/" + kSite,
     .error = ENOSPC,
     .files = 12,
     .perPass = 12,
     .faultPasses = 1,
     .linePath = "www/" + kSite + "/",
     .reason = "：磁盘空间不足",
     .recordsAfter = {12},
     .libraryKept = true,
     .publishedAtEnd = 12},
    // Every write of the site database, its journal or its log (through the port's
    // SQLite VFS) fails: nothing can be stored, so nothing is taken.
    {.name = "FullRunDirectory",
     .operations = static_cast<std::uint32_t>(FsOperation::Write),
     .faultFolder = "run/数据库",
     .error = ENOSPC,
     .files = 12,
     .perPass = 4,
     .faultPasses = 1,
     .linePath = "run/数据库/",
     .reason = "：磁盘空间不足",
     .recordsAfter = {0},
     .libraryKept = true,
     .publishedAtEnd = 4},
    // The library's files can be neither taken (renamed) nor removed, as on a read-only
    // mount or in a folder without write permission: each is published once, its note
    // kept as written so that it is never taken again, and the files go once the library
    // lets them.
    {.name = "ReadOnlyLibrary",
     .operations = kRenameRemove,
     .faultFolder = "lib",
     .error = EROFS,
     .files = 10,
     .perPass = 4,
     .faultPasses = 4,
     .linePath = "lib/",
     .reason = "删除失败：没有权限",
     .recordsAfter = {4, 8, 10, 10},
     .libraryKept = false,
     .publishedAtEnd = 10},
    {.name = "LibraryRefusingRemoval",
     .operations = kRenameRemove,
     .faultFolder = "lib",
     .error = EACCES,
     .files = 10,
     .perPass = 4,
     .faultPasses = 4,
     .linePath = "lib/",
     .reason = "删除失败：没有权限",
     .recordsAfter = {4, 8, 10, 10},
     .libraryKept = false,
     .publishedAtEnd = 10},
    // Taking works and only the removal is refused: each published file is put back
    // under its name (its note keeps it from being taken again) until the removal is
    // allowed; nothing is left under a taken name.
    {.name = "LibraryRefusingOnlyRemoval",
     .operations = static_cast<std::uint32_t>(FsOperation::Remove),
     .faultFolder = "lib",
     .error = EACCES,
     .files = 10,
     .perPass = 4,
     .faultPasses = 4,
     .linePath = "lib/",
     .reason = "删除失败：没有权限",
     .recordsAfter = {4, 8, 10, 10},
     .libraryKept = false,
     .publishedAtEnd = 10},
    // The html folder refuses new files. The folder probe before taking articles works on
    // the real file system, not on the port, so it finds the folder writable (where the
    // real folder is refused, the site takes nothing and the line is "<html> 无法写入");
    // on the port the records are stored, their first page fails and the files stay in
    // the library until the clean pass.
    {.name = "HtmlFolderRefusingFiles",
     .operations = kCreate,
     .faultFolder = "www/" + kSite + "/html",
     .error = EACCES,
     .files = 12,
     .perPass = 4,
     .faultPasses = 1,
     .linePath = "www/" + kSite + "/html/",
     .reason = "写入失败：没有权限",
     .recordsAfter = {4},
     .libraryKept = true,
     .publishedAtEnd = 8},
};

INSTANTIATE_TEST_SUITE_P(Faults, PassDiskFaultTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace qm
