// Publishing under faults, with the real program: stopped and killed at its most
// exposed moment (the first article page of a custom site, records stored and pages
// not yet written) and at random moments, a site folder that cannot take pages, full
// file systems, a library whose files cannot be removed, a second process on the run
// directory and a reader that goes away. After each fault a complete pass must leave
// every site sound: no article lost, none published twice, every record with its page,
// no page linking to a missing one, no temporary file, a sound database.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <random>
#include <set>

#include "e2e_run_dir.h"

namespace qm::e2e {
namespace {

// A news site taking 5 articles a pass and a custom site taking perPass of the
// library's libraryFiles files.
class PublishingFaults : public E2eRunDir {
  protected:
    explicit PublishingFaults(int files = 1200, int pass = 200)
        : libraryFiles(files), perPass(pass) {}

    void SetUp() override {
        E2eRunDir::SetUp();
        addSite("news.e2e", true, 5);
        addSite("own.e2e", false, perPass);
        addLibraryFiles(library, libraryFiles);
        originals = namesIn(library);
    }

    void TearDown() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        E2eRunDir::TearDown();
    }

    // A single run to its end; its exit status.
    int completePass(std::string* out = nullptr) {
        Child quillmoor(command("0"));
        const int status = quillmoor.wait();
        if (out) *out = quillmoor.out();
        EXPECT_EQ(linesOf(quillmoor.err()).back(), "任务完成") << quillmoor.err();
        return status;
    }

    void expectSound() {
        expectSiteSound("news.e2e");
        const int published = expectSiteSound("own.e2e", {}, library, originals);
        const int left = static_cast<int>(namesIn(library).size());
        std::cout << "[ figures  ] custom articles taken and published " << published
                  << ", left in the library " << left << ", lost "
                  << libraryFiles - published - left << "\n";
        EXPECT_EQ(published + left, libraryFiles);
    }

    // Mounts a tmpfs of size bytes at folder (created); false (and the test skipped)
    // where this process may not mount.
    bool mountSmall(const fs::path& folder, long size) {
        fs::create_directories(folder);
        if (::geteuid() != 0) return false;
        const std::string options = "size=" + std::to_string(size);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounts.push_back(folder);
        return true;
    }
    bool remount(const fs::path& folder, unsigned long flags, long size) {
        const std::string options = "size=" + std::to_string(size);
        return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
    }
    // Fills the file system of folder up to the last byte.
    static void fill(const fs::path& folder) {
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 1 << 20 && filler.write(block.data(), block.size()); ++i) {
        }
    }

    const int libraryFiles;
    const int perPass;
    std::set<std::string> originals;
    std::vector<fs::path> mounts;
};

// The same with a custom site that takes 10 of 60 files a pass, for faults that need
// no long window.
class SmallPublishingFaults : public PublishingFaults {
  protected:
    SmallPublishingFaults() : PublishingFaults(60, 10) {}
};

TEST_F(PublishingFaults, StopsAndKillsOnTheFirstCustomArticlePageLoseNothing) {
    for (const int sig : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        {
            Child quillmoor(command("0"));
            ASSERT_TRUE(quillmoor.waitForOutput("生成文章：own.e2e/html/")) << quillmoor.out();
            quillmoor.signal(sig);
            const int status = quillmoor.wait();
            if (sig == SIGKILL) {
                EXPECT_EQ(quillmoor.endingSignal(), SIGKILL);
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(linesOf(quillmoor.err()).back(), "已经停止");
            }
            int owed = 0;
            const auto stored = recordsIn(database("own.e2e"), nullptr, &owed);
            std::cout << "[ figures  ] " << strsignal(sig) << " on the first page: "
                      << countLinesStartingWith(linesOf(quillmoor.out()), "生成文章：own.e2e/html/")
                      << " pages written, " << owed << " of " << stored.size()
                      << " records still owed a page\n";
        }
        EXPECT_EQ(completePass(), 0);
        expectSound();
    }
}

TEST_F(PublishingFaults, TerminationAtRandomMomentsLosesNothing) {
    const unsigned seed = std::random_device{}();
    std::cout << "[ figures  ] seed " << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(1, perPass + 20);
    for (int round = 0; round < 5; ++round) {
        const int lines = moment(random);
        SCOPED_TRACE("stopped after line " + std::to_string(lines) + ", seed " +
                     std::to_string(seed));
        Child quillmoor(command("0"));
        quillmoor.waitForLines(lines);
        quillmoor.signal(SIGTERM);
        EXPECT_EQ(quillmoor.wait(), 0);
    }
    EXPECT_EQ(completePass(), 0);
    expectSound();
}

