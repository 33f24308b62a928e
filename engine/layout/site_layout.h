// The layout of a site folder <install folder>/<domain>: where its pages are.
#pragma once

#include "foundation/text_kit.h"

namespace qm {

// The site folder <install folder>/<domain> and the pages in it.
Text siteFolder(const Text& installFolder, const Text& domain);
Text articlePagePath(const Text& installFolder, const Text& domain, const Text& articleId);
Text columnPagePath(const Text& installFolder, const Text& domain, int column);
Text homePagePath(const Text& installFolder, const Text& domain);

}  // namespace qm
