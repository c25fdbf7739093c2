// The decoder wrapper end to end on a generated clip whose pictures carry
// their own number in the luma: every picture reaches the frame callback in
// order, messages arrive in order, pause/seek/loop, media information,
// hardware decoder fallback on a machine without those decoders' devices,
// broken inputs, and the NULL-handle answers.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/common/broken_media.h"
#include "kvmedia/kvplayer/ffplayer.h"
#include "tests/kvmedia/kvplayer/player_session.h"

extern "C" {
#include <libavutil/time.h>
}

using namespace kvplayertest;

namespace {

const int kClipFrames = 75;       // 2.5 s at 30 pictures a second
const int kClipDurationMs = 2500;

// Expects indices 0..count-1 repeated `rounds` times, in order.
void expectWholeClip(const std::vector<int> &frames, int rounds)
{
    ASSERT_EQ((int)frames.size(), kClipFrames * rounds);
    for (int i = 0; i < (int)frames.size(); i++)
        ASSERT_EQ(frames[i], i % kClipFrames) << "picture " << i;
}

bool isRequestCode(int what)
{
    return what == FFP_REQ_START || what == FFP_REQ_PAUSE || what == FFP_REQ_SEEK;
}

TEST(KvFfDecoderPlay, EveryPictureInOrderAndMessagesInOrder)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    Session s;
    s.readPositionInFrames = true;
    // Statistics on: message 800 is posted by the core but never forwarded.
    ASSERT_EQ(kvFfDecoder_setOption(s.dec, OPT_CATEGORY_PLAYER, "kavo_show_statistics", "true"), 0);
    ASSERT_EQ(kvFfDecoder_setOption(s.dec, OPT_CATEGORY_PLAYER, "max-buffer-size", "4000"), 0);
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10));
    EXPECT_EQ(kvFfDecoder_start(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_COMPLETED, 20));

    expectWholeClip(s.frameIndices(), 1);
    EXPECT_EQ(s.lastFrame.width, 160);
    EXPECT_EQ(s.lastFrame.height, 120);
    EXPECT_EQ(s.lastFrame.format, KV_FRAME_FORMAT_YUV420P);
    EXPECT_EQ(s.lastFrame.planes, 3);
    EXPECT_GE(s.lastFrame.linesizes[0], 160);

    int prepared = s.firstIndexOf(FFP_MSG_PREPARED);
    int video = s.firstIndexOf(FFP_MSG_VIDEO_RENDERING_START);
    int audio = s.firstIndexOf(FFP_MSG_AUDIO_RENDERING_START);
    int completed = s.firstIndexOf(FFP_MSG_COMPLETED);
    EXPECT_LT(s.firstIndexOf(FFP_MSG_VIDEO_SIZE_CHANGED), prepared);
    EXPECT_LT(prepared, video);
    EXPECT_LT(prepared, audio);
    EXPECT_LT(video, completed);
    EXPECT_LT(audio, completed);
    EXPECT_EQ(s.countMsg(FFP_MSG_COMPLETED), 1);
    EXPECT_EQ(s.countMsg(FFP_MSG_ERROR), 0);
    for (const auto &m : s.messages()) {
        EXPECT_NE(m.what, FFP_MSG_VIDEO_READ_STATISTICS);
        EXPECT_FALSE(isRequestCode(m.what)) << m.what;
    }

    EXPECT_NEAR(kvFfDecoder_getDuration(s.dec), kClipDurationMs, 60);
    // Positions read inside the frame callback never go back, stay in range,
    // and follow the pictures: the pictures wait for the sound clock, so the
    // position is never far behind the picture being handed over (under load
    // pictures come late, which only puts the position ahead of them).
    int last = -1;
    int behind = 0;
    const std::vector<int> frames = s.frameIndices();
    for (size_t i = 0; i < s.positions.size(); i++) {
        int p = s.positions[i];
        EXPECT_GE(p, last);
        EXPECT_LE(p, kClipDurationMs + 200);
        behind = std::max(behind, frames[i] * 1000 / 30 - p);
        last = p;
    }
    // Tens of milliseconds even with the machine busy; a stalled sound
    // thread could only make it grow slowly.
    EXPECT_LE(behind, 500) << "ms the position was behind a picture";
    EXPECT_GT(last, kClipDurationMs - 400);
    EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
    EXPECT_EQ(PrintLog::get().count("kvFfDecoder_stop success.\n") >= 1, true);
}

