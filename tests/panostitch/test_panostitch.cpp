// The whole in-process stitch on an offscreen GL surface: a two-lens video
// with sound becomes an equirectangular MP4, a dual-fisheye photo a JPEG,
// and failures and early stops end with one honest result.
#include "MediaDecoder.h"
#include "Muxer.h"
#include "PanoStitch.h"
#include "PanoStitchPrivate.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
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

std::string probe(const std::string& args, const std::string& path) {
    std::string out;
    kvtest::run("ffprobe -v error " + args + " -of default=nw=1:nk=1 " + kvtest::shellQuote(path), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Frame `n` of a file as RGB24 (by ffmpeg, which follows the stream's range tags).
std::vector<uint8_t> rgbFrame(const std::string& path, int n, int w, int h) {
    kvtest::TempDir dir;
    const std::string raw = dir.file("f.rgb");
    const std::string cmd = "ffmpeg -v error -y -i " + kvtest::shellQuote(path) + " -vf " +
                            kvtest::shellQuote("select=eq(n\\," + std::to_string(n) + ")") + " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + kvtest::shellQuote(raw);
    if (kvtest::run(cmd) != 0) return {};
    const std::string data = kvtest::readFile(raw);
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
    StitchParam param;
    param.source = source;
    param.output = dir.file("out.mp4");
    param.width = 640;
    param.height = 320;
    param.viewMode = 1;  // lens text empty: the source's own tag
    setenv("TMPDIR", dir.path().c_str(), 1);  // where the encoded pictures wait
    {
        PanoStitch stitch;
        stitch.setListener(&recorder);
        stitch.startVideo(param);
        ASSERT_TRUE(recorder.waitResult());
    }
    const auto states = recorder.takeStates();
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
}
