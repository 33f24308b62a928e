/*
 * Keeps the log's GBK text under the mutex and queues every append or clear as a Change; the first
 * change after a display update posts one showChanges, and later changes join its batch.
 * showChanges applies the batch in order, and prompts reach present through the dispatcher's call.
 */
#include "site/ui/window_run_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "foundation/gbk_codec.h"

namespace qm::ui {

namespace {

QString displayText(const Text& gbk) {
    QString text = QString::fromStdString(gbk_to_utf8(gbk));
    // The box breaks lines at LF; the CR of each CR LF is not shown.
    text.remove(QLatin1Char('\r'));
    return text;
}

}  // namespace

WindowRunLog::WindowRunLog(UiDispatcher& dispatcher, QPlainTextEdit* box, QWidget* owner)
    : dispatcher_(dispatcher), box_(box), owner_(owner) {}

void WindowRunLog::setPromptHook(PromptHook hook) {
    hook_ = std::move(hook);
}

void WindowRunLog::append_log(const Text& text) {
    queueChange(Change{false, text});
}

void WindowRunLog::clear_log() {
    queueChange(Change{true, Text()});
}

Text WindowRunLog::read_log() {
    std::lock_guard lock(mutex_);
    return text_;
}

void WindowRunLog::queueChange(Change change) {
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        // A clear drops the queued changes but is queued itself, so text the box already shows is
        // removed as well.
        if (change.clear) {
            text_.clear();
            unshown_.clear();  // nothing before a clear needs showing
        } else {
            text_ += change.text;
        }
        unshown_.push_back(std::move(change));
        if (!showQueued_) {
            showQueued_ = true;
            post = true;
        }
    }
    // On the window's thread the batch, including changes already posted, is shown now; the posted
    // call then finds unshown_ empty and shows nothing.
    if (dispatcher_.onUiThread()) {
        showChanges();
    } else if (post) {
        dispatcher_.post([this] { showChanges(); });
    }
}

void WindowRunLog::showChanges() {
    std::vector<Change> changes;
    {
        std::lock_guard lock(mutex_);
        changes.swap(unshown_);
        // Reset under the same lock as the swap, so any change made after it posts a fresh update.
        showQueued_ = false;
    }
    // Consecutive appends are shown as one insertion.
    QString pending;
    // The caret is moved to the end and scrolled into view before and after the insertion.
    auto insertPending = [&] {
        if (pending.isEmpty()) return;
        QTextCursor cursor = box_->textCursor();
        cursor.movePosition(QTextCursor::End);
        box_->setTextCursor(cursor);
        box_->ensureCursorVisible();
        cursor.insertText(pending);
        box_->setTextCursor(cursor);
        box_->ensureCursorVisible();
        pending.clear();
    };
    for (const Change& change : changes) {
        if (change.clear) {
            // Appends gathered before a clear in the same batch are dropped instead of inserted,
            // e.g. append "a", clear, append "b" leaves only "b".
            pending.clear();
            box_->clear();
        } else {
            pending += displayText(change.text);
        }
    }
    insertPending();
}

void WindowRunLog::show_prompt(const Text& text) {
    const QString shown = QString::fromStdString(gbk_to_utf8(text));
    dispatcher_.call([this, shown] { present(noticeRequest(shown, owner_)); });
}

int WindowRunLog::show_message(const Text& text, int style, const Text& title) {
    // Text and title are converted on the calling thread, before the call waits.
    const PromptRequest request = messageRequest(QString::fromStdString(gbk_to_utf8(text)), style,
                                                 QString::fromStdString(gbk_to_utf8(title)));
    // A call that gives up (the window has gone) answers OK.
    return dispatcher_.call([this, request] { return present(request); });
}

void WindowRunLog::dropPrompts() {
    promptsDropped_ = true;
}

int WindowRunLog::present(const PromptRequest& request) {
    if (promptsDropped_) return 0;  // what a call that gives up answers
    return hook_ ? hook_(request) : presentPrompt(request);
}

}  // namespace qm::ui
