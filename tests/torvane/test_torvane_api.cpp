// A host program that uses only libtorvane.so and its header: video to MP4
// and to RTMP, photos, errors, and the process exit without a display.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Torvane.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_COUNTS_ALLOCATIONS 1
#endif
#endif
#if !defined(KV_COUNTS_ALLOCATIONS) && defined(__SANITIZE_ADDRESS__)
#define KV_COUNTS_ALLOCATIONS 1
#endif
#ifndef KV_COUNTS_ALLOCATIONS
#define KV_COUNTS_ALLOCATIONS 0
#endif
#if KV_COUNTS_ALLOCATIONS
#include <sanitizer/allocator_interface.h>
#endif
#include "tests/common/loopback.h"
#include "tests/common/thread_count.h"
#include "tests/torvane/torvane_media.h"
#include "tests/common/wait_for.h"

namespace {

// What the delegate saw.
struct Recorder {
    std::mutex m;
    std::vector<int64_t> positions;
    int64_t duration = 0;
    int ends = 0;
    std::vector<std::pair<int, std::string>> errors;
    int calibrationCalls = 0;
    int calibW = 0, calibH = 0, calibBpp = 0;
    std::vector<uint8_t> calibPicture;
    std::string answer;  // what the calibration request writes back

    VideoStitchDelegate* make()
    {
        auto* d = new VideoStitchDelegate();
        d->videoStitchState = [this](int64_t position, int64_t dur) {
            std::lock_guard<std::mutex> g(m);
            positions.push_back(position);
            duration = dur;
        };
        d->videoStitchEnd = [this] {
            std::lock_guard<std::mutex> g(m);
            ++ends;
        };
        d->videoStitchError = [this](int code, std::string text) {
            std::lock_guard<std::mutex> g(m);
            errors.emplace_back(code, text);
        };
        d->videoStitchCalibration = [this](uint8_t* picture, int w, int h, int bpp, char* text) {
            ++calibrationCalls;
            calibW = w;
            calibH = h;
            calibBpp = bpp;
            calibPicture.assign(picture, picture + static_cast<size_t>(w) * h * bpp);
            std::snprintf(text, 256, "%s", answer.c_str());
        };
        return d;
    }
};

struct Job {
    std::string input, output;
    int width = 960, height = 480;
    int mode = 0;
    const char* calibration = nullptr;
    const char* title = "torvane test";
};

void configure(Torvane& t, const Job& job)
{
    t.input_path = job.input.c_str();
    t.output_path = job.output.c_str();
    t.pano_width = t.view_width = job.width;
    t.pano_height = t.view_height = job.height;
    t.mode = job.mode;
    t.calibration = job.calibration;
    t.bitrate = 8000;
    t.title = job.title;
}

enum class Kind { Video, Photo };

// The whole host sequence: construct, configure, delegate, set up, stitch,
// destroy.
void runJob(const Job& job, Recorder& rec, Kind kind)
{
    Torvane t;
    configure(t, job);
    t.SetDelegate(rec.make());
    t.InitGLES2();
    if (kind == Kind::Video) {
        t.Stitch();
    } else {
        t.StitchImage();
    }
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The log goes under a scratch HOME for the whole program.
class ScratchHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir_ = new kvtest::TempDir();
        setenv("HOME", dir_->path().c_str(), 1);
        unsetenv("USERPROFILE");
    }
    void TearDown() override { delete dir_; }
    static std::string home() { return getenv("HOME"); }

private:
    kvtest::TempDir* dir_ = nullptr;
};

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

class TorvaneApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::haveProgram("ffmpeg") || !kvtest::haveProgram("ffprobe")) {
            KV_SKIP_MISSING("ffmpeg/ffprobe not on PATH");
        }
    }
    kvtest::TempDir tmp;
};