TEST(KvFfDecoderPlay, PauseResumeAndSeekShowTheTargetPictures)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10));
    ASSERT_TRUE(s.waitFrames(6, 10));

    ASSERT_EQ(kvFfDecoder_pause(s.dec), 0);
    EXPECT_TRUE(kvtest::waitFor([&] { return !kvFfDecoder_isPlaying(s.dec); }));
    // One picture may already be on its way to the host as the pause lands.
    size_t paused_at = s.frameIndices().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // negative check: no more pictures
    EXPECT_LE(s.frameIndices().size(), paused_at + 1) << "pictures kept coming while paused";
    paused_at = s.frameIndices().size();
    ASSERT_LT(paused_at, 45u);

    ASSERT_EQ(kvFfDecoder_start(s.dec), 0);
    ASSERT_TRUE(s.waitFrames(paused_at + 3, 5));

    PrintLog::get().clear();
    ASSERT_EQ(kvFfDecoder_seekTo(s.dec, 1500), 0);
    EXPECT_EQ(PrintLog::get().count("kvmp_seek_to(1500)\n"), 1);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_SEEK_COMPLETE, 10));
    ASSERT_TRUE(s.waitMsg(FFP_MSG_COMPLETED, 20));

    std::vector<int> frames = s.frameIndices();
    // One jump, to the key picture at 1.5 s, and every picture after it.
    size_t jump = 0;
    for (size_t i = 1; i < frames.size(); i++) {
        if (frames[i] != frames[i - 1] + 1) {
            ASSERT_EQ(jump, 0u) << "second discontinuity at " << i;
            jump = i;
        }
    }
    ASSERT_GT(jump, 0u);
    EXPECT_EQ(frames[0], 0);
    EXPECT_EQ(frames[jump], 45);
    EXPECT_EQ(frames.back(), kClipFrames - 1);

    std::vector<Msg> msgs = s.messages();
    bool update = false;
    for (const auto &m : msgs) {
        if (m.what == FFP_MSG_BUFFERING_UPDATE && m.p1 == 0 && m.p2 == 0)
            update = true;
        if (m.what == FFP_MSG_SEEK_COMPLETE)
            break;
    }
    EXPECT_TRUE(update) << "the seek's 502 (0, 0) comes before its 600";
    EXPECT_GE(s.countMsg(FFP_MSG_BUFFERING_START), 1);
    EXPECT_GE(s.countMsg(FFP_MSG_BUFFERING_END), 1);
}

TEST(KvFfDecoderPlay, LoopThreePlaysThreeTimes)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    Session s;
    kvFfDecoder_setOption(s.dec, OPT_CATEGORY_PLAYER, "loop", "3");
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_COMPLETED, 40));
    expectWholeClip(s.frameIndices(), 3);
    EXPECT_EQ(s.countMsg(FFP_MSG_COMPLETED), 1);
}

// Playback time starts when the first picture is on screen: a host that
// needs long for it (a slow first decode has the same effect) finds the clip
// at its start afterwards, the sound having waited, instead of seconds in
// with the pictures rushing to catch up.
TEST(KvFfDecoderClock, PlaybackTimeStartsAtTheFirstPictureShown)
{
    KV_REQUIRE_FIXTURE(generated, "kvffdecoder/av.mp4");
    struct Case {
        const char *name;
        std::string clip;
    } cases[] = { { "clip with sound", generated },
                  { "room clip without sound", kvtest::mediaFile("testRoom1_1920Mono.mp4") } };
    const int kHoldMs = 2500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip.empty())
            continue;
        Session s;
        s.readPositionInFrames = true;
        s.firstFrameHoldMs = kHoldMs;
        ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, c.clip.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitFrames(2, 30));
        std::vector<int> positions;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            positions = s.positions;
        }
        // The second picture is 33 ms into the clip; only a clock that ran
        // while the first was being shown puts it seconds later.
        EXPECT_LT(positions[0], kHoldMs / 2);
        EXPECT_LT(positions[1], kHoldMs / 2);
        EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
    }
}

