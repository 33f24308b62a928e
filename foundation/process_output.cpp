/*
 * Starts a program through posix_spawn with its standard output in a freshly made file, then waits
 * for its exit status. FileActions holds the spawn's file actions for one launch; waitForExit
 * turns the wait status into a number.
 */
#include "foundation/process_output.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/safe_files.h"

extern char** environ;

namespace qm {

namespace {

// Owns a posix_spawn_file_actions_t for the duration of one launch.
class FileActions {
  public:
    // ok_ records whether init succeeded, so redirectStdout fails and the destructor skips destroy
    // when it did not.
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    // The program's standard output becomes fd.
    bool redirectStdout(int fd) {
        return ok_ && posix_spawn_file_actions_adddup2(&actions_, fd, 1) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

int waitForExit(pid_t pid) {
    int status = 0;
    // A wait interrupted by a signal is retried; any other error gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

int launch_program_to_file(const std::vector<std::string>& argv, const std::string& out_path) {
    if (argv.empty() || argv[0].empty() || out_path.empty()) return -1;
    // Made new by us rather than opened by the child, so that a link at out_path is
    // replaced, never written through (foundation/safe_files.h).
    const int out = recreate_file(out_path, 0644);
    if (out < 0) return -1;
    FileActions actions;
    if (!actions.redirectStdout(out)) {
        ::close(out);
        return -1;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The spawn calls take char*, so const is cast away; argv outlives the spawn.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // "tool" is searched on PATH; "./tool" or "/usr/bin/tool" is used as given.
    const bool searchPath = argv[0].find('/') == std::string::npos;
    const int rc = searchPath
                       ? posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ)
                       : posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    ::close(out);
    // The descriptor is closed whether or not the spawn succeeded.
    if (rc != 0) return -1;
    return waitForExit(pid);
}

}  // namespace qm