TEST_F(TorvaneApi, TwoLensVideoBecomesEquirectMp4WithSound)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    const std::string pattern = tvtest::fixture("pattern.png");
    Recorder rec;
    Job job;
    job.input = input;
    job.output = tmp.file("pano.mp4");
    job.calibration = nullptr;  // the medium's "original_format" text
    runJob(job, rec, Kind::Video);
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(rec.ends, 1);
    // One state call per decoded frame: the pictures done so far, against
    // the stream's 60 pictures.
    ASSERT_EQ(rec.positions.size(), 60u);
    for (size_t i = 0; i < rec.positions.size(); ++i) {
        EXPECT_EQ(rec.positions[i], static_cast<int64_t>(i + 1)) << i;
    }
    EXPECT_EQ(rec.duration, 60);

    // Every decoded frame is encoded, the first one too.
    EXPECT_EQ(tvtest::probe(job.output, "v", "stream=codec_name"), "h264");
    EXPECT_EQ(tvtest::probe(job.output, "v", "stream=nb_read_frames"), "60");
    EXPECT_EQ(tvtest::probe(job.output, "v", "stream=width"), "960");
    EXPECT_EQ(tvtest::probe(job.output, "v", "stream=height"), "480");
    EXPECT_EQ(tvtest::probe(job.output, "v", "stream=r_frame_rate"), "30/1");
    EXPECT_EQ(tvtest::probe(job.output, "a", "stream=codec_name"), "aac");
    EXPECT_EQ(tvtest::probe(job.output, "a", "stream=sample_rate"), "44100");
    EXPECT_EQ(tvtest::probe(job.output, "a", "stream=channels"), "2");
    EXPECT_EQ(tvtest::probe(job.output, "a", "format_tags=title"), "torvane test");
    const double video = std::atof(tvtest::probe(job.output, "v", "stream=duration").c_str());
    const double audio = std::atof(tvtest::probe(job.output, "a", "stream=duration").c_str());
    EXPECT_NEAR(audio, video, 0.15);
    EXPECT_NEAR(audio, 2.0, 0.15);

    // Every frame shows the source pattern: the v360 round trip of this
    // smooth pattern keeps about 44 dB; 38 dB allows for the two encodes.
    const std::vector<uint8_t> ref = tvtest::decodeRgb(pattern);
    const std::vector<uint8_t> frames = tvtest::decodeRgb(job.output);
    const size_t frameBytes = 960 * 480 * 3;
    ASSERT_EQ(ref.size(), frameBytes);
    ASSERT_EQ(frames.size(), 60 * frameBytes);
    for (size_t f : {size_t{0}, size_t{29}, size_t{59}}) {
        EXPECT_GE(tvtest::psnr(frames.data() + f * frameBytes, ref.data(), frameBytes), 38.0) << "frame " << f;
    }

    // The engine's log file keeps the run.
    const std::string log = kvtest::readFile(ScratchHome::home() + "/AppData/Local/KaPlay/export_log.txt");
    EXPECT_NE(log.find("Torvane::Stitch() :   get in while!"), std::string::npos);
    EXPECT_NE(log.find("Torvane::endFrameCallBack()"), std::string::npos);
}

