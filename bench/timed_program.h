// A reference program timed beside a benchmark's own figure (xmllint, curl): started
// with posix_spawnp (found on PATH, an argument vector, no shell) with its standard
// input, output and error on /dev/null, waited for, and measured: wall time and the
// processor time (user and system) it used.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qm::bench {

struct ProgramTimes {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs argv (argv[0] is looked up on PATH); nothing when the program cannot be
// started or does not exit with status 0.
inline std::optional<ProgramTimes> timeProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return ProgramTimes{std::chrono::duration<double>(end - start).count(),
                        seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace qm::bench
