#include "site/site_provision.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/layout/site_layout.h"
#include "engine/pages/page_render.h"
#include "engine/profile/site_list.h"
#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"
#include "foundation/safe_files.h"

namespace qm {

namespace {

using std::chrono::milliseconds;

void waitMs(Clock& clock, int ms) {
    clock.wait_for(milliseconds(ms), std::stop_token{});
}

// The entries of one folder, split into plain files and sub-folders, each in the
// order the file system lists them. A symbolic link to a folder counts as a folder
// that is not descended into, so a link cycle cannot make the copy endless.
struct FolderEntries {
    TextList files;
    TextList folders;
    std::vector<bool> descend;
};

FolderEntries listEntries(const Text& folder) {
    namespace fs = std::filesystem;
    FolderEntries entries;
    std::error_code ec;
    fs::directory_iterator it(native_path(folder), ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        const Text name = text_path(entry.path().filename().string());
        std::error_code typeEc;
        const bool isLink = entry.is_symlink(typeEc);
        if (entry.is_directory(typeEc)) {
            entries.folders.push_back(name);
            entries.descend.push_back(!isLink && name.front() != '.');
        } else if (entry.is_regular_file(typeEc)) {
            entries.files.push_back(name);
        }
    }
    return entries;
}

// A site the web server took whose database or profile could not be written: without
// its profile the site could be neither served nor removed, so the web server lets it
// go again and the database made for it goes too (the site folder and template copy
// stay, as a removed site's folder does). Shows "创建失败：" + what failed.
void failCreation(SiteEditorContext& ctx, const Text& domain, const Text& database,
                  const Text& what) {
    Text prompt = QM_GBK("创建失败：") + what;
    // Not stoppable: a half-made site must not stay registered.
    if (const BinderResult undone = ctx.binder.deleteWebSite(domain, std::stop_token{}); !undone)
        prompt += QM_GBK("；网站管理工具未能撤销注册：") + undone.reason;
    if (!database.empty()) {
        delete_file(database);
        for (const Text& log : databaseLogFiles(database)) delete_file(log);
    }
    tell(ctx, prompt);
}

bool isSymbolicLink(const Text& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(native_path(path), ec));
}

Text withSeparator(const Text& folder) {
    const Text sep(kPathSeparator);
    if (folder.size() >= sep.size() &&
        folder.compare(folder.size() - sep.size(), sep.size(), sep) == 0) {
        return folder;
    }
    return folder + sep;
}

}  // namespace

Text siteFolderPath(const Text& installFolder, const Text& domain) {
    return siteFolder(installFolder, domain);
}

void createSite(SiteEditorContext& ctx) {
    createSite(ctx, readSettings(ctx.form));
}

void createSite(SiteEditorContext& ctx, const SiteSettings& settings) {
    const Text& domain = settings.domain;
    const Text siteFolder = siteFolderPath(settings.installFolder, domain);

    // The template set is copied into a folder the web server serves: a name that is
    // not one folder under 模板 would publish whatever it leads to.
    if (!isUsableTemplateName(settings.templateName)) {
        tell(ctx, kBadTemplatePrompt);
    } else if (const BinderResult created = ctx.binder.createWebSite(
                   siteFolder, domain, domain, settings.ip, "80", true, ctx.stop);
               !created) {
        tell(ctx, QM_GBK("创建失败：") + created.reason);
    } else {
        ctx.log.append_log(QM_GBK("绑定IIS\r\n"));
        ctx.log.append_log(QM_GBK("创建网站路径\r\n"));
        const Text database = siteDatabasePath(ctx.runDir, domain);
        // A log an earlier database of this name left would be applied to the new one.
        int copyError = 0;
        for (const Text& log : databaseLogFiles(database))
            if (const Status removed = deleteFile(log);
                !removed && removed.code() != ENOENT && copyError == 0)
                copyError = removed.code();
        if (copyError == 0)
            copyError = copy_file_replace(native_path(emptyDatabasePath(ctx.runDir)),
                                          native_path(database), true);
        if (copyError != 0) {
            failCreation(ctx, domain, Text(), writeFailure(database, copyError));
        } else {
            make_directory(siteFolder);
            waitMs(ctx.clock, 50);
            make_directory(imageFolder(settings.installFolder, domain));
            make_directory(articlePageFolder(settings.installFolder, domain));
            make_directory(columnPageFolder(settings.installFolder, domain));
            waitMs(ctx.clock, 50);
            ctx.log.append_log(QM_GBK("复制模板文件\r\n"));
            copyFolderTree(templateSetPath(ctx.runDir, settings.templateName), siteFolder);
            waitMs(ctx.clock, 100);
            ctx.log.append_log(QM_GBK("保存配置\r\n"));
            if (const int error = writeProfileStatus(ctx.runDir, settings); error != 0) {
                failCreation(ctx, domain, database,
                             writeFailure(profilePath(ctx.runDir, domain), error));
            } else {
                ctx.log.append_log(QM_GBK("恭喜你：网站配置成功\r\n"));
                tell(ctx, QM_GBK("恭喜你：网站配置成功"));
                refreshSiteList(ctx);
                ctx.sites.appendRow();
                for (const FormField field : kBasicFields) ctx.form.setText(field, Text());
                keepCursorOnFormSite(ctx);
            }
        }
    }
    ctx.form.processEvents();
    ctx.form.setSaveEnabled(true);
}

void copyFolderTree(const Text& source, const Text& destination) {
    const Text from = withSeparator(source);
    const FolderEntries entries = listEntries(from);

    Text to = destination;
    if (entries.files.empty()) make_directory(to);
    for (const Text& name : entries.files) {
        make_directory(to);
        to = withSeparator(to);
        copy_file(from + name, to + name);
    }
    for (std::size_t i = 0; i < entries.folders.size(); ++i) {
        const Text& name = entries.folders[i];
        to = withSeparator(to);
        // A link in the site folder under a sub-folder's name is not followed: the
        // copy would land wherever it points.
        if (entries.descend[i] && !isSymbolicLink(to + name))
            copyFolderTree(from + name, to + name);
        make_directory(to + name);
    }
}

}  // namespace qm
