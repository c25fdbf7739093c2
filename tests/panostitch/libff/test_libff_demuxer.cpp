// Whole inputs through libff: every frame arrives once, in presentation
// order, and each stream ends exactly once; the clock follows the streams
// the input really has.
#include "panostitch/libff/ff-demuxer.h"

#include "tests/common/broken_media.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What one stream's callbacks saw.
struct StreamLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<double> pts;
    std::vector<int64_t> sequence;
    int width = 0, height = 0;
    int64_t samples = 0;
    int sample_rate = 0;
    int ends = 0;
    int formats = 0;
    int frame_inits = 0;
    int frame_frees = 0;
    bool refuse_format = false;

    // Waits (hang guard only) until the end arrived or n frames were seen.
    bool waitFor(size_t frames = SIZE_MAX) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(60),
                                [&] { return ends > 0 || pts.size() >= frames; });
    }
};

bool onFrame(ff_frame *f, void *opaque) {
    auto *log = static_cast<StreamLog *>(opaque);
    std::lock_guard<std::mutex> l(log->lock);
    if (!f) {
        ++log->ends;
    } else {
        log->pts.push_back(f->pts);
        log->sequence.push_back(f->sequence);
        if (f->frame->nb_samples > 0) {
            log->samples += f->frame->nb_samples;
            log->sample_rate = f->frame->sample_rate;
        } else {
            log->width = f->frame->width;
            log->height = f->frame->height;
        }
    }
    log->changed.notify_all();
    return true;
}

bool onFormat(AVCodecContext *, void *opaque) {
    auto *log = static_cast<StreamLog *>(opaque);
    std::lock_guard<std::mutex> l(log->lock);
    ++log->formats;
    return !log->refuse_format;
}

bool onFrameInit(ff_frame *f, void *opaque) {
    auto *log = static_cast<StreamLog *>(opaque);
    std::lock_guard<std::mutex> l(log->lock);
    if (f && f->frame) ++log->frame_inits;
    return true;
}

bool onFrameFree(ff_frame *, void *opaque) {
    auto *log = static_cast<StreamLog *>(opaque);
    std::lock_guard<std::mutex> l(log->lock);
    ++log->frame_frees;
    return true;
}

class LibffDemuxer : public ::testing::Test {
protected:
    void SetUp() override {
        av_log_set_level(AV_LOG_ERROR);
        demuxer = ff_demuxer_create();
        ASSERT_NE(demuxer, nullptr);
        ff_demuxer_bind_callbacks(&demuxer->video_callbacks, onFrame, onFormat, nullptr, onFrameInit, onFrameFree, &video);
        ff_demuxer_bind_callbacks(&demuxer->audio_callbacks, onFrame, onFormat, nullptr, onFrameInit, onFrameFree, &audio);
    }
    void TearDown() override { ff_demuxer_free(demuxer); }

    // Waits for the demux thread to end, so its choices can be read.
    void waitDemuxEnd() {
        ASSERT_TRUE(kvtest::waitFor([&] { return ff_demuxer_finished(demuxer); }));
    }

    static void expectInOrder(const StreamLog &log) {
        for (size_t i = 1; i < log.pts.size(); ++i) {
            EXPECT_GT(log.pts[i], log.pts[i - 1]) << "frame " << i;
        }
    }

    ff_demuxer *demuxer = nullptr;
    StreamLog video, audio;
};

TEST_F(LibffDemuxer, AudioVideoClipDeliversEveryFrameInOrderThenEndsOnce) {
    KV_REQUIRE_FIXTURE(path, "libff/av_1s.mp4");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(video.waitFor());
    ASSERT_TRUE(audio.waitFor());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("1 s clip delivered in %.2f s\n", seconds);
    waitDemuxEnd();
    // Nothing may follow the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // negative check: no frame, no second end

    std::lock_guard<std::mutex> lv(video.lock), la(audio.lock);
    EXPECT_EQ(video.formats, 1);
    EXPECT_EQ(video.ends, 1);
    ASSERT_EQ(video.pts.size(), 30u);
    expectInOrder(video);
    for (size_t i = 0; i < video.pts.size(); ++i) {
        EXPECT_NEAR(video.pts[i], i / 30.0, 0.002) << "frame " << i;
    }
    // B-frames: presentation order is not decode order, and the sequence
    // numbers follow the pictures through the reordering.
    std::vector<int64_t> sorted = video.sequence;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<int64_t>(i));
    EXPECT_NE(sorted, video.sequence) << "B-frames should be reordered";
    EXPECT_EQ(video.width, 160);
    EXPECT_EQ(video.height, 120);
    EXPECT_EQ(video.frame_inits, 1);

    EXPECT_EQ(audio.ends, 1);
    EXPECT_EQ(audio.sample_rate, 44100);
    EXPECT_NEAR(static_cast<double>(audio.samples), 44100.0, 2048.0);
    expectInOrder(audio);
    EXPECT_EQ(demuxer->clock.sync_type, FF_SYNC_VIDEO_MASTER);
    EXPECT_EQ(ff_demuxer_read_error(demuxer), 0);
}

