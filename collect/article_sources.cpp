/*
 * Reads the run directory's sources file and turns it into the article sources collection draws
 * from. articleSources reads the file through readSourcesFile, which tells a missing file (fall
 * back to the context's portal address) from one that is there but unreadable (reported, then
 * parsed as empty, so no sources). parseSourceList splits the UTF-8 text into lines and keeps each
 * "portal" or "feed" line with one http(s) address, converted to GBK. It records the numbers of
 * other non-comment lines, which articleSources then reports one by one.
 */
#include "collect/article_sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "foundation/failure_actions.h"
#include "foundation/gbk_codec.h"

namespace qm {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits on runs of blanks; '\n' is not a blank since lines are already cut, so "  feed  x \r"
// gives two words.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    return true;
}

bool isWebAddress(std::string_view address) {
    for (const std::string_view scheme :
         {std::string_view("http://"), std::string_view("https://")}) {
        if (startsWithIgnoringCase(address, scheme) && address.size() > scheme.size()) return true;
    }
    return false;
}

// The sources file at path cannot be read, for the system's reason error.
void reportUnreadable(CollectContext& ctx, const Text& path, int error) {
    reportFailure(ctx, Status::fromErrno(path, failure_action::kReadFailed, error));
}

// The text of the sources file; nothing when there is no such file. A file that is
// there but cannot be read is reported and reads as empty.
std::optional<std::string> readSourcesFile(CollectContext& ctx, const Text& path) {
    const std::string native = native_path(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return std::nullopt;
        reportUnreadable(ctx, path, error);
        return std::string();
    }
    if (!S_ISREG(st.st_mode)) {
        reportUnreadable(ctx, path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return std::string();
    }
    ByteArray bytes = read_file(path);
    // No bytes from a non-empty file counts as a failed read: access gives the reason when reading
    // is refused, EIO otherwise.
    if (bytes.bytes.empty() && st.st_size > 0) {
        reportUnreadable(ctx, path, ::access(native.c_str(), R_OK) != 0 ? errno : EIO);
        return std::string();
    }
    return std::move(bytes.bytes);
}

}  // namespace

SourceList parseSourceList(std::string_view utf8) {
    // Drops a leading byte order mark so that the first line's keyword still compares equal.
    if (utf8.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        utf8.remove_prefix(kByteOrderMark.size());
    SourceList list;
    int number = 0;
    while (!utf8.empty()) {
        // Numbers start at 1 and count blank and comment lines, so reported numbers match the
        // file.
        ++number;
        const std::size_t end = utf8.find('\n');
        const std::string_view line = utf8.substr(0, end);
        // Without a final newline the last line takes the rest; a trailing "\n" adds no empty
        // line.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);

        const std::vector<std::string_view> words = wordsOf(line);
        if (words.empty() || words.front().front() == '#') continue;
        const bool portal = words.front() == "portal";
        const bool feed = words.front() == "feed";
        if (words.size() != 2 || !(portal || feed) || !isWebAddress(words[1])) {
            list.unrecognisedLines.push_back(number);
            continue;
        }
        list.sources.push_back(
            {portal ? SourceKind::Portal : SourceKind::Feed, utf8_to_gbk(words[1])});
    }
    return list;
}

std::vector<ArticleSource> articleSources(CollectContext& ctx) {
    const std::optional<std::string> text = readSourcesFile(ctx, sourcesFilePath(ctx.runDirectory));
    if (!text) return {ArticleSource{SourceKind::Portal, ctx.portalUrl}};
    SourceList list = parseSourceList(*text);
    for (const int line : list.unrecognisedLines) {
        reportFailure(
            ctx, Status::failure(kSourcesFileName, failure_action::lineUnrecognised(line), Text()));
    }
    return std::move(list.sources);
}

}  // namespace qm
