/*
 * Builds the window and wires each control to its handler. It creates the shared objects so that
 * each one's dependencies already exist: the controls first, then the dispatcher, buttons, run log
 * and run controls, then the run context, runner, binder and grid, and the editor runs last. Each
 * editor operation runs on an EditorRuns worker that builds its own WindowSiteForm and
 * SiteEditorContext from the window's members, so those members must outlive every run. For that
 * reason, closing and destruction stop the runner and finish all editor runs before anything the
 * runs use is torn down.
 */
#include "site/ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "engine/profile/site_list.h"
#include "foundation/gbk_codec.h"
#include "site/site_editor.h"
#include "site/ui/editor_buttons.h"
#include "site/ui/editor_runs.h"
#include "site/ui/pictures.h"
#include "site/ui/press_picture.h"
#include "site/ui/qt_translations.h"
#include "site/ui/site_grid_view.h"
#include "site/ui/ui_dispatcher.h"
#include "site/ui/window_look.h"
#include "site/ui/window_run_controls.h"
#include "site/ui/window_run_log.h"
#include "site/ui/window_site_form.h"

namespace qm::ui {

namespace {

inline constexpr int kWindowLeft = 50;
inline constexpr int kWindowTop = 50;
inline constexpr int kWindowWidth = 1073;
inline constexpr int kWindowHeight = 620;

// The platform's folder dialog, listing files too, with a box to type a path in.
QString pickFolderWithDialog(QWidget* parent, const QString& title) {
    // Uses Qt's own widget dialog rather than the native one (DontUseNativeDialog), in directory
    // mode but still listing files.
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, false);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setCursor(Qt::ArrowCursor);
    // Cancelling, or accepting with nothing selected, gives an empty string; otherwise the result
    // is the first selected path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

Text gbkOf(const QString& text) {
    // Converts the QString to UTF-8, then to the GBK text that the run context and the form calls
    // take.
    return utf8_to_gbk(text.toStdString());
}

}  // namespace

MainWindow::MainWindow(Options options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : system_clock()) {
    installQtTranslations();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quillmoor"));
    setWindowIcon(programIcon());
    setGeometry(kWindowLeft, kWindowTop, kWindowWidth, kWindowHeight);
    setFixedSize(kWindowWidth, kWindowHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#MainWindow { background: #343E47; }") +
                  windowStyleSheet());
    setFont(windowFont(12));
    setCursor(Qt::PointingHandCursor);

    // Fills controls_. Everything below reads widgets from it, so this comes first.
    buildWindow(this, controls_);
    // Parented to the window so that Qt deletes it. It stays stopped until followTimer sees a
    // positive interval.
    watchdog_ = new QTimer(this);
    watchdog_->setObjectName(QStringLiteral("时钟1"));

    // Created before every object that takes *dispatcher_.
    dispatcher_ = std::make_unique<UiDispatcher>(this);
    buttons_ = std::make_unique<EditorButtons>(controls_.saveButton, controls_.deleteButton);
    log_ = std::make_unique<WindowRunLog>(*dispatcher_, controls_.log, this);
    if (options_.hooks.prompt) log_->setPromptHook(options_.hooks.prompt);
    runControls_ = std::make_unique<WindowRunControls>(*dispatcher_, controls_, *buttons_);
    RunOptions runOptions = options_.run;
    // The run starts with the interval box's text, converted to GBK, in place of any interval
    // given in the options.
    runOptions.intervalText = gbkOf(controls_.interval->text());
    run_ = std::make_unique<RunContext>(*log_, *runControls_, clock_, std::move(runOptions));
    runner_ =
        std::make_unique<TaskRunner>(*run_, options_.steps ? *options_.steps : standardRunSteps());
    binder_ = std::make_unique<IisBinder>(
        options_.binder ? *options_.binder : IisBinder::fromEnvironment(options_.run.runDir));
    grid_ = std::make_unique<SiteGridView>(*dispatcher_, run_->siteList(), controls_.siteGrid);
    // The configured sites are listed from the start, so the first Start runs them.
    refreshSiteList(run_->siteList(), options_.run.runDir);
    editorRuns_ = std::make_unique<EditorRuns>(*dispatcher_);

    connectHeader();
    connectEvents();
}

MainWindow::~MainWindow() {
    // Runs end first, because their workers use the form controls, log, binder and site list
    // through this window.
    editorRuns_->finishAll();
    runner_->stopWork();
    // From here on no call reaches the widgets; prompts still waited for return.
    dispatcher_->shutDown();
    // Clears the listener so the context can no longer post followTimer into a window that is
    // being destroyed.
    run_->setTimerListener({});
    editorRuns_.reset();
    grid_.reset();
    runner_.reset();
    // The runner is reset before run_, since it was built on *run_.
    run_.reset();
}

void MainWindow::connectHeader() {
    const WindowControls& c = controls_;
    connect(c.minimise, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(c.close, &QPushButton::clicked, this, [this] { close(); });
    connect(c.logo, &PressPicture::pressed, this, [this] { openPage(kHomePageUrl); });
    connect(c.banner, &PressPicture::pressed, this, [this] { openPage(kInfoPageUrl); });
    connect(c.infoLink, &PressPicture::pressed, this, [this] { openPage(kInfoPageUrl); });
    for (int k = 0; k < kSideEntries; ++k) {
        connect(c.sideEntries[k], &PressPicture::pressed, this, [this, k] { showPage(k); });
    }
}

void MainWindow::connectEvents() {
    const WindowControls& c = controls_;
    connect(c.newButton, &QPushButton::clicked, this,
            [this] { startEditorRun(EditorOperation::NewSite); });
    connect(c.saveButton, &QPushButton::clicked, this,
            [this] { startEditorRun(EditorOperation::SaveSite); });
    connect(c.deleteButton, &QPushButton::clicked, this, [this] { deleteClicked(); });
    connect(c.startButton, &QPushButton::clicked, this, [this] { runner_->startWork(); });
    connect(c.stopButton, &QPushButton::clicked, this, [this] { runner_->stopButtonClicked(); });
    connect(c.installPick, &QPushButton::clicked, this,
            [this] { pickInto(FormField::InstallPath); });
    connect(c.customPick, &QPushButton::clicked, this,
            [this] { pickInto(FormField::CustomLibrary); });
    connect(c.longTailPick, &QPushButton::clicked, this,
            [this] { pickInto(FormField::LongTailLibrary); });
    connect(c.news, &QCheckBox::clicked, this, [this] {
        // Each click builds a fresh form view on the stack, on the window's thread.
        WindowSiteForm form(*dispatcher_, controls_, *buttons_);
        modeBoxClicked(form, FormCheck::News);
    });
    connect(c.custom, &QCheckBox::clicked, this, [this] {
        WindowSiteForm form(*dispatcher_, controls_, *buttons_);
        modeBoxClicked(form, FormCheck::CustomArticles);
    });
    connect(c.category, &QComboBox::currentIndexChanged, this, [this](int index) {
        WindowSiteForm form(*dispatcher_, controls_, *buttons_);
        categoryChanged(form, *log_, index);
    });
    // Each cursor move starts a load; EditorRuns asks any earlier load that is still running to
    // stop.
    grid_->setOnCursorMoved([this](int) { startEditorRun(EditorOperation::LoadSite); });
    connect(c.interval, &QLineEdit::textChanged, this,
            [this](const QString& text) { run_->setIntervalText(gbkOf(text)); });

    connect(watchdog_, &QTimer::timeout, this, &MainWindow::watchdogFired);
    // May be called from any thread. followTimer touches the QTimer, so the call is posted to the
    // window's thread unless it is already there. The int passed in is ignored in favour of the
    // context's current value.
    run_->setTimerListener([this](int) {
        if (dispatcher_->onUiThread()) {
            followTimer();
        } else {
            dispatcher_->post([this] { followTimer(); });
        }
    });
}

void MainWindow::followTimer() {
    // The context's current interval, so a late hand-over never undoes a newer change.
    const int ms = run_->timerIntervalMs();
    // A zero or negative interval stops the timer. Otherwise the timer restarts only if it is
    // stopped or set differently: a repeated 5000 ms while it already runs at 5000 ms keeps its
    // countdown going.
    if (ms <= 0) {
        watchdog_->stop();
    } else if (!watchdog_->isActive() || watchdog_->interval() != ms) {
        watchdog_->start(ms);
    }
}

void MainWindow::watchdogFired() {
    runner_->watchdogTick();
}

void MainWindow::showPage(int k) {
    if (k < 0 || k >= kSideEntries) return;
    controls_.pages->setCurrentIndex(k);
    for (int i = 0; i < kSideEntries; ++i) {
        // Exactly one entry is highlighted; the others get the window colour.
        controls_.sideEntries[i]->setBackground(i == k ? kHighlightColour : kWindowColour);
    }
}

void MainWindow::startEditorRun(EditorOperation op) {
    // The button is held before the run is queued, so it stays held even while the save waits
    // behind an earlier site change.
    if (op == EditorOperation::SaveSite) {
        // A second click cannot start a second save; saveSite releases the button.
        buttons_->setSaving(true);
    }
    // The worker captures this; finishAll, in closeEvent and in the destructor, ends it before the
    // members it uses go.
    editorRuns_->start(op, [this, op](std::stop_token stop) {
        // A save is not cancelled by later clicks: what the operator asked to store is
        // stored. Only the window's closing stops it (the context's stop).
        WindowSiteForm form(*dispatcher_, controls_, *buttons_,
                            op == EditorOperation::SaveSite ? std::stop_token() : stop);
        SiteEditorContext ctx{
            options_.run.runDir, run_->siteList(), form, *log_, *binder_, clock_, stop};
        switch (op) {
            case EditorOperation::NewSite:
                newSite(ctx, stop);
                break;
            case EditorOperation::SaveSite:
                saveSite(ctx);
                break;
            case EditorOperation::LoadSite:
                loadSite(ctx, stop);
                break;
            case EditorOperation::DeleteSite:
                break;  // started by deleteClicked with the name it read at the click
        }
    });
}

void MainWindow::deleteClicked() {
    // Built on the window's thread to read the cursor at click time; this context carries no stop
    // token.
    WindowSiteForm formHere(*dispatcher_, controls_, *buttons_);
    SiteEditorContext here{
        options_.run.runDir, run_->siteList(), formHere, *log_, *binder_, clock_};
    // The site the cursor names at the click is the one removed, whatever the grid
    // shows by the time a save still running has ended.
    const Text name = siteAtCursor(here);
    // With no site selected, no run is started and 删除 is not held.
    if (name.empty()) {
        deleteSite(here, name);  // only tells that no site is selected
        return;
    }
    // Held from the click on, including while the run waits its turn behind any save.
    buttons_->setDeleting(true);
    editorRuns_->start(EditorOperation::DeleteSite, [this, name](std::stop_token stop) {
        WindowSiteForm form(*dispatcher_, controls_, *buttons_);
        SiteEditorContext ctx{
            options_.run.runDir, run_->siteList(), form, *log_, *binder_, clock_, stop};
        deleteSite(ctx, name);
        dispatcher_->post([this] { buttons_->setDeleting(false); });
    });
}

void MainWindow::pickInto(FormField target) {
    const QString title = QString::fromStdString(gbk_to_utf8(kPickFolderTitle));
    // The hook, when set, replaces the dialog. Either way an empty string means cancelled, and it
    // is passed on as empty text.
    const QString chosen = options_.hooks.pickFolder ? options_.hooks.pickFolder(this, title)
                                                     : pickFolderWithDialog(this, title);
    WindowSiteForm form(*dispatcher_, controls_, *buttons_);
    pickFolder(form, target, gbkOf(chosen));
}

void MainWindow::openPage(const QUrl& url) {
    if (options_.hooks.openUrl) {
        options_.hooks.openUrl(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void MainWindow::waitForEditorWork() {
    // WaitForMoreEvents blocks until something arrives. Each ending run posts a joinEnded call and
    // wakes the event dispatcher, so the count is checked again after every run ends.
    while (editorRuns_->running() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program, and the run with it. Nothing of the window can be used
    // while the runs end (no second save can start), and no box of theirs is shown:
    // one a run queued just before the close would hold the close until answered.
    setEnabled(false);
    log_->dropPrompts();
    runner_->stopWork();
    watchdog_->stop();
    // Returns only after every editor run has ended, handling events in the meantime.
    editorRuns_->finishAll();
    event->accept();
}

}  // namespace qm::ui