// A sound sample whose size reads about 512 MB: FFmpeg fails it with "out
// of memory" on every read and never moves past it. The input ends there
// with that error instead of being read again for ever; what came before
// it is delivered and each stream ends once. A picture chunk placed past
// the end of the file reads as the end of the file: the input ends early
// but without an error (what it lacks is for the caller to judge).
TEST_F(LibffDemuxer, AReadFailingInPlaceEndsTheInputWithItsError) {
    KV_REQUIRE_FIXTURE(path, "libff/av_1s.mp4");
    kvtest::TempDir dir;
    const struct Case {
        const char *what;
        bool (*damage)(const std::string &, const std::string &);
        int error;
    } cases[] = {
        {"a huge sound sample",
         [](const std::string &in, const std::string &out) { return kvtest::hugeSoundSampleCopy(in, 20, out); },
         AVERROR(ENOMEM)},
        {"a picture chunk past the end",
         [](const std::string &in, const std::string &out) { return kvtest::pictureChunkPastEndCopy(in, 0.5, out); },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string damaged = dir.file("damaged.mp4");
        ASSERT_TRUE(c.damage(path, damaged));
        StreamLog v, a;
        ff_demuxer *d = ff_demuxer_create();
        ff_demuxer_bind_callbacks(&d->video_callbacks, onFrame, nullptr, nullptr, nullptr, nullptr, &v);
        ff_demuxer_bind_callbacks(&d->audio_callbacks, onFrame, nullptr, nullptr, nullptr, nullptr, &a);
        ASSERT_TRUE(ff_demuxer_open(d, damaged.c_str(), nullptr));
        EXPECT_TRUE(kvtest::waitFor([&] { return ff_demuxer_finished(d); })) << "the input is still being read";
        EXPECT_EQ(ff_demuxer_read_error(d), c.error);
        EXPECT_TRUE(v.waitFor());
        EXPECT_TRUE(a.waitFor());
        ff_demuxer_free(d);
        std::lock_guard<std::mutex> lv(v.lock), la(a.lock);
        EXPECT_EQ(v.ends, 1);
        EXPECT_EQ(a.ends, 1);
        EXPECT_GT(v.pts.size(), 0u);
        EXPECT_LT(v.pts.size(), 30u);
    }
}

// Unpaced, for offline work: the same frames with the same times, each
// handed out as soon as it is decoded. From the first picture to the end,
// paced delivery of the same clip, in the same test, takes about its length;
// unpaced takes a fraction of it.
TEST_F(LibffDemuxer, UnpacedDeliveryHandsOutEveryFrameWithItsTimeAtOnce) {
    KV_REQUIRE_FIXTURE(path, "libff/av_1s.mp4");
    const auto deliver = [&](bool paced, StreamLog &v, StreamLog &a) {
        ff_demuxer *d = ff_demuxer_create();
        d->options.is_paced = paced;
        // Unpaced rings may hold more than one frame.
        d->options.video_frame_queue_size = paced ? 1 : 3;
        ff_demuxer_bind_callbacks(&d->video_callbacks, onFrame, nullptr, nullptr, nullptr, nullptr, &v);
        ff_demuxer_bind_callbacks(&d->audio_callbacks, onFrame, nullptr, nullptr, nullptr, nullptr, &a);
        EXPECT_TRUE(ff_demuxer_open(d, path.c_str(), nullptr));
        EXPECT_TRUE(v.waitFor(1));
        const auto first = std::chrono::steady_clock::now();
        EXPECT_TRUE(v.waitFor());
        EXPECT_TRUE(a.waitFor());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        EXPECT_TRUE(kvtest::waitFor([&] { return ff_demuxer_finished(d); }));
        ff_demuxer_free(d);
        return seconds;
    };
    StreamLog pacedVideo, pacedAudio;
    const double paced = deliver(true, pacedVideo, pacedAudio);
    const double unpaced = deliver(false, video, audio);
    std::printf("1 s clip, first picture to end: %.3f s paced, %.3f s unpaced\n", paced, unpaced);

    // Pictures a second apart: paced delivery would take the clip's 30 s,
    // unpaced delivery waits for none of them. Half the length leaves any
    // machine's decoding far more time than 30 small pictures need.
    KV_REQUIRE_FIXTURE(slowPath, "libff/slow_30s.mp4");
    {
        StreamLog slow;
        ff_demuxer *d = ff_demuxer_create();
        d->options.is_paced = false;
        d->options.video_frame_queue_size = 3;
        ff_demuxer_bind_callbacks(&d->video_callbacks, onFrame, nullptr, nullptr, nullptr, nullptr, &slow);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(ff_demuxer_open(d, slowPath.c_str(), nullptr));
        EXPECT_TRUE(slow.waitFor());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(kvtest::waitFor([&] { return ff_demuxer_finished(d); }));
        ff_demuxer_free(d);
        std::printf("30 s clip of 30 pictures, unpaced: %.3f s\n", seconds);
        std::lock_guard<std::mutex> l(slow.lock);
        EXPECT_EQ(slow.pts.size(), 30u);
        EXPECT_LT(seconds, 15.0) << "unpaced delivery waited for the pictures' times";
    }

    std::lock_guard<std::mutex> lv(video.lock), la(audio.lock);
    EXPECT_EQ(video.ends, 1);
    ASSERT_EQ(video.pts.size(), 30u);
    expectInOrder(video);
    for (size_t i = 0; i < video.pts.size(); ++i) {
        EXPECT_NEAR(video.pts[i], i / 30.0, 0.002) << "frame " << i;
    }
    EXPECT_EQ(audio.ends, 1);
    EXPECT_EQ(audio.samples, pacedAudio.samples);
    expectInOrder(audio);
}

TEST_F(LibffDemuxer, VideoOnlyInputTakesTheVideoClockWhateverWasAsked) {
    KV_REQUIRE_FIXTURE(path, "libff/video_1s.mp4");
    demuxer->clock.sync_type = FF_SYNC_AUDIO_MASTER;
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(video.waitFor());
    waitDemuxEnd();
    EXPECT_EQ(demuxer->clock.sync_type, FF_SYNC_VIDEO_MASTER);
    EXPECT_EQ(demuxer->clock.opaque, demuxer->video_decoder);
    std::lock_guard<std::mutex> lv(video.lock), la(audio.lock);
    EXPECT_EQ(video.pts.size(), 30u);
    EXPECT_EQ(video.ends, 1);
    EXPECT_EQ(audio.formats, 0);
    EXPECT_EQ(audio.ends, 0);
}

TEST_F(LibffDemuxer, AudioOnlyInputTakesTheAudioClock) {
    KV_REQUIRE_FIXTURE(path, "libff/audio_1s.m4a");
    ASSERT_EQ(demuxer->clock.sync_type, FF_SYNC_VIDEO_MASTER);
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(audio.waitFor());
    waitDemuxEnd();
    EXPECT_EQ(demuxer->clock.sync_type, FF_SYNC_AUDIO_MASTER);
    EXPECT_EQ(demuxer->clock.opaque, demuxer->audio_decoder);
    std::lock_guard<std::mutex> la(audio.lock);
    EXPECT_EQ(audio.ends, 1);
    EXPECT_NEAR(static_cast<double>(audio.samples), 44100.0, 2048.0);
    expectInOrder(audio);
}

TEST_F(LibffDemuxer, RefusedVideoDecoderLeavesTheSoundPlayingOnTheAudioClock) {
    KV_REQUIRE_FIXTURE(path, "libff/av_1s.mp4");
    video.refuse_format = true;
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(audio.waitFor());
    waitDemuxEnd();
    EXPECT_EQ(demuxer->video_decoder, nullptr);
    EXPECT_EQ(demuxer->clock.sync_type, FF_SYNC_AUDIO_MASTER);
    std::lock_guard<std::mutex> lv(video.lock), la(audio.lock);
    EXPECT_EQ(video.formats, 1);
    EXPECT_TRUE(video.pts.empty());
    EXPECT_EQ(video.ends, 0);
    EXPECT_EQ(audio.ends, 1);
    EXPECT_NEAR(static_cast<double>(audio.samples), 44100.0, 2048.0);
}

TEST_F(LibffDemuxer, HardwareDecodingFallsBackToSoftwareWithoutADevice) {
    KV_REQUIRE_FIXTURE(path, "libff/video_1s.mp4");
    demuxer->options.is_hw_decoding = true;
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(video.waitFor());
    std::lock_guard<std::mutex> lv(video.lock);
    EXPECT_EQ(video.pts.size(), 30u);
    EXPECT_EQ(video.ends, 1);
    EXPECT_EQ(video.width, 160);
}

TEST_F(LibffDemuxer, LoopingStartsOverAndFreeStopsItMidway) {
    KV_REQUIRE_FIXTURE(path, "libff/video_1s.mp4");
    demuxer->options.is_looping = true;
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(video.waitFor(45));
    {
        std::lock_guard<std::mutex> lv(video.lock);
        ASSERT_GE(video.pts.size(), 45u);
        EXPECT_EQ(video.ends, 0);
        EXPECT_DOUBLE_EQ(video.pts[30], 0.0) << "the second pass starts from the beginning";
        // Each pass counts its packets on from the last.
        EXPECT_GE(video.sequence[30], 30);
    }
    ff_demuxer_free(demuxer);
    demuxer = nullptr;
    std::lock_guard<std::mutex> lv(video.lock);
    EXPECT_EQ(video.ends, 0);
    EXPECT_EQ(video.frame_frees, 1) << "one call per ring slot";
}

TEST_F(LibffDemuxer, FreeWhilePlayingCallsFrameFreeForEveryRingSlot) {
    KV_REQUIRE_FIXTURE(path, "libff/av_1s.mp4");
    ff_demuxer_free(demuxer);
    demuxer = ff_demuxer_create();
    demuxer->options.video_frame_queue_size = 3;
    ff_demuxer_bind_callbacks(&demuxer->video_callbacks, onFrame, nullptr, nullptr, nullptr, onFrameFree, &video);
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(video.waitFor(2));
    ff_demuxer_free(demuxer);
    demuxer = nullptr;
    std::lock_guard<std::mutex> lv(video.lock);
    EXPECT_EQ(video.frame_frees, 3);
}

TEST_F(LibffDemuxer, PictureSizeChangeReinitialisesTheSlotThatReceivesIt) {
    KV_REQUIRE_FIXTURE(path, "libff/size_change.ts");
    ASSERT_TRUE(ff_demuxer_open(demuxer, path.c_str(), nullptr));
    ASSERT_TRUE(video.waitFor());
    std::lock_guard<std::mutex> lv(video.lock);
    EXPECT_EQ(video.pts.size(), 30u);
    EXPECT_EQ(video.frame_inits, 2) << "the first frame and the first larger one";
    EXPECT_EQ(video.width, 320);
    expectInOrder(video);
}

TEST_F(LibffDemuxer, MissingInputFailsTheOpenAndFreesCleanly) {
    kvtest::TempDir dir;
    EXPECT_FALSE(ff_demuxer_open(demuxer, dir.file("absent.mp4").c_str(), nullptr));
    ff_demuxer *other = ff_demuxer_create();
    EXPECT_FALSE(ff_demuxer_open_timeout(other, dir.file("absent.mp4").c_str(), nullptr));
    ff_demuxer_free(other);
}

TEST_F(LibffDemuxer, UnknownInputFormatNameStillProbes) {
    KV_REQUIRE_FIXTURE(path, "libff/video_1s.mp4");
    // The timed open reads without buffering what the probe saw, so a clip
    // this short may lose its opening pictures; it still opens and ends.
    ASSERT_TRUE(ff_demuxer_open_timeout(demuxer, path.c_str(), "no-such-format"));
    ASSERT_TRUE(video.waitFor());
    std::lock_guard<std::mutex> lv(video.lock);
    EXPECT_LE(video.pts.size(), 30u);
    EXPECT_EQ(video.ends, 1);
}

TEST_F(LibffDemuxer, StreamWithoutUsableDecoderEndsTheDemuxThreadAtOnce) {
    // A subtitle-only input: nothing to decode, no frame and no end callback.
    kvtest::TempDir dir;
    const std::string srt = dir.file("only.srt");
    ASSERT_TRUE(kvtest::writeFile(srt, "1\n00:00:00,000 --> 00:00:01,000\nhello\n"));
    ASSERT_TRUE(ff_demuxer_open(demuxer, srt.c_str(), nullptr));
    waitDemuxEnd();
    EXPECT_EQ(demuxer->video_decoder, nullptr);
    EXPECT_EQ(demuxer->audio_decoder, nullptr);
    std::lock_guard<std::mutex> lv(video.lock), la(audio.lock);
    EXPECT_EQ(video.ends + audio.ends, 0);
}

}  // namespace
