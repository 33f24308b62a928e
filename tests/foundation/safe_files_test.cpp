// Files we create are never written through a link someone planted: for every way a
// file comes about (created new, written whole, copied, scratch output, the run
// directory's lock), a symbolic link and a hard link at the name are tried, and the
// file they lead to must be byte for byte what it was.
#include "foundation/safe_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "foundation/process_output.h"
#include "foundation/run_dir_lock.h"
#include "foundation/text_kit.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

const std::string kVictimBytes = "root:x:0:0:the victim's own bytes\n";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SafeFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-safe-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The file an attacker wants written, outside the folder we write into.
        fs::create_directories(root_ / "elsewhere");
        fs::create_directories(root_ / "ours");
        std::ofstream(victim(), std::ios::binary) << kVictimBytes;
        ::chmod(victim().c_str(), 0640);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path victim() const { return root_ / "elsewhere" / "victim"; }
    std::string ours(const std::string& name) const { return (root_ / "ours" / name).string(); }

    // The kinds of link planted at a name, each leading to the victim.
    enum class Plant { SymbolicLink, HardLink };
    void plant(Plant kind, const std::string& at) const {
        if (kind == Plant::SymbolicLink)
            fs::create_symlink(victim(), at);
        else
            fs::create_hard_link(victim(), at);
    }
    static const char* name(Plant kind) {
        return kind == Plant::SymbolicLink ? "symbolic link" : "hard link";
    }

    void expectVictimUntouched() const {
        EXPECT_EQ(readAll(victim()), kVictimBytes);
        struct stat st {};
        ASSERT_EQ(::stat(victim().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }

    fs::path root_;
};

TEST_F(SafeFilesTest, WritersReplaceALinkAtTheirNameAndNeverWriteThroughIt) {
    const std::string source = ours("source");
    std::ofstream(source, std::ios::binary) << "copied bytes";
    ::chmod(source.c_str(), 0600);
    struct Writer {
        const char* what;
        std::function<bool(const std::string& path)> write;
        std::string expected;
    };
    const Writer writers[] = {
        {"write_file", [](const std::string& p) { return write_file(p, ByteArray("new")); }, "new"},
        {"write_file_whole",
         [](const std::string& p) { return write_file_whole(p, ByteArray("whole")); }, "whole"},
        {"write_file_replace",
         [](const std::string& p) { return write_file_replace(p, ByteArray("repl"), false) == 0; },
         "repl"},
        {"copy_file", [&](const std::string& p) { return copy_file(source, p); }, "copied bytes"},
        {"copy_file_replace",
         [&](const std::string& p) { return copy_file_replace(source, p, true) == 0; },
         "copied bytes"},
    };
    for (const Plant kind : {Plant::SymbolicLink, Plant::HardLink}) {
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(writer.what) + " over a " + name(kind));
            const std::string target = ours("target");
            plant(kind, target);
            ASSERT_TRUE(writer.write(target));
            expectVictimUntouched();
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(readAll(target), writer.expected);
            struct stat st {};
            ASSERT_EQ(::lstat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_nlink, 1u);
            fs::remove(target);
        }
    }
    // A copy carries the source's permission bits.
    ASSERT_TRUE(copy_file(source, ours("copy")));
    EXPECT_EQ(fs::status(ours("copy")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the written files is left in the folder (no temporary file).
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "ours"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"copy", "source"}));
}

TEST_F(SafeFilesTest, ANewFileIsNeverOpenedWhereSomethingIs) {
    for (const Plant kind : {Plant::SymbolicLink, Plant::HardLink}) {
        SCOPED_TRACE(name(kind));
        const std::string at = ours("new");
        plant(kind, at);
        EXPECT_EQ(create_new_file(at), -1);
        EXPECT_EQ(errno, EEXIST);
        fs::remove(at);
    }
    // A dangling link, which O_CREAT alone would follow to create its target.
    const std::string dangling = ours("dangling");
    fs::create_symlink(root_ / "elsewhere" / "created-by-us", dangling);
    EXPECT_EQ(create_new_file(dangling), -1);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "created-by-us"));

    // A temporary name taken by a link is passed over.
    std::string temp;
    const int fd = create_temporary_beside(ours("page.html"), temp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    pid_t writer = 0;
    EXPECT_TRUE(parse_temporary_name(fs::path(temp).filename().string(), writer));
    EXPECT_EQ(writer, ::getpid());
    EXPECT_EQ(fs::path(temp).parent_path(), root_ / "ours");
    expectVictimUntouched();
}

TEST_F(SafeFilesTest, ScratchOutputRemovesALinkAndWritesAFileOfItsOwn) {
    for (const Plant kind : {Plant::SymbolicLink, Plant::HardLink}) {
        SCOPED_TRACE(name(kind));
        const std::string out = ours("displayMsg.txt");
        plant(kind, out);
        const int fd = recreate_file(out, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "tool output", 11), 11);
        ::close(fd);
        expectVictimUntouched();
        EXPECT_FALSE(fs::is_symlink(out));
        EXPECT_EQ(readAll(out), "tool output");
        fs::remove(out);

        // The same for the output file of a program the tests start.
        plant(kind, out);
        EXPECT_EQ(launch_program_to_file({"printf", "printed"}, out), 0);
        expectVictimUntouched();
        EXPECT_EQ(readAll(out), "printed");
        fs::remove(out);
    }
}

TEST_F(SafeFilesTest, ALockFileThatIsNotOursIsRefusedUntouched) {
    const std::string runDir = (root_ / "ours").string();
    const std::string lock = runDirLockPath(runDir);
    struct Case {
        const char* what;
        std::function<void()> plantIt;
        int error;
    };
    const Case cases[] = {
        {"symbolic link", [&] { fs::create_symlink(victim(), lock); }, ELOOP},
        {"hard link", [&] { fs::create_hard_link(victim(), lock); }, EMLINK},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plantIt();
        long holder = 0;
        int error = 0;
        EXPECT_FALSE(RunDirLock::acquire(runDir, holder, error).has_value());
        EXPECT_EQ(error, c.error);
        const std::string told = lockFileRefusal(runDir, error);
        EXPECT_EQ(told.rfind(lock + " is ", 0), 0u) << told;
        expectVictimUntouched();
        fs::remove(lock);
    }
    EXPECT_EQ(lockFileRefusal(runDir, EACCES), "");

    // Our own lock file, left by an earlier run, is taken again and names its holder.
    std::ofstream(lock) << "12345\n";
    long holder = 0;
    int error = 0;
    const auto held = RunDirLock::acquire(runDir, holder, error);
    ASSERT_TRUE(held.has_value()) << error;
    EXPECT_EQ(readAll(lock), std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace qm
