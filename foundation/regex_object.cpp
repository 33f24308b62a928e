// RegexObject on PCRE2's 16-bit library in non-UTF mode.
//
// The GBK text is decoded to UTF-16 code units. GBK holds only characters of the Basic
// Multilingual Plane, so each GBK character (and each damaged byte) is exactly one code
// unit and therefore one character to the pattern; match offsets are turned back into
// byte offsets of the subject, which every answer is cut from. Non-UTF mode gives the dialect we
// want from PCRE2 without any pattern rewriting: case folding, \s, \d, \w and \b use the built-in
// ASCII tables (UTF mode would fold full-width and other non-ASCII letters as well), and with the
// line feed as the only newline the dot matches a carriage return but not a line feed.
#include "foundation/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/gbk_codec.h"

namespace qm {

namespace {

// Work limits of one pcre2_match call. They bound catastrophic backtracking; the
// patterns the system uses stay far below them even on very large pages.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

// "#引号" in GBK: the stand-in for a double quote in patterns written without one.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

// What a byte that starts no GBK character reads as: a stray lead byte, a lead byte
// before a byte that cannot follow it, 0xFF.
constexpr char16_t kDamagedByte = 0xFFFD;

// One step of decoding GBK: the character at position i of gbk and its byte length.
// Every double-byte code is one character of the Basic Multilingual Plane (as code
// page 936 maps it), 0x80 is the euro sign, every other byte is one character.
struct GbkStep {
    char16_t unit;
    std::size_t length;
};

GbkStep gbk_step(std::string_view gbk, std::size_t i) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte < 0x80) return {byte, 1};
    if (byte == 0x80) return {0x20AC, 1};
    if (i + 1 < gbk.size()) {
        const char16_t ch = gbk_double_byte_char(byte, static_cast<unsigned char>(gbk[i + 1]));
        if (ch != 0) return {ch, 2};
    }
    return {kDamagedByte, 1};
}

// GBK to UTF-16 code units, one unit per character. damaged counts the bytes that
// start no character.
std::u16string gbk_to_units(std::string_view gbk, std::size_t* damaged = nullptr) {
    std::u16string out;
    out.reserve(gbk.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < gbk.size();) {
        const GbkStep step = gbk_step(gbk, i);
        if (step.unit == kDamagedByte) ++bad;
        out.push_back(step.unit);
        i += step.length;
    }
    if (damaged != nullptr) *damaged = bad;
    return out;
}

// Turns the match offsets, counted in characters of the decoded subject, into byte
// offsets of the GBK subject, in one walk over it.
void to_byte_offsets(std::string_view gbk, std::vector<PCRE2_SIZE>& offsets) {
    std::vector<PCRE2_SIZE> units;
    units.reserve(offsets.size());
    for (const PCRE2_SIZE offset : offsets) {
        if (offset != PCRE2_UNSET) units.push_back(offset);
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    std::vector<PCRE2_SIZE> bytes(units.size());
    std::size_t unit = 0;
    std::size_t byte = 0;
    for (std::size_t k = 0; k < units.size(); ++k) {
        while (unit < units[k] && byte < gbk.size()) {
            byte += gbk_step(gbk, byte).length;
            ++unit;
        }
        bytes[k] = byte;
    }
    for (PCRE2_SIZE& offset : offsets) {
        if (offset == PCRE2_UNSET) continue;
        const auto at = std::lower_bound(units.begin(), units.end(), offset);
        offset = bytes[static_cast<std::size_t>(at - units.begin())];
    }
}

Text resolve_quote_marker(const Text& pattern) {
    Text out;
    std::size_t pos = 0;
    // '#' can never be the trail byte of a double-byte character (trail bytes are 0x40
    // and above), so a plain byte search finds only real occurrences.
    for (std::size_t hit; (hit = pattern.find(kQuoteMarker, pos)) != Text::npos;
         pos = hit + kQuoteMarker.size()) {
        out.append(pattern, pos, hit - pos);
        out.push_back('"');
    }
    out.append(pattern, pos, Text::npos);
    return out;
}

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using CompileContext = std::unique_ptr<pcre2_compile_context,
                                       Deleter<pcre2_compile_context, pcre2_compile_context_free>>;
using MatchContext =
    std::unique_ptr<pcre2_match_context, Deleter<pcre2_match_context, pcre2_match_context_free>>;
using MatchData =
    std::unique_ptr<pcre2_match_data, Deleter<pcre2_match_data, pcre2_match_data_free>>;
using JitStack = std::unique_ptr<pcre2_jit_stack, Deleter<pcre2_jit_stack, pcre2_jit_stack_free>>;

bool is_limit_error(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
           rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
           rc == PCRE2_ERROR_NOMEMORY;
}

}  // namespace

