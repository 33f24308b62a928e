#include "engine/layout/site_layout.h"

namespace qm {

Text siteFolder(const Text& installFolder, const Text& domain) {
    return join_path(installFolder, domain);
}

Text articlePagePath(const Text& installFolder, const Text& domain, const Text& articleId) {
    return join_path(join_path(siteFolder(installFolder, domain), "html"), articleId + ".html");
}

Text columnPagePath(const Text& installFolder, const Text& domain, int column) {
    return join_path(join_path(siteFolder(installFolder, domain), "list"),
                     to_text(column) + ".html");
}

Text homePagePath(const Text& installFolder, const Text& domain) {
    return join_path(siteFolder(installFolder, domain), "index.html");
}

}  // namespace qm
