// The capture module end to end: what it writes is read back with ffprobe
// and ffmpeg (or an RTMP listener) and compared with what went in.
#include "panostitch/capture.h"

#include "tests/common/loopback.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- log capture: what the module said through FFmpeg's log

std::mutex g_log_lock;
// Appended to by whichever thread logs, so it is read and changed only under the lock above.
std::string g_log;

void logCallback(void *, int level, const char *format, va_list args) {
    // FFmpeg applies its log level only in its default callback, so a custom one has to drop the
    // more verbose lines itself. Larger levels are more verbose.
    if (level > AV_LOG_INFO) return;
    char line[1024];
    // Longer lines are cut to 1023 characters. The formatting happens before the lock is taken, so
    // logging threads hold each other up only for the append.
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> l(g_log_lock);
    g_log += line;
}

std::string takeLog() {
    std::lock_guard<std::mutex> l(g_log_lock);
    std::string out;
    // The swap returns the text and empties the store in one step under the lock, so no line is
    // lost or handed out twice.
    out.swap(g_log);
    return out;
}

// Everything logged until `text` shows up, or until a generous bound passes:
// another thread's log line is waited for, never assumed to be there by now.
std::string takeLogUntil(const std::string &text) {
    std::string seen;
    kvtest::waitFor([&] {
        // Each `takeLog` empties the store, so the pieces are gathered and the search runs over
        // all of them. At a time-out the caller gets what came and has to check for the text
        // itself.
        seen += takeLog();
        return seen.find(text) != std::string::npos;
    });
    return seen;
}

// ---- pictures: four quadrants of distinct colours

struct Rgb {
    int r, g, b;
};
// Indexed by `quadrantAt`: top left, top right, bottom left, bottom right. The first three have
// clearly different red and blue values, so swapped channels show up.
const Rgb kQuadrants[4] = {{200, 60, 30}, {30, 180, 90}, {20, 40, 220}, {235, 235, 235}};

// The right half adds 1 and the lower half adds 2. In a 320x160 picture the point (200, 100) gives
// 1 + 2 = 3, the near-white quadrant.
int quadrantAt(int x, int y, int w, int h) {
    return (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
}

// Packed 4-byte pixels; `bgra` swaps the red and blue bytes.
std::vector<uint8_t> quadrantPicture(int w, int h, bool bgra) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb &c = kQuadrants[quadrantAt(x, y, w, h)];
            uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(bgra ? c.b : c.r);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(bgra ? c.r : c.b);
            p[3] = 255;
        }
    return px;
}

// Full-range BT.709 planes of the same picture, rows `pad` bytes longer than needed.
struct YuvPicture {
    std::vector<uint8_t> y, u, v;
    // Bytes from one row to the next, padding included. The two chroma planes share one value.
    int stride_y, stride_c;
};
YuvPicture quadrantYuv(int w, int h, int pad);

// The frame only points into `p`, so `p` must outlive every use of it. The timestamp stays 0
// unless the caller sets it.
capture_video_frame yuvFrame(YuvPicture &p) {
    capture_video_frame f{};
    f.data[0] = p.y.data();
    f.data[1] = p.u.data();
    f.data[2] = p.v.data();
    f.linesize[0] = p.stride_y;
    f.linesize[1] = f.linesize[2] = p.stride_c;
    return f;
}

