/*
 * Runs the photo and cube plugins the way a player does and checks the events, media info and
 * frames they hand to a listener. prepareLikeThePlayer sets up a plugin and calls prepare;
 * pictures then load in the background and come back as events and frame pushes, which the tests
 * wait for before reading the records under listener.m. HoldingListener keeps the plane pointers
 * of the last push and reads them again inside the next one, so a picture released too early would
 * be touched. Destroying a plugin waits for its loader, which is how some tests show that nothing
 * more follows.
 */
#include "panoplayer/FfmpegImagePlugin.h"
#include "tests/common/broken_photos.h"
#include "tests/common/exiftool_write.h"
#include "tests/panoplayer/recording_listener.h"
#include "tests/common/test_support.h"
#include "tests/common/thread_count.h"
#include "render/panoRenderTypes.h"

#include <cstring>
#include <map>

using namespace KavoPanoPlayer;
using kvtest::RecordingListener;

namespace {

// Ints rather than bytes, so that HoldingListener can store -1 for a frame without a picture, a
// value no real pixel has.
struct Rgb {
    int r, g, b;
};

PanoPlayerOption photoRequest(std::vector<std::string> sources, int type = PluginType_PHOTO) {
    PanoPlayerOption o;
    o.pluginParams.pluginType = type;
    o.pluginParams.sources = std::move(sources);
    return o;
}

// A copy of what each pushed frame showed, taken inside the push.
struct Shown {
    int count;
    // These copies still point at the plugin's planes, so after a later push only the sizes and
    // firstPixel can be relied on.
    std::vector<PluginFrame> frames;
    std::vector<Rgb> firstPixel;
};

// Records frames like the player, which keeps the plane pointers of the
// last push and may draw from them until the next push replaces them.
struct HoldingListener : RecordingListener {
    std::vector<Shown> shown;
    std::vector<PluginFrame> held;
    std::vector<std::vector<uint8_t>> heldSeen;  // bytes read from held frames at each push

    HoldingListener() {
        onFrames = [this](PluginFrame* f, int count) {
            // Still drawable: read every byte of the previous picture.
            std::vector<uint8_t> seen;
            // This has to come before held is replaced below. Rows are taken as packed, width *
            // height * 4 bytes: 8192 for a 64 by 32 picture. Frames with a null plane, such as
            // cube faces not loaded yet, add nothing.
            for (const PluginFrame& h : held)
                if (h.data[0]) seen.insert(seen.end(), h.data[0], h.data[0] + size_t(h.width) * h.height * 4);
            heldSeen.push_back(seen);
            Shown s{count, std::vector<PluginFrame>(f, f + count), {}};
            for (int i = 0; i < count; ++i)
                s.firstPixel.push_back(f[i].data[0] ? Rgb{f[i].data[0][0], f[i].data[0][1], f[i].data[0][2]}
                                                    : Rgb{-1, -1, -1});
            shown.push_back(s);
            held = s.frames;
        };
    }
    // Reads the held picture now, as a redraw would.
    void redraw() {
        // Takes listener.m itself, so a caller must not hold it.
        std::lock_guard<std::mutex> lock(m);
        // Adding up the bytes forces each to be read, and keeping the sum lets a test see that the
        // picture was not all zero.
        size_t sum = 0;
        for (const PluginFrame& h : held)
            if (h.data[0])
                for (size_t i = 0; i < size_t(h.width) * h.height * 4; ++i) sum += h.data[0][i];
        redrawSums.push_back(sum);
    }
    std::vector<size_t> redrawSums;
};

// The prepare call comes last because it can report an error before it returns, and so needs the
// listener in place. Calling this again on the same plugin replaces the load in progress.
void prepareLikeThePlayer(Plugin& plugin, RecordingListener& listener, const PanoPlayerOption& request,
                          int maxTexture = 8192) {
    plugin.setMaxTextureSize(maxTexture);
    plugin.setOptions({});
    // Only the address is handed over, so tests declare the listener before the plugin, which
    // makes it outlive the plugin.
    plugin.setListener(&listener);
    plugin.prepare(request);
}

void expectColour(Rgb got, Rgb want) {
    // JPEG compression and scaling shift colours a little, hence 10 levels of slack.
    EXPECT_NEAR(got.r, want.r, 10);
    EXPECT_NEAR(got.g, want.g, 10);
    EXPECT_NEAR(got.b, want.b, 10);
}

TEST(ImagePlugin, JpegWithLongModelGivesCalibrationAndOneRgbaFrame) {
    KV_REQUIRE_FIXTURE(gray, "panoplayer/gray.jpg");
    KV_REQUIRE_PROGRAM("exiftool");
    kvtest::TempDir tmp;
    const std::string model = "2_1.5_2.5_3.5_4.5_5.5_6.5_7.5_8.5_9.5_10.5_11.5_12.5_13.5_14.5_15.5";
    const std::string tagged = tmp.file("tagged.jpg");
    ASSERT_TRUE(kvtest::exiftoolTaggedCopy(gray, tagged, "-Model=" + model));
    HoldingListener listener;
    ImagePlugin plugin(tmp.path() + "/");
    EXPECT_EQ(plugin.getName(), "sphere_plugin");
    prepareLikeThePlayer(plugin, listener, photoRequest({tagged}));
    // The event checks below follow without another wait, so they rely on both events being sent
    // before the first push.
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 1; }));
    // A new load reports completion first, then prepared at its first result.
    EXPECT_EQ(listener.texts(PluginEvent_COMPLETED), std::vector<std::string>{"ffmpeg image plugin prepared!"});
    EXPECT_EQ(listener.texts(PluginEvent_PREPARED), std::vector<std::string>{"ffmpeg image plugin prepared!"});
    EXPECT_LT(listener.firstIndex(PluginEvent_COMPLETED), listener.firstIndex(PluginEvent_PREPARED));
    const std::vector<PluginMediaInfo> infos = plugin.getMediaInfo();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].calibration, model);
    EXPECT_EQ(infos[0].width, 32);
    EXPECT_EQ(infos[0].height, 16);
    EXPECT_EQ(infos[0].pixelFormat, RENDER_PIXEL_FORMAT_RGBA);
    EXPECT_EQ(infos[0].lineSizes[0], 32 * 4);  // one RGBA row
    std::lock_guard<std::mutex> lock(listener.m);
    ASSERT_EQ(listener.shown.size(), 1u);
    ASSERT_EQ(listener.shown[0].count, 1);
    const PluginFrame& f = listener.shown[0].frames[0];
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 16);
    EXPECT_EQ(f.planeCount, 1);
    EXPECT_EQ(f.pixelFormat, RENDER_PIXEL_FORMAT_RGBA);
    // The frame leaves its line size at 0 while the media info gives 128 for the same row.
    EXPECT_EQ(f.lineSize[0], 0);
    expectColour(listener.shown[0].firstPixel[0], {128, 128, 128});
}

