// Offscreen GLFW surface drawing a capturing pixel player: pictures pushed
// through the pixel plugin come back by read-back, in GL row order, with and
// without multisampling, synchronously and through the pack buffers.
#include "panoplayer/GLOffscreenSurface.h"
#include "panoplayer/PixelPanoPlayer.h"
#include "tests/panoplayer/player_gl_support.h"

#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <GL/glew.h>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

using namespace KavoPanoPlayer;

namespace {

constexpr int W = 128, H = 64;

// Runs one job on the render thread after a drawn picture, as the stitch pipeline does.
class CaptureHost : public ICapturePixelListener {
public:
    explicit CaptureHost(GLOffscreenSurface** surface) : surface_(surface) {}
    void onCapturePixel() override
    {
        std::lock_guard<std::mutex> l(m_);
        ++captures_;
        if (job_) {
            (*surface_)->blitFramebuffer();
            job_();
            job_ = nullptr;
            cv_.notify_all();
        }
    }
    // False when no picture was drawn in time (a stalled render thread).
    bool runAtNextCapture(std::function<void()> job)
    {
        std::unique_lock<std::mutex> l(m_);
        job_ = std::move(job);
        return cv_.wait_for(l, std::chrono::seconds(30), [this] { return !job_; });
    }
    int captures()
    {
        std::lock_guard<std::mutex> l(m_);
        return captures_;
    }

private:
    GLOffscreenSurface** surface_;
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;
    int captures_ = 0;
};

class Offscreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            KV_SKIP_MISSING("no X display for GLFW");
    }
    void TearDown() override
    {
        if (surface)
            surface->stop();
        delete surface;
        surface = nullptr;
    }
    void start(bool multisample, std::vector<PluginOption> options = {}, ICapturePixelListener* listener = nullptr)
    {
        player.setCaptureListener(listener ? listener : &host);
        surface = new GlfwSurface(&player);
        ASSERT_TRUE(surface->start(W, H, multisample));
        // The stitch pipeline's request: a flat equirectangular picture filling the surface.
        PanoPlayerOption o = kvengine::FedPlayer::request(VIEW_MODE_ORIGINAL_ZOOM);
        player.play(o, options);
    }
    // Hands one RGBA picture to the player and waits until it was drawn.
    void push(std::vector<uint8_t>& pic, int w, int h, bool announce)
    {
        PixelPlugin* plugin = player.getPixelPlugin();
        if (announce) {
            plugin->setMediaInfo({kvengine::rgbaInfo(w, h)});
            plugin->notifyStatus(PluginEvent_PREPARED, "pixel plugin prepared");
        }
        PluginFrame f = kvengine::rgbaFrame(pic.data(), w, h);
        plugin->pushFrames(&f, 1);
        ASSERT_TRUE(kvtest::waitFor([&] { return player.exchangeMode() == 1 && !player.hasNewFrame(); }))
            << "picture never drawn";
    }
    std::vector<uint8_t> read(bool async, int w = W, int h = H)
    {
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 7);
        EXPECT_TRUE(host.runAtNextCapture([&] { player.readPixels(w, h, out.data(), async); }));
        return out;
    }
    // Every pixel of a bottom-to-top read within `tol` of (r, g, b).
    static void expectSolid(const std::vector<uint8_t>& px, int r, int g, int b, int tol = 3)
    {
        int bad = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            if (std::abs(px[i] - r) > tol || std::abs(px[i + 1] - g) > tol || std::abs(px[i + 2] - b) > tol)
                ++bad;
        EXPECT_EQ(bad, 0) << "first pixel " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
    }

    CapturePixelPanoPlayer player;
    GLOffscreenSurface* surface = nullptr;
    CaptureHost host{&surface};
};

class OffscreenSolid : public Offscreen, public ::testing::WithParamInterface<bool> {};

