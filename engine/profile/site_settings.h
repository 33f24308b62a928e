// The settings of a site, declared once. Each row of kSiteSettings is one value the
// site's profile stores: where it goes in the profile (line 1 by position, line 2 as
// "key=value||"), its type and range, the value of a fresh window, the control of the
// settings form that holds it, what the operator reads for it, and its command-line
// option with the option's help. Everything that handles settings walks this table:
// the profile writer and reader (site_profile.h), the settings form port and the save
// rules (site/), the window's form (site/ui/), the site commands' options and their
// usage text (app/). Adding a setting is a row here (with its enumerator and its
// SiteSettings member) and, for the window, the place of its control.
//
// Texts in the table are GBK bytes in hex escapes with the characters in a comment
// (foundation/gbk_literals.h); option names and help are ASCII.
//
// Constant data and pure functions; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "foundation/text_kit.h"

namespace qm {

// The edit boxes of the settings form (and the loop interval's box beside it); the
// comment names the window control of each, which is also its profile key or name.
enum class FormField {
    Domain,              // 编辑框域名: the site's name everywhere
    Ip,                  // 编辑框IP
    InstallPath,         // 编辑框安装路径: parent folder of the site folder
    Template,            // 编辑框模板: template set name under 模板
    Title,               // 编辑框标题
    Keywords,            // 编辑框关键词
    Description,         // 编辑框描述
    Columns,             // 编辑框栏目
    InsertKeywordCount,  // 插入关键词数
    CustomLibrary,       // 编辑框8: custom article library folder
    LongTailLibrary,     // 编辑框12: long-tail word library
    LongTailCount,       // 长尾词调用数
    InternalLinkCount,   // 内链调用数
    GenerateCount,       // 生成数量
    Interval,            // 间隔时间: loop interval in minutes
};

// The check boxes of the settings form.
enum class FormCheck {
    News,            // 选择框6 "自动采集新闻"
    CustomArticles,  // 选择框5 "导入自定义文章"
    LongTail,        // 选择框1 "开启长尾词"
    InternalLinks,   // 选择框2 "文章插入内链"
    InsertKeywords,  // 插入关键词 "文章插入关键词"
};

// Every profile value as the window's controls hold it. Texts are GBK, stored as typed
// (numbers are not checked). A fresh record holds the table's fresh values.
struct SiteSettings {
    SiteSettings();

    // Line 1, by position.
    Text domain;         // 编辑框域名; also the file name
    Text ip;             // 编辑框IP
    Text installFolder;  // 编辑框安装路径: parent of the site folder
    Text templateName;   // 编辑框模板
    Text title;          // 编辑框标题
    Text keywords;       // 编辑框关键词 ("," separated)
    Text description;    // 编辑框描述
    Text columns;        // 编辑框栏目 ("," separated)

    // Line 2.
    bool news = false;           // 选择框6; 选择框5 is always written as its opposite
    bool longTail = false;       // 选择框1
    bool internalLinks = false;  // 选择框2
    bool keywordLinks = false;   // 插入关键词
    Text keywordLinkCount;       // 插入关键词数
    Text customFolder;           // 编辑框8: custom article library
    Text longTailFolder;         // 编辑框12: long-tail word library
    Text longTailCount;          // 长尾词调用数
    Text internalLinkCount;      // 内链调用数
    Text generateCount;          // 生成数量
    Text intervalMinutes;        // 间隔时间
    Text comboText;              // 组合框1: text of the selected item, empty for none

    bool operator==(const SiteSettings&) const = default;
};

enum class SettingType {
    Line,    // any one-line text
    Folder,  // a folder path; the command line stores a relative one made absolute
    Count,   // a whole number from 0 to maxCount (the window stores what is typed)
    Flag,    // a check box, stored as 真 or 假
    Choice,  // 组合框1, the category list: the text of the selected item
};

// The largest count a count setting takes.
inline constexpr int kMaxCount = 1000;

struct SettingRow {
    // The profile: line 1 holds its values by position, line 2 as "key=value||"; both
    // in table order.
    int line = 2;
    std::string_view key{};  // line 2: the key; line 1: the window control holding it
    SettingType type = SettingType::Line;

    // The record and the form. A text value has its field, a flag its check box.
    std::optional<FormField> field{};
    std::optional<FormCheck> check{};
    Text SiteSettings::*text = nullptr;  // Line, Folder, Count, Choice
    bool SiteSettings::*flag = nullptr;  // Flag
    // Written as the opposite of *flag and never read back (选择框5 is the other half
    // of 选择框6's choice).
    bool mirrored = false;
    // Loading a site puts the value into the form; false for the loop interval, which
    // is the window's own and only recorded in the profile.
    bool restored = true;
    std::string_view fresh{};  // the text of a fresh window
    bool freshOn = false;      // a flag's state in a fresh window
    // What the operator reads: a field's name in prompts, a check box's text (GBK).
    std::string_view name{};
    // A field's place on the form, top to bottom: the order in which a save looks for
    // a field it refuses.
    int formPlace = 0;
    int maxCount = kMaxCount;  // Count only