YuvPicture quadrantYuv(int w, int h, int pad) {
    YuvPicture p;
    p.stride_y = w + pad;
    // Chroma has half the width and half the rows, but the full padding. With w = 320, h = 160 and
    // pad = 40, luma rows are 360 bytes, chroma rows 200, and each chroma plane holds 200 * 160 /
    // 2 = 16000 bytes.
    p.stride_c = w / 2 + pad;
    p.y.assign(static_cast<size_t>(p.stride_y) * h, 0);
    p.u.assign(static_cast<size_t>(p.stride_c) * h / 2, 0);
    p.v.assign(static_cast<size_t>(p.stride_c) * h / 2, 0);
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which bring the colour differences
    // into byte range around 128. The first quadrant {200, 60, 30} gives about 87.6, 96.96 and
    // 199.4, stored as 88, 97 and 199.
    auto to_yuv = [](const Rgb &c, double *yy, double *cb, double *cr) {
        *yy = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
        *cb = (c.b - *yy) / 1.8556 + 128.0;
        *cr = (c.r - *yy) / 1.5748 + 128.0;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double yy, cb, cr;
            to_yuv(kQuadrants[quadrantAt(x, y, w, h)], &yy, &cb, &cr);
            p.y[static_cast<size_t>(y) * p.stride_y + x] = static_cast<uint8_t>(std::lround(yy));
            // One chroma sample serves a 2x2 block and is taken from its top left pixel. No
            // averaging is needed: at the sizes used here the quadrant borders fall on even
            // positions, so no block holds two colours.
            if (x % 2 == 0 && y % 2 == 0) {
                p.u[static_cast<size_t>(y / 2) * p.stride_c + x / 2] = static_cast<uint8_t>(std::lround(cb));
                p.v[static_cast<size_t>(y / 2) * p.stride_c + x / 2] = static_cast<uint8_t>(std::lround(cr));
            }
        }
    return p;
}

// ---- reading back

std::string probe(const std::string &path, const std::string &args) {
    std::string out;
    // The keys stay in the output, one `key=value` a line, so the tests can search for text such
    // as "width=320" with `has`.
    kvtest::run("ffprobe -v error " + args + " -of default=nw=1 " + kvtest::shellQuote(path), &out);
    return out;
}

bool has(const std::string &text, const std::string &what) {
    return text.find(what) != std::string::npos;
}

// Frame `n` of a video decoded to RGB by ffmpeg, which follows the stream's colour tags.
std::vector<uint8_t> decodeFrame(const std::string &path, int n, int w, int h) {
    kvtest::TempDir dir;
    const std::string raw = dir.file("frame.rgb");
    // `select` counts frames from 0. The comma inside `eq` is escaped because a bare comma would
    // separate two filters.
    const std::string cmd = "ffmpeg -v error -y -i " + kvtest::shellQuote(path) + " -vf " +
                            kvtest::shellQuote("select=eq(n\\," + std::to_string(n) + ")") +
                            " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + kvtest::shellQuote(raw);
    if (kvtest::run(cmd) != 0) return {};
    const std::string data = kvtest::readFile(raw);
    // A missing frame or one of another size gives an empty result, which `expectQuadrantColours`
    // reports. A 320x160 frame must be exactly 153600 bytes.
    if (data.size() != static_cast<size_t>(w) * h * 3) return {};
    return std::vector<uint8_t>(data.begin(), data.end());
}

void expectQuadrantColours(const std::vector<uint8_t> &rgb, int w, int h) {
    // ASSERT leaves the function here, before an empty vector would be indexed below.
    ASSERT_FALSE(rgb.empty()) << "frame could not be decoded";
    // Quadrant centres, away from the borders, where scaling and shared chroma mix the colours.
    // For 320x160 these are x = 80 and 240, y = 40 and 120.
    const int xs[2] = {w / 4, 3 * w / 4}, ys[2] = {h / 4, 3 * h / 4};
    for (int q = 0; q < 4; ++q) {
        const int x = xs[q % 2], y = ys[q / 2];
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        const Rgb &want = kQuadrants[q];
        // The tolerance covers the rounding of the colour conversions and the loss of the
        // encoding; swapped channels miss by far more.
        EXPECT_NEAR(p[0], want.r, 6) << "quadrant " << q << " red";
        EXPECT_NEAR(p[1], want.g, 6) << "quadrant " << q << " green";
        EXPECT_NEAR(p[2], want.b, 6) << "quadrant " << q << " blue";
    }
}

