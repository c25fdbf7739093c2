// The main window's modes and keys under Xvfb, first without a window
// manager, then under openbox started in the same display: maximise, full
// screen and leaving them restore the saved geometry and never pin the size.
#include "ui/mainwindow/BottomBar.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "resources/KvResources.h"
#include "ui/mainwindow/MoreFeature.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "app/Startup.h"
#include "ui/mainwindow/TitleBar.h"
#include "ui/mainwindow/UiFonts.h"
#include "panoplayer/VideoPlugin.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "ui/mainwindow/SliderTime.h"
#include "ui/dialogs/About.h"
#include "ui/common/Feedback.h"
#include "ui/dialogs/LanguageDialog.h"
#include "tests/common/qt_test_support.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/common/named_child.h"
#include "tests/ui/mainwindow/progress_log.h"

#include <gtest/gtest.h>

#include <QWidget>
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
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// The whole display, bars and pop-ups included (they are windows of their own).
void saveScreen(const std::string& name) {
    // Windows just shown may not have painted yet: paint all that are on
    // screen now (callers wait for those they show to be).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const QWindow* handle = w->windowHandle();
        if (w->isVisible() && handle && handle->isExposed()) w->repaint();
    }
    // A read back from the X server over the same connection returns only
    // once the server has drawn everything sent before it.
    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                            QString("%1x%2").arg(screenRect().width()).arg(screenRect().height()), "-i",
                            qEnvironmentVariable("DISPLAY"), "-frames:v", "1",
                            QString::fromStdString(kvtest::outputDir() + "/" + name + ".png")});
    EXPECT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << name;
}

// The X window manager's view of a window: "Normal" or "Iconic" (empty without one).
QString wmState(const QWidget* w) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(w->winId()), "WM_STATE"});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    const int at = out.indexOf("window state: ");
    return at < 0 ? QString() : out.mid(at + 14).section('\n', 0, 0).trimmed();
}

// A press, release, press, double click and release where a user's double
// click lands: on the child under `local`, which passes what it ignores on.
void doubleClickAt(QWidget* w, QPoint local) {
    QWidget* target = w->childAt(local);
    if (!target) target = w;
    const QPoint p = target->mapFrom(w, local);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, p);
}

class WindowModes : public ::testing::Test {
protected:
    void SetUp() override {
        window = makeStillWindow(g_home);
        window->move(100, 80);
        window->show();
        ASSERT_TRUE(kvtest::waitForExposed(window.get()));
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
    }
    bool openAndWait(const std::string& path) {
        LoadedWatch loaded(*window);
        window->openFromCommandLine(QString::fromStdString(path), 0);
        return waitUntil([&] { return loaded.seen(); });
    }
    // The picture a window button's style gives it.
    static bool showsImage(const QWidget* button, const QString& image) {
        return button->styleSheet().contains("url(:images/" + image + ".png)");
    }
    bool maximizeButtonShows(const QString& image) const { return showsImage(Access::maximizeButton(*window), image); }
    bool fullscreenButtonShows(const QString& image) const {
        return showsImage(Access::fullscreenButton(*window), image);
    }
    bool unpinned() const {
        return window->maximumWidth() == QWIDGETSIZE_MAX && window->maximumHeight() == QWIDGETSIZE_MAX;
    }
    // A window manager answers asynchronously: wait for the geometry.
    void expectGeometry(const QRect& want, const char* step) {
        waitUntil([&] { return window->geometry() == want; });
        EXPECT_EQ(window->geometry(), want) << step;
    }