// A pass holds each site database alone, its log's index in memory: a kill leaves a
// log without an index file beside it. Each kind of reader must still see the same
// committed records: a read-only one (as the site index reads), one that finds the
// index file the reader before it left, and an ordinary one.
TEST_F(PublishingFaults, DatabasesKilledWhileHeldAloneStayReadableByEveryReader) {
    const unsigned seed = std::random_device{}();
    std::cout << "[ figures  ] seed " << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(1, perPass + 20);
    for (int round = 0; round < 4; ++round) {
        const int lines = moment(random);
        SCOPED_TRACE("killed after line " + std::to_string(lines) + ", seed " +
                     std::to_string(seed));
        Child quillmoor(command("0"));
        quillmoor.waitForLines(lines);
        quillmoor.signal(SIGKILL);
        quillmoor.wait();
        for (const std::string domain : {"news.e2e", "own.e2e"}) {
            SCOPED_TRACE(domain);
            const fs::path db = database(domain);
            const fs::path shm = db.string() + "-shm";
            const struct Reader {
                const char* name;
                int flags;
                bool dropIndexFile;
            } readers[] = {
                {"read-only, no index file", SQLITE_OPEN_READONLY, true},
                {"read-only, index file of the reader before", SQLITE_OPEN_READONLY, false},
                // Last: closing, it copies the log into the database.
                {"read-write, no index file", SQLITE_OPEN_READWRITE, true},
            };
            std::string first;
            for (const Reader& reader : readers) {
                SCOPED_TRACE(reader.name);
                if (reader.dropIndexFile) fs::remove(shm);
                sqlite3* raw = nullptr;
                ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, reader.flags, nullptr), SQLITE_OK);
                sqlite3_stmt* st = nullptr;
                std::string seen = "unreadable";
                if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) || ' ' || IFNULL(MAX(ID), 0) FROM 表1",
                                       -1, &st, nullptr) == SQLITE_OK &&
                    sqlite3_step(st) == SQLITE_ROW)
                    seen = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                sqlite3_finalize(st);
                sqlite3_close(raw);
                EXPECT_NE(seen, "unreadable");
                if (first.empty()) first = seen;
                EXPECT_EQ(seen, first);
            }
            std::string integrity;
            recordsIn(db, &integrity);
            EXPECT_EQ(integrity, "ok");
        }
    }
    EXPECT_EQ(completePass(), 0);
    expectSound();
}

TEST_F(SmallPublishingFaults, AnHtmlFolderReplacedByAFileTakesNothing) {
    fs::remove_all(www / "own.e2e" / "html");
    writeFile(www / "own.e2e" / "html", "the operator's file");
    std::string out;
    EXPECT_EQ(completePass(&out), 3);
    EXPECT_EQ(
        countLinesStartingWith(linesOf(out), "错误提示：" + (www / "own.e2e" / "html").string() +
                                                 " 无法写入：文件夹不存在"),
        1)
        << out;
    EXPECT_EQ(namesIn(library), originals);
    EXPECT_TRUE(titlesIn(database("own.e2e")).empty());
    EXPECT_EQ(readFile(www / "own.e2e" / "html"), "the operator's file");

    fs::remove(www / "own.e2e" / "html");
    fs::create_directories(www / "own.e2e" / "html");
    EXPECT_EQ(completePass(), 0);
    expectSound();
}

TEST_F(SmallPublishingFaults, AFullInstallFolderLosesNothing) {
    const fs::path full = root / "full";
    if (!mountSmall(full, 512 * 1024)) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path lib = root / "fulllib";
    addSite("full.e2e", false, 60, true, lib, full);
    addLibraryFiles(lib, 60);
    const std::set<std::string> fullOriginals = namesIn(lib);
    fill(full);

    std::string out;
    EXPECT_EQ(completePass(&out), 3);
    EXPECT_GE(countLinesStartingWith(linesOf(out), "错误提示：" + full.string() + "/full.e2e/"), 1)
        << out;
    EXPECT_NE(out.find("：磁盘空间不足"), std::string::npos) << out;
    // The records are stored, their pages could not be: every file stays in the
    // library until its page is on disk.
    EXPECT_EQ(titlesIn(database("full.e2e")).size(), 60u);
    EXPECT_EQ(namesIn(lib), fullOriginals);

    fs::remove(full / "filler");
    EXPECT_EQ(completePass(), 0);
    const int published = expectSiteSound("full.e2e", full, lib, fullOriginals);
    EXPECT_EQ(published + static_cast<int>(namesIn(lib).size()), 60);
    std::cout << "[ figures  ] full install folder: " << published << " published, "
              << namesIn(lib).size() << " left, " << 60 - published - namesIn(lib).size()
              << " lost\n";
}