#if KV_COUNTS_ALLOCATIONS
// Allocations of 128 KiB or more, from every thread: the size from which
// the allocators map fresh pages for each one, which then fault in and are
// cleared on every picture.
std::atomic<long> gLargeAllocations{0};
void countAllocation(const volatile void*, size_t size)
{
    if (size >= 128 * 1024) {
        gLargeAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}
void ignoreFree(const volatile void*) {}
#endif

// Once the run is under way a picture costs no large allocation: the
// buffers of the decoder, the renderer, the read-back and the encoder are
// made once and reused, and the draw leaves the GL driver no vertex buffers
// of that size to make per draw. The driver still grows its pool of scene
// records now and then; a buffer made per picture shows on every picture.
TEST_F(TorvaneApi, APictureCostsNoLargeAllocation)
{
#if KV_COUNTS_ALLOCATIONS
    KV_REQUIRE_FIXTURE(input, "torvane/dfe30.mp4");
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
    ASSERT_TRUE(hooked);
    Recorder rec;
    Job job;
    job.input = input;
    job.output = tmp.file("counted.mp4");
    job.calibration = tvtest::kDualCalibration;
    // From the 30th picture on, start-up (pools, threads, programs) is done.
    long atThirty = -1, atLast = -1;
    int last = 0;
    Torvane t;
    configure(t, job);
    VideoStitchDelegate* d = rec.make();
    const auto record = d->videoStitchState;
    d->videoStitchState = [&](int64_t position, int64_t total) {
        record(position, total);
        const long now = gLargeAllocations.load();
        if (position == 30) {
            atThirty = now;
        } else if (position > 30) {
            atLast = now;
            last = static_cast<int>(position);
        }
    };
    t.SetDelegate(d);
    t.InitGLES2();
    t.Stitch();
    EXPECT_TRUE(rec.errors.empty());
    ASSERT_EQ(last, 60);
    ASSERT_GE(atThirty, 0);
    const long pictures = last - 30;
    std::printf("large allocations over the last %ld pictures: %ld\n", pictures, atLast - atThirty);
    EXPECT_LT(atLast - atThirty, pictures) << "a large allocation per picture";
#else
    KV_SKIP_UNAVAILABLE("allocations are counted through the address sanitizer's hooks");
#endif
}

// One engine serves one run: a second Stitch returns without touching the
// output the first one wrote. The first runs on another thread than the
// set-up: the GL context follows the stitching thread.
TEST_F(TorvaneApi, SecondStitchLeavesTheFirstOutputAlone)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    Recorder rec;
    Job job;
    job.input = input;
    job.output = tmp.file("once.mp4");
    job.calibration = tvtest::kDualCalibration;
    Torvane t;
    configure(t, job);
    t.SetDelegate(rec.make());
    t.InitGLES2();
    std::thread other([&t] { t.Stitch(); });
    other.join();
    const std::string first = kvtest::readFile(job.output);
    ASSERT_FALSE(first.empty());
    const size_t states = rec.positions.size();
    t.Stitch();
    EXPECT_EQ(kvtest::readFile(job.output), first);
    EXPECT_EQ(rec.ends, 1);
    EXPECT_EQ(states, 25u);
    EXPECT_EQ(tvtest::probe(job.output, "v", "stream=nb_read_frames"), "25");
    EXPECT_EQ(rec.positions.size(), states);
    EXPECT_TRUE(rec.errors.empty());
}

TEST_F(TorvaneApi, MissingInputReportsOpenFailureAndLeavesNoThread)
{
    Recorder rec;
    Job job;
    job.input = tmp.file("absent.mp4");
    job.output = tmp.file("never.mp4");
    Torvane t;
    configure(t, job);
    t.SetDelegate(rec.make());
    t.InitGLES2();
    const int before = kvtest::threadCount();
    t.Stitch();
    EXPECT_EQ(kvtest::threadCount(), before);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].first, -1);
    EXPECT_EQ(rec.errors[0].second, "open file fail");
    EXPECT_EQ(rec.ends, 0);
    EXPECT_TRUE(rec.positions.empty());
    EXPECT_FALSE(exists(job.output));
}

// A video output path longer than the encoder's address buffer is refused
// before anything is written; nothing lands at a shortened path. A photo's
// is used whole.
TEST_F(TorvaneApi, LongOutputPathsAreUsedWholeOrRefused)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    const std::string photo = tmp.file("long_src.png");
    ASSERT_TRUE(tvtest::writeFirstPicture(input, photo));
    const std::string dir = tvtest::deepFolder(tmp.path());
    ASSERT_FALSE(dir.empty());
    const struct {
        Kind kind;
        std::string source;
        const char* suffix;
        bool written;
    } cases[] = {{Kind::Video, input, ".mp4", false}, {Kind::Photo, photo, ".jpg", true}};
    for (const auto& c : cases) {
        Job job;
        job.input = c.source;
        job.output = dir + "/" + std::string(1060 - dir.size() - 1 - 4, c.kind == Kind::Video ? 'v' : 'p') + c.suffix;
        job.width = 640;
        job.height = 320;
        job.calibration = tvtest::kDualCalibration;
        const std::string cut = job.output.substr(0, 1023);
        ASSERT_TRUE(kvtest::writeFile(cut, "unrelated file"));
        Recorder rec;
        runJob(job, rec, c.kind);
        EXPECT_EQ(kvtest::readFile(cut), "unrelated file") << c.suffix;
        EXPECT_EQ(exists(job.output), c.written) << c.suffix;
        if (!c.written) {
            ASSERT_EQ(rec.errors.size(), 1u);
            EXPECT_EQ(rec.errors[0].first, -2);
            EXPECT_EQ(rec.ends, 0);
        } else {
            EXPECT_TRUE(rec.errors.empty());
        }
    }
}