    // normal -> maximise -> full screen -> leave -> maximise -> restore.
    void runModeCycle(const std::string& shotPrefix) {
        const QRect normal = window->geometry();
        window->setMaximize();
        EXPECT_TRUE(window->isMaximizedMode());
        EXPECT_TRUE(maximizeButtonShows("restore"));
        expectGeometry(available(), "maximised");
        window->setFullscreen();
        EXPECT_TRUE(window->isFullScreenMode());
        EXPECT_FALSE(Access::titleBar(*window)->isVisible());
        EXPECT_EQ(Access::fullscreenButton(*window)->toolTip(), "Exit fullscreen");
        EXPECT_TRUE(fullscreenButtonShows("exit_fullscreen"));
        waitUntil([&] { return window->width() == screenRect().width(); });
        EXPECT_EQ(window->width(), screenRect().width());
        EXPECT_GE(window->height(), screenRect().height());
        EXPECT_EQ(window->pos(), screenRect().topLeft());
        kvtest::saveShot(window.get(), shotPrefix + "_fullscreen");
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_FALSE(window->isFullScreenMode());
        EXPECT_FALSE(window->isMaximizedMode());
        EXPECT_TRUE(Access::titleBar(*window)->isVisible());
        EXPECT_EQ(Access::fullscreenButton(*window)->toolTip(), "Fullscreen");
        EXPECT_TRUE(fullscreenButtonShows("fullscreen"));
        EXPECT_TRUE(maximizeButtonShows("maximize"));
        expectGeometry(normal, "after leaving full screen");
        EXPECT_TRUE(unpinned());
        kvtest::saveShot(window.get(), shotPrefix + "_normal");
        window->setMaximize();
        expectGeometry(available(), "maximised after full screen");
        window->setMaximize();
        expectGeometry(normal, "restored");
        EXPECT_EQ(window->minimumSize(), QSize(960, 640));
    }
    // Double clicks on the caption maximise and restore; the minimise button
    // minimises. Under a window manager its own record of the window must agree.
    void runTitleBarGestures(bool underWm) {
        TitleBar* bar = Access::titleBar(*window);
        const QRect normal = window->geometry();
        const QPoint caption(bar->width() / 2, Access::caption(*window)->geometry().center().y());
        doubleClickAt(bar, caption);
        EXPECT_TRUE(window->isMaximizedMode());
        EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
        EXPECT_TRUE(maximizeButtonShows("restore"));
        expectGeometry(available(), "maximised by a double click");
        saveScreen(underWm ? "maximised_openbox" : "maximised_nowm");
        doubleClickAt(bar, caption);
        EXPECT_FALSE(window->isMaximizedMode());
        EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
        EXPECT_TRUE(maximizeButtonShows("maximize"));
        expectGeometry(normal, "restored by a second double click");
        EXPECT_TRUE(unpinned());

        QTest::mouseClick(Access::minimizeButton(*window), Qt::LeftButton);
        EXPECT_TRUE(window->isMinimized());
        if (underWm) {
            EXPECT_TRUE(waitUntil([&] { return wmState(window.get()) == "Iconic"; }))
                << wmState(window.get()).toStdString();
        }
        window->showNormal();
        EXPECT_FALSE(window->isMinimized());
        if (underWm) {
            EXPECT_TRUE(waitUntil([&] { return wmState(window.get()) == "Normal"; }))
                << wmState(window.get()).toStdString();
        }
        expectGeometry(normal, "shown again after minimising");
    }
    // Brings the bottom bar up as the pointer does, over the picture's lowest
    // band; by way of the centre, since a pointer already there does not move.
    void showBottomBar() {
        QWidget* picture = Access::panoramaView(*window);
        // Hidden first: the bar then comes up only once the pointer's moves,
        // which go through the X server and arrive a little later, are all
        // in; a late one must not arm the hide timer behind the test's back.
        QMetaObject::invokeMethod(window.get(), "OnHideBottomBar");
        QTest::mouseMove(picture, picture->rect().center());
        QTest::mouseMove(picture, QPoint(picture->width() / 2, picture->height() - 10));
        BottomBar* bar = Access::bottomBar(*window);
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->underMouse(); }));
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

TEST_F(WindowModes, WithoutAWindowManagerTitleBarDoubleClickAndMinimise) { runTitleBarGestures(false); }

