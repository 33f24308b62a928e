// Letting go of a published custom article's library file without ever deleting text
// the operator saved since.
//
// The operator's editor may save the file at any moment, often by writing a new file
// and renaming it over the old one. Reading the file, comparing and then removing the
// name would delete a save that lands between the read and the removal. So the file is
// first taken: renamed, in its own folder, to its taken name "." + name + ".taken",
// which no library listing picks up. Only the taken file is then read and compared
// with the published text: the same text, and the taken file is removed; another text
// (a save that came before the take), and it is put back under its name, unless a
// still newer save already sits there (then that save stays and the superseded taken
// copy goes). A save that comes after the take creates the name anew and is never
// touched.
//
// A taken file that a stopped or crashed pass left behind is settled the same way at
// the next release of that path. Removals are not flushed here: the pass flushes the
// library folders once for all of them. Stateless; the pass's thread.
#pragma once

#include <functional>

#include "foundation/file_system.h"
#include "foundation/status.h"
#include "foundation/text_kit.h"

namespace qm {

enum class LibraryRelease {
    Removed,  // the published text is gone from the library
    Changed,  // the file holds another text now: it stays, as a new article
    Missing,  // no file at the path (removed already, or by the operator)
    Failed,   // the file could not be taken or removed; status says why
};

struct LibraryReleaseResult {
    LibraryRelease outcome = LibraryRelease::Missing;
    Status status;
};

// The taken name of a library file: "." + name + ".taken" in the same folder.
Text takenLibraryFileName(const Text& path);

// Releases the library file at path whose published text is publishedText, through the
// file-system port fs. afterTake, when given, runs between the take and the comparison
// (a test's fault point).
LibraryReleaseResult releaseLibraryFile(FileSystem& fs, const Text& path, const Text& publishedText,
                                        const std::function<void()>& afterTake = {});

}  // namespace qm
