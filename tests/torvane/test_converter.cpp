// The Converter program: the twelve argument slots, its progress lines on
// standard error and its exit codes.
#include <sstream>
#include <string>
#include <vector>

#include "torvane_media.h"

namespace {

struct ConverterRun {
    int status = -1;
    std::string err;
    std::vector<int> progress;  // values of the "Export_Progress" lines
};

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::haveProgram("ffmpeg") || !kvtest::haveProgram("ffprobe")) {
            GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        }
    }

    ConverterRun convert(const std::vector<std::string>& slots)
    {
        std::string cmd = "HOME=" + kvtest::shellQuote(tmp.path()) + " " + kvtest::shellQuote(CONVERTER_EXE);
        for (const std::string& s : slots) {
            cmd += " " + kvtest::shellQuote(s);
        }
        const std::string errFile = tmp.file("stderr.txt");
        ConverterRun run;
        run.status = kvtest::run(cmd + " >/dev/null 2>" + kvtest::shellQuote(errFile));
        run.err = kvtest::readFile(errFile);
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Export_Progress ", 0) == 0) {
                run.progress.push_back(std::stoi(line.substr(16)));
            }
        }
        return run;
    }

    static std::vector<std::string> slots(const std::string& kind, const std::string& in, const std::string& out,
                                          const std::string& w, const std::string& h, const std::string& calib,
                                          const std::string& layout, const std::string& mbps = "4",
                                          const std::string& title = "conv title")
    {
        return {kind, in, out, "960", "480", w, h, calib, layout, mbps, title, "25"};
    }

    kvtest::TempDir tmp;
};

void expectRisingTo100(const ConverterRun& run)
{
    ASSERT_FALSE(run.progress.empty()) << run.err;
    for (size_t i = 1; i < run.progress.size(); ++i) {
        EXPECT_GT(run.progress[i], run.progress[i - 1]) << i;
    }
    EXPECT_EQ(run.progress.back(), 100);
}

// Two lenses ("1"), the medium's own calibration (empty slot 7), pano and
// view size from slots 5 and 6, Mbps, title; a 25 fps source stays 25 fps.
TEST_F(ConverterTest, TwoLensVideoFollowsEverySlot)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("two.mp4");
    const ConverterRun run = convert(slots("video", input, out, "640", "320", "", "1"));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRisingTo100(run);
    EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "640");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=height"), "320");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=r_frame_rate"), "25/1");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "24");
    EXPECT_EQ(tvtest::probe(out, "a", "format_tags=title"), "conv title");
    // x264 records its rate control in the stream: 4 Mbps -> 4000 kbit/s.
    EXPECT_NE(kvtest::readFile(out).find("bitrate=4000"), std::string::npos);
    const std::vector<uint8_t> ref = tvtest::decodeRgb(tvtest::fixture("pattern.png"), "scale=640:320");
    const std::vector<uint8_t> frames = tvtest::decodeRgb(out);
    const size_t bytes = 640 * 320 * 3;
    ASSERT_EQ(ref.size(), bytes);
    ASSERT_EQ(frames.size(), 24 * bytes);
    EXPECT_GE(tvtest::psnr(frames.data() + 12 * bytes, ref.data(), bytes), 36.0);
}

// The picture mode 1 hands to the encoder: each decoded 4:2:0 sample turned
// into RGB with the full-range coefficients 1.402, 0.34414, 0.71414, 1.772.
std::vector<uint8_t> plainRgb(const std::vector<uint8_t>& yuv, int w, int h, int frames)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3 * frames);
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    for (int f = 0; f < frames; ++f) {
        const uint8_t* Y = yuv.data() + f * frameBytes;
        const uint8_t* U = Y + w * h;
        const uint8_t* V = U + (w / 2) * (h / 2);
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const float y = Y[r * w + c];
                const float u = U[(r / 2) * (w / 2) + c / 2] - 128.0f;
                const float v = V[(r / 2) * (w / 2) + c / 2] - 128.0f;
                const float px[3] = {y + 1.402f * v, y - 0.34414f * u - 0.71414f * v, y + 1.772f * u};
                for (int k = 0; k < 3; ++k) {
                    const int value = static_cast<int>(px[k]);
                    rgb[((static_cast<size_t>(f) * h + r) * w + c) * 3 + k] =
                        static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
                }
            }
        }
    }
    return rgb;
}

