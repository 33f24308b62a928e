/*
 * Maps each folder to the outcome of flushing its file system. It stats the folder directly, not
 * through fs, groups folders by device number, and calls fs.syncFileSystem once per device. Each
 * later folder on the same device reuses that first result, error included.
 */
#include "foundation/flush_points.h"

#include <sys/stat.h>

#include <cerrno>

namespace qm {

std::map<Text, int> flushFileSystems(FileSystem& fs, const TextList& folders) {
    std::map<Text, int> result;
    std::map<dev_t, int> flushed;  // file system -> 0 or the error of its flush
    for (const Text& folder : folders) {
        // A folder listed twice keeps its first result. A folder that cannot be reached or is not
        // a folder never triggers a flush.
        if (result.count(folder) != 0) continue;
        const std::string native = native_path(folder);
        struct stat st {};
        if (::stat(native.c_str(), &st) != 0) {
            result[folder] = errno;
        } else if (!S_ISDIR(st.st_mode)) {
            result[folder] = ENOTDIR;
        } else if (const auto done = flushed.find(st.st_dev); done != flushed.end()) {
            result[folder] = done->second;
        } else {
            const Status status = fs.syncFileSystem(native);
            const int error = status.errorNumber();
            flushed[st.st_dev] = error;
            result[folder] = error;
        }
    }
    return result;
}

}  // namespace qm
