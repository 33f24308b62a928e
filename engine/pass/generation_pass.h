// GenerationPass: the step of a task pass that publishes articles. For every site of
// the site list that belongs to the mode it takes up to 生成数量 articles (news mode:
// at random from the ArticleQueue that collection left; custom-article mode: the
// first files of the site's own library folder), stores one record per article in
// the site database, reads the newest and a random selection back into
// LatestArticles and RandomArticles, and rebuilds the site's article pages, column
// pages and home page in <install folder>/<domain>/, logging every file written.
//
// Nothing taken is lost, and nothing is published twice, whatever stops a pass. A site
// takes articles only when it can turn them into pages (its article template exists,
// its database has the fields, its html folder takes files; each reason it cannot is
// logged). Its records are stored by one update(), all or none, each with a note of
// the page it is owed (engine/store/site_database.h). Pages are written whole (temporary
// file and rename) for every owed record, those of this pass and any an interrupted
// pass left, however many were taken. Nothing of this waits for the disk: the site
// databases keep a write-ahead log that is made durable with everything else at the
// pass's flush point, one flush of each file system involved, after every site is
// published. Only then are the custom articles' library files let go (taken by a
// rename, compared, removed: engine/pass/library_release.h), a second flush makes the
// removals durable, and the notes are dropped. A library file named by a note is never
// taken again. A stop or crash at any point leaves either the state before or notes
// that the next pass completes.
// A library file that cannot be read (not a regular file, a name that does not
// survive the GBK round trip) is reported and left alone. A profile whose domain or
// template name is not one file name, or whose install folder is empty, is skipped as
// incomplete, so a hand-edited profile cannot lead the pass out of the site folder.
//
// Failures of writes, saves and removals are logged as "错误提示：<path> <action>：
// <reason>" and counted in the run's failures. Each site served, the articles it took,
// the pages it wrote and its failures go into the run's pass report. The first visit
// of a site folder in a process removes the temporary files a crashed process left
// there.
//
// A requested stop (scope.stop) is honoured between articles and between pages:
// the pass returns at once, a site whose records were not yet stored stores none,
// no page is left half-written, and what stored records are still owed is finished
// by the next pass. Every wait goes through the run's clock; the settle pauses (the
// second after opening a site database, 10 ms per article) through RunContext::pause.
//
// Runs on the task worker; it uses the context's queue, result tables and database
// objects, which belong to the worker while the run is active.
#pragma once

#include "engine/pages/page_render.h"
#include "engine/pass/site_job.h"
#include "engine/run/run_context.h"
#include "foundation/text_kit.h"

namespace qm {

void runGenerationPass(WorkerScope& scope, GenerationMode mode);

}  // namespace qm