    // The site commands. A value's option fills its field and turns turnsOn on; a
    // flag's option sets its box to optionOn.
    std::string_view option{};     // "--title"; empty when the command line has none
    std::string_view valueName{};  // "TEXT" in the usage; the domain's is its word
    std::optional<FormCheck> turnsOn{};
    bool optionOn = true;
    bool addOnly = false;  // a site's identity: given to add, never changed by set
    std::string_view help{};
    int helpPlace = 0;  // place in the usage's list of settings (0: not listed)
};

// In the order the profile stores them.
inline constexpr SettingRow kSiteSettings[] = {
    // Line 1: the basic settings.
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xD3\xF2\xC3\xFB",  // 编辑框域名
     .field = FormField::Domain,
     .text = &SiteSettings::domain,
     .name = "\xD3\xF2\xC3\xFB",  // 域名
     .formPlace = 1,
     .valueName = "DOMAIN"},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\x49\x50",  // 编辑框IP
     .field = FormField::Ip,
     .text = &SiteSettings::ip,
     .name = "IP",
     .formPlace = 2,
     .option = "--ip",
     .valueName = "IP",
     .addOnly = true},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6",  // 编辑框安装路径
     .type = SettingType::Folder,
     .field = FormField::InstallPath,
     .text = &SiteSettings::installFolder,
     .name = "\xB0\xB2\xD7\xB0\xC2\xB7\xBE\xB6",  // 安装路径
     .formPlace = 3,
     .option = "--root",
     .valueName = "FOLDER",
     .addOnly = true},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xC4\xA3\xB0\xE5",  // 编辑框模板
     .field = FormField::Template,
     .text = &SiteSettings::templateName,
     .name = "\xC4\xA3\xB0\xE5",  // 模板
     .formPlace = 4,
     .option = "--template",
     .valueName = "NAME",
     .addOnly = true},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xB1\xEA\xCC\xE2",  // 编辑框标题
     .field = FormField::Title,
     .text = &SiteSettings::title,
     .name = "\xB1\xEA\xCC\xE2",  // 标题
     .formPlace = 5,
     .option = "--title",
     .valueName = "TEXT"},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xB9\xD8\xBC\xFC\xB4\xCA",  // 编辑框关键词
     .field = FormField::Keywords,
     .text = &SiteSettings::keywords,
     .name = "\xB9\xD8\xBC\xFC\xB4\xCA",  // 关键词
     .formPlace = 6,
     .option = "--keywords",
     .valueName = "TEXT"},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xC3\xE8\xCA\xF6",  // 编辑框描述
     .field = FormField::Description,
     .text = &SiteSettings::description,
     .name = "\xC3\xE8\xCA\xF6",  // 描述
     .formPlace = 7,
     .option = "--description",
     .valueName = "TEXT"},
    {.line = 1,
     .key = "\xB1\xE0\xBC\xAD\xBF\xF2\xC0\xB8\xC4\xBF",  // 编辑框栏目
     .field = FormField::Columns,
     .text = &SiteSettings::columns,
     .name = "\xC0\xB8\xC4\xBF",  // 栏目
     .formPlace = 8,
     .option = "--columns",
     .valueName = "TEXT"},

    // Line 2: the function settings.
    {.key = "\xD1\xA1\xD4\xF1\xBF\xF2\x36",  // 选择框6
     .type = SettingType::Flag,
     .check = FormCheck::News,
     .flag = &SiteSettings::news,
     .freshOn = true,
     .name = "\xD7\xD4\xB6\xAF\xB2\xC9\xBC\xAF\xD0\xC2\xCE\xC5",  // 自动采集新闻
     .option = "--news",
     .help = "a news site again (set)",
     .helpPlace = 2},
    {.key = "\xD1\xA1\xD4\xF1\xBF\xF2\x35",  // 选择框5
     .type = SettingType::Flag,
     .check = FormCheck::CustomArticles,
     .flag = &SiteSettings::news,
     .mirrored = true,
     .name = "\xB5\xBC\xC8\xEB\xD7\xD4\xB6\xA8\xD2\xE5\xCE\xC4\xD5\xC2"},  // 导入自定义文章
    {.key = "\xD1\xA1\xD4\xF1\xBF\xF2\x31",                                // 选择框1
     .type = SettingType::Flag,
     .check = FormCheck::LongTail,
     .flag = &SiteSettings::longTail,
     .name = "\xBF\xAA\xC6\xF4\xB3\xA4\xCE\xB2\xB4\xCA",  // 开启长尾词
     .option = "--no-long-tail",
     .optionOn = false},
    {.key = "\xD1\xA1\xD4\xF1\xBF\xF2\x32",  // 选择框2
     .type = SettingType::Flag,
     .check = FormCheck::InternalLinks,
     .flag = &SiteSettings::internalLinks,
     .name = "\xCE\xC4\xD5\xC2\xB2\xE5\xC8\xEB\xC4\xDA\xC1\xB4",  // 文章插入内链
     .option = "--no-internal-links",
     .optionOn = false},
    {.key = "\xB2\xE5\xC8\xEB\xB9\xD8\xBC\xFC\xB4\xCA",  // 插入关键词
     .type = SettingType::Flag,
     .check = FormCheck::InsertKeywords,
     .flag = &SiteSettings::keywordLinks,
     .name = "\xCE\xC4\xD5\xC2\xB2\xE5\xC8\xEB\xB9\xD8\xBC\xFC\xB4\xCA",  // 文章插入关键词
     .option = "--no-keyword-links",
     .optionOn = false},
    {.key = "\xB2\xE5\xC8\xEB\xB9\xD8\xBC\xFC\xB4\xCA\xCA\xFD",  // 插入关键词数
     .type = SettingType::Count,
     .field = FormField::InsertKeywordCount,
     .text = &SiteSettings::keywordLinkCount,
     .fresh = "1",
     .name = "\xB2\xE5\xC8\xEB\xB9\xD8\xBC\xFC\xB4\xCA\xCA\xFD",  // 插入关键词数
     .formPlace = 14,
     .option = "--keyword-links",
     .valueName = "N",
     .turnsOn = FormCheck::InsertKeywords,
     .help = "N keywords per article",
     .helpPlace = 6},
    {.key = "\xB1\xE0\xBC\xAD\xBF\xF2\x38",  // 编辑框8
     .type = SettingType::Folder,
     .field = FormField::CustomLibrary,
     .text = &SiteSettings::customFolder,
     .name = "\xCE\xC4\xD5\xC2\xBF\xE2\xC2\xB7\xBE\xB6",  // 文章库路径
     .formPlace = 10,
     .option = "--custom-library",
     .valueName = "DIR",
     .turnsOn = FormCheck::CustomArticles,
     .help = "a custom-article site fed from DIR (a news site otherwise)",
     .helpPlace = 1},
    {.key = "\xB1\xE0\xBC\xAD\xBF\xF2\x31\x32",  // 编辑框12
     .type = SettingType::Folder,
     .field = FormField::LongTailLibrary,
     .text = &SiteSettings::longTailFolder,
     .name = "\xB3\xA4\xCE\xB2\xB4\xCA\xBF\xE2\xC2\xB7\xBE\xB6",  // 长尾词库路径
     .formPlace = 12,
     .option = "--long-tail",
     .valueName = "DIR",
     .turnsOn = FormCheck::LongTail,
     .help = "long-tail words from DIR",
     .helpPlace = 3},
    {.key = "\xB3\xA4\xCE\xB2\xB4\xCA\xB5\xF7\xD3\xC3\xCA\xFD",  // 长尾词调用数
     .type = SettingType::Count,
     .field = FormField::LongTailCount,
     .text = &SiteSettings::longTailCount,
     .fresh = "3",
     .name = "\xB3\xA4\xCE\xB2\xB4\xCA\xB5\xF7\xD3\xC3\xCA\xFD",  // 长尾词调用数
     .formPlace = 11,
     .option = "--long-tail-count",
     .valueName = "N",
     .help = "long-tail words per article",
     .helpPlace = 4},
    {.key = "\xC4\xDA\xC1\xB4\xB5\xF7\xD3\xC3\xCA\xFD",  // 内链调用数
     .type = SettingType::Count,
     .field = FormField::InternalLinkCount,
     .text = &SiteSettings::internalLinkCount,
     .fresh = "2",
     .name = "\xC4\xDA\xC1\xB4\xB5\xF7\xD3\xC3\xCA\xFD",  // 内链调用数
     .formPlace = 13,
     .option = "--internal-links",
     .valueName = "N",
     .turnsOn = FormCheck::InternalLinks,
     .help = "N internal links per article",
     .helpPlace = 5},
    {.key = "\xC9\xFA\xB3\xC9\xCA\xFD\xC1\xBF",  // 生成数量
     .type = SettingType::Count,
     .field = FormField::GenerateCount,
     .text = &SiteSettings::generateCount,
     .fresh = "20",
     .name = "\xC9\xFA\xB3\xC9\xCA\xFD\xC1\xBF",  // 生成数量
     .formPlace = 9,
     .option = "--count",
     .valueName = "N",
     .help = "articles per pass",
     .helpPlace = 7},
    {.key = "\xBC\xE4\xB8\xF4\xCA\xB1\xBC\xE4",  // 间隔时间
     .field = FormField::Interval,
     .text = &SiteSettings::intervalMinutes,
     .restored = false,
     .fresh = "60",
     .name = "\xD1\xAD\xBB\xB7\xB9\xD2\xBB\xFA\xBC\xE4\xB8\xF4",  // 循环挂机间隔
     .formPlace = 15},
    {.key = "\xD7\xE9\xBA\xCF\xBF\xF2\x31",  // 组合框1
     .type = SettingType::Choice,
     .text = &SiteSettings::comboText},
};

