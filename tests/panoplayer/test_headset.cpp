// Headset output: the desktop player's hand-over of frames (planar 4:2:0
// taken, RGBA converted, at most 6144 wide), the renderer's copy with its
// stereo-to-mono cut, and the render thread against a recording runtime.
#include "panoplayer/HtcPanoPlayer.h"
#include "panoplayer/HtcQglRenderer.h"
#include "base/Logger.h"
#include "tests/panoplayer/recording_vr_runtime.h"
#include "tests/common/colour_clips.h"
#include "tests/common/test_support.h"

#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace KavoPanoPlayer;
using kvengine::RecordingVrRuntime;

namespace {

std::string g_logPath;

bool logContains(const std::string& text) { return kvtest::readFile(g_logPath).find(text) != std::string::npos; }

// A planar 4:2:0 picture of one colour, rows padded to `stride`.
struct YuvPicture {
    std::vector<uint8_t> y, u, v;
    HeadsetFrame record{};
    PluginFrame frame{};
    YuvPicture(int w, int h, uint8_t Y, uint8_t U, uint8_t V, int pad = 0)
        : y(static_cast<size_t>(w + pad) * h, Y), u(static_cast<size_t>(w / 2 + pad) * (h / 2), U),
          v(static_cast<size_t>(w / 2 + pad) * (h / 2), V)
    {
        record.data[0] = frame.data[0] = y.data();
        record.data[1] = frame.data[1] = u.data();
        record.data[2] = frame.data[2] = v.data();
        record.linesize[0] = frame.lineSize[0] = w + pad;
        record.linesize[1] = frame.lineSize[1] = w / 2 + pad;
        record.linesize[2] = frame.lineSize[2] = w / 2 + pad;
        record.width = frame.width = w;
        record.height = frame.height = h;
        frame.planeCount = 3;
        frame.pixelFormat = RENDER_PIXEL_FORMAT_I420;
    }
};

// ---- The renderer's copy ----

struct CutCase {
    int width, height, keptWidth, keptHeight;
};

class StereoCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(StereoCut, KeepsTheUpperOrLeftPicture)
{
    const CutCase c = GetParam();
    const int pad = 16;
    YuvPicture pic(c.width, c.height, 0, 0, 0, pad);
    // Every luma byte tells its row and column, so the kept part shows where it came from.
    for (int r = 0; r < c.height; ++r)
        for (int x = 0; x < c.width; ++x)
            pic.y[static_cast<size_t>(r) * (c.width + pad) + x] = static_cast<uint8_t>(r * 7 + x * 3);
    for (size_t i = 0; i < pic.u.size(); ++i)
        pic.u[i] = static_cast<uint8_t>(i * 5), pic.v[i] = static_cast<uint8_t>(i * 11);
    HtcQglRenderer renderer;
    ASSERT_EQ(renderer.updateFrame(&pic.record), 0);
    const HeadsetFrame kept = renderer.storedFrame();
    ASSERT_EQ(kept.width, c.keptWidth);
    ASSERT_EQ(kept.height, c.keptHeight);
    EXPECT_EQ(kept.linesize[0], c.keptWidth);
    EXPECT_EQ(kept.linesize[1], c.keptWidth / 2);
    int bad = 0;
    for (int r = 0; r < c.keptHeight; ++r)
        for (int x = 0; x < c.keptWidth; ++x)
            bad += kept.data[0][static_cast<size_t>(r) * c.keptWidth + x] != static_cast<uint8_t>(r * 7 + x * 3);
    const int cw = c.keptWidth / 2;
    for (int r = 0; r < c.keptHeight / 2; ++r)
        for (int x = 0; x < cw; ++x) {
            const size_t src = static_cast<size_t>(r) * (c.width / 2 + pad) + x;
            bad += kept.data[1][static_cast<size_t>(r) * cw + x] != pic.u[src];
            bad += kept.data[2][static_cast<size_t>(r) * cw + x] != pic.v[src];
        }
    EXPECT_EQ(bad, 0);

