// What the generation pass and the site rebuild share of a site: its profile read into
// the values pages are made from (SiteJob), its database opened as the pass keeps it,
// the result tables read, and pages written whole through the run's file-system port
// and logged. Runs on the task worker (or the one thread that owns the run context).
#pragma once

#include <optional>

#include "engine/pages/page_render.h"
#include "engine/run/run_context.h"
#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

enum class GenerationMode {
    News,    // sites whose 选择框6 is 真; articles from the pool
    Custom,  // sites whose 选择框5 is 真; articles from the site's library folder
};

// A site with a usable profile.
struct SiteJob {
    SiteValues values;
    Text installFolder;
    Text customFolder;
    int wanted = 0;           // 生成数量
    bool newsSite = false;    // 选择框6
    bool customSite = false;  // 选择框5
};

// Reads and checks the site's profile; nothing when the site is skipped (with the log
// line "错误提示：<name> 配置不完整" where one is due). With a mode, a site of the other
// kind is skipped silently; without, any kind is read. A profile whose domain or
// template name is not one file name, or whose install folder is empty, is incomplete.
std::optional<SiteJob> readSite(WorkerScope& scope, std::optional<GenerationMode> mode,
                                const Text& name);

// The long-tail word list of a long-tail folder: the words of one of its "*.txt"
// files picked at random (split at CR LF), or none when the folder holds no such
// file or the picked file is larger than 50 MB.
TextList longTailWords(const Text& folder);

// Opens the site database at path through the run's VFS, held by this connection alone
// until closed (DbConnection::setExclusive: no log index file to map and lock), with
// deferred durability (a database that refuses it keeps durable commits, which is only
// slower). Whatever else reads the database (the site index) waits for the close.
Status openDeferred(WorkerScope& scope, DbConnection& connection, const Text& path);

// Reads the newest and a random selection of the open site database's records into
// LatestArticles and RandomArticles (top 300 for news, 500 for custom articles).
void readResultTables(WorkerScope& scope, bool news);

// Writes a page whole (a temporary file beside it, renamed over it) through the run's
// file-system port, unflushed: the caller's flush point makes it durable. A failure is
// (path, 写入失败, reason). Safe from several threads when the port is.
Status writePageThroughPort(FileSystem& fs, const Text& path, const RenderedPage& page);

// Writes one page whole and logs it with logLine (counted in the pass report); a page
// that cannot be written is reported instead.
void writePage(WorkerScope& scope, const RenderedPage& page, const Text& path, const Text& logLine);

// The column pages and the home page of the site, from the result tables. False when
// stopped.
bool writeListPages(WorkerScope& scope, const SiteJob& job, const TemplateSet& templates);

}  // namespace qm
