/*
 * Starts the window program. It applies the look and Qt's Chinese texts, reads the run directory,
 * portal and site-index switch from the environment and the command line, takes the run
 * directory's lock, then shows the window and runs the event loop. A watcher thread turns SIGINT,
 * SIGTERM and SIGHUP into a queued closeAllWindows for as long as runWindowOn runs. The exit code
 * is 2 for a missing QApplication or bad arguments, 1 when the lock is refused, 0 when a stop
 * signal came before the loop, and otherwise the loop's result.
 */
#include "site/ui/run_window.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "foundation/gbk_codec.h"
#include "foundation/run_dir_lock.h"
#include "foundation/text_kit.h"
#include "site/ui/main_window.h"
#include "site/ui/pictures.h"
#include "site/ui/prompt_box.h"
#include "site/ui/qt_translations.h"
#include "site/ui/window_look.h"

namespace qm {

namespace {

struct WindowArguments {
    std::string runDir;  // UTF-8
    std::string portal;  // UTF-8
    bool siteIndex = false;
};

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Strips every trailing slash but keeps a lone "/": "/srv/run//" becomes "/srv/run", while "/"
// stays as it is.
std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Reads --run-dir and --portal from what QApplication left of the command line.
bool parseArguments(const QStringList& args, WindowArguments& out, std::string& error) {
    // Environment values come first and command-line options replace them; a repeated option keeps
    // its last value.
    out.runDir = fromEnvironment("QUILLMOOR_RUN_DIR");
    out.portal = fromEnvironment("QUILLMOOR_PORTAL");
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--site-index")) {
            out.siteIndex = true;
            continue;
        }
        std::string* target = nullptr;
        if (arg == QLatin1String("--run-dir")) {
            target = &out.runDir;
        } else if (arg == QLatin1String("--portal")) {
            target = &out.portal;
        } else {
            error = "unknown argument: " + arg.toStdString();
            return false;
        }
        // An option at the end with no value fails, for example with "--portal needs a value".
        if (i + 1 >= args.size()) {
            error = arg.toStdString() + " needs a value";
            return false;
        }
        *target = args[++i].toStdString();
    }
    // With neither the variable nor the option set, the default run directory is used, converted
    // from GBK.
    if (out.runDir.empty()) out.runDir = gbk_to_utf8(run_directory());
    out.runDir = withoutTrailingSlash(out.runDir);
    out.portal = withoutTrailingSlash(out.portal);
    if (!QFileInfo(QString::fromStdString(out.runDir)).isDir()) {
        error = "run directory not found: " + out.runDir;
        return false;
    }
    return true;
}

// Takes the stop signals (blocked in every thread) while it lives and closes every
// window on the window's thread for each one. stopped() tells whether one came, for
// the moments before a window is shown (closing then would find nothing to close).
class StopSignalWatcher {
  public:
    StopSignalWatcher()
        : thread_([this](std::stop_token done) {
              sigset_t set;
              sigemptyset(&set);
              sigaddset(&set, SIGINT);
              sigaddset(&set, SIGTERM);
              sigaddset(&set, SIGHUP);
              // A 100 ms timeout means the thread checks for stop about ten times a second, so
              // destroying the watcher waits about that long at most.
              const timespec poll{0, 100 * 1000 * 1000};
              while (!done.stop_requested()) {
                  if (sigtimedwait(&set, nullptr, &poll) > 0) {
                      stopped_.store(true);
                      // Queued to the application's thread, where the windows are closed; each
                      // signal queues its own close.
                      QMetaObject::invokeMethod(
                          qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
                  }
              }
          }) {}

    bool stopped() const { return stopped_.load(); }

  private:
    // Declared before thread_, so it exists before the thread starts and outlives the thread's
    // join.
    std::atomic<bool> stopped_{false};
    std::jthread thread_;
};

}  // namespace

int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    return runWindowOn(QApplication::arguments());
}

int runWindowOn(const QStringList& arguments) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) return 2;
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setWindowIcon(ui::programIcon());
    ui::applyWindowLook(*app);
    // Also called by MainWindow's constructor, where the second call finds the translator and does
    // nothing.
    ui::installQtTranslations();
    const StopSignalWatcher stops;

    WindowArguments args;
    std::string error;
    if (!parseArguments(arguments, args, error)) {
        std::fprintf(stderr, "quillmoor: %s\n", error.c_str());
        std::fputs("usage: quillmoor [--run-dir DIR] [--portal URL] [--site-index]\n", stderr);
        return 2;
    }

    // One Quillmoor per run directory: a second one would publish the same articles
    // and hand out the same article ids. Refused before anything is touched.
    long holder = 0;
    int lockError = 0;
    const std::optional<RunDirLock> lock = RunDirLock::acquire(args.runDir, holder, lockError);
    if (!lock) {
        QString text = QStringLiteral("另一个 Quillmoor 正在使用运行目录：%1")
                           .arg(QString::fromStdString(args.runDir));
        // A refusal from lockFileRefusal wins; otherwise a nonzero error gives the system's
        // message, and with neither the first text stays.
        if (const std::string refusal = lockFileRefusal(args.runDir, lockError); !refusal.empty())
            text = QString::fromStdString(refusal);
        else if (lockError != 0)
            text = QStringLiteral("无法锁定运行目录：%1（%2）")
                       .arg(QString::fromStdString(args.runDir),
                            QString::fromLocal8Bit(std::strerror(lockError)));
        std::fprintf(stderr, "quillmoor: %s\n", text.toStdString().c_str());
        std::fflush(stderr);
        // After a stop signal no box is shown; the message still goes to stderr.
        if (!stops.stopped()) ui::presentPrompt(ui::noticeRequest(text, nullptr));
        return 1;
    }

    ui::MainWindow::Options options;
    options.runDir = utf8_to_gbk(args.runDir);
    options.siteIndex = args.siteIndex;
    if (!args.portal.empty()) options.portalUrl = utf8_to_gbk(args.portal);
    ui::MainWindow window(std::move(options));
    window.show();
    // A stop signal before the loop starts returns 0 at once; the window's destructor then ends
    // its runs.
    if (stops.stopped()) return 0;
    return QApplication::exec();
}

}  // namespace qm
