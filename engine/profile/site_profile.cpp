#include "engine/profile/site_profile.h"

#include <cerrno>

#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/text_cleanup.h"

namespace qm {

namespace {

const Text kSeparator = "||";
const Text kLineBreak = "\r\n";

// Longest file name most Linux file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
// Room kept for the suffix of the temporary file of an atomic write.
constexpr std::size_t kTempSuffixRoom = 32;

Text boolText(bool value) {
    return value ? kTextTrue : kTextFalse;
}

void appendPair(Text& line, const Text& key, const Text& value) {
    line += key;
    line += '=';
    line += value;
    line += kSeparator;
}

int pieceCount(const Text& line) {
    return static_cast<int>(split_text(line, kSeparator).size());
}

SiteProfile profileFromLines(Text text, Text line1, Text line2) {
    SiteProfile profile;
    profile.text = std::move(text);
    profile.line1 = std::move(line1);
    profile.line2 = std::move(line2);
    profile.fields = split_text(profile.line1, kSeparator);
    return profile;
}

}  // namespace

int SiteProfile::partCount() const {
    return pieceCount(line1) + pieceCount(line2);
}

Text SiteProfile::field(int n) const {
    if (n < 0 || n >= static_cast<int>(fields.size())) return Text();
    return fields[static_cast<std::size_t>(n)];
}

Text SiteProfile::profileValue(const Text& key) const {
    return profileValueIn(line2, key);
}

Text profileValueIn(const Text& text, const Text& key) {
    if (key.empty()) return Text();
    // text_between would read "#引号" in the key as a quote; profile keys never hold it,
    // but the search is spelled out so that the key is matched exactly as given.
    const Text left = key + "=";
    int start = find_text(text, left);
    if (start < 0) return Text();
    start += byte_length(left);
    const int end = find_text(text, kSeparator, start);
    if (end < 0) return Text();
    return mid_text(text, start, end - start);
}

bool isUsableDomainFileName(const Text& domain) {
    if (domain.empty() || domain == "." || domain == "..") return false;
    if (domain.find('/') != Text::npos || domain.find('\0') != Text::npos) return false;
    const std::string onDisk = native_path(profileFileName(domain));
    return !onDisk.empty() && onDisk.size() + kTempSuffixRoom <= kMaxNameBytes;
}

Text profileText(const SiteSettings& s) {
    Text line1;
    Text line2;
    int position = 0;
    for (const SettingRow& row : kSiteSettings) {
        const Text value =
            row.flag != nullptr ? boolText(s.*row.flag != row.mirrored) : s.*row.text;
        if (row.line == 1) {
            if (position++ > 0) line1 += kSeparator;
            line1 += value;
        } else {
            appendPair(line2, Text(row.key), value);
        }
    }
    return line1 + kLineBreak + line2;
}

bool writeProfile(const Text& runDir, const SiteSettings& settings) {
    return writeProfileStatus(runDir, settings) == 0;
}

int writeProfileStatus(const Text& runDir, const SiteSettings& settings) {
    if (!isUsableDomainFileName(settings.domain)) return EINVAL;
    // The folders ship with the program; create them when they went missing rather
    // than losing the site (one level at a time, an existing folder is fine).
    make_directory(dataFolder(runDir));
    make_directory(profileFolder(runDir));
    return write_file_replace(profilePath(runDir, settings.domain),
                              ByteArray(profileText(settings)), true);
}

SiteProfile readProfile(const Text& runDir, const Text& siteName) {
    if (!isUsableDomainFileName(siteName)) return SiteProfile();
    // Only a regular file: a named pipe under a profile's name would block the reader.
    const std::optional<ByteArray> file = readRegularFile(profilePath(runDir, siteName));
    Text text = file ? to_text(*file) : Text();
    const TextList lines = split_text(text, kLineBreak);
    Text line1 = lines.size() > 0 ? lines[0] : Text();
    Text line2 = lines.size() > 1 ? lines[1] : Text();
    return profileFromLines(std::move(text), std::move(line1), std::move(line2));
}

SiteProfile parseProfile(const Text& fileText) {
    Text text = fileText;
    Text cleaned = cleanBlankLines(text);
    Text line1 = pickLine(cleaned, 1);
    Text line2 = pickLine(cleaned, 2);
    return profileFromLines(std::move(cleaned), std::move(line1), std::move(line2));
}

SiteSettings settingsFromProfile(const SiteProfile& p) {
    SiteSettings s;
    int position = 0;
    for (const SettingRow& row : kSiteSettings) {
        if (row.line == 1) {
            s.*row.text = p.field(position++);
        } else if (row.restored && !row.mirrored) {
            const Text key(row.key);
            if (row.flag != nullptr)
                s.*row.flag = p.flag(key);
            else
                s.*row.text = p.profileValue(key);
        }
    }
    return s;
}

}  // namespace qm
