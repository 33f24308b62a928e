#include "app/command_form.h"

#include "engine/profile/site_profile.h"
#include "foundation/gbk_codec.h"
#include "site/save_rules.h"

namespace qm {

CommandForm::CommandForm() : items_(categoryItems()) {
    // The defaults of a fresh window are the defaults of a fresh profile record.
    const SiteSettings fresh;
    for (const SettingRow& row : kSiteSettings) {
        if (row.field)
            fields_[*row.field] = fresh.*row.text;
        else if (row.check)
            checks_[*row.check] = fresh.*row.flag != row.mirrored;
    }
}

void CommandForm::type(FormField field, const std::string& utf8) {
    // As the window's edit box: what GBK cannot hold reads back as "?" and is marked.
    fields_[field] = utf8_to_gbk(utf8);
    if (gbkCanHold(utf8))
        unfit_.erase(field);
    else
        unfit_.insert(field);
}

Text CommandForm::text(FormField field) {
    const auto found = fields_.find(field);
    return found != fields_.end() ? found->second : Text();
}

void CommandForm::setText(FormField field, const Text& text) {
    fields_[field] = text;
    unfit_.erase(field);
}

bool CommandForm::textFitsGbk(FormField field) {
    return unfit_.count(field) == 0;
}

bool CommandForm::checked(FormCheck box) {
    return checks_[box];
}

void CommandForm::setChecked(FormCheck box, bool on) {
    checks_[box] = on;
}

TextList CommandForm::comboItems() {
    return items_;
}

int CommandForm::comboIndex() {
    return combo_;
}

void CommandForm::setComboIndex(int index) {
    combo_ = index;
}

int CommandForm::selectedSiteRow() {
    return selectedRow_;
}

void CommandForm::setSelectedSiteRow(int row) {
    selectedRow_ = row;
}

}  // namespace qm
