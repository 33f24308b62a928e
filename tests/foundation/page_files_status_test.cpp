// The page file layer tells each failure as a Status, and the run-log line made from
// it is exactly the one the operator reads: one row per kind of failure, on real
// files and folders (a read-only bind mount for the rows that need one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/status.h"
#include "read_only_mount.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Public members: the rows below are lambdas that reach into the fixture.
class PageFilesStatusTest : public testing::Test {
  public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-pstatus-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "site" / "html");
        fs::create_directories(root_ / "folder.html");
        std::ofstream(root_ / "plain.txt") << "text";
        ASSERT_EQ(::mkfifo((root_ / "pipe.txt").c_str(), 0600), 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Text path(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
};

struct Row {
    const char* name;
    std::function<Status(const PageFilesStatusTest&)> run;
    std::string relative;  // what the line names, under the test's folder
    const char* tail;      // the line after the path, UTF-8
    int code;
};

TEST_F(PageFilesStatusTest, EachKindOfFailureGivesItsOwnLine) {
    const ByteArray page(std::string("<html></html>"));
    ByteArray read;
    const std::vector<Row> rows = {
        {"page into a missing folder",
         [&](auto& t) { return savePageFile(t.path("gone/1.html"), page); }, "gone/1.html",
         " 写入失败：文件夹不存在\r\n", ENOENT},
        {"page folder that is missing",
         [](auto& t) { return checkPageFolder(t.path("site/list")); }, "site/list",
         " 无法写入：文件夹不存在\r\n", ENOENT},
        {"page folder that is a file", [](auto& t) { return checkPageFolder(t.path("plain.txt")); },
         "plain.txt", " 无法写入：文件夹不存在\r\n", ENOTDIR},
        {"library file already gone", [](auto& t) { return deleteFile(t.path("gone.txt")); },
         "gone.txt", " 删除失败：文件夹不存在\r\n", ENOENT},
        {"library folder that is missing", [](auto& t) { return flushFolder(t.path("gone")); },
         "gone", " 写入失败：文件夹不存在\r\n", ENOENT},
        {"site folder that is missing", [](auto& t) { return flushPages(t.path("gone")); }, "gone",
         " 写入失败：文件夹不存在\r\n", ENOENT},
        {"file that is a folder",
         [&](auto& t) { return readRegularFile(t.path("folder.html"), read); }, "folder.html",
         " 读取失败\r\n", EISDIR},
        {"file that is a named pipe",
         [&](auto& t) { return readRegularFile(t.path("pipe.txt"), read); }, "pipe.txt",
         " 读取失败\r\n", EINVAL},
        {"file that is missing", [&](auto& t) { return readRegularFile(t.path("gone.txt"), read); },
         "gone.txt", " 读取失败\r\n", ENOENT},
    };
    for (const Row& row : rows) {
        const Status status = row.run(*this);
        ASSERT_FALSE(status) << row.name;
        EXPECT_EQ(status.code(), row.code) << row.name;
        EXPECT_EQ(failureLine(status), QM_GBK("错误提示：") + path(row.relative) + gbk(row.tail))
            << row.name;
    }
}

TEST_F(PageFilesStatusTest, AFolderNothingCanBeWrittenToIsToldAsNoPermission) {
    const Text html = path("site/html");
    std::ofstream(root_ / "site" / "html" / "old.html") << "old";
    test::ReadOnlyMount readOnly((root_ / "site").string());
    if (!readOnly.mounted()) GTEST_SKIP() << test::ReadOnlyMount::skipReason();
    const ByteArray page(std::string("<html></html>"));
    const std::vector<std::pair<Status, Text>> rows = {
        {savePageFile(html + "/1.html", page), html + "/1.html" + QM_GBK(" 写入失败：没有权限")},
        {checkPageFolder(html), html + QM_GBK(" 无法写入：没有权限")},
        {deleteFile(html + "/old.html"), html + "/old.html" + QM_GBK(" 删除失败：没有权限")},
    };
    for (const auto& [status, line] : rows) {
        EXPECT_EQ(status.code(), EROFS) << line;
        EXPECT_EQ(failureLine(status), QM_GBK("错误提示：") + line + "\r\n");
    }
    EXPECT_TRUE(fs::exists(root_ / "site" / "html" / "old.html"));
}

// A file system whose inodes are all taken takes no new page, though its folders are
// writable: the folder check says so before any article is taken.
TEST_F(PageFilesStatusTest, AFolderOnAFileSystemWithoutFreeInodesIsToldAsFull) {
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::error_code ec;
    fs::create_directories(small / "html", ec);
    for (int i = 0; !ec; ++i) {
        const fs::path file = small / ("filler" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) break;
        ::close(fd);
    }
    const Status status = checkPageFolder(path("small/html"));
    ::umount2(small.c_str(), MNT_DETACH);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.code(), ENOSPC);
    EXPECT_EQ(failureLine(status), QM_GBK("错误提示：") + path("small/html") +
                                       QM_GBK(" 无法写入：磁盘空间不足") + "\r\n");
}

