// Site provisioning: what saving a new domain does. createSite refuses a template name
// that is not one folder name under 模板 (kBadTemplatePrompt, nothing is created),
// registers the site with the web server through the binder and, only when that
// succeeded, copies the
// empty database to <run dir>/数据库/<domain>.mdb, creates the site folder
// <install folder>/<domain> with images, html and list, copies the template set
// <run dir>/模板/<template> into it, writes the profile, reports success, refreshes
// the grid and clears the basic fields.
//
// createSite runs on the save worker (see site/site_editor.h) and blocks while the
// administration tool runs. copyFolderTree is a plain recursive copy usable from any
// thread.
#pragma once

#include "engine/store/site_database.h"
#include "site/site_editor.h"

namespace qm {

// The paths createSite works with are those of foundation/run_dir_layout.h
// (templateSetPath, emptyDatabasePath, siteDatabasePath) and of engine/layout/site_layout.h.
Text siteFolderPath(const Text& installFolder, const Text& domain);  // <install>/<domain>

// Creates the site of the form's domain; "恭喜你：网站配置成功", kBadTemplatePrompt or
// "创建失败：" and why: the web-server tool's reason (nothing is created), or the site
// database or profile that could not be written (writeFailure: its path and the
// system's reason; the web server then lets the site go again and the database made
// for it is removed). After a creation the form shows no site, so the grid's cursor is
// taken off every row. Enables the save button at the end on every path.
//
// The empty database and the template files are copied under temporary names and
// renamed into place, so a link planted under a name in the run directory or the site
// folder is replaced, never written through; a link under a sub-folder's name in the
// site folder is not descended into.
void createSite(SiteEditorContext& ctx);
// The same for settings the caller has already read (and checked) from the form, so
// the site is created exactly from what was validated.
void createSite(SiteEditorContext& ctx, const SiteSettings& settings);

// Copies every file of source into destination and descends into its sub-folders;
// a sub-folder whose name begins with "." is created empty. Folders are made one level
// at a time (destination's parent must exist); existing files are replaced (never
// written through a link), and a destination sub-folder that is a symbolic link is
// not copied into.
void copyFolderTree(const Text& source, const Text& destination);

}  // namespace qm