    // A further frame of that size reuses the planes.
    ASSERT_EQ(renderer.updateFrame(&pic.record), 0);
    EXPECT_EQ(renderer.storedFrame().data[0], kept.data[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StereoCut,
    ::testing::Values(CutCase{3840, 3840, 3840, 1920},  // two pictures one above the other
                      CutCase{3840, 3832, 3840, 1920},  // 8 pixels off square still counts
                      CutCase{3840, 960, 1920, 960},    // two 2:1 pictures side by side
                      CutCase{3840, 1920, 3840, 1920},  // one picture
                      CutCase{400, 389, 400, 389},      // 11 pixels off square: not a pair
                      CutCase{400, 98, 196, 98}));      // 4:1 within 10 pixels

TEST(HeadsetFrameCopy, RecordsThatCannotBeReadAreRefused)
{
    HtcQglRenderer renderer;
    YuvPicture pic(64, 32, 1, 2, 3);
    HeadsetFrame noPlane = pic.record;
    noPlane.data[2] = nullptr;
    HeadsetFrame shortRows = pic.record;
    shortRows.linesize[0] = 32;
    HeadsetFrame empty = pic.record;
    empty.width = 0;
    EXPECT_EQ(renderer.updateFrame(nullptr), -1);
    EXPECT_EQ(renderer.updateFrame(&noPlane), -1);
    EXPECT_EQ(renderer.updateFrame(&shortRows), -1);
    EXPECT_EQ(renderer.updateFrame(&empty), -1);
    EXPECT_EQ(renderer.storedFrame().data[0], nullptr);
}

// ---- The player's hand-over ----

// A headset player in headset mode with its renderer, which keeps the
// converted frame it was handed.
struct HeadsetRig {
    HtcQglRenderer renderer;
    HtcPanoPlayer player;
    HeadsetRig()
    {
        player.setRenderer(&renderer);
        player.setHtcMode(1);
    }
    // Hands one RGBA picture over; `lineSize` 0 leaves the row length unset.
    HeadsetFrame handOverRgba(uint8_t* rgba, int width, int height, int lineSize)
    {
        PluginFrame f{};
        f.data[0] = rgba;
        f.lineSize[0] = lineSize;
        f.width = width;
        f.height = height;
        f.planeCount = 1;
        f.pixelFormat = RENDER_PIXEL_FORMAT_RGBA;
        player.onPluginFrames(&f, 1);
        return renderer.storedFrame();
    }
};

struct ConvertCase {
    int width, height, outWidth, outHeight;
};

class RgbaConversion : public ::testing::TestWithParam<ConvertCase> {};

// RGBA pictures reach the renderer as 4:2:0 of at most 6144 pixels wide,
// in BT.601 limited range (the scaler's default).
TEST_P(RgbaConversion, ReachesTheRendererAsYuv)
{
    const ConvertCase c = GetParam();
    const int R = 200, G = 80, B = 40;
    std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = R, rgba[i + 1] = G, rgba[i + 2] = B, rgba[i + 3] = 255;
    HeadsetRig rig;
    const HeadsetFrame kept = rig.handOverRgba(rgba.data(), c.width, c.height, c.width * 4);
    ASSERT_EQ(kept.width, c.outWidth);
    ASSERT_EQ(kept.height, c.outHeight);
    const double y = 16 + (65.481 * R + 128.553 * G + 24.966 * B) / 255;
    const double u = 128 + (-37.797 * R - 74.203 * G + 112.0 * B) / 255;
    const double v = 128 + (112.0 * R - 93.786 * G - 18.214 * B) / 255;
    const size_t mid = static_cast<size_t>(kept.height / 2) * kept.linesize[0] + kept.width / 2;
    const size_t cmid = static_cast<size_t>(kept.height / 4) * kept.linesize[1] + kept.width / 4;
    EXPECT_NEAR(kept.data[0][mid], y, 2);
    EXPECT_NEAR(kept.data[1][cmid], u, 2);
    EXPECT_NEAR(kept.data[2][static_cast<size_t>(kept.height / 4) * kept.linesize[2] + kept.width / 4], v, 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RgbaConversion,
                         ::testing::Values(ConvertCase{640, 320, 640, 320},       // kept as it is
                                           ConvertCase{12288, 64, 6144, 32},      // halved to the widest
                                           ConvertCase{6200, 100, 6144, 99}));    // height truncated

// A picture whose upper half differs from its lower half reaches the headset
// with both halves, whether the producer gives its row length (video) or
// leaves it unset for packed rows (photo frames).
TEST(HeadsetHandOver, RgbaRowsAreReadAtTheirRealLength)
{
    const int w = 64, h = 32;
    const int top[3] = {200, 80, 40}, bottom[3] = {30, 60, 220};
    auto lumaOf = [](const int* c) { return 16 + (65.481 * c[0] + 128.553 * c[1] + 24.966 * c[2]) / 255; };
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int* c = y < h / 2 ? top : bottom;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]), p[3] = 255;
        }
    for (int lineSize : {w * 4, 0}) {
        SCOPED_TRACE("row length given as " + std::to_string(lineSize));
        HeadsetRig rig;
        const HeadsetFrame kept = rig.handOverRgba(rgba.data(), w, h, lineSize);
        ASSERT_NE(kept.data[0], nullptr);
        ASSERT_EQ(kept.height, h);
        const uint8_t* firstRow = kept.data[0] + static_cast<size_t>(h / 8) * kept.linesize[0];
        const uint8_t* lastRow = kept.data[0] + static_cast<size_t>(h - 1 - h / 8) * kept.linesize[0];
        EXPECT_NEAR(firstRow[w / 2], lumaOf(top), 2);
        EXPECT_NEAR(lastRow[w / 2], lumaOf(bottom), 2);
    }
}

TEST(HeadsetHandOver, OnlyPlanarFramesAndOnlyInHeadsetMode)
{
    HtcQglRenderer renderer;
    HtcPanoPlayer player;
    player.setRenderer(&renderer);
    YuvPicture pic(64, 32, 50, 60, 70);
    player.onPluginFrames(&pic.frame, 1);  // mode 0: nothing passed
    EXPECT_EQ(renderer.storedFrame().data[0], nullptr);

    player.setHtcMode(1);
    PluginFrame nv12 = pic.frame;
    nv12.pixelFormat = RENDER_PIXEL_FORMAT_NV12;
    nv12.planeCount = 2;
    player.onPluginFrames(&nv12, 1);  // two planes would be misread as three
    EXPECT_EQ(renderer.storedFrame().data[0], nullptr);

    PluginFrame yv12 = pic.frame;
    yv12.pixelFormat = RENDER_PIXEL_FORMAT_YV12;  // V before U
    player.onPluginFrames(&yv12, 1);
    HeadsetFrame kept = renderer.storedFrame();
    ASSERT_NE(kept.data[0], nullptr);
    EXPECT_EQ(kept.data[1][0], 70);
    EXPECT_EQ(kept.data[2][0], 60);

    player.onPluginFrames(&pic.frame, 1);
    kept = renderer.storedFrame();
    EXPECT_EQ(kept.data[0][0], 50);
    EXPECT_EQ(kept.data[1][0], 60);
    EXPECT_EQ(kept.data[2][0], 70);
}

// ---- Meshes ----

TEST(HeadsetMesh, SphereTableCoversTheSphere)
{
    const std::vector<float>& m = HtcQglRenderer::sphereMeshVertices();
    ASSERT_EQ(m.size(), 96120u * 5);
    int bad = 0;
    for (size_t i = 0; i < m.size(); i += 5) {
        const double lon = (m[i + 3] - 0.5) * 2 * M_PI, lat = (0.5 - m[i + 4]) * M_PI;
        bad += std::fabs(m[i] - std::cos(lat) * std::sin(lon)) > 1e-5;
        bad += std::fabs(m[i + 1] - std::sin(lat)) > 1e-5;
        bad += std::fabs(m[i + 2] + std::cos(lat) * std::cos(lon)) > 1e-5;
    }
    EXPECT_EQ(bad, 0);
    // Counter-clockwise seen from outside: each normal points away from the centre.
    int inward = 0;
    for (size_t t = 0; t < m.size(); t += 15) {
        const float* a = &m[t];
        const float* b = &m[t + 5];
        const float* c = &m[t + 10];
        const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        inward += n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]) <= 0;
    }
    EXPECT_EQ(inward, 0);
}