TEST(ImagePlugin, PictureIsBoundedByTheMaximumTextureSize) {
    KV_REQUIRE_FIXTURE(mid, "panoplayer/mid.jpg");
    kvtest::TempDir tmp;
    HoldingListener listener;
    FfmpegImagePlugin plugin(tmp.path() + "/");
    EXPECT_EQ(plugin.getName(), "ffmpeg_image_plugin");
    prepareLikeThePlayer(plugin, listener, photoRequest({mid}), 1000);
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 1; }));
    std::lock_guard<std::mutex> lock(listener.m);
    // The plane pointer in f still leads into the plugin's picture, so it may be read only while
    // the plugin is alive and has pushed nothing newer.
    const PluginFrame& f = listener.shown[0].frames[0];
    EXPECT_EQ(f.width, 1000);
    EXPECT_EQ(f.height, 500);
    // Quadrants red, blue / lime, red.
    auto at = [&](int x, int y) {
        // Packed rows again: point (250, 125) in a picture 1000 wide starts at byte (125 * 1000 +
        // 250) * 4 = 501,000.
        const uint8_t* p = f.data[0] + (size_t(y) * f.width + x) * 4;
        return Rgb{p[0], p[1], p[2]};
    };
    // The points are the centres of quadrants 500 by 250, far from the edges where scaling mixes
    // colours.
    expectColour(at(250, 125), {255, 0, 0});
    expectColour(at(750, 125), {0, 0, 255});
    expectColour(at(250, 375), {0, 255, 0});
}

TEST(ImagePlugin, RealCameraPhotoPlays) {
    KV_REQUIRE_MEDIA(photo, "gopromax_GSAG2002.JPG");
    kvtest::TempDir tmp;
    HoldingListener listener;
    ImagePlugin plugin(tmp.path() + "/");
    prepareLikeThePlayer(plugin, listener, photoRequest({photo}));
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 1; }));
    const std::vector<PluginMediaInfo> infos = plugin.getMediaInfo();
    // Below the helper's default limit of 8192, so the limit does not reduce this width.
    EXPECT_EQ(infos[0].width, 5760);
    EXPECT_EQ(infos[0].height, 2880);
    EXPECT_EQ(infos[0].calibration, "");  // a short Model and no LensModel
    std::lock_guard<std::mutex> lock(listener.m);
    EXPECT_EQ(listener.shown[0].frames[0].width, 5760);
}