TEST_F(SmallPublishingFaults, AFullRunDirectoryReportsItAndLosesNothing) {
    // The run directory moves onto a small file system of its own.
    const fs::path saved = root / "run.saved";
    fs::rename(run, saved);
    if (!mountSmall(run, 2 * 1024 * 1024)) {
        fs::rename(saved, run);
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    fs::copy(saved, run, fs::copy_options::recursive);
    fill(run);

    std::string out;
    EXPECT_EQ(completePass(&out), 3);
    EXPECT_NE(out.find("：磁盘空间不足"), std::string::npos) << out;
    EXPECT_EQ(namesIn(library), originals);  // nothing could be stored, nothing was taken

    fs::remove(run / "filler");
    EXPECT_EQ(completePass(), 0);
    expectSound();
}

TEST_F(SmallPublishingFaults, ALibraryWhoseFilesCannotBeRemovedPublishesEachOnce) {
    const fs::path lib = root / "rolib";
    if (!mountSmall(lib, 1024 * 1024)) GTEST_SKIP() << "needs root to mount a small tmpfs";
    addSite("ro.e2e", false, 4, true, lib);
    addLibraryFiles(lib, 10);
    const std::set<std::string> roOriginals = namesIn(lib);
    ASSERT_TRUE(remount(lib, MS_RDONLY, 1024 * 1024)) << std::strerror(errno);

    for (const std::size_t expected : {4u, 8u, 10u, 10u}) {
        std::string out;
        EXPECT_EQ(completePass(&out), 3);
        EXPECT_GE(countLinesStartingWith(linesOf(out), "错误提示：" + lib.string()), 1) << out;
        EXPECT_NE(out.find("删除失败：没有权限"), std::string::npos) << out;
        EXPECT_EQ(titlesIn(database("ro.e2e")).size(), expected);
    }
    ASSERT_TRUE(remount(lib, 0, 1024 * 1024)) << std::strerror(errno);
    EXPECT_EQ(completePass(), 0);
    EXPECT_EQ(expectSiteSound("ro.e2e", {}, lib, roOriginals), 10);
    EXPECT_TRUE(namesIn(lib).empty());
}

TEST_F(SmallPublishingFaults, ASecondProcessOnTheRunDirectoryIsRefused) {
    Child first(command("60"));
    ASSERT_TRUE(first.waitForOutput("循环倒计时：60 分\n")) << first.out();
    const auto before = titlesIn(database("own.e2e"));

    for (const std::string interval : {"0", "60"}) {
        Child second(command(interval));
        EXPECT_EQ(second.wait(), 1);
        EXPECT_TRUE(second.out().empty()) << second.out();
        const auto err = linesOf(second.err());
        ASSERT_EQ(err.size(), 1u) << second.err();
        EXPECT_NE(err[0].find(run.string()), std::string::npos) << err[0];
    }
#ifdef QUILLMOOR_HAS_WINDOW
    // The window refuses too: it says so (a message box, and a line on standard error)
    // and touches nothing.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Child window({QUILLMOOR_EXE, "--run-dir", run.string(), "--portal", portalUrl});
    EXPECT_TRUE(window.waitForError("另一个 Quillmoor 正在使用运行目录：" + run.string()))
        << window.err();
    window.signal(SIGKILL);
    window.wait();
#endif
    EXPECT_EQ(titlesIn(database("own.e2e")), before);

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0);
    // The lock went with the process: the next one runs.
    EXPECT_EQ(completePass(), 0);
    expectSound();
}

TEST_F(SmallPublishingFaults, AReaderThatGoesAwayDoesNotEndThePass) {
    Child quillmoor(command("0"));
    ASSERT_TRUE(quillmoor.waitForOutput("开始采集链接"));
    quillmoor.closeOutput();
    EXPECT_EQ(quillmoor.wait(), 0);
    EXPECT_EQ(linesOf(quillmoor.err()).back(), "任务完成");
    EXPECT_EQ(titlesIn(database("news.e2e")).size(), 5u);
    EXPECT_EQ(titlesIn(database("own.e2e")).size(), static_cast<std::size_t>(perPass));
    expectSound();
}

}  // namespace
}  // namespace qm::e2e