TEST(HeadsetMesh, ObjFilesAndTheirIndexes)
{
    kvtest::TempDir dir;
    const std::string head = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    struct Case {
        const char* faces;
        size_t floats;
    } cases[] = {
        {"f 1/1 2/2 3/3 4/4\n", 6 * 5},         // a quad: two triangles
        {"f 1/1 2/2 3/3\n", 3 * 5},             // a triangle
        {"f 1/1 2/2 9/3\n", 0},                 // a position not read
        {"f 1/1 2/2 3/9\n", 0},                 // a texture coordinate not read
        {"f 1 2 3\n", 0},                       // no texture index
        {"f 0/1 2/2 3/3\n", 0},                 // indexes start at 1
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("m.obj");
        ASSERT_TRUE(kvtest::writeFile(path, head + c.faces));
        const std::vector<float> out = HtcQglRenderer::loadObjMesh(QString::fromStdString(path));
        EXPECT_EQ(out.size(), c.floats) << c.faces;
        if (c.floats == 30) {  // corners 0 1 2 0 2 3: the last is vertex 4, (0, 1, 0), uv (0, 1)
            const std::vector<float> last(out.end() - 5, out.end());
            EXPECT_EQ(last, (std::vector<float>{0, 1, 0, 0, 1}));
        }
    }
    EXPECT_TRUE(HtcQglRenderer::loadObjMesh(QString::fromStdString(dir.file("none.obj"))).empty());
}

