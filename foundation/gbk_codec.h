// GBK <-> UTF-8 conversion on iconv (code page 936 as glibc's "GBK").
//
// Both directions are total: they never fail and never throw. Bytes that cannot be
// converted are replaced by "?" so that a damaged page or file name still converts.
// Thread-safe: each thread uses its own conversion descriptors. glibc's "CP936" is
// used, so 0x80 is the euro sign as in the Windows code page.
//
// Every one of GBK's 23,940 double-byte codes (lead 0x81-0xFE, trail 0x40-0x7E or
// 0x80-0xFE) converts, and back, as the Windows code page 936 maps it. glibc's table
// lacks 2,149 of them: the user-defined areas AAA1-AFFE, F8A1-FEFE and A140-A7A0, which
// become the private-use characters U+E000-U+E765, and 255 unassigned codes of rows
// A2-A9, D7 and FE, which become U+E766-U+E864 in code order; this codec supplies them.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// GBK bytes to UTF-8. Invalid or truncated GBK sequences become "?".
std::string gbk_to_utf8(std::string_view gbk);

// UTF-8 bytes to GBK. Ill-formed UTF-8 and characters GBK cannot encode become "?";
// the result ends at the first NUL of the input.
std::string utf8_to_gbk(std::string_view utf8);

// UTF-8 bytes to GBK for HTML: a character GBK cannot encode becomes its numeric
// character reference ("&#128512;" for U+1F600), so a page still shows it; ill-formed
// UTF-8 becomes "?". The result ends at the first NUL of the input.
std::string utf8_to_gbk_html(std::string_view utf8);

// The character of the double-byte code lead, trail (always one character of the Basic
// Multilingual Plane, a different one for every code); 0 when the two bytes are not a
// double-byte code. The table behind it is built once, on first use.
char16_t gbk_double_byte_char(unsigned char lead, unsigned char trail);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace qm