// A 440 Hz tone in planar float stereo at 44.1 kHz, handed out in blocks of
// a fixed number of samples.
struct Tone {
    explicit Tone(size_t block) : left(block), right(block) {}
    capture_audio_frame next() {
        // `sample` runs on from block to block, so the tone has no jump where two blocks meet.
        for (size_t k = 0; k < left.size(); ++k, ++sample)
            left[k] = right[k] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * sample / 44100.0));
        capture_audio_frame af{};
        // The frame points into this object's own buffers, so it must be handed on before the next
        // call overwrites them.
        af.data[0] = reinterpret_cast<uint8_t *>(left.data());
        af.data[1] = reinterpret_cast<uint8_t *>(right.data());
        af.frames = static_cast<uint32_t>(left.size());
        return af;
    }
    std::vector<float> left, right;
    int64_t sample = 0;
};

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_INFO);
        av_log_set_callback(logCallback);
        // Throws away what an earlier test left, so each test sees only its own lines.
        takeLog();
        ctx = {};
    }
    void TearDown() override {
        // Runs also after a failed ASSERT, and after tests that have closed the context
        // themselves. It comes before the callback is put back, so the lines of this close do not
        // reach the default log.
        capture_close(&ctx);
        av_log_set_callback(av_log_default_callback);
    }

    void configure(const std::string &url, int w, int h, AVPixelFormat input) {
        std::snprintf(ctx.url, sizeof ctx.url, "%s", url.c_str());
        // Input and output start out equal. Tests that need scaling change the input size after
        // this call and before the open.
        ctx.output_width = ctx.input_width = w;
        ctx.output_height = ctx.input_height = h;
        ctx.bitrate = 4000;
        ctx.fps = 30;
        ctx.input_pixel_format = input;
    }

    // n packed pictures, timestamps from 1.
    void feedPacked(const std::vector<uint8_t> &px, int w, int n) {
        capture_video_frame f{};
        // The frame's pointer is not const, hence the cast. The rows are packed, so the line size
        // is just four bytes a pixel.
        f.data[0] = const_cast<uint8_t *>(px.data());
        f.linesize[0] = w * 4;
        for (int i = 0; i < n; ++i) {
            f.timestamp = static_cast<uint64_t>(i + 1);
            receive_video(&ctx.output, &f);
        }
    }

    capture_context ctx;
    kvtest::TempDir dir;
};

TEST_F(Capture, PlayerProfileWritesEveryRgbaPictureWithTruthfulColourTags) {
    const int w = 320, h = 160;
    const std::string out = dir.file("out.mp4");
    configure(out, w, h, AV_PIX_FMT_RGBA);
    std::snprintf(ctx.format_name, sizeof ctx.format_name, "mp4");
    std::snprintf(ctx.encoder, sizeof ctx.encoder, "libx264");
    ASSERT_TRUE(capture_open(&ctx, CAPTURE_PROFILE_PLAYER));
    feedPacked(quadrantPicture(w, h, false), w, 30);
    // The file is probed only after the close, which brings out the delayed pictures and completes
    // the file.
    EXPECT_TRUE(capture_close(&ctx));
    EXPECT_TRUE(capture_close(&ctx)) << "a second close is harmless";

    const std::string s = probe(out, "-count_frames -show_entries "
                                     "stream=codec_name,width,height,nb_read_frames,color_range,color_space "
                                     "-show_entries format_tags=title,copyright");
    EXPECT_TRUE(has(s, "codec_name=h264")) << s;
    EXPECT_TRUE(has(s, "nb_read_frames=30")) << s;
    EXPECT_TRUE(has(s, "width=320") && has(s, "height=160")) << s;
    // ffprobe's "pc" means full range. ffmpeg follows this tag when it decodes, so a wrong tag
    // would also shift the colours compared below.
    EXPECT_TRUE(has(s, "color_range=pc")) << s;
    EXPECT_TRUE(has(s, "color_space=bt709")) << s;
    EXPECT_TRUE(has(s, "TAG:title=kavo") && has(s, "TAG:copyright=kavo")) << s;
    EXPECT_FALSE(has(s, "codec_name=aac")) << "the player's files carry no sound";
    // Counted from 0, frame 29 is the last of the 30, so a picture lost from the encoder's delay
    // at close would be missed here.
    expectQuadrantColours(decodeFrame(out, 29, w, h), w, h);

    // The encoder's delay came out at close, and was reported as it built up.
    const std::string log = takeLog();
    EXPECT_TRUE(has(log, "avcodec_encode_video2 Fail size")) << log;
    EXPECT_TRUE(has(log, "output delayed frame")) << log;
    EXPECT_TRUE(has(log, "capture_close end")) << log;
}

