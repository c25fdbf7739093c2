// The stitcher's decoders, muxers and finishing routines on their own,
// checked against what ffprobe and ffmpeg read from the same files.
#include <sys/stat.h>

#include "panostitch/MediaDecoder.h"
#include "panostitch/Muxer.h"

#include "tests/panostitch/stitch_probe.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace KavoMedia;

namespace {

using stitchtest::probe;
using stitchtest::rawFrame;

// Drives the decoders, muxers and stitchUtils functions directly, with no stitcher between them. A
// recorder passed as listener copies what each state, frame and progress callback brings, under
// its own lock because the callbacks may come from another thread. Decoder tests set listener and
// source, start, wait for an end or a failed open, and then examine the record. Muxer tests set
// listener and format, start, write painted pictures, and read back both the reported states and
// the finished file. A recorder is declared before the object that reports to it, so it outlives
// the last callback.
class DecoderRecorder : public IDecoderListener {
public:
    // `record` copies the decoder's struct, plane pointers included, but not the pixels behind
    // them. Comparisons made after the callback use `luma`, which owns its bytes; the pointers are
    // only tested for null.
    struct Frame {
        DecoderFrame record;
        std::vector<uint8_t> luma;  // plane 0, rows packed
    };
    void onDecoderState(int id, int state, std::string message) override {
        std::lock_guard<std::mutex> l(lock);
        ids.push_back(id);
        states.push_back(state);
        // Joined into one string, so a single empty() check covers the messages of all states.
        messages += message;
        cond.notify_all();
    }
    void onFrame(int id, const DecoderFrame* frames, int count) override {
        std::lock_guard<std::mutex> l(lock);
        ids.push_back(id);
        counts.push_back(count);
        // Reads frames[0] without looking at `count`, so a callback must bring at least one frame.
        Frame f{frames[0], {}};
        // Plane 0 holds four bytes a pixel for RGBA and one for the planar formats: a row 64
        // pixels wide is 256 bytes or 64.
        const int rowBytes = f.record.format == DECODER_FORMAT_RGBA ? f.record.width * 4 : f.record.width;
        // Row by row, because lineSize may be larger than the visible row. Leaving the padding out
        // makes the result comparable with ffmpeg's packed raw output.
        for (int y = 0; y < f.record.height; ++y)
            f.luma.insert(f.luma.end(), frames[0].data[0] + static_cast<size_t>(y) * frames[0].lineSize[0],
                          frames[0].data[0] + static_cast<size_t>(y) * frames[0].lineSize[0] + rowBytes);
        frames_.push_back(std::move(f));
    }
    void onProgress(int, int64_t current, int64_t total) override {
        std::lock_guard<std::mutex> l(lock);
        progress.emplace_back(current, total);
    }
    // Until state 5 or 6 (bounded against a hang only).
    bool waitEnd() {
        std::unique_lock<std::mutex> l(lock);
        // The predicate searches the whole history, so an end reported before this call is still
        // found and nothing depends on who comes first. False means the 60 seconds ran out.
        return cond.wait_for(l, std::chrono::seconds(60), [&] {
            for (int s : states)
                if (s == DECODER_STATE_END || s == DECODER_STATE_OPEN_FAILED) return true;
            return false;
        });
    }

