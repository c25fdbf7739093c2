// The main window's modes and keys under Xvfb, first without a window
// manager, then under openbox started in the same display: maximise, full
// screen and leaving them restore the saved geometry and never pin the size.
#include "BottomBar.h"
#include "GLSurfaceWidget.h"
#include "KvResources.h"
#include "MoreFeature.h"
#include "MainWindow.h"
#include "ProgressSlider.h"
#include "Startup.h"
#include "TitleBar.h"
#include "UiFonts.h"
#include "VideoPlugin.h"
#include "VolumeSllider.h"
#include "qt_test_support.h"
#include "window_test_main.h"
#include "test_support.h"
#include "ui_bottom_bar.h"
#include "ui_mainwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

std::string g_home;

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

class WindowModes : public ::testing::Test {
protected:
    void SetUp() override {
        window = makeStillWindow(g_home);
        window->move(100, 80);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
    }
    bool openAndWait(const std::string& path) {
        QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
        window->openFromCommandLine(QString::fromStdString(path), 0);
        return loaded.wait(60000) || !loaded.isEmpty();
    }
    bool unpinned() const {
        return window->maximumWidth() == QWIDGETSIZE_MAX && window->maximumHeight() == QWIDGETSIZE_MAX;
    }
    // QTRY_* only return from a test body without failing it under GoogleTest.
    // A window manager answers asynchronously: wait for the geometry.
    void expectGeometry(const QRect& want, const char* step) {
        QElapsedTimer t;
        t.start();
        while (window->geometry() != want && t.elapsed() < 5000) QTest::qWait(20);
        EXPECT_EQ(window->geometry(), want) << step;
    }

    // normal -> maximise -> full screen -> leave -> maximise -> restore.
    void runModeCycle(const std::string& shotPrefix) {
        const QRect normal = window->geometry();
        window->setMaximize();
        EXPECT_TRUE(window->isMaximizedMode());
        expectGeometry(available(), "maximised");
        window->setFullscreen();
        EXPECT_TRUE(window->isFullScreenMode());
        EXPECT_FALSE(window->titleBar->isVisible());
        EXPECT_EQ(window->bottomBar->ui->fullscreen_btn_->toolTip(), "Exit fullscreen");
        QElapsedTimer t;
        t.start();
        while (window->width() != screenRect().width() && t.elapsed() < 5000) QTest::qWait(20);
        EXPECT_EQ(window->width(), screenRect().width());
        EXPECT_GE(window->height(), screenRect().height());
        EXPECT_EQ(window->pos(), screenRect().topLeft());
        kvtest::saveShot(window.get(), shotPrefix + "_fullscreen");
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_FALSE(window->isFullScreenMode());
        EXPECT_FALSE(window->isMaximizedMode());
        EXPECT_TRUE(window->titleBar->isVisible());
        EXPECT_EQ(window->bottomBar->ui->fullscreen_btn_->toolTip(), "Fullscreen");
        expectGeometry(normal, "after leaving full screen");
        EXPECT_TRUE(unpinned());
        kvtest::saveShot(window.get(), shotPrefix + "_normal");
        window->setMaximize();
        expectGeometry(available(), "maximised after full screen");
        window->setMaximize();
        expectGeometry(normal, "restored");
        EXPECT_EQ(window->minimumSize(), QSize(960, 640));
    }
    // A drag on the right edge widens the window without fixing its size.
    void dragRightEdge(int dx) {
        QWidget* w = window.get();
        const QPoint edge(w->width() - 2, w->height() / 2);
        QTest::mouseMove(w, edge);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, edge);
        QMouseEvent move(QEvent::MouseMove, edge + QPoint(dx, 0), w->mapToGlobal(edge + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, edge + QPoint(dx, 0));
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowModes, WithoutAWindowManagerModesRestoreAndNeverPin) {
    runModeCycle("modes_nowm");
    const int before = window->width();
    dragRightEdge(120);
    EXPECT_EQ(window->width(), before + 120);
    EXPECT_TRUE(unpinned());
    window->setMaximize();
    expectGeometry(available(), "maximised after an edge drag");
}

TEST_F(WindowModes, KeysOnTheWindow) {
    // Volume keys clamp to 0..100.
    window->volume = 50;
    for (int i = 0; i < 15; ++i) QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(window->volume, 100.0);
    for (int i = 0; i < 25; ++i) QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_EQ(window->volume, 0.0);
    // Escape, Tab, Meta and Alt each leave full screen.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Meta, Qt::Key_Alt}) {
        window->setFullscreen();
        ASSERT_TRUE(window->isFullScreenMode());
        QTest::keyClick(window.get(), key);
        EXPECT_FALSE(window->isFullScreenMode()) << key;
    }
    // Export is disabled on the landing page: Ctrl+E does nothing; Shift+O opens nothing.
    QSignalSpy exported(window->titleBar->exportAction, &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(exported.count(), 0);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ShiftModifier);
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Ctrl+O opens the file dialog.
    bool dialogSeen = false;
    QTimer::singleShot(300, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogSeen = true;
            modal->close();
        }
    });
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::qWait(400);
    EXPECT_TRUE(dialogSeen);
}

