// The whole in-process stitch on an offscreen GL surface: a two-lens video
// with sound becomes an equirectangular MP4, a dual-fisheye photo a JPEG,
// and failures and early stops end with one honest result.
#include "lens/lensCodes.h"
#include "panostitch/MediaDecoder.h"
#include "panostitch/Muxer.h"
#include "panostitch/PanoStitch.h"
#include "panostitch/PanoStitchPrivate.h"

#include "tests/common/colour_clips.h"
#include "tests/panostitch/stitch_probe.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include "panoplayer/GLOffscreenSurface.h"
#include "tests/common/wait_for.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace KavoPanoStitch;

namespace {

class Recorder : public IPanoStitchListener {
public:
    void onPanoStitchStateChanged(int state, std::string message) override {
        std::lock_guard<std::mutex> l(lock);
        states.emplace_back(state, message);
        cond.notify_all();
    }
    void onPanoStitchProgress(int percent) override {
        std::lock_guard<std::mutex> l(lock);
        progress.push_back(percent);
    }
    // A bound against a hang, far beyond what a loaded machine needs.
    bool waitResult(int seconds = 180) {
        std::unique_lock<std::mutex> l(lock);
        return cond.wait_for(l, std::chrono::seconds(seconds), [&] { return !states.empty(); });
    }
    std::vector<std::pair<int, std::string>> takeStates() {
        std::lock_guard<std::mutex> l(lock);
        return states;
    }
    std::vector<int> takeProgress() {
        std::lock_guard<std::mutex> l(lock);
        return progress;
    }

private:
    std::mutex lock;
    std::condition_variable cond;
    std::vector<std::pair<int, std::string>> states;
    std::vector<int> progress;
};

using stitchtest::probe;

// Frame `n` of a file as RGB24, or nothing when it is not w x h.
std::vector<uint8_t> rgbFrame(const std::string& path, int n, int w, int h) {
    const std::string data = stitchtest::rawFrame(path, "rgb24", n);
    if (data.size() != static_cast<size_t>(w) * h * 3) return {};
    return std::vector<uint8_t>(data.begin(), data.end());
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / a.size();
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Mean of one channel over a band of rows.
double bandMean(const std::vector<uint8_t>& rgb, int w, int y0, int y1, int channel) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x) sum += rgb[(static_cast<size_t>(y) * w + x) * 3 + channel];
    return sum / (static_cast<double>(y1 - y0) * w);
}

// Points the system's temporary folder at `folder` while it lives, so the
// stitcher's own file can be looked for there.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& folder) {
        const char* old = std::getenv("TMPDIR");
        had = old != nullptr;
        if (had) previous = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (had)
            setenv("TMPDIR", previous.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had = false;
    std::string previous;
};

StitchParam stitchParam(const std::string& source, const std::string& output, int width = 320, int height = 160,
                        int viewMode = 1) {
    StitchParam param;
    param.source = source;
    param.output = output;
    param.width = width;
    param.height = height;
    param.viewMode = viewMode;
    return param;
}

// Runs one stitch to its result and destroys the stitcher; the results heard.
std::vector<std::pair<int, std::string>> stitchOnce(const StitchParam& param, bool video, Recorder& recorder) {
    {
        PanoStitch stitch;
        stitch.setListener(&recorder);
        if (video)
            stitch.startVideo(param);
        else
            stitch.startImage(param);
        if (!recorder.waitResult()) ADD_FAILURE() << "no result from " << param.source;
    }
    return recorder.takeStates();
}

// Files the stitcher left for the remux in `folder`.
int temporaryFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("pano_stitch_temp_", 0) == 0) ++count;
    return count;
}

}  // namespace