    // Public, so that tests can hold the lock themselves while they read the fields below.
    std::mutex lock;
    std::condition_variable cond;
    // `ids` grows with both state and frame callbacks, `counts` with frame callbacks only, so
    // their indexes do not match each other.
    std::vector<int> ids, states, counts;
    std::string messages;
    std::vector<Frame> frames_;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

}  // namespace

TEST(FfmpegDecoder, PlaysEveryPictureInTheFormatsTheStitcherTakes) {
    struct Case {
        const char* file;
        // `planes` is the planeCount the decoder must report, not the number of planes that hold
        // data: RGBA is expected to report 2 with the second one empty.
        int format, planes, frames;
        const char* lumaFormat;  // how ffmpeg gives plane 0 for comparison
    } cases[] = {
        {"nv12.nut", DECODER_FORMAT_NV12, 2, 5, "yuv420p"},
        {"rgba.nut", DECODER_FORMAT_RGBA, 2, 5, "rgba"},
        {"tagged.mp4", DECODER_FORMAT_I420, 3, 5, "yuv420p"},
        // 4:4:4 comes converted to I420 (its luma unchanged).
        {"yuv444.mp4", DECODER_FORMAT_I420, 3, 5, "yuv420p"},
    };
    for (const Case& c : cases) {
        KV_REQUIRE_FIXTURE(path, std::string("stitch/") + c.file);
        DecoderRecorder rec;
        {
            // The id 3 is arbitrary but not zero, so the check on rec.ids shows that it is passed
            // through to the callbacks. The block destroys the decoder before the record is
            // examined.
            FfmpegDecoder decoder(3);
            decoder.setListener(&rec);
            decoder.setSource(path, "");
            decoder.start();
            ASSERT_TRUE(rec.waitEnd()) << c.file;
            const std::vector<DecoderMediaInfo> info = decoder.getMediaInfo();
            ASSERT_EQ(info.size(), 1u);
            EXPECT_EQ(info[0].width, 64);
            EXPECT_EQ(info[0].height, 32);
            EXPECT_EQ(info[0].format, c.format) << c.file;
            EXPECT_NEAR(info[0].fps, 10.0f, 0.01f) << c.file;
            // ffprobe prints seconds and the decoder gives microseconds: 0.5 becomes 500000. The
            // margin of 1000 is one millisecond.
            EXPECT_NEAR(static_cast<double>(info[0].duration),
                        std::stod(probe("-show_entries format=duration", path)) * 1e6, 1000.0)
                << c.file;
            // Only the tagged file carries a lens text; for the others the field must be an empty
            // string.
            EXPECT_STREQ(info[0].originalFormat,
                         std::string(c.file) == "tagged.mp4" ? "6_calibration_text" : "")
                << c.file;
        }
        std::lock_guard<std::mutex> l(rec.lock);
        // Prepared first, the end last and once; every picture in between.
        ASSERT_GE(rec.states.size(), 2u) << c.file;
        EXPECT_EQ(rec.states.front(), DECODER_STATE_PREPARED) << c.file;
        EXPECT_EQ(rec.states.back(), DECODER_STATE_END) << c.file;
        // The decoder is already destroyed here, so a count of two also shows that its destruction
        // after a natural end reported nothing more.
        EXPECT_EQ(rec.states.size(), 2u) << c.file;
        EXPECT_TRUE(rec.messages.empty());
        for (int id : rec.ids) EXPECT_EQ(id, 3);
        ASSERT_EQ(static_cast<int>(rec.frames_.size()), c.frames) << c.file;
        const DecoderRecorder::Frame& first = rec.frames_.front();
        EXPECT_EQ(first.record.format, c.format) << c.file;
        EXPECT_EQ(first.record.planeCount, c.planes) << c.file;
        for (int p = 0; p < c.planes; ++p) {
            if (c.format == DECODER_FORMAT_RGBA && p == 1) continue;  // the second plane is empty
            EXPECT_NE(first.record.data[p], nullptr) << c.file << " plane " << p;
        }
        // ffmpeg writes yuv420p as all of Y, then U, then V. For 64x32 that is 3072 bytes, and
        // cutting to the 2048 of luma leaves just Y. An RGBA picture is a single plane of 8192
        // bytes and stays whole.
        std::string want = rawFrame(path, c.lumaFormat);
        want.resize(first.luma.size());  // plane 0 only
        ASSERT_EQ(first.luma.size(), want.size()) << c.file;
        int worst = 0;
        // The cast to uint8_t matters where char is signed: a byte of 200 would otherwise count as
        // -56.
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(int(first.luma[i]) - int(static_cast<uint8_t>(want[i]))));
        EXPECT_LE(worst, 2) << c.file;
        // Progress in microseconds against the duration, never going back.
        ASSERT_EQ(rec.progress.size(), rec.frames_.size());
        // Equal neighbours are accepted; only a step backwards fails.
        for (size_t i = 1; i < rec.progress.size(); ++i)
            EXPECT_GE(rec.progress[i].first, rec.progress[i - 1].first) << c.file;
        EXPECT_GT(rec.progress.back().second, 0);
    }
}

