#include "app/pass_report_file.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "foundation/gbk_codec.h"
#include "foundation/text_kit.h"

namespace qm {
namespace {

using Json = nlohmann::ordered_json;

Json errorTexts(const TextList& errors) {
    Json list = Json::array();
    for (const Text& line : errors) list.push_back(gbk_to_utf8(line));
    return list;
}

}  // namespace

std::string isoLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
    // The offset in ISO 8601's extended form, +hh:mm (strftime's %z gives +hhmm).
    const long offset = local.tm_gmtoff;
    // Offsets lie within a day; the bound keeps the field widths fixed.
    const int minutes = static_cast<int>(((offset < 0 ? -offset : offset) / 60) % (24 * 60));
    char zone[16] = {};
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::string passReportJson(const PassRecord& record) {
    Json sites = Json::array();
    for (const PassSiteRecord& site : record.sites) {
        sites.push_back({{"domain", gbk_to_utf8(site.domain)},
                         {"mode", site.news ? "news" : "custom"},
                         {"articlesTaken", site.articlesTaken},
                         {"pagesWritten", site.pagesWritten},
                         {"errors", errorTexts(site.errors)}});
    }
    const Json document = {
        {"pass", record.number},
        {"start", isoLocalTime(record.start)},
        {"end", isoLocalTime(record.end)},
        {"totals", {{"collectTarget", record.collectTarget}, {"localTarget", record.localTarget}}},
        {"failures", record.failures},
        {"collection",
         {{"linksFound", record.collection.linksFound},
          {"articlesStored", record.collection.articlesStored},
          {"errors", errorTexts(record.collection.errors)}}},
        {"sites", std::move(sites)},
    };
    // A path in a failure text is whatever the file system held; bytes that are not
    // UTF-8 are replaced rather than refusing the whole document.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

int writePassReport(const std::string& path, const PassRecord& record) {
    return write_file_replace(text_path(path), ByteArray(passReportJson(record)), true);
}

}  // namespace qm