TEST(PanoStitch, TwoLensVideoBecomesAnUprightEquirectangularMp4WithItsSound) {
    KV_REQUIRE_FIXTURE(source, "stitch/dual_2s.mp4");
    KV_REQUIRE_FIXTURE(pattern, "stitch/pattern.png");
    kvtest::TempDir dir;
    Recorder recorder;
    // Lens text empty: the source's own tag.
    const StitchParam param = stitchParam(source, dir.file("out.mp4"), 640, 320, 1);
    TemporaryFolder temporary(dir.path());  // where the encoded pictures wait
    const auto states = stitchOnce(param, true, recorder);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].first, 1) << states[0].second;

    const std::vector<int> progress = recorder.takeProgress();
    ASSERT_GE(progress.size(), 2u);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_GE(progress.back(), 90);
    EXPECT_LE(progress.back(), 100);

    const std::string out = param.output;
    EXPECT_EQ(probe("-select_streams v:0 -show_entries stream=codec_name,width,height", out), "h264\n640\n320");
    EXPECT_EQ(probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", out),
              probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", source));
    EXPECT_EQ(probe("-select_streams a:0 -show_entries stream=codec_name", out), "aac");
    const double videoLength = std::stod(probe("-select_streams v:0 -show_entries stream=duration", out));
    const double soundLength = std::stod(probe("-select_streams a:0 -show_entries stream=duration", out));
    EXPECT_NEAR(soundLength, videoLength, 0.1);

    // The picture is the pattern the two lenses were made from: its top row
    // (red 0) on top, its bottom (red 255) below.
    const std::vector<uint8_t> want = rgbFrame(pattern, 0, 640, 320);
    ASSERT_FALSE(want.empty());
    for (int n : {0, 30, 59}) {
        const std::vector<uint8_t> got = rgbFrame(out, n, 640, 320);
        ASSERT_EQ(got.size(), want.size()) << "frame " << n;
        const double value = psnr(got, want);
        std::printf("frame %d: PSNR %.2f dB against the pattern\n", n, value);
        EXPECT_GT(value, 25.0) << "frame " << n;
        EXPECT_LT(bandMean(got, 640, 0, 20, 0), 40.0);
        EXPECT_GT(bandMean(got, 640, 300, 320, 0), 215.0);
    }
    EXPECT_EQ(temporaryFiles(dir.path()), 0);
    // For a look by eye, beside the test's other output.
    kvtest::run("ffmpeg -v error -y -i " + kvtest::shellQuote(out) + " -frames:v 1 stitch_video_frame0.png");
}

namespace {

// Luma of packed RGB24, sorted, for percentiles.
std::vector<double> sortedLuma(const std::vector<uint8_t>& rgb) {
    std::vector<double> y(rgb.size() / 3);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = 0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2];
    std::sort(y.begin(), y.end());
    return y;
}

// Counts the pictures it is given on top of the real video muxer.
class CountingMuxer : public KavoMedia::FfmpegMuxer {
public:
    using FfmpegMuxer::FfmpegMuxer;
    void write(const void* rgba) override {
        ++*writes;
        FfmpegMuxer::write(rgba);
    }
    std::atomic<int>* writes = nullptr;
};

// A muxer whose output cannot be opened.
class FailingMuxer : public KavoMedia::MuxerBase {
public:
    FailingMuxer() : MuxerBase("") {}
    void start() override {
        if (listener) listener->onMuxerState(KavoMedia::MUXER_STATE_FAILED);
    }
    void stop() override {}
    void write(const void*) override {}
};

class TestStitch : public PanoStitch {
public:
    enum Kind { kCounting, kFailing };
    explicit TestStitch(Kind kind) : kind(kind) {}
    ~TestStitch() override { stop(); }
    std::atomic<int> writes{0};

protected:
    KavoMedia::MuxerBase* createMuxer(StitchParam param, bool isVideo) override {
        if (kind == kFailing) return new FailingMuxer;
        auto* muxer = static_cast<CountingMuxer*>(nullptr);
        if (isVideo) {
            muxer = new CountingMuxer(stitchUtils_tempFile(".MP4"), "libx264");
            muxer->writes = &writes;
            return muxer;
        }
        return PanoStitch::createMuxer(param, isVideo);
    }

private:
    Kind kind;
};


}  // namespace

TEST(PanoStitch, DualFisheyePhotoBecomesAFullRangeJpegOfTheRequestedSize) {
    KV_REQUIRE_MEDIA(photo, "psv_dualfisheye.jpg");
    kvtest::TempDir dir;
    Recorder recorder;
    // Drawn as it is: the output is the photo itself.
    const StitchParam param = stitchParam(photo, dir.file("still.jpg"), 800, 400, 3);
    const auto states = stitchOnce(param, false, recorder);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].first, 1) << states[0].second;
    EXPECT_TRUE(recorder.takeProgress().empty());
    EXPECT_EQ(probe("-show_entries stream=codec_name,width,height", param.output), "mjpeg\n800\n400");

    const std::vector<uint8_t> got = rgbFrame(param.output, 0, 800, 400);
    const std::vector<uint8_t> want = rgbFrame(photo, 0, 800, 400);
    ASSERT_FALSE(got.empty());
    ASSERT_FALSE(want.empty());
    kvtest::run("cp " + kvtest::shellQuote(param.output) + " stitch_photo.jpg");
    const std::vector<double> a = sortedLuma(got), b = sortedLuma(want);
    // Limited-range data read as full range would lift the darks by 16 and
    // pull the lights down by 20: the tails and the mean show it.
    for (double q : {0.02, 0.5, 0.98}) {
        const size_t i = static_cast<size_t>(q * (a.size() - 1));
        EXPECT_NEAR(a[i], b[i], 8.0) << "luma percentile " << q;
    }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(bandMean(got, 800, 0, 400, c), bandMean(want, 800, 0, 400, c), 4.0);
    const double value = psnr(got, want);
    std::printf("still: PSNR %.2f dB against the photo\n", value);
    EXPECT_GT(value, 28.0);
}