TEST(FfmpegDecoder, ProgressPastThirtyFiveMinutesKeepsItsValue) {
    KV_REQUIRE_FIXTURE(path, "stitch/late_start.ts");
    DecoderRecorder rec;
    FfmpegDecoder decoder;
    decoder.setListener(&rec);
    decoder.setSource(path, "");
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    decoder.stop();
    std::lock_guard<std::mutex> l(rec.lock);
    // 2200 s is 2,200,000,000 microseconds and INT32_MAX is 2,147,483,647, so a value squeezed
    // through 32 bits could not pass the check below.
    ASSERT_FALSE(rec.progress.empty());
    // The stream starts 2200 s in: past what 32 bits of microseconds hold.
    EXPECT_GT(rec.progress.front().first, static_cast<int64_t>(INT32_MAX));
}

TEST(FfmpegDecoder, StopAtOnceAndDestroyRunningDecodersJoinEverything) {
    KV_REQUIRE_FIXTURE(path, "stitch/dual_2s.mp4");
    // The first round ends the decoder by stop(), the second leaves it to the destructor while
    // decoding may still be running.
    for (bool stopFirst : {true, false}) {
        DecoderRecorder rec;
        {
            FfmpegDecoder decoder;
            decoder.setListener(&rec);
            decoder.setSource(path, "");
            decoder.start();
            if (stopFirst) decoder.stop();
        }
        // Gone without a hang; a stop before the first picture ends it once.
        std::lock_guard<std::mutex> l(rec.lock);
        // No state at all is accepted too, since the stop may come before anything was reported.
        // Prepared followed by end would make two and fail.
        if (stopFirst) EXPECT_LE(rec.states.size(), 1u);
        // In the round without stop(), prepared may come first, but whatever was reported must
        // finish with the end.
        if (!rec.states.empty()) EXPECT_EQ(rec.states.back(), DECODER_STATE_END);
    }
}

TEST(ImageFfmpegDecoder, OnePhotoIsPreparedDrawnAndEndedAsDecoderZero) {
    KV_REQUIRE_MEDIA(photo, "psv_dualfisheye.jpg");
    DecoderRecorder rec;
    // Built with id 9 on purpose: the callbacks are expected to carry 0 all the same.
    ImageFfmpegDecoder decoder(9);
    decoder.setListener(&rec);
    decoder.setSource(photo, "");
    decoder.start();
    ASSERT_TRUE(rec.waitEnd());
    std::lock_guard<std::mutex> l(rec.lock);
    EXPECT_EQ(rec.states, (std::vector<int>{DECODER_STATE_PREPARED, DECODER_STATE_END}));
    for (int id : rec.ids) EXPECT_EQ(id, 0);
    ASSERT_EQ(rec.frames_.size(), 1u);
    const DecoderFrame& f = rec.frames_[0].record;
    EXPECT_EQ(f.width, 800);
    EXPECT_EQ(f.height, 400);
    EXPECT_EQ(f.format, DECODER_FORMAT_RGBA);
    EXPECT_EQ(f.planeCount, 1);
    // No padding at the end of a row: 800 pixels of four bytes make 3200.
    EXPECT_EQ(f.lineSize[0], 800 * 4);
    const std::string want = rawFrame(photo, "rgba");
    // Byte for byte, with no tolerance, over all 1,280,000 bytes of the picture.
    EXPECT_EQ(rec.frames_[0].luma, std::vector<uint8_t>(want.begin(), want.end()));
}

TEST(DecoderBase, MissingSourcesReportSixAndStopQuietlyTwice) {
    kvtest::TempDir dir;
    for (bool video : {true, false}) {
        DecoderRecorder rec;
        std::unique_ptr<DecoderBase> decoder;
        if (video)
            decoder.reset(new FfmpegDecoder);
        else
            decoder.reset(new ImageFfmpegDecoder);
        decoder->setListener(&rec);
        decoder->setSource(dir.file(video ? "absent.mp4" : "absent.jpg"), "");
        decoder->start();
        ASSERT_TRUE(rec.waitEnd());
        // The second stop must add no state. Both have returned before the record is read, so the
        // counts below include anything they reported.
        decoder->stop();
        decoder->stop();
        std::lock_guard<std::mutex> l(rec.lock);
        ASSERT_GE(rec.states.size(), 1u);
        EXPECT_EQ(rec.states.front(), DECODER_STATE_OPEN_FAILED);
        // A video's stop ends the failed input once; a photo has nothing to end.
        EXPECT_EQ(rec.states.size(), video ? 2u : 1u);
        EXPECT_TRUE(rec.frames_.empty());
    }
}