// ---- Runtime ----

class HeadsetRuntime : public ::testing::Test {
protected:
    void TearDown() override { kvvr_setRuntime(nullptr); }
    RecordingVrRuntime runtime;
};

TEST_F(HeadsetRuntime, NoRuntimeMeansNoStart)
{
    kvvr_setRuntime(nullptr);
    HtcQglRenderer renderer;
    EXPECT_FALSE(renderer.start());
    EXPECT_FALSE(renderer.isStarted());
    EXPECT_TRUE(logContains("Failed to init steamVR, error code 100!"));
}

TEST_F(HeadsetRuntime, ConnectionWithoutCompositorIsClosed)
{
    runtime.compositor = false;
    kvvr_setRuntime(runtime.table());
    {
        HtcQglRenderer renderer;
        EXPECT_FALSE(renderer.start());
        EXPECT_EQ(runtime.connects(), 1);
        EXPECT_EQ(runtime.disconnects(), 1);
    }
    EXPECT_EQ(runtime.disconnects(), 1);  // not closed twice
    EXPECT_TRUE(logContains("Failed to turn on VRCompositor"));
}

class HeadsetGl : public HeadsetRuntime {
protected:
    void SetUp() override
    {
        if (!QOpenGLContext::supportsThreadedOpenGL() || QGuiApplication::platformName() == "offscreen")
            KV_SKIP_UNAVAILABLE("no threaded OpenGL on this display");
        kvvr_setRuntime(runtime.table());
    }
};

// Colour of a 4:2:0 sample of an untagged picture (BT.601 studio range,
// as FFmpeg reads it), 0..255.
void yuvToRgb(int Y, int U, int V, double rgb[3])
{
    const double y = Y - 16.0, u = U - 128.0, v = V - 128.0;
    rgb[0] = 1.164 * y + 1.596 * v;
    rgb[1] = 1.164 * y - 0.392 * u - 0.813 * v;
    rgb[2] = 1.164 * y + 2.017 * u;
}

// The mean of the 16 x 16 pixels in the middle of the left eye's half of a
// submission: a converted 10-bit picture is dithered, pixel by pixel.
kvcolour::Rgb leftEyeCentre(const RecordingVrRuntime::Submission& s)
{
    int sum[3] = {0, 0, 0};
    for (int r = s.height / 2 - 8; r < s.height / 2 + 8; ++r)
        for (int x = s.width / 4 - 8; x < s.width / 4 + 8; ++x)
            for (int k = 0; k < 3; ++k)
                sum[k] += s.rgb[(static_cast<size_t>(r) * s.width + x) * 3 + k];
    return {(sum[0] + 128) / 256, (sum[1] + 128) / 256, (sum[2] + 128) / 256};
}