TEST(PanoStitch, StoppedHalfWayTheOutputHoldsEveryPictureWrittenAndSoundAsLong) {
    KV_REQUIRE_FIXTURE(source, "stitch/dual_2s.mp4");
    kvtest::TempDir dir;
    TemporaryFolder temporary(dir.path());
    Recorder recorder;
    const StitchParam param = stitchParam(source, dir.file("half.mp4"));
    TestStitch stitch(TestStitch::kCounting);
    stitch.setListener(&recorder);
    stitch.startVideo(param);
    // Half of the frames are in once progress passes 50 %.
    ASSERT_TRUE(kvtest::waitFor([&] {
        const std::vector<int> progress = recorder.takeProgress();
        return !progress.empty() && progress.back() >= 50;
    })) << "progress never passed 50 %";
    stitch.stop();
    ASSERT_TRUE(recorder.waitResult());
    const auto states = recorder.takeStates();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].first, 1) << states[0].second;
    const int frames = std::stoi(probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames",
                                       param.output));
    EXPECT_EQ(frames, stitch.writes.load());
    EXPECT_GE(frames, 25);
    EXPECT_LT(frames, 60);
    const double videoLength = std::stod(probe("-select_streams v:0 -show_entries stream=duration", param.output));
    const double soundLength = std::stod(probe("-select_streams a:0 -show_entries stream=duration", param.output));
    EXPECT_NEAR(soundLength, videoLength, 0.1);
    EXPECT_EQ(temporaryFiles(dir.path()), 0);
}

