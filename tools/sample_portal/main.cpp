// sample_portal: a small news portal on loopback that serves GBK list and article
// pages in the layout the collector reads, and RSS and Atom feeds of its newest
// articles ("/rss.xml", "/atom.xml"), for tests, benchmarks and demos on a machine
// without internet access.
//
//   sample_portal --port N [--articles K] [--host 127.0.0.1] [--no-rejects] [--delay MS]
//
// --no-rejects makes every article storable (no short headlines or bodies). --delay
// answers every request MS milliseconds after it arrived, as a distant portal does
// (requests are served side by side, up to 64 at once).
// Port 0 picks a free port. The first line on standard output is "listening on
// <port>" (flushed) once the port is bound. SIGINT or SIGTERM end the server.
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "portal_pages.h"

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = -1;
    int articles = 400;
    bool rejects = true;
    int delayMs = 0;
};

// Requests served at once; more than any client of the portal keeps open.
constexpr std::size_t kServerThreads = 64;
// Connections waiting to be accepted: room for every client connecting at once (the
// library listens with room for 5; a connection beyond that waits a second for its
// retry).
constexpr int kListenBacklog = 128;

bool readNumber(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-rejects") {
            options.rejects = false;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (flag == "--port") {
            if (!readNumber(value, options.port) || options.port > 65535) return false;
        } else if (flag == "--articles") {
            if (!readNumber(value, options.articles)) return false;
        } else if (flag == "--delay") {
            if (!readNumber(value, options.delayMs) || options.delayMs > 60000) return false;
        } else if (flag == "--host") {
            options.host = value;
        } else {
            return false;
        }
    }
    return options.port >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: sample_portal --port N [--articles K] [--host 127.0.0.1] [--no-rejects]\n"
            "                     [--delay MS]\n"
            "  --port 0 picks a free port; the first output line names it\n"
            "  --delay MS answers every request after MS milliseconds (0 to 60000)\n");
        return 2;
    }

    // The signals are taken by a thread of our own, so the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    int listener = -1;
    server.set_socket_options([&listener](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listener = sock;
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // A response is written in parts; on a kept-alive connection Nagle's algorithm
    // would hold the last part back until the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    // A kept-alive connection serves many requests, as a web server's does.
    server.set_keep_alive_max_count(1000);
    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
    } else if (!server.bind_to_port(options.host, port)) {
        port = -1;
    }
    // Listening again on the bound socket only widens its queue.
    if (port > 0 && listener >= 0) ::listen(listener, kListenBacklog);
    if (port <= 0) {
        std::fprintf(stderr, "sample_portal: cannot listen on %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }

    qm::portal::PortalLayout layout;
    layout.articles = options.articles;
    layout.rejects = options.rejects;
    const std::string base = "http://" + options.host + ":" + std::to_string(port);
    const std::chrono::milliseconds delay(options.delayMs);
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        const qm::portal::PortalResponse page = qm::portal::respond(layout, base, request.path);
        response.status = page.status;
        response.set_content(page.body, page.contentType);
    });

    // A signal can come as soon as the first line is out, before the server loop runs;
    // the server ignores stop() until then, so the stopper waits for the loop to start.
    // (When the loop fails to start, main returns and the process ends anyway.)
    std::thread stopper([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    stopper.detach();

    std::printf("listening on %d\n", port);
    std::fflush(stdout);
    const bool served = server.listen_after_bind();
    return served ? 0 : 1;
}
