// Page "网站设置" of 选择夹1: the site grid, the form's tab control, the operation
// buttons and the loop interval.
#include <QGroupBox>
#include <QHeaderView>
#include <QTableWidget>

#include "site/ui/layout_kit.h"
#include "site/ui/window_controls.h"

namespace qm::ui {

namespace {

// 25 rows of 23 pixels take 575 pixels, more than the grid's 480-pixel height, so the lower rows
// are reached by scrolling.
inline constexpr int kGridRows = 25;
inline constexpr int kGridRowHeight = 23;
inline constexpr int kSerialColumnWidth = 48;

// Builds 高级表格1 with two columns and no headers: the serial column is 48 pixels wide and the second
// stretches over the rest of the width.
QTableWidget* siteGrid(QWidget* page) {
    auto* grid = place<QTableWidget>(page, QStringLiteral("高级表格1"), 8, 52, 320, 480);
    grid->setColumnCount(2);
    grid->setRowCount(kGridRows);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    // Fixed mode, with a minimum equal to the default, keeps every row at 23 pixels; the operator
    // cannot resize them.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    grid->verticalHeader()->setMinimumSectionSize(kGridRowHeight);
    grid->setColumnWidth(0, kSerialColumnWidth);
    grid->horizontalHeader()->setStretchLastSection(true);
    // One whole row is selected at a time and no cell can be edited, so cell text changes only
    // from code.
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setCursor(Qt::PointingHandCursor);
    // The viewport covers the cell area, so the pointing-hand cursor is set on it as well as on
    // the grid.
    grid->viewport()->setCursor(Qt::PointingHandCursor);
    return grid;
}

}  // namespace

void buildSitePage(QWidget* page, WindowControls& c) {
    heading(page, QStringLiteral("标签13"), QStringLiteral(" 网站列表"), 8, 28, 320, 24);
    c.siteGrid = siteGrid(page);

    // Page 0 of 选择夹2 goes to buildSettingsForm, which fills the form's pointers in c.
    c.formTabs = tabControl(page, QStringLiteral("选择夹2"), 329, 17, 552, 445,
                            {QStringLiteral("设置"), QStringLiteral("日志")});
    buildSettingsForm(c.formTabs->widget(0), c);

    heading(page, QStringLiteral("标签18"), QStringLiteral(" 操作按钮"), 337, 463, 533, 24);
    c.buttonGroup = place<QGroupBox>(page, QStringLiteral("分组框3"), 337, 481, 534, 52);
    QGroupBox* g = c.buttonGroup;
    c.newButton =
        framedButton(g, QStringLiteral("超级按钮9"), QStringLiteral("新建"), 9, 12, 95, 33);
    c.saveButton =
        framedButton(g, QStringLiteral("超级按钮7"), QStringLiteral("保存"), 114, 12, 95, 33);
    c.deleteButton =
        framedButton(g, QStringLiteral("超级按钮3"), QStringLiteral("删除"), 218, 12, 95, 33);
    c.startButton =
        framedButton(g, QStringLiteral("超级按钮11"), QStringLiteral("启动"), 323, 12, 95, 33);
    c.stopButton =
        framedButton(g, QStringLiteral("超级按钮12"), QStringLiteral("停止"), 427, 12, 95, 33);
    // Created but hidden; the run lock still disables it together with the grid and 新建.
    c.modifyButton = place<QPushButton>(g, QStringLiteral("超级按钮2"), 183, 43, 78, 32);
    c.modifyButton->setText(QStringLiteral("修 改"));
    c.modifyButton->hide();

    // The interval's caption and box lie on the right of the buttons' heading strip.
    caption(page, QStringLiteral("标签15"), QStringLiteral("循环挂机间隔(分)"), 693, 464, 112, 20,
            Qt::AlignRight);
    // Registered in fieldEdits under FormField::Interval, its text centred.
    c.interval = settingEdit(page, c, FormField::Interval, 806, 465, 53, 20, true);
}

}  // namespace qm::ui
