// The player's draw step on a real GL context: frame hand-off, render
// set-up, preserve-last-frame, block mode, frame-rate reports, failures.
#include "tests/render/gl_fixture.h"
#include "tests/panoplayer/player_gl_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <future>
#include <thread>

using namespace KavoPanoPlayer;
using kvengine::FedPlayer;

namespace {

constexpr int W = 160, H = 120;

struct Host : IPanoPlayerListener, IPanoPlayerPluginListener {
    std::mutex m;
    std::vector<std::string> events;
    std::vector<int> fps, decodeFps;
    void add(std::string e)
    {
        std::lock_guard<std::mutex> l(m);
        events.push_back(std::move(e));
    }
    void onPanoPlayerLoading() override { add("loading"); }
    void onPanoPlayerLoaded() override { add("loaded"); }
    void onPanoPlayerError(int) override { add("error"); }
    void onPanoPlayerPluginStatusChanged(int s, std::string t) override { add(std::to_string(s) + " " + t); }
    void onPanoPlayerPluginProgress(int, int, int) override {}
    void onPanoPlayerPluginFps(int* pair) override
    {
        fps.push_back(pair[0]);
        decodeFps.push_back(pair[1]);
    }
};

class PlayerGl : public kvgl::GlTest {
protected:
    void SetUp() override
    {
        kvgl::GlTest::SetUp();
        if (IsSkipped())
            return;
        fb.reset(new kvgl::Framebuffer(W, H));
        ASSERT_TRUE(fb->complete());
        player.reset(new FedPlayer());
        player->setPanoPlayerListener(&host);
        player->setPanoPlayerPluginListener(&host);
        player->setClock([this] { return clock; });
        player->onSurfaceCreated();
        player->setDefaultFramebuffer(static_cast<int>(fb->id()));
        player->onSurfaceChanged(W, H);
    }
    void TearDown() override
    {
        if (player) {
            player->releaseGL();
            player.reset();
        }
        fb.reset();
        kvgl::GlTest::TearDown();
    }
    kvgl::Rgba centre()
    {
        fb->read(&pixels);
        return kvgl::pixelAt(pixels, W, W / 2, H / 2);
    }
    void draw(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            player->onDrawFrame();
            clock += 16;
        }
    }
    void play(std::vector<PluginOption> options = {}) { player->play(FedPlayer::request(), options); }
    // Plays a photo through a pixel plugin the test then drives by hand.
    PixelPlugin* playPhoto()
    {
        QtPanoPlayer::PluginMaker maker;
        maker.create = [this] { return photo = new PixelPlugin(); };
        player->setPluginMaker(PluginType_PHOTO, maker);
        PanoPlayerOption o = FedPlayer::request();
        o.pluginParams.pluginType = PluginType_PHOTO;
        player->play(o);
        return photo;
    }

    int64_t clock = 100000;
    Host host;
    std::unique_ptr<kvgl::Framebuffer> fb;
    std::unique_ptr<FedPlayer> player;
    std::vector<uint8_t> pixels;
    PixelPlugin* photo = nullptr;  // the last one the player made; the player owns it
};

TEST_F(PlayerGl, FramesReachTheScreenAfterTheSetUp)
{
    std::vector<uint8_t> pic = kvengine::gradientPicture(256, 128, 77);
    play();
    draw();  // nothing set up yet: a blank surface
    EXPECT_EQ(centre().b, 0);
    player->feed(pic.data(), 256, 128);
    EXPECT_EQ(player->exchangeMode(), 0);
    draw();  // runs the set-up
    EXPECT_EQ(player->exchangeMode(), 1);
    draw();
    const kvgl::Rgba c = centre();
    // Looking at yaw 0, pitch 0: the middle of the picture.
    EXPECT_NEAR(c.r, 128, 3);
    EXPECT_NEAR(c.g, 128, 3);
    EXPECT_NEAR(c.b, 77, 2);
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.events, (std::vector<std::string>{"loading", "0 start playing", "loaded"}));
}

