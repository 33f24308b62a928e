#include "foundation/gbk_codec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qm {
namespace {

// One conversion descriptor per thread and direction, opened on first use. glibc's
// CP936 is Windows code page 936 (0x80 is the euro sign); "GBK" is the fallback name.
class Converter {
  public:
    Converter(const char* to, const char* from) {
        cd_ = iconv_open(to, from);
        if (cd_ == invalid()) {
            cd_ = iconv_open(to[0] == 'U' ? to : "GBK", from[0] == 'U' ? from : "GBK");
        }
    }
    ~Converter() {
        if (cd_ != invalid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != invalid(); }

    // Converts as much of [in, in + inLeft) as it can into out, advancing both.
    // Returns 0 when everything was converted, else errno (EILSEQ, EINVAL, E2BIG).
    int convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) {
        char* src = const_cast<char*>(in);  // iconv's interface is not const-correct
        const std::size_t rc = iconv(cd_, &src, &inLeft, &out, &outLeft);
        in = src;
        if (rc != static_cast<std::size_t>(-1)) return 0;
        const int err = errno;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return err;
    }

  private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

Converter& gbk_decoder() {
    thread_local Converter converter("UTF-8", "CP936");
    return converter;
}

Converter& gbk_encoder() {
    thread_local Converter converter("CP936", "UTF-8");
    return converter;
}

bool is_ascii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

unsigned char at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool in_range(unsigned char b, unsigned char lo, unsigned char hi) {
    return b >= lo && b <= hi;
}

// Length of the UTF-8 sequence at p. valid tells whether it is a well-formed
// character; when it is not, the length is that of the maximal ill-formed subpart
// (at least 1), which becomes one replacement character.
std::size_t utf8_sequence(std::string_view s, std::size_t p, bool& valid) {
    const unsigned char b = at(s, p);
    valid = false;
    if (b < 0x80) {
        valid = true;
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (in_range(b, 0xC2, 0xDF)) {
        need = 1;
    } else if (in_range(b, 0xE0, 0xEF)) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (in_range(b, 0xF0, 0xF4)) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 1;
    }
    std::size_t len = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (p + len >= s.size()) return len;
        const unsigned char c = at(s, p + len);
        if (i == 0 ? !in_range(c, lo, hi) : !in_range(c, 0x80, 0xBF)) return len;
        ++len;
    }
    valid = true;
    return len;
}

// ---- the codes glibc's CP936 table lacks ------------------------------------------
//
// Windows maps them to private-use characters: the three user-defined areas in the
// order AAA1-AFFE, F8A1-FEFE, A140-A7A0 to U+E000-U+E765, then the unassigned codes
// below, in code order, to U+E766-U+E864.

constexpr char16_t kFirstUserChar = 0xE000;
constexpr char16_t kFirstUnassignedChar = 0xE766;
constexpr char16_t kLastSupplementChar = 0xE864;

struct UserArea {
    unsigned char leadFrom, leadTo, trailFrom, trailTo;
    char16_t first;
};
constexpr std::array<UserArea, 3> kUserAreas = {{
    {0xAA, 0xAF, 0xA1, 0xFE, 0xE000},
    {0xF8, 0xFE, 0xA1, 0xFE, 0xE234},
    {0xA1, 0xA7, 0x40, 0xA0, 0xE4C6},  // trail 0x7F excluded
}};

// Unassigned codes of rows A2-A9, D7 and FE, as runs of consecutive codes (none of
// them holds a trail byte 0x7F).
struct CodeRun {
    std::uint16_t from, to;
};
constexpr std::array<CodeRun, 27> kUnassigned = {{
    {0xA2AB, 0xA2B0}, {0xA2E3, 0xA2E4}, {0xA2EF, 0xA2F0}, {0xA2FD, 0xA2FE}, {0xA4F4, 0xA4FE},
    {0xA5F7, 0xA5FE}, {0xA6B9, 0xA6C0}, {0xA6D9, 0xA6DF}, {0xA6EC, 0xA6ED}, {0xA6F3, 0xA6F3},
    {0xA6F6, 0xA6FE}, {0xA7C2, 0xA7D0}, {0xA7F2, 0xA7FE}, {0xA896, 0xA8A0}, {0xA8BC, 0xA8BC},
    {0xA8BF, 0xA8BF}, {0xA8C1, 0xA8C4}, {0xA8EA, 0xA8FE}, {0xA958, 0xA958}, {0xA95B, 0xA95B},
    {0xA95D, 0xA95F}, {0xA989, 0xA995}, {0xA997, 0xA9A3}, {0xA9F0, 0xA9FE}, {0xD7FA, 0xD7FE},
    {0xFE50, 0xFE7E}, {0xFE80, 0xFEA0},
}};

// Position of trail within its area's trail range, skipping 0x7F.
unsigned trail_index(unsigned char trail, unsigned char from) {
    return static_cast<unsigned>(trail - from) - (from < 0x7F && trail > 0x7F ? 1u : 0u);
}

unsigned trails_per_lead(const UserArea& area) {
    return trail_index(area.trailTo, area.trailFrom) + 1;
}

// The private-use character of a code glibc lacks; 0 for any other pair of bytes.
char16_t supplement_char(unsigned char lead, unsigned char trail) {
    if (trail == 0x7F) return 0;
    for (const UserArea& area : kUserAreas) {
        if (lead >= area.leadFrom && lead <= area.leadTo && trail >= area.trailFrom &&
            trail <= area.trailTo) {
            const unsigned index =
                (lead - area.leadFrom) * trails_per_lead(area) + trail_index(trail, area.trailFrom);
            return static_cast<char16_t>(area.first + index);
        }
    }
    const unsigned code = (unsigned{lead} << 8) | trail;
    unsigned index = 0;
    for (const CodeRun& run : kUnassigned) {
        if (code >= run.from && code <= run.to) {
            return static_cast<char16_t>(kFirstUnassignedChar + index + (code - run.from));
        }
        index += run.to - run.from + 1u;
    }
    return 0;
}

// The code of a private-use character of the supplement; false for any other.
bool supplement_code(char32_t ch, unsigned char& lead, unsigned char& trail) {
    if (ch < kFirstUserChar || ch > kLastSupplementChar) return false;
    if (ch < kFirstUnassignedChar) {
        for (const UserArea& area : kUserAreas) {
            const unsigned size = (area.leadTo - area.leadFrom + 1u) * trails_per_lead(area);
            if (ch < area.first || ch >= area.first + size) continue;
            const unsigned index = ch - area.first;
            lead = static_cast<unsigned char>(area.leadFrom + index / trails_per_lead(area));
            unsigned t = area.trailFrom + index % trails_per_lead(area);
            if (area.trailFrom < 0x7F && t >= 0x7F) ++t;
            trail = static_cast<unsigned char>(t);
            return true;
        }
        return false;
    }
    unsigned index = ch - kFirstUnassignedChar;
    for (const CodeRun& run : kUnassigned) {
        const unsigned size = run.to - run.from + 1u;
        if (index < size) {
            lead = static_cast<unsigned char>((run.from + index) >> 8);
            trail = static_cast<unsigned char>((run.from + index) & 0xFF);
            return true;
        }
        index -= size;
    }
    return false;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point of the well-formed UTF-8 sequence of len bytes at s.
char32_t utf8_code_point(const char* s, std::size_t len) {
    const auto b = static_cast<unsigned char>(s[0]);
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

// Length of the GBK character at p that could not be converted: two bytes when the
// byte pair is shaped like a double-byte character, else one, so an ASCII byte after
// a damaged lead byte survives.
std::size_t bad_gbk_length(const char* in, std::size_t inLeft) {
    const unsigned char b = static_cast<unsigned char>(in[0]);
    if (b >= 0x81 && b <= 0xFE && inLeft >= 2) {
        const unsigned char t = static_cast<unsigned char>(in[1]);
        if (t >= 0x40 && t <= 0xFE && t != 0x7F) return 2;
    }
    return 1;
}

}  // namespace

std::string gbk_to_utf8(std::string_view gbk) {
    if (is_ascii(gbk)) return std::string(gbk);
    Converter& decoder = gbk_decoder();
    std::string out(gbk.size() * 3 + 4, '\0');  // a GBK byte never yields more than 3
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const char* src = gbk.data();
    std::size_t srcLeft = gbk.size();
    while (srcLeft > 0) {
        const int err = decoder.ok() ? decoder.convert(src, srcLeft, dst, dstLeft) : EILSEQ;
        if (err == 0) break;
        if (err == E2BIG || dstLeft < 3) break;  // cannot happen with the size above
        if (srcLeft >= 2) {
            const char16_t extra = supplement_char(static_cast<unsigned char>(src[0]),
                                                   static_cast<unsigned char>(src[1]));
            if (extra != 0) {  // three UTF-8 bytes for the two GBK bytes
                std::string bytes;
                append_utf8(bytes, extra);
                for (const char byte : bytes) *dst++ = byte;
                dstLeft -= bytes.size();
                src += 2;
                srcLeft -= 2;
                continue;
            }
        }
        const std::size_t skip = err == EINVAL ? srcLeft : bad_gbk_length(src, srcLeft);
        src += skip;
        srcLeft -= skip;
        *dst++ = '?';
        --dstLeft;
    }
    out.resize(out.size() - dstLeft);
    return out;
}

namespace {

// What becomes of a well-formed character that GBK cannot encode.
enum class Unencodable { QuestionMark, CharacterReference };

// The GBK code of every character of the Basic Multilingual Plane that exactly one
// double-byte code decodes to (lead << 8 | trail), the inverse of gbk_double_byte_char:
// glibc's CP936 table encodes each of these characters as the code it decodes from,
// and the supplement's private-use characters are included. 0 for every other
// character, which the library is asked about one at a time. Built once, on first use.
using EncodeTable = std::array<std::uint16_t, 0x10000>;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

const EncodeTable& double_byte_codes() {
    static const std::unique_ptr<const EncodeTable> table = [] {
        auto built = std::make_unique<EncodeTable>();
        built->fill(0);
        std::vector<unsigned char> claims(built->size(), 0);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const char16_t ch = gbk_double_byte_char(static_cast<unsigned char>(lead),
                                                         static_cast<unsigned char>(trail));
                if (ch < 0x80) continue;  // no code (or one that does not decode) gives ASCII
                (*built)[ch] = static_cast<std::uint16_t>(lead << 8 | trail);
                if (claims[ch] < 2) ++claims[ch];
            }
        }
        // A character two codes decode to (never so in CP936) is left to the library.
        for (std::size_t ch = 0; ch < claims.size(); ++ch) {
            if (claims[ch] > 1) (*built)[ch] = 0;
        }
        return built;
    }();
    return *table;
}

// Appends the GBK form of the one well-formed character of len bytes at utf8 that the
// table does not hold: the library's code when it has one (glibc drops a few
// characters, the tag characters, without a trace), else the supplement's code, else
// "?" or the character reference.
void encode_by_library(std::string& out, const char* utf8, std::size_t len,
                       Unencodable unencodable) {
    Converter& encoder = gbk_encoder();
    char code[8];
    char* dst = code;
    std::size_t dstLeft = sizeof code;
    const char* src = utf8;
    std::size_t srcLeft = len;
    if (encoder.ok() && encoder.convert(src, srcLeft, dst, dstLeft) == 0) {
        out.append(code, sizeof code - dstLeft);
        return;
    }
    const char32_t ch = utf8_code_point(utf8, len);
    unsigned char lead = 0;
    unsigned char trail = 0;
    if (supplement_code(ch, lead, trail)) {
        out.push_back(static_cast<char>(lead));
        out.push_back(static_cast<char>(trail));
    } else if (unencodable == Unencodable::CharacterReference) {
        out += "&#" + std::to_string(static_cast<std::uint32_t>(ch)) + ";";
    } else {
        out.push_back('?');
    }
}

// Character by character: ASCII as it is, a character of the table as its double-byte
// code, any other well-formed character through encode_by_library, and every maximal
// ill-formed stretch as one "?". Exactly what glibc's CP936 with the supplement gives,
// without a library call for the characters GBK has.
std::string encode_gbk(std::string_view utf8, Unencodable unencodable) {
    const std::size_t nul = utf8.find('\0');
    if (nul != std::string_view::npos) utf8 = utf8.substr(0, nul);
    const EncodeTable& codes = double_byte_codes();
    // No character's GBK form is longer than its UTF-8 form, save a character
    // reference, so the buffer grows only for one of those. Bytes are written through
    // a plain pointer: a store through the string's own would make the compiler reload
    // it after every byte.
    std::string out(utf8.size(), '\0');
    char* dst = out.data();
    std::string slow;
    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    const char* src = begin;
    while (src < end) {
        // ASCII eight bytes at a time while there are eight.
        std::uint64_t word = 0;
        while (end - src >= 8 && (std::memcpy(&word, src, 8), (word & kHighBits) == 0)) {
            std::memcpy(dst, src, 8);
            src += 8;
            dst += 8;
        }
        if (src == end) break;
        const auto b = static_cast<unsigned char>(*src);
        if (b < 0x80) {
            *dst++ = static_cast<char>(b);
            ++src;
            continue;
        }
        // A run of well-formed three-byte characters that GBK has, most of any Chinese
        // text, decoded here. (A surrogate has no code; the general path rejects it.)
        while (end - src >= 3) {
            const auto lead = static_cast<unsigned char>(src[0]);
            const auto c1 = static_cast<unsigned char>(src[1]);
            const auto c2 = static_cast<unsigned char>(src[2]);
            const unsigned ch = ((lead & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu);
            if ((lead & 0xF0) != 0xE0 || (c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || ch < 0x800) {
                break;  // not three bytes, or an overlong form
            }
            const std::uint16_t code = codes[ch];
            if (code == 0) break;
            dst[0] = static_cast<char>(code >> 8);
            dst[1] = static_cast<char>(code & 0xFF);
            dst += 2;
            src += 3;
        }
        if (src == end || static_cast<unsigned char>(*src) < 0x80) continue;
        // Anything else: the sequence's own length and well-formedness.
        bool valid = false;
        const std::size_t len = utf8_sequence(utf8, static_cast<std::size_t>(src - begin), valid);
        if (!valid) {
            *dst++ = '?';
            src += len;
            continue;
        }
        const char32_t ch = utf8_code_point(src, len);
        const std::uint16_t code = ch < codes.size() ? codes[ch] : 0;
        if (code != 0) {
            *dst++ = static_cast<char>(code >> 8);
            *dst++ = static_cast<char>(code & 0xFF);
            src += len;
            continue;
        }
        slow.clear();
        encode_by_library(slow, src, len, unencodable);
        src += len;
        // Room for these bytes and, byte for byte, for the rest of the input.
        const auto used = static_cast<std::size_t>(dst - out.data());
        const std::size_t needed = used + slow.size() + static_cast<std::size_t>(end - src);
        if (needed > out.size()) {
            out.resize(std::max(needed, out.size() * 2));
            dst = out.data() + used;
        }
        dst = std::copy(slow.begin(), slow.end(), dst);
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

}  // namespace

std::string utf8_to_gbk(std::string_view utf8) {
    return encode_gbk(utf8, Unencodable::QuestionMark);
}

std::string utf8_to_gbk_html(std::string_view utf8) {
    return encode_gbk(utf8, Unencodable::CharacterReference);
}

char16_t gbk_double_byte_char(unsigned char lead, unsigned char trail) {
    constexpr unsigned kTrails = 0xFE - 0x40 + 1;  // 0x7F keeps a slot, always 0
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return 0;
    // Every code decoded once, in one conversion of all of them.
    static const std::unique_ptr<const std::array<char16_t, 126 * kTrails>> table = [] {
        auto built = std::make_unique<std::array<char16_t, 126 * kTrails>>();
        built->fill(0);
        std::string codes;
        for (unsigned l = 0x81; l <= 0xFE; ++l) {
            for (unsigned t = 0x40; t <= 0xFE; ++t) {
                if (t == 0x7F) continue;
                codes.push_back(static_cast<char>(l));
                codes.push_back(static_cast<char>(t));
            }
        }
        const std::string utf8 = gbk_to_utf8(codes);
        std::size_t p = 0;
        for (std::size_t i = 0; i < codes.size() && p < utf8.size(); i += 2) {
            bool valid = false;
            const std::size_t len = utf8_sequence(utf8, p, valid);
            const char32_t cp = valid ? utf8_code_point(utf8.data() + p, len) : U'?';
            const auto l = static_cast<unsigned char>(codes[i]);
            const auto t = static_cast<unsigned char>(codes[i + 1]);
            (*built)[(l - 0x81u) * kTrails + (t - 0x40u)] =
                cp < 0x10000 ? static_cast<char16_t>(cp) : u'?';
            p += len;
        }
        return built;
    }();
    return (*table)[(lead - 0x81u) * kTrails + (trail - 0x40u)];
}

bool is_valid_utf8(std::string_view bytes) {
    bool valid = true;
    for (std::size_t p = 0; p < bytes.size();) {
        p += utf8_sequence(bytes, p, valid);
        if (!valid) return false;
    }
    return true;
}

}  // namespace qm
