/*
 * Parses the day at the start of a stored time text digit by digit, checks it against the calendar
 * with std::chrono, and formats it as a W3C day or as an RFC 822 date. appendW3cDay parses and
 * appends in one call, while rfc822Day takes a RecordDay that is already parsed.
 */
#include "engine/site_index/record_dates.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qm {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1 to maxDigits digits at s[pos]; advances pos.
bool readNumber(std::string_view s, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits,
                int& value) {
    const std::size_t start = pos;
    value = 0;
    // Stops after maxDigits; a digit right after them makes the number too long, so with 4 and 4
    // the text "20245" fails instead of giving 2024.
    while (pos < s.size() && isDigit(s[pos]) && pos - start < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    const std::size_t n = pos - start;
    return n >= minDigits && !(pos < s.size() && isDigit(s[pos]));
}

bool validDay(int year, int month, int day) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{year},
                                          std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // ok() rejects a day its month lacks: 2024-02-29 passes, 2023-02-29 does not.
    return ymd.ok();
}

void appendTwoDigits(std::string& out, int value) {
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::optional<RecordDay> parseRecordDay(std::string_view time) {
    RecordDay d;
    std::size_t pos = 0;
    // Example: "2024-3-5 10:00" gives 2024, 3 and 5 and stops at the blank, while
    // "2024-03-05T10:00" fails on the T.
    if (!readNumber(time, pos, 4, 4, d.year) || pos >= time.size() || time[pos++] != '-')
        return std::nullopt;
    if (!readNumber(time, pos, 1, 2, d.month) || pos >= time.size() || time[pos++] != '-')
        return std::nullopt;
    if (!readNumber(time, pos, 1, 2, d.day)) return std::nullopt;
    if (pos < time.size() && time[pos] != ' ') return std::nullopt;
    if (!validDay(d.year, d.month, d.day)) return std::nullopt;
    return d;
}

bool appendW3cDay(std::string& out, std::string_view time) {
    const std::optional<RecordDay> d = parseRecordDay(time);
    if (!d) return false;
    // The digits are written one by one with no formatting call; after parsing the year is 1 to
    // 9999, so four digits come out: 2024 gives 2, 0, then 24.
    out += static_cast<char>('0' + d->year / 1000);
    out += static_cast<char>('0' + d->year / 100 % 10);
    appendTwoDigits(out, d->year % 100);
    out += '-';
    appendTwoDigits(out, d->month);
    out += '-';
    appendTwoDigits(out, d->day);
    return true;
}

std::string rfc822Day(const RecordDay& day) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::chrono::year_month_day ymd{std::chrono::year{day.year},
                                          std::chrono::month{static_cast<unsigned>(day.month)},
                                          std::chrono::day{static_cast<unsigned>(day.day)}};
    // c_encoding counts Sunday as 0, which matches the order of kDays.
    const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding();
    // The zone offset in force at local midnight of that day.
    std::tm local{};
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day;
    local.tm_isdst = -1;
    long offset = 0;
    // tm_gmtoff holds the offset mktime found for that local midnight; when mktime fails, the date
    // is stamped +0000.
    if (std::mktime(&local) != static_cast<std::time_t>(-1)) offset = local.tm_gmtoff;
    const char sign = offset < 0 ? '-' : '+';
    // Seconds east of UTC become hours and minutes: 28800 gives 480 minutes, printed +0800, and
    // -16200 prints -0430.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d 00:00:00 %c%02ld%02ld", kDays[weekday],
                  day.day, kMonths[day.month - 1], day.year, sign, minutes / 60, minutes % 60);
    return text;
}

}  // namespace qm
