#include "app/site_command_line.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/program_usage.h"
#include "app/run_dir_option.h"
#include "foundation/gbk_codec.h"
#include "site/save_rules.h"
#include "site/site_editor.h"

namespace qm {
namespace {

// The row of the settings table whose option is option; nullptr for none.
const SettingRow* findSetting(const std::string& option) {
    for (const SettingRow& row : kSiteSettings)
        if (!row.option.empty() && option == row.option) return &row;
    return nullptr;
}

// A value's option fills its field; a flag's option only sets its box.
bool takesValue(const SettingRow& row) {
    return row.field.has_value();
}

// The check box an option sets, and whether it turns it on.
std::optional<FormCheck> boxOf(const SettingRow& row) {
    return takesValue(row) ? row.turnsOn : row.check;
}
bool boxOn(const SettingRow& row) {
    return takesValue(row) || row.optionOn;
}

// Boxes that hold one choice (a mirrored box and the box it mirrors) are one group:
// the first row that stores the same flag.
int checkGroup(FormCheck box) {
    const bool SiteSettings::*flag = settingOf(box).flag;
    for (const SettingRow& row : kSiteSettings)
        if (row.flag == flag) return static_cast<int>(*row.check);
    return static_cast<int>(box);
}

std::optional<SiteVerb> verbNamed(const std::string& word) {
    static const std::map<std::string, SiteVerb> verbs = {
        {"list", SiteVerb::List}, {"show", SiteVerb::Show},     {"add", SiteVerb::Add},
        {"set", SiteVerb::Set},   {"remove", SiteVerb::Remove}, {"rebuild", SiteVerb::Rebuild},
    };
    const auto found = verbs.find(word);
    if (found == verbs.end()) return std::nullopt;
    return found->second;
}

// A C1 control character (U+0080 to U+009F) in UTF-8.
bool hasC1Control(const std::string& utf8) {
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
    }
    return false;
}

// Control characters of the UTF-8 value; the bytes of the ASCII ones are the same in
// GBK, where the editor's rule looks for them.
bool hasControls(const std::string& utf8) {
    return hasControlCharacter(utf8) || hasC1Control(utf8);
}

// value as it may be shown on a terminal: control bytes become "?".
std::string shown(std::string value) {
    for (char& c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return value;
}

// What is wrong with the value of a setting, as one line (UTF-8); empty when nothing.
// The window's edit boxes would take anything; these values go straight into a
// profile, so a count must be a count and a text one line of the profile's pieces.
std::string valueProblem(const SettingRow& known, const std::string& value) {
    if (!takesValue(known)) return {};
    const FormField field = *known.field;
    const std::string option(known.option);
    if (isCountField(field)) {
        const Text refusal = countRefusal(field, value);
        if (refusal.empty()) return {};
        return option + " " + shown(value) + ": " + gbk_to_utf8(refusal);
    }
    if (hasControls(value)) return option + ": " + gbk_to_utf8(controlCharacterPrompt(field));
    if (value.find("||") != std::string::npos)
        return option + ": " + gbk_to_utf8(fieldName(field)) +
               "中不能有“||”（网站配置文件用它分隔设置）";
    return {};
}

// The usage's layout: the width it keeps to, where add's wrapped words start, the
// width of the option column and where the off switches line up.
constexpr std::size_t kUsageWidth = 79;
constexpr std::size_t kAddIndent = 13;
constexpr std::size_t kOptionColumn = 20;
constexpr std::size_t kOffSwitchColumn = 28;

std::string absoluteFolder(const std::string& value) {
    if (value.empty() || value.front() == '/') return value;  // stored as typed
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(value, ec);
    return ec ? value : path.lexically_normal().string();
}

}  // namespace

std::optional<SiteCommand> parseSiteCommand(int argc, char** argv, int first, std::string& error) {
    SiteCommand command;
    std::string runDir;
    std::vector<std::string> words;
    std::map<std::string, bool> given;
    std::map<int, std::string> boxes;  // check-box group -> the option that set it
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return SiteCommand{};
        if (arg.rfind("--", 0) != 0) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--all") {
            if (command.allSites) {
                error = arg + " is given twice";
                return std::nullopt;
            }
            command.allSites = true;
            continue;
        }
        const SettingRow* known = findSetting(arg);
        if (arg != "--run-dir" && known == nullptr) {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
        if (given[arg]) {
            error = arg + " is given twice";
            return std::nullopt;
        }
        given[arg] = true;
        const bool withValue = known == nullptr || takesValue(*known);
        if (withValue && i + 1 >= argc) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        const std::string value = withValue ? argv[++i] : std::string();
        if (known == nullptr) {
            runDir = value;
            continue;
        }
        if (const std::optional<FormCheck> box = boxOf(*known)) {
            auto [at, fresh] = boxes.emplace(checkGroup(*box), arg);
            if (!fresh) {
                error = at->second + " and " + arg + " cannot be given together";
                return std::nullopt;
            }
        }
        const bool folder = known->type == SettingType::Folder;
        command.settings.push_back({arg, folder ? absoluteFolder(value) : value});
    }

