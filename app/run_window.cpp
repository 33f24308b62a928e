/*
 * Starts the window front end: sets up the application's look and texts, watches the stop signals,
 * parses the command line with the shared run option parser, takes the run directory's lock and
 * shows the main window until the event loop ends. The lock stays held until runWindowOn returns,
 * so it covers the whole event loop. Each stop queues closeAllWindows on the application's thread.
 */
#include "app/run_window.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/headless_runner.h"
#include "app/run_command_line.h"
#include "app/stop_signals.h"
#include "foundation/gbk_codec.h"
#include "foundation/run_dir_lock.h"
#include "site/ui/main_window.h"
#include "site/ui/pictures.h"
#include "site/ui/prompt_box.h"
#include "site/ui/qt_translations.h"
#include "site/ui/window_look.h"

namespace qm {

int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    return runWindowOn(QApplication::arguments());
}

int runWindowOn(const QStringList& arguments) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without an existing QApplication nothing can be shown, so the call counts as bad usage.
    if (app == nullptr) return kExitUsage;
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setWindowIcon(ui::programIcon());
    ui::applyWindowLook(*app);
    ui::installQtTranslations();
    // Each stop closes every window on the window's thread, as the close button does
    // (a box shown after an earlier stop too).
    const StopSignalWatcher stops(
        [] {
            QMetaObject::invokeMethod(
                qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
        },
        {true, {}, StopSignalWatcher::Calls::Each});

    std::vector<std::string> words;
    // Index 0 is the program's name, which the parser does not take.
    for (qsizetype i = 1; i < arguments.size(); ++i) words.push_back(arguments[i].toStdString());
    std::string error;
    const std::optional<RunOptions> options = parseRunOptions(RunFrontEnd::Window, words, error);
    if (!options) {
        std::fprintf(stderr, "quillmoor: %s\n", error.c_str());
        printRunUsageLine(RunFrontEnd::Window, "quillmoor", stderr);
        return kExitUsage;
    }

    // One Quillmoor per run directory: a second one would publish the same articles
    // and hand out the same article ids. Refused before anything is touched.
    const std::string runDir = gbk_to_utf8(options->runDir);
    long holder = 0;
    int lockError = 0;
    const std::optional<RunDirLock> lock = RunDirLock::acquire(runDir, holder, lockError);
    if (!lock) {
        QString text = QStringLiteral("另一个 Quillmoor 正在使用运行目录：%1")
                           .arg(QString::fromStdString(runDir));
        // The most specific text wins: a refusal about the lock file, else the error lockError
        // names, else the plain message that another Quillmoor holds the directory.
        if (const std::string refusal = lockFileRefusal(runDir, lockError); !refusal.empty())
            text = QString::fromStdString(refusal);
        else if (lockError != 0)
            text = QStringLiteral("无法锁定运行目录：%1（%2）")
                       .arg(QString::fromStdString(runDir),
                            QString::fromLocal8Bit(std::strerror(lockError)));
        std::fprintf(stderr, "quillmoor: %s\n", text.toStdString().c_str());
        // Flushed so the line is out before the box blocks the thread.
        std::fflush(stderr);
        // After a stop the box is not shown, and the refusal status is returned at once.
        if (!stops.stopped()) ui::presentPrompt(ui::noticeRequest(text, nullptr));
        return kExitRefused;
    }

    ui::MainWindow::Options windowOptions;
    windowOptions.run = *options;
    ui::MainWindow window(std::move(windowOptions));
    window.show();
    // A stop that came before the event loop starts ends the run here with status 0 instead of
    // entering exec.
    if (stops.stopped()) return 0;
    return QApplication::exec();
}

}  // namespace qm