// "3": no lens correction, every frame (the first too) is the decoded picture.
TEST_F(ConverterTest, PlainVideoIsEncodedUnchanged)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("plain.mp4");
    const ConverterRun run = convert(slots("video", input, out, "960", "480", "", "3"));
    ASSERT_EQ(run.status, 0) << run.err;
    expectRisingTo100(run);
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "25");
    const std::vector<uint8_t> expected = plainRgb(tvtest::decodeRgb(input, "", "yuv420p"), 960, 480, 25);
    const std::vector<uint8_t> got = tvtest::decodeRgb(out);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_GE(tvtest::psnr(got.data(), expected.data(), got.size()), 36.0);
}

// "0": one fisheye lens with the given "5_" text (the right circle): the top
// output row is the circle's centre, the middle of the front view.
TEST_F(ConverterTest, OneLensVideoUsesTheGivenText)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("one.mp4");
    const ConverterRun run = convert(slots("video", input, out, "480", "240", "5_240_720_240_960_480_190_0_0_0", "0"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=nb_read_frames"), "24");
    const std::vector<uint8_t> frame = tvtest::decodeRgb(out, "select=eq(n\\,10)");
    const std::vector<uint8_t> ref = tvtest::decodeRgb(tvtest::fixture("pattern.png"));
    ASSERT_EQ(frame.size(), 480u * 240 * 3);
    const size_t centre = (240 * 960 + 480) * 3;  // the pattern's straight-ahead point
    for (int k = 0; k < 3; ++k) {
        const double expected = std::pow(ref[centre + k] / 255.0, 1.0 / 0.85) * 255.0;
        EXPECT_NEAR(frame[(2 * 480 + 100) * 3 + k], expected, 12.0) << k;
    }
}

TEST_F(ConverterTest, ImageKindStitchesAPhoto)
{
    KV_REQUIRE_MEDIA(photo, "psv_dualfisheye.jpg");
    const std::string out = tmp.file("photo.jpg");
    const ConverterRun run = convert(
        slots("image", photo, out, "800", "400", "2_200_200_200_0_0_0_200_600_200_180_0_0_800_400_0_0_195_190", "1"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(tvtest::probe(out, "v", "stream=width"), "800");
    EXPECT_EQ(tvtest::probe(out, "v", "stream=height"), "400");
}

TEST_F(ConverterTest, FailuresGiveNonZeroExitCodes)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string out = tmp.file("x.mp4");
    const ConverterRun missing = convert(slots("video", tmp.file("absent.mp4"), out, "640", "320", "", "1"));
    EXPECT_EQ(missing.status, 3) << missing.err;
    EXPECT_TRUE(kvtest::readFile(out).empty());

    const ConverterRun noFolder = convert(slots("video", input, tmp.file("no/such/folder.mp4"), "640", "320", "", "1"));
    EXPECT_NE(noFolder.status, 0);

    struct Case {
        const char* what;
        std::vector<std::string> args;
    } bad[] = {
        {"eleven slots", {"video", input, out, "960", "480", "640", "320", "", "1", "4", "t"}},
        {"unknown kind", slots("audio", input, out, "640", "320", "", "1")},
        {"width not a number", slots("video", input, out, "wide", "320", "", "1")},
        {"zero height", slots("video", input, out, "640", "0", "", "1")},
        {"unknown layout", slots("video", input, out, "640", "320", "", "2")},
        {"negative bit rate", slots("video", input, out, "640", "320", "", "1", "-4")},
        {"empty output", slots("video", input, "", "640", "320", "", "1")},
    };
    for (const Case& c : bad) {
        const ConverterRun run = convert(c.args);
        EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
        EXPECT_TRUE(run.progress.empty()) << c.what;
    }
}

}  // namespace