// The clocks run on by themselves (past the last sample, until the end is
// noticed): the position given out never exceeds the duration.
TEST(KvFfDecoderClock, PositionNeverPassesTheDuration)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    static std::atomic<int64_t> offset{ 0 };
    offset = 0;
    ffp_set_time_source([] { return av_gettime_relative() + offset.load(); });
    {
        Session s;
        ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitFrames(10, 20));
        const int duration = kvFfDecoder_getDuration(s.dec);
        ASSERT_GT(duration, 0);
        // A minute passes at once, as for a clock left running.
        offset += 60 * 1000000LL;
        const int position = kvFfDecoder_getCurrentPosition(s.dec);
        EXPECT_LE(position, duration);
        EXPECT_GE(position, 0);
        s.waitMsg(FFP_MSG_COMPLETED, 20);
        EXPECT_LE(kvFfDecoder_getCurrentPosition(s.dec), duration);
        EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
    }
    ffp_set_time_source(nullptr);
}

TEST(KvFfDecoderMediaInfo, FromTheFileAndEmptyBeforePrepare)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    Session s;
    kvFfDecoderMediaInfo info;
    memset(&info, 0x5a, sizeof(info));
    ASSERT_EQ(kvFfDecoder_getMediaInfo(s.dec, &info), 0);
    kvFfDecoderMediaInfo zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&info, &zero, sizeof(info)), 0);

    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10));
    ASSERT_EQ(kvFfDecoder_getMediaInfo(s.dec, &info), 0);
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.fps_num, 30);
    EXPECT_EQ(info.fps_den, 1);
    EXPECT_EQ(info.sample_rate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(info.duration, kClipDurationMs, 60);
    EXPECT_STREQ(info.video_codec_name, "h264");
    EXPECT_STREQ(info.audio_codec_name, "aac");
    EXPECT_STREQ(info.lens_param, "6_1_2_3_4.5");
    EXPECT_STREQ(info.device_sn, "KV123456");
    EXPECT_STREQ(info.cdn_ip, "127.0.0.1");
    EXPECT_GT(info.audio_bitrate, 0);
    EXPECT_TRUE(PrintLog::get().containsPart("meta: 6_1_2_3_4.5"));
}

TEST(KvFfDecoderMediaInfo, LongTextsAreCutToTheirFields)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/longtags.mp4");
    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10));
    kvFfDecoderMediaInfo info;
    memset(&info, 0x5a, sizeof(info));
    ASSERT_EQ(kvFfDecoder_getMediaInfo(s.dec, &info), 0);
    // 200 and 1600 characters: cut to the field size less the terminator.
    EXPECT_EQ(strlen(info.device_sn), sizeof(info.device_sn) - 1);
    EXPECT_EQ(std::string(info.device_sn), std::string(sizeof(info.device_sn) - 1, 'S'));
    EXPECT_EQ(strlen(info.lens_param), sizeof(info.lens_param) - 1);
    EXPECT_EQ(std::string(info.lens_param, 4), "6_6_");
    EXPECT_EQ(info.cdn_ip[0], '\0');
    EXPECT_EQ(info.width, 64);
}

// A stopped handle opened again on another medium describes only that medium:
// nothing of the first one's streams or tags is left behind.
TEST(KvFfDecoderMediaInfo, ASecondMediumReplacesTheFirst)
{
    KV_REQUIRE_FIXTURE(first, "kvffdecoder/av.mp4");
    KV_REQUIRE_FIXTURE(second, "kvffdecoder/yuv444p10.mp4");
    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, first.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10));
    ASSERT_EQ(kvFfDecoder_stop(s.dec), 0);

    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, second.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10, 2));
    kvFfDecoderMediaInfo info;
    ASSERT_EQ(kvFfDecoder_getMediaInfo(s.dec, &info), 0);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.sample_rate, 0);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.audio_bitrate, 0);
    EXPECT_STREQ(info.audio_codec_name, "");
    EXPECT_STREQ(info.lens_param, "");
    EXPECT_STREQ(info.device_sn, "");
    EXPECT_NEAR(info.duration, 500, 60);
}

