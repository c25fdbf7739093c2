// The GL widget draws only what is new: a still picture or a paused clip is
// drawn once and then left alone, while new pictures, view animations and
// automatic rotation are drawn as they come. Repaint chances are counted in
// ticks of the widget's own timer, so a busy machine only slows the tests.
#include "panoplayer/GLSurfaceWidget.h"
#include "tests/common/test_application.h"
#include "panoplayer/VideoPlugin.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"
#include "tests/panoplayer/player_gl_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <memory>
#include <mutex>

using namespace KavoPanoPlayer;
using kvengine::FedPlayer;

namespace {

// Ticks that must pass without a draw for a view to count as resting: half a
// second of a 60 Hz timer, several times any animation's step.
constexpr int kRestTicks = 30;

using Host = kvengine::StatusHost;

// A widget on screen for a player, with its timer's ticks counted.
class Shown {
public:
    explicit Shown(PanoPlayer* player) : widget(new GLSurfaceWidget(player)) {
        widget->resize(320, 240);
        widget->show();
        EXPECT_TRUE(kvtest::waitForExposed(widget.get()));
        EXPECT_TRUE(kvtest::waitForEvents([this] { return widget->timer() != nullptr; }));
        if (widget->timer()) QObject::connect(widget->timer(), &QTimer::timeout, [this] { ++ticks; });
    }
    // Lets `n` more timer ticks pass: each one a chance to draw.
    bool waitTicks(int n) {
        const int until = ticks + n;
        return kvtest::waitForEvents([&] { return ticks >= until; });
    }
    // True once a run of kRestTicks ticks has passed without a draw.
    bool comesToRest() {
        return kvtest::waitForEvents([this] {
            const int drawn = widget->framesDrawn();
            return waitTicks(kRestTicks) && widget->framesDrawn() == drawn;
        });
    }
    // True once `n` more frames have been drawn: the core's threads may be
    // starved while the widget's timer still ticks, so count draws, not ticks.
    bool drawsMore(int n) {
        const int until = widget->framesDrawn() + n;
        return kvtest::waitForEvents([&] { return widget->framesDrawn() >= until; });
    }
    // Frames drawn while `n` ticks pass.
    int drawsOver(int n) {
        const int drawn = widget->framesDrawn();
        EXPECT_TRUE(waitTicks(n));
        return widget->framesDrawn() - drawn;
    }
    QRgb centre() {
        const QImage img = widget->grabFramebuffer();
        return img.pixel(img.width() / 2, img.height() / 2);
    }
    void wheel(int delta) {
        const QPointF pos(160, 120);
        QWheelEvent e(pos, widget->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget.get(), &e);
    }