TEST_F(WindowModes, KeysOnTheWindow) {
    // Volume keys clamp to 0..100.
    Access::setVolumeLevel(*window, 50);
    for (int i = 0; i < 15; ++i) QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(Access::volume(*window), 100.0);
    for (int i = 0; i < 25; ++i) QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_EQ(Access::volume(*window), 0.0);
    // Escape, Tab, Meta and Alt each leave full screen.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Meta, Qt::Key_Alt}) {
        window->setFullscreen();
        ASSERT_TRUE(window->isFullScreenMode());
        QTest::keyClick(window.get(), key);
        EXPECT_FALSE(window->isFullScreenMode()) << key;
    }
    // Export is disabled on the landing page: Ctrl+E does nothing; Shift+O opens nothing.
    QSignalSpy exported(Access::titleBar(*window)->exportAction, &QAction::triggered);
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(exported.count(), 0);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ShiftModifier);
    QTest::qWait(100);  // negative check: no dialog comes up
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Ctrl+O opens the file dialog (its exec() runs the loop that waits for it).
    bool dialogSeen = false;
    QTimer::singleShot(0, [&] {
        waitUntil([&] { return QApplication::activeModalWidget() != nullptr; });
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogSeen = true;
            modal->close();
        }
    });
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return dialogSeen; }));
}

TEST_F(WindowModes, ArrowKeysSeekAPlayingClipWithinItsLength) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");  // 10 s
    ProgressLog log(*window);
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return window->mediaDurationMs() > 9000; }));
    const qint64 length = window->mediaDurationMs();
    ProgressSlider* slider = Access::progressSlider(*window);
    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point key, const ProgressLog::Entry& e) {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(e.when - key).count());
    };
    // Reports come every few pictures while the clip plays, and playback never
    // runs faster than the clock: a seek shows as a jump between two reports
    // in a row. The first report after the log's `from`th (following
    // `before`) that `jumped(previous, report)` accepts; null when none came.
    const auto jumpAfter =
        [&](size_t from, qint64 before,
            const std::function<bool(qint64, const ProgressLog::Entry&)>& jumped) -> const ProgressLog::Entry* {
        size_t found = 0, looked = from;
        waitUntil([&] {
            for (; looked < log.entries.size() && !found; ++looked) {
                const qint64 previous = looked == from ? before : log.entries[looked - 1].reported;
                if (jumped(previous, log.entries[looked])) found = looked + 1;
            }
            return found > 0;
        });
        return found ? &log.entries[found - 1] : nullptr;
    };
    // Two steps back from below 10 s would pass 0: after a jump back (the
    // first step's own target may show on the way) they land at the start,
    // no further on than the clock ran since the keys.
    const auto stepBackTwice = [&] {
        const size_t from = log.entries.size();
        const qint64 at = slider->position;
        const Clock::time_point keys = Clock::now();
        QTest::keyClick(window.get(), Qt::Key_Left);
        QTest::keyClick(window.get(), Qt::Key_Left);
        bool jumpedBack = false;
        const ProgressLog::Entry* back = jumpAfter(from, at, [&](qint64 previous, const ProgressLog::Entry& e) {
            jumpedBack = jumpedBack || e.reported <= previous - 1000;
            return jumpedBack && e.reported <= msSince(keys, e) + 500;
        });
        ASSERT_TRUE(back) << "no seek back to the start from " << at;
    };

    // Wherever opening on a busy machine left the clip, a 5 s step must end
    // well inside it: back to the start first when it would not.
    for (int round = 0; slider->position > length - 6500; ++round) {
        ASSERT_LT(round, 3) << slider->position;
        stepBackTwice();
        if (HasFatalFailure()) return;
    }

    // Right: 5 s ahead.
    const qint64 start = slider->position;
    const size_t from = log.entries.size();
    const Clock::time_point key = Clock::now();
    QTest::keyClick(window.get(), Qt::Key_Right);
    const ProgressLog::Entry* ahead = jumpAfter(from, start, [&](qint64 previous, const ProgressLog::Entry& e) {
        return e.reported >= previous + 2000 && e.reported >= start + 3500;
    });
    ASSERT_TRUE(ahead) << "no seek ahead from " << start;
    EXPECT_LE(ahead->reported, start + 5000 + msSince(key, *ahead) + 500);

    stepBackTwice();
}

