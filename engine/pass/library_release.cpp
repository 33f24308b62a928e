#include "engine/pass/library_release.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <optional>

#include "foundation/gbk_literals.h"
#include "foundation/page_files.h"

namespace qm {
namespace {

// Renames from to to unless something is at to already (EEXIST then).
int renameNoReplace(const Text& from, const Text& to) {
    return ::renameat2(AT_FDCWD, native_path(from).c_str(), AT_FDCWD, native_path(to).c_str(),
                       RENAME_NOREPLACE) == 0
               ? 0
               : errno;
}

Status removalFailure(const Text& path, int error) {
    return Status::fromErrno(path, QM_GBK("删除失败"), error);
}

// Settles a taken file: removed when it holds the published text, else put back under
// path; when a newer file already sits there, that save is the article and the taken
// copy, superseded, is removed (kept when it could not even be read).
LibraryReleaseResult settleTaken(const Text& path, const Text& taken, const Text& publishedText) {
    const std::optional<ByteArray> text = readRegularFile(taken);
    if (text && to_text(*text) == publishedText) {
        if (const int error = removeFile(taken); error != 0)
            return {LibraryRelease::Failed, removalFailure(path, error)};
        return {LibraryRelease::Removed, Status()};
    }
    const int error = renameNoReplace(taken, path);
    if (error == 0) return {LibraryRelease::Changed, Status()};
    if (error != EEXIST || !text) return {LibraryRelease::Failed, removalFailure(path, error)};
    if (const int removeError = removeFile(taken); removeError != 0)
        return {LibraryRelease::Failed, removalFailure(taken, removeError)};
    return {LibraryRelease::Changed, Status()};
}

}  // namespace

Text takenLibraryFileName(const Text& path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    if (slash == Text::npos) return "." + path + ".taken";
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".taken";
}

LibraryReleaseResult releaseLibraryFile(const Text& path, const Text& publishedText,
                                        const std::function<void()>& afterTake) {
    const Text taken = takenLibraryFileName(path);
    // A taken file an interrupted pass left is settled first.
    if (regularFileSize(taken) >= 0) {
        const LibraryReleaseResult earlier = settleTaken(path, taken, publishedText);
        if (earlier.outcome == LibraryRelease::Failed) return earlier;
    }
    if (regularFileSize(path) < 0) return {LibraryRelease::Missing, Status()};
    if (const int error = renameNoReplace(path, taken); error != 0) {
        if (error == ENOENT) return {LibraryRelease::Missing, Status()};
        return {LibraryRelease::Failed, removalFailure(path, error)};
    }
    if (afterTake) afterTake();
    return settleTaken(path, taken, publishedText);
}

}  // namespace qm
