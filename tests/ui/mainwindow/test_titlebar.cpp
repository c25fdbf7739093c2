// Title bar: its menus per language, signals, keys, dragging and snapping,
// the feedback program, the help page, the about box and the headset label.
#include "ui/dialogs/About.h"
#include "tests/ui/mainwindow/FakeHost.h"
#include "ui/mainwindow/TitleBar.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/wait_for.h"
#include "ui/common/KvSettings.h"
#include "tests/common/url_catcher.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// Keeps the menu's order, so comparisons check order as well as wording. A separator is an action
// too and would show up as an empty text.
QStringList texts(const QMenu* menu) {
    QStringList list;
    for (const QAction* a : menu->actions()) list << a->text();
    return list;
}

// Takes local and global positions separately, so a drag can be played without moving the real
// pointer. sendEvent delivers at once, and the effect can be checked on the next line.
void sendMouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent ev(type, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

// HOME and the application folder in scratch folders.
class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the program's folder at the scratch folder, where a test can place a stub
        // Feedback program.
        qputenv("KAVOPLAY_APP_DIR", QByteArray::fromStdString(appDir.path()));
        qApp->setProperty("locale", "zh_CN");
    }
    // Keeps the setting from reaching tests that come later in the same process.
    void TearDown() override { qunsetenv("KAVOPLAY_APP_DIR"); }
    QString configDir() const { return home.configDir(); }

    kvtest::ScratchHome home;
    kvtest::TempDir appDir;
};

