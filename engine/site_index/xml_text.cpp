#include "engine/site_index/xml_text.h"

#include "foundation/gbk_codec.h"

namespace qm {
namespace {

// Length of the well-formed UTF-8 sequence at s[0] and its code point; 0 when the
// byte does not start one (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
std::size_t decode(std::string_view s, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms;
    // 0xF5 and above would go past U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected rather than read past the end.
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800, and is rejected.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool allowedInXml(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

void appendXmlText(std::string& out, std::string_view utf8) {
    while (!utf8.empty()) {
        char32_t cp = 0;
        const std::size_t len = decode(utf8, cp);
        if (len == 0) {
            // Only one byte is dropped, so decoding resynchronises at the next byte: in C3 41 the
            // stray C3 is dropped and the 'A' is kept.
            utf8.remove_prefix(1);
            continue;
        }
        // A disallowed character writes nothing, yet its whole sequence is still skipped below.
        if (allowedInXml(cp)) {
            switch (cp) {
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
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                default:
                    // The original bytes are copied unchanged, since they are already valid UTF-8.
                    out.append(utf8.substr(0, len));
            }
        }
        utf8.remove_prefix(len);
    }
}

std::string xmlText(std::string_view utf8) {
    std::string out;
    // The input length is reserved because the output is at least that long unless bytes are
    // dropped.
    out.reserve(utf8.size());
    appendXmlText(out, utf8);
    return out;
}

std::string xmlTextFromGbk(const Text& gbk) {
    return xmlText(gbk_to_utf8(gbk));
}

std::string siteAddress(const Text& domain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "http://";
    for (const unsigned char c : gbk_to_utf8(domain)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Each byte other than the listed ASCII characters becomes %XX in upper-case hex; a
            // space becomes "%20", and a non-ASCII letter becomes its UTF-8 bytes, each encoded
            // this way.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace qm