// ---- muxers

namespace {

// Has no condition variable, unlike the decoder's recorder: the tests read the states right after
// write() or stop() returns, and so require them to have been reported by then.
class MuxerRecorder : public IMuxerListener {
public:
    void onMuxerState(int state) override {
        std::lock_guard<std::mutex> l(lock);
        states.push_back(state);
    }
    // Returns a copy and clears nothing, so a later call gives the whole history again.
    std::vector<int> take() {
        std::lock_guard<std::mutex> l(lock);
        return states;
    }

private:
    std::mutex lock;
    std::vector<int> states;
};

// Four quadrants, black top left and white top right; picture `n` carries
// its number in the grey of the lower half so frames can be told apart.
std::vector<uint8_t> quadrants(int w, int h, int n = 0) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            int r, g, b;
            if (y < h / 2) {
                r = g = b = x < w / 2 ? 0 : 255;
            } else if (x < w / 2) {
                r = 220, g = 40, b = 30;
            } else {
                // Picture 0 gets 10, picture 5 gets 110 and picture 11 gets 230; picture 12 starts
                // again at 10. The modulo keeps the value within a byte.
                r = g = b = 10 + 20 * (n % 12);
            }
            p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(b), p[3] = 255;
        }
    return px;
}

// Mean RGB of a rectangle of an RGB24 picture.
std::vector<double> meanRgb(const std::string& rgb, int w, int x0, int y0, int x1, int y1) {
    // x1 and y1 are exclusive and the rectangle must not be empty, as its area is the divisor:
    // (4,4) to (28,12) is 24 x 8 = 192 pixels.
    std::vector<double> m(3, 0.0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) m[c] += static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * w + x) * 3 + c]);
    for (double& v : m) v /= static_cast<double>(x1 - x0) * (y1 - y0);
    return m;
}

MediaFormat avc(int w, int h) {
    MediaFormat f;
    f.mime = "video/avc";
    f.width = w;
    f.height = h;
    f.bitrate = 2000;
    f.fps = 25;
    return f;
}

}  // namespace

TEST(FfmpegMuxer, EveryPictureWrittenBeforeStopIsInTheFileTopRowFirst) {
    kvtest::TempDir dir;
    MuxerRecorder rec;
    const std::string path = dir.file("pictures.mp4");
    const int frames = 12;  // far more than the ring holds
    {
        FfmpegMuxer muxer(path, "");
        muxer.setListener(&rec);
        muxer.setMediaFormat(avc(64, 32));
        muxer.start();
        // Each picture is a temporary that is freed when the statement ends, so write() must be
        // finished with the pixels when it returns.
        for (int n = 0; n < frames; ++n) muxer.write(quadrants(64, 32, n).data());
        muxer.stop();
        EXPECT_EQ(rec.take(), (std::vector<int>{MUXER_STATE_STARTED, MUXER_STATE_FINISHED}));
        muxer.write(quadrants(64, 32).data());  // after the stop: ignored
        muxer.stop();
    }
    // Still two after the late write, the second stop and the destructor.
    EXPECT_EQ(rec.take().size(), 2u);
    EXPECT_EQ(probe("-count_frames -show_entries stream=codec_name,width,height,nb_read_frames", path),
              "h264\n64\n32\n" + std::to_string(frames));
    const std::string rgb = rawFrame(path, "rgb24");
    ASSERT_EQ(rgb.size(), 64u * 32 * 3);
    // Each quadrant is 32x16. The rectangles stay four pixels inside it, away from the edges where
    // compression mixes neighbouring colours. Upside down, the red quadrant would be read as top
    // left and the dark grey as top right, and both checks would fail.
    const std::vector<double> topLeft = meanRgb(rgb, 64, 4, 4, 28, 12), topRight = meanRgb(rgb, 64, 36, 4, 60, 12);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(topLeft[c], 20.0);
        EXPECT_GT(topRight[c], 235.0);
    }
}

