#include "app/site_command_line.h"

#include <filesystem>
#include <map>

#include "app/program_usage.h"
#include "app/run_dir_option.h"
#include "foundation/gbk_codec.h"
#include "site/save_rules.h"
#include "site/site_editor.h"

namespace qm {
namespace {

// One setting of add and set: the field its value fills (none for a flag) and the
// check box it sets.
struct SettingOption {
    const char* option;
    std::optional<FormField> field;
    std::optional<FormCheck> check;
    bool checkOn = true;
    bool addOnly = false;
    bool path = false;  // a folder: a relative one is made absolute
};

const SettingOption kSettings[] = {
    {"--ip", FormField::Ip, {}, true, true},
    {"--root", FormField::InstallPath, {}, true, true, true},
    {"--template", FormField::Template, {}, true, true},
    {"--title", FormField::Title, {}},
    {"--keywords", FormField::Keywords, {}},
    {"--description", FormField::Description, {}},
    {"--columns", FormField::Columns, {}},
    {"--custom-library", FormField::CustomLibrary, FormCheck::CustomArticles, true, false, true},
    {"--news", {}, FormCheck::News},
    {"--long-tail", FormField::LongTailLibrary, FormCheck::LongTail, true, false, true},
    {"--no-long-tail", {}, FormCheck::LongTail, false},
    {"--long-tail-count", FormField::LongTailCount, {}},
    {"--internal-links", FormField::InternalLinkCount, FormCheck::InternalLinks},
    {"--no-internal-links", {}, FormCheck::InternalLinks, false},
    {"--keyword-links", FormField::InsertKeywordCount, FormCheck::InsertKeywords},
    {"--no-keyword-links", {}, FormCheck::InsertKeywords, false},
    {"--count", FormField::GenerateCount, {}},
};

const SettingOption* findSetting(const std::string& option) {
    for (const SettingOption& known : kSettings)
        if (option == known.option) return &known;
    return nullptr;
}

// The two mode boxes are one choice.
int checkGroup(FormCheck box) {
    return box == FormCheck::CustomArticles ? static_cast<int>(FormCheck::News)
                                            : static_cast<int>(box);
}

std::optional<SiteVerb> verbNamed(const std::string& word) {
    static const std::map<std::string, SiteVerb> verbs = {
        {"list", SiteVerb::List}, {"show", SiteVerb::Show},     {"add", SiteVerb::Add},
        {"set", SiteVerb::Set},   {"remove", SiteVerb::Remove},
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
std::string valueProblem(const SettingOption& known, const std::string& value) {
    if (!known.field) return {};
    const FormField field = *known.field;
    const std::string option = known.option;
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
        const SettingOption* known = findSetting(arg);
        if (arg != "--run-dir" && known == nullptr) {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
        if (given[arg]) {
            error = arg + " is given twice";
            return std::nullopt;
        }
        given[arg] = true;
        const bool takesValue = known == nullptr || known->field.has_value();
        if (takesValue && i + 1 >= argc) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        const std::string value = takesValue ? argv[++i] : std::string();
        if (known == nullptr) {
            runDir = value;
            continue;
        }
        if (known->check) {
            auto [at, fresh] = boxes.emplace(checkGroup(*known->check), arg);
            if (!fresh) {
                error = at->second + " and " + arg + " cannot be given together";
                return std::nullopt;
            }
        }
        command.settings.push_back({arg, known->path ? absoluteFolder(value) : value});
    }

    if (words.empty()) {
        error = "a site command is needed: list, show, add, set or remove";
        return std::nullopt;
    }
    const std::optional<SiteVerb> verb = verbNamed(words[0]);
    if (!verb) {
        error = "unknown site command: " + words[0];
        return std::nullopt;
    }
    command.verb = *verb;
    const std::size_t wanted = *verb == SiteVerb::List ? 1 : 2;
    if (words.size() != wanted) {
        error = words.size() < wanted ? "site " + words[0] + " needs a domain"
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
        const SettingOption& known = *findSetting(setting.option);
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
        const SettingOption* known = findSetting(setting.option);
        if (known == nullptr) continue;
        if (known->field) form.type(*known->field, setting.value);
        if (known->check) {
            form.setChecked(*known->check, known->checkOn);
            modeBoxClicked(form, *known->check);
        }
    }
}

void printSiteUsage(std::FILE* out) {
    std::fputs(
        "usage: quillmoor site [--run-dir DIR] COMMAND\n"
        "  list                  one line per site: serial number, a tab, the domain\n"
        "  show DOMAIN           the site's profile as name=value lines\n"
        "  add DOMAIN --ip IP --root FOLDER --template NAME --title TEXT --keywords TEXT\n"
        "             --description TEXT --columns TEXT [settings]\n"
        "                        register a new site with the web server and create it\n"
        "  set DOMAIN [settings] change a site's settings (not its IP, folder or template)\n"
        "  remove DOMAIN         unregister a site, remove its profile and database\n"
        "                        (its folder and pages stay)\n"
        "settings (anything not given keeps the window's default, or the site's value):\n"
        "  --custom-library DIR  a custom-article site fed from DIR (a news site otherwise)\n"
        "  --news                a news site again (set)\n"
        "  --long-tail DIR       long-tail words from DIR     (--no-long-tail: off)\n"
        "  --long-tail-count N   long-tail words per article (default 3)\n"
        "  --internal-links N    N internal links per article (--no-internal-links: off)\n"
        "  --keyword-links N     N keywords per article       (--no-keyword-links: off)\n"
        "  --count N             articles per pass (default 20)\n"
        "  (counts are whole numbers from 0 to 1000; no text may hold a control character\n"
        "   or \"||\")\n",
        out);
    printRunDirOption(out);
    std::fputs(
        "Messages go to standard error. Exit status: 0 done, 1 refused or failed, 2 bad usage.\n",
        out);
}

}  // namespace qm
