// The projection, rotation and view-option controls of the whole window with
// a real playing clip: what the player ends up with, read back from it.
#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/MoreFeature.h"
#include "panoplayer/QtPanoPlayer.h"
#include "panoplayer/VideoPlugin.h"
#include "render/panoRenderTypes.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "ui/common/KvSettings.h"
#include "ui_more_feature.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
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

// Longer than the window's 2-second animated switch.
constexpr int kTransitionWaitMs = 2300;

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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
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
    // Chooses a projection as a user does: the bar's projection button, then
    // the entry's row in the menu that opens.
    void chooseProjection(QAction* action) {
        BottomBar* bar = Access::bottomBar(*window);
        QMenu* menu = bar->projectionMenu;
        bar->show();
        QTest::mouseClick(Access::projectionButton(*window), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
        EXPECT_FALSE(menu->isVisible());
    }
    // The yaw's change over `ms`, in degrees, folded into (-180, 180].
    static float yawDrift(MainWindow* w, int ms) {
        float fov = 0, yaw0 = 0, yaw1 = 0, pitch = 0;
        Access::player(*w)->getView(&fov, &yaw0, &pitch);
        QTest::qWait(ms);
        Access::player(*w)->getView(&fov, &yaw1, &pitch);
        float d = std::fmod(yaw1 - yaw0, 360.0f);
        if (d > 180.0f) d -= 360.0f;
        if (d <= -180.0f) d += 360.0f;
        return d;
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(Projection, EachSlotSwitchesThePlayerAndTheCurrentOneChangesNothing) {
    ASSERT_TRUE(playLongClip(window.get())) << "clip missing or not playing";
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
        chooseProjection(s.action);
        QTest::qWait(kTransitionWaitMs);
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
        QTest::qWait(2200);
        return yawDrift(window.get(), 1500);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Access::moreFeature(*window)));
    // First start: no rotation.
    EXPECT_TRUE(Access::moreFeature(*window)->ui->defaultRotation_btn_->isChecked());
    EXPECT_FALSE(window->rotateLeftFlag());
    EXPECT_EQ(yawDrift(window.get(), 1500), 0.0f);
    QTest::mouseClick(Access::moreFeature(*window)->ui->leftRotation_btn_, Qt::LeftButton);
    EXPECT_TRUE(window->rotateLeftFlag());
    EXPECT_FALSE(window->rotateRightFlag());
    EXPECT_EQ(QSettings(playSetPath(), QSettings::IniFormat).value(kvsettings::kRotationKey).toString(), "left_true");
    QTest::qWait(2200);
    const float turning = yawDrift(window.get(), 1500);
    EXPECT_NE(turning, 0.0f);
    // Choosing it again applies and saves nothing.
    ASSERT_TRUE(QFile::remove(playSetPath()));
    QTest::mouseClick(Access::moreFeature(*window)->ui->leftRotation_btn_, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(playSetPath()));
    EXPECT_TRUE(window->rotateLeftFlag());
    Access::moreFeature(*window)->hide();
    // Put it back as the click left it, then a new window over the same home.
    QSettings(playSetPath(), QSettings::IniFormat).setValue(kvsettings::kRotationKey, "left_true");
    closeWindow(window);
    window = openWindow(false);
    ASSERT_TRUE(playLongClip(window.get())) << "clip not playing in the new window";
    window->showMoreFeatureUi();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Access::moreFeature(*window)));
    EXPECT_TRUE(Access::moreFeature(*window)->ui->leftRotation_btn_->isChecked());
    EXPECT_FALSE(Access::moreFeature(*window)->ui->defaultRotation_btn_->isChecked());
    EXPECT_TRUE(window->rotateLeftFlag());
    EXPECT_FALSE(window->rotateRightFlag());
    QTest::qWait(2200);
    EXPECT_GT(yawDrift(window.get(), 1500) * turning, 0.0f);
    kvtest::saveShot(Access::moreFeature(*window), "projection_more_feature_turn_left");
    Access::moreFeature(*window)->hide();
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
