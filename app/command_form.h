// CommandForm: the settings form of the site commands, a plain record behind the
// editor's form port (site/site_form.h). It opens as a fresh window's form does (the
// function settings' defaults, 选择框6 checked, no category selected) and the command
// line's values are put in as UTF-8, as the window's edit boxes hold them, so the
// editor sees the same texts and the same "cannot be stored in GBK" marks.
//
// One thread at a time (the site command's own).
#pragma once

#include <map>
#include <set>
#include <string>

#include "site/site_form.h"

namespace qm {

class CommandForm : public SiteForm {
  public:
    CommandForm();

    // Puts a value typed on the command line (UTF-8) into field.
    void type(FormField field, const std::string& utf8);

    Text text(FormField field) override;
    void setText(FormField field, const Text& text) override;
    bool textFitsGbk(FormField field) override;
    bool checked(FormCheck box) override;
    void setChecked(FormCheck box, bool on) override;
    TextList comboItems() override;
    int comboIndex() override;
    void setComboIndex(int index) override;
    void setIdentityLocked(bool) override {}
    void setSaveEnabled(bool) override {}
    int selectedSiteRow() override;
    void setSelectedSiteRow(int row) override;
    void focusFunctionHeading() override {}

  private:
    std::map<FormField, Text> fields_;
    std::set<FormField> unfit_;
    std::map<FormCheck, bool> checks_;
    TextList items_;
    int combo_ = -1;
    int selectedRow_ = -1;
};

}  // namespace qm
