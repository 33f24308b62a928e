#include "site/ui/window_site_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include "foundation/gbk_codec.h"
#include "site/save_rules.h"

namespace qm::ui {

namespace {

Text gbkOf(const QString& text) {
    return utf8_to_gbk(text.toStdString());
}

QString shown(const Text& gbk) {
    return QString::fromStdString(gbk_to_utf8(gbk));
}

}  // namespace

QLineEdit* fieldEdit(const WindowControls& c, FormField field) {
    return c.fieldEdits[static_cast<std::size_t>(field)];
}

QCheckBox* checkBoxOf(const WindowControls& c, FormCheck box) {
    return c.checkBoxes[static_cast<std::size_t>(box)];
}

WindowSiteForm::WindowSiteForm(UiDispatcher& dispatcher, const WindowControls& controls,
                               EditorButtons& buttons, std::stop_token stop)
    : dispatcher_(dispatcher), controls_(controls), buttons_(buttons), stop_(std::move(stop)) {}

Text WindowSiteForm::text(FormField field) {
    QLineEdit* edit = fieldEdit(controls_, field);
    return onUi([edit] { return gbkOf(edit->text()); });
}

void WindowSiteForm::setText(FormField field, const Text& text) {
    QLineEdit* edit = fieldEdit(controls_, field);
    const QString value = shown(text);
    onUi([edit, value] { edit->setText(value); });
}

bool WindowSiteForm::textFitsGbk(FormField field) {
    QLineEdit* edit = fieldEdit(controls_, field);
    // Asked the other way round, so that a call that gave up reads as "fits".
    return !onUi([edit] { return !gbkCanHold(edit->text().toStdString()); });
}

bool WindowSiteForm::checked(FormCheck box) {
    QCheckBox* check = checkBoxOf(controls_, box);
    return onUi([check] { return check->isChecked(); });
}

void WindowSiteForm::setChecked(FormCheck box, bool on) {
    QCheckBox* check = checkBoxOf(controls_, box);
    onUi([check, on] { check->setChecked(on); });
}

TextList WindowSiteForm::comboItems() {
    QComboBox* combo = controls_.category;
    return onUi([combo] {
        TextList items;
        for (int i = 0; i < combo->count(); ++i) items.push_back(gbkOf(combo->itemText(i)));
        return items;
    });
}

int WindowSiteForm::comboIndex() {
    QComboBox* combo = controls_.category;
    // A call that gave up reads as "no item selected".
    return onUi([combo] { return combo->currentIndex() + 1; }) - 1;
}

void WindowSiteForm::setComboIndex(int index) {
    QComboBox* combo = controls_.category;
    // The editor's own selection (a loaded site's category, the restriction's return
    // to " 热门新闻") is not the operator choosing an item: the category handler,
    // bound to the list's selection changes, must not run for it.
    onUi([combo, index] {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(index);
    });
}

void WindowSiteForm::setIdentityLocked(bool locked) {
    const WindowControls& c = controls_;
    QWidget* identity[] = {c.domain, c.ip, c.installPath, c.templateName, c.installPick};
    onUi([identity, locked] {
        // The style sheet paints disabled edit boxes #F0F0F0 and enabled ones white.
        for (QWidget* widget : identity) widget->setEnabled(!locked);
    });
}

void WindowSiteForm::setSaveEnabled(bool enabled) {
    EditorButtons* buttons = &buttons_;
    onUi([buttons, enabled] { buttons->setSaving(!enabled); });
}

int WindowSiteForm::selectedSiteRow() {
    QTableWidget* grid = controls_.siteGrid;
    return onUi([grid] { return grid->currentRow() + 1; }) - 1;
}

void WindowSiteForm::setSelectedSiteRow(int row) {
    QTableWidget* grid = controls_.siteGrid;
    onUi([grid, row] {
        // The editor's own cursor move is not the operator selecting a site.
        const QSignalBlocker quiet(grid);
        if (row < 0 || row >= grid->rowCount()) {
            grid->setCurrentCell(-1, -1);
            grid->clearSelection();
        } else {
            grid->setCurrentCell(row, 1);
        }
        grid->viewport()->update();
    });
}

void WindowSiteForm::focusFunctionHeading() {
    QLabel* heading = controls_.functionHeading;
    onUi([heading] { heading->setFocus(Qt::OtherFocusReason); });
}

void WindowSiteForm::processEvents() {
    if (dispatcher_.onUiThread()) QCoreApplication::processEvents();
}

}  // namespace qm::ui