TEST_F(PlayerGl, PreserveLastFrameUntilTheNewMediumIsPrepared)
{
    std::vector<uint8_t> red = kvengine::solidPicture(64, 32, 250, 0, 0);
    std::vector<uint8_t> blue = kvengine::solidPicture(128, 64, 0, 0, 250);
    play();
    player->feed(red.data(), 64, 32);
    draw(2);
    EXPECT_GT(centre().r, 240);

    play();  // kept by default
    EXPECT_EQ(player->exchangeMode(), 2);
    player->feed(blue.data(), 128, 64, false);  // frames before prepared are not uploaded
    draw(2);
    EXPECT_GT(centre().r, 240);
    player->feed(blue.data(), 128, 64);
    draw(2);
    EXPECT_GT(centre().b, 240);
    EXPECT_LT(centre().r, 10);

    play({PluginOption("kavo_is_preserve_last_frame", "false", 2)});
    EXPECT_EQ(player->exchangeMode(), 0);
    draw();
    const kvgl::Rgba c = centre();
    EXPECT_EQ(c.r | c.g | c.b, 0);
}

TEST_F(PlayerGl, ChangedPictureSizeWaitsForANewSetUp)
{
    std::vector<uint8_t> red = kvengine::solidPicture(64, 32, 250, 0, 0);
    std::vector<uint8_t> green = kvengine::solidPicture(96, 48, 0, 250, 0);
    play();
    player->feed(red.data(), 64, 32);
    draw(2);
    EXPECT_GT(centre().r, 240);
    player->feed(green.data(), 96, 48, false);  // a bigger picture under the old set-up
    draw(2);
    EXPECT_GT(centre().r, 240);
    player->feed(green.data(), 96, 48, true);
    draw(2);
    EXPECT_GT(centre().g, 240);
}

TEST_F(PlayerGl, FrameFreedAfterStopIsNeverUploaded)
{
    play();
    std::vector<uint8_t> first = kvengine::solidPicture(64, 32, 250, 0, 0);
    player->feed(first.data(), 64, 32);
    draw(2);
    // A new frame in a buffer the producer frees once it has been stopped.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(64 * 32 * 4));
    std::memset(buffer, 200, 64 * 32 * 4);
    player->feed(buffer, 64, 32, false);
    player->stop();
    std::free(buffer);
    draw(2);  // AddressSanitizer would report a read of the freed buffer here
    EXPECT_EQ(player->stops, 1);
    EXPECT_GT(centre().r, 240);  // the last uploaded picture stays
    // Frames of the stopped plugin are no longer taken.
    std::vector<uint8_t> late = kvengine::solidPicture(64, 32, 0, 0, 250);
    player->feed(late.data(), 64, 32, false);
    draw();
    EXPECT_GT(centre().r, 240);
}

struct Shots : ScreenShotListener {
    int calls = 0, width = 0, height = 0;
    std::vector<uint8_t> rgba;
    void onScreenShot(ScreenShot* s) override
    {
        ++calls;
        width = s->width;
        height = s->height;
        rgba.assign(s->rgba, s->rgba + size_t(s->width) * s->height * 4);
    }
};

// The screenshot is the surface, top row first.
TEST_F(PlayerGl, ScreenShotRowsTopDown)
{
    std::vector<uint8_t> pic = kvengine::gradientPicture(256, 128, 33);
    play();
    player->feed(pic.data(), 256, 128);
    draw(2);
    Shots shots;
    player->takeScreenShot(&shots);
    draw();
    ASSERT_EQ(shots.calls, 1);
    ASSERT_EQ(shots.width, W);
    ASSERT_EQ(shots.height, H);
    fb->read(&pixels);  // top row first as well
    EXPECT_EQ(shots.rgba, pixels);
    // The gradient's green grows downwards in the picture, so on screen too.
    EXPECT_LT(kvgl::pixelAt(shots.rgba, W, W / 2, 5).g + 20, kvgl::pixelAt(shots.rgba, W, W / 2, H - 6).g);
    draw();
    EXPECT_EQ(shots.calls, 1);  // one shot per request
}

