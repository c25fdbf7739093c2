// The window in Chinese: the catalogues compiled into the program, installed
// by start-up for "/locale", reach the landing page, the title bar and its menus.
#include "resources/KvResources.h"
#include "ui/mainwindow/MainWindow.h"
#include "app/Startup.h"
#include "ui/mainwindow/TitleBar.h"
#include "tests/common/qt_test_support.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <dlfcn.h>

namespace {

using Access = MainWindowTestAccess;

// Filled through the pointer main passes to runWindowTests; checkWindowIn reads it only once a
// test runs.
std::string g_home;

struct LocaleCase {
    const char* locale;
    const char* hint;
    const char* fileButton;
    const char* openFile;
    const char* language;
};

// The catalogue goes in before the window is built, because translated texts are looked up when
// they are set. A failed ASSERT leaves only this helper, so the next locale is still checked.
void checkWindowIn(const LocaleCase& c) {
    SCOPED_TRACE(c.locale);
    installTranslations(c.locale);
    const QString config = QString::fromStdString(g_home) + "/AppData/Local/KavoPlay";
    QDir().mkpath(config);
    MainWindow window(nullptr, c.locale, config + "/KavoPlay.ini", QSize(960, 640));
    window.show();
    ASSERT_TRUE(kvtest::waitForExposed(&window));
    EXPECT_EQ(Access::dropHint(window)->text(), QString::fromUtf8(c.hint));
    EXPECT_EQ(Access::fileMenuButton(window)->text(), QString::fromUtf8(c.fileButton));
    // Only the beginning is compared, so anything after the label, such as a shortcut, does not
    // matter.
    EXPECT_TRUE(Access::titleBar(window)->openFileAction->text().startsWith(QString::fromUtf8(c.openFile)))
        << Access::titleBar(window)->openFileAction->text().toStdString();
    bool languageAction = false;
    // findChildren searches recursively, so an action owned by a nested menu counts too; one match
    // is enough.
    for (QAction* a : Access::titleBar(window)->findChildren<QAction*>())
        languageAction |= a->text() == QString::fromUtf8(c.language);
    EXPECT_TRUE(languageAction);
    kvtest::saveShot(&window, std::string("mainwindow_locale_") + c.locale);
    window.close();
}

// Both locales run in one process, so the second call also proves that the later catalogue wins:
// the file button must change from 文件 to 檔案.
TEST(MainWindowLocale, SimplifiedThenTraditionalChinese) {
    checkWindowIn({"zh_CN", "将全景文件拖到这里，或者", "文件", "打开文件", "语言"});
    checkWindowIn({"zh_TCN", "將全景檔案拖到這裡，或者", "檔案", "開啟檔案", "語言"});
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
