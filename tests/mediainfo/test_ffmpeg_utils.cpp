// FFmpeg utility routines on generated clips; ffprobe and the ffmpeg
// program read what they wrote. The 10.5 s clip's frame n has the grey
// level 16 + 2n, so a picture tells which frame it is.
#include "mediainfo/ffmpegUtils.h"
#include "tests/common/loopback.h"
#include "mediainfo/mediainfo.h"
#include "tests/common/test_support.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace {

struct Thumb {
    int32_t tag;
    int64_t timeMs;
    int32_t width, height, size;
    double frame;  // frame number read from the grey level
};

std::vector<Thumb> g_thumbs;
bool g_cancelInCallback = false;

// Grey level of an RGBA picture turned back into the frame number.
double frameOfPicture(const uint8_t* rgba, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i) sum += rgba[4 * i];
    return (sum / double(pixels) - 16.0) / 2.0;
}

void collect(int32_t context, int32_t tag, int64_t timeMs, int32_t width, int32_t height, uint8_t* pixels,
             int32_t size) {
    EXPECT_EQ(context, 77);
    Thumb t{tag, timeMs, width, height, size, 0};
    // Only the small clip's pictures are read back.
    if (width * height <= 64 * 32) t.frame = frameOfPicture(pixels, size_t(width) * size_t(height));
    g_thumbs.push_back(t);
    if (g_cancelInCallback) ffmpegUtils_setThumbRunning(0);
}

std::string clip(const char* name) { return kvtest::fixtureDir() + "/exifwrite/" + name; }

