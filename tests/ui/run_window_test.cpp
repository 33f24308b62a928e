// The window front end before its window: the box that refuses a run directory another
// Quillmoor holds is the notice box in Chinese, shown after Qt's zh_CN texts are in
// place, and nothing of the window opens.
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <functional>

#include "app/run_window.h"
#include "foundation/run_dir_lock.h"
#include "ui/ui_test_support.h"

namespace qm::test {
namespace {

TEST(RunWindowTest, TheRunDirectoryBoxSpeaksChinese) {
    TempDir dir;
    // A run directory, as the window (like the headless runner) takes no other folder.
    const std::string run = dir.sub("run");
    layOutRunDirectory(run, dir.sub("www"));
    long holder = 0;
    int lockError = 0;
    const std::optional<RunDirLock> lock = RunDirLock::acquire(run, holder, lockError);
    ASSERT_TRUE(lock.has_value()) << lockError;

    QString title, text, okCaption;
    bool translated = false;
    std::function<void()> arm = [&] {
        QTimer::singleShot(5, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                arm();
                return;
            }
            title = box->windowTitle();
            text = box->text();
            okCaption = box->button(QMessageBox::Ok)->text();
            translated = QCoreApplication::instance()->findChild<QTranslator*>(
                             QStringLiteral("qtbase_zh_CN"), Qt::FindDirectChildrenOnly) != nullptr;
            box->button(QMessageBox::Ok)->click();
        });
    };
    arm();
    const QString runDir = QString::fromStdString(run);
    EXPECT_EQ(runWindowOn({u("quillmoor-window"), u("--run-dir"), runDir}), 1);
    EXPECT_EQ(title, u("友情提醒"));
    EXPECT_EQ(text, u("另一个 Quillmoor 正在使用运行目录：") + runDir);
    EXPECT_EQ(okCaption, u("确定"));
    EXPECT_TRUE(translated) << "Qt's zh_CN texts (qt6-translations-l10n) before the box";
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }))
        << "no window opened";
}

}  // namespace
}  // namespace qm::test