TEST_F(HeadsetGl, UniformFrameFillsBothHalvesUntilTheModeIsOff)
{
    HtcQglRenderer renderer;
    HtcPanoPlayer player;
    player.setRenderer(&renderer);
    ASSERT_TRUE(renderer.start());
    ASSERT_TRUE(renderer.start());  // once only
    EXPECT_EQ(runtime.connects(), 1);

    // Poses are due every few milliseconds; nothing comes before a frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // negative check: no submission
    EXPECT_TRUE(runtime.submissions().empty());

    player.setHtcMode(1);
    YuvPicture pic(256, 128, 120, 100, 160);
    player.onPluginFrames(&pic.frame, 1);
    ASSERT_TRUE(runtime.waitForSubmissions(2));
    const std::vector<RecordingVrRuntime::Submission> subs = runtime.submissions();
    const RecordingVrRuntime::Submission& left = subs[0];
    const RecordingVrRuntime::Submission& right = subs[1];
    EXPECT_EQ(left.eye, KVVR_EYE_LEFT);
    EXPECT_EQ(right.eye, KVVR_EYE_RIGHT);
    EXPECT_EQ(left.texture, right.texture);
    EXPECT_EQ(left.bounds.uMin, 0.0f);
    EXPECT_EQ(left.bounds.uMax, 0.5f);
    EXPECT_EQ(right.bounds.uMin, 0.5f);
    EXPECT_EQ(right.bounds.uMax, 1.0f);
    EXPECT_EQ(left.bounds.vMin, 0.0f);
    EXPECT_EQ(right.bounds.vMax, 1.0f);

    // Both eyes side by side, each the frame's colour all over.
    ASSERT_EQ(left.width, 2 * static_cast<int>(runtime.eyeWidth));
    ASSERT_EQ(left.height, static_cast<int>(runtime.eyeHeight));
    double want[3];
    yuvToRgb(120, 100, 160, want);
    int badLeft = 0, badRight = 0;
    for (int r = 0; r < left.height; ++r)
        for (int x = 0; x < left.width; ++x) {
            const uint8_t* p = &left.rgb[(static_cast<size_t>(r) * left.width + x) * 3];
            const bool bad = std::fabs(p[0] - want[0]) > 3 || std::fabs(p[1] - want[1]) > 3 ||
                             std::fabs(p[2] - want[2]) > 3;
            (x < left.width / 2 ? badLeft : badRight) += bad;
        }
    EXPECT_EQ(badLeft, 0);
    EXPECT_EQ(badRight, 0);
    const char* out = std::getenv("KV_TEST_OUTPUT_DIR");
    if (out && *out) {
        kvtest::run(std::string("mkdir -p ") + kvtest::shellQuote(out));
        QImage(left.rgb.data(), left.width, left.height, left.width * 3, QImage::Format_RGB888)
            .mirrored()
            .save(QString(out) + "/headset_submission.png");
    }

    // Mode off: once it returns, nothing more is submitted.
    player.setHtcMode(0);
    const size_t count = runtime.submissions().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // negative check: no more submissions
    EXPECT_EQ(runtime.submissions().size(), count);
    EXPECT_EQ(count % 2, 0u);  // whole pairs

    // And on again: the last frame is shown again.
    player.setHtcMode(1);
    ASSERT_TRUE(runtime.waitForSubmissions(count + 2));
}

