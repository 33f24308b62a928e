// Letting go of a published library file: the published text goes, any text the
// operator saved (before the take, after it, or twice) stays, and a taken file an
// interrupted pass left is settled the next time. Real files in a fresh folder.
#include "engine/pass/library_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "run_fixture.h"

namespace qm {
namespace {

namespace fs = runtest::fs;

struct ReleaseCase {
    const char* name;
    std::optional<std::string> atPath;          // the library file before the release
    std::optional<std::string> leftTaken;       // a taken file an interrupted pass left
    std::optional<std::string> savedAfterTake;  // an operator save racing the release
    LibraryRelease outcome;
    std::optional<std::string> finallyAtPath;  // what the library holds afterwards
};

TEST(LibraryReleaseTest, ThePublishedTextGoesAndEveryOperatorSaveStays) {
    const std::string published = "published text";
    const ReleaseCase cases[] = {
        {"unchanged", published, {}, {}, LibraryRelease::Removed, {}},
        {"saved before the release", "new text", {}, {}, LibraryRelease::Changed, "new text"},
        {"removed by the operator", {}, {}, {}, LibraryRelease::Missing, {}},
        {"saved between take and compare",
         published,
         {},
         "saved",
         LibraryRelease::Removed,
         "saved"},
        {"saved before the take and again after it",
         "first save",
         {},
         "second save",
         LibraryRelease::Changed,
         "second save"},
        {"taken by a crashed pass, published", {}, published, {}, LibraryRelease::Missing, {}},
        {"taken by a crashed pass, another text",
         {},
         "unpublished",
         {},
         LibraryRelease::Changed,
         "unpublished"},
        {"taken by a crashed pass, and saved since",
         "newest",
         published,
         {},
         LibraryRelease::Changed,
         "newest"},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder =
            fs::temp_directory_path() / ("qm-release-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "a.txt";
        const Text path = file.string();
        if (c.atPath) runtest::writeBytes(file, *c.atPath);
        if (c.leftTaken) runtest::writeBytes(fs::path(takenLibraryFileName(path)), *c.leftTaken);
        std::function<void()> afterTake;
        if (c.savedAfterTake) afterTake = [&] { runtest::writeBytes(file, *c.savedAfterTake); };

        const LibraryReleaseResult result =
            releaseLibraryFile(real_file_system(), path, published, afterTake);

        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_TRUE(result.status.isOk());
        if (c.finallyAtPath) {
            EXPECT_EQ(runtest::readBytes(file), *c.finallyAtPath);
        } else {
            EXPECT_FALSE(fs::exists(file));
        }
        // Nothing is left under the taken name, and nothing else appears.
        EXPECT_EQ(runtest::fileNames(folder).size(), c.finallyAtPath ? 1u : 0u);
        EXPECT_FALSE(fs::exists(takenLibraryFileName(path)));
        fs::remove_all(folder);
    }
}

TEST(LibraryReleaseTest, TheTakenNameStaysInTheFolderAndOutOfTheLibraryListing) {
    EXPECT_EQ(takenLibraryFileName("/lib/a.txt"), "/lib/.a.txt.taken");
    EXPECT_EQ(takenLibraryFileName("a.txt"), ".a.txt.taken");
}

TEST(LibraryReleaseTest, AFileThatCannotBeTakenIsReportedAndStays) {
    if (::geteuid() == 0) GTEST_SKIP() << "root renames in a read-only folder";
    const fs::path folder =
        fs::temp_directory_path() / ("qm-release-ro-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    runtest::writeBytes(folder / "a.txt", "published");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const LibraryReleaseResult result =
        releaseLibraryFile(real_file_system(), (folder / "a.txt").string(), "published");
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(result.outcome, LibraryRelease::Failed);
    EXPECT_EQ(failureLine(result.status), runtest::g("错误提示：") + (folder / "a.txt").string() +
                                              runtest::g(" 删除失败：没有权限") + "\r\n");
    EXPECT_EQ(runtest::readBytes(folder / "a.txt"), "published");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace qm
