/*
 * Converts between plain text and HTML source. appendHtmlEscaped writes the markup characters as
 * references, and htmlEscapedText applies it to a whole GBK title. htmlDecodedText scans UTF-8
 * HTML for references, resolves each through referencedCharacter and writes the character with
 * appendUtf8.
 */
#include "collect/feeds/html_text.h"

#include <libxml/HTMLparser.h>

namespace qm {
namespace {

// The longest reference looked up (the longest HTML 4 name is 8 characters, a code
// point 7 hexadecimal digits).
constexpr std::size_t kMaxReference = 10;

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The character a reference's name (between "&" and ";") stands for; 0 for none.
char32_t referencedCharacter(std::string_view name) {
    // Numeric references come in decimal or, after x or X, in hexadecimal: "#65" and "#x41" both
    // give 0x41, while "#x" alone gives 0.
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        char32_t cp = 0;
        for (const char c : digits) {
            int value = -1;
            if (c >= '0' && c <= '9') value = c - '0';
            if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
            if (value < 0) return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(value);
            // Checked after every digit, so a long run of digits stops before cp can wrap around.
            if (cp > 0x10FFFF) return 0;
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
        return cp;
    }
    // A named reference must be letters and digits only before libxml2's HTML 4 table is asked. A
    // lone "#" reaches this loop and fails on the '#'.
    for (const char c : name) {
        if (!isAsciiAlnum(c)) return 0;
    }
    const std::string key(name);
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(key.c_str()));
    return entity != nullptr ? static_cast<char32_t>(entity->value) : 0;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two bytes cover U+0080 to U+07FF: U+00E9 gives 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendHtmlEscaped(std::string& out, std::string_view text, bool inAttribute) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += inAttribute ? "&quot;" : "\"";
                break;
            case '\'':
                out += inAttribute ? "&#39;" : "'";
                break;
            default:
                out += c;
        }
    }
}

Text htmlEscapedText(const Text& plain) {
    Text escaped;
    escaped.reserve(plain.size());
    // Attribute escaping, so quotes become references too and the result can stand in text or in a
    // quoted attribute.
    appendHtmlEscaped(escaped, plain, true);
    return escaped;
}

std::string htmlDecodedText(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t amp = html.find('&', at);
        if (amp == std::string_view::npos) break;
        text.append(html.substr(at, amp - at));
        // The name runs from after '&' to the next ';' and is looked up only when it is at most
        // kMaxReference long. In "a & b;" the name " b" fails, so the '&' stays.
        const std::size_t semicolon = html.find(';', amp + 1);
        const char32_t cp =
            semicolon != std::string_view::npos && semicolon - amp - 1 <= kMaxReference
                ? referencedCharacter(html.substr(amp + 1, semicolon - amp - 1))
                : 0;
        // On failure only the '&' is written and scanning resumes right after it, so "&&amp;"
        // decodes to "&&".
        if (cp == 0) {
            text += '&';
            at = amp + 1;
            continue;
        }
        appendUtf8(text, cp);
        at = semicolon + 1;
    }
    text.append(html.substr(std::min(at, html.size())));
    return text;
}

}  // namespace qm
