// Media played through the Qt player's plugins in the GL widget: the centre
// of the grabbed picture against the centre of the decoded picture.
#include "panoplayer/GLSurfaceWidget.h"
#include "tests/common/colour_clips.h"
#include "tests/common/test_application.h"
#include "panoplayer/QtPanoPlayer.h"
#include "mediainfo/mediainfo.h"
#include "render/panoRenderTypes.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"
#include "tests/panoplayer/player_gl_support.h"

#include <QApplication>
#include <QImage>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>

using namespace KavoPanoPlayer;

namespace {

struct Rgb {
    int r = -1, g = -1, b = -1;
};

std::string outputDir() {
    const char* env = std::getenv("KV_TEST_OUTPUT_DIR");
    const std::string dir = env && *env ? env : kvtest::fixtureDir() + "/../test-output";
    kvtest::run("mkdir -p " + kvtest::shellQuote(dir));
    return dir;
}

int clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v + 0.5); }

// Limited-range BT.601, the conversion H.264 pictures are made with.
Rgb yuvToRgb(int y, int u, int v) {
    const double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
    return {clamp255(c + 1.596 * e), clamp255(c - 0.392 * d - 0.813 * e), clamp255(c + 2.017 * d)};
}

// The Qt player, noting the centre colour of every picture it is handed.
class ObservedPlayer : public QtPanoPlayer {
public:
    void onPluginFrames(PluginFrame* frames, int count) override {
        if (count > 0) {
            const PluginFrame& f = frames[0];
            Rgb c;
            if (f.pixelFormat == RENDER_PIXEL_FORMAT_I420 && f.data[0]) {
                const int x = f.width / 2, y = f.height / 2;
                c = yuvToRgb(f.data[0][size_t(y) * f.lineSize[0] + x], f.data[1][size_t(y / 2) * f.lineSize[1] + x / 2],
                             f.data[2][size_t(y / 2) * f.lineSize[2] + x / 2]);
            } else if (f.pixelFormat == RENDER_PIXEL_FORMAT_RGBA && f.data[0]) {
                const uint8_t* p = f.data[0] + (size_t(f.height / 2) * f.width + f.width / 2) * 4;
                c = {p[0], p[1], p[2]};
            }
            std::lock_guard<std::mutex> lock(m);
            centre = c;
            ++frames_;
        }
        QtPanoPlayer::onPluginFrames(frames, count);
    }
    Rgb frameCentre() {
        std::lock_guard<std::mutex> lock(m);
        return centre;
    }
    int frameCount() {
        std::lock_guard<std::mutex> lock(m);
        return frames_;
    }

private:
    std::mutex m;
    Rgb centre;
    int frames_ = 0;
};

using Host = kvengine::StatusHost;

bool pumpUntil(const std::function<bool()>& done) { return kvtest::waitForEvents(done); }

// Average colour of the 5x5 pixels around the centre.
Rgb centreOf(const QImage& image) {
    int r = 0, g = 0, b = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QRgb p = image.pixel(image.width() / 2 + dx, image.height() / 2 + dy);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    return {r / 25, g / 25, b / 25};
}

void expectNear(Rgb got, Rgb want, int tolerance) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
}

PanoPlayerOption request(int type, const std::string& source) {
    PanoPlayerOption o;
    o.viewParams.viewMode = VIEW_MODE_PERS;
    o.pluginParams.pluginType = type;
    o.pluginParams.sources.push_back(source);
    o.pluginParams.noFade = true;
    return o;
}

// Plays a request in a 480x240 widget until pictures have been drawn; returns
// the grabbed picture (saved as <name>.png) and the last picture's centre.
QImage playAndGrab(const PanoPlayerOption& o, const std::string& name, Rgb* frameCentre,
                   std::vector<int>* statuses = nullptr) {
    ObservedPlayer player;
    Host host;
    player.setPanoPlayerPluginListener(&host);
    player.setPanoPlayerListener(&host);
    QImage grabbed;
    {
        GLSurfaceWidget widget(&player);
        widget.resize(480, 240);
        widget.show();
        pumpUntil([&] { return widget.isValid(); });
        player.play(o, {});
        const bool playing = pumpUntil([&] {
            return host.has(PanoPluginStatus_PREPARED) && player.frameCount() >= 1 && host.loaded;
        });
        EXPECT_TRUE(playing) << name << ": nothing prepared and set up";
        // A loaded machine may need many repaints before the first picture is
        // uploaded after the set-up: wait for it rather than for a fixed time.
        pumpUntil([&] {
            grabbed = widget.grabFramebuffer();
            const Rgb c = centreOf(grabbed);
            return c.r + c.g + c.b > 0;
        });
        // The newest picture drawn: the view rests once nothing new is left.
        EXPECT_TRUE(pumpUntil([&] { return !player.needsRedraw(); })) << name;
        grabbed = widget.grabFramebuffer();
        *frameCentre = player.frameCentre();
        widget.stop();
    }
    EXPECT_TRUE(grabbed.save(QString::fromStdString(outputDir() + "/" + name + ".png")));
    if (statuses) {
        std::lock_guard<std::mutex> lock(host.m);
        *statuses = host.statuses;
    }
    return grabbed;
}

// The generated panorama's forward colour as its decoder gives it.
const Rgb kOrange{224, 120, 32};

