// What the benchmarks that time the real program share: seconds of a steady-clock
// duration, the median of some figures, whole-file writes, a page written as the
// program writes one (the unit of every file-system ceiling), a flush of the file system
// that holds a folder (so that earlier writes do not count against what is timed next),
// removal of a tree, and the names of the file system and the machine's load printed
// with every table.
#pragma once

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qm::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline bool writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return !out.fail();
}

// Writes size bytes of data to target as the program writes a page: into a temporary
// file ".<name>.tmp" beside it, renamed into place; nothing flushed. False on a failure.
inline bool writeReplacing(const fs::path& target, const char* data, std::size_t size) {
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp";
    const fs::path temporary = target.parent_path() / name;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
    if (::close(fd) != 0 || !written) return false;
    return ::rename(temporary.c_str(), target.c_str()) == 0;
}

// Flushes the whole file system that holds path, so that what was written before
// does not count against what is timed next.
inline void settle(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

inline void removeTree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    settle(path.parent_path());
}

inline std::string fileSystemOf(const fs::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:
            return "ext2/3/4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x01021994:
            return "tmpfs";
        case 0x794C7630:
            return "overlayfs";
        default:
            break;
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "type 0x%lX", static_cast<unsigned long>(info.f_type));
    return hex;
}

// Other work on the machine slows the disk and the processors: shown beside the figures.
inline std::string loadAverage() {
    double load[3] = {};
    if (::getloadavg(load, 3) != 3) return "load average unknown";
    char text[96];
    std::snprintf(text, sizeof text, "load average %.2f %.2f %.2f on %ld processors", load[0],
                  load[1], load[2], ::sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

}  // namespace qm::bench
