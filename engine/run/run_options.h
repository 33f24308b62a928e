// RunOptions: what a run of the task engine is started with and keeps unchanged for
// its whole life. A front end fills one (the window and the headless runner from the
// one command-line parser, app/run_command_line.h; tests by hand) and hands it to the
// RunContext (engine/run/run_context.h), which holds the live state beside it.
//
// A new run option is one field here and one entry in the parser's table; the code
// that acts on it reads RunContext::options().
//
// Texts are GBK, as everywhere in the engine. A plain value: copy it freely.
#pragma once

#include "collect/collect_context.h"
#include "foundation/text_kit.h"

namespace qm {

// The portal used when none is given.
inline const Text kDefaultPortalUrl = "http://news.sohu.com";
// The interval box's text in a fresh window.
inline const Text kDefaultIntervalText = "60";

struct RunOptions {
    Text runDir;                         // absolute, no trailing separator
    Text portalUrl = kDefaultPortalUrl;  // http:// or https://, no trailing "/"
    // The loop interval's text at the start (the window's box may change it later:
    // RunContext::intervalText).
    Text intervalText = kDefaultIntervalText;
    int connections = kDefaultConnections;  // pages fetched at once, 1 to 64
    // Write sitemap.xml, robots.txt and feed.xml for every site served
    // (engine/site_index/); off unless the operator asks for them.
    bool siteIndex = false;
    // Skips the settle pauses (RunContext::pause); the countdown between passes stays.
    bool noPauses = false;
    // A loop lists the profile folder again before every pass and totals the sites
    // anew (the headless runner, whose sites may change while it runs).
    bool followProfileFolder = false;
    // The file the front end replaces with the JSON account of every pass
    // (app/pass_report_file.h); absolute, empty for none. The engine does not read it.
    Text reportFile{};
};

}  // namespace qm