TEST_F(Capture, PicturesSmallerThanTheOutputAreReadAtTheirOwnSize) {
    // Read at the output size, this picture would be read far past its end.
    const int in_w = 160, in_h = 80, w = 320, h = 160;
    const std::string out = dir.file("up.mp4");
    configure(out, w, h, AV_PIX_FMT_RGBA);
    // The picture holds 160 * 80 * 4 = 51200 bytes, while the output size would call for 204800.
    ctx.input_width = in_w;
    ctx.input_height = in_h;
    std::snprintf(ctx.format_name, sizeof ctx.format_name, "mp4");
    ASSERT_TRUE(capture_open(&ctx, CAPTURE_PROFILE_PLAYER));
    feedPacked(quadrantPicture(in_w, in_h, false), in_w, 10);
    ASSERT_TRUE(capture_close(&ctx));
    const std::string s = probe(out, "-count_frames -show_entries stream=width,height,nb_read_frames");
    EXPECT_TRUE(has(s, "width=320") && has(s, "height=160") && has(s, "nb_read_frames=10")) << s;
    expectQuadrantColours(decodeFrame(out, 5, w, h), w, h);
}

TEST_F(Capture, PicturesInTheEncoderFormatAreCopiedRowByRowWithoutAScaler) {
    const int w = 320, h = 160;
    const std::string out = dir.file("yuv.mp4");
    configure(out, w, h, AV_PIX_FMT_YUV420P);
    std::snprintf(ctx.format_name, sizeof ctx.format_name, "mp4");
    ASSERT_TRUE(capture_open(&ctx, CAPTURE_PROFILE_PLAYER));
    // No scaler is set up when the input already has the encoder's format and size, so the
    // pictures below take the copying path.
    EXPECT_EQ(ctx.output.swscale, nullptr);
    // Luma rows are 360 bytes apart for 320 pixels, chroma rows 200 apart for 160. A copy that
    // ignored the line sizes would slant the picture and mix in the zero padding.
    YuvPicture p = quadrantYuv(w, h, 40);
    capture_video_frame f = yuvFrame(p);
    for (int i = 0; i < 10; ++i) {
        f.timestamp = static_cast<uint64_t>(i + 1);
        receive_video(&ctx.output, &f);
    }
    ASSERT_TRUE(capture_close(&ctx));
    EXPECT_TRUE(has(probe(out, "-count_frames -show_entries stream=nb_read_frames"), "nb_read_frames=10"));
    expectQuadrantColours(decodeFrame(out, 9, w, h), w, h);
}

TEST_F(Capture, FixedSizeModeWrites1600By800FromYuvOfTheScaleSize) {
    const std::string out = dir.file("fixed.mp4");
    configure(out, 640, 480, AV_PIX_FMT_RGBA);
    // In this mode the configured 640x480 RGBA is not what arrives: the pictures are YUV planes of
    // the scale size, and the file is 1600x800. Both sides grow by 5, so the quadrants keep their
    // places.
    ctx.fixed_size = true;
    ctx.scale_width = 320;
    ctx.scale_height = 160;
    std::snprintf(ctx.format_name, sizeof ctx.format_name, "mp4");
    ASSERT_TRUE(capture_open(&ctx, CAPTURE_PROFILE_PLAYER));
    YuvPicture p = quadrantYuv(320, 160, 0);
    capture_video_frame f = yuvFrame(p);
    // All five pictures carry timestamp 0 and still all five must be written.
    for (int i = 0; i < 5; ++i) receive_video(&ctx.output, &f);
    ASSERT_TRUE(capture_close(&ctx));
    const std::string s = probe(out, "-count_frames -show_entries stream=width,height,nb_read_frames");
    EXPECT_TRUE(has(s, "width=1600") && has(s, "height=800") && has(s, "nb_read_frames=5")) << s;
    expectQuadrantColours(decodeFrame(out, 2, 1600, 800), 1600, 800);
}