// One-colour clips as cameras and phones store them: the headset shows each
// as ffmpeg reads the file, with the matrix and range its tags give, as the
// view does.
TEST_F(HeadsetGl, ClipsShowTheColoursTheirTagsGive)
{
    for (const kvcolour::Clip& c : kvcolour::clips()) {
        KV_REQUIRE_FIXTURE(clip, std::string("colour/") + c.file);
        SCOPED_TRACE(c.what);
        const kvcolour::Rgb want = kvcolour::ffmpegCentre(clip);
        ASSERT_GE(want.r, 0) << "ffmpeg did not decode " << clip;
        RecordingVrRuntime headset;
        kvvr_setRuntime(headset.table());
        HtcQglRenderer renderer;
        HtcPanoPlayer player;
        player.setRenderer(&renderer);
        player.setHtcMode(1);
        ASSERT_TRUE(renderer.start());
        PanoPlayerOption option;
        option.pluginParams.pluginType = PluginType_VIDEO;
        option.pluginParams.sources.push_back(clip);
        option.pluginParams.noFade = true;
        player.play(option, {});
        ASSERT_TRUE(headset.waitForSubmissions(2)) << "no picture reached the headset";
        const std::vector<RecordingVrRuntime::Submission> subs = headset.submissions();
        const kvcolour::Rgb shown = leftEyeCentre(subs.back());
        const HeadsetFrame kept = renderer.storedFrame();
        std::printf("%-45s file %d,%d,%d  headset %d,%d,%d (matrix %d, full range %d; yuv %d,%d,%d)\n", c.what,
                    want.r, want.g, want.b, shown.r, shown.g, shown.b, kept.colour.matrix, kept.colour.full_range,
                    kept.data[0] ? kept.data[0][0] : -1, kept.data[1] ? kept.data[1][0] : -1,
                    kept.data[2] ? kept.data[2][0] : -1);
        EXPECT_NEAR(shown.r, want.r, 3);
        EXPECT_NEAR(shown.g, want.g, 3);
        EXPECT_NEAR(shown.b, want.b, 3);
        player.stop();
        const char* out = std::getenv("KV_TEST_OUTPUT_DIR");
        if (out && *out) {
            const RecordingVrRuntime::Submission& last = subs.back();
            kvtest::run(std::string("mkdir -p ") + kvtest::shellQuote(out));
            QImage(last.rgb.data(), last.width, last.height, last.width * 3, QImage::Format_RGB888)
                .mirrored()
                .save(QString(out) + "/headset_colour_" + QString(c.file).section('.', 0, 0) + ".png");
        }
    }
}

// A photo's RGBA picture, converted for the headset, shows its own colour.
TEST_F(HeadsetGl, RgbaPictureShowsItsOwnColour)
{
    const int colours[][3] = {{40, 160, 80}, {200, 80, 40}, {30, 60, 220}};
    for (const auto& c : colours) {
        SCOPED_TRACE(std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
        RecordingVrRuntime headset;
        kvvr_setRuntime(headset.table());
        HeadsetRig rig;
        ASSERT_TRUE(rig.renderer.start());
        std::vector<uint8_t> rgba(static_cast<size_t>(256) * 128 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgba[i] = uint8_t(c[0]), rgba[i + 1] = uint8_t(c[1]), rgba[i + 2] = uint8_t(c[2]), rgba[i + 3] = 255;
        rig.handOverRgba(rgba.data(), 256, 128, 256 * 4);
        ASSERT_TRUE(headset.waitForSubmissions(2));
        const kvcolour::Rgb shown = leftEyeCentre(headset.submissions().back());
        EXPECT_NEAR(shown.r, c[0], 3);
        EXPECT_NEAR(shown.g, c[1], 3);
        EXPECT_NEAR(shown.b, c[2], 3);
    }
}

TEST_F(HeadsetGl, DestructionStopsTheThreadAndCloses)
{
    {
        HtcQglRenderer renderer;
        ASSERT_TRUE(renderer.start());
        YuvPicture pic(64, 32, 80, 128, 128);
        renderer.updateFrame(&pic.record);
        ASSERT_TRUE(runtime.waitForSubmissions(2));
    }
    EXPECT_EQ(runtime.disconnects(), 1);
    const size_t count = runtime.submissions().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // negative check: the thread is gone
    EXPECT_EQ(runtime.submissions().size(), count);
}

}  // namespace

int main(int argc, char** argv)
{
    // The renderer's GL classes need a GUI application; without a display the GL cases skip.
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Kept to the end of the process: the GLX plugin stays loaded, so what
    // the driver keeps is attributed to a library the leak check knows.
    static int appArgc = argc;
    static QGuiApplication* app = new QGuiApplication(appArgc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    kvtest::TempDir logDir;
    g_logPath = logDir.file("headset.log");
    Logger::initialise(g_logPath);
    Logger::setLevel(LOG_LEVEL_ERROR);
    const int result = RUN_ALL_TESTS();
    Logger::finalise();
    return result;
}