TEST_F(TitleBarTest, MenusPerLanguage) {
    // The shortcut is part of the label, pushed to the right by spaces, so the number of spaces
    // counts in the comparison. English has its own Export text with more spaces, to go with its
    // wider menu.
    const QString openText = "Open file               Ctrl+O";
    // The action texts are the English ones in every row. What changes with the language here is
    // the FAQ entry, the widths and the padding of Export.
    const struct {
        const char* language;
        QStringList help;
        int fileWidth, toolWidth;
        QString exportText;
    } cases[] = {
        {"en_US", {"Feedback", "About"}, 200, 120, "Export                  Ctrl+E"},
        {"zh_CN", {"FAQ", "Feedback", "About"}, 170, 100, "Export               Ctrl+E"},
        {"zh_TCN", {"FAQ", "Feedback", "About"}, 170, 100, "Export               Ctrl+E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        FakeHost host(c.language);
        TitleBar bar(&host);
        EXPECT_EQ(texts(bar.helpMenu), c.help);
        EXPECT_EQ(texts(bar.fileMenu),
                  QStringList({openText, c.exportText, "Open Media from URL", "Output to VIVE", "Exit"}));
        EXPECT_EQ(texts(bar.toolMenu), QStringList({"Capture", "File information"}));
        EXPECT_EQ(texts(bar.setMenu), QStringList({"Decode"}));
        // Equal minimum and maximum make the width fixed at 120 px.
        EXPECT_EQ(bar.helpMenu->minimumWidth(), 120);
        EXPECT_EQ(bar.helpMenu->maximumWidth(), 120);
        EXPECT_EQ(bar.fileMenu->maximumWidth(), c.fileWidth);
        EXPECT_EQ(bar.toolMenu->maximumWidth(), c.toolWidth);
        EXPECT_EQ(bar.setMenu->maximumWidth(), 100);
        // The bar is never shown in this test, so isVisible() would be false for any child;
        // isHidden() tells that this one was hidden explicitly.
        EXPECT_TRUE(kvtest::child<QToolButton*>(&bar, "edit_btn_")->isHidden());
        // Ctrl+E is only label text here, not a shortcut of the action; the bar handles the key
        // press itself, as the key test below relies on.
        EXPECT_TRUE(bar.exportAction->shortcut().isEmpty());
        EXPECT_EQ(bar.aboutDialog->size(), QSize(500, 360));
        EXPECT_EQ(bar.aboutDialog->parentWidget(), &host);

        // Declared after the bar, so it is destroyed first and takes itself out of the menu while
        // the menu still exists.
        QAction language("Language");
        bar.insertSetMenuAction(&language);
        // The inserted action goes in front of Decode, not at the end.
        EXPECT_EQ(texts(bar.setMenu), QStringList({"Language", "Decode"}));
    }
}

TEST_F(TitleBarTest, ActionsKeysAndMenuButtons) {
    FakeHost host;
    TitleBar bar(&host);
    const struct {
        QAction* action;
        void (TitleBar::*signal)();
    } table[] = {{bar.captureAction, &TitleBar::TrigCapture},   {bar.fileInfoAction, &TitleBar::TrigFileMsg},
                 {bar.openFileAction, &TitleBar::TrigOpen},     {bar.openUrlAction, &TitleBar::TrigOpenUrl},
                 {bar.viveAction, &TitleBar::TrigOpenHtc},      {bar.exportAction, &TitleBar::TrigExport},
                 {bar.exitAction, &TitleBar::TrigExit},         {bar.duvelLiveAction, &TitleBar::TrigDuvelLive},
                 {bar.decodeAction, &TitleBar::TrigDecode},     {bar.playSetAction, &TitleBar::TrigPlaySet},
                 {bar.recordAction, &TitleBar::TrigRecord}};
    for (const auto& t : table) {
        // A spy on this row's signal alone: a count of 1 proves that the action raises it exactly
        // once, but says nothing about other signals.
        QSignalSpy spy(&bar, t.signal);
        t.action->trigger();
        EXPECT_EQ(spy.count(), 1) << t.action->text().toStdString();
    }

    QSignalSpy open(&bar, &TitleBar::TrigOpen), exportSig(&bar, &TitleBar::TrigExport);
    // Only Ctrl+O may open a file; the same key with Shift, with Alt or alone must be ignored.
    QTest::keyClick(&bar, Qt::Key_O, Qt::ShiftModifier);
    QTest::keyClick(&bar, Qt::Key_O, Qt::AltModifier);
    QTest::keyClick(&bar, Qt::Key_O);
    EXPECT_EQ(open.count(), 0);
    QTest::keyClick(&bar, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(open.count(), 1);
    // The key press reaches the bar and not a shortcut of the action, so disabling has to be
    // honoured in the key handling as well.
    bar.setExportEnabled(false);
    EXPECT_FALSE(bar.isExportEnabled());
    QTest::keyClick(&bar, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(exportSig.count(), 0);
    bar.setExportEnabled(true);
    QTest::keyClick(&bar, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(exportSig.count(), 1);

    // Each setter is paired with the action it must govern. Switching off and then on again shows
    // that it reaches that action in both directions; a setter wired to another action fails at
    // the first check.
    for (auto [setter, action] : {std::pair{&TitleBar::setCaptureEnabled, bar.captureAction},
                                  {&TitleBar::setFileInfoEnabled, bar.fileInfoAction},
                                  {&TitleBar::setRecordEnabled, bar.recordAction},
                                  {&TitleBar::setViveEnabled, bar.viveAction},
                                  {&TitleBar::setDecodeEnabled, bar.decodeAction}}) {
        (bar.*setter)(false);
        EXPECT_FALSE(action->isEnabled());
        (bar.*setter)(true);
        EXPECT_TRUE(action->isEnabled());
    }

    // A menu button stays checked until its menu hides.
    for (auto [name, menu] :
         {std::pair{"file_btn_", bar.fileMenu}, {"help_btn_", bar.helpMenu}, {"set_btn_", bar.setMenu}}) {
        QToolButton* button = kvtest::child<QToolButton*>(&bar, name);
        // The menu is opened directly below and not by a click, so the checked state has to be set
        // by hand.
        button->setChecked(true);
        menu->popup(QPoint(100, 100));
        ASSERT_TRUE(kvtest::waitForExposed(menu));
        // Escape closes the menu as a user would, and the button must be released by the hiding
        // itself.
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_FALSE(menu->isVisible());
        EXPECT_FALSE(button->isChecked());
    }
}

// Puts the bar at the top left of a shown, movable window. With the window at the origin and
// without a frame, positions in the bar and on the screen are the same numbers, which keeps the
// expected places easy to work out.
class DragTest : public TitleBarTest {
protected:
    void SetUp() override {
        TitleBarTest::SetUp();
        // Without a frame, pos() is also where the contents begin, so no decoration offset enters
        // the calculations.
        host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        host.resize(1000, 600);
        host.move(0, 0);
        // Owned by the host as its child, so the fixture does not delete it.
        bar = new TitleBar(&host);
        bar->resize(1000, 60);
        host.show();
        ASSERT_TRUE(kvtest::waitForExposed(&host));
    }
    void press(QPoint local) {
        sendMouse(bar, QEvent::MouseButtonPress, local, bar->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton);
    }
    // The caller gives the screen position itself, because the window may move under the pointer
    // during the drag and a mapped position would shift with it.
    void move(QPoint local, QPoint global) {
        sendMouse(bar, QEvent::MouseMove, local, global, Qt::NoButton, Qt::LeftButton);
    }
    // On release the button is named as the cause but is no longer among the held ones, as in a
    // real event.
    void release(QPoint global) {
        sendMouse(bar, QEvent::MouseButtonRelease, bar->mapFromGlobal(global), global, Qt::LeftButton, Qt::NoButton);
    }

    FakeHost host;
    TitleBar* bar = nullptr;
};

TEST_F(DragTest, DragMovesReleaseAtEdgesSnaps) {
    press(QPoint(100, 10));
    move(QPoint(130, 25), QPoint(130, 25));
    // Grabbed at (100, 10) and dragged to (130, 25), the window moves by the difference, (30, 15).
    EXPECT_EQ(host.pos(), QPoint(30, 15));
    EXPECT_TRUE(host.calls.isEmpty());

    // The last pixel column, since columns count from 0: in an area 1920 px wide it is 1919.
    const int rightEdge = QGuiApplication::primaryScreen()->availableGeometry().width() - 1;
    const struct {
        QPoint global;
        // The call the host must record, or nullptr where a release away from the edges must leave
        // the window as it is.
        const char* call;
    } releases[] = {{QPoint(500, 0), "setMaximize"}, {QPoint(0, 300), "snapLeftHalf"},
                    {QPoint(rightEdge, 300), "snapRightHalf"}, {QPoint(500, 300), nullptr}};
    for (const auto& r : releases) {
        host.calls.clear();
        press(QPoint(100, 10));
        release(r.global);
        EXPECT_EQ(host.calls, r.call ? QStringList({r.call}) : QStringList()) << r.global.x() << "," << r.global.y();
    }

    // After a snap the next drag restores the start-up size first, once.
    press(QPoint(100, 10));
    release(QPoint(0, 300));
    host.calls.clear();
    press(QPoint(100, 10));
    move(QPoint(110, 10), QPoint(110, 10));
    // A second move in the same drag: the size must not be restored again, so the snapped state
    // has to be cleared by the first move.
    move(QPoint(120, 10), QPoint(120, 10));
    EXPECT_EQ(host.calls, QStringList({"restoreDefaultSize"}));

    // No left button held: no move.
    const QPoint before = host.pos();
    sendMouse(bar, QEvent::MouseMove, QPoint(300, 30), QPoint(300, 30), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(host.pos(), before);

    host.calls.clear();
    // Checked with contains, as a simulated double click also sends ordinary press and release
    // events.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_TRUE(host.calls.contains("setMaximize"));
}

TEST_F(DragTest, DraggingAFullScreenWindowKeepsTheCursorsPlace) {
    host.move(0, 0);
    // The window system may apply a move later. The place worked out below assumes the window at
    // the origin, so the test waits until it is there.
    ASSERT_TRUE(kvtest::waitForEvents([&] { return host.pos() == QPoint(0, 0); }));
    host.fullScreen = true;
    // Runs while the bar is handling the drag, so the bar must read the window's new width after
    // the call, not before.
    host.onSetMaximize = [this] {  // leaving full screen halves the width
        host.fullScreen = false;
        host.resize(500, 300);
    };
    // The grip is at 600 of 1000 px, or 60 percent. In the window of 500 px that is 300 px from
    // the left, so the left edge has to go to 600 - 300 = 300. A grip at 800 would give 800 - 400
    // = 400.
    press(QPoint(600, 10));
    move(QPoint(600, 12), QPoint(600, 12));
    EXPECT_EQ(host.calls, QStringList({"setMaximize"}));
    // 600 - (600 - 0) * 500 / 1000 = 300; the window's top at y = 0.
    EXPECT_EQ(host.pos(), QPoint(300, 0));
}

TEST_F(TitleBarTest, FeedbackProgramHelpPageAndAbout) {
    FakeHost host("zh_CN");
    host.resize(1000, 600);
    TitleBar bar(&host);
    // Collects the addresses the bar opens, so that the test can compare them.
    kvtest::UrlCatcher catcher;

    // No feedback program: nothing happens.
    bar.feedbackAction->trigger();

    const QString args = QString::fromStdString(appDir.file("args.txt"));
    const QString stub = QString::fromStdString(appDir.file("Feedback"));
    // The script writes to a temporary name and then renames it. The wait below only asks whether
    // the file exists, so it must not appear before it is complete.
    ASSERT_TRUE(kvtest::writeFile(stub.toStdString(),
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + kvtest::shellQuote(args.toStdString()) + ".tmp && mv " +
                                      kvtest::shellQuote(args.toStdString()) + ".tmp " +
                                      kvtest::shellQuote(args.toStdString()) + "\n"));
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bar.feedbackAction->trigger();
    EXPECT_TRUE(kvtest::waitForEvents([&] { return QFile::exists(args); }));
    // The first argument is 1 when the user asks for feedback; the start-up marker's test expects
    // 0 there, with the same fields after it.
    EXPECT_EQ(kvtest::readFile(args.toStdString()), "1\nKavoPlay\n2.0.5\nzh_CN\n");

    // The help page needs a configured host.
    bar.faqAction->trigger();
    EXPECT_TRUE(catcher.urls.isEmpty());
    {
        // The inner block destroys the QSettings object, which writes the value to disk before the
        // bar looks for it.
        QSettings ini(configDir() + "/KavoPlay.ini", QSettings::IniFormat);
        ini.setValue(kvsettings::kHelpHostKey, "https://help.kavo.example");
    }
    bar.faqAction->trigger();
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl("https://help.kavo.example/detail/9"));

    // One about box, reused, centred over the window.
    host.move(100, 50);
    bar.aboutAction->trigger();
    ASSERT_TRUE(kvtest::waitForExposed(bar.aboutDialog));
    // The box is 500 by 360 in a window of 1000 by 600 at (100, 50), so the margins are (1000 -
    // 500) / 2 = 250 and (600 - 360) / 2 = 120.
    EXPECT_EQ(bar.aboutDialog->pos(), QPoint(100 + 250, 50 + 120));
    About* first = bar.aboutDialog;
    bar.aboutDialog->hide();
    bar.aboutAction->trigger();
    EXPECT_EQ(bar.aboutDialog, first);
    EXPECT_TRUE(first->isVisible());
    // Besides the unchanged pointer, the count shows that no second box was created and left under
    // the window.
    EXPECT_EQ(host.findChildren<About*>().size(), 1);
    first->hide();
}

TEST_F(TitleBarTest, HeadsetLabelFollowsTheModeAfterTheWindowHandledIt) {
    FakeHost host;
    TitleBar bar(&host);
    bar.viveAction->trigger();  // mode stayed off, hardware decoding: no change
    EXPECT_EQ(bar.viveAction->text(), "Output to VIVE");
    // Plays the window's part. The connection is direct, so the mode has changed by the time the
    // emit returns, and the bar must choose its label after that point.
    QObject::connect(&bar, &TitleBar::TrigOpenHtc, [&] { host.headsetOn = !host.headsetOn; });
    bar.viveAction->trigger();
    EXPECT_EQ(bar.viveAction->text(), "Stop output to VIVE");
    host.softDecode = true;  // switched off again, the clip replays with software decoding
    bar.viveAction->trigger();
    EXPECT_EQ(bar.viveAction->text(), "Output to VIVE");
}

TEST_F(TitleBarTest, MinimiseAndScreenshots) {
    FakeHost host;
    host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    host.resize(1010, 400);
    TitleBar* bar = new TitleBar(&host);
    bar->resize(1010, 60);
    kvtest::child<QLabel*>(bar, "file_path_label_")->setText("/media/holiday/beach.mp4");
    host.show();
    ASSERT_TRUE(kvtest::waitForExposed(&host));
    kvtest::saveShot(bar, "title_bar");

    // Disabled before the menus are painted, for the grey text check on the file menu.
    bar->setExportEnabled(false);
    int index = 0;
    for (CustomMenu* menu : {bar->fileMenu, bar->toolMenu, bar->setMenu, bar->helpMenu}) {
        // Spreads the menus 64 px apart, at 10, 74, 138 and 202.
        menu->popup(host.mapToGlobal(QPoint(10 + 64 * index, 60)));
        ASSERT_TRUE(kvtest::waitForExposed(menu));
        const QRect first = menu->actionGeometry(menu->actions().first());
        // The menu paints the row it finds under the pointer as hovered: wait
        // until the window system has the pointer there and the menu, where
        // the window system placed it, finds its first row under it.
        QCursor::setPos(menu->mapToGlobal(first.center()));
        ASSERT_TRUE(kvtest::waitForEvents(
            [&] { return menu->actionAt(menu->mapFromGlobal(QCursor::pos())) == menu->actions().first(); }))
            << "pointer at " << QCursor::pos().x() << "," << QCursor::pos().y();
        // Paints at once, where update() would only queue it; the picture must show the first row
        // as hovered.
        menu->repaint();
        // An opaque format, so that pixels compare equal to plain colours without an alpha
        // difference.
        const QImage shot = kvtest::saveShot(menu, "title_bar_menu_" + std::to_string(index)).convertToFormat(QImage::Format_RGB32);
        const QRect last = menu->actionGeometry(menu->actions().last());
        // With one entry, as in the settings menu, the last row is also the hovered first one and
        // has no normal colour to check. Column 3 lies left of the text, so it shows plain
        // background.
        if (menu->actions().size() > 1) EXPECT_EQ(shot.pixelColor(3, last.center().y()), QColor(35, 35, 35));
        EXPECT_EQ(shot.pixelColor(3, first.center().y()), QColor(42, 43, 43));
        if (menu == bar->fileMenu) {  // the disabled Export line is grey
            const QRect g = menu->actionGeometry(bar->exportAction);
            bool grey = false;
            // Where the letters fall depends on the font, and smoothed edges have mixed colours.
            // The search therefore covers 60 columns of the row and stops at the first pixel of
            // the exact grey.
            for (int x = g.left() + 20; x < g.left() + 80 && !grey; ++x)
                for (int y = g.top(); y < g.bottom() && !grey; ++y) grey = shot.pixelColor(x, y) == QColor(100, 100, 100);
            EXPECT_TRUE(grey);
        }
        menu->hide();
        ++index;
    }

    kvtest::child<QToolButton*>(bar, "minimize_btn_")->click();
    // Tests the single flag, since the window state may hold others beside it.
    EXPECT_TRUE(host.windowState() & Qt::WindowMinimized);
}

}  // namespace
