/*
 * Builds the marked robots.txt text and sorts out what sits at a robots.txt path, reading the
 * bytes only of a regular file that is small enough and starts with the marker line.
 */
#include "engine/site_index/robots_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm {
namespace {

// Larger than any robots.txt Quillmoor writes; a larger file is not ours.
constexpr off_t kOurLargestFile = 64 * 1024;

}  // namespace

std::string robotsText(const std::string& siteAddress) {
    return kRobotsMarker + "\nUser-agent: *\nAllow: /\nSitemap: " + siteAddress + sitemapAddress() +
           "\n";
}

RobotsFile inspectRobotsFile(const Text& path, std::string& current) {
    current.clear();
    const std::string native = native_path(path);
    struct stat st {};
    // lstat does not follow links, so a link is never Ours; any error other than a missing file
    // counts as the operator's.
    if (::lstat(native.c_str(), &st) != 0)
        return errno == ENOENT ? RobotsFile::Absent : RobotsFile::Operators;
    if (!S_ISREG(st.st_mode) || st.st_size > kOurLargestFile) return RobotsFile::Operators;
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return RobotsFile::Operators;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    bool readOk = true;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readOk = false;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file that shrank after lstat keeps only the bytes actually read.
    bytes.resize(done);
    // With no newline, find gives npos and the whole file is the first line; a CRLF line ending is
    // accepted too.
    const std::string firstLine = bytes.substr(0, bytes.find('\n'));
    const bool marked = firstLine == kRobotsMarker || firstLine == kRobotsMarker + "\r";
    if (!readOk || !marked) return RobotsFile::Operators;
    current = std::move(bytes);
    return RobotsFile::Ours;
}

}  // namespace qm
