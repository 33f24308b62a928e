// What the nginx end-to-end tests share: a private nginx on 127.0.0.1 (own prefix,
// configuration, pid file and logs; a default server answers 404 for unknown hosts),
// programs run in the background, and fetching a page under a host header with curl.
// Every process a test starts is stopped and reaped when its object goes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/process_output.h"
#include "site/site_test_support.h"

extern char** environ;

namespace qm::nginxtest {

using test::readText;
using test::writeText;

inline const std::string kBuildDir = QUILLMOOR_BUILD_DIR;
inline const std::string kNginx = QUILLMOOR_NGINX_PROGRAM;

// Polls a condition a bounded number of times, 100 ms apart: the web server and the
// portal are other processes, whose readiness can only be observed.
template <typename Condition>
bool eventually(Condition condition, int attempts = 100) {
    for (int i = 0; i < attempts; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// A program running in the background with its standard output in a file; ended
// with SIGTERM and reaped when the object goes.
class Background {
  public:
    Background(const std::vector<std::string>& argv, const std::string& out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// nginx with its own prefix and including <prefix>/sites/*.conf, its default server
// listening on the port alone as Debian's default site does (`listen 80
// default_server`; the tests reach it on 127.0.0.1 only) and answering with
// defaultAnswer. It runs in the foreground as a child of the test, so the test ends it
// (SIGTERM) and reaps it when the object goes, whatever the outcome.
class NginxInstance {
  public:
    NginxInstance(const std::string& prefix, int port,
                  const std::string& defaultAnswer = "return 404;")
        : prefix_(prefix) {
        for (const char* sub : {"conf", "logs", "sites", "temp"}) {
            std::filesystem::create_directories(prefix + "/" + sub);
        }
        writeText(conf(), "pid " + prefix +
                              "/nginx.pid;\n"
                              "error_log " +
                              prefix +
                              "/logs/error.log;\n"
                              "worker_processes 1;\n"
                              "events { worker_connections 64; }\n"
                              "http {\n"
                              "    types { text/html html htm; text/css css; text/xml xml; "
                              "text/plain txt; }\n"
                              "    default_type application/octet-stream;\n"
                              "    access_log " +
                              prefix +
                              "/logs/access.log;\n"
                              "    client_body_temp_path " +
                              prefix +
                              "/temp/body;\n"
                              "    proxy_temp_path " +
                              prefix +
                              "/temp/proxy;\n"
                              "    fastcgi_temp_path " +
                              prefix +
                              "/temp/fastcgi;\n"
                              "    uwsgi_temp_path " +
                              prefix +
                              "/temp/uwsgi;\n"
                              "    scgi_temp_path " +
                              prefix +
                              "/temp/scgi;\n"
                              "    server {\n"
                              "        listen " +
                              std::to_string(port) +
                              " default_server;\n"
                              "        server_name _;\n"
                              "        " +
                              defaultAnswer +
                              "\n"
                              "    }\n"
                              "    include " +
                              prefix +
                              "/sites/*.conf;\n"
                              "}\n");
        // The pid file is written once the listening socket is open.
        process_ = std::make_unique<Background>(
            std::vector<std::string>{kNginx, "-p", prefix, "-c", conf(), "-g", "daemon off;"},
            prefix + "/logs/stdout");
        started_ =
            process_->started() && eventually([&] { return std::filesystem::exists(pidFile()); });
    }

    bool started() const { return started_; }
    std::string conf() const { return prefix_ + "/conf/nginx.conf"; }
    std::string pidFile() const { return prefix_ + "/nginx.pid"; }
    std::string sites() const { return prefix_ + "/sites"; }
    // The command prefix the tool's test and reload commands start with.
    std::string command() const { return kNginx + " -p " + prefix_ + " -c " + conf(); }

  private:
    std::string prefix_;
    std::unique_ptr<Background> process_;
    bool started_ = false;
};

struct Response {
    int status = 0;
    std::string body;
};

// GET http://127.0.0.1:<port><path> with the given Host header, through curl.
inline Response fetch(const std::string& dir, int port, const std::string& host,
                      const std::string& path) {
    const std::string bodyFile = dir + "/body";
    const std::string codeFile = dir + "/code";
    std::filesystem::remove(bodyFile);
    launch_program_to_file(
        {"curl", "-s", "--noproxy", "*", "--max-time", "10", "-o", bodyFile, "-w", "%{http_code}",
         "-H", "Host: " + host, "http://127.0.0.1:" + std::to_string(port) + path},
        codeFile);
    return {std::atoi(readText(codeFile).c_str()), readText(bodyFile)};
}

// Points the shipped administration tool (build/tools/iisweb) at nginx, through the
// variables the program passes on to it.
inline void useNginx(const NginxInstance& nginx, int port) {
    setenv("QUILLMOOR_IISWEB", (kBuildDir + "/tools/iisweb").c_str(), 1);
    setenv("QUILLMOOR_NGINX_SITES", nginx.sites().c_str(), 1);
    setenv("QUILLMOOR_NGINX_TEST", (nginx.command() + " -t -q").c_str(), 1);
    setenv("QUILLMOOR_NGINX_RELOAD", (nginx.command() + " -s reload").c_str(), 1);
    setenv("QUILLMOOR_NGINX_PORT", std::to_string(port).c_str(), 1);
}

}  // namespace qm::nginxtest