TEST_F(WindowModes, BottomBarFollowsClicksThePointerAndThePlayList) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return Access::panoramaView(*window)->isVisible(); }));
    // Held still once it plays: on a loaded machine this test outlasts the
    // 10 s clip, and the replay at its end would show the bar and open the
    // file again among the checks.
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    Access::videoPlugin(*window)->pause();
    ASSERT_TRUE(waitUntil([&] { return !Access::videoPlugin(*window)->isPlaying(); }));
    QWidget* picture = Access::panoramaView(*window);
    BottomBar* bar = Access::bottomBar(*window);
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
    // The lowest band of the picture brings it up and keeps it; the pointer
    // is then on the bar, as the window system reports in its own time.
    QTest::mouseMove(picture, QPoint(centre.x(), picture->height() - 10));
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible() && bar->underMouse(); }));
    EXPECT_FALSE(Access::bottomBarTimer(*window)->isActive());
    saveScreen("window_normal_with_bottom_bar");
    // Leaving the bar arms the 2 s timer, which hides it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    EXPECT_TRUE(Access::bottomBarTimer(*window)->isActive());
    EXPECT_EQ(Access::bottomBarTimer(*window)->interval(), 2000);
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }));
    // With the play list open the bar stays on the bottom edge, 302 px narrower.
    Access::setPlayListOpen(*window, true);
    window->resize(1100, 700);
    EXPECT_EQ(bar->width(), window->width() - 302);
    EXPECT_EQ(bar->y(), window->y() + window->height() - 62);
    Access::setPlayListOpen(*window, false);
    window->resize(960, 640);
    EXPECT_EQ(bar->width(), window->width() - 2);
    // Full screen brings the bar up over the picture.
    window->setFullscreen();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), window->width() - 2);
    EXPECT_TRUE(waitUntil([&] { return window->width() == screenRect().width(); }));
    saveScreen("window_fullscreen_with_bottom_bar");
    window->QuitFullScreen();
    // The view-option pop-up in the substituted font.
    window->showMoreFeatureUi();
    ASSERT_TRUE(kvtest::waitForExposed(Access::moreFeature(*window)));
    kvtest::saveShot(Access::moreFeature(*window), "more_feature_popup");
    Access::moreFeature(*window)->hide();
    // A drop while another file is being opened is ignored.
    window->setDropReady(false);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QSignalSpy loading(window.get(), &MainWindow::setFileMsgActionSig);
    QApplication::sendEvent(picture, &drop);
    EXPECT_FALSE(window->isDropReady());
    QTest::qWait(500);  // negative check: nothing is opened
    EXPECT_TRUE(loading.isEmpty());
}

