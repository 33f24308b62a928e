// GBK <-> UTF-8 conversion: exact bytes, "?" for what cannot be converted, and round
// trips over every double-byte code.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <set>
#include <thread>

#include "foundation/gbk_codec.h"

namespace qm {
namespace {

// The UTF-8 bytes of one character of the Basic Multilingual Plane.
std::string utf8Of(char16_t ch) {
    if (ch < 0x80) return std::string(1, static_cast<char>(ch));
    if (ch < 0x800)
        return {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F))};
    return {static_cast<char>(0xE0 | (ch >> 12)), static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
            static_cast<char>(0x80 | (ch & 0x3F))};
}

TEST(GbkCodecTest, KnownCharactersBothWays) {
    const struct {
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"", ""},
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},  // 中文
        {"\x81\x40", "\xE4\xB8\x82"},                      // 丂, trail "@"
        {"\x81\x5C", "\xE4\xB9\x97"},                      // 乗, trail "\"
        {"\x81\x7C", "\xE4\xBA\x85"},                      // 亅, trail "|"
        {"\xA1\xA1", "\xE3\x80\x80"},                      // full-width space
        {"\xA3\xB1", "\xEF\xBC\x91"},                      // １
        {"\x80", "\xE2\x82\xAC"},                          // euro, as in CP936
        {"a\xD3\xD1\xC7\xE9"
         "b",
         "a\xE5\x8F\x8B\xE6\x83\x85"
         "b"},  // 友情
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
        EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
    }
}

TEST(GbkCodecTest, DamagedGbkBecomesQuestionMarks) {
    const struct {
        std::string gbk;
        std::string utf8;
    } cases[] = {
        {"\xD6", "?"},  // a lone lead byte at the end
        {"a\xD6", "a?"},
        {"\xD6\x22"
         "b",
         "?\"b"},  // a lead byte before a quote keeps the quote
        {"\xD6\x0A", "?\n"},
        {"\xFF"
         "a",
         "?a"},
        {"\xD6\x7F"
         "a",
         "?\x7F"
         "a"},  // 0x7F is never a trail byte
        {"\xD6\xD0\xD6", "\xE4\xB8\xAD?"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL bytes pass through
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
    }
}

TEST(GbkCodecTest, IllFormedOrUnencodableUtf8BecomesQuestionMarks) {
    const struct {
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"\xF0\x9F\x98\x80", "?"},  // an emoji: not in GBK
        {"a\xE2\x82", "a?"},        // truncated sequence
        {"\xE4\xB8", "?"},
        {"\xFF\xFE", "??"},
        {"\xC0\xAF", "??"},       // overlong "/"
        {"\xED\xA0\x80", "???"},  // a surrogate
        {"\xE4\xB8\xAD\xFF\xE6\x96\x87", "\xD6\xD0?\xCE\xC4"},
        {"\xE4\xB8"
         "a",
         "?a"},                                      // the ASCII byte after survives
        {"\xEF\xBF\xBD", "?"},                       // U+FFFD itself
        {std::string("ab\0\xE4\xB8\xAD", 6), "ab"},  // ends at the first NUL
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_gbk(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
    }
}

TEST(GbkCodecTest, ForHtmlUnencodableCharactersBecomeCharacterReferences) {
    const struct {
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"", ""},
        {"a&b", "a&b"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},  // 中文
        {"\xF0\x9F\x98\x80", "&#128512;"},                 // an emoji
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80\xE6\x96\x87", "\xD6\xD0&#128512;\xCE\xC4"},
        {"\xC4\x80", "&#256;"},        // Ā: 2 bytes, 6 out
        {"\xEA\xB0\x80", "&#44032;"},  // a Hangul syllable
        {"\xEE\x80\x80", "\xAA\xA1"},  // U+E000 keeps its user-defined code
        {"\xE2\x82\xAC", "\x80"},      // the euro sign
        {"a\xE2\x82", "a?"},           // ill-formed UTF-8 is still "?"
        {std::string("ab\0\xF0\x9F\x98\x80", 7), "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_gbk_html(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
    }
    // Many references in a row outgrow any buffer sized after the input.
    std::string emojis, references;
    for (int i = 0; i < 5000; ++i) {
        emojis += "\xC4\x80\xF0\x9F\x98\x80";
        references += "&#256;&#128512;";
    }
    EXPECT_EQ(utf8_to_gbk_html(emojis), references);
    EXPECT_EQ(utf8_to_gbk(emojis), std::string(10000, '?'));
}

TEST(GbkCodecTest, ValidUtf8Check) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("abc"));
    EXPECT_TRUE(is_valid_utf8("\xE4\xB8\xAD\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xD6\xD0"));
    EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST(GbkCodecTest, EveryDoubleByteCodeIsOneDistinctCharacterAndRoundTrips) {
    std::set<char16_t> characters;
    int codes = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            ++codes;
            const std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = gbk_to_utf8(gbk);
            const char16_t ch = gbk_double_byte_char(static_cast<unsigned char>(lead),
                                                     static_cast<unsigned char>(trail));
            ASSERT_TRUE(is_valid_utf8(utf8));
            ASSERT_NE(utf8, "?") << std::hex << lead << " " << trail;
            EXPECT_EQ(utf8, utf8Of(ch)) << std::hex << lead << " " << trail;
            EXPECT_EQ(utf8_to_gbk(utf8), gbk) << std::hex << lead << " " << trail;
            characters.insert(ch);
        }
    }
    EXPECT_EQ(codes, 23940);
    EXPECT_EQ(characters.size(), 23940u);
    EXPECT_EQ(gbk_double_byte_char(0x81, 0x7F), 0);
    EXPECT_EQ(gbk_double_byte_char(0x80, 0x40), 0);
    EXPECT_EQ(gbk_double_byte_char(0xFF, 0xA1), 0);
    EXPECT_EQ(gbk_double_byte_char(0xD6, 0x3F), 0);
}

