/*
 * Finds each placeholder of a GBK template once, records values against those placeholders, and
 * builds the page text only at the end. parseTemplate steps over double-byte characters whole and,
 * at each "{", records the first matching placeholder as a token, also listed under its slot. A
 * PageText refers to that ParsedTemplate, which must outlive it. It keeps, for each token, the
 * index of its value or -1, and for each slot a cursor to the first unfilled token and a count of
 * unfilled tokens. str() then splices the values into the template text in token order.
 */
#include "engine/pages/page_text.h"

#include <cstring>

#include "foundation/gbk_literals.h"

namespace qm {

namespace {

const std::array<Text, kSlotCount>& slotTexts() {
    // The order must follow the Slot enumerators, because slotText indexes this array by enum
    // value; the array is built once, on the first call.
    static const std::array<Text, kSlotCount> texts = {
        gbk("{网站标题}"), gbk("{网站关键词}"), gbk("{网站描述}"), gbk("{文章标题}"),
        gbk("{文章内容}"), gbk("{当前栏目}"),   gbk("{文章时间}"), gbk("{网站栏目}"),
        gbk("{最新文章}"), gbk("{随机文章}"),   gbk("{发布时间}"), gbk("{长尾词}"),
    };
    return texts;
}

}  // namespace

const Text& slotText(Slot slot) {
    return slotTexts()[static_cast<std::size_t>(slot)];
}

ParsedTemplate parseTemplate(Text text) {
    ParsedTemplate parsed;
    parsed.text = std::move(text);
    const Text& t = parsed.text;
    const auto& texts = slotTexts();
    const std::size_t n = t.size();
    std::size_t i = 0;
    while (i < n) {
        const auto byte = static_cast<unsigned char>(t[i]);
        if (byte >= 0x80) {
            if (i + 1 >= n) break;  // a lead byte without its trail byte ends the text
            i += 2;
            continue;
        }
        if (byte == '{') {
            std::size_t matched = 0;
            for (std::size_t s = 0; s < kSlotCount; ++s) {
                const Text& p = texts[s];
                // The n - i >= p.size() test keeps the compare inside the text; placeholders are
                // tried in slot order and the first match wins.
                if (n - i >= p.size() && std::memcmp(t.data() + i, p.data(), p.size()) == 0) {
                    parsed.bySlot[s].push_back(static_cast<std::uint32_t>(parsed.tokens.size()));
                    parsed.tokens.push_back({static_cast<std::uint32_t>(i), static_cast<Slot>(s)});
                    matched = p.size();
                    break;
                }
            }
            if (matched > 0) {
                i += matched;
                continue;
            }
        }
        // A "{" that starts no placeholder is passed as one byte, and the scan resumes right after
        // it.
        ++i;
    }
    return parsed;
}

PageText::PageText(const ParsedTemplate& parsed)
    : parsed_(parsed), fill_(parsed.tokens.size(), -1) {
    for (std::size_t s = 0; s < kSlotCount; ++s)
        remaining_[s] = static_cast<int>(parsed.bySlot[s].size());
    // Each stored value fills at least one token (replaceFirst one, replaceAll only when some
    // remain), so values_ never outgrows this reservation.
    values_.reserve(parsed.tokens.size());
}

void PageText::replaceFirst(Slot slot, Text value) {
    const std::size_t s = index(slot);
    const auto& tokens = parsed_.bySlot[s];
    std::uint32_t& next = next_[s];
    while (next < tokens.size() && fill_[tokens[next]] >= 0) ++next;
    if (next >= tokens.size()) return;
    values_.push_back(std::move(value));
    fill_[tokens[next]] = static_cast<std::int32_t>(values_.size() - 1);
    ++next;
    --remaining_[s];
}

void PageText::replaceAll(Slot slot, Text value) {
    const std::size_t s = index(slot);
    // With nothing unfilled, no value is stored; otherwise one value is shared by every unfilled
    // token of the slot.
    if (remaining_[s] == 0) return;
    values_.push_back(std::move(value));
    const auto v = static_cast<std::int32_t>(values_.size() - 1);
    for (std::uint32_t token : parsed_.bySlot[s]) {
        if (fill_[token] < 0) fill_[token] = v;
    }
    next_[s] = static_cast<std::uint32_t>(parsed_.bySlot[s].size());
    remaining_[s] = 0;
}

Text PageText::str() const {
    const Text& t = parsed_.text;
    std::size_t size = t.size();
    for (std::size_t k = 0; k < parsed_.tokens.size(); ++k) {
        // The sum also counts the filled placeholders' own bytes, so it is at least the final
        // size.
        if (fill_[k] >= 0) size += values_[static_cast<std::size_t>(fill_[k])].size();
    }
    Text out;
    out.reserve(size);
    std::size_t from = 0;
    for (std::size_t k = 0; k < parsed_.tokens.size(); ++k) {
        const ParsedTemplate::Token& token = parsed_.tokens[k];
        if (fill_[k] < 0) continue;  // unfilled: stays as part of the template text
        out.append(t, from, token.begin - from);
        out += values_[static_cast<std::size_t>(fill_[k])];
        // For "a{网站标题}b" with the title "T": "a" is copied, then "T", and from moves to 1 + 10
        // (the placeholder's GBK bytes), leaving "b" for the last append.
        from = token.begin + slotText(token.slot).size();
    }
    out.append(t, from, Text::npos);
    return out;
}

}  // namespace qm