TEST_F(Capture, StitchProfileWritesH264AndAacWithSoundAsLongAsThePictures) {
    const int in_w = 640, in_h = 320, w = 320, h = 160;
    const std::string out = dir.file("stitch.mp4");
    configure(out, w, h, AV_PIX_FMT_BGRA);
    ctx.input_width = in_w;
    ctx.input_height = in_h;
    std::snprintf(ctx.title, sizeof ctx.title, "host title");
    // Neither a format nor an encoder is named, so the open has to manage with the profile and the
    // file name.
    ASSERT_TRUE(capture_open(&ctx, CAPTURE_PROFILE_STITCH));

    // 1 s of a 440 Hz tone in planar float, in blocks that do not divide the
    // encoder's frame, beside 30 pictures.
    const std::vector<uint8_t> px = quadrantPicture(in_w, in_h, true);
    // 30 blocks of 1470 samples make 44100, one second, as long as 30 pictures at 30 fps. A block
    // is one AAC frame of 1024 and 446 samples over, so the rest has to be carried into the next
    // call.
    Tone tone(1470);
    capture_video_frame vf{};
    vf.data[0] = const_cast<uint8_t *>(px.data());
    vf.linesize[0] = in_w * 4;
    for (int i = 0; i < 30; ++i) {
        vf.timestamp = static_cast<uint64_t>(i + 1);
        receive_video(&ctx.output, &vf);
        const capture_audio_frame af = tone.next();
        capture_receive_audio(&ctx, &af);
    }
    ASSERT_TRUE(capture_close(&ctx));

    const std::string v = probe(out, "-select_streams v -count_frames -show_entries "
                                     "stream=codec_name,width,height,nb_read_frames,duration");
    EXPECT_TRUE(has(v, "codec_name=h264") && has(v, "nb_read_frames=30")) << v;
    EXPECT_TRUE(has(v, "width=320") && has(v, "height=160")) << v;
    const std::string a = probe(out, "-select_streams a -show_entries stream=codec_name,sample_rate,channels,duration");
    EXPECT_TRUE(has(a, "codec_name=aac") && has(a, "sample_rate=44100") && has(a, "channels=2")) << a;
    // The 9 skips "duration=" itself. A missing entry gives -1, which fails the comparison with
    // 1.0 below.
    auto duration = [](const std::string &text) {
        const size_t at = text.find("duration=");
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 9);
    };
    // One AAC frame lasts about 23 ms, so 0.1 s leaves room for about four frames of priming and
    // padding.
    EXPECT_NEAR(duration(a), duration(v), 0.1) << v << a;
    EXPECT_NEAR(duration(a), 1.0, 0.1) << a;
    EXPECT_TRUE(has(probe(out, "-show_entries format_tags=title"), "TAG:title=host title"));
    expectQuadrantColours(decodeFrame(out, 15, w, h), w, h);
}