TEST(GbkCodecTest, CodesOutsideTheCLibrarysTableMapAsTheWindowsCodePage) {
    // The user-defined areas and the unassigned codes of rows A2-A9, D7 and FE become
    // private-use characters, both ways; a few characters of the table itself too.
    const struct {
        std::string gbk;
        char16_t ch;
    } cases[] = {
        {"\xAA\xA1", 0xE000}, {"\xAF\xFE", 0xE233}, {"\xF8\xA1", 0xE234}, {"\xFE\xFE", 0xE4C5},
        {"\xA1\x40", 0xE4C6}, {"\xA1\x7E", 0xE504}, {"\xA1\x80", 0xE505}, {"\xA7\xA0", 0xE765},
        {"\xA2\xAB", 0xE766}, {"\xA2\xE3", 0xE76C}, {"\xA6\xD9", 0xE78D}, {"\xA8\xBC", 0xE7C7},
        {"\xA9\x89", 0xE7E7}, {"\xD7\xFA", 0xE810}, {"\xFE\x50", 0xE815}, {"\xFE\x51", 0xE816},
        {"\xFE\x80", 0xE844}, {"\xFE\xA0", 0xE864}, {"\xD6\xD0", 0x4E2D}, {"\xA1\xA1", 0x3000},
        {"\xA8\xBF", 0xE7C8}, {"\xA3\xA4", 0xFFE5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gbk_to_utf8(c.gbk), utf8Of(c.ch)) << std::hex << int(c.ch);
        EXPECT_EQ(utf8_to_gbk(utf8Of(c.ch)), c.gbk) << std::hex << int(c.ch);
        EXPECT_EQ(gbk_double_byte_char(static_cast<unsigned char>(c.gbk[0]),
                                       static_cast<unsigned char>(c.gbk[1])),
                  c.ch);
    }
    // Private-use characters beyond the supplement have no GBK code.
    EXPECT_EQ(utf8_to_gbk(utf8Of(0xE865)), "?");
    EXPECT_EQ(utf8_to_gbk(utf8Of(0xDFFF + 0x1000)), "?");  // U+EFFF
}