TEST(FfmpegMuxer, FormatsOtherThanAvcAreIgnoredAndTheStartFailsHonestly) {
    kvtest::TempDir dir;
    MuxerRecorder rec;
    FfmpegMuxer muxer(dir.file("none.mp4"), "libx264");
    muxer.setListener(&rec);
    MediaFormat other = avc(64, 32);
    other.mime = "video/hevc";
    EXPECT_EQ(muxer.setMediaFormat(other), 0);
    muxer.start();  // still 0 x 0
    muxer.write(quadrants(64, 32).data());
    muxer.stop();
    // Exactly one state: neither the write nor the stop after the failed start may add another.
    EXPECT_EQ(rec.take(), std::vector<int>{MUXER_STATE_FAILED});
}

// A path longer than the encoder's address buffer is refused whole: the
// file named by its first 1,023 characters is never written.
TEST(FfmpegMuxer, APathTooLongForTheEncoderIsRefusedNotShortened) {
    kvtest::TempDir dir;
    std::string folder = dir.path();
    // Each round adds a slash and 200 letters. A folder of 20 characters grows to 221, 422, 623
    // and 824, and stops there because 1025 would pass the limit. Several levels are needed since
    // common file systems limit one name to 255 bytes.
    while (folder.size() + 201 < 1000) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    }
    // The slash, the letters and the four of ".mp4" bring the total to 1060: with a folder of 824
    // that is 1 + 231 + 4. The cut at 1023 then falls among the letters, inside the same existing
    // folder, so a shortened path could really be opened.
    const std::string path = folder + "/" + std::string(1060 - folder.size() - 5, 'm') + ".mp4";
    const std::string cut = path.substr(0, 1023);
    ASSERT_TRUE(kvtest::writeFile(cut, "unrelated file"));
    MuxerRecorder rec;
    FfmpegMuxer muxer(path, "");
    muxer.setListener(&rec);
    muxer.setMediaFormat(avc(64, 32));
    muxer.start();
    muxer.write(quadrants(64, 32).data());
    muxer.stop();
    EXPECT_EQ(rec.take(), std::vector<int>{MUXER_STATE_FAILED});
    EXPECT_EQ(kvtest::readFile(cut), "unrelated file");
    struct stat st {};
    // The full path is short enough for the system itself, so this shows that no file was made
    // under the long name either.
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(ImageFfmpegMuxer, FirstPictureBecomesAFullRangeJpegAndLaterOnesAreIgnored) {
    kvtest::TempDir dir;
    MuxerRecorder rec;
    const std::string path = dir.file("still.jpg");
    ImageFfmpegMuxer muxer(path);
    muxer.setListener(&rec);
    muxer.setMediaFormat(avc(66, 34));  // sizes that are not multiples of the chroma blocks
    muxer.start();
    muxer.write(quadrants(66, 34).data());
    // Read without a stop() before it: the first write alone must leave a complete file.
    const std::string first = kvtest::readFile(path);
    // Picture 5 has a lighter grey than picture 0, 110 against 10, so writing it over the first
    // would change the file.
    muxer.write(quadrants(66, 34, 5).data());
    EXPECT_EQ(rec.take(), (std::vector<int>{MUXER_STATE_STARTED, MUXER_STATE_FINISHED}));
    EXPECT_EQ(kvtest::readFile(path), first);
    EXPECT_EQ(probe("-show_entries stream=codec_name,width,height,color_range", path), "mjpeg\n66\n34\npc");
    const std::string rgb = rawFrame(path, "rgb24");
    ASSERT_EQ(rgb.size(), 66u * 34 * 3);
    // Black stays black and white white: limited-range data tagged full
    // range would show 16 and 235.
    const std::vector<double> black = meanRgb(rgb, 66, 4, 4, 28, 12), white = meanRgb(rgb, 66, 38, 4, 62, 12);
    // The quadrants are 33x17 here: red starts at row 17, and the rectangle from row 22 to 30 lies
    // well inside it.
    const std::vector<double> red = meanRgb(rgb, 66, 4, 22, 28, 30);
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(black[c], 6.0);
        EXPECT_GT(white[c], 249.0);
    }
    EXPECT_NEAR(red[0], 220.0, 8.0);
    EXPECT_NEAR(red[1], 40.0, 8.0);
    EXPECT_NEAR(red[2], 30.0, 8.0);
}