// The offline stitcher hands pictures over from its stitch thread while the
// sound arrives on the decoder's sound thread: both encoders run at once and
// every packet must reach its own stream whole.
TEST_F(Capture, StitchProfileTakesPicturesAndSoundFromTwoThreadsAtOnce) {
    const int w = 320, h = 160, pictures = 60;
    const std::string out = dir.file("two_threads.mp4");
    configure(out, w, h, AV_PIX_FMT_BGRA);
    ASSERT_TRUE(capture_open(&ctx, CAPTURE_PROFILE_STITCH));

    std::atomic<int> ready{0};
    // Each thread counts itself in and spins until both are there, so neither gets through its
    // work before the other has started.
    auto startTogether = [&ready] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread video([&] {
        const std::vector<uint8_t> px = quadrantPicture(w, h, true);
        capture_video_frame vf{};
        vf.data[0] = const_cast<uint8_t *>(px.data());
        vf.linesize[0] = w * 4;
        startTogether();
        for (int i = 0; i < pictures; ++i) {
            vf.timestamp = static_cast<uint64_t>(i + 1);
            receive_video(&ctx.output, &vf);
        }
    });
    std::thread sound([&] {
        // 2 s of a tone in blocks of 441 samples (10 ms), as a decoder's
        // sound thread delivers it.
        Tone tone(441);
        startTogether();
        // 200 blocks of 441 samples are 88200, two seconds, the length of 60 pictures at 30 fps.
        for (int block = 0; block < 200; ++block) {
            const capture_audio_frame af = tone.next();
            capture_receive_audio(&ctx, &af);
        }
    });
    video.join();
    sound.join();
    // Both feeding threads have been joined, so nothing is handed over while the close drains the
    // encoders.
    ASSERT_TRUE(capture_close(&ctx));

    // Counting packets and decoded frames tells a lost packet from one that arrived but cannot be
    // decoded.
    const std::string v = probe(out, "-select_streams v -count_frames -count_packets -show_entries "
                                     "stream=codec_name,nb_read_frames,nb_read_packets,duration");
    EXPECT_TRUE(has(v, "codec_name=h264")) << v;
    EXPECT_TRUE(has(v, "nb_read_frames=60") && has(v, "nb_read_packets=60")) << v;
    const std::string a = probe(out, "-select_streams a -count_packets -show_entries "
                                     "stream=codec_name,nb_read_packets,duration");
    EXPECT_TRUE(has(a, "codec_name=aac")) << a;
    // 88200 samples are 87 frames of 1024 and a short one, plus the encoder's
    // priming frame.
    EXPECT_TRUE(has(a, "nb_read_packets=88") || has(a, "nb_read_packets=89")) << a;
    const size_t at = a.find("duration=");
    ASSERT_NE(at, std::string::npos) << a;
    EXPECT_NEAR(std::atof(a.c_str() + at + 9), 2.0, 0.05) << a;
    expectQuadrantColours(decodeFrame(out, 30, w, h), w, h);
    // The sound decodes whole: no packet of the wrong stream or of broken size.
    std::string errors;
    // The decoded output is thrown away and the error stream is sent into the captured text, so an
    // empty text means that everything decoded without complaint.
    kvtest::run("ffmpeg -v error -i " + kvtest::shellQuote(out) + " -f null - 2>&1", &errors);
    EXPECT_TRUE(errors.empty()) << errors;
}

// A loopback RTMP server in libavformat's listen mode, reading what arrives.
struct RtmpListener {
    // The only member read while the server thread runs, hence atomic. The others are plain and
    // may be read only after the join.
    std::atomic<bool> ready{false};
    std::string format;
    int streams = -1, video_packets = 0, audio_packets = 0;
    AVCodecID video_codec = AV_CODEC_ID_NONE;

    void run(const std::string &url) {
        AVFormatContext *in = nullptr;
        AVDictionary *opts = nullptr;
        // In listen mode the open below blocks until a client connects; the timeout bounds that
        // wait in seconds.
        av_dict_set(&opts, "listen", "1", 0);
        av_dict_set(&opts, "timeout", "180", 0);
        // Set before the open because the open does not return until a client is there. It says
        // that the thread has got this far, not that the port accepts connections yet.
        ready = true;
        const int ret = avformat_open_input(&in, url.c_str(), nullptr, &opts);
        av_dict_free(&opts);
        // Without a connection the members keep their starting values, such as -1 streams, so the
        // checks in the test fail.
        if (ret < 0) return;
        avformat_find_stream_info(in, nullptr);
        format = in->iformat->name;
        AVPacket *pkt = av_packet_alloc();
        // Ends when the pushing side closes the connection or the read fails.
        while (av_read_frame(in, pkt) >= 0) {
            const AVCodecParameters *par = in->streams[pkt->stream_index]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++video_packets;
                video_codec = par->codec_id;
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                ++audio_packets;
            }
            av_packet_unref(pkt);
        }
        // Taken after the loop because an FLV reader can add streams while it reads; a late sound
        // stream would be counted too.
        streams = static_cast<int>(in->nb_streams);
        av_packet_free(&pkt);
        avformat_close_input(&in);
    }
};