TEST(KvFfDecoderFrames, TenBitFourFourFourPicturesCarryFormat61)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/yuv444p10.mp4");
    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_COMPLETED, 15));
    EXPECT_EQ((int)s.frameIndices().size(), 5);
    EXPECT_EQ(s.lastFrame.format, KV_FRAME_FORMAT_YUV444P10LE);
    EXPECT_EQ(s.lastFrame.planes, 3);
    EXPECT_GE(s.lastFrame.linesizes[0], 64 * 2);
    EXPECT_GE(s.lastFrame.linesizes[2], 64 * 2);
}

// h264_cuvid and h264_qsv are both in Debian's FFmpeg; without their devices
// the first cannot be opened and the second refuses every packet. Each is
// reported as -400; a new handle in software then plays the clip.
TEST(KvFfDecoderFallback, HardwareDecodersReportNotSupportedThenSoftwarePlays)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    for (const char *name : { "h264_cuvid", "h264_qsv" }) {
        SCOPED_TRACE(name);
        Session hw(name);
        ASSERT_EQ(kvFfDecoder_setDataSource(hw.dec, clip.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(hw.dec), 0);
        ASSERT_TRUE(hw.waitMsg(FFP_MSG_ERROR, 15));
        EXPECT_TRUE(holds(hw.messages(), FFP_MSG_ERROR, FFP_ERROR_NOT_SUPPORT));
        EXPECT_EQ(hw.frameIndices().size(), 0u);
        EXPECT_EQ(kvFfDecoder_stop(hw.dec), 0);
    }
    Session sw;
    ASSERT_EQ(kvFfDecoder_setDataSource(sw.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(sw.dec), 0);
    ASSERT_TRUE(sw.waitMsg(FFP_MSG_COMPLETED, 20));
    expectWholeClip(sw.frameIndices(), 1);
    EXPECT_EQ(sw.countMsg(FFP_MSG_ERROR), 0);
}

TEST(KvFfDecoderFallback, UnknownDecoderNameIsNotSupported)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    PrintLog::get().clear();
    Session s("kv_no_such_decoder");
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_ERROR, 10));
    EXPECT_EQ(s.messages().size() > 0, true);
    EXPECT_TRUE(holds(s.messages(), FFP_MSG_ERROR, FFP_ERROR_NOT_SUPPORT));
}

// Inputs that cannot be opened: prepare itself succeeds (it is asynchronous),
// then the error arrives, nothing is prepared, and no thread outlives release.
TEST(KvFfDecoderBroken, MissingAndGarbageFilesFailWithAnError)
{
    KV_REQUIRE_FIXTURE(garbage, "kvffdecoder/garbage.mp4");
    globalSetUp();
    const int baseline = threadCount();
    struct Case {
        std::string path;
    } cases[] = { { "/nonexistent/kv/missing.mp4" }, { garbage } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        {
            Session s;
            ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, c.path.c_str()), 0);
            ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
            ASSERT_TRUE(s.waitMsg(FFP_MSG_ERROR, 10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // negative check: nothing follows the error
            EXPECT_EQ(s.countMsg(FFP_MSG_PREPARED), 0);
            EXPECT_EQ(s.frameIndices().size(), 0u);
            EXPECT_FALSE(kvFfDecoder_isPlaying(s.dec));
            // Released without stop: the loop and the medium end all the same.
        }
        EXPECT_EQ(settleThreads(baseline), baseline);
    }
}

// How many printed lines hold `part`.
int printedLinesWith(const std::string &part)
{
    PrintLog &log = PrintLog::get();
    std::lock_guard<std::mutex> lock(log.mutex);
    int n = 0;
    for (const auto &line : log.lines)
        n += line.find(part) != std::string::npos;
    return n;
}

