// Article sources: where one collection run takes its articles from, in order.
//
// The operator may list them in <run dir>/数据库/sources.txt (UTF-8, one source a line;
// blank lines and lines starting with "#" are skipped): "portal <base address>" for a
// portal of the list-page layout, "feed <address>" for an RSS 2.0 or Atom 1.0 feed,
// each address http:// or https://. Without that file the run's own portal
// (ctx.portalUrl) is the one source, so a run without it collects as it always has.
// A line that is neither is reported in the run log ("错误提示：sources.txt 第<n>行无法
// 识别", n counting every line from 1) and skipped; a file that is there but cannot be
// read is reported ("错误提示：<path> 读取失败：<reason>") and names no source. Each
// report is counted in ctx.failures.
//
// parseSourceList is pure (any thread); articleSources runs on the task worker and
// borrows the context for the call.
#pragma once

#include <string_view>
#include <vector>

#include "collect/collect_context.h"
#include "foundation/run_dir_layout.h"
#include "foundation/text_kit.h"

namespace qm {

enum class SourceKind { Portal, Feed };

struct ArticleSource {
    SourceKind kind = SourceKind::Portal;
    Text address;  // GBK, as the line gives it

    bool operator==(const ArticleSource&) const = default;
};

struct SourceList {
    std::vector<ArticleSource> sources;  // in file order
    std::vector<int> unrecognisedLines;  // 1-based line numbers, ascending
};

// The sources named by the text of a sources file (UTF-8, a byte-order mark allowed).
SourceList parseSourceList(std::string_view utf8);

// <run dir>/数据库/sources.txt: sourcesFilePath (foundation/run_dir_layout.h).

// The sources of one collection run: those of the sources file, reported as above, or
// the run's portal alone when there is no such file.
std::vector<ArticleSource> articleSources(CollectContext& ctx);

}  // namespace qm
