// SiteForm: the settings form and the site grid's cursor as the site editor sees them.
// The main window implements this port with its widgets; tests implement it with a
// plain record. The editor never touches a widget directly.
//
// Fields and check boxes are addressed by the controls' roles; the comment on each
// enumerator names the control of the window that holds it, and the settings table
// (engine/profile/site_settings.h) says what each holds. Texts are GBK.
//
// Threads: the editor calls the port from whichever thread runs the editor operation
// (the window runs newSite, saveSite and loadSite on short-lived workers). The window's
// implementation must make each call safe from any thread: a read returns the
// control's content at the time of the call, a write is visible when the call returns.
#pragma once

#include "engine/profile/site_settings.h"
#include "foundation/text_kit.h"

namespace qm {

// The fields and check boxes (FormField, FormCheck) and the basic fields
// (kBasicFields) are declared with the settings they hold, in
// engine/profile/site_settings.h.

// The items of 组合框1, the category list, in order (GBK, each with a leading blank).
// A fresh window selects none of them, so a new profile stores an empty 组合框1.
TextList categoryItems();

// Background colours (RGB) of the identity fields: locked and normal.
inline constexpr unsigned kLockedFieldColour = 0xF0F0F0;
inline constexpr unsigned kNormalFieldColour = 0xFFFFFF;

class SiteForm {
  public:
    virtual ~SiteForm() = default;

    virtual Text text(FormField field) = 0;
    virtual void setText(FormField field, const Text& text) = 0;
    // False when the field holds a character that GBK cannot encode (gbkCanHold in
    // site/save_rules.h); text() then gives "?" in its place, which a save refuses to
    // store.
    virtual bool textFitsGbk(FormField field) = 0;
    virtual bool checked(FormCheck box) = 0;
    virtual void setChecked(FormCheck box, bool on) = 0;

    // 组合框1, the category list: its item texts, the selected index (-1 when none) and
    // selecting an item by index.
    virtual TextList comboItems() = 0;
    virtual int comboIndex() = 0;
    virtual void setComboIndex(int index) = 0;

    // Locked: 编辑框域名, 编辑框IP, 编辑框安装路径 and 编辑框模板 disabled with the
    // background kLockedFieldColour, and the folder button 超级按钮4 disabled.
    // Unlocked: all five enabled, the four fields with kNormalFieldColour.
    virtual void setIdentityLocked(bool locked) = 0;

    // Enables or disables the save button 超级按钮7.
    virtual void setSaveEnabled(bool enabled) = 0;

    // The row of the site grid's cursor, 0-based; -1 when no row is selected.
    virtual int selectedSiteRow() = 0;
    // Moves the grid's cursor to row (-1: off every row) without loading that row's
    // site: the editor keeps the cursor on the site the form shows.
    virtual void setSelectedSiteRow(int row) = 0;

    // Moves the keyboard focus to the function-settings heading 标签12.
    virtual void focusFunctionHeading() = 0;

    // Lets the window handle pending events (a no-op where the caller is a worker).
    virtual void processEvents() {}
};

}  // namespace qm