// A clip cut short after its index: what can be read plays, then the end of
// the readable data ends playback like the end of the clip (completion, or
// an error), soon, and the demuxer's complaint is not repeated for every
// missing sample.
TEST(KvFfDecoderDamaged, CutShortFileEndsPlayback)
{
    KV_REQUIRE_FIXTURE(generated, "kvffdecoder/av.mp4");
    struct Case {
        const char *name;
        std::string clip;
        bool numbered;   // pictures carry their number in the luma
    } cases[] = { { "generated clip with sound", generated, true },
                  { "room clip without sound", kvtest::mediaFile("testRoom1_1920Mono.mp4"), false } };
    kvtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip.empty())
            continue;  // outside media absent
        const std::string cut = dir.file(std::string(c.name) + ".mp4");
        ASSERT_TRUE(kvtest::cutFrontIndexCopy(c.clip, 0.6, cut));
        PrintLog::get().clear();
        Session s;
        ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, cut.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 15));
        const int duration = kvFfDecoder_getDuration(s.dec);
        ASSERT_GT(duration, 0);
        // Playing the readable part takes well under the whole duration;
        // the rest of the wait is room for a busy machine.
        std::unique_lock<std::mutex> lock(s.mutex);
        bool ended = s.cond.wait_for(lock, std::chrono::milliseconds(duration + 20000), [&] {
            return countOf(s.msgs, FFP_MSG_COMPLETED) + countOf(s.msgs, FFP_MSG_ERROR) > 0;
        });
        lock.unlock();
        ASSERT_TRUE(ended) << "still playing at " << kvFfDecoder_getCurrentPosition(s.dec) << " ms of "
                           << duration;
        EXPECT_EQ(s.countMsg(FFP_MSG_COMPLETED) + s.countMsg(FFP_MSG_ERROR), 1);
        EXPECT_FALSE(kvFfDecoder_isPlaying(s.dec));
        const std::vector<int> frames = s.frameIndices();
        EXPECT_GT(frames.size(), 10u);
        if (c.numbered) {
            for (size_t i = 0; i < frames.size(); i++)
                ASSERT_EQ(frames[i], (int)i) << "picture " << i;
        }
        EXPECT_LE(printedLinesWith("partial file"), 5);
        EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
    }
}

// An index that points at the wrong bytes: the file opens, no picture ever
// decodes, and that ends in one error, never in a completion (which the
// window would answer by playing the file again).
TEST(KvFfDecoderDamaged, MediumWithoutADecodablePictureFails)
{
    KV_REQUIRE_FIXTURE(generated, "kvffdecoder/av.mp4");
    struct Case {
        const char *name;
        std::string clip;
    } cases[] = { { "generated clip with sound", generated },
                  { "room clip without sound", kvtest::mediaFile("testRoom1_1920Mono.mp4") } };
    kvtest::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip.empty())
            continue;
        const std::string swapped = dir.file(std::string(c.name) + ".mp4");
        ASSERT_TRUE(kvtest::swappedIndexCopy(c.clip, swapped));
        Session s;
        ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, swapped.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 15)) << "the damaged file no longer opens";
        ASSERT_TRUE(s.waitMsg(FFP_MSG_ERROR, 30));
        EXPECT_EQ(s.countMsg(FFP_MSG_COMPLETED), 0);
        EXPECT_EQ(s.frameIndices().size(), 0u);
        EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
    }
}

// A sound sample whose size reads about 512 MB: FFmpeg fails it with "out
// of memory" on every read and never moves past it. What comes before it
// plays, then playback ends in one error, soon: never a completion, never a
// stall with the clock standing still.
TEST(KvFfDecoderDamaged, AReadFailingInPlaceEndsPlaybackInAnError)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    kvtest::TempDir dir;
    const std::string damaged = dir.file("huge_sample.mp4");
    // About 0.9 s into the clip's 2.5 s of sound.
    ASSERT_TRUE(kvtest::hugeSoundSampleCopy(clip, 40, damaged));
    Session s;
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, damaged.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
    ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 15));
    ASSERT_TRUE(s.waitMsg(FFP_MSG_ERROR, 60)) << "still playing at " << kvFfDecoder_getCurrentPosition(s.dec)
                                              << " ms";
    EXPECT_EQ(s.countMsg(FFP_MSG_COMPLETED), 0);
    EXPECT_EQ(s.countMsg(FFP_MSG_ERROR), 1);
    const std::vector<int> frames = s.frameIndices();
    EXPECT_GT(frames.size(), 5u);
    EXPECT_LT(frames.size(), 75u);
    for (size_t i = 0; i < frames.size(); i++)
        ASSERT_EQ(frames[i], (int)i) << "picture " << i;
    EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
}

