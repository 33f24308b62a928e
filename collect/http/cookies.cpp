/*
 * Pulls the name=value cookies out of response header lines and merges them into a kept cookie
 * text. responseCookieText yields the fresh entries that mergeCookies lays over the stored ones,
 * matched by entryName.
 */
#include "collect/http/cookies.h"

#include <algorithm>
#include <string_view>

namespace qm {
namespace {

const Text kSetCookie = "Set-Cookie";
const Text kSetCookieColon = "Set-Cookie:";
const Text kDeletedSuffix = "=deleted";

// The name of a cookie entry: the text before its first "=", trimmed; an entry
// without "=" is its own name.
Text entryName(const Text& entry) {
    const int eq = find_text(entry, "=");
    if (eq == -1) return entry;
    // find_text counts from 1, so for "sid = 42" eq is 5 and the name is the trimmed first four
    // bytes, "sid".
    return trim_text(left_text(entry, eq - 1));
}

bool holdsLineBreakOrNul(const Text& text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != Text::npos;
}

Text joinEntries(const TextList& entries, const Text& separator) {
    Text joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) joined += separator;
        joined += entries[i];
    }
    return joined;
}

}  // namespace

Text responseCookieText(const Text& responseHeaders) {
    // Header names come in any letter case (HTTP/2 sends them in lower case).
    const Text headers = replace_text(responseHeaders, kSetCookie, kSetCookie);
    Text cookies;
    for (const Text& line : split_text(headers, "\r\n")) {
        if (find_text(line, kSetCookie) == -1) continue;
        Text entry;
        if (find_text(line, ";") == -1) {
            entry = trim_text(replace_text(line, kSetCookieColon, ""));
        } else {
            // Only the text up to the first ";" is kept, so "Set-Cookie: a=1; Path=/" gives "a=1"
            // and the attributes are dropped.
            entry = trim_text(text_between(line, kSetCookieColon, ";"));
        }
        if (holdsLineBreakOrNul(entry)) continue;
        cookies += entry;
        cookies += "; ";
    }
    // Drops the trailing "; " left by the loop.
    return left_text(cookies, byte_length(cookies) - 2);
}

bool isSendableCookieText(const Text& cookies) {
    return !holdsLineBreakOrNul(cookies);
}

Text mergeCookies(Text& stored, Text& fresh) {
    // Without spaces, "a=1" and " a=1" match, and splitting on "; " below recovers each entry.
    stored = remove_spaces(stored);
    fresh = remove_spaces(fresh);
    const TextList storedEntries = split_text(stored, ";");
    const TextList freshEntries = split_text(fresh, ";");

    // Fresh entries come first, so a stored entry with the same name is left out.
    TextList merged = freshEntries;
    for (const Text& entry : storedEntries) {
        const Text name = entryName(entry);
        const bool overridden =
            std::any_of(freshEntries.begin(), freshEntries.end(),
                        [&](const Text& freshEntry) { return entryName(freshEntry) == name; });
        if (!overridden) merged.push_back(entry);
    }

    Text joined;
    for (const Text& entry : merged) {
        // Example: stored "a=1;b=2" and fresh "b=3;c=deleted" give merged b=3, c=deleted, a=1,
        // which joins as "b=3; a=1".
        if (right_text(entry, byte_length(kDeletedSuffix)) == kDeletedSuffix) continue;
        joined += entry;
        joined += "; ";
    }
    joined = left_text(joined, byte_length(joined) - 2);

    TextList unique;
    for (const Text& entry : split_text(joined, "; ")) {
        if (std::find(unique.begin(), unique.end(), entry) == unique.end()) {
            unique.push_back(entry);
        }
    }
    stored = joinEntries(unique, "; ");
    return stored;
}

}  // namespace qm
