// The projection, rotation and view-option controls of the whole window with
// a real playing clip: what the player ends up with, read back from it.
#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/MoreFeature.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "panoplayer/QtPanoPlayer.h"
#include "panoplayer/VideoPlugin.h"
#include "render/panoRenderTypes.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "ui/common/KvSettings.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QActionGroup>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

QString playSetPath() { return QString::fromStdString(g_home) + "/AppData/Local/KavoPlay/PlaySet.ini"; }


class Projection : public ::testing::Test {
protected:
    void SetUp() override { window = openWindow(); }
    void TearDown() override { closeWindow(window); }

    std::unique_ptr<MainWindow> openWindow(bool clearHome = true) {
        std::unique_ptr<MainWindow> w;
        if (clearHome) {
            w = makeStillWindow(g_home);
        } else {
            w = std::make_unique<MainWindow>(nullptr, "en_US",
                                             QString::fromStdString(g_home + "/AppData/Local/KavoPlay/KavoPlay.ini"),
                                             QSize(960, 640));
            // The rotation comes from PlaySet.ini, read by the new window.
            Access::setDecoder(*w, "soft");
            w->initPlayList();
        }
        w->move(100, 80);
        w->show();
        EXPECT_TRUE(kvtest::waitForExposed(w.get()));
        return w;
    }
    // Opens the 30-second clip and waits until it plays in the first (flat) view.
    bool playLongClip(MainWindow* w) {
        const std::string clip = kvtest::fixtureDir() + "/mainwindow/pattern_long.mp4";
        if (!QFile::exists(QString::fromStdString(clip))) return false;
        // Comes from the engine thread; queued after the window's own slot,
        // which sets the clip's first view.
        auto loaded = std::make_shared<bool>(false);
        const QMetaObject::Connection c = QObject::connect(
            w, &MainWindow::setFileMsgActionSig, w, [loaded] { *loaded = true; }, Qt::QueuedConnection);
        w->openFromCommandLine(QString::fromStdString(clip), 0);
        const bool ok = waitUntil([&] { return *loaded; }, 60000);
        QObject::disconnect(c);
        return ok &&
               waitUntil([&] { return Access::videoPlugin(*w) && Access::videoPlugin(*w)->isPlaying(); }, 60000) &&
               Access::player(*w)->getViewMode() == VIEW_MODE_PERS;
    }
    // Chooses a projection as a user does: the pointer onto the bar, which
    // keeps it up, its projection button, then the entry's row in the menu
    // that opens.
    void chooseProjection(QAction* action) {
        BottomBar* bar = Access::bottomBar(*window);
        QMenu* menu = Access::projectionMenu(*window);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(bar, &enter);
        ASSERT_TRUE(bar->isVisible());
        QTest::mouseClick(Access::projectionButton(*window), Qt::LeftButton);
        ASSERT_TRUE(kvtest::waitForExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        EXPECT_FALSE(menu->isVisible());
        // The window system is done with it too (off screen, the focus gone
        // from it): its late focus report would close the next pop-up there.
        EXPECT_TRUE(waitUntil([&] {
            return !menu->windowHandle()->isExposed() && QGuiApplication::focusWindow() != menu->windowHandle();
        }));
    }
    static float yaw(MainWindow* w) {
        float fov = 0, yaw = 0, pitch = 0;
        Access::player(*w)->getView(&fov, &yaw, &pitch);
        return yaw;
    }
    // A change of yaw in degrees, folded into (-180, 180].
    static float folded(float d) {
        d = std::fmod(d, 360.0f);
        if (d > 180.0f) d -= 360.0f;
        if (d <= -180.0f) d += 360.0f;
        return d;
    }
    // The yaw's change over `ms`, for showing that it does not turn.
    static float yawDrift(MainWindow* w, int ms) {
        const float yaw0 = yaw(w);
        QTest::qWait(ms);  // negative check: longer than the second without input before a rotation
        return folded(yaw(w) - yaw0);
    }
    // The yaw's change once the view has turned by a few degrees from here
    // (the rotation starts after a second without input); 0 when it never does.
    static float turn(MainWindow* w) {
        const float yaw0 = yaw(w);
        float d = 0;
        waitUntil([&] { return std::fabs(d = folded(yaw(w) - yaw0)) >= 3.0f; });
        return std::fabs(d) >= 3.0f ? d : 0.0f;
    }
    // Waits until an animated switch of projection has ended: the view has
    // drawn since `drawnBefore` (taken before the switch, which may draw at
    // once) and has nothing left to draw, or it held still over three drawn
    // pictures in a row.
    static bool waitForSteadyView(MainWindow* w, int drawnBefore) {
        struct View {
            float fov, yaw, pitch;
            bool operator==(const View& o) const { return fov == o.fov && yaw == o.yaw && pitch == o.pitch; }
        };
        KavoPanoPlayer::GLSurfaceWidget* view = Access::panoramaView(*w);
        std::vector<View> drawn;
        const QMetaObject::Connection c = QObject::connect(view, &QOpenGLWidget::frameSwapped, [&] {
            View v{};
            Access::player(*w)->getView(&v.fov, &v.yaw, &v.pitch);
            drawn.push_back(v);
        });
        const bool steady = waitUntil([&] {
            if (view->framesDrawn() > drawnBefore && !Access::player(*w)->needsRedraw()) return true;
            const size_t n = drawn.size();
            return n >= 3 && drawn[n - 1] == drawn[n - 2] && drawn[n - 2] == drawn[n - 3];
        });
        QObject::disconnect(c);
        return steady;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(Projection, EachSlotSwitchesThePlayerAndTheCurrentOneChangesNothing) {
    ASSERT_TRUE(playLongClip(window.get())) << "clip missing or not playing";
    // Held still: the animated switches take as many drawn pictures as they
    // take, and on a loaded machine all five outlast the clip, whose replay
    // would start again in the first view.
    Access::videoPlugin(*window)->pause();
    ASSERT_TRUE(waitUntil([&] { return !Access::videoPlugin(*window)->isPlaying(); }));
    BottomBar* bar = Access::bottomBar(*window);
    const struct {
        QAction* action;
        int mode;
        const char* picture;  // on the bar's projection button
    } steps[] = {{bar->curvedAction, VIEW_MODE_CURVED, ":/images/curved.png"},
                 {bar->fisheyeAction, VIEW_MODE_FISHEYE, ":/images/fisheye_.png"},
                 {bar->littlePlanetAction, VIEW_MODE_LITTLE_PLANET, ":/images/planet.png"},
                 {bar->panoramicAction, VIEW_MODE_ORIGINAL, ":/images/panorama.png"},
                 {bar->generalAction, VIEW_MODE_PERS, ":/images/mode.png"}};
    for (const auto& s : steps) {
        const int drawn = Access::panoramaView(*window)->framesDrawn();
        chooseProjection(s.action);
        EXPECT_TRUE(waitForSteadyView(window.get(), drawn)) << s.mode;
        EXPECT_EQ(Access::player(*window)->getViewMode(), s.mode);
        EXPECT_EQ(Access::viewMode(*window), s.mode);
        // One check mark, on the chosen entry; the button shows that projection.
        for (QAction* a : bar->projectionGroup->actions()) EXPECT_EQ(a->isChecked(), a == s.action) << s.mode;
        kvtest::expectStylePictures(Access::projectionButton(*window), s.picture);
        kvtest::saveShot(window.get(), "projection_mode_" + std::to_string(s.mode));
        kvtest::saveShot(bar, "projection_bar_mode_" + std::to_string(s.mode));
    }
    // The current mode again: no new switch, the button keeps whatever it shows.
    const QString marker = "QToolButton{border:none;}";
    Access::projectionButton(*window)->setStyleSheet(marker);
    bar->generalAction->trigger();
    EXPECT_EQ(Access::projectionButton(*window)->styleSheet(), marker);
    EXPECT_EQ(Access::player(*window)->getViewMode(), VIEW_MODE_PERS);
    EXPECT_EQ(Access::viewMode(*window), VIEW_MODE_PERS);
}

// A medium opened in each projection: the window asks for a perspective
// field of view of 60 within 50-130, with 65 in its place for the curved
// projection, 113 for the fisheye and 120 (looking straight down) for the
// little planet, and leaves the engine's own fields of view as they are.
// The 2:1 clip then switches the view to the perspective one, which ends
// at that requested default.
TEST_F(Projection, EachProjectionOpensAMediumWithItsPerspectiveDefault) {
    const std::string clip = kvtest::fixtureDir() + "/mainwindow/pattern_long.mp4";
    if (!QFile::exists(QString::fromStdString(clip))) KV_SKIP_MISSING("fixture mainwindow/pattern_long.mp4 not generated");
    const struct {
        QAction* BottomBar::*action;
        int mode;
        float persFov, pitch;
    } cases[] = {{&BottomBar::generalAction, VIEW_MODE_PERS, 60, 0},
                 {&BottomBar::curvedAction, VIEW_MODE_CURVED, 65, 0},
                 {&BottomBar::fisheyeAction, VIEW_MODE_FISHEYE, 113, 0},
                 {&BottomBar::littlePlanetAction, VIEW_MODE_LITTLE_PLANET, 120, -90},
                 {&BottomBar::panoramicAction, VIEW_MODE_ORIGINAL, 60, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        closeWindow(window);
        window = openWindow();
        (Access::bottomBar(*window)->*c.action)->trigger();
        auto loaded = std::make_shared<bool>(false);
        const QMetaObject::Connection done = QObject::connect(
            window.get(), &MainWindow::setFileMsgActionSig, window.get(), [loaded] { *loaded = true; },
            Qt::QueuedConnection);
        window->openFromCommandLine(QString::fromStdString(clip), 0);

        const KavoPanoPlayer::ViewParams asked = Access::player(*window)->getOptionCopy().viewParams;
        EXPECT_EQ(asked.viewMode, c.mode);
        EXPECT_EQ(asked.fov, 0.0f);
        EXPECT_EQ(asked.persFov, c.persFov);
        EXPECT_EQ(asked.persFovMin, 50.0f);
        EXPECT_EQ(asked.persFovMax, 130.0f);
        EXPECT_EQ(asked.pitch, c.pitch);
        EXPECT_EQ(asked.yaw, 0.0f);
        const float engine[] = {asked.curvedFov, asked.curvedFovMin, asked.curvedFovMax,
                                asked.fisheyeFov, asked.fisheyeFovMax, asked.fisheyeFovMin,
                                asked.planetFov, asked.planetFovMax, asked.planetFovMin};
        const float engineDefaults[] = {45, 20, 120, 125, 130, 45, 125, 150, 45};
        for (size_t i = 0; i < sizeof engine / sizeof engine[0]; ++i) EXPECT_EQ(engine[i], engineDefaults[i]) << i;

        ASSERT_TRUE(waitUntil([&] { return *loaded; })) << "clip not loaded";
        QObject::disconnect(done);
        // Held still: on a busy machine the switch can outlast the clip, whose
        // replay would open in the perspective view the window has then.
        ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) != nullptr; }));
        Access::videoPlugin(*window)->pause();
        float fov = 0, yaw = 0, pitch = 0;
        const bool settled = waitUntil(
            [&] {
                Access::player(*window)->getView(&fov, &yaw, &pitch);
                return Access::player(*window)->getViewMode() == VIEW_MODE_PERS && std::fabs(fov - c.persFov) < 1e-3f;
            });
        EXPECT_TRUE(settled) << "view at " << fov << " in mode " << Access::player(*window)->getViewMode();
    }
}