TEST_F(Capture, RtmpPushWithUpperCaseSchemeArrivesAsFlvH264WithoutSound) {
    const int port = kvtest::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string path = "127.0.0.1:" + std::to_string(port) + "/live/pano";
    RtmpListener listener;
    std::thread server([&] { listener.run("rtmp://" + path); });
    while (!listener.ready) std::this_thread::yield();

    const int w = 320, h = 160;
    // Only the pushing side gets the scheme in upper case; the listener above uses the lower-case
    // form.
    configure("RTMP://" + path, w, h, AV_PIX_FMT_BGRA);
    // The listener may not be accepting yet: a refused connection fails the
    // open quickly. The bound is generous for a loaded machine and within
    // the listener's own wait for a connection.
    bool opened = false;
    kvtest::waitFor([&] {
        opened = capture_open(&ctx, CAPTURE_PROFILE_STITCH);
        // A failed open is closed at once, so the next try starts from a closed context.
        if (!opened) capture_close(&ctx);
        return opened;
    }, std::chrono::seconds(120));
    // The failing ASSERT below returns from the test, and destroying a thread that has not been
    // joined ends the whole program.
    if (!opened) server.join();  // ends when the listener's own wait runs out
    ASSERT_TRUE(opened);
    EXPECT_TRUE(ctx.output.is_rtmp);
    EXPECT_EQ(ctx.output.audio, nullptr);
    feedPacked(quadrantPicture(w, h, true), w, 30);
    // Sound handed to an RTMP output is dropped.
    std::vector<float> silence(1024);
    capture_audio_frame af{};
    // Both channels may point at the same silent buffer, since it is only read.
    af.data[0] = af.data[1] = reinterpret_cast<uint8_t *>(silence.data());
    af.frames = 1024;
    capture_receive_audio(&ctx, &af);
    // The writer thread sends what the encoder gave so far; on a loaded
    // machine it may not have run yet, so its first send is waited for
    // (close would otherwise send the queue itself).
    const std::string log = takeLogUntil("packet_queue size");
    EXPECT_TRUE(capture_close(&ctx));
    // The close ends the connection and with it the listener's read loop, so the join comes after
    // it. From here on the listener's counts can be read without a lock.
    server.join();

    EXPECT_EQ(listener.format, "flv");
    EXPECT_EQ(listener.streams, 1);
    EXPECT_EQ(listener.video_codec, AV_CODEC_ID_H264);
    EXPECT_EQ(listener.video_packets, 30);
    EXPECT_EQ(listener.audio_packets, 0);
    EXPECT_TRUE(has(log, "packet_queue size")) << "packets went through the writer thread";
}

TEST_F(Capture, HardwareEncoderKeywordsFailCleanlyWithoutAGpu) {
    for (const char *keyword : {"nvidia", "intel"}) {
        SCOPED_TRACE(keyword);
        // Each keyword starts from an empty context; the one before was closed at the end of its
        // pass.
        ctx = {};
        configure(dir.file(std::string(keyword) + ".mp4"), 320, 160, AV_PIX_FMT_RGBA);
        std::snprintf(ctx.format_name, sizeof ctx.format_name, "mp4");
        std::snprintf(ctx.encoder, sizeof ctx.encoder, "%s", keyword);
        takeLog();
        EXPECT_FALSE(capture_open(&ctx, CAPTURE_PROFILE_PLAYER));
        const std::string log = takeLog();
        EXPECT_TRUE(has(log, "ffmpeg_data_init failed")) << log;
        // Which line appears depends on whether the linked FFmpeg has the encoder: it is not found
        // at all, or found but cannot be opened.
        EXPECT_TRUE(has(log, "Failed to open video codec") || has(log, "Couldn't find encoder")) << log;
        // Feeding a failed output and closing it are harmless.
        const std::vector<uint8_t> px = quadrantPicture(320, 160, false);
        feedPacked(px, 320, 1);
        EXPECT_TRUE(capture_close(&ctx));
        EXPECT_FALSE(ctx.open);
    }
}

