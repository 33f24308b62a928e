#include "site/site_editor.h"

#include <cerrno>

#include "engine/profile/site_list.h"
#include "engine/store/site_database.h"
#include "foundation/failure_actions.h"
#include "foundation/failure_text.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/status.h"
#include "site/site_provision.h"

namespace qm {

const Text kPickFolderTitle = utf8_to_gbk("请选择要抽取的文件目录！");

namespace {

using std::chrono::milliseconds;

// Column 1 of a grid row; empty for a row the grid does not have.
Text siteNameAt(SiteList& sites, int row) {
    if (row < 0 || row >= sites.rowCount()) return Text();
    return sites.cell(row, 1);
}

// How often name occurs in text, ASCII letters compared without regard to case,
// occurrences not overlapping.
int occurrences(const Text& text, const Text& name) {
    if (name.empty()) return 0;
    const Text rest = replace_text(text, name, "", 1, -1, false);
    return (byte_length(text) - byte_length(rest)) / byte_length(name);
}

// The first item of list that begins with prefix, ASCII case ignored; -1 when none.
int firstItemBeginningWith(const TextList& items, const Text& prefix) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (find_text(items[i], prefix, 1, true) == 1 || prefix.empty()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

Text writeFailure(const Text& path, int error) {
    return failureText(
        Status::failure(path, failure_action::kWriteFailed, failure_reason(error), error));
}

SiteSettings readSettings(SiteForm& form) {
    SiteSettings s;
    for (const SettingRow& row : kSiteSettings) {
        if (row.mirrored) continue;  // 选择框5 is read for the save request only
        if (row.field) {
            s.*row.text = form.text(*row.field);
        } else if (row.check) {
            s.*row.flag = form.checked(*row.check);
        } else if (row.type == SettingType::Choice) {
            const TextList items = form.comboItems();
            const int index = form.comboIndex();
            s.*row.text =
                index >= 0 && index < static_cast<int>(items.size()) ? items[index] : Text();
        }
    }
    return s;
}

void newSite(SiteEditorContext& ctx, std::stop_token stop) {
    if (stop.stop_requested()) return;
    for (const FormField field :
         {FormField::Domain, FormField::Template, FormField::Title, FormField::Keywords,
          FormField::Description, FormField::Columns}) {
        ctx.form.setText(field, Text());
    }
    ctx.form.setIdentityLocked(false);
}

SaveRequest readSaveRequest(SiteForm& form) {
    SaveRequest request;
    request.settings = readSettings(form);
    request.customArticles = form.checked(FormCheck::CustomArticles);
    for (const FormField field : kSavedFields) {
        if (!form.textFitsGbk(field)) request.unsavableFields.push_back(field);
    }
    return request;
}

void tell(SiteEditorContext& ctx, const Text& text) {
    if (!ctx.stop.stop_requested()) ctx.log.show_prompt(text);
}

void saveSite(SiteEditorContext& ctx) {
    // One reading of the form: what is checked is exactly what gets written.
    const SaveRequest request = readSaveRequest(ctx.form);
    const Text refusal = saveRefusal(ctx.runDir, request);
    if (!refusal.empty()) {
        tell(ctx, refusal);
        ctx.form.setSaveEnabled(true);
        return;
    }
    if (file_exists(profilePath(ctx.runDir, request.settings.domain))) {
        updateProfile(ctx, request.settings);
        return;
    }
    createSite(ctx, request.settings);
}

void updateProfile(SiteEditorContext& ctx) {
    updateProfile(ctx, readSettings(ctx.form));
}

void updateProfile(SiteEditorContext& ctx, const SiteSettings& settings) {
    if (const int error = writeProfileStatus(ctx.runDir, settings); error != 0) {
        // Nothing was written: the profile on disk is the one it was.
        tell(ctx,
             QM_GBK("修改失败：") + writeFailure(profilePath(ctx.runDir, settings.domain), error));
        ctx.form.setSaveEnabled(true);
        return;
    }
    ctx.clock.wait_for(milliseconds(20), std::stop_token{});
    refreshSiteList(ctx);
    keepCursorOnFormSite(ctx);
    tell(ctx, QM_GBK("修改成功"));
    ctx.form.setSaveEnabled(true);
}

void loadSite(SiteEditorContext& ctx, std::stop_token stop) {
    const Text name = siteNameAt(ctx.sites, ctx.form.selectedSiteRow());
    if (name.empty() || stop.stop_requested()) return;
    const SiteProfile profile = readProfile(ctx.runDir, name);
    if (!profile.isComplete()) {
        tell(ctx, QM_GBK("配置数据不完整"));
        return;
    }
    if (stop.stop_requested()) return;

    // The settings the profile restores, into their controls in profile order.
    const SiteSettings settings = settingsFromProfile(profile);
    SiteForm& form = ctx.form;
    for (const SettingRow& row : kSiteSettings) {
        if (!row.restored) continue;
        if (row.field) {
            form.setText(*row.field, settings.*row.text);
        } else if (row.check) {
            form.setChecked(*row.check, settings.*row.flag != row.mirrored);
        } else if (row.type == SettingType::Choice) {
            const int item = firstItemBeginningWith(form.comboItems(), settings.*row.text);
            if (item >= 0) form.setComboIndex(item);
        }
    }
    form.setIdentityLocked(true);
}

Text siteAtCursor(SiteEditorContext& ctx) {
    return siteNameAt(ctx.sites, ctx.form.selectedSiteRow());
}

void deleteSite(SiteEditorContext& ctx) {
    deleteSite(ctx, siteAtCursor(ctx));
}

void deleteSite(SiteEditorContext& ctx, const Text& name) {
    if (name.empty()) {
        tell(ctx, QM_GBK("未选中网站"));
        return;
    }
    // A profile that could not be removed once the web server has let the site go
    // would leave a site that can neither be served nor removed again: the profile
    // folder must take the removal before the web server is asked.
    const Text folder = profileFolder(ctx.runDir);
    const Text removeFailed = failure_action::kRemoveFailed + QM_GBK("：");
    if (const Status probed = checkPageFolder(folder); !probed) {
        tell(ctx, removeFailed + failureText(probed));
        return;
    }
    if (const BinderResult deleted = ctx.binder.deleteWebSite(name, ctx.stop); !deleted) {
        tell(ctx, removeFailed + deleted.reason);
        return;
    }
    const Text profile = profilePath(ctx.runDir, name);
    if (const Status removed = deleteFile(profile); !removed && removed.code() != ENOENT) {
        tell(ctx, removeFailed + failureText(removed.withAction(failure_action::kCannotRemove)));
        return;
    }
    for (int r = 0; r < ctx.sites.rowCount(); ++r) {
        if (occurrences(ctx.sites.cell(r, 1), name) == 1) {
            ctx.sites.removeRow(r);
            break;
        }
    }
    const Text database = siteDatabasePath(ctx.runDir, name);
    TextList databaseFiles = {database};
    for (const Text& log : databaseLogFiles(database)) databaseFiles.push_back(log);
    for (const Text& file : databaseFiles) {
        if (const Status removed = deleteFile(file); !removed && removed.code() != ENOENT) {
            // The site is gone; only its database is left behind.
            tell(ctx, removeFailed + failureText(removed.withAction(failure_action::kCannotRemove)));
            refreshSiteList(ctx);
            keepCursorOnFormSite(ctx);
            return;
        }
    }
    tell(ctx, QM_GBK("删除成功"));
    refreshSiteList(ctx);
    keepCursorOnFormSite(ctx);
}

void refreshSiteList(SiteEditorContext& ctx) {
    const int n = refreshSiteList(ctx.sites, ctx.runDir);
    // Deletions remove grid rows, so a grid can end up with fewer rows than there are
    // profile files; it then grows so that every site is listed (and run).
    if (n > ctx.sites.rowCount()) {
        ctx.sites.setRowCount(n);
        refreshSiteList(ctx.sites, ctx.runDir);
    }
}

void keepCursorOnFormSite(SiteEditorContext& ctx) {
    const Text shown = ctx.form.text(FormField::Domain);
    int row = -1;
    if (!shown.empty()) {
        const TextList names = ctx.sites.siteNames();
        for (std::size_t r = 0; r < names.size(); ++r) {
            if (names[r] == shown) {
                row = static_cast<int>(r);
                break;
            }
        }
    }
    ctx.form.setSelectedSiteRow(row);
}

void pickFolder(SiteForm& form, FormField target, const Text& chosenPath) {
    form.setText(target, chosenPath);
}

void modeBoxClicked(SiteForm& form, FormCheck clicked) {
    if (!form.checked(clicked)) return;
    if (clicked == FormCheck::CustomArticles) form.setChecked(FormCheck::News, false);
    if (clicked == FormCheck::News) form.setChecked(FormCheck::CustomArticles, false);
}

void categoryChanged(SiteForm& form, RunLogPort& log, int index) {
    if (index >= 2) {
        log.show_prompt(QM_GBK("当前只开放 新闻类 文章，其他类型文章即将开放"));
        const int news = firstItemBeginningWith(form.comboItems(), QM_GBK(" 热门新闻"));
        if (news >= 0) form.setComboIndex(news);
    }
    form.focusFunctionHeading();
}

}  // namespace qm
