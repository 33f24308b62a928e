#include "foundation/flush_points.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {

std::map<Text, int> flushFileSystems(const TextList& folders) {
    std::map<Text, int> result;
    std::map<dev_t, int> flushed;  // file system -> 0 or the error of its flush
    for (const Text& folder : folders) {
        if (result.count(folder) != 0) continue;
        const int fd = ::open(native_path(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            result[folder] = errno;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            result[folder] = errno;
        } else if (const auto done = flushed.find(st.st_dev); done != flushed.end()) {
            result[folder] = done->second;
        } else {
            const int error = ::syncfs(fd) == 0 ? 0 : errno;
            flushed[st.st_dev] = error;
            result[folder] = error;
        }
        ::close(fd);
    }
    return result;
}

}  // namespace qm