TEST_F(Projection, CycleGoesThroughTheFourModesAndLeavesTheFlatOneAlone) {
    ASSERT_TRUE(playLongClip(window.get())) << "clip missing or not playing";
    window->setCycleIntervalMs(100);
    window->setCycleProjectionFlag(true);
    window->applyRotationAndCycle();
    std::vector<int> seen;
    // Queued: sees each step's result.
    QObject::connect(Access::cycleTimer(*window), &QTimer::timeout, window.get(),
                     [&] { seen.push_back(Access::player(*window)->getViewMode()); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 4; }));
    window->setCycleProjectionFlag(false);
    window->applyRotationAndCycle();
    seen.resize(4);
    EXPECT_EQ(seen,
              (std::vector<int>{VIEW_MODE_CURVED, VIEW_MODE_FISHEYE, VIEW_MODE_LITTLE_PLANET, VIEW_MODE_PERS}));

    // From the panoramic view the cycle stays there.
    Access::bottomBar(*window)->panoramicAction->trigger();
    ASSERT_EQ(Access::player(*window)->getViewMode(), VIEW_MODE_ORIGINAL);
    seen.clear();
    window->setCycleProjectionFlag(true);
    window->applyRotationAndCycle();
    QObject::connect(Access::cycleTimer(*window), &QTimer::timeout, window.get(),
                     [&] { seen.push_back(Access::player(*window)->getViewMode()); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 3; }));
    window->setCycleProjectionFlag(false);
    window->applyRotationAndCycle();
    for (int mode : seen) EXPECT_EQ(mode, VIEW_MODE_ORIGINAL);
    EXPECT_EQ(Access::viewMode(*window), VIEW_MODE_ORIGINAL);
}

