#include "engine/pass/library_release.h"

#include <cerrno>

#include "foundation/failure_actions.h"

namespace qm {
namespace {

Status removalFailure(const Text& path, int error) {
    return Status::fromErrno(path, failure_action::kRemoveFailed, error);
}

bool isRegularFile(FileSystem& fs, const Text& path) {
    FileInfo info;
    return fs.stat(native_path(path), info) && info.kind == EntryKind::File;
}

// Settles a taken file: removed when it holds the published text, else put back under
// path; when a newer file already sits there, that save is the article and the taken
// copy, superseded, is removed (kept when it could not even be read).
LibraryReleaseResult settleTaken(FileSystem& fs, const Text& path, const Text& taken,
                                 const Text& publishedText) {
    std::string text;
    const bool read = static_cast<bool>(fs.readFile(native_path(taken), text));
    if (read && text == publishedText) {
        if (const int error = fs.remove(native_path(taken)).errorNumber(); error != 0) {
            // Put back where the operator sees it; its note keeps it from being taken again.
            static_cast<void>(fs.renameNoReplace(native_path(taken), native_path(path)));
            return {LibraryRelease::Failed, removalFailure(path, error)};
        }
        return {LibraryRelease::Removed, Status()};
    }
    const int error = fs.renameNoReplace(native_path(taken), native_path(path)).errorNumber();
    if (error == 0) return {LibraryRelease::Changed, Status()};
    if (error != EEXIST || !read) return {LibraryRelease::Failed, removalFailure(path, error)};
    if (const int removeError = fs.remove(native_path(taken)).errorNumber(); removeError != 0)
        return {LibraryRelease::Failed, removalFailure(taken, removeError)};
    return {LibraryRelease::Changed, Status()};
}

}  // namespace

Text takenLibraryFileName(const Text& path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    if (slash == Text::npos) return "." + path + ".taken";
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".taken";
}

LibraryReleaseResult releaseLibraryFile(FileSystem& fs, const Text& path, const Text& publishedText,
                                        const std::function<void()>& afterTake) {
    const Text taken = takenLibraryFileName(path);
    // A taken file an interrupted pass left is settled first.
    if (isRegularFile(fs, taken)) {
        const LibraryReleaseResult earlier = settleTaken(fs, path, taken, publishedText);
        if (earlier.outcome == LibraryRelease::Failed) return earlier;
    }
    if (!isRegularFile(fs, path)) return {LibraryRelease::Missing, Status()};
    if (const int error = fs.renameNoReplace(native_path(path), native_path(taken)).errorNumber();
        error != 0) {
        if (error == ENOENT) return {LibraryRelease::Missing, Status()};
        return {LibraryRelease::Failed, removalFailure(path, error)};
    }
    if (afterTake) afterTake();
    return settleTaken(fs, path, taken, publishedText);
}

}  // namespace qm
