// robots.txt of a site: "User-agent: *", "Allow: /" and the sitemap's address, under
// a first comment line that marks the file as written by Quillmoor.
//
// The marker is how a robots.txt of Quillmoor's is told apart from one of the
// operator's or of a template set: only a file that does not exist, or a regular
// file whose first line is the marker, is (re)written. An operator who edits the
// file keeps the edits by removing the marker line.
//
// Stateless; any thread.
#pragma once

#include <string>

#include "engine/layout/site_layout.h"
#include "foundation/text_kit.h"

namespace qm {

// The file's name, kRobotsFile: engine/layout/site_layout.h.
inline const std::string kRobotsMarker =
    "# Written by Quillmoor after each pass. Remove this line to keep your own version.";

// The file's text for a site address "http://<host>" (siteAddress()).
std::string robotsText(const std::string& siteAddress);

enum class RobotsFile {
    Absent,     // nothing at the path
    Ours,       // a regular file starting with the marker line
    Operators,  // anything else: a file of someone else's, a link, a folder, unreadable
};

// What is at path now; on Ours, current receives the file's bytes.
RobotsFile inspectRobotsFile(const Text& path, std::string& current);

}  // namespace qm