TEST_P(OffscreenSolid, SolidPictureReadsBackWithItsColour)
{
    start(GetParam());
    std::vector<uint8_t> pic = kvengine::solidPicture(64, 32, 200, 60, 30);
    push(pic, 64, 32, true);
    expectSolid(read(false), 200, 60, 30);

    GLint maxSamples = -1;
    ASSERT_TRUE(host.runAtNextCapture([&] { glGetIntegerv(GL_MAX_SAMPLES, &maxSamples); }));
    if (GetParam()) {
        // 16 asked for, never more than the driver offers.
        EXPECT_GT(surface->sampleCount(), 0);
        EXPECT_EQ(surface->sampleCount(), std::min(16, static_cast<int>(maxSamples)));
    } else {
        EXPECT_EQ(surface->sampleCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Multisample, OffscreenSolid, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ms" : "plain"; });

TEST_F(Offscreen, RowsComeBackBottomToTop)
{
    start(true);
    // Top quarter red, the rest blue.
    std::vector<uint8_t> pic = kvengine::solidPicture(64, 32, 0, 0, 250);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &pic[(static_cast<size_t>(y) * 64 + x) * 4];
            p[0] = 250, p[2] = 0;
        }
    push(pic, 64, 32, true);
    std::vector<uint8_t> px = read(false);
    // For review: turned the right way up, red at the top.
    const char* out = std::getenv("KV_TEST_OUTPUT_DIR");
    if (out && *out) {
        kvtest::run(std::string("mkdir -p ") + kvtest::shellQuote(out));
        QImage(px.data(), W, H, W * 4, QImage::Format_RGBA8888).mirrored().save(QString(out) + "/offscreen_rows.png");
    }
    // The picture's top quarter is the surface's top H/4 rows, which GL
    // stores last; stay 2 rows off the edge where the filter mixes them.
    for (int row = 0; row < H; ++row) {
        const bool top = row >= H - H / 4;
        if (std::abs(row - (H - H / 4)) <= 2)
            continue;
        const uint8_t* p = &px[static_cast<size_t>(row) * W * 4 + (W / 2) * 4];
        EXPECT_NEAR(p[0], top ? 250 : 0, 3) << "row " << row;
        EXPECT_NEAR(p[2], top ? 0 : 250, 3) << "row " << row;
    }
}

TEST_F(Offscreen, AsyncReadReturnsTheEarlierPicture)
{
    start(false);
    std::vector<uint8_t> red = kvengine::solidPicture(64, 32, 250, 0, 0);
    std::vector<uint8_t> blue = kvengine::solidPicture(64, 32, 0, 0, 250);
    push(red, 64, 32, true);
    expectSolid(read(true), 250, 0, 0);  // the first read: its own picture, never empty buffers
    push(blue, 64, 32, false);
    expectSolid(read(true), 250, 0, 0);  // one read behind
    expectSolid(read(true), 0, 0, 250);
    // Another size: buffers of that size (a larger copy would overrun this one).
    expectSolid(read(true, W / 2, H / 2), 0, 0, 250);
}

// The stitch pipeline's pacing: in block mode each picture handed over is
// drawn and captured, in order (the draw waits for pictures, the idle rest
// does not get in its way).
class SequenceHost : public ICapturePixelListener {
public:
    explicit SequenceHost(CapturePixelPanoPlayer* p) : player(p) {}
    void onCapturePixel() override
    {
        uint8_t px[4];
        player->readPixels(1, 1, px, false);
        std::lock_guard<std::mutex> l(m);
        if (reds.empty() || reds.back() != px[0])
            reds.push_back(px[0]);
    }
    CapturePixelPanoPlayer* player;
    std::mutex m;
    std::vector<int> reds;  // red of each drawn picture, repeats folded
};

TEST_F(Offscreen, BlockModeDrawsEveryPictureInOrder)
{
    SequenceHost sequence(&player);
    start(false, {PluginOption(kOptionBlockFrame, "true", PluginOptionCategory_PLAYER)}, &sequence);
    std::vector<std::vector<uint8_t>> pics;
    for (int i = 1; i <= 8; ++i)
        pics.push_back(kvengine::solidPicture(64, 32, static_cast<uint8_t>(i * 30), 0, 0));
    for (size_t i = 0; i < pics.size(); ++i)
        push(pics[i], 64, 32, i == 0);
    std::vector<int> want;
    for (int i = 1; i <= 8; ++i)
        want.push_back(i * 30);
    // The render thread calls `sequence` until it stops: stop it before the
    // listener goes out of scope.
    surface->stop();
    std::vector<int> got = sequence.reds;
    if (!got.empty() && got.front() == 0)
        got.erase(got.begin());  // the blank surface before the first picture
    EXPECT_EQ(got, want);
}

TEST_F(Offscreen, StopTwiceIsSafeAndTheWindowGoes)
{
    start(true);
    std::vector<uint8_t> pic = kvengine::solidPicture(64, 32, 10, 200, 10);
    push(pic, 64, 32, true);
    EXPECT_EQ(GlfwSurface::liveWindows(), 1);
    surface->stop();
    EXPECT_TRUE(surface->isStopped());
    surface->stop();
    EXPECT_EQ(GlfwSurface::liveWindows(), 0);
    const int captures = host.captures();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // negative check: nothing draws after the stop
    EXPECT_EQ(host.captures(), captures);
}

// Without a display GLFW cannot start: start says so (in the log) and no thread runs.
TEST(OffscreenDeathTest, NoDisplayNoRenderThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            CapturePixelPanoPlayer p;
            GlfwSurface s(&p);
            const bool started = s.start(W, H, true);
            std::exit(!started && GlfwSurface::liveWindows() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
