// The settings form on page "设置" of 选择夹2: the basic settings group 分组框2 and the
// function settings group 分组框1 with their headings, and the hidden category list.
// Each setting's control takes its name, text and fresh state from the settings table;
// this file gives its place.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

#include "foundation/gbk_codec.h"
#include "site/site_form.h"
#include "site/ui/layout_kit.h"
#include "site/ui/window_controls.h"

namespace qm::ui {

namespace {

// Copies the GBK view into Text and converts it to UTF-8 for Qt.
QString shown(std::string_view gbk) {
    return QString::fromStdString(gbk_to_utf8(Text(gbk)));
}

void buildBasicGroup(QWidget* page, WindowControls& c) {
    // Coordinates are pixels relative to the page; the group's children below are placed relative
    // to the group.
    heading(page, QStringLiteral("标签14"), QStringLiteral(" 基本设置"), 8, 11, 533, 24);
    auto* g = place<QGroupBox>(page, QStringLiteral("分组框2"), 8, 29, 534, 219);

    caption(g, QStringLiteral("标签5"), QStringLiteral("域名"), 2, 17, 56, 23);
    // Besides returning the edit, settingEdit files it in c.fieldEdits under its field.
    c.domain = settingEdit(g, c, FormField::Domain, 62, 17, 303, 23);
    caption(g, QStringLiteral("标签20"), QStringLiteral("IP"), 373, 19, 30, 21);
    c.ip = settingEdit(g, c, FormField::Ip, 415, 17, 104, 23);

    caption(g, QStringLiteral("标签6"), QStringLiteral("路径"), 2, 50, 56, 23);
    c.installPath = settingEdit(g, c, FormField::InstallPath, 62, 50, 238, 23);
    c.installPick =
        framedButton(g, QStringLiteral("超级按钮4"), QStringLiteral("选择"), 305, 48, 60, 27);
    caption(g, QStringLiteral("标签7"), QStringLiteral("模板"), 371, 49, 36, 23);
    // The final true centres the text.
    c.templateName = settingEdit(g, c, FormField::Template, 415, 50, 104, 23, true);

    caption(g, QStringLiteral("标签9"), QStringLiteral("标题"), 2, 83, 56, 23);
    c.title = settingEdit(g, c, FormField::Title, 62, 83, 458, 23);
    caption(g, QStringLiteral("标签8"), QStringLiteral("关键词"), 2, 116, 56, 23);
    c.keywords = settingEdit(g, c, FormField::Keywords, 62, 116, 458, 23);
    caption(g, QStringLiteral("标签10"), QStringLiteral("描述"), 2, 149, 56, 23);
    c.description = settingEdit(g, c, FormField::Description, 62, 149, 458, 23);
    caption(g, QStringLiteral("标签11"), QStringLiteral("栏目"), 2, 183, 56, 23);
    c.columns = settingEdit(g, c, FormField::Columns, 62, 183, 458, 23);
}

void buildFunctionGroup(QWidget* page, WindowControls& c) {
    c.functionHeading =
        heading(page, QStringLiteral("标签12"), QStringLiteral(" 功能设置"), 8, 258, 533, 24);
    c.functionHeading->setFocusPolicy(Qt::ClickFocus);  // the category list hands focus here
    caption(page, QStringLiteral("标签24"), QStringLiteral("每次生成文章数量"), 354, 260, 115, 17,
            Qt::AlignRight);
    // Placed on the page, not inside 分组框1, on the heading's line above the group.
    c.generateCount = settingEdit(page, c, FormField::GenerateCount, 477, 260, 53, 20, true);

    auto* g = place<QGroupBox>(page, QStringLiteral("分组框1"), 8, 276, 534, 161);
    // Each box is filed in c.checkBoxes under its FormCheck as well as stored here.
    c.news = settingBox(g, c, FormCheck::News, 16, 21, 92, 17);
    c.custom = settingBox(g, c, FormCheck::CustomArticles, 124, 21, 110, 17);
    c.customLibrary = settingEdit(g, c, FormField::CustomLibrary, 246, 18, 207, 23);
    c.customPick =
        framedButton(g, QStringLiteral("超级按钮6"), QStringLiteral("选择"), 462, 16, 60, 27);

    c.longTail = settingBox(g, c, FormCheck::LongTail, 17, 57, 99, 17);
    caption(g, QStringLiteral("标签16"), QStringLiteral("调用数"), 135, 52, 54, 23);
    c.longTailCount = settingEdit(g, c, FormField::LongTailCount, 193, 52, 43, 23, true);
    c.longTailLibrary = settingEdit(g, c, FormField::LongTailLibrary, 246, 52, 207, 23);
    c.longTailPick =
        framedButton(g, QStringLiteral("超级按钮8"), QStringLiteral("选择"), 463, 50, 60, 27);

    c.internalLinks = settingBox(g, c, FormCheck::InternalLinks, 17, 94, 104, 17);
    caption(g, QStringLiteral("标签17"), QStringLiteral("调用数"), 135, 88, 54, 23);
    c.internalLinkCount = settingEdit(g, c, FormField::InternalLinkCount, 193, 89, 43, 23, true);

    c.insertKeywords = settingBox(g, c, FormCheck::InsertKeywords, 17, 130, 104, 17);
    caption(g, QStringLiteral("标签22"), QStringLiteral("调用数"), 135, 127, 54, 23);
    c.insertKeywordCount = settingEdit(g, c, FormField::InsertKeywordCount, 193, 126, 44, 23, true);
}

void buildCategoryList(QWidget* page, WindowControls& c) {
    c.category = place<QComboBox>(page, QStringLiteral("组合框1"), 560, 208, 114, 20);
    // The items are GBK texts from categoryItems, converted for display.
    for (const Text& item : categoryItems())
        c.category->addItem(QString::fromStdString(gbk_to_utf8(item)));
    // No item is selected in a fresh window, so a new profile stores an empty category.
    c.category->setCurrentIndex(-1);
    // Hidden, yet changes to its index still reach categoryChanged through the window's
    // connection.
    c.category->hide();
}

}  // namespace

// The edit's object name is the setting's key and its first text is the fresh value, both
// converted from GBK. The slot is indexed by the field's enum value, so building the same field
// twice leaves the later edit there.
QLineEdit* settingEdit(QWidget* parent, WindowControls& c, FormField field, int x, int y, int w,
                       int h, bool centred) {
    const SettingRow& row = settingOf(field);
    QLineEdit* edit = editBox(parent, shown(row.key), shown(row.fresh), x, y, w, h, centred);
    c.fieldEdits[static_cast<std::size_t>(field)] = edit;
    return edit;
}

QCheckBox* settingBox(QWidget* parent, WindowControls& c, FormCheck check, int x, int y, int w,
                      int h) {
    const SettingRow& row = settingOf(check);
    // The box's object name is the key and its label is the setting's name.
    auto* box = place<QCheckBox>(parent, shown(row.key), x, y, w, h);
    box->setText(shown(row.name));
    // The fresh state comes from a default SiteSettings through the row's member pointer and is
    // inverted for mirrored rows: a default flag of false with mirrored true gives a checked box.
    box->setChecked(SiteSettings().*row.flag != row.mirrored);
    c.checkBoxes[static_cast<std::size_t>(check)] = box;
    return box;
}

// Fills c in three steps: the basic group, then the function group, then the hidden category list;
// each step sets its own members of c.
void buildSettingsForm(QWidget* page, WindowControls& c) {
    buildBasicGroup(page, c);
    buildFunctionGroup(page, c);
    buildCategoryList(page, c);
}

}  // namespace qm::ui