TEST_F(Projection, RotationLeftWinsOverRight) {
    ASSERT_TRUE(playLongClip(window.get())) << "clip missing or not playing";
    // The rotation starts after a second without input; measure past it.
    const auto driftWith = [&](bool left, bool right) {
        window->setRotationFlags(left, right);
        window->applyRotationAndCycle();
        return turn(window.get());
    };
    const float leftOnly = driftWith(true, false);
    const float rightOnly = driftWith(false, true);
    const float both = driftWith(true, true);
    ASSERT_NE(leftOnly, 0.0f);
    ASSERT_NE(rightOnly, 0.0f);
    EXPECT_LT(leftOnly * rightOnly, 0.0f) << leftOnly << " " << rightOnly;
    EXPECT_GT(both * leftOnly, 0.0f) << both << " " << leftOnly;
}

TEST_F(Projection, TurnLeftPersistsAcrossANewWindowAndAppliesOnce) {
    ASSERT_TRUE(playLongClip(window.get())) << "clip missing or not playing";
    window->showMoreFeatureUi();
    ASSERT_TRUE(kvtest::waitForExposed(Access::moreFeature(*window)));
    // First start: no rotation.
    EXPECT_TRUE(kvtest::child<QToolButton*>(Access::moreFeature(*window), "defaultRotation_btn_")->isChecked());
    EXPECT_FALSE(window->rotateLeftFlag());
    EXPECT_EQ(yawDrift(window.get(), 1500), 0.0f);
    QTest::mouseClick(kvtest::child<QToolButton*>(Access::moreFeature(*window), "leftRotation_btn_"), Qt::LeftButton);
    EXPECT_TRUE(window->rotateLeftFlag());
    EXPECT_FALSE(window->rotateRightFlag());
    EXPECT_EQ(QSettings(playSetPath(), QSettings::IniFormat).value(kvsettings::kRotationKey).toString(), "left_true");
    const float turning = turn(window.get());
    EXPECT_NE(turning, 0.0f);
    // Choosing it again applies and saves nothing.
    ASSERT_TRUE(QFile::remove(playSetPath()));
    QTest::mouseClick(kvtest::child<QToolButton*>(Access::moreFeature(*window), "leftRotation_btn_"), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(playSetPath()));
    EXPECT_TRUE(window->rotateLeftFlag());
    Access::moreFeature(*window)->hide();
    // Put it back as the click left it, then a new window over the same home.
    QSettings(playSetPath(), QSettings::IniFormat).setValue(kvsettings::kRotationKey, "left_true");
    closeWindow(window);
    window = openWindow(false);
    ASSERT_TRUE(playLongClip(window.get())) << "clip not playing in the new window";
    window->showMoreFeatureUi();
    ASSERT_TRUE(kvtest::waitForExposed(Access::moreFeature(*window)));
    EXPECT_TRUE(kvtest::child<QToolButton*>(Access::moreFeature(*window), "leftRotation_btn_")->isChecked());
    EXPECT_FALSE(kvtest::child<QToolButton*>(Access::moreFeature(*window), "defaultRotation_btn_")->isChecked());
    EXPECT_TRUE(window->rotateLeftFlag());
    EXPECT_FALSE(window->rotateRightFlag());
    EXPECT_GT(turn(window.get()) * turning, 0.0f);
    kvtest::saveShot(Access::moreFeature(*window), "projection_more_feature_turn_left");
    Access::moreFeature(*window)->hide();
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