TEST_F(Capture, OutputsThatCannotBeOpenedFailWithTheirReason) {
    struct Case {
        std::string url, format;
        // A null marks the case that must fail without the general failure line.
        const char *line;
    };
    const Case cases[] = {
        {"", "mp4", nullptr},
        {dir.file("no/such/folder/out.mp4"), "mp4", "Couldn't open '"},
        {dir.file("out.unknownext"), "", "Couldn't find matching output format with  parameters: name=(NULL)"},
        {dir.file("out.unknownext"), "no-such-muxer", "name=no-such-muxer, url="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url + " / " + c.format);
        ctx = {};
        configure(c.url, 320, 160, AV_PIX_FMT_RGBA);
        std::snprintf(ctx.format_name, sizeof ctx.format_name, "%s", c.format.c_str());
        // Drops the lines written by the close of the previous case, so the log read below belongs
        // to this open alone.
        takeLog();
        EXPECT_FALSE(capture_open(&ctx, CAPTURE_PROFILE_PLAYER));
        const std::string log = takeLog();
        if (c.line) {
            EXPECT_TRUE(has(log, c.line)) << log;
            EXPECT_TRUE(has(log, "ffmpeg_data_init failed")) << log;
        } else {
            EXPECT_FALSE(has(log, "ffmpeg_data_init failed")) << "an empty address fails without a line";
        }
        EXPECT_TRUE(capture_close(&ctx));
    }
}

TEST_F(Capture, ClosingANeverOpenedContextOnlySaysSo) {
    EXPECT_TRUE(capture_close(&ctx));
    // The whole log is compared, so any further line, such as the "capture_close end" of a real
    // close, would fail the test.
    EXPECT_EQ(takeLog(), "capture_close start\n");
}

TEST(CircleBuf, GrowsAroundAWrappedTailAndGivesBytesBackInOrder) {
    re_circlebuf cb{};
    std::vector<uint8_t> out(64);
    // More than 256 bytes pass through, so both counters overflow. They do so at the same byte,
    // and the comparison still holds.
    uint8_t next_in = 0, next_out = 0;
    // Each byte is one more than the last over all pushes, so a lost, repeated or misplaced byte
    // shows up in `pop` at its position.
    auto push = [&](size_t n) {
        std::vector<uint8_t> in(n);
        for (auto &b : in) b = next_in++;
        ASSERT_TRUE(circlebuf_push_back(&cb, in.data(), n));
    };
    auto pop = [&](size_t n) {
        ASSERT_TRUE(circlebuf_pop_front(&cb, out.data(), n));
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], next_out++) << i;
    };
    push(10);
    pop(7);
    push(6); // wraps inside the first 16-byte block? capacity is 10: 3 held, 6 more wrap
    push(20); // grows while wrapped
    // 3 + 6 + 20 = 29 bytes are held. They come back in order only if the growth kept the wrapped
    // part behind the older bytes.
    pop(29);
    EXPECT_EQ(cb.size, 0u);
    EXPECT_FALSE(circlebuf_pop_front(&cb, out.data(), 1)) << "cannot take more than it holds";
    // Each round leaves 2 more bytes, 100 after 50 rounds, so start and end move through the
    // storage while it grows.
    for (int round = 0; round < 50; ++round) {
        push(13);
        pop(11);
    }
    EXPECT_EQ(cb.size, 100u);
    // 60 bytes stay behind, so the free below also meets a buffer that is not empty.
    pop(40);
    circlebuf_free(&cb);
}

}  // namespace