TEST_F(WindowModes, VolumePopUpMutesAndKeysClampAsThePlayerReportsIt) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    KavoPanoPlayer::VideoPlugin* plugin = Access::videoPlugin(*window);
    // The player is given the window's starting volume once it plays.
    ASSERT_TRUE(waitUntil([&] { return plugin->getVolume() == 50.0f; })) << plugin->getVolume();
    VolumeSllider* popup = Access::volumePopup(*window);
    QToolButton* mute = kvtest::child<QToolButton*>(popup, "volume_btn_");
    QToolButton* barButton = Access::volumeButton(*window);
    ProgressSlider* slider = kvtest::child<ProgressSlider*>(popup, "volume_slider_");
    showBottomBar();
    QTest::mouseClick(barButton, Qt::LeftButton);
    ASSERT_TRUE(kvtest::waitForExposed(popup));

    // What the player has and what the slider and both buttons show.
    const auto expectSound = [&](float level, bool muted, const char* step) {
        EXPECT_EQ(plugin->getVolume(), level) << step;
        EXPECT_EQ(slider->value(), int(level)) << step;
        EXPECT_EQ(Access::isMuted(*window), muted) << step;
        EXPECT_EQ(mute->toolTip(), muted ? "Unmute" : "Mute") << step;
        EXPECT_TRUE(barButton->styleSheet().contains(muted ? "images/mute.png)" : "images/volume.png)"))
            << step << ": " << barButton->styleSheet().toStdString();
    };
    for (int i = 0; i < 4; ++i) QTest::keyClick(popup, Qt::Key_Up);
    expectSound(70, false, "up to 70");
    saveScreen("volume_popup_open");
    // Muting gives the player 0 and shows 0; unmuting brings 70 back.
    QTest::mouseClick(mute, Qt::LeftButton);
    expectSound(0, true, "muted");
    saveScreen("volume_popup_muted");
    // The player's status, late as a busy machine delivers it, keeps the mute
    // and the level to come back to.
    window->onPanoPlayerPluginStatusChanged(KavoPanoPlayer::PanoPluginStatus_PLAYING, std::string());
    bool handled = false;  // queued after what the status queued, so it runs last
    QMetaObject::invokeMethod(window.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return handled; }));
    expectSound(0, true, "a late status while muted");
    QTest::mouseClick(mute, Qt::LeftButton);
    expectSound(70, false, "unmuted");
    // Up while muted starts again from 0.
    QTest::mouseClick(mute, Qt::LeftButton);
    QTest::keyClick(popup, Qt::Key_Up);
    expectSound(5, false, "up while muted");

    // Up and Down stop at 100 and 0 wherever they are pressed; 0 counts as muted.
    const struct {
        QWidget* target;
        const char* name;
    } targets[] = {{popup, "pop-up"}, {Access::bottomBar(*window), "bottom bar"}, {window.get(), "window"}};
    for (const auto& t : targets) {
        for (int i = 0; i < 25; ++i) QTest::keyClick(t.target, Qt::Key_Up);
        expectSound(100, false, t.name);
        for (int i = 0; i < 25; ++i) QTest::keyClick(t.target, Qt::Key_Down);
        expectSound(0, true, t.name);
        if (t.target == popup) popup->hide();
    }
}

// Each picture a window button's style names, hovered or not, in every state
// the window gives it, loads: a missing one leaves the button blank.
TEST_F(WindowModes, WindowButtonPicturesLoadInEveryState) {
    BottomBar* bar = Access::bottomBar(*window);
    const auto check = [&](QWidget* w, const char* state) {
        SCOPED_TRACE(state);
        kvtest::expectStylePictures(w);
    };
    const auto hoverAndLeave = [&](QWidget* w, const char* state) {
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QApplication::sendEvent(w, &enter);
        check(w, state);
        QApplication::sendEvent(w, &leave);
        check(w, state);
    };
    QWidget* buttons[] = {Access::volumeButton(*window), Access::projectionButton(*window),
                          Access::fullscreenButton(*window), Access::viewOptionsButton(*window)};
    for (QWidget* b : buttons) hoverAndLeave(b, "start");
    // Muted, every projection, full screen, maximised, playing and paused.
    Access::setMuted(*window, true);
    hoverAndLeave(Access::volumeButton(*window), "muted");
    Access::setMuted(*window, false);
    for (QAction* a : {bar->curvedAction, bar->fisheyeAction, bar->littlePlanetAction, bar->panoramicAction,
                       bar->generalAction}) {
        a->trigger();
        check(Access::projectionButton(*window), "chosen");
        hoverAndLeave(Access::projectionButton(*window), "chosen");
    }
    window->setFullscreen();
    check(Access::fullscreenButton(*window), "full screen");
    hoverAndLeave(Access::fullscreenButton(*window), "full screen");
    window->setFullscreen();
    window->setMaximize();
    check(Access::maximizeButton(*window), "maximised");
    window->setMaximize();
    check(Access::maximizeButton(*window), "normal");
    for (bool playing : {true, false}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "OnSetPlayUISlot", Q_ARG(bool, playing)));
        check(Access::playButton(*window), playing ? "playing" : "paused");
    }
}

// A button and the menu or pop-up it opens.
struct PopupOpener {
    QToolButton* button;
    QWidget* popup;
    const char* name;
};