// The folder check makes no file, so it must come to what creating a page would: for
// root and for an ordinary user, on folders the kernel refuses in different ways.
TEST_F(PageFilesStatusTest, TheFolderCheckAgreesWithARealCreate) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to take another user's identity";
    const fs::path locked = root_ / "locked";
    const fs::path readOnly = root_ / "readonly";
    const fs::path immutable = root_ / "immutable";
    for (const fs::path& folder : {locked, readOnly, immutable}) fs::create_directories(folder);
    fs::permissions(locked, fs::perms(0555));
    // The ordinary user reaches every folder and owns one of them.
    fs::permissions(root_, fs::perms(0755));
    fs::create_directories(root_ / "own");
    ASSERT_EQ(::chown((root_ / "own").c_str(), 65534, 65534), 0);
    fs::create_directory_symlink(root_ / "site" / "html", root_ / "link");
    fs::create_directory_symlink(immutable, root_ / "link-immutable");
    const test::ReadOnlyMount mount(readOnly.string());
    if (!mount.mounted()) GTEST_SKIP() << test::ReadOnlyMount::skipReason();
    const bool chattr =
        std::system(("chattr +i " + immutable.string() + " 2>/dev/null").c_str()) == 0;
    const std::vector<std::string> folders = {"site/html", "locked",    "readonly",
                                              "link",      "immutable", "link-immutable"};
    for (const bool asRoot : {true, false}) {
        // Each user's answers come from a child of its own: the test keeps root.
        int results[2];
        ASSERT_EQ(::pipe(results), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            if (!asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            for (const std::string& folder : folders) {
                const Status checked = checkPageFolder(path(folder));
                const std::string page = (root_ / folder / "new.html").string();
                const int fd = ::open(page.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                const int created = fd >= 0 ? 0 : errno;
                if (fd >= 0) {
                    ::close(fd);
                    ::unlink(page.c_str());
                }
                const int row[2] = {checked ? 0 : checked.code(), created};
                if (::write(results[1], row, sizeof row) != sizeof row) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(results[1]);
        for (const std::string& folder : folders) {
            int row[2] = {-1, -1};
            ASSERT_EQ(::read(results[0], row, sizeof row), static_cast<ssize_t>(sizeof row));
            if (!chattr && folder.find("immutable") != std::string::npos) continue;
            SCOPED_TRACE(folder + (asRoot ? " as root" : " as an ordinary user"));
            // Refused or not as the create is; the reason may differ where the kernel
            // has two (no permission on a read-only mount).
            EXPECT_EQ(row[0] == 0, row[1] == 0) << row[0] << " " << row[1];
        }
        ::close(results[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    if (chattr) static_cast<void>(std::system(("chattr -i " + immutable.string()).c_str()));
}

TEST_F(PageFilesStatusTest, SuccessIsOkAndMakesNoLine) {
    ByteArray read;
    const ByteArray page(std::string("<html></html>"));
    for (const Status& status :
         {savePageFile(path("site/html/1.html"), page), checkPageFolder(path("site/html")),
          flushPages(path("site")), flushFolder(path("site/html")),
          readRegularFile(path("site/html/1.html"), read), deleteFile(path("site/html/1.html"))}) {
        EXPECT_TRUE(status);
        EXPECT_EQ(status.code(), 0);
        EXPECT_EQ(failureLine(status), Text());
    }
    EXPECT_EQ(read.bytes, "<html></html>");
    EXPECT_FALSE(fs::exists(root_ / "site" / "html" / "1.html"));
}

}  // namespace
}  // namespace qm
