/*
 * Hands the files and folders a site add or set created to the owner of the run directory, when
 * the command runs with an effective uid of 0 and the run directory belongs to another user.
 * handSiteToRunDirOwner picks the paths from the command: the profile for both verbs, plus the
 * site database and the folder <root>/<domain> for add. handOverTree walks that folder through
 * descriptors opened relative to their parent, never following a link. Every step keeps going
 * after a failure and reports the first errno.
 */
#include "app/run_dir_owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/run_dir_layout.h"

namespace qm {
namespace {

// Hands the folder open as fd and everything below it to uid:gid, children first;
// closes fd. Returns 0 or the first errno.
int handOverTree(int fd, uid_t uid, gid_t gid) {
    // Stays 0 until the first failure; later failures do not replace it.
    int error = 0;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        error = errno;
        close(fd);
        return error;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A directory is opened and walked; anything else, a link included, fails here and is
        // handed over itself below.
        const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int result = 0;
        if (child >= 0) {
            result = handOverTree(child, uid, gid);
        } else if (fchownat(dirfd(dir), name, uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
            result = errno;
        }
        if (error == 0) error = result;
    }
    // The folder itself goes last, after all its children.
    if (fchown(dirfd(dir), uid, gid) != 0 && error == 0) error = errno;
    closedir(dir);
    return error;
}

// One file of the run directory's 数据库 folder, not followed when it is a link.
int handOverFile(const std::string& path, uid_t uid, gid_t gid) {
    // A file that is not there is not a failure: add or set may not have created it.
    if (fchownat(AT_FDCWD, path.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

std::string settingValue(const SiteCommand& command, const char* option) {
    for (const SiteSetting& setting : command.settings)
        if (setting.option == option) return setting.value;
    return {};
}

}  // namespace

int handSiteToRunDirOwner(const SiteCommand& command) {
    // Only an effective root creates files another owner should get.
    if (geteuid() != 0) return 0;
    if (command.verb != SiteVerb::Add && command.verb != SiteVerb::Set) return 0;
    if (command.domain.empty() || command.domain.find('/') != std::string::npos ||
        command.domain[0] == '.')
        return 0;  // not a name the editor accepts
    struct stat runDir {};
    if (stat(command.runDir.c_str(), &runDir) != 0) return errno;
    // A run directory root owns already matches what root created.
    if (runDir.st_uid == 0) return 0;
    const uid_t uid = runDir.st_uid;
    const gid_t gid = runDir.st_gid;

    int error = handOverFile(nativeProfilePath(command.runDir, command.domain), uid, gid);
    // set changes only the profile.
    if (command.verb != SiteVerb::Add) return error;
    if (const int e =
            handOverFile(nativeSiteDatabasePath(command.runDir, command.domain), uid, gid);
        error == 0)
        error = e;

    const std::string root = settingValue(command, "--root");
    if (root.empty()) return error;
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An earlier failure wins over this one.
    if (rootFd < 0) return error != 0 ? error : errno;
    const int site =
        openat(rootFd, command.domain.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is read before close, which could overwrite it.
    const int openError = errno;
    close(rootFd);
    if (site < 0) return error != 0 ? error : openError;
    if (const int e = handOverTree(site, uid, gid); error == 0) error = e;
    return error;
}

}  // namespace qm