// Every menu and pop-up opens where its button is, and is photographed open
// over the playing window.
TEST_F(WindowModes, MenusAndPopUpsOpenAtTheirButtons) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return Access::panoramaView(*window)->isVisible(); }));
    // Playing before the first pop-up: the steps of a late start (it shows
    // the bottom bar and arms its timer) must not fall among the checks.
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    TitleBar* tb = Access::titleBar(*window);
    // The title bar's menus hang from their buttons' left edges, below the bar;
    // the Tool button is hidden, its menu still opens from the window.
    const int below = tb->mapToGlobal(QPoint(0, tb->height())).y();
    const PopupOpener titleMenus[] = {{Access::fileMenuButton(*window), tb->fileMenu, "file"},
                      {Access::toolMenuButton(*window), tb->toolMenu, "tool"},
                      {Access::setMenuButton(*window), tb->setMenu, "set"},
                      {Access::helpMenuButton(*window), tb->helpMenu, "help"}};
    for (const auto& m : titleMenus) {
        const bool shown = m.button->isVisible();
        if (shown)
            QTest::mouseClick(m.button, Qt::LeftButton);
        else
            window->ShowEditMenu();
        ASSERT_TRUE(kvtest::waitForExposed(m.popup)) << m.name;
        EXPECT_EQ(m.popup->y(), below) << m.name;
        if (shown) {
            EXPECT_EQ(m.popup->x(), m.button->mapToGlobal(QPoint(0, 0)).x()) << m.name;
            EXPECT_TRUE(m.button->isChecked()) << m.name;
        }
        saveScreen(std::string("titlebar_menu_open_") + m.name);
        m.popup->hide();
        EXPECT_FALSE(m.button->isChecked()) << m.name;
    }
    // Help -> About: the one about box, centred over the window.
    QTest::mouseClick(Access::helpMenuButton(*window), Qt::LeftButton);
    ASSERT_TRUE(kvtest::waitForExposed(tb->helpMenu));
    QTest::mouseClick(tb->helpMenu, Qt::LeftButton, Qt::NoModifier,
                      tb->helpMenu->actionGeometry(tb->aboutAction).center());
    QWidget* about = tb->aboutDialog;
    ASSERT_TRUE(kvtest::waitForExposed(about));
    EXPECT_EQ(about->geometry().center(), window->geometry().center());
    saveScreen("about_box_open");
    about->hide();

    // The bottom bar's pop-ups stand on the bar, centred over their buttons
    // (to a pixel or two: integer halves and the bar's 1-pixel inset).
    BottomBar* bar = Access::bottomBar(*window);
    const PopupOpener barPopups[] = {
        {Access::projectionButton(*window), Access::projectionMenu(*window), "projection_menu_open"},
        {Access::viewOptionsButton(*window), Access::moreFeature(*window), "view_options_open"},
        {Access::volumeButton(*window), Access::volumePopup(*window), "volume_popup_placed"}};
    for (const auto& p : barPopups) {
        // The 10 s clip may end during a step on a loaded machine: its replay
        // shows the bar and arms the hide timer itself, which may then hide
        // the bar before the pop-up is up. Such a step is taken again.
        for (int attempt = 1;; ++attempt) {
            QCoreApplication::processEvents();  // a replay already asked for is opened first
            QSignalSpy ends(window.get(), &MainWindow::cyclePlay);
            showBottomBar();
            // The pointer on the button, as for a user's click; the pop-up then takes it.
            QTest::mouseMove(p.button, p.button->rect().center());
            ASSERT_TRUE(waitUntil([&] { return p.button->underMouse(); })) << p.name;
            QTest::mouseClick(p.button, Qt::LeftButton);
            ASSERT_TRUE(kvtest::waitForExposed(p.popup)) << p.name;
            const bool replayed = !ends.isEmpty();
            if (replayed && attempt < 5) {
                p.popup->hide();
                continue;
            }
            const int buttonCentre = p.button->mapToGlobal(p.button->rect().center()).x();
            EXPECT_LE(std::abs(p.popup->geometry().center().x() - buttonCentre), 2) << p.name;
            EXPECT_EQ(p.popup->geometry().bottom() + 1, bar->y()) << p.name;
            // The bar's leave as the pop-up takes the pointer starts no hide timer.
            EXPECT_FALSE(Access::bottomBarTimer(*window)->isActive()) << p.name;
            EXPECT_TRUE(bar->isVisible()) << p.name;
            // A replay re-arms the timer: when it runs out, the bar stays under the pop-up.
            QMetaObject::invokeMethod(window.get(), "OnHideBottomBar");
            EXPECT_TRUE(bar->isVisible()) << p.name;
            saveScreen(p.name);
            p.popup->hide();
            break;
        }
    }
    // The time bubble follows the pointer over the progress slider.
    showBottomBar();
    ProgressSlider* progress = Access::progressSlider(*window);
    QTest::mouseMove(progress, QPoint(progress->width() / 2, progress->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return Access::timeBubble(*window)->isVisible(); }));
    saveScreen("time_bubble_open");
}

