// Every row of the settings table, walked: its value goes into the profile where the
// row says and comes back from it, its option on the command line reaches the form and
// the profile, and the usage lists it. A setting added to the table is tested here
// without a line of its own.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/site_command_line.h"
#include "engine/profile/site_profile.h"
#include "engine/run_fixture.h"
#include "foundation/gbk_literals.h"
#include "foundation/text_cleanup.h"
#include "site/save_rules.h"
#include "site/site_editor.h"

namespace qm {
namespace {

std::string utf8(std::string_view gbkText) {
    return gbk_to_utf8(Text(gbkText));
}

std::string rowName(const SettingRow& row) {
    return utf8(row.key);
}

// A value for the row that differs from its fresh one: a count within its range, a
// folder, or a text with a GBK trail byte that looks like "|" (中|).
Text otherValue(const SettingRow& row, std::size_t n) {
    switch (row.type) {
        case SettingType::Count:
            return to_text(row.maxCount - static_cast<int>(n));
        case SettingType::Folder:
            return "/f" + to_text(static_cast<int>(n));
        case SettingType::Choice:
            return QM_GBK(" 热门新闻");
        default:
            return "v" + to_text(static_cast<int>(n)) + "\x95\x7C";
    }
}

SiteSettings basicSettings() {
    SiteSettings s;
    for (const FormField field : kBasicFields) s.*settingOf(field).text = "b";
    s.domain = "table.test";
    return s;
}

TEST(SiteSettingsTable, EverySettingRoundTripsThroughTheProfile) {
    runtest::RunDir dir;
    int linePosition = 0;
    for (std::size_t n = 0; n < std::size(kSiteSettings); ++n) {
        const SettingRow& row = kSiteSettings[n];
        SCOPED_TRACE(rowName(row));
        SiteSettings s = basicSettings();
        Text stored;  // the text the profile holds for the row
        if (row.flag != nullptr) {
            s.*row.flag = !(s.*row.flag);
            stored = (s.*row.flag != row.mirrored) ? kTextTrue : kTextFalse;
        } else if (row.field != FormField::Domain) {
            s.*row.text = otherValue(row, n);
            stored = s.*row.text;
        } else {
            stored = s.domain;
        }
        ASSERT_TRUE(writeProfile(dir.runText(), s));
        const SiteProfile p = readProfile(dir.runText(), s.domain);
        EXPECT_TRUE(p.isComplete());
        if (row.line == 1) {
            EXPECT_EQ(p.field(linePosition++), stored);
        } else {
            EXPECT_EQ(p.profileValue(Text(row.key)), stored);
            // The generation pass's reading finds it too.
            EXPECT_EQ(profileValueIn(parseProfile(p.text).text, Text(row.key)), stored);
        }
        // Read back as the form is filled: what a loaded site restores comes back,
        // the rest keeps the fresh value.
        SiteSettings expected = s;
        if (!row.restored) expected.*row.text = SiteSettings().*row.text;
        EXPECT_EQ(settingsFromProfile(p), expected);
        // Line 2 holds one pair per row of line 2, in table order.
        if (row.line == 2) {
            const Text pair = Text(row.key) + "=" + stored + "||";
            EXPECT_NE(p.line2.find(pair), Text::npos);
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(linePosition), kBasicFields.size());
}

TEST(SiteSettingsTable, EveryProfileKeyIsWrittenOnceInTableOrder) {
    const Text text = profileText(basicSettings());
    const Text line2 = pickLine(text, 2);
    std::size_t at = 0;
    for (const SettingRow& row : kSiteSettings) {
        if (row.line != 2) continue;
        SCOPED_TRACE(rowName(row));
        const std::size_t found = line2.find(Text(row.key) + "=", at);
        ASSERT_NE(found, Text::npos);
        EXPECT_TRUE(found == 0 || line2.compare(found - 2, 2, "||") == 0);
        at = found + 1;
    }
    EXPECT_EQ(static_cast<int>(split_text(pickLine(text, 1), "||").size() +
                               split_text(line2, "||").size()),
              static_cast<int>(std::size(kSiteSettings)));
}

std::optional<SiteCommand> parse(std::vector<std::string> args, std::string& error) {
    std::vector<char*> argv;
    static char program[] = "quillmoor";
    static char site[] = "site";
    argv.push_back(program);
    argv.push_back(site);
    for (std::string& a : args) argv.push_back(a.data());
    return parseSiteCommand(static_cast<int>(argv.size()), argv.data(), 2, error);
}

TEST(SiteSettingsTable, EveryOptionReachesTheFormAndTheProfile) {
    runtest::RunDir dir;
    const std::string usage = siteUsage();
    int options = 0;
    for (std::size_t n = 0; n < std::size(kSiteSettings); ++n) {
        const SettingRow& row = kSiteSettings[n];
        if (row.option.empty()) continue;
        ++options;
        const std::string option(row.option);
        SCOPED_TRACE(option);
        // The usage names it.
        EXPECT_NE(usage.find(option + (row.valueName.empty() ? "" : " ")), std::string::npos);

        const Text value = row.field ? otherValue(row, n) : Text();
        std::vector<std::string> args = {"add", "a.test", "--run-dir", dir.run().string(), option};
        if (row.field) args.push_back(gbk_to_utf8(value));
        std::string error;
        const auto command = parse(args, error);
        ASSERT_TRUE(command) << error;

        // A form whose boxes are the opposite of what the option asks for.
        CommandForm form;
        const std::optional<FormCheck> box = row.field ? row.turnsOn : row.check;
        const bool on = row.field.has_value() || row.optionOn;
        if (box) form.setChecked(*box, !on);
        applySiteSettings(command->settings, form);
        if (box) {
            EXPECT_EQ(form.checked(*box), on);
        }

        const SiteSettings settings = readSettings(form);
        const Text profile = profileText(settings);
        if (row.field) {
            EXPECT_EQ(form.text(*row.field), value);
            EXPECT_EQ(settings.*row.text, value);
            const Text line = row.line == 2 ? Text(row.key) + "=" + value + "||" : value;
            EXPECT_NE(pickLine(profile, row.line).find(line), Text::npos);
        }
        if (box) {
            const SettingRow& boxRow = settingOf(*box);
            const Text stored = on ? kTextTrue : kTextFalse;
            EXPECT_NE(profile.find(Text(boxRow.key) + "=" + stored + "||"), Text::npos);
        }

        // A value goes into the profile as one piece: a count must be in its range
        // and no text may split the line.
        if (row.field) {
            const std::string bad = row.type == SettingType::Count
                                        ? std::to_string(row.maxCount + 1)
                                        : std::string("a||b");
            args.back() = bad;
            EXPECT_FALSE(parse(args, error));
            EXPECT_EQ(error.rfind(option, 0), 0u) << error;
        }
        // set refuses what only add may give.
        args[0] = "set";
        if (row.field) args.back() = gbk_to_utf8(value);
        EXPECT_EQ(parse(args, error).has_value(), !row.addOnly) << error;
    }
    EXPECT_GT(options, 0);
}

// A fresh command form, a fresh profile record and the window's fresh controls (the
// window's tests check its controls) hold the table's fresh values.
TEST(SiteSettingsTable, FreshFormsHoldTheTablesFreshValues) {
    CommandForm form;
    const SiteSettings fresh;
    for (const SettingRow& row : kSiteSettings) {
        SCOPED_TRACE(rowName(row));
        if (row.field) {
            EXPECT_EQ(form.text(*row.field), Text(row.fresh));
            EXPECT_EQ(fresh.*row.text, Text(row.fresh));
        }
        if (row.check) {
            EXPECT_EQ(form.checked(*row.check), row.freshOn);
            // A mirrored box is the opposite of the flag it shares.
            EXPECT_EQ(fresh.*row.flag != row.mirrored, row.freshOn);
        }
    }
}

}  // namespace
}  // namespace qm