struct RegexObject::Compiled {
    pcre2_code* code = nullptr;
    std::uint32_t captureCount = 0;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() { pcre2_code_free(code); }
};

// The GBK subject and, per match, the start and end byte offsets of the whole match
// and of every group, PCRE2_UNSET for a group that did not take part. Texts handed
// back are cut from the subject's own bytes, so nothing is ever re-encoded.
struct RegexObject::MatchSet {
    Text subject;
    std::size_t stride = 2;  // offsets per match: 2 * (groups + 1)
    std::vector<PCRE2_SIZE> offsets;
    bool limitReached = false;

    int count() const { return static_cast<int>(offsets.size() / stride); }
    // The text of group g (0 the whole match) of match index i (from 0).
    std::string_view group(std::size_t i, std::size_t g) const {
        const PCRE2_SIZE start = offsets[i * stride + 2 * g];
        const PCRE2_SIZE end = offsets[i * stride + 2 * g + 1];
        if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) return {};
        return std::string_view(subject).substr(start, end - start);
    }
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(RegexObject&& other) noexcept = default;
RegexObject& RegexObject::operator=(RegexObject&& other) noexcept = default;

void RegexObject::destroy() {
    compiled_.reset();
    matches_.reset();
    pattern_.clear();
}

RegexObject RegexObject::clone() const {
    RegexObject copy;
    copy.compiled_ = compiled_;
    copy.matches_ = matches_;
    copy.pattern_ = pattern_;
    return copy;
}

bool RegexObject::create(const Text& pattern, const Text& subject, bool caseSensitive,
                         bool multiline, bool global, bool quoteEscape) {
    destroy();
    const Text resolved = quoteEscape ? resolve_quote_marker(pattern) : pattern;
    // A pattern with bytes that start no GBK character is refused as a bad pattern.
    std::size_t damaged = 0;
    const std::u16string pattern16 = gbk_to_units(resolved, &damaged);
    if (damaged != 0) return false;

    // ECMAScript behaviour: \uHHHH escapes, "[]" matches nothing, a back reference to
    // an unset group matches the empty text, "$" without multiline is the very end, and
    // with multiline "^" also matches after a line feed that ends the subject.
    std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                            PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX;
    if (!caseSensitive) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    CompileContext context(pcre2_compile_context_create(nullptr));
    if (!context) return false;
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern16.data()), pattern16.size(),
                                   options, &error, &errorOffset, context.get());
    if (compiled->code == nullptr) return false;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &compiled->captureCount);
    // Without JIT support pcre2_match interprets the pattern; nothing else changes.
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);

    auto set = std::make_shared<MatchSet>();
    const std::u16string units = gbk_to_units(subject);
    set->stride = 2 * (std::size_t{compiled->captureCount} + 1);

    MatchData data(pcre2_match_data_create_from_pattern(compiled->code, nullptr));
    MatchContext matchContext(pcre2_match_context_create(nullptr));
    JitStack jitStack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (!data || !matchContext) return false;
    pcre2_set_match_limit(matchContext.get(), kMatchLimit);
    pcre2_set_heap_limit(matchContext.get(), kHeapLimitKib);
    if (jitStack) pcre2_jit_stack_assign(matchContext.get(), nullptr, jitStack.get());

    const auto* text = reinterpret_cast<PCRE2_SPTR>(units.data());
    const PCRE2_SIZE length = units.size();
    PCRE2_SIZE start = 0;
    std::uint32_t flags = 0;
    while (start <= length) {
        const int rc =
            pcre2_match(compiled->code, text, length, start, flags, data.get(), matchContext.get());
        if (rc == PCRE2_ERROR_NOMATCH && flags != 0) {
            // No non-empty match where the empty one was: move on by one character.
            flags = 0;
            ++start;
            continue;
        }
        if (rc < 0) {
            set->limitReached = is_limit_error(rc);
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        // \K inside a lookaround can report a match that ends before it starts; such a
        // match cannot be stepped over safely, so the search ends there.
        if (ovector[1] < ovector[0]) break;
        for (std::size_t k = 0; k < set->stride; ++k) {
            set->offsets.push_back(k < 2 * static_cast<std::size_t>(rc) ? ovector[k] : PCRE2_UNSET);
        }
        if (!global) break;
        if (ovector[0] == ovector[1]) {
            // After an empty match, first look for a non-empty one at the same place.
            if (ovector[1] == length) break;
            flags = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
        } else {
            flags = 0;
        }
        start = ovector[1];
    }

    to_byte_offsets(subject, set->offsets);
    set->subject = subject;
    compiled_ = std::move(compiled);
    matches_ = std::move(set);
    pattern_ = resolved;
    return true;
}