// Over a photo (no progress slider) the view-option pop-up stands where the
// projection menu does, half the slider's height lower than over a video.
TEST_F(WindowModes, ViewOptionsStandLikeTheProjectionMenuOverAPhoto) {
    kvtest::TempDir dir;
    const std::string photo = dir.file("pattern_2to1.jpg");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1024x512 -frames:v 1 " +
                          kvtest::shellQuote(photo)),
              0);
    ASSERT_TRUE(openAndWait(photo));
    ASSERT_TRUE(window->isImageMediaLoaded());
    BottomBar* bar = Access::bottomBar(*window);
    const PopupOpener popups[] = {
        {Access::projectionButton(*window), Access::projectionMenu(*window), "projection_menu_over_photo"},
        {Access::viewOptionsButton(*window), Access::moreFeature(*window), "view_options_over_photo"}};
    int bottoms[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const PopupOpener& p = popups[i];
        showBottomBar();
        QTest::mouseMove(p.button, p.button->rect().center());
        QTest::mouseClick(p.button, Qt::LeftButton);
        ASSERT_TRUE(kvtest::waitForExposed(p.popup)) << p.name;
        bottoms[i] = p.popup->geometry().bottom() + 1;
        saveScreen(p.name);
        p.popup->hide();
    }
    EXPECT_EQ(bottoms[0], bar->y() + Access::progressSlider(*window)->height() / 2);
    EXPECT_EQ(bottoms[1], bottoms[0]);
}

// The window's notices stand centred over it, wherever the window is.
TEST_F(WindowModes, NoticesStandCentredOverTheWindow) {
    KV_REQUIRE_FIXTURE(notes, "mainwindow/notes.txt");
    window->move(300, 160);
    ASSERT_TRUE(waitUntil([&] { return window->pos() == QPoint(300, 160); }));
    const auto expectCentred = [&](QWidget* box, const char* which) {
        ASSERT_TRUE(kvtest::waitForExposed(box)) << which;
        saveScreen(std::string("notice_centred_") + which);
        EXPECT_LE((box->geometry().center() - window->geometry().center()).manhattanLength(), 2)
            << which << ": box at " << box->geometry().x() << "," << box->geometry().y() << " window at "
            << window->x() << "," << window->y();
    };
    // A dropped file of another kind: a pop-up notice, shown without waiting.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(notes))});
    // As the window system does: the drop goes to the widget that took the drag enter.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Access::landingPage(*window), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Access::landingPage(*window), &drop);
    Feedback* popup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (popup = qobject_cast<Feedback*>(QApplication::activePopupWidget())); }));
    expectCentred(popup, "popup");
    popup->close();
    // A question in dialog mode, run modally.
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* language = qobject_cast<LanguageDialog*>(QApplication::activeModalWidget())) {
            language->accept();
        } else if (auto* box = qobject_cast<Feedback*>(QApplication::activeModalWidget()); box && !seen) {
            seen = true;
            expectCentred(box, "question");
            box->reject();
        }
    });
    watch.start(20);
    QMetaObject::invokeMethod(window.get(), "OnSwitchLanguage");
    EXPECT_TRUE(seen);
}