// A photo that does not decode ends in an error naming it, never in a
// prepared medium without a picture.
TEST(ImagePlugin, UndecodablePhotosAreErrors) {
    KV_REQUIRE_FIXTURE(text, "panoplayer/text.jpg");
    KV_REQUIRE_FIXTURE(gray, "panoplayer/gray.jpg");
    kvtest::TempDir tmp;
    std::vector<std::pair<std::string, std::string>> cases = {{"not a picture", text},
                                                             {"missing", tmp.file("missing.jpg")}};
    const std::vector<kvtest::BrokenPhoto> broken = kvtest::brokenPhotos(kvtest::readFile(gray));
    ASSERT_EQ(broken.size(), 3u);
    for (const kvtest::BrokenPhoto& b : broken) {
        const std::string path = tmp.file(b.name + ".jpg");
        ASSERT_TRUE(kvtest::writeFile(path, b.bytes));
        cases.push_back({b.name, path});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        HoldingListener listener;
        {
            ImagePlugin plugin(tmp.path() + "/");
            prepareLikeThePlayer(plugin, listener, photoRequest({c.second}));
            ASSERT_TRUE(listener.waitForEvent(PluginEvent_ERROR));
            EXPECT_TRUE(plugin.getMediaInfo().empty());
        }  // the destructor waits for the loader: nothing can follow
        // Comparing the whole list asks for exactly one error, with the path as it was requested.
        EXPECT_EQ(listener.texts(PluginEvent_ERROR),
                  std::vector<std::string>{"ffmpeg image plugin: cannot decode " + c.second});
        EXPECT_EQ(listener.count(PluginEvent_PREPARED), 0u);
        std::lock_guard<std::mutex> lock(listener.m);
        EXPECT_EQ(listener.frameCalls, 0);
    }
}

// The smallest picture there is plays like any other.
TEST(ImagePlugin, OnePixelJpegIsAPhoto) {
    KV_REQUIRE_FIXTURE(one, "panoplayer/one.jpg");
    kvtest::TempDir tmp;
    HoldingListener listener;
    ImagePlugin plugin(tmp.path() + "/");
    prepareLikeThePlayer(plugin, listener, photoRequest({one}));
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 1; }));
    EXPECT_EQ(listener.count(PluginEvent_PREPARED), 1u);
    EXPECT_EQ(listener.count(PluginEvent_ERROR), 0u);
    ASSERT_EQ(plugin.getMediaInfo().size(), 1u);
    EXPECT_EQ(plugin.getMediaInfo()[0].width, 1);
    EXPECT_EQ(plugin.getMediaInfo()[0].height, 1);
    std::lock_guard<std::mutex> lock(listener.m);
    expectColour(listener.shown[0].firstPixel[0], {255, 0, 0});
}

TEST(ImagePlugin, OnlyTheSecondOfTwoQuickPreparesIsShown) {
    KV_REQUIRE_FIXTURE(big, "panoplayer/big.jpg");
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    const int threadsBefore = kvtest::threadCount();
    kvtest::TempDir tmp;
    HoldingListener listener;
    {
        ImagePlugin plugin(tmp.path() + "/");
        prepareLikeThePlayer(plugin, listener, photoRequest({big}));
        // Meant to come while the big picture is still loading, so the first load has to be
        // stopped without having shown anything.
        prepareLikeThePlayer(plugin, listener, photoRequest({small}));
        ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 1; }));
        EXPECT_EQ(plugin.getMediaInfo()[0].width, 64);
    }  // the destructor also waits for the first load's stopper
    // Both loads and the stopper must have ended by now; one thread left over raises the count.
    EXPECT_EQ(kvtest::threadCount(), threadsBefore);
    // COMPLETED is sent for each load as it starts, PREPARED only with a load's first result, so
    // the abandoned load adds to the first count alone.
    EXPECT_EQ(listener.count(PluginEvent_COMPLETED), 2u);
    EXPECT_EQ(listener.count(PluginEvent_PREPARED), 1u);
    std::lock_guard<std::mutex> lock(listener.m);
    ASSERT_EQ(listener.shown.size(), 1u);
    EXPECT_EQ(listener.shown[0].frames[0].width, 64);
    EXPECT_EQ(listener.shown[0].frames[0].height, 32);
}