// The row of a field, of a check box, and of the category list.
constexpr const SettingRow& settingOf(FormField field) {
    for (const SettingRow& row : kSiteSettings)
        if (row.field == field) return row;
    return kSiteSettings[0];  // every field has a row (checked below)
}
constexpr const SettingRow& settingOf(FormCheck box) {
    for (const SettingRow& row : kSiteSettings)
        if (row.check == box) return row;
    return kSiteSettings[0];
}
constexpr const SettingRow& choiceSetting() {
    for (const SettingRow& row : kSiteSettings)
        if (row.type == SettingType::Choice) return row;
    return kSiteSettings[0];
}

// How many rows have a field, a check box; and how many lie in line 1.
inline constexpr std::size_t kFormFieldCount = static_cast<std::size_t>(
    std::count_if(std::begin(kSiteSettings), std::end(kSiteSettings),
                  [](const SettingRow& s) { return s.field.has_value(); }));
inline constexpr std::size_t kFormCheckCount = static_cast<std::size_t>(
    std::count_if(std::begin(kSiteSettings), std::end(kSiteSettings),
                  [](const SettingRow& s) { return s.check.has_value(); }));
inline constexpr std::size_t kLineOneCount =
    static_cast<std::size_t>(std::count_if(std::begin(kSiteSettings), std::end(kSiteSettings),
                                           [](const SettingRow& s) { return s.line == 1; }));