TEST_F(PlayerGl, StopLeavesAPhotoPluginAlone)
{
    ASSERT_NE(playPhoto(), nullptr);
    std::vector<uint8_t> red = kvengine::solidPicture(64, 32, 250, 0, 0);
    std::vector<uint8_t> green = kvengine::solidPicture(64, 32, 0, 250, 0);
    photo->setMediaInfo({kvengine::rgbaInfo(64, 32)});
    photo->notifyStatus(PluginEvent_PREPARED, "");
    PluginFrame f = kvengine::rgbaFrame(red.data(), 64, 32);
    photo->pushFrames(&f, 1);
    draw(2);
    EXPECT_GT(centre().r, 240);
    player->stop();
    f = kvengine::rgbaFrame(green.data(), 64, 32);
    photo->pushFrames(&f, 1);
    draw();
    EXPECT_GT(centre().g, 240);
    EXPECT_EQ(player->stops, 0);
}

// A prepared event without a picture size builds no set-up: nothing could be
// drawn from it, and no failure is reported for it.
TEST_F(PlayerGl, PreparedWithoutAPictureSizeSetsNothingUp)
{
    const std::vector<std::vector<PluginMediaInfo>> descriptions = {
        {kvengine::rgbaInfo(0, 0)}, {}, {kvengine::rgbaInfo(64, 0)}, {kvengine::rgbaInfo(0, 32)}};
    for (const auto& description : descriptions) {
        SCOPED_TRACE(description.empty() ? "no description" : "an empty size");
        play();
        player->plugin->setMediaInfo(description);
        player->plugin->notifyStatus(PluginEvent_PREPARED, "");
        draw(2);
        EXPECT_EQ(player->exchangeMode(), 0);
        EXPECT_FALSE(player->hasRenderContext());
        const kvgl::Rgba c = centre();
        EXPECT_EQ(c.r | c.g | c.b, 0);
    }
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "loaded"), 0);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "0 start playing"), 0);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "6 render set-up failed"), 0);
}

TEST_F(PlayerGl, FailedSetUpReportsAnError)
{
    // A lens model the library does not know.
    PanoPlayerOption o = FedPlayer::request();
    o.pluginParams.deviceModel = 999;
    player->play(o);
    player->plugin->setMediaInfo({kvengine::rgbaInfo(64, 32)});
    player->plugin->notifyStatus(PluginEvent_PREPARED, "");
    draw(2);
    EXPECT_EQ(player->exchangeMode(), 0);
    EXPECT_FALSE(player->hasRenderContext());
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "loaded"), 0);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "6 render set-up failed"), 1);
}

// A photo plugin that reports after the player has moved on to a video: its
// prepared event, status and frames reach neither the host nor the screen.
TEST_F(PlayerGl, LateEventsOfAReplacedPluginAreIgnored)
{
    ASSERT_NE(playPhoto(), nullptr);
    play();  // the video, before the photo has reported anything
    draw(2);

    std::vector<uint8_t> red = kvengine::solidPicture(64, 32, 250, 0, 0);
    std::vector<uint8_t> blue = kvengine::solidPicture(64, 32, 0, 0, 250);
    // Late, with the video not yet described: no set-up from its empty description.
    photo->setMediaInfo({kvengine::rgbaInfo(64, 32)});
    photo->notifyStatus(PluginEvent_PREPARED, "");
    PluginFrame f = kvengine::rgbaFrame(red.data(), 64, 32);
    photo->pushFrames(&f, 1);
    draw(2);
    EXPECT_FALSE(player->hasRenderContext());
    EXPECT_EQ(centre().r, 0);

    player->feed(blue.data(), 64, 32);
    draw(2);
    EXPECT_GT(centre().b, 240);
    // Late again, now that the video is on screen: the same size would fit.
    photo->notifyStatus(PluginEvent_PREPARED, "");
    photo->pushFrames(&f, 1);
    photo->notifyStatus(PluginEvent_COMPLETED, "");
    photo->notifyStatus(PluginEvent_ERROR, "");
    draw(3);
    EXPECT_GT(centre().b, 240);
    EXPECT_LT(centre().r, 10);
    EXPECT_EQ(player->exchangeMode(), 1);

    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "0 start playing"), 1);
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "loaded"), 1);
    for (const std::string& e : host.events) {
        EXPECT_NE(e.rfind("6 ", 0), 0u) << e;
        EXPECT_NE(e.rfind("4 ", 0), 0u) << e;
    }
}