TEST(GbkCodecTest, EveryCharacterEncodesAsTheCLibrarysTableSaysOrAsTheSupplement) {
    // Each character alone, against glibc's CP936 asked directly: its code when the
    // table has one (nothing for the few it drops), else the private-use character's
    // supplement code, else "?" (a character reference for HTML).
    const iconv_t library = iconv_open("CP936", "UTF-8");
    ASSERT_NE(library, reinterpret_cast<iconv_t>(-1));
    std::map<char32_t, std::string> supplement;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const char16_t ch = gbk_double_byte_char(static_cast<unsigned char>(lead),
                                                     static_cast<unsigned char>(trail));
            if (ch >= 0xE000 && ch <= 0xF8FF)
                supplement[ch] = {static_cast<char>(lead), static_cast<char>(trail)};
        }
    }
    int mismatches = 0;
    for (char32_t ch = 1; ch <= 0x10FFFF; ++ch) {
        if (ch >= 0xD800 && ch <= 0xDFFF) continue;
        std::string utf8;
        if (ch < 0x10000) {
            utf8 = utf8Of(static_cast<char16_t>(ch));
        } else {
            utf8 = {static_cast<char>(0xF0 | (ch >> 18)),
                    static_cast<char>(0x80 | ((ch >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((ch >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (ch & 0x3F))};
        }
        char code[8];
        char* out = code;
        std::size_t outLeft = sizeof code;
        char* in = utf8.data();
        std::size_t inLeft = utf8.size();
        std::string expected, expectedHtml;
        if (iconv(library, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
            expected = expectedHtml = std::string(code, out);
        } else {
            iconv(library, nullptr, nullptr, nullptr, nullptr);
            const auto known = supplement.find(ch);
            expected = known != supplement.end() ? known->second : "?";
            expectedHtml = known != supplement.end()
                               ? known->second
                               : "&#" + std::to_string(static_cast<std::uint32_t>(ch)) + ";";
        }
        // Alone, and between runs of ASCII of every length up to two words, so that
        // every character also meets the fast paths and their ends.
        const std::string before(ch % 17, 'a');
        const std::string after(ch % 19, '\\');
        const bool same = utf8_to_gbk(utf8) == expected &&
                          utf8_to_gbk(before + utf8 + after) == before + expected + after &&
                          utf8_to_gbk_html(utf8) == expectedHtml;
        if (!same && ++mismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(ch);
    }
    iconv_close(library);
    EXPECT_EQ(mismatches, 0);
}

TEST(GbkCodecTest, EveryTruncationOfADoubleByteTextConverts) {
    const std::string gbk = "a\xD6\xD0\x81\x40|\xCE\xC4";
    for (std::size_t n = 0; n <= gbk.size(); ++n) {
        const std::string utf8 = gbk_to_utf8(gbk.substr(0, n));
        EXPECT_TRUE(is_valid_utf8(utf8)) << n;
        const bool cut = n == 2 || n == 4 || n == 7;  // ends on a lone lead byte
        EXPECT_EQ(!utf8.empty() && utf8.back() == '?', cut) << n;
    }
    const std::string utf8 = "\xE4\xB8\xAD\xF0\x9F\x98\x80";
    for (std::size_t n = 0; n <= utf8.size(); ++n) {
        const std::string out = utf8_to_gbk(utf8.substr(0, n));
        EXPECT_EQ(out, n < 3 ? (n == 0 ? "" : "?") : (n == 3 ? "\xD6\xD0" : "\xD6\xD0?")) << n;
    }
}

TEST(GbkCodecTest, ThreadsConvertIndependently) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                ASSERT_EQ(gbk_to_utf8("\xD6\xD0\xD6"), "\xE4\xB8\xAD?");
                ASSERT_EQ(utf8_to_gbk("\xE6\x96\x87\xFF"), "\xCE\xC4?");
            }
        });
    }
    for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace qm