Text RegexObject::pattern() const {
    return pattern_;
}

Text RegexObject::replace(const Text& replacement) const {
    if (!matches_ || !compiled_) return {};
    const MatchSet& set = *matches_;
    const std::size_t groups = compiled_->captureCount;
    // The replacement is read byte by byte: "$", "&" and the digits lie below 0x40, so
    // none of them can be the trail byte of a double-byte character.
    const std::string_view with = replacement;
    Text out;
    out.reserve(set.subject.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(set.count()); ++i) {
        const PCRE2_SIZE start = set.offsets[i * set.stride];
        const PCRE2_SIZE end = set.offsets[i * set.stride + 1];
        if (start < pos) continue;  // never the case: matches come in subject order
        out.append(set.subject, pos, start - pos);
        for (std::size_t k = 0; k < with.size(); ++k) {
            const char c = with[k];
            const char next = k + 1 < with.size() ? with[k + 1] : '\0';
            if (c != '$' || next == '\0') {
                out.push_back(c);
            } else if (next == '$') {
                out.push_back('$');
                ++k;
            } else if (next == '&') {
                out.append(set.group(i, 0));
                ++k;
            } else if (next >= '0' && next <= '9') {
                // Two digits when they name a group, else one digit when it does; "$0"
                // and numbers beyond the groups stay literal.
                const std::size_t one = static_cast<std::size_t>(next - '0');
                const char after = k + 2 < with.size() ? with[k + 2] : '\0';
                const std::size_t two = after >= '0' && after <= '9'
                                            ? one * 10 + static_cast<std::size_t>(after - '0')
                                            : 0;
                if (two >= 1 && two <= groups) {
                    out.append(set.group(i, two));
                    k += 2;
                } else if (one >= 1 && one <= groups) {
                    out.append(set.group(i, one));
                    ++k;
                } else {
                    out.push_back(c);
                }
            } else {
                out.push_back(c);
            }
        }
        pos = end;
    }
    out.append(set.subject, pos, Text::npos);
    return out;
}

int RegexObject::matchCount() const {
    return matches_ ? matches_->count() : 0;
}

Text RegexObject::matchText(int number) const {
    if (number < 1 || number > matchCount()) return {};
    return Text(matches_->group(static_cast<std::size_t>(number - 1), 0));
}

Text RegexObject::submatchText(int number, int group) const {
    if (number < 1 || number > matchCount() || group < 1 ||
        static_cast<std::uint32_t>(group) > compiled_->captureCount) {
        return {};
    }
    return Text(
        matches_->group(static_cast<std::size_t>(number - 1), static_cast<std::size_t>(group)));
}

int RegexObject::submatchCount() const {
    return matchCount() > 0 ? static_cast<int>(compiled_->captureCount) : 0;
}

bool RegexObject::limitReached() const {
    return matches_ && matches_->limitReached;
}

}  // namespace qm
