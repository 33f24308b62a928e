#include "site/ui/window_run_controls.h"

#include <QPushButton>
#include <QTableWidget>

namespace qm::ui {

WindowRunControls::WindowRunControls(UiDispatcher& dispatcher, const WindowControls& controls,
                                     EditorButtons& buttons)
    : dispatcher_(dispatcher), controls_(controls), buttons_(buttons) {}

void WindowRunControls::lockRunControls() {
    apply(false, false);
}

void WindowRunControls::unlockRunControls() {
    apply(true, false);
}

void WindowRunControls::lockStartOnly() {
    apply(false, true);
}

void WindowRunControls::apply(bool enabled, bool startOnly) {
    const WindowControls& c = controls_;
    EditorButtons& buttons = buttons_;
    auto change = [&c, &buttons, enabled, startOnly] {
        c.startButton->setEnabled(enabled);
        if (startOnly) return;
        QWidget* locked[] = {c.siteGrid, c.modifyButton, c.newButton};
        for (QWidget* widget : locked) widget->setEnabled(enabled);
        buttons.setRunLocked(!enabled);
    };
    // A change handed over from another thread is dropped when a later change has
    // already been made on the window's thread (Start right after a single run ended).
    const std::uint64_t order = ++issued_;
    if (dispatcher_.onUiThread()) {
        change();
        applied_ = order;
    } else {
        dispatcher_.post([this, change, order] {
            if (order < applied_) return;
            change();
            applied_ = order;
        });
    }
}

}  // namespace qm::ui