TEST(KvFfDecoderLifetime, ReleaseWhilePlayingLeavesNoThread)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    globalSetUp();
    const int baseline = threadCount();
    {
        Session s;
        s.readPositionInFrames = true;
        ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitFrames(10, 10));
        EXPECT_GT(threadCount(), baseline);
        // Getters race the shutdown from another thread.
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        std::thread reader([&] {
            while (!done.load()) {
                kvFfDecoder_getCurrentPosition(s.dec);
                kvFfDecoder_getDuration(s.dec);
                ++reads;
            }
        });
        EXPECT_TRUE(kvtest::waitFor([&] { return reads.load() >= 100; }));
        EXPECT_EQ(kvFfDecoder_stop(s.dec), 0);
        done = true;
        reader.join();
    }
    EXPECT_EQ(settleThreads(baseline), baseline);

    {
        Session s;
        ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitFrames(5, 10));
        // Released after prepare without stop.
    }
    EXPECT_EQ(settleThreads(baseline), baseline);
}

// The engine replaces a decoder from inside the message callback: stop and
// release there must neither wait for the calling loop nor leak it.
struct ReplaceInCallback {
    kvFfDecoder *dec = nullptr;
    std::mutex mutex;
    std::condition_variable cond;
    bool released = false;

    static void onMessage(void *opaque, int what, int p1, int)
    {
        auto *self = static_cast<ReplaceInCallback *>(opaque);
        if (what != FFP_MSG_ERROR || p1 != FFP_ERROR_NOT_SUPPORT)
            return;
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->released)
            return;
        kvFfDecoder_stop(self->dec);
        kvFfDecoder_release(self->dec);
        self->released = true;
        self->cond.notify_all();
    }
};

TEST(KvFfDecoderLifetime, ReleaseFromTheMessageCallback)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    globalSetUp();
    const int baseline = threadCount();
    ReplaceInCallback r;
    r.dec = kvFfDecoder_create();
    ASSERT_NE(r.dec, nullptr);
    kvFfDecoderCallbacks cbs{ nullptr, &ReplaceInCallback::onMessage };
    kvFfDecoder_setCallbacks(r.dec, &r, &cbs);
    kvFfDecoder_setVideoCodecName(r.dec, "h264_cuvid");
    ASSERT_EQ(kvFfDecoder_setDataSource(r.dec, clip.c_str()), 0);
    ASSERT_EQ(kvFfDecoder_prepare(r.dec), 0);
    {
        std::unique_lock<std::mutex> lock(r.mutex);
        ASSERT_TRUE(r.cond.wait_for(lock, std::chrono::seconds(15), [&] { return r.released; }));
    }
    EXPECT_EQ(settleThreads(baseline), baseline);
}