TEST(ImageFfmpegMuxer, UnwritablePathReportsFailure) {
    kvtest::TempDir dir;
    MuxerRecorder rec;
    ImageFfmpegMuxer muxer(dir.file("no/such/folder/still.jpg"));
    muxer.setListener(&rec);
    muxer.setMediaFormat(avc(16, 16));
    muxer.start();
    muxer.write(quadrants(16, 16).data());
    // The start succeeds even though the folder is missing; the failure is reported once a picture
    // has to be written.
    EXPECT_EQ(rec.take(), (std::vector<int>{MUXER_STATE_STARTED, MUXER_STATE_FAILED}));
    // A width of zero is refused by the return value.
    EXPECT_FALSE(stitchUtils_saveJpeg(quadrants(16, 16).data(), 0, 16, dir.file("zero.jpg").c_str()));
}

// ---- remux

TEST(StitchUtils, RemuxAddsTheSourceSoundCutToThePictures) {
    KV_REQUIRE_FIXTURE(source, "stitch/dual_2s.mp4");
    kvtest::TempDir dir;
    struct Case {
        const char* what;
        double seconds;  // of pictures
    } cases[] = {{"whole", 2.0}, {"shorter", 1.0}};
    // Both rounds use the same two file names, so the second also requires the remux to replace an
    // output that already exists.
    for (const Case& c : cases) {
        const std::string pictures = dir.file("pictures.mp4"), out = dir.file("out.mkv");
        ASSERT_EQ(kvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x32:rate=30 -t " +
                              std::to_string(c.seconds) + " -c:v libx264 " + kvtest::shellQuote(pictures)),
                  0);
        ASSERT_TRUE(stitchUtils_remux(source.c_str(), pictures.c_str(), out.c_str())) << c.what;
        EXPECT_EQ(probe("-show_entries stream=codec_name", out), "h264\naac") << c.what;
        std::string packets;
        // Prints one line for each packet, its start and its length in seconds, such as
        // "0.96,0.02".
        kvtest::run("ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                        kvtest::shellQuote(out),
                    &packets);
        double soundEnd = 0;
        for (size_t at = 0; at < packets.size();) {
            const size_t nl = packets.find('\n', at);
            const std::string line = packets.substr(at, nl - at);
            const size_t comma = line.find(',');
            // stod stops at the comma, so the first call reads the start and the second the
            // length: "0.96,0.02" ends at 0.98. Taking the maximum makes the order of the packets
            // irrelevant.
            if (comma != std::string::npos) soundEnd = std::max(soundEnd, std::stod(line) + std::stod(line.substr(comma + 1)));
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        // The margin allows for sound being stored in packets of a fixed length, which need not
        // end exactly with the last picture.
        EXPECT_NEAR(soundEnd, c.seconds, 0.1) << c.what;
        // At 30 pictures a second, 2.0 seconds give 60 and 1.0 gives 30: no picture may be lost
        // when the sound is added.
        EXPECT_EQ(probe("-count_frames -select_streams v:0 -show_entries stream=nb_read_frames", out),
                  std::to_string(static_cast<int>(c.seconds * 30)))
            << c.what;
    }
    // A sound source without sound: the pictures alone.
    const std::string pictures = dir.file("pictures.mp4"), out = dir.file("alone.mp4");
    // Uses the silent clip left by the last round as both sound source and pictures.
    ASSERT_TRUE(stitchUtils_remux(pictures.c_str(), pictures.c_str(), out.c_str()));
    EXPECT_EQ(probe("-show_entries stream=codec_name", out), "h264");
    // Failures are told.
    EXPECT_FALSE(stitchUtils_remux(source.c_str(), dir.file("absent.mp4").c_str(), dir.file("x.mp4").c_str()));
    // Both inputs exist here, so only the missing output folder can cause the failure.
    EXPECT_FALSE(stitchUtils_remux(source.c_str(), pictures.c_str(), dir.file("no/folder/x.mp4").c_str()));
}

TEST(StitchUtils, TemporaryFilesAreNewAndInTheTemporaryFolder) {
    const std::string a = stitchUtils_tempFile(".MP4"), b = stitchUtils_tempFile(".MP4");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // temp_directory_path() follows TMPDIR on POSIX systems, so a test that points TMPDIR at its
    // own folder can look for these files there.
    EXPECT_EQ(std::filesystem::path(a).parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(std::filesystem::path(a).extension(), ".MP4");
    // The call creates the file as well as naming it, so the caller has to remove it even if it
    // never writes to it.
    EXPECT_TRUE(std::filesystem::exists(a));
    std::filesystem::remove(a);
    std::filesystem::remove(b);
}