    if (words.empty()) {
        error = "a site command is needed: list, show, add, set, remove or rebuild";
        return std::nullopt;
    }
    const std::optional<SiteVerb> verb = verbNamed(words[0]);
    if (!verb) {
        error = "unknown site command: " + words[0];
        return std::nullopt;
    }
    command.verb = *verb;
    if (command.allSites && *verb != SiteVerb::Rebuild) {
        error = "site " + words[0] + " takes no --all";
        return std::nullopt;
    }
    // rebuild takes a domain or --all, never both.
    const std::size_t wanted = *verb == SiteVerb::List || command.allSites ? 1 : 2;
    if (words.size() != wanted) {
        error = words.size() < wanted ? "site " + words[0] +
                                            (*verb == SiteVerb::Rebuild ? " needs a domain or --all"
                                                                        : " needs a domain")
                                      : "unexpected argument: " + words[wanted];
        return std::nullopt;
    }
    if (wanted == 2) command.domain = words[1];
    if (hasControls(command.domain)) {
        error = gbk_to_utf8(controlCharacterPrompt(FormField::Domain));
        return std::nullopt;
    }
    const bool takesSettings = *verb == SiteVerb::Add || *verb == SiteVerb::Set;
    for (const SiteSetting& setting : command.settings) {
        if (!takesSettings) {
            error = "site " + words[0] + " takes no " + setting.option;
            return std::nullopt;
        }
        const SettingRow& known = *findSetting(setting.option);
        if (*verb == SiteVerb::Set && known.addOnly) {
            error = setting.option + " cannot be changed: remove the site and add it again";
            return std::nullopt;
        }
        if (const std::string problem = valueProblem(known, setting.value); !problem.empty()) {
            error = problem;
            return std::nullopt;
        }
    }

    const std::optional<std::string> resolved = resolveRunDirectory(runDir, error);
    if (!resolved) return std::nullopt;
    command.runDir = *resolved;
    return command;
}

void applySiteSettings(const std::vector<SiteSetting>& settings, CommandForm& form) {
    for (const SiteSetting& setting : settings) {
        const SettingRow* known = findSetting(setting.option);
        if (known == nullptr) continue;
        if (takesValue(*known)) form.type(*known->field, setting.value);
        if (const std::optional<FormCheck> box = boxOf(*known)) {
            form.setChecked(*box, boxOn(*known));
            modeBoxClicked(form, *box);
        }
    }
}

void printSiteUsage(std::FILE* out) {
    std::fputs(siteUsage().c_str(), out);
    printRunDirOption(out);
    std::fputs(
        "Messages go to standard error. Exit status: 0 done, 1 refused or failed, 2 bad usage.\n",
        out);
}

std::string siteUsage() {
    std::string usage =
        "usage: quillmoor site [--run-dir DIR] COMMAND\n"
        "  list                  one line per site: serial number, a tab, the domain\n"
        "  show DOMAIN           the site's profile as name=value lines\n";
    // add names the basic settings, wrapped under its first option.
    std::string line = "  add";
    for (const SettingRow& row : kSiteSettings) {
        if (row.line != 1) continue;
        const std::string word = row.option.empty()
                                     ? std::string(row.valueName)
                                     : std::string(row.option) + " " + std::string(row.valueName);
        if (line.size() + 1 + word.size() > kUsageWidth) {
            usage += line + "\n";
            line = std::string(kAddIndent - 1, ' ');
        }
        line += " " + word;
    }
    usage += line + " [settings]\n";
    usage +=
        "                        register a new site with the web server and create it\n"
        "  set DOMAIN [settings] change a site's settings (not its IP, folder or template)\n"
        "  remove DOMAIN         unregister a site, remove its profile and database\n"
        "                        (its folder and pages stay)\n"
        "  rebuild DOMAIN|--all  make every page of the site (of all sites) again with\n"
        "                        its current template set, the article bodies as\n"
        "                        published; a running Quillmoor does it before its\n"
        "                        next pass\n"
        "settings (anything not given keeps the window's default, or the site's value):\n";

    // The other options, each with its help: a value's off switch (the option that
    // turns its box off) or else its default.
    std::vector<const SettingRow*> listed;
    for (const SettingRow& row : kSiteSettings)
        if (row.helpPlace > 0) listed.push_back(&row);
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto* a, const auto* b) { return a->helpPlace < b->helpPlace; });
    for (const SettingRow* row : listed) {
        std::string name(row->option);
        if (!row->valueName.empty()) name += " " + std::string(row->valueName);
        std::string help(row->help);
        const SettingRow* off = nullptr;
        if (row->turnsOn) {
            for (const SettingRow& other : kSiteSettings)
                if (other.check == row->turnsOn && !other.option.empty() && !other.optionOn)
                    off = &other;
        }
        if (off != nullptr) {
            help.resize(std::max(help.size(), kOffSwitchColumn), ' ');
            help += " (" + std::string(off->option) + ": off)";
        } else if (!row->turnsOn && !row->fresh.empty()) {
            help += " (default " + std::string(row->fresh) + ")";
        }
        name.resize(std::max(name.size(), kOptionColumn), ' ');
        usage += "  " + name + "  " + help + "\n";
    }
    usage += "  (counts are whole numbers from 0 to " + std::to_string(kMaxCount) +
             "; no text may hold a control character\n"
             "   or \"||\")\n";
    return usage;
}

}  // namespace qm