// Planar 4:2:0 frames of one colour (BT.601 studio range).
struct YuvPicture {
    int w, h;
    std::vector<uint8_t> y, u, v;
    YuvPicture(int width, int height, int r, int g, int b) : w(width), h(height)
    {
        const auto clamp = [](double x) { return uint8_t(std::lround(std::min(255.0, std::max(0.0, x)))); };
        y.assign(size_t(w) * h, clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
        u.assign(size_t(w / 2) * (h / 2), clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));
        v.assign(size_t(w / 2) * (h / 2), clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));
    }
    PluginMediaInfo info() const
    {
        PluginMediaInfo i;
        i.width = w;
        i.height = h;
        i.pixelFormat = RENDER_PIXEL_FORMAT_I420;
        i.lineSizes[0] = w;
        i.lineSizes[1] = i.lineSizes[2] = w / 2;
        return i;
    }
    PluginFrame frame()
    {
        PluginFrame f{};
        f.data[0] = y.data(), f.data[1] = u.data(), f.data[2] = v.data();
        f.lineSize[0] = w, f.lineSize[1] = f.lineSize[2] = w / 2;
        f.width = w;
        f.height = h;
        f.planeCount = 3;
        f.pixelFormat = RENDER_PIXEL_FORMAT_I420;
        return f;
    }
};

// The set-up may run after the clip has ended (a busy GUI thread delays the
// draws): its fresh textures are never drawn empty (green, for 4:2:0). The
// last picture stays unless the request lets it go; then the view is black.
TEST_F(PlayerGl, SetUpAfterTheEndNeverShowsEmptyTextures)
{
    const struct {
        const char* name;
        std::vector<PluginOption> options;
        bool frame;    // a picture arrived before the end
        bool keeps;    // the picture is expected on screen
    } cases[] = {
        {"last picture kept", {}, true, true},
        {"last picture kept on request", {PluginOption("kavo_is_preserve_last_frame", "true", 2)}, true, true},
        {"last picture let go", {PluginOption("kavo_is_preserve_last_frame", "false", 2)}, true, false},
        {"no picture at all", {}, false, false},
    };
    YuvPicture red(64, 32, 230, 20, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player->releaseGL();  // no earlier picture to keep
        play(c.options);
        player->plugin->setMediaInfo({red.info()});
        player->plugin->notifyStatus(PluginEvent_PREPARED, "video plugin prepared!");
        PluginFrame f = red.frame();
        if (c.frame)
            player->plugin->pushFrames(&f, 1);
        player->plugin->notifyStatus(PluginEvent_COMPLETED, "");
        draw(3);  // the set-up, then the draws after it
        ASSERT_TRUE(player->hasRenderContext());
        const kvgl::Rgba got = centre();
        if (c.keeps) {
            EXPECT_GT(got.r, 200);
            EXPECT_LT(got.g, 60);
            EXPECT_LT(got.b, 60);
        } else {
            EXPECT_EQ(got.r | got.g | got.b, 0) << int(got.r) << "," << int(got.g) << "," << int(got.b);
        }
    }
}

