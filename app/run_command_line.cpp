/*
 * One table, kRunOptions, drives the parsing, the usage line and the option help lines for both
 * the window and the headless front end. parseRunOptions first collects the last value given for
 * each option, then calls every apply function of the front end in table order, named or not, so
 * defaults are filled in and checked as well; the first failing check ends the parse with its
 * error. Values arrive as UTF-8 and are stored in RunOptions as GBK.
 */
#include "app/run_command_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/program_usage.h"
#include "app/run_dir_option.h"
#include "foundation/gbk_codec.h"

namespace qm {
namespace {

bool startsWith(const std::string& text, const char* prefix) {
    // rfind starting at position 0 can only match at the very start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

std::string withoutTrailingSlashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Whether a name comes back unchanged through the GBK path layer, which every file of
// a run is reached through.
bool keptByPathLayer(const std::string& utf8) {
    // A name with characters GBK cannot hold comes back changed and is therefore refused.
    return gbk_to_utf8(utf8_to_gbk(utf8)) == utf8;
}

// A number of minutes as the interval box would read it: an optional sign and at
// least one digit at the start.
bool looksLikeMinutes(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // Only the start is checked: " 10", "+5" and "-3" pass, "-" and "abc" fail, and "5x" passes;
    // the text is stored as given.
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// A number of connections: plain decimal digits, 1 to kMaxConnections.
bool readConnections(const std::string& text, int& out) {
    // At most three digits keeps std::stoi from overflowing; "007" reads as 7, while "0" and "100"
    // fail the range.
    if (text.empty() || text.size() > 3) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    out = std::stoi(text);
    return out >= 1 && out <= kMaxConnections;
}

// The value an option was given (UTF-8), or nothing when it was not; a flag given
// holds an empty text.
using Given = std::optional<std::string>;

std::string runDirHelp() {
    const std::string lead = "run directory (default: QUILLMOOR_RUN_DIR, else ";
    // Without a built-in folder the text holds a line break, which printOptionLines indents under
    // the help column.
    if (*builtInRunDirectory() != '\0') return lead + builtInRunDirectory() + ")";
    return lead + "the\nexecutable's folder)";
}

bool applyRunDir(const Given& given, RunOptions& options, std::string& error) {
    // An absent option passes an empty text; resolveRunDirectory supplies the result or the error.
    const std::optional<std::string> dir = resolveRunDirectory(given.value_or(""), error);
    if (!dir) return false;
    if (!keptByPathLayer(*dir)) {
        error = "run directory name cannot be used: " + *dir;
        return false;
    }
    options.runDir = utf8_to_gbk(*dir);
    return true;
}

std::string portalHelp() {
    return "news portal base address (default: QUILLMOOR_PORTAL, else\n" +
           gbk_to_utf8(kDefaultPortalUrl) + "); <run dir>/数据库/sources.txt replaces it";
}

bool applyPortal(const Given& given, RunOptions& options, std::string& error) {
    // Precedence: the option, then a non-empty QUILLMOOR_PORTAL, then the built-in address.
    std::string portal = gbk_to_utf8(kDefaultPortalUrl);
    if (given) {
        portal = *given;
    } else if (const char* fromEnvironment = std::getenv("QUILLMOOR_PORTAL");
               fromEnvironment != nullptr && *fromEnvironment != '\0') {
        portal = fromEnvironment;
    }
    portal = withoutTrailingSlashes(portal);
    if (!startsWith(portal, "http://") && !startsWith(portal, "https://")) {
        error = "portal must be an http:// or https:// address: " + portal;
        return false;
    }
    options.portalUrl = utf8_to_gbk(portal);
    return true;
}

std::string intervalHelp() {
    return "loop interval; 0 or less performs a single run (default: " +
           gbk_to_utf8(kDefaultIntervalText) + ")";
}

bool applyInterval(const Given& given, RunOptions& options, std::string& error) {
    // The default goes through UTF-8 and back to GBK like a given value.
    const std::string interval = given.value_or(gbk_to_utf8(kDefaultIntervalText));
    if (!looksLikeMinutes(interval)) {
        error = "interval must be a number of minutes: " + interval;
        return false;
    }
    options.intervalText = utf8_to_gbk(interval);
    return true;
}

std::string connectionsHelp() {
    return "pages fetched at once, 1 to " + std::to_string(kMaxConnections) +
           " (default: " + std::to_string(kDefaultConnections) + ")";
}

bool applyConnections(const Given& given, RunOptions& options, std::string& error) {
    const std::string text = given.value_or(std::to_string(kDefaultConnections));
    // readConnections writes options.connections directly.
    if (!readConnections(text, options.connections)) {
        error = "connections must be a number from 1 to " + std::to_string(kMaxConnections) + ": " +
                text;
        return false;
    }
    return true;
}

std::string siteIndexHelp() {
    return "write sitemap.xml, robots.txt and feed.xml for every site";
}

bool applySiteIndex(const Given& given, RunOptions& options, std::string&) {
    // A flag is on when given at all; giving it twice changes nothing.
    options.siteIndex = given.has_value();
    return true;
}

std::string noPausesHelp() {
    return "skip the settle pauses of a pass (the countdown stays)";
}

bool applyNoPauses(const Given& given, RunOptions& options, std::string&) {
    options.noPauses = given.has_value();
    return true;
}

std::string reportHelp() {
    return "write the JSON account of every pass to FILE";
}

bool applyReport(const Given& given, RunOptions& options, std::string& error) {
    // An empty value, as in --report "", means no report.
    options.reportFile.clear();
    if (!given || given->empty()) return true;
    std::error_code ec;
    // The path is made absolute against the current folder; an empty file name rejects a path such
    // as "out/".
    const std::filesystem::path report = std::filesystem::absolute(*given, ec);
    // The file is written through the GBK path layer: its name must survive it.
    if (ec || report.filename().empty() || !keptByPathLayer(report.string())) {
        error = "report file name cannot be used: " + *given;
        return false;
    }
    // lexically_normal drops "." and ".." segments, e.g. "/a/./b/../r.json" becomes "/a/r.json".
    options.reportFile = utf8_to_gbk(report.lexically_normal().string());
    return true;
}

struct RunOption {
    const char* name;   // "--portal"
    const char* value;  // "URL"; nullptr for a flag
    bool window;        // the front ends that take it
    bool headless;
    // The text after the option's column; a line break continues under the column.
    std::string (*help)();
    // Puts the value (or the default) into the options; false with error.
    bool (*apply)(const Given& given, RunOptions& options, std::string& error);
};

// In the order of the usage texts, which is also the order of the checks.
const RunOption kRunOptions[] = {
    {"--run-dir", "DIR", true, true, runDirHelp, applyRunDir},
    {"--portal", "URL", true, true, portalHelp, applyPortal},
    {"--interval", "MINUTES", false, true, intervalHelp, applyInterval},
    {"--connections", "N", false, true, connectionsHelp, applyConnections},
    {"--site-index", nullptr, true, true, siteIndexHelp, applySiteIndex},
    {"--no-pauses", nullptr, false, true, noPausesHelp, applyNoPauses},
    {"--report", "FILE", false, true, reportHelp, applyReport},
};
// Sizes the per-option value slots in parseRunOptions.
constexpr std::size_t kOptionCount = std::size(kRunOptions);

bool takenBy(const RunOption& option, RunFrontEnd frontEnd) {
    return frontEnd == RunFrontEnd::Window ? option.window : option.headless;
}

// The column the help texts start at.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kUsageWidth = 80;

void printOptionLines(const RunOption& option, std::FILE* out) {
    std::string head = std::string("  ") + option.name;
    if (option.value != nullptr) head += std::string(" ") + option.value;
    // At least one space follows the head; "  --connections N" (17 characters) is padded to 24,
    // and a head longer than the column pushes its help further right.
    head.resize(std::max(head.size() + 1, kHelpColumn), ' ');
    std::string text = head;
    for (const char c : option.help()) {
        text += c;
        // Each continuation line starts 24 spaces in, under the first help line.
        if (c == '\n') text.append(kHelpColumn, ' ');
    }
    text += '\n';
    std::fputs(text.c_str(), out);
}

}  // namespace

std::optional<RunOptions> parseRunOptions(RunFrontEnd frontEnd,
                                          const std::vector<std::string>& args,
                                          std::string& error) {
    Given given[kOptionCount];
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --headless selects the front end itself, so it is skipped rather than refused.
        if (frontEnd == RunFrontEnd::Headless && arg == "--headless") continue;
        std::size_t k = 0;
        // An option of the other front end counts as unknown, e.g. --interval for the window.
        while (k < kOptionCount &&
               !(arg == kRunOptions[k].name && takenBy(kRunOptions[k], frontEnd)))
            ++k;
        if (k == kOptionCount) {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
        if (kRunOptions[k].value == nullptr) {
            // An empty text marks a flag as given.
            given[k] = std::string();
            continue;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        // The next argument is taken as the value even if it begins with "--"; a repeated option
        // keeps its last value.
        given[k] = args[++i];
    }
    RunOptions options;
    for (std::size_t k = 0; k < kOptionCount; ++k) {
        // Options the front end does not take keep the RunOptions defaults.
        if (!takenBy(kRunOptions[k], frontEnd)) continue;
        if (!kRunOptions[k].apply(given[k], options, error)) return std::nullopt;
    }
    return options;
}

void printRunUsageLine(RunFrontEnd frontEnd, const char* command, std::FILE* out) {
    const std::string lead = std::string("usage: ") + command;
    std::string text = lead;
    std::size_t lineStart = 0;
    for (const RunOption& option : kRunOptions) {
        if (!takenBy(option, frontEnd)) continue;
        std::string word = std::string("[") + option.name;
        if (option.value != nullptr) word += std::string(" ") + option.value;
        word += "]";
        // The current line's length, a space and the word must fit in 80 columns, else the word
        // starts a new line.
        if (text.size() - lineStart + 1 + word.size() > kUsageWidth) {
            text += '\n';
            lineStart = text.size();
            // Continuation lines begin one column past "usage: <command>", under its first
            // bracket.
            text.append(lead.size() + 1, ' ');
        } else {
            text += ' ';
        }
        text += word;
    }
    text += '\n';
    std::fputs(text.c_str(), out);
}

void printRunOptionLines(RunFrontEnd frontEnd, std::FILE* out) {
    for (const RunOption& option : kRunOptions)
        if (takenBy(option, frontEnd)) printOptionLines(option, out);
}

void printRunOptionLine(const char* name, std::FILE* out) {
    // Matches by exact name; an unknown name prints nothing.
    for (const RunOption& option : kRunOptions)
        if (std::strcmp(option.name, name) == 0) printOptionLines(option, out);
}

}  // namespace qm
