/*
 * Tests how the article pool names and stores articles. poolFileName turns a GBK title into a file
 * name that stays directly inside the pool folder. Separators and NUL become underscores, empty
 * and dot-step names are refused with an empty result, and long titles are cut between characters
 * so their UTF-8 form fits a byte limit. writePoolArticle and readPoolArticle must round-trip a
 * body under the same title, leave nothing outside the pool and no temporary files, replace a body
 * whole, and fail with the folder's errno when the pool folder is missing.
 */
#include "collect/pool/article_pool.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "collect_fixture.h"
#include "foundation/gbk_codec.h"

namespace qm {
namespace {

using testing::TempRunDirectory;

const Text kZhong = "\xD6\xD0";  // 中

// Concatenates unit times times; a count of zero or less gives an empty text.
Text repeated(const Text& unit, int times) {
    Text text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

// A lead byte with no valid trail still lets the following slash be replaced, while trail bytes
// that equal ASCII values stay untouched because they belong to a two-byte character.
TEST(PoolFileName, KeepsEveryNameInsideThePoolFolder) {
    const struct {
        const char* what;
        Text title;
        Text name;
    } cases[] = {
        {"plain GBK title", kZhong + "abc", kZhong + "abc.txt"},
        {"slash replaced", "a/b/c", "a_b_c.txt"},
        {"parent steps defused", "../../etc/passwd", ".._.._etc_passwd.txt"},
        {"NUL replaced", Text("a\0b", 3), "a_b.txt"},
        {"slash after a damaged lead byte", "\x81/x", "\x81_x.txt"},
        {"ASCII-looking trail bytes kept", "\x81\x5C\x96\x7C\x81\x40\x8C\x53",
         "\x81\x5C\x96\x7C\x81\x40\x8C\x53.txt"},
        {"colons and backslashes are ordinary here", "a\\b", "a\\b.txt"},
        {"empty refused", "", ""},
        {"dot refused", ".", ""},
        {"dot dot refused", "..", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(poolFileName(c.title), c.name) << c.what;
    }
}

// The UTF-8 form of each name must fit 255 - 32 = 223 bytes including ".txt". For 200 copies of
// kZhong (3 UTF-8 bytes each) the stem can take 219 bytes, so 73 characters: 73 * 3 + 4 = 223
// fits, 74 would give 226.
TEST(PoolFileName, CutsLongTitlesToTheNameLimitBetweenCharacters) {
    for (const Text& title : {repeated(kZhong, 200), repeated("a", 400),
                              "a" + repeated(kZhong, 200), repeated("\x81\x5C", 300)}) {
        const Text name = poolFileName(title);
        ASSERT_FALSE(name.empty());
        const std::string native = gbk_to_utf8(name);
        EXPECT_LE(native.size(), 255u - 32u);
        ASSERT_EQ(right_text(name, 4), ".txt");
        const Text stem = left_text(name, byte_length(name) - 4);
        EXPECT_EQ(stem, left_text(title, byte_length(stem)));
        // Cut between characters, and one character more would not fit.
        std::size_t boundary = 0;
        // Steps two bytes for any byte of 0x80 or more and one otherwise; ending exactly on the
        // stem's length shows no character was split.
        while (boundary < stem.size()) {
            boundary += static_cast<unsigned char>(title[boundary]) >= 0x80 ? 2 : 1;
        }
        EXPECT_EQ(boundary, stem.size()) << "cut inside a character";
        // Width of the first character past the cut; appending it must exceed the limit, so the
        // cut is as long as the limit allows.
        const std::size_t next = static_cast<unsigned char>(title[boundary]) >= 0x80 ? 2 : 1;
        const Text longer = title.substr(0, boundary + next) + ".txt";
        EXPECT_GT(gbk_to_utf8(longer).size(), 255u - 32u);
    }
}

// Titles that climb out of the pool, start at the root, run very long or hold damaged bytes are
// all written; only ".." is refused.
TEST(PoolFilePath, WritesAndReadsBackUnderTheSameTitleAndStaysInThePool) {
    TempRunDirectory runDir;
    ASSERT_TRUE(make_directory(poolFolder(runDir.path())));
    const Text titles[] = {
        "../../outside" + repeated(kZhong, 10),
        "/etc/" + repeated(kZhong, 10),
        repeated(kZhong, 300),
        "\xFF\xFF/..\x81/" + repeated(kZhong, 10),
        "..",
    };
    int written = 0;
    for (const Text& title : titles) {
        const Text body = "<p>" + title + "</p>";
        const int result = writePoolArticle(runDir.path(), title, body);
        // Any result other than 0 or kPoolTitleRefused would be a write error code.
        EXPECT_TRUE(result == 0 || result == kPoolTitleRefused) << result;
        if (result == 0) {
            ++written;
            EXPECT_EQ(readPoolArticle(runDir.path(), title), body);
        }
    }
    EXPECT_EQ(written, 4);  // all but ".."
    EXPECT_TRUE(runDir.filesOutsidePool().empty());
    // Exactly four entries in the pool means no temporary file was left beside the articles.
    EXPECT_EQ(list_files(poolFolder(runDir.path()), "*", false).size(), 4u);  // no temp files
}

TEST(PoolFilePath, ABodyIsReplacedWholeAndAMissingPoolFailsTheWrite) {
    TempRunDirectory runDir;
    const Text title = repeated(kZhong, 12);
    // Without the pool folder the write returns ENOENT rather than creating the folder.
    EXPECT_EQ(writePoolArticle(runDir.path(), title, "body"), ENOENT);  // the folder's reason
    ASSERT_TRUE(make_directory(poolFolder(runDir.path())));
    EXPECT_EQ(writePoolArticle(runDir.path(), title, "first, the longer body"), 0);
    // The shorter second body must replace the longer first one whole, leaving none of its
    // trailing bytes.
    EXPECT_EQ(writePoolArticle(runDir.path(), title, "second"), 0);
    EXPECT_EQ(readPoolArticle(runDir.path(), title), "second");
    // Twelve characters fit the limit, so the title reaches the path uncut, inside the pool folder
    // below the run directory.
    EXPECT_EQ(poolFilePath(runDir.path(), title),
              runDir.path() + "/\xC1\xD9\xCA\xB1\xCE\xC4\xD5\xC2\xBF\xE2/" + title + ".txt");
}

}  // namespace
}  // namespace qm