    std::unique_ptr<GLSurfaceWidget> widget;
    int ticks = 0;
};

void expectColour(QRgb c, int r, int g, int b) {
    EXPECT_NEAR(qRed(c), r, 3);
    EXPECT_NEAR(qGreen(c), g, 3);
    EXPECT_NEAR(qBlue(c), b, 3);
}

TEST(ViewRest, StillPictureIsDrawnOnceAndNewPicturesAreDrawn) {
    FedPlayer player;
    Host host;
    player.setPanoPlayerListener(&host);
    Shown view(&player);
    std::vector<uint8_t> first = kvengine::solidPicture(256, 128, 200, 40, 40);
    player.play(FedPlayer::request(1));
    player.feed(first.data(), 256, 128);
    ASSERT_TRUE(kvtest::waitForEvents([&] { return host.loaded && !player.hasNewFrame(); }));
    ASSERT_TRUE(view.comesToRest());
    EXPECT_EQ(view.drawsOver(2 * kRestTicks), 0);
    expectColour(view.centre(), 200, 40, 40);

    // A new picture is drawn at the next tick, then the view rests again.
    std::vector<uint8_t> second = kvengine::solidPicture(256, 128, 30, 60, 220);
    const int drawn = view.widget->framesDrawn();
    player.feed(second.data(), 256, 128, false);
    ASSERT_TRUE(kvtest::waitForEvents([&] { return view.widget->framesDrawn() > drawn; }));
    ASSERT_TRUE(view.comesToRest());
    expectColour(view.centre(), 30, 60, 220);
}

TEST(ViewRest, ViewAnimationsAndAutomaticRotationAreDrawn) {
    FedPlayer player;
    Host host;
    player.setPanoPlayerListener(&host);
    Shown view(&player);
    std::vector<uint8_t> pic = kvengine::gradientPicture(1024, 512, 60);
    player.play(FedPlayer::request(1));
    player.feed(pic.data(), 1024, 512);
    ASSERT_TRUE(kvtest::waitForEvents([&] { return host.loaded && !player.hasNewFrame(); }));
    ASSERT_TRUE(view.comesToRest());

    // A wheel notch animates the field of view over 30 frames.
    float fovBefore = 0, yaw = 0, pitch = 0;
    player.getView(&fovBefore, &yaw, &pitch);
    view.wheel(120);
    EXPECT_GE(view.drawsOver(kRestTicks), 10);
    ASSERT_TRUE(view.comesToRest());
    float fovAfter = 0;
    player.getView(&fovAfter, &yaw, &pitch);
    EXPECT_NEAR(fovAfter, fovBefore - 7.5f, 0.5f);

    // A projection change runs its transition, then stops.
    player.setViewMode(VIEW_MODE_FISHEYE, 0.5f, 22);
    EXPECT_GE(view.drawsOver(kRestTicks), 10);
    ASSERT_TRUE(view.comesToRest());

    // Automatic rotation turns the view on every frame until it is switched off.
    player.setAutoRotationDelay(0);
    player.setAutoRotation(true, 0.1f);
    EXPECT_GE(view.drawsOver(2 * kRestTicks), kRestTicks);
    player.setAutoRotation(false, 0.1f);
    ASSERT_TRUE(view.comesToRest());
}

TEST(ViewRest, PausedClipRests) {
    KV_REQUIRE_PROGRAM("ffmpeg");
    kvtest::TempDir dir;
    const std::string clip = dir.file("moving.mp4");
    // Ten seconds of a moving picture: every frame differs from the last.
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=640x320:r=30:d=10 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " + kvtest::shellQuote(clip)),
              0);
    QtPanoPlayer player;
    Host host;
    player.setPanoPlayerListener(&host);
    player.setPanoPlayerPluginListener(&host);
    Shown view(&player);
    PanoPlayerOption o;
    o.viewParams.viewMode = VIEW_MODE_PERS;
    o.pluginParams.pluginType = PluginType_VIDEO;
    o.pluginParams.sources = {clip};
    o.pluginParams.noFade = true;
    player.play(o, {PluginOption(kOptionHwDecoder, "soft", PluginOptionCategory_CODEC)});
    ASSERT_TRUE(kvtest::waitForEvents([&] { return host.has(PanoPluginStatus_PLAYING) && host.loaded; }));
    // Playing: the pictures keep coming and are drawn.
    EXPECT_TRUE(view.drawsMore(5));
    auto* video = dynamic_cast<VideoPlugin*>(player.getPlugin());
    ASSERT_NE(video, nullptr);
    video->pause();
    ASSERT_TRUE(kvtest::waitForEvents([&] { return host.has(PanoPluginStatus_PAUSE); }));
    ASSERT_TRUE(view.comesToRest());
    EXPECT_EQ(view.drawsOver(2 * kRestTicks), 0);
    // Playing again draws again.
    video->start();
    EXPECT_TRUE(view.drawsMore(5));
    view.widget->stop();
}

}  // namespace

int main(int argc, char** argv) {
    QSurfaceFormat format;
    format.setSamples(16);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    // Mesa's driver stays mapped to the end, for the leak checker's suppressions.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    static QApplication* app = new kvtest::TestApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