std::string probe(const std::string& path, const std::string& entries) {
    std::string out;
    kvtest::run("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + kvtest::shellQuote(path), &out);
    return out;
}

// RGBA thumbnails of at most maxWidth x any height, collected in g_thumbs.
bool thumbnails(const std::string& path, ThumbTimes* times, const int32_t* tags, int32_t maxCount,
                int32_t maxWidth = -1) {
    return ffmpegUtils_videoGetThumbByTimes(path.c_str(), maxWidth, -1, AV_PIX_FMT_RGBA, times, tags, maxCount, 77,
                                            collect);
}

#define REQUIRE_CLIP(var, name)                   \
    KV_REQUIRE_FIXTURE(var, "exifwrite/" name);   \
    g_thumbs.clear();                             \
    g_cancelInCallback = false

TEST(FfmpegUtilsThumbnails, IntervalOfOneSecondGivesElevenThumbnails) {
    REQUIRE_CLIP(path, "clip10.mp4");
    int64_t interval = 1000;
    ThumbTimes times{THUMB_MODE_INTERVAL, &interval, 1};
    ASSERT_TRUE(thumbnails(path, &times, nullptr, 100));
    ASSERT_NE(times.times, &interval);
    ASSERT_EQ(times.count, 11);
    ASSERT_EQ(g_thumbs.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(times.times[i], int64_t(i) * 1000000);
        EXPECT_EQ(g_thumbs[i].tag, i);
        EXPECT_EQ(g_thumbs[i].timeMs, int64_t(i) * 1000);
        EXPECT_EQ(g_thumbs[i].width, 64);
        EXPECT_EQ(g_thumbs[i].height, 32);
        EXPECT_EQ(g_thumbs[i].size, 64 * 32 * 4);
        // A key frame each second, so each picture is the frame at its time.
        EXPECT_NEAR(g_thumbs[i].frame, 10.0 * i, 1.0);
    }
    av_free(times.times);
    EXPECT_TRUE(ffmpegUtils_isThumbFinished());
    EXPECT_FALSE(ffmpegUtils_isThumbRunning());
}

TEST(FfmpegUtilsThumbnails, ListIsCutAtTheMaximumAndTagged) {
    REQUIRE_CLIP(path, "clip10.mp4");
    int64_t list[] = {1500, 3000, 4200};
    const int32_t tags[] = {101, 102, 103};
    ThumbTimes times{THUMB_MODE_LIST, list, 3};
    ASSERT_TRUE(thumbnails(path, &times, tags, 2));
    EXPECT_EQ(list[0], 1500000) << "milliseconds become microseconds in place";
    EXPECT_EQ(list[2], 4200000);
    ASSERT_EQ(g_thumbs.size(), 2u);
    EXPECT_EQ(g_thumbs[0].tag, 101);
    EXPECT_EQ(g_thumbs[1].tag, 102);
    EXPECT_EQ(g_thumbs[0].timeMs, 1500);
    EXPECT_EQ(g_thumbs[1].timeMs, 3000);
    // Without seeking, the first picture decoded after the time.
    EXPECT_NEAR(g_thumbs[0].frame, 16, 1.0);
    EXPECT_NEAR(g_thumbs[1].frame, 31, 1.0);
}

TEST(FfmpegUtilsThumbnails, WidthCapLeavesTheHeight) {
    REQUIRE_CLIP(path, "wide.mp4");
    int64_t list[] = {0};
    ThumbTimes times{THUMB_MODE_LIST, list, 1};
    ASSERT_TRUE(thumbnails(path, &times, nullptr, 5, 320));
    ASSERT_EQ(g_thumbs.size(), 1u);
    EXPECT_EQ(g_thumbs[0].width, 320);
    EXPECT_EQ(g_thumbs[0].height, 1920);
    EXPECT_EQ(g_thumbs[0].size, 320 * 1920 * 4);
}

TEST(FfmpegUtilsThumbnails, RefusedRequestsAndCancelling) {
    REQUIRE_CLIP(path, "clip10.mp4");
    int64_t zero = 0;
    ThumbTimes none{THUMB_MODE_INTERVAL, &zero, 1};
    EXPECT_FALSE(thumbnails(path, &none, nullptr, 10));
    EXPECT_EQ(none.times, &zero) << "an interval of 0 is refused";
    int64_t list[] = {0, 1000};
    ThumbTimes missing{THUMB_MODE_LIST, list, 2};
    EXPECT_FALSE(thumbnails(clip("none.mp4"), &missing, nullptr, 10));
    EXPECT_TRUE(g_thumbs.empty());
    EXPECT_TRUE(ffmpegUtils_isThumbFinished());

    // Clearing the running flag in the first callback stops the job there.
    g_cancelInCallback = true;
    int64_t interval = 1000;
    ThumbTimes times{THUMB_MODE_INTERVAL, &interval, 1};
    EXPECT_TRUE(thumbnails(path, &times, nullptr, 100));
    EXPECT_EQ(g_thumbs.size(), 1u);
    EXPECT_FALSE(ffmpegUtils_isThumbRunning());
    EXPECT_TRUE(ffmpegUtils_isThumbFinished());
    if (times.times != &interval) av_free(times.times);

    // Too long for a 32-bit count of microseconds: no thumbnails, and no failure.
    const std::string longClip = kvtest::fixtureDir() + "/mediainfo/long.mp4";
    if (!kvtest::readFile(longClip).empty()) {
        g_thumbs.clear();
        int64_t minute = 60000;
        ThumbTimes longTimes{THUMB_MODE_INTERVAL, &minute, 0};
        EXPECT_TRUE(thumbnails(longClip, &longTimes, nullptr, 100));
        EXPECT_EQ(longTimes.count, 0);
        EXPECT_EQ(longTimes.times, &minute);
        EXPECT_TRUE(g_thumbs.empty());
    }

    // A list reaching past the end: the pictures up to the end, then false.
    g_cancelInCallback = false;
    g_thumbs.clear();
    int64_t late[] = {9000, 30000};
    ThumbTimes past{THUMB_MODE_LIST, late, 2};
    EXPECT_FALSE(thumbnails(path, &past, nullptr, 10));
    ASSERT_EQ(g_thumbs.size(), 1u);
    EXPECT_NEAR(g_thumbs[0].frame, 91, 1.0);
}

double probedDuration(const std::string& path) {
    const std::string out = probe(path, "format=duration");
    const size_t eq = out.find('=');
    return eq == std::string::npos ? -1 : std::atof(out.c_str() + eq + 1);
}

// Grey level of the first picture of a file, as the ffmpeg program decodes it.
double firstFrameNumber(const std::string& path) {
    std::string out;
    kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(path) +
                    " -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null",
                &out);
    if (out.empty()) return -1;
    return frameOfPicture(reinterpret_cast<const uint8_t*>(out.data()), out.size() / 4);
}

TEST(FfmpegUtilsCut, KeepsTheTimeRangeFromTheKeyFrameBeforeItsStart) {
    REQUIRE_CLIP(path, "clip10.mp4");
    kvtest::TempDir dir;
    const std::string head = dir.file("head.mp4");
    ASSERT_TRUE(ffmpegUtils_videoCut(path.c_str(), head.c_str(), 0, 2500));
    // Frames up to 2.5 s (26 of them at 10 a second), sound up to 2.5 s.
    EXPECT_NEAR(probedDuration(head), 2.5, 0.15);
    EXPECT_NEAR(firstFrameNumber(head), 0, 1.0);
    EXPECT_EQ(probe(head, "stream=codec_type"), "codec_type=video\ncodec_type=audio\n");

    const std::string middle = dir.file("middle.mkv");
    ASSERT_TRUE(ffmpegUtils_videoCut(path.c_str(), middle.c_str(), 3400, 5000));
    // From the key frame at 3 s, times moved to start at 0.
    EXPECT_NEAR(probedDuration(middle), 2.1, 0.15);
    EXPECT_NEAR(firstFrameNumber(middle), 30, 1.0);

    EXPECT_FALSE(ffmpegUtils_videoCut(clip("none.mp4").c_str(), dir.file("x.mp4").c_str(), 0, 1000));
    // Sound only: there is no video stream to cut by.
    const std::string sound = dir.file("sound.m4a");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(path) + " -vn -c copy " +
                          kvtest::shellQuote(sound)),
              0);
    EXPECT_FALSE(ffmpegUtils_videoCut(sound.c_str(), dir.file("y.mp4").c_str(), 0, 1000));
}