TEST(PluginWidget, GeneratedPanoramaShowsItsCentre) {
    KV_REQUIRE_FIXTURE(pano, "panoplayer/pano.mp4");
    Rgb decoded;
    std::vector<int> statuses;
    const QImage shot = playAndGrab(request(PluginType_VIDEO, pano), "widget_pano_video", &decoded, &statuses);
    expectNear(decoded, kOrange, 12);
    expectNear(centreOf(shot), decoded, 12);
    // The hardware decoders failed over to the software one on the way.
    int changes = 0;
    for (int s : statuses) changes += s == PanoPluginStatus_HW_TO_AVCODEC;
    EXPECT_EQ(changes, 3);
}

TEST(PluginWidget, RealClipShowsItsCentre) {
    KV_REQUIRE_MEDIA(room, "testRoom1_1920Mono.mp4");
    Rgb decoded;
    const QImage shot = playAndGrab(request(PluginType_VIDEO, room), "widget_testroom_video", &decoded);
    // The blue sphere straight ahead.
    EXPECT_GT(decoded.b, 200);
    expectNear(centreOf(shot), decoded, 16);
}

TEST(PluginWidget, TwoLensClipWithItsCalibrationShowsTheSameView) {
    KV_REQUIRE_FIXTURE(pano, "panoplayer/pano.mp4");
    KV_REQUIRE_FIXTURE(twolens, "panoplayer/twolens.mp4");
    // The host reads the calibration from the file as the main window does.
    PanoMediaInfoRecord info;
    ASSERT_TRUE(panoMediaInfo(twolens.c_str(), &info));
    EXPECT_EQ(info.deviceType, PANO_DEVICE_TWO_LENS);
    PanoPlayerOption o = request(PluginType_VIDEO, twolens);
    o.pluginParams.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
    o.pluginParams.calibration = info.calibration;
    Rgb decoded;
    const QImage lenses = playAndGrab(o, "widget_twolens_video", &decoded);
    expectNear(centreOf(lenses), kOrange, 16);
    // FFmpeg's v360 made the lens picture from the panorama: the same view
    // must come out, apart from the seam and resampling.
    const QImage flat = playAndGrab(request(PluginType_VIDEO, pano), "widget_pano_video_again", &decoded);
    ASSERT_EQ(lenses.size(), flat.size());
    int64_t total = 0;
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb a = lenses.pixel(x, y), b = flat.pixel(x, y);
            total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(double(total) / (3.0 * flat.width() * flat.height()), 4.0);  // mean difference per channel
}

// One-colour clips as cameras and phones store them: the view shows each
// as ffmpeg reads the file, with the matrix and range its tags give.
TEST(PluginWidget, ClipsShowTheColoursTheirTagsGive) {
    for (const kvcolour::Clip& c : kvcolour::clips()) {
        KV_REQUIRE_FIXTURE(clip, std::string("colour/") + c.file);
        SCOPED_TRACE(c.what);
        const kvcolour::Rgb want = kvcolour::ffmpegCentre(clip);
        ASSERT_GE(want.r, 0) << "ffmpeg did not decode " << clip;
        Rgb decoded;
        const std::string name = std::string("widget_colour_") + std::string(c.file, std::strlen(c.file) - 4);
        const Rgb shown = centreOf(playAndGrab(request(PluginType_VIDEO, clip), name, &decoded));
        std::printf("%-45s file %d,%d,%d  view %d,%d,%d\n", c.what, want.r, want.g, want.b, shown.r, shown.g, shown.b);
        expectNear(shown, {want.r, want.g, want.b}, 3);
    }
}

TEST(PluginWidget, PhotoShowsItsCentre) {
    KV_REQUIRE_FIXTURE(photo, "panoplayer/pano.png");
    Rgb decoded;
    const QImage shot = playAndGrab(request(PluginType_PHOTO, photo), "widget_pano_photo", &decoded);
    expectNear(decoded, kOrange, 12);
    expectNear(centreOf(shot), decoded, 12);
}

// Past the texture limit: scaled down to fit, never a black view. In the
// 480 x 240 view (65 degrees across) the centre shows the blue box and the
// left edge, 32 degrees off, the red around it.
TEST(PluginWidget, PhotoLargerThanTheTextureLimitShowsItsPicture) {
    KV_REQUIRE_FIXTURE(huge, "panoplayer/huge.jpg");
    Rgb decoded;
    const QImage shot = playAndGrab(request(PluginType_PHOTO, huge), "widget_huge_photo", &decoded);
    expectNear(decoded, {0, 0, 255}, 12);
    expectNear(centreOf(shot), {0, 0, 255}, 12);
    const QRgb edge = shot.pixel(4, shot.height() / 2);
    expectNear({qRed(edge), qGreen(edge), qBlue(edge)}, {255, 0, 0}, 12);
}

TEST(PluginWidget, OnePixelPhotoShows) {
    KV_REQUIRE_FIXTURE(one, "panoplayer/one.jpg");
    Rgb decoded;
    const QImage shot = playAndGrab(request(PluginType_PHOTO, one), "widget_one_pixel_photo", &decoded);
    expectNear(decoded, {255, 0, 0}, 12);
    expectNear(centreOf(shot), {255, 0, 0}, 12);
}

}  // namespace

int main(int argc, char** argv) {
    // Mesa unloads its software driver when the last GL context goes; kept
    // mapped, the driver's process-lifetime allocations stay attributable to
    // it for the leak checker's suppressions.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    kvtest::TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
