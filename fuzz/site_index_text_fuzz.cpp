// Feeds arbitrary bytes to the text steps of the site index: XML escaping (as UTF-8
// and as GBK), the site address, record days and page numbers. Escaped text must be
// well-formed UTF-8 holding only characters XML 1.0 allows, with no markup character
// left bare; the site address must be plain URI characters; a day that parses must
// come out as a valid W3C date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/site_index/page_listing.h"
#include "engine/site_index/record_dates.h"
#include "engine/site_index/xml_text.h"
#include "foundation/gbk_codec.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Well-formed UTF-8 (checked by the codec) of XML 1.0 characters only, every "&"
// starting one of the five entities and no "<", ">", quote or apostrophe left.
bool isEscapedXml(const std::string& s) {
    if (!qm::is_valid_utf8(s)) return false;
    static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == '<' || c == '>' || c == '"' || c == '\'') return false;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
             static_cast<unsigned char>(s[i + 2]) == 0xBF))
            return false;  // U+FFFE, U+FFFF
        if (c == '&') {
            bool entity = false;
            for (std::string_view e : kEntities) entity = entity || s.compare(i, e.size(), e) == 0;
            if (!entity) return false;
        }
    }
    return true;
}

bool isPlainAddress(const std::string& s) {
    if (s.rfind("http://", 0) != 0) return false;
    for (std::size_t i = 7; i < s.size(); ++i) {
        const char c = s[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '%';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    check(isEscapedXml(qm::xmlText(in)));
    check(isEscapedXml(qm::xmlTextFromGbk(in)));
    check(isPlainAddress(qm::siteAddress(in)));

    std::string day;
    if (qm::appendW3cDay(day, in)) {
        check(day.size() == 10 && day[4] == '-' && day[7] == '-');
        check(qm::parseRecordDay(day).has_value());
        const auto parsed = qm::parseRecordDay(in);
        check(parsed.has_value() && !qm::rfc822Day(*parsed).empty());
    } else {
        check(day.empty() && !qm::parseRecordDay(in).has_value());
    }

    if (const auto n = qm::PageBits::numberOf(in)) {
        check(*n < qm::PageBits::kLimit && std::to_string(*n) == in);
        qm::PageBits bits;
        check(bits.insert(*n) && !bits.insert(*n) && bits.contains(*n));
    }
    return 0;
}
