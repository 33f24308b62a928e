// Every setting of the settings table has its control in the window: named by its key,
// holding its fresh text or its text and fresh state, and reached by the form port, so
// that what the window saves and loads is the table's. (window_layout_test.cpp pins
// each control's place.)
#include <QCheckBox>

#include "site/ui/window_site_form.h"
#include "ui/ui_test_support.h"

namespace qm::test {
namespace {

QString shownText(std::string_view gbkText) {
    return QString::fromStdString(gbk_to_utf8(Text(gbkText)));
}

class SettingsControlsTest : public WindowTest {
  protected:
    void SetUp() override { openWindow(); }
};

TEST_F(SettingsControlsTest, EverySettingHasItsControl) {
    for (const SettingRow& row : kSiteSettings) {
        SCOPED_TRACE(gbk_to_utf8(Text(row.key)));
        if (row.field) {
            const QLineEdit* edit = ui::fieldEdit(c(), *row.field);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->objectName(), shownText(row.key));
            EXPECT_EQ(edit->text(), shownText(row.fresh));
        }
        if (row.check) {
            const QCheckBox* box = ui::checkBoxOf(c(), *row.check);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), shownText(row.key));
            EXPECT_EQ(box->text(), shownText(row.name));
            EXPECT_EQ(box->isChecked(), row.freshOn);
        }
    }
}

}  // namespace
}  // namespace qm::test
