/*
 * Each setter records one hold on 保存 or 删除 and then recomputes both buttons' enabled state from
 * all three flags at once.
 */
#include "site/ui/editor_buttons.h"

#include <QPushButton>

namespace qm::ui {

EditorButtons::EditorButtons(QPushButton* save, QPushButton* remove)
    : save_(save), remove_(remove) {}

void EditorButtons::setRunLocked(bool locked) {
    runLocked_ = locked;
    apply();
}

void EditorButtons::setSaving(bool saving) {
    saving_ = saving;
    apply();
}

void EditorButtons::setDeleting(bool deleting) {
    deleting_ = deleting;
    apply();
}

void EditorButtons::apply() {
    save_->setEnabled(!runLocked_ && !saving_);
    // A save also holds 删除, so no site is removed while a save still works.
    remove_->setEnabled(!runLocked_ && !saving_ && !deleting_);
}

}  // namespace qm::ui
