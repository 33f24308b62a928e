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
// A list walk may run alongside (ListWalk): its pages are fetched one after the other,
// each holding one of the ctx.connections connections while it is under way, and the
// rows each page lists are requested at once, under the same rule; nothing is stored
// before the walk is over and has said that its rows are to be extracted. The walk,
// the log and the requests are then those of the walk done first and the rows taken
// one after the other afterwards.
//
// A requested stop on ctx.stop ends every transfer in flight at once and returns
// false; nothing is stored after the stop. Runs on the task worker; the context is
// borrowed for the call.
#pragma once

#include <functional>
#include <optional>

#include "collect/collect_context.h"
#include "collect/http/http_client.h"
#include "collect/portal/carried_articles.h"
#include "foundation/text_kit.h"

namespace qm {

// A walk over list pages that adds rows to the queue as its pages come in.
class ListWalk {
  public:
    virtual ~ListWalk() = default;
    // The request for the next list page; nothing when the walk is over.
    virtual std::optional<HttpRequestParams> nextPage() = 0;
    // The page requested last, back with its out fields written, and its body.
    virtual void pageFetched(const HttpRequestParams& request, const ByteArray& body) = 0;
    // Called once, when the walk is over: whether its rows are to be extracted.
    virtual bool ended() = 0;
};

// Extracts the articles of rows (the part of it that the queue holds); stored is
// called with the title of every article written, in row order. With a walk, rows
// reach as far as the walk lists (rows.last bounds them still). False when stopped.
bool extractArticlesInParallel(CollectContext& ctx, const ExtractionRows& rows,
                               const std::function<void(const Text& title)>& stored,
                               ListWalk* walk = nullptr);

}  // namespace qm