// The end of a stream comes while the last picture still waits for its
// upload (the GL thread draws late on a busy machine): it is still drawn.
// A replay without a new open (Play after the end) sends pictures again:
// they are drawn too. An error keeps what is on screen.
TEST_F(PlayerGl, PicturesAroundTheEndAreDrawn)
{
    struct Colour {
        int r, g, b;
    };
    const Colour orangeRgb{224, 120, 32}, blueRgb{32, 128, 224}, greenRgb{32, 200, 64};
    YuvPicture orange(64, 32, orangeRgb.r, orangeRgb.g, orangeRgb.b), blue(64, 32, blueRgb.r, blueRgb.g, blueRgb.b),
        green(64, 32, greenRgb.r, greenRgb.g, greenRgb.b);
    // The studio-range round trip moves a colour by a few steps at most.
    const auto shows = [this](const Colour& want) {
        const kvgl::Rgba got = centre();
        if (std::abs(got.r - want.r) < 12 && std::abs(got.g - want.g) < 12 && std::abs(got.b - want.b) < 12)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "centre " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    };
    play();
    player->plugin->setMediaInfo({orange.info()});
    player->plugin->notifyStatus(PluginEvent_PREPARED, "video plugin prepared!");
    PluginFrame f = orange.frame();
    player->plugin->pushFrames(&f, 1);
    draw(2);  // the set-up, then the first picture
    ASSERT_TRUE(shows(orangeRgb));

    // The last picture and the end, both before the next draw.
    f = blue.frame();
    player->plugin->pushFrames(&f, 1);
    player->plugin->notifyStatus(PluginEvent_COMPLETED, "");
    draw();
    EXPECT_TRUE(shows(blueRgb));

    // Played again from its start after the end.
    f = orange.frame();
    player->plugin->pushFrames(&f, 1);
    draw();
    EXPECT_TRUE(shows(orangeRgb));

    // After an error the picture on screen stays; a later one is not uploaded.
    player->plugin->notifyStatus(PluginEvent_ERROR, "");
    f = green.frame();
    player->plugin->pushFrames(&f, 1);
    draw();
    EXPECT_TRUE(shows(orangeRgb));
}