// The forms' font maps to an installed one, and the fixed-width menus hold
// their texts after the 20-px left margin.
TEST_F(WindowModes, MenusFitTheirTextsInTheSubstitutedFont) {
    if (!QFontDatabase().families().contains("WenQuanYi Micro Hei")) KV_SKIP_MISSING("font WenQuanYi Micro Hei (fonts-wqy-microhei) not installed");
    EXPECT_EQ(QFontInfo(QFont("Microsoft YaHei")).family(), "WenQuanYi Micro Hei");
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8("微软雅黑"))).family(), "WenQuanYi Micro Hei");
    TitleBar* tb = Access::titleBar(*window);
    const struct {
        QMenu* menu;
        const char* name;
    } menus[] = {{tb->fileMenu, "menu_file"}, {tb->toolMenu, "menu_tool"}, {tb->helpMenu, "menu_help"},
                 {tb->setMenu, "menu_set"}};
    for (const auto& m : menus) {
        m.menu->popup(window->mapToGlobal(QPoint(20, 60)));
        ASSERT_TRUE(kvtest::waitForExposed(m.menu));
        kvtest::saveShot(m.menu, m.name);
        const QFontMetrics metrics(m.menu->font());
        for (QAction* a : m.menu->actions())
            EXPECT_LE(metrics.horizontalAdvance(a->text()), m.menu->actionGeometry(a).width() - 20)
                << m.name << ": " << a->text().toStdString();
        m.menu->hide();
    }
}

// Last: one openbox for these tests, started before their windows exist.
class UnderOpenbox : public WindowModes {
protected:
    static void SetUpTestSuite() { Openbox::start(); }
    static void TearDownTestSuite() { Openbox::stop(); }
    void SetUp() override {
        if (!Openbox::running()) KV_SKIP_MISSING("openbox is not installed or did not start");
        WindowModes::SetUp();
    }
};

TEST_F(UnderOpenbox, ModesRestoreAndNeverPin) {
    runModeCycle("modes_openbox");
    dragRightEdge(120);
    EXPECT_TRUE(unpinned());
    window->setMaximize();
    expectGeometry(available(), "maximised after an edge drag");
}

TEST_F(UnderOpenbox, TitleBarDoubleClickAndMinimise) { runTitleBarGestures(true); }

// The bottom bar is a window of its own, which the window manager minimises
// along with the main window. Minimised with the bar up, the bar hidden by
// its timer meanwhile, and restored through the window manager (as a task
// bar does): the window stays up when the pointer then brings the bar back,
// every time, and the bar comes up with it.
TEST_F(UnderOpenbox, ARestoredWindowStaysUpWhenTheBottomBarComesBack) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_long.mp4");
    ASSERT_TRUE(openAndWait(clip));
    BottomBar* bar = Access::bottomBar(*window);
    const QString id = QString::number(window->winId());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        showBottomBar();
        QTest::mouseClick(Access::minimizeButton(*window), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return wmState(window.get()) == "Iconic"; })) << wmState(window.get()).toStdString();
        // The bar went down with the window, and its timer hides it while
        // the window is down, as the pointer left it.
        ASSERT_TRUE(waitUntil([&] { return wmState(bar) == "Iconic" && bar->isMinimized(); }))
            << wmState(bar).toStdString();
        QMetaObject::invokeMethod(window.get(), "OnHideBottomBar");
        ASSERT_FALSE(bar->isVisible());
        ASSERT_EQ(QProcess::execute("xdotool", {"windowactivate", id}), 0);
        ASSERT_TRUE(waitUntil([&] { return wmState(window.get()) == "Normal" && !window->isMinimized(); }))
            << wmState(window.get()).toStdString();
        showBottomBar();
        EXPECT_TRUE(waitUntil([&] { return wmState(bar) == "Normal"; })) << wmState(bar).toStdString();
        QTest::qWait(500);  // real time: the window must not go down meanwhile (a negative check)
        EXPECT_EQ(wmState(window.get()).toStdString(), "Normal");
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(bar->isVisible());
        if (round == 1) saveScreen("restored_with_bottom_bar_openbox");
    }
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