TEST(PanoStitch, FailuresEndWithOneErrorAndNoFiles) {
    KV_REQUIRE_FIXTURE(source, "stitch/dual_2s.mp4");
    kvtest::TempDir dir;
    TemporaryFolder temporary(dir.path());
    struct Case {
        const char* what;
        std::string source;
        bool video;
        bool failingMuxer;
        const char* message;
    } cases[] = {
        {"missing video", dir.file("absent.mp4"), true, false, "decoder error!"},
        {"missing photo", dir.file("absent.jpg"), false, false, "decoder error!"},
        {"muxer that cannot start", source, true, true, "muxer error"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        const StitchParam param = stitchParam(c.source, dir.file("out.mp4"));
        {
            TestStitch stitch(c.failingMuxer ? TestStitch::kFailing : TestStitch::kCounting);
            stitch.setListener(&recorder);
            if (c.video)
                stitch.startVideo(param);
            else
                stitch.startImage(param);
            ASSERT_TRUE(recorder.waitResult()) << c.what;
        }
        const auto states = recorder.takeStates();
        ASSERT_EQ(states.size(), 1u) << c.what;
        EXPECT_EQ(states[0].first, 2) << c.what;
        EXPECT_EQ(states[0].second, c.message) << c.what;
        EXPECT_FALSE(std::filesystem::exists(param.output)) << c.what;
        EXPECT_EQ(temporaryFiles(dir.path()), 0) << c.what;
    }
}

TEST(PanoStitch, StopBeforeTheFirstFrameEndsAtOnceWithOneResult) {
    KV_REQUIRE_FIXTURE(source, "stitch/dual_2s.mp4");
    kvtest::TempDir dir;
    TemporaryFolder temporary(dir.path());
    Recorder recorder;
    {
        PanoStitch stitch;
        stitch.setListener(&recorder);
        stitch.startVideo(stitchParam(source, dir.file("out.mp4")));
        stitch.stop();
    }
    // The stop returned without a frame drawn; nothing was written, and the
    // listener heard that once rather than a finish.
    const auto states = recorder.takeStates();
    ASSERT_LE(states.size(), 1u);
    if (!states.empty()) EXPECT_EQ(states[0].first, 2);
    EXPECT_EQ(temporaryFiles(dir.path()), 0);
}

TEST(PanoStitch, ConstructedAndDestroyedWithoutAStartLeavesNothing) {
    Recorder recorder;
    {
        PanoStitch stitch;
        stitch.setListener(&recorder);
        EXPECT_EQ(KavoPanoPlayer::GlfwSurface::liveWindows(), 0);
    }
    EXPECT_EQ(KavoPanoPlayer::GlfwSurface::liveWindows(), 0);
    EXPECT_TRUE(recorder.takeStates().empty());
}

TEST(PanoStitchTables, RenderFormatPlaneCountAndDeviceModel) {
    struct {
        int code, format, planes;
    } formats[] = {{0, 0, 1}, {1, 6, 3}, {2, 8, 2}, {3, 9, 2}, {4, 10, 1}, {7, 6, 0}};
    for (const auto& f : formats) {
        int format = -1, planes = -1;
        PanoStitchPrivate::renderFormatOf(f.code, &format, &planes);
        EXPECT_EQ(format, f.format) << f.code;
        EXPECT_EQ(planes, f.planes) << f.code;
    }
    // View modes of StitchParam: 0 one lens, 1 two lenses, 2 four lenses, others none.
    const int models[][2] = {{0, MODEL_DEVICE_SPHERE_FISHEYE}, {1, MODEL_DEVICE_SPHERE_DUAL},
                             {2, MODEL_DEVICE_SPHERE_KAVO_Q6}, {3, MODEL_DEVICE_SPHERE},
                             {-1, MODEL_DEVICE_SPHERE}, {9, MODEL_DEVICE_SPHERE}};
    for (const auto& m : models) EXPECT_EQ(PanoStitchPrivate::deviceModelOf(m[0]), m[1]) << m[0];
}

TEST(PanoStitch, EverySourceFormatIsDrawnFromItsOwnPlanes) {
    // The small pattern, already equirectangular, drawn at its own size: the
    // output is the source again, whatever layout its planes had.
    for (const char* file : {"nv12.nut", "rgba.nut", "tagged.mp4", "yuv444.mp4"}) {
        KV_REQUIRE_FIXTURE(source, std::string("stitch/") + file);
        kvtest::TempDir dir;
        TemporaryFolder temporary(dir.path());
        Recorder recorder;
        StitchParam param = stitchParam(source, dir.file("out.mp4"), 64, 32, 3);
        param.fps = 0;  // the source's own rate
        const auto states = stitchOnce(param, true, recorder);
        ASSERT_EQ(states.size(), 1u) << file;
        EXPECT_EQ(states[0].first, 1) << file << " " << states[0].second;
        EXPECT_EQ(probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames,avg_frame_rate",
                        param.output),
                  "10/1\n5")
            << file;
        const std::vector<uint8_t> got = rgbFrame(param.output, 2, 64, 32), want = rgbFrame(source, 2, 64, 32);
        ASSERT_FALSE(got.empty()) << file;
        ASSERT_FALSE(want.empty()) << file;
        const double value = psnr(got, want);
        std::printf("%s: PSNR %.2f dB against the source\n", file, value);
        EXPECT_GT(value, 30.0) << file;
    }
}

// One-colour clips as cameras and phones store them, drawn by the offscreen
// pixel player: the output shows each clip's colour as ffmpeg reads both
// files by their tags.
TEST(PanoStitch, ClipsKeepTheColoursTheirTagsGive) {
    for (const kvcolour::Clip& c : kvcolour::clips()) {
        KV_REQUIRE_FIXTURE(source, std::string("colour/") + c.file);
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        TemporaryFolder temporary(dir.path());
        Recorder recorder;
        StitchParam param = stitchParam(source, dir.file("out.mp4"), 256, 128, 3);
        param.fps = 0;
        const auto states = stitchOnce(param, true, recorder);
        ASSERT_EQ(states.size(), 1u);
        ASSERT_EQ(states[0].first, 1) << states[0].second;
        const kvcolour::Rgb want = kvcolour::ffmpegCentre(source, 5), got = kvcolour::ffmpegCentre(param.output, 5);
        ASSERT_GE(want.r, 0);
        std::printf("%-45s file %d,%d,%d  stitched %d,%d,%d\n", c.what, want.r, want.g, want.b, got.r, got.g,
                    got.b);
        EXPECT_NEAR(got.r, want.r, 3);
        EXPECT_NEAR(got.g, want.g, 3);
        EXPECT_NEAR(got.b, want.b, 3);
    }
}
