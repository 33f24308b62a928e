// Hands what a site command created to the owner of the run directory, when root ran
// the command on a run directory that another user owns: on a packaged machine the
// administrator adds sites as root (the web server's configuration needs it), and the
// service that fills them runs as the user `quillmoor`, which owns /var/lib/quillmoor.
//
// For add: the site's profile, its database and its site folder <root>/<domain> with
// everything in it; for set: the profile. The files keep their modes, so nginx reads the
// site folder as before. Nothing else changes hands: the walk holds a descriptor of
// every folder it enters and never follows a link (a link is handed over itself), so
// nothing that changes in the folders meanwhile can lead it elsewhere.
//
// Does nothing for another caller, or when root owns the run directory. Returns 0, or
// the errno of the first change that failed.
#pragma once

#include "app/site_command_line.h"

namespace qm {

int handSiteToRunDirOwner(const SiteCommand& command);

}  // namespace qm
