// The command line of the site commands:
//
//     quillmoor site [--run-dir DIR] list
//     quillmoor site [--run-dir DIR] show DOMAIN
//     quillmoor site [--run-dir DIR] add DOMAIN --ip IP --root FOLDER --template NAME
//                    --title TEXT --keywords TEXT --description TEXT --columns TEXT
//                    [settings]
//     quillmoor site [--run-dir DIR] set DOMAIN [settings]
//     quillmoor site [--run-dir DIR] remove DOMAIN
//     quillmoor site [--run-dir DIR] rebuild DOMAIN | --all
//
// Options may stand anywhere after "site". Each setting's option is in its row of the
// settings table (engine/profile/site_settings.h), which names the form field it fills
// and the check box it turns on or off; --ip, --root and --template are for add only
// (a site's identity does not change). Relative folder paths are taken from the
// current directory and stored absolute, as the service that reads them runs
// elsewhere. Parsing checks usage and the form of each value, which goes straight into
// the profile: a count must be a whole number from 0 to its row's maxCount, and no
// text (the domain included) may hold a control character or "||" (the profile's
// separator). Everything else a value may hold is the editor's to decide.
//
// Pure apart from resolving the run directory; any thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/command_form.h"

namespace qm {

enum class SiteVerb { Help, List, Show, Add, Set, Remove, Rebuild };

struct SiteSetting {
    std::string option;  // "--title"
    std::string value;   // UTF-8 as given (a path made absolute); empty for a flag
};

struct SiteCommand {
    SiteVerb verb = SiteVerb::Help;
    std::string runDir;                 // UTF-8, absolute; empty for Help
    std::string domain;                 // UTF-8; empty for rebuild --all
    bool allSites = false;              // rebuild --all
    std::vector<SiteSetting> settings;  // in command-line order
};

// argv[first] is the first argument after "site". Nothing, with error naming the
// problem, for bad usage.
std::optional<SiteCommand> parseSiteCommand(int argc, char** argv, int first, std::string& error);

// Puts the settings into the form as the operator would: the value into its field and
// the check box it belongs to checked (or unchecked), the two mode boxes excluding
// each other as in the window.
void applySiteSettings(const std::vector<SiteSetting>& settings, CommandForm& form);

// The usage text (quillmoor site --help): the commands, then the settings' options with
// their help as the settings table gives them, then the run directory option.
void printSiteUsage(std::FILE* out);
// The part of the usage that comes from the settings table, up to the run directory.
std::string siteUsage();

}  // namespace qm