TEST(KvFfDecoderHandle, EveryPerHandleCallRefusesNull)
{
    globalSetUp();
    PrintLog::get().clear();
    kvFfDecoderMediaInfo info;
    char *text = nullptr;
    kvFfDecoderCallbacks cbs{};
    struct Case {
        const char *name;
        std::function<double()> call;
    } cases[] = {
        { "release", [] { return kvFfDecoder_release(nullptr); } },
        { "setCallbacks", [&] { return kvFfDecoder_setCallbacks(nullptr, nullptr, &cbs); } },
        { "setDataSource", [] { return kvFfDecoder_setDataSource(nullptr, "x.mp4"); } },
        { "setVideoCodecName", [] { return kvFfDecoder_setVideoCodecName(nullptr, "h264"); } },
        { "setOption", [] { return kvFfDecoder_setOption(nullptr, OPT_CATEGORY_PLAYER, "loop", "1"); } },
        { "setOptionInt", [] { return kvFfDecoder_setOptionInt(nullptr, OPT_CATEGORY_PLAYER, "loop", 1); } },
        { "setSkipFrames", [] { return kvFfDecoder_setSkipFrames(nullptr, 2); } },
        { "prepare", [] { return kvFfDecoder_prepare(nullptr); } },
        { "start", [] { return kvFfDecoder_start(nullptr); } },
        { "pause", [] { return kvFfDecoder_pause(nullptr); } },
        { "stop", [] { return kvFfDecoder_stop(nullptr); } },
        { "seekTo", [] { return kvFfDecoder_seekTo(nullptr, 10); } },
        { "isPlaying", [] { return kvFfDecoder_isPlaying(nullptr) ? 1.0 : -1.0; } },
        { "getCurrentPosition", [] { return kvFfDecoder_getCurrentPosition(nullptr); } },
        { "getDuration", [] { return kvFfDecoder_getDuration(nullptr); } },
        { "getMediaInfo", [&] { return kvFfDecoder_getMediaInfo(nullptr, &info); } },
        { "getVolume", [] { return kvFfDecoder_getVolume(nullptr); } },
        { "setVolume", [] { return kvFfDecoder_setVolume(nullptr, 50.0f); } },
        { "getAudioCodecInfo", [&] { return kvFfDecoder_getAudioCodecInfo(nullptr, &text); } },
        { "getVideoCodecInfo", [&] { return kvFfDecoder_getVideoCodecInfo(nullptr, &text); } },
        { "getPropertyFloat",
          [] { return kvFfDecoder_getPropertyFloat(nullptr, FFP_PROP_FLOAT_VIDEO_DECODE_FRAMES_PER_SECOND, 5.0f); } },
        { "getPropertyLong",
          [] { return (double)kvFfDecoder_getPropertyLong(nullptr, FFP_PROP_INT64_SELECTED_VIDEO_STREAM, 5); } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.call(), -1.0) << c.name;
    EXPECT_EQ(PrintLog::get().count("KvMediaPlayer is NULL.\n"), (int)(sizeof(cases) / sizeof(cases[0])));
}

// The read thread records the codec texts while the user may be reading them.
TEST(KvFfDecoderHandle, CodecTextsCanBeReadWhileMediaOpen)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    Session s;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            char *text = nullptr;
            kvFfDecoder_getVideoCodecInfo(s.dec, &text);
            av_free(text);
            text = nullptr;
            kvFfDecoder_getAudioCodecInfo(s.dec, &text);
            av_free(text);
        }
    });
    ASSERT_EQ(kvFfDecoder_setDataSource(s.dec, clip.c_str()), 0);
    for (int round = 1; round <= 2; round++) {
        ASSERT_EQ(kvFfDecoder_prepare(s.dec), 0);
        ASSERT_TRUE(s.waitMsg(FFP_MSG_PREPARED, 10, round));
        ASSERT_EQ(kvFfDecoder_stop(s.dec), 0);
    }
    done = true;
    reader.join();

    char *video = nullptr;
    char *audio = nullptr;
    ASSERT_EQ(kvFfDecoder_getVideoCodecInfo(s.dec, &video), 0);
    ASSERT_EQ(kvFfDecoder_getAudioCodecInfo(s.dec, &audio), 0);
    EXPECT_STREQ(video, "avcodec, h264");
    EXPECT_STREQ(audio, "avcodec, aac");
    av_free(video);
    av_free(audio);
}

TEST(KvFfDecoderHandle, StopOnIdleFailsAndVolumeIsRemembered)
{
    globalSetUp();
    Session s;
    PrintLog::get().clear();
    EXPECT_EQ(kvFfDecoder_stop(s.dec), -1);
    EXPECT_EQ(PrintLog::get().count("kvFfDecoder_stop failed.\n"), 1);
    EXPECT_EQ(PrintLog::get().count("kvmp_shutdown_l()\n"), 0);
    EXPECT_FLOAT_EQ(kvFfDecoder_getVolume(s.dec), 50.0f);
    EXPECT_EQ(kvFfDecoder_setVolume(s.dec, 20.0f), 0);
    EXPECT_FLOAT_EQ(kvFfDecoder_getVolume(s.dec), 20.0f);
    char *info = nullptr;
    EXPECT_EQ(kvFfDecoder_getVideoCodecInfo(s.dec, &info), 0);
    EXPECT_EQ(info, nullptr);
}

}  // namespace