// A packed RGB picture turned half a turn about the vertical: every row
// rolled by half its width.
std::vector<uint8_t> halfTurn(const std::vector<uint8_t>& rgb, int w, int h)
{
    std::vector<uint8_t> out(rgb.size());
    const size_t row = static_cast<size_t>(w) * 3, half = static_cast<size_t>(w / 2) * 3;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = rgb.data() + y * row;
        std::copy(in + half, in + row, out.begin() + y * row);
        std::copy(in, in + half, out.begin() + y * row + (row - half));
    }
    return out;
}

// v360's dual fisheye has the back lens on the left, the front lens on the
// right. The stitcher reads a lens text as the player does: lens 1 fills the
// middle, lens 0 the sides, each turned by its own angles. The player's text
// for the picture (left circle 180 or -180, right 0) gives v360's unwarping;
// the same angles swapped put the back in the middle.
TEST_F(TorvaneApi, DualFisheyePhotoMatchesV360)
{
    KV_REQUIRE_MEDIA(photo, "psv_dualfisheye.jpg");
    const std::string reference = tmp.file("v360.png");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(photo) +
                          " -vf v360=dfisheye:e:ih_fov=195:iv_fov=195:w=800:h=400 " + kvtest::shellQuote(reference)),
              0);
    const std::vector<uint8_t> ref = tvtest::decodeRgb(reference);
    ASSERT_EQ(ref.size(), 800u * 400 * 3);
    const std::vector<uint8_t> turned = halfTurn(ref, 800, 400);
    // Blend 180: a hard seam at +-90 degrees, as v360 cuts.
    for (const char* text : {"2_200_200_200_180_0_0_200_600_200_0_0_0_800_400_0_0_195_180",
                             "2_200_200_200_-180_0_0_200_600_200_0_0_0_800_400_0_0_195_180"}) {
        SCOPED_TRACE(text);
        Recorder rec;
        Job job;
        job.input = photo;
        job.output = tmp.file("pano.png");
        job.width = 800;
        job.height = 400;
        job.calibration = text;
        runJob(job, rec, Kind::Photo);
        EXPECT_TRUE(rec.errors.empty());
        const std::vector<uint8_t> ours = tvtest::decodeRgb(job.output);
        ASSERT_EQ(ours.size(), ref.size());
        const double same = tvtest::psnr(ours.data(), ref.data(), ours.size());
        const double other = tvtest::psnr(ours.data(), turned.data(), ours.size());
        std::printf("%s: PSNR %.2f dB against v360, %.2f dB against it turned half a turn\n", text, same, other);
        // Measured about 34 dB: bilinear against v360's bicubic on a sharp photo.
        EXPECT_GE(same, 31.0);
        EXPECT_LT(other, same - 6.0);
    }
}

TEST_F(TorvaneApi, UnreadablePhotoReportsAndWritesNothing)
{
    const std::string bad = tmp.file("bad.jpg");
    ASSERT_TRUE(kvtest::writeFile(bad, "not a picture"));
    Recorder rec;
    Job job;
    job.input = bad;
    job.output = tmp.file("out.png");
    job.calibration = tvtest::kDualCalibration;
    runJob(job, rec, Kind::Photo);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], std::make_pair(-1, std::string("open file fail")));
    EXPECT_FALSE(exists(job.output));
}

