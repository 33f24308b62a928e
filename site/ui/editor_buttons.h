// EditorButtons: the enabled state of 保存 (超级按钮7) and 删除 (超级按钮3), which two
// owners share. A run locks both (WindowRunControls), and an editor operation holds its
// own button while it works: a save holds 保存 and 删除 from the click until its work
// has ended (a site is not removed while another is being stored), a deletion holds
// 删除. A button is enabled only while nobody holds it, so Stop
// ending a run (or the window closing) never frees 保存 while a save still works, and
// the end of a save never frees it while a run has it locked.
//
// Window thread only; the buttons must outlive the object.
#pragma once

class QPushButton;

namespace qm::ui {

class EditorButtons {
  public:
    EditorButtons(QPushButton* save, QPushButton* remove);

    void setRunLocked(bool locked);
    void setSaving(bool saving);
    void setDeleting(bool deleting);

    bool saving() const { return saving_; }
    bool deleting() const { return deleting_; }

  private:
    void apply();

    QPushButton* save_;
    QPushButton* remove_;
    bool runLocked_ = false;
    bool saving_ = false;
    bool deleting_ = false;
};

}  // namespace qm::ui
