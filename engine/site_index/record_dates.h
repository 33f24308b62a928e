// The publication day of a stored article (field 时间) in the forms the site's XML
// files need: W3C ("2024-03-05", sitemap <lastmod>) and RFC 822 ("Tue, 05 Mar 2024
// 00:00:00 +0800", feed <pubDate>, local midnight of that day).
//
// 时间 is read as a day "yyyy-MM-dd", also without leading zeros ("2024-3-5"), and
// anything after a blank (a time of day) is ignored. Any other text, or a day that
// does not exist, gives no date, and the element is left out.
//
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct RecordDay {
    int year = 0;
    int month = 0;
    int day = 0;
};

std::optional<RecordDay> parseRecordDay(std::string_view time);

// Appends the W3C form of time's day to out; false (nothing appended) when time holds
// no day. Called once per record of the sitemap, so it does not allocate.
bool appendW3cDay(std::string& out, std::string_view time);

// The RFC 822 date of local midnight of the day, English names, numeric zone.
std::string rfc822Day(const RecordDay& day);

}  // namespace qm