// Mode 2 without a usable radius asks the delegate once, with the frame as
// blue-green-red bytes, and draws with the answer: the output's top row is
// the circle's centre, each row lower a ring further out.
TEST_F(TorvaneApi, OneLensPhotoAsksForItsCalibration)
{
    KV_REQUIRE_FIXTURE(fisheye, "torvane/fisheye.png");
    for (const char* given : {static_cast<const char*>(nullptr), "5_240_240_240_480_480_190_0_0_0"}) {
        SCOPED_TRACE(given ? given : "no calibration");
        Recorder rec;
        rec.answer = "5_240_240_240_480_480_190_0_0_0";
        Job job;
        job.input = fisheye;
        job.output = tmp.file("ring.png");
        job.width = 480;
        job.height = 240;
        job.mode = 2;
        job.calibration = given;
        runJob(job, rec, Kind::Photo);
        EXPECT_EQ(rec.calibrationCalls, given ? 0 : 1);
        const std::vector<uint8_t> src = tvtest::decodeRgb(fisheye);
        ASSERT_EQ(src.size(), 480u * 480 * 3);
        if (!given) {
            ASSERT_EQ(rec.calibW, 480);
            ASSERT_EQ(rec.calibH, 480);
            ASSERT_EQ(rec.calibBpp, 3);
            // Blue-green-red order: centre pixel against the photo's RGB.
            const size_t at = (240 * 480 + 240) * 3;
            EXPECT_NEAR(rec.calibPicture[at + 0], src[at + 2], 8);
            EXPECT_NEAR(rec.calibPicture[at + 1], src[at + 1], 8);
            EXPECT_NEAR(rec.calibPicture[at + 2], src[at + 0], 8);
        }
        const std::vector<uint8_t> out = tvtest::decodeRgb(job.output);
        ASSERT_EQ(out.size(), 480u * 240 * 3);
        // Top row: the centre colour through the 1/0.85 gamma, in every column.
        for (int k = 0; k < 3; ++k) {
            const double centre = src[(240 * 480 + 240) * 3 + k] / 255.0;
            const double expected = std::pow(centre, 1.0 / 0.85) * 255.0;
            for (int c : {0, 120, 479}) {
                EXPECT_NEAR(out[c * 3 + k], expected, 10.0) << "column " << c << " channel " << k;
            }
        }
    }
}

// ffmpeg listens on a loopback port as the RTMP server and keeps what arrives.
TEST_F(TorvaneApi, RtmpOutputArrivesAsFlvH264WithoutSound)
{
    KV_REQUIRE_FIXTURE(input, "torvane/dfe25.mp4");
    int port = 0;
    const int probe = kvtest::loopbackSocket(&port, 0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/pano";
    const std::string received = tmp.file("received.flv");
    std::thread server([&] {
        kvtest::run("timeout 300 ffmpeg -nostdin -v error -listen 1 -i " + kvtest::shellQuote(url) +
                    " -c copy -f flv " + kvtest::shellQuote(received));
    });
    // Wait until the port listens (state 0A in /proc/net/tcp).
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
    const bool listening = kvtest::waitFor([&] {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        while (std::getline(tcp, line)) {
            if (line.find(std::string(hexPort) + " 00000000:0000 0A") != std::string::npos) return true;
        }
        return false;
    });
    ASSERT_TRUE(listening) << "ffmpeg's RTMP listener did not start";

    Recorder rec;
    Job job;
    job.input = input;
    job.output = url;
    job.calibration = tvtest::kDualCalibration;
    runJob(job, rec, Kind::Video);
    server.join();
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(rec.ends, 1);
    EXPECT_EQ(tvtest::probe(received, "v", "stream=codec_name"), "h264");
    EXPECT_EQ(tvtest::probe(received, "v", "stream=nb_read_frames"), "25");
    EXPECT_EQ(tvtest::probe(received, "a", "stream=codec_name"), "");
    std::string format;
    kvtest::run("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 " +
                    kvtest::shellQuote(received),
                &format);
    EXPECT_EQ(format, "flv\n");
}

TEST(TorvaneApiNoDisplay, InitGLES2EndsTheProcessWithExitCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            Torvane t;
            Job job;
            job.input = "x.mp4";
            job.output = "y.mp4";
            configure(t, job);
            t.InitGLES2();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(TorvaneApiExports, LeftoverExportsAndOwnership)
{
    EXPECT_EQ(fnTorvane(), 42);
    EXPECT_EQ(nTorvane, 0);
    // Without InitGLES2 the object leaves the delegate to its owner.
    auto* delegate = new VideoStitchDelegate();
    {
        Torvane t;
        EXPECT_EQ(t.engine, nullptr);
        EXPECT_EQ(t.input_path, nullptr);
        EXPECT_EQ(t.reserved, 0);
        t.SetDelegate(delegate);
        Torvane copy;
        copy = t;
        EXPECT_EQ(copy.delegate, delegate);
    }
    delete delegate;  // a second delete would be caught by AddressSanitizer
}

}  // namespace
