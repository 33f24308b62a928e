// The site profile file: the one record of a configured site's settings.
//
// <run dir>/数据库/list/<domain>.txt holds two GBK lines joined by CR LF (nothing
// after line 2). Line 1 is the basic settings joined by "||"; line 2 is one
// "key=value||" pair per function setting, whose key is the name of the window
// control that holds it; which settings, in which order, is the table of
// site_settings.h. Nothing is escaped: a value containing "||" or a line break shifts
// the pieces, and readers then see an incomplete or wrong profile.
//
// The engine never reads widgets: the window (or a test) fills a SiteSettings record
// and writeProfile turns it into the file; readProfile/parseProfile give a SiteProfile
// and settingsFromProfile turns that back into the record the form shows. The run
// directory is always passed in (GBK, no trailing separator).
//
// All functions are stateless and may be called from any thread; the file is written
// whole (temporary file plus rename), so a reader never sees half a profile.
#pragma once

#include "engine/profile/site_settings.h"
#include "foundation/run_dir_layout.h"
#include "foundation/text_kit.h"

namespace qm {

// Keys of line 2 for the readers that ask for one by name (GBK, from kSiteSettings).
namespace profile_key {
inline const Text kNews{settingOf(FormCheck::News).key};                    // 选择框6
inline const Text kCustom{settingOf(FormCheck::CustomArticles).key};        // 选择框5
inline const Text kLongTail{settingOf(FormCheck::LongTail).key};            // 选择框1
inline const Text kInternalLinks{settingOf(FormCheck::InternalLinks).key};  // 选择框2
inline const Text kKeywordLinks{settingOf(FormCheck::InsertKeywords).key};  // 插入关键词
inline const Text kKeywordLinkCount{settingOf(FormField::InsertKeywordCount).key};  // 插入关键词数
inline const Text kCustomFolder{settingOf(FormField::CustomLibrary).key};           // 编辑框8
inline const Text kLongTailFolder{settingOf(FormField::LongTailLibrary).key};       // 编辑框12
inline const Text kLongTailCount{settingOf(FormField::LongTailCount).key};  // 长尾词调用数
inline const Text kInternalLinkCount{settingOf(FormField::InternalLinkCount).key};  // 内链调用数
inline const Text kGenerateCount{settingOf(FormField::GenerateCount).key};          // 生成数量
inline const Text kInterval{settingOf(FormField::Interval).key};                    // 间隔时间
inline const Text kCombo{choiceSetting().key};                                      // 组合框1
}  // namespace profile_key

// Stored booleans.
inline const Text kTextTrue = "\xD5\xE6";   // 真
inline const Text kTextFalse = "\xBC\xD9";  // 假

// A profile counts as complete from this many parts: the 8 of line 1 and the 13 of
// line 2 that every profile has held from the start. (A setting added to the table
// later must not make the profiles written before it incomplete.)
inline constexpr int kCompleteProfileParts = 21;

// A profile as read: the two lines and what readers take from them.
struct SiteProfile {
    Text text;  // the whole file text the lines were taken from
    Text line1;
    Text line2;
    TextList fields;  // line 1 split at "||"

    // Pieces of line 1 plus pieces of line 2, each split at "||" (a trailing
    // separator adds no piece, an empty line gives none).
    int partCount() const;
    bool isComplete() const { return partCount() >= kCompleteProfileParts; }
    // Field n (from 0) of line 1, empty when there is no such field.
    Text field(int n) const;
    // The text between key + "=" in line 2 and the next "||"; empty when not found.
    Text profileValue(const Text& key) const;
    // True exactly when profileValue(key) is "真".
    bool flag(const Text& key) const { return profileValue(key) == kTextTrue; }
};

// The profile folder and a profile's path: profileFolder and profilePath
// (foundation/run_dir_layout.h).

// False for a domain that cannot be one file name in the profile folder: empty, "."
// or "..", containing "/" or a NUL byte, or longer than a file name may be (with
// ".txt" and the temporary suffix of the atomic write, in UTF-8 bytes on disk).
bool isUsableDomainFileName(const Text& domain);

// The two lines writeProfile writes, joined by CR LF, without a trailing line break.
Text profileText(const SiteSettings& settings);

// Writes <run dir>/数据库/list/<settings.domain>.txt whole, creating or replacing it:
// the text goes to a new temporary file beside it, is flushed and renamed into place,
// so a reader never sees half a profile and a link at that name is replaced, never
// written through. False when the domain is not usable as a file name (nothing is
// written then) or the write fails.
bool writeProfile(const Text& runDir, const SiteSettings& settings);
// The same, telling why: 0 when written, EINVAL for a domain that is not usable as a
// file name, else the system's error number of the failed write.
int writeProfileStatus(const Text& runDir, const SiteSettings& settings);

// Reads the site's profile file: bytes up to the first NUL, line 1 and line 2 are the
// first two pieces split at CR LF. A missing or unreadable file gives an empty
// profile (part count 0).
SiteProfile readProfile(const Text& runDir, const Text& siteName);

// The generation pass's reading of a file text: blank lines are cleaned
// (cleanBlankLines) and line 1 and line 2 are taken with pickLine.
SiteProfile parseProfile(const Text& fileText);

// The value of key in any text ("key=" up to the next "||"); the task runner applies
// it to the whole file text.
Text profileValueIn(const Text& text, const Text& key);

// The form as loadSite fills it from a profile: the line-1 fields by position and the
// line-2 keys of the restored settings (选择框5 and 间隔时间 are not read: news
// follows 选择框6, the interval keeps the fresh default).
SiteSettings settingsFromProfile(const SiteProfile& profile);

}  // namespace qm