TEST(FfmpegUtilsRemux, MetadataEntriesReachTheContainer) {
    REQUIRE_CLIP(path, "clip10.mp4");
    kvtest::TempDir dir;
    const char* keys[] = {"comment", "lens_param", "title"};
    const char* values[] = {"KVK8000123", "2_940_960_960_0_0_0", "Kavo clip"};
    for (const char* name : {"out.mp4", "out.mov", "out.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file(name);
        ASSERT_EQ(ffmpegUtils_remuxWithMetadata(path.c_str(), out.c_str(), keys, values, 3), 0);
        // Matroska writes its tag names in capitals.
        std::string tags = probe(out, "format_tags=comment,lens_param,title");
        for (size_t i = 0, eq = 0; i < tags.size(); ++i) {
            if (tags[i] == '\n') eq = 0;
            if (tags[i] == '=') eq = 1;
            if (!eq) tags[i] = char(std::tolower(static_cast<unsigned char>(tags[i])));
        }
        EXPECT_NE(tags.find("tag:comment=KVK8000123\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("tag:lens_param=2_940_960_960_0_0_0\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("tag:title=Kavo clip\n"), std::string::npos) << tags;
        EXPECT_NEAR(probedDuration(out), 10.5, 0.1);
        EXPECT_EQ(probe(out, "stream=nb_read_frames -count_frames -select_streams v"), "nb_read_frames=105\n");
    }
    EXPECT_TRUE(writeVideoMetadata(path.c_str(), dir.file("w.mp4").c_str(), keys, values, 1));
    EXPECT_FALSE(writeVideoMetadata(clip("none.mp4").c_str(), dir.file("w2.mp4").c_str(), keys, values, 1));
    EXPECT_EQ(ffmpegUtils_remuxWithMetadata(path.c_str(), dir.file("x.unknownext").c_str(), keys, values, 1), 1);
}

TEST(FfmpegUtilsBitmap, FirstKeyFrameInTheAskedSize) {
    REQUIRE_CLIP(path, "clip10.mp4");
    struct Case {
        int32_t width, height, wantWidth, wantHeight;
    } cases[] = {{-1, -1, 64, 32}, {16, 8, 16, 8}, {-1, 10, 64, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        uint8_t* pixels = nullptr;
        int32_t w = c.width, h = c.height;
        ASSERT_TRUE(ffmpegUtils_getBitmap(path.c_str(), &pixels, 0, &w, &h));
        ASSERT_TRUE(pixels);
        EXPECT_EQ(w, c.wantWidth);
        EXPECT_EQ(h, c.wantHeight);
        EXPECT_NEAR(frameOfPicture(pixels, size_t(w) * size_t(h)), 0, 1.0);
        EXPECT_EQ(pixels[3], 255) << "opaque RGBA";
        av_free(pixels);
    }
    uint8_t* pixels = nullptr;
    int32_t w = -1, h = -1;
    EXPECT_FALSE(ffmpegUtils_getKeyFrameBitmap("", &pixels, 0, &w, &h));
    EXPECT_FALSE(ffmpegUtils_getBitmap(("/" + std::string(200, 'a') + ".mp4").c_str(), &pixels, 0, &w, &h))
        << "an address longer than 127 characters is refused, not cut";
    EXPECT_FALSE(ffmpegUtils_getBitmap(clip("none.mp4").c_str(), &pixels, 0, &w, &h));
    EXPECT_EQ(pixels, nullptr);
}

// A server that takes the connection and never sends a byte: the read
// window gives up after 3 seconds.
TEST(FfmpegUtilsBitmap, SilentServerTimesOut) {
    int port = 0;
    const int fd = kvtest::loopbackSocket(&port, 4);
    ASSERT_GE(fd, 0);
    const std::string address = "tcp://127.0.0.1:" + std::to_string(port);
    uint8_t* pixels = nullptr;
    int32_t w = -1, h = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ffmpegUtils_getBitmap(address.c_str(), &pixels, 0, &w, &h));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    av_free(pixels);
    // Not before the window closes; the upper bound only catches a hang.
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 60.0);
    // The window is closed again: the callback lets other reads go on.
    EXPECT_EQ(ffmpegUtils_readTimeoutCallback(nullptr), 0);
}

TEST(FfmpegUtilsMisc, SmallHelpers) {
    char text[64];
    EXPECT_STRNE(ffmpegUtils_errorText(text, sizeof(text), AVERROR_EOF), "");
    EXPECT_DOUBLE_EQ(ffmpegUtils_ratio(1, 4), 0.25);
    EXPECT_EQ(ffmpegUtils_executeCmd(), 0);
}

}  // namespace