namespace site_settings_detail {

// Every field (and every check box) has exactly one row, and the enumerators run from
// 0 without a gap; line 1 comes first; a row's value has the member its type needs.
constexpr bool tableIsWhole() {
    std::array<int, kFormFieldCount> fields{};
    std::array<int, kFormCheckCount> checks{};
    bool lineTwoSeen = false;
    for (const SettingRow& s : kSiteSettings) {
        if (s.field) {
            const auto n = static_cast<std::size_t>(*s.field);
            if (n >= fields.size() || fields[n]++ != 0 || s.text == nullptr) return false;
        }
        if (s.check) {
            const auto n = static_cast<std::size_t>(*s.check);
            if (n >= checks.size() || checks[n]++ != 0) return false;
        }
        if ((s.type == SettingType::Flag) != (s.flag != nullptr && s.check.has_value()))
            return false;
        if (s.type == SettingType::Choice && (s.text == nullptr || s.field)) return false;
        if (s.line == 1 && (lineTwoSeen || !s.field)) return false;
        lineTwoSeen = lineTwoSeen || s.line == 2;
    }
    return true;
}
static_assert(tableIsWhole(), "kSiteSettings: a field or check box without its one row");

// The fields of the rows keep accepts, in table order or (inFormOrder) by formPlace
// (each field has a place of its own).
template <std::size_t N, class Keep>
constexpr std::array<FormField, N> fieldsWhere(Keep keep, bool inFormOrder) {
    std::array<const SettingRow*, N> rows{};
    std::size_t n = 0;
    for (const SettingRow& s : kSiteSettings)
        if (s.field && keep(s)) rows[n++] = &s;
    if (inFormOrder) {
        std::sort(rows.begin(), rows.end(),
                  [](const auto* a, const auto* b) { return a->formPlace < b->formPlace; });
    }
    std::array<FormField, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = *rows[i]->field;
    return out;
}

}  // namespace site_settings_detail

// Every field, in the order of the form (the eight basic fields first).
inline constexpr std::array<FormField, kFormFieldCount> kFormFields =
    site_settings_detail::fieldsWhere<kFormFieldCount>([](const SettingRow&) { return true; },
                                                       true);

// The basic fields, in the order the editor checks them and the profile stores them
// (line 1); the first four are the identity fields.
inline constexpr std::array<FormField, kLineOneCount> kBasicFields =
    site_settings_detail::fieldsWhere<kLineOneCount>(
        [](const SettingRow& s) { return s.line == 1; }, false);

}  // namespace qm