TEST_F(WindowModes, ArrowKeysSeekAPlayingClipWithinItsLength) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");  // 10 s
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return window->videoPlugin.load() && window->videoPlugin.load()->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return window->mediaDurationMs() > 9000; }));
    // Progress arrives only while playing, and playback never runs faster
    // than the clock: a jump beyond the elapsed time is the seek's.
    ProgressSlider* slider = window->bottomBar->ui->video_progress_slider_;
    const qint64 start = slider->position;
    ASSERT_LT(start, 3000);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(window.get(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return slider->position - start - clock.elapsed() >= 3500; })) << slider->position;
    EXPECT_LE(slider->position, start + 5000 + clock.elapsed() + 500);
    // Two steps back from below 10 s would pass 0: it lands at the start.
    const qint64 ahead = slider->position;
    clock.restart();
    QTest::keyClick(window.get(), Qt::Key_Left);
    QTest::keyClick(window.get(), Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return slider->position < ahead - 3000; })) << slider->position;
    EXPECT_LE(slider->position, clock.elapsed() + 500);
    EXPECT_GE(slider->position, 0);
}

// The whole display, bars and pop-ups included (they are windows of their own).
void saveScreen(const std::string& name) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                            QString("%1x%2").arg(screenRect().width()).arg(screenRect().height()), "-i",
                            qEnvironmentVariable("DISPLAY"), "-frames:v", "1",
                            QString::fromStdString(kvtest::outputDir() + "/" + name + ".png")});
    EXPECT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << name;
}

TEST_F(WindowModes, BottomBarFollowsClicksThePointerAndThePlayList) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return window->glWidget->isVisible(); }));
    QWidget* picture = window->glWidget;
    BottomBar* bar = window->bottomBar;
    QMetaObject::invokeMethod(window.get(), "OnHideBottomBar");
    const QPoint centre = picture->rect().center();
    // A drag shows nothing; a click shows the bar, a second one hides it.
    QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 0));
    EXPECT_FALSE(bar->isVisible());
    QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(bar->isVisible());
    QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_FALSE(bar->isVisible());
    // The lowest band of the picture brings it up and keeps it.
    QTest::mouseMove(picture, QPoint(centre.x(), picture->height() - 10));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(window->bottomBarTimer->isActive());
    QTest::qWait(300);
    saveScreen("window_normal_with_bottom_bar");
    // Leaving the bar arms the 2 s timer, which hides it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    EXPECT_TRUE(window->bottomBarTimer->isActive());
    EXPECT_EQ(window->bottomBarTimer->interval(), 2000);
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }, 10000));
    // With the play list open the bar stays on the bottom edge, 302 px narrower.
    window->playListOpen = true;
    window->resize(1100, 700);
    EXPECT_EQ(bar->width(), window->width() - 302);
    EXPECT_EQ(bar->y(), window->y() + window->height() - 62);
    window->playListOpen = false;
    window->resize(960, 640);
    EXPECT_EQ(bar->width(), window->width() - 2);
    // Full screen brings the bar up over the picture.
    window->setFullscreen();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), window->width() - 2);
    QTest::qWait(300);
    saveScreen("window_fullscreen_with_bottom_bar");
    window->QuitFullScreen();
    // The view-option pop-up in the substituted font.
    window->showMoreFeatureUi();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->moreFeature));
    kvtest::saveShot(window->moreFeature, "more_feature_popup");
    window->moreFeature->hide();
    // A drop while another file is being opened is ignored.
    window->setDropReady(false);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QSignalSpy loading(window.get(), &MainWindow::setFileMsgActionSig);
    QApplication::sendEvent(picture, &drop);
    EXPECT_FALSE(window->isDropReady());
    QTest::qWait(500);
    EXPECT_TRUE(loading.isEmpty());
}

// The forms' font maps to an installed one, and the fixed-width menus hold
// their texts after the 20-px left margin.
TEST_F(WindowModes, MenusFitTheirTextsInTheSubstitutedFont) {
    if (!QFontDatabase().families().contains("WenQuanYi Micro Hei")) GTEST_SKIP() << "fonts-wqy-microhei missing";
    EXPECT_EQ(QFontInfo(QFont("Microsoft YaHei")).family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("微软雅黑"))).family(), "WenQuanYi Micro Hei");
    TitleBar* tb = window->titleBar;
    const struct {
        QMenu* menu;
        const char* name;
    } menus[] = {{tb->fileMenu, "menu_file"}, {tb->toolMenu, "menu_tool"}, {tb->helpMenu, "menu_help"},
                 {tb->setMenu, "menu_set"}};
    for (const auto& m : menus) {
        m.menu->popup(window->mapToGlobal(QPoint(20, 60)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m.menu));
        kvtest::saveShot(m.menu, m.name);
        const QFontMetrics metrics(m.menu->font());
        for (QAction* a : m.menu->actions())
            EXPECT_LE(metrics.horizontalAdvance(a->text()), m.menu->actionGeometry(a).width() - 20)
                << m.name << ": " << a->text().toStdString();
        m.menu->hide();
    }
}

// Last: openbox stays for the rest of the process.
TEST_F(WindowModes, UnderOpenboxModesRestoreAndNeverPin) {
    window.reset();
    QProcess openbox;
    openbox.start("openbox", {"--sm-disable"});
    if (!openbox.waitForStarted(5000)) GTEST_SKIP() << "openbox is not installed";
    // The manager announces itself on the root window.
    QElapsedTimer t;
    t.start();
    bool running = false;
    while (!running && t.elapsed() < 10000) {
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished(5000);
        running = xprop.readAllStandardOutput().contains("window id");
        if (!running) QTest::qWait(100);
    }
    ASSERT_TRUE(running) << "openbox did not start";
    SetUp();
    runModeCycle("modes_openbox");
    dragRightEdge(120);
    EXPECT_TRUE(unpinned());
    window->setMaximize();
    expectGeometry(available(), "maximised after an edge drag");
    TearDown();
    openbox.terminate();
    openbox.waitForFinished(5000);
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
