// Parallel extraction: the article pages of a stretch of the queue's links fetched
// over up to ctx.connections connections at once, with exactly the result of the walk
// that takes one row after the other (extractArticle for link first, first + 1, ...,
// or the row's carried article stored without a request, until collectedCount
// reaches collectTarget or the pool fails).
//
// Pages arrive in any order; articles are stored, counted and logged ("采集内容<n>：
// <title>") strictly in row order, so a later row still replaces an earlier one of the
// same title and a pool write failure ends the extraction at its row. A link is
// requested only when the one-after-the-other walk is sure to request it: the
// articles stored, the fetched articles waiting for earlier rows and the requests
// under way (each counted as an article to come) stay below the target. With every
// request succeeding the target is therefore reached exactly, with nothing fetched in
// vain; only a pool write failure can leave pages fetched that the walk would not have
// asked for (they are dropped unread). A row that carries its article needs no
// connection: it waits, like a fetched page, for the rows before it.
//
// A requested stop on ctx.stop ends every transfer in flight at once and returns
// false; nothing is stored after the stop. Runs on the task worker; the context is
// borrowed for the call.
#pragma once

#include <functional>

#include "collect/carried_articles.h"
#include "collect/collect_context.h"
#include "foundation/text_kit.h"

namespace qm {

// Extracts the articles of rows (the part of it that the queue holds); stored is
// called with the title of every article written, in row order. False when stopped.
bool extractArticlesInParallel(CollectContext& ctx, const ExtractionRows& rows,
                               const std::function<void(const Text& title)>& stored);

}  // namespace qm
