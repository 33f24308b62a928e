// The site commands: the site editor (site/site_editor.h) on the command line, for a
// run directory on a machine without a display.
//
//     quillmoor site list | show DOMAIN | add DOMAIN ... | set DOMAIN ... | remove DOMAIN
//     quillmoor site rebuild DOMAIN | --all    (app/site_rebuild_command.h)
//
// (app/site_command_line.h has the options.) add, set and remove are the editor's
// saveSite and deleteSite over a CommandForm that holds what the window's form would:
// add starts from a fresh window's form, set from the site loaded as loadSite fills the
// form. So every rule, prompt, provisioning step and profile byte is the editor's; the
// commands add only their own refusals "该网站已存在" (add of a domain that has a
// profile) and "未找到网站：<domain>" (show, set or remove of one that has none). A
// profile or database that cannot be written, and a refusal of the web-server tool,
// are the editor's failures ("修改失败：", "创建失败：", "删除失败：" with the path and
// the reason, or the tool's own words): nothing is reported done then. list prints
// "<serial>\t<domain>" per site in grid order and show the profile as "name=value"
// lines, both UTF-8 on standard output.
//
// Messages (the editor's prompts and log lines, and the commands' own) go to standard
// error as UTF-8, one line each. Exit status: 0 done, 1 refused, 2 bad usage.
//
// The commands are the editor, not a runner: they take no run-directory lock and work
// beside a window or a headless loop serving the same run directory (which serves
// what they changed from its next pass on). Operations of the web-server tool take
// turns with the window's through the binder's lock. SIGINT, SIGTERM or SIGHUP while
// the tool runs stop it (it undoes its unfinished change); the command then prints
// "已经停止" and tells by its status whether the site exists as asked.
#pragma once

#include <cstdio>
#include <stop_token>

#include "app/site_command_line.h"

namespace qm {

// argv[1] is "site". Takes the process's stop signals while a command runs.
int runSiteCommand(int argc, char** argv);

// Runs a parsed command (not Help); stop ends a web-server operation as a signal does.
int runSiteCommandWith(const SiteCommand& command, std::FILE* out, std::FILE* err,
                       std::stop_token stop = {});

}  // namespace qm