// A medium in a format the render library is not handed as it is (YV12)
// is set up as I420: its planes are read in I420's order, so the chroma
// planes trade places on screen. A format it is handed keeps its order.
TEST_F(PlayerGl, MediumFormatsTheLibraryIsNotHandedGoInAsI420)
{
    YuvPicture red(64, 32, 230, 20, 20);
    // BT.601 limited range, computed here from the plane values.
    const auto rgb = [](int y, int u, int v) {
        const auto byte = [](double x) { return std::lround(std::min(255.0, std::max(0.0, x))); };
        const double l = 1.164 * (y - 16);
        return std::vector<long>{byte(l + 1.596 * (v - 128)), byte(l - 0.391 * (u - 128) - 0.813 * (v - 128)),
                                 byte(l + 2.018 * (u - 128))};
    };
    const int y = red.y[0], u = red.u[0], v = red.v[0];
    const struct {
        const char* name;
        int format;
        std::vector<long> expected;
    } cases[] = {
        {"I420 as it is", RENDER_PIXEL_FORMAT_I420, rgb(y, u, v)},
        {"YV12 as I420", RENDER_PIXEL_FORMAT_YV12, rgb(y, v, u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player->releaseGL();
        play();
        PluginMediaInfo info = red.info();
        info.pixelFormat = c.format;
        player->plugin->setMediaInfo({info});
        player->plugin->notifyStatus(PluginEvent_PREPARED, "video plugin prepared!");
        PluginFrame f = red.frame();
        f.pixelFormat = c.format;
        if (c.format == RENDER_PIXEL_FORMAT_YV12)
            std::swap(f.data[1], f.data[2]);  // V before U
        player->plugin->pushFrames(&f, 1);
        draw(3);  // the set-up, then the draws after it
        ASSERT_TRUE(player->hasRenderContext());
        const kvgl::Rgba got = centre();
        EXPECT_NEAR(got.r, c.expected[0], 4);
        EXPECT_NEAR(got.g, c.expected[1], 4);
        EXPECT_NEAR(got.b, c.expected[2], 4);
    }
}

TEST_F(PlayerGl, FrameRateReports)
{
    play();
    std::vector<uint8_t> pic = kvengine::solidPicture(64, 32, 9, 9, 9);
    draw(3);  // mode 0: counted, not reported
    EXPECT_TRUE(host.fps.empty());
    player->feed(pic.data(), 64, 32);
    draw();  // set-up; the first report comes at once after it
    player->plugin->notifyStatus(PluginEvent_DECODE_FPS, "24|0");
    ASSERT_EQ(host.fps.size(), 1u);
    EXPECT_EQ(host.fps[0], 4);
    // 62 frames 16 ms apart: the next report at the first frame 1000 ms later.
    draw(62);
    ASSERT_EQ(host.fps.size(), 1u);
    draw(1);
    ASSERT_EQ(host.fps.size(), 2u);
    EXPECT_EQ(host.fps[1], 63);
    EXPECT_EQ(host.decodeFps, (std::vector<int>{0, 24}));
}

// The producer never runs more than one frame ahead of the drawer in block
// mode, and neither side waits longer than its bound.
TEST_F(PlayerGl, BlockModePacesProducerAndDrawer)
{
    play({PluginOption("kavo_block_frame", "true", 2)});
    std::vector<uint8_t> pic = kvengine::solidPicture(64, 32, 100, 100, 100);
    player->feed(pic.data(), 64, 32);
    draw(2);
    std::atomic<bool> violation{false};
    using clk = std::chrono::steady_clock;
    std::thread producer([&] {
        for (int i = 0; i < 20; ++i) {
            const int before = player->drawn.load();
            const bool pending = player->hasNewFrame();
            const auto t0 = clk::now();
            PluginFrame f = kvengine::rgbaFrame(pic.data(), 64, 32);
            player->plugin->pushFrames(&f, 1);
            const auto waited = clk::now() - t0;
            // A push that finds an undrawn frame returns after a draw, or at its time-out.
            if (pending && player->drawn.load() == before &&
                waited < std::chrono::milliseconds(PanoPlayer::kBlockWaitProducerMs - 5))
                violation = true;
        }
    });
    for (int i = 0; i < 20; ++i)
        draw();
    producer.join();
    EXPECT_FALSE(violation);
}

// Pause, stop and a new request while the producer is blocked never hang.
TEST_F(PlayerGl, BlockedProducerIsReleased)
{
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        play({PluginOption("kavo_block_frame", "true", 2)});
        std::vector<uint8_t> pic = kvengine::solidPicture(64, 32, 100, 100, 100);
        player->feed(pic.data(), 64, 32);
        draw(2);
        PluginFrame f = kvengine::rgbaFrame(pic.data(), 64, 32);
        player->plugin->pushFrames(&f, 1);  // stored, undrawn
        // One more push finds the undrawn frame and waits.
        auto blocked = std::async(std::launch::async, [&] {
            PluginFrame g = kvengine::rgbaFrame(pic.data(), 64, 32);
            player->plugin->pushFrames(&g, 1);
        });
        if (way == 0)
            player->plugin->notifyStatus(PluginEvent_PAUSED, "");  // the stream sends nothing more
        else if (way == 1)
            player->stop();
        else
            play();
        draw(3);  // the drawer never waits for a frame that will not come
        ASSERT_EQ(blocked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        player->plugin->notifyStatus(PluginEvent_COMPLETED, "");  // end of stream ends block waits
        draw(2);
    }
}

}  // namespace
