/*
 * Tests the cookie text helpers. mergeCookies combines a stored cookie string with fresh ones,
 * writes the result back into the stored text and returns it, while responseCookieText gathers the
 * name=value part of every Set-Cookie header. isSendableCookieText refuses text that could break a
 * header line. Each table case carries a label that is printed when it fails.
 */
#include "collect/http/cookies.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::string_literals;

struct MergeCase {
    const char* what;
    Text stored;
    Text fresh;
    Text merged;
    Text freshAfter;
};

// Fresh entries come first in their own order, followed by stored entries whose names fresh lacks.
// For example, "b=9; c=3" merged with "a=1;b=2" gives "a=1; b=2; c=3". A value of "deleted" drops
// the entry on either side, spaces and the two-byte full-width space are removed, and only exact
// duplicates collapse.
TEST(MergeCookies, FreshWinsStoredOnlyFollowsDeletedDisappearsDuplicatesGo) {
    const MergeCase cases[] = {
        {"fresh value replaces stored", "b=9; c=3", "a=1;b=2", "a=1; b=2; c=3", "a=1;b=2"},
        {"deleted cookie disappears", "a=1; c=3", "c=deleted", "a=1", "c=deleted"},
        {"stored-only entries keep their order", "x=1; y=2; z=3", "y=7", "y=7; x=1; z=3", "y=7"},
        {"no fresh cookies re-joins stored", "a = 1 ;b=2", "", "a=1; b=2", ""},
        {"exact duplicates removed", "a=1; a=1; b=2", "", "a=1; b=2", ""},
        {"same name, other value, both stored", "a=1; a=2", "", "a=1; a=2", ""},
        {"names compare case-sensitively", "A=1", "a=2", "a=2; A=1", "a=2"},
        {"entry without = is its own name", "flag; b=2", "flag", "flag; b=2", "flag"},
        {"full-width spaces removed too", "a\xA1\xA1=1", "", "a=1", ""},
        {"both empty", "", "", "", ""},
        {"trailing separator gives no empty entry", "a=1;", "b=2;", "b=2; a=1", "b=2;"},
        {"stored deleted entry is dropped as well", "s=deleted; t=1", "", "t=1", ""},
    };
    for (const MergeCase& c : cases) {
        Text stored = c.stored;
        Text fresh = c.fresh;
        // The result is both returned and written into stored; in every case fresh is left as it
        // was.
        const Text result = mergeCookies(stored, fresh);
        EXPECT_EQ(result, c.merged) << c.what;
        EXPECT_EQ(stored, c.merged) << c.what;
        EXPECT_EQ(fresh, c.freshAfter) << c.what;
    }
}

struct HeaderCase {
    const char* what;
    Text headers;
    Text cookies;
};

TEST(ResponseCookieText, TakesNameValueOfEverySetCookieLine) {
    // The last case needs the s suffix so its embedded NUL survives. Only b=2 is kept, because a,
    // c and d hold a bare CR, LF or NUL and e ends with a bare CR.
    const HeaderCase cases[] = {
        {"attributes cut at the first semicolon, any letter case",
         "set-cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n", "a=1; b=2"},
        {"other headers ignored", "Content-Type: text/html\r\nSET-COOKIE: s=x; HttpOnly\r\n",
         "s=x"},
        {"no cookies", "Content-Type: text/html\r\nContent-Length: 3\r\n", ""},
        {"empty block", "", ""},
        {"value holding = signs", "Set-Cookie: t=a=b; Max-Age=1\r\n", "t=a=b"},
        {"entries holding a bare CR, LF or NUL are left out",
         "Set-Cookie: a=1\rX: 2; path=/\r\nSet-Cookie: b=2\r\nSet-Cookie: c=\n3\r\n"
         "Set-Cookie: d=\0\r\nSet-Cookie: e=5\r"s,
         "b=2"},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(responseCookieText(c.headers), c.cookies) << c.what;
    }
}

// Tabs and high bytes pass; any CR, LF or NUL refuses the text.
TEST(IsSendableCookieText, RefusesLineBreaksAndNul) {
    EXPECT_TRUE(isSendableCookieText(""));
    EXPECT_TRUE(isSendableCookieText("a=1; b=2"));
    EXPECT_TRUE(isSendableCookieText("a=\xD6\xD0\t"));
    EXPECT_FALSE(isSendableCookieText("a=1\r\nX: 2"));
    EXPECT_FALSE(isSendableCookieText("a=1\rX: 2"));
    EXPECT_FALSE(isSendableCookieText("a=1\nX: 2"));
    // The explicit length keeps the trailing NUL that a plain literal would lose.
    EXPECT_FALSE(isSendableCookieText(Text("a=1\0", 4)));
}

}  // namespace
}  // namespace qm