TEST(ImagePlugin, APictureStaysReadableUntilThePlayerHoldsItsSuccessor) {
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    KV_REQUIRE_FIXTURE(gray, "panoplayer/gray.jpg");
    kvtest::TempDir tmp;
    HoldingListener listener;
    ImagePlugin plugin(tmp.path() + "/");
    prepareLikeThePlayer(plugin, listener, photoRequest({small}));
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 1; }));
    // A load that fails leaves the player on the old picture.
    prepareLikeThePlayer(plugin, listener, photoRequest({tmp.file("missing.jpg")}));
    ASSERT_TRUE(listener.waitForEvent(PluginEvent_ERROR));
    // The failed load pushed nothing, so held still points at the first picture, which the plugin
    // must have kept.
    listener.redraw();
    prepareLikeThePlayer(plugin, listener, photoRequest({gray}));
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 2; }));
    std::lock_guard<std::mutex> lock(listener.m);
    ASSERT_EQ(listener.heldSeen.size(), 2u);
    EXPECT_EQ(listener.heldSeen[1].size(), 64u * 32 * 4);  // read inside the second push
    EXPECT_EQ(listener.heldSeen[1][3], 255);               // opaque alpha of the old picture
    ASSERT_EQ(listener.redrawSums.size(), 1u);
    EXPECT_GT(listener.redrawSums[0], 0u);
}

TEST(ImagePlugin, CubeFacesFillSixFrames) {
    // The folder name itself holds %d and %n, so using the whole source as a printf format would
    // misread it; just the %s in the file name may be replaced.
    const std::string folder = kvtest::fixtureDir() + "/panoplayer/cube%d%n";
    KV_REQUIRE_FIXTURE(face, "panoplayer/cube%d%n/face_d.png");
    kvtest::TempDir tmp;
    HoldingListener listener;
    ImagePlugin plugin(tmp.path() + "/");
    // The first source is not used; "%s" of the second is replaced as text.
    prepareLikeThePlayer(plugin, listener, photoRequest({"unused", folder + "/face_%s.png"}, PluginType_CUBE));
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 6; }));
    // Indexed by face in the order of loading. Push 2, for example, must show red, blue and lime
    // and leave frames 3 to 5 empty.
    const Rgb want[6] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
    std::lock_guard<std::mutex> lock(listener.m);
    ASSERT_EQ(listener.shown.size(), 6u);
    for (size_t push = 0; push < 6; ++push) {
        SCOPED_TRACE(push);
        const Shown& s = listener.shown[push];
        ASSERT_EQ(s.count, 6);
        // Faces arrive in order: those not loaded yet carry no picture.
        for (size_t i = 0; i < 6; ++i) {
            if (i <= push) {
                EXPECT_EQ(s.frames[i].width, 16);
                EXPECT_EQ(s.frames[i].planeCount, 1);
                expectColour(s.firstPixel[i], want[i]);
            } else {
                EXPECT_EQ(s.frames[i].data[0], nullptr);
                EXPECT_EQ(s.frames[i].width, 0);
            }
        }
    }
}

TEST(ImagePlugin, RequestsThatNameNoPictureAreErrors) {
    kvtest::TempDir tmp;
    // No source at all, a cube without its second source, and a cube whose second source has no
    // %s.
    const PanoPlayerOption cases[] = {
        photoRequest({}),
        photoRequest({"only-one"}, PluginType_CUBE),
        photoRequest({"first", tmp.file("no-placeholder.png")}, PluginType_CUBE),
    };
    for (const PanoPlayerOption& request : cases) {
        HoldingListener listener;
        ImagePlugin plugin(tmp.path() + "/");
        prepareLikeThePlayer(plugin, listener, request);
        // Checked with no wait, so the error has to be sent before prepare returns.
        EXPECT_EQ(listener.count(PluginEvent_ERROR), 1u);
        EXPECT_EQ(listener.count(PluginEvent_PREPARED), 0u);
    }
}

TEST(ImagePlugin, VideoRequestsAndCubePluginLoadNothing) {
    KV_REQUIRE_FIXTURE(small, "panoplayer/small.png");
    kvtest::TempDir tmp;
    HoldingListener listener;
    {
        ImagePlugin plugin(tmp.path() + "/");
        // The picture exists, so silence comes from the request's type and not from a failed load.
        prepareLikeThePlayer(plugin, listener, photoRequest({small}, PluginType_VIDEO));
    }
    CubePlugin cube;
    EXPECT_EQ(cube.getName(), "cube_plugin");
    // ImagePlugin would answer a cube request like this with an error, since the second source has
    // no %s; CubePlugin has to stay silent.
    prepareLikeThePlayer(cube, listener, photoRequest({"x", small}, PluginType_CUBE));
    EXPECT_TRUE(cube.getMediaInfo().empty());
    std::lock_guard<std::mutex> lock(listener.m);
    // The listener is shared by both plugins, so an event from either one fails here.
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(listener.frameCalls, 0);
}

}  // namespace
