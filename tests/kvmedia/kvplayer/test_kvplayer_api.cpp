// The player object's state machine and request queue, driven with a message
// loop that the test can hold at a gate, so that requests can be looked at
// while they wait in the queue.
#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "kvmedia/kvplayer/ffp_stream.h"
#include "kvmedia/kvplayer/kv_pipeline_desktop.h"
#include "tests/kvmedia/kvplayer/player_session.h"

using namespace kvplayertest;

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable cond;
    bool open = true;
    int waiting = 0;                // the loop stands at the gate
    std::vector<Msg> seen;          // every message the loop was given
    std::atomic<int> pictures{0};
    // When set: each picture's arrival and the target delay the core had
    // computed for it.
    FFPlayer *timed = nullptr;
    std::vector<Clock::time_point> arrivals;
    std::vector<float> delays;
};

Gate *g_gate = nullptr;

int gated_loop(KvMediaPlayer *mp)
{
    Gate *gate = g_gate;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->waiting = 1;
            gate->cond.notify_all();
            gate->cond.wait(lock, [&] { return gate->open; });
            gate->waiting = 0;
        }
        Message msg;
        int ret = kvmp_get_msg(mp, &msg, 1);
        if (ret < 0)
            break;
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->seen.push_back({ msg.what, msg.param1, msg.param2 });
        gate->cond.notify_all();
    }
    kvmp_dec_ref_p(&mp);
    return 0;
}

int count_picture(void *userdata, SDL_VoutOverlay *)
{
    Gate *gate = static_cast<Gate *>(userdata);
    gate->pictures++;
    if (gate->timed) {
        float delay = ffp_load_float(&gate->timed->stat.avdelay);
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->arrivals.push_back(Clock::now());
        gate->delays.push_back(delay);
    }
    return 0;
}

class KvPlayerApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        globalSetUp();
        g_gate = &gate;
        mp = kvmp_create(gated_loop);
        ASSERT_NE(mp, nullptr);
        FFPlayer *ffp = kvmp_get_ffplayer(mp);
        ffp->vout = SDL_Vout_CreateWin();
        ffp->pipeline = ffpipeline_create_from_win(ffp);
        SDL_Vout_SetDisplayHook(&gate, ffp->vout, count_picture);
    }
    void TearDown() override
    {
        openGate();
        kvmp_stop(mp);
        kvmp_shutdown(mp);
        kvmp_wait_msg_thread(mp);
        kvmp_dec_ref_p(&mp);
        g_gate = nullptr;
    }

    void openGate()
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
        gate.cond.notify_all();
    }
    // Closes the gate and, when the loop runs, waits until it stands there.
    void holdLoop(bool running = true)
    {
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.open = false;
        }
        if (!running)
            return;
        // Wake a loop that waits inside the queue.
        ffp_notify_msg1(kvmp_get_ffplayer(mp), FFP_MSG_FLUSH);
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.cond.wait_for(lock, std::chrono::seconds(5), [&] { return gate.waiting == 1; }));
    }
    bool waitSeen(int what, double seconds, int times = 1)
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        return gate.cond.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return countOf(gate.seen, what) >= times; });
    }
    int seenCount(int what)
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        return countOf(gate.seen, what);
    }
    bool waitState(int state)
    {
        return kvtest::waitFor([&] { return kvmp_get_state(mp) == state; });
    }
    // Queued messages of one kind, with their first parameters.
    std::vector<int> queued(int what)
    {
        MessageQueue *q = &kvmp_get_ffplayer(mp)->msg_queue;
        std::vector<int> params;
        SDL_LockMutex(q->mutex);
        for (Message *m = q->first_msg; m; m = m->next)
            if (m->what == what)
                params.push_back(m->param1);
        SDL_UnlockMutex(q->mutex);
        return params;
    }

    Gate gate;
    KvMediaPlayer *mp = nullptr;
};

TEST_F(KvPlayerApi, RequestsRefusedByState)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    struct Case {
        const char *name;
        int (*call)(KvMediaPlayer *);
    } idle_cases[] = {
        { "stop", kvmp_stop },
        { "start", kvmp_start },
        { "pause", kvmp_pause },
        { "prepare", kvmp_prepare_async },
        { "seek", [](KvMediaPlayer *p) { return kvmp_seek_to(p, 100); } },
    };
    for (const auto &c : idle_cases)
        EXPECT_EQ(c.call(mp), KVMP_ERROR_STATE) << c.name << " on an idle player";
    EXPECT_EQ(kvmp_get_state(mp), MP_STATE_IDLE);

    ASSERT_EQ(kvmp_set_data_source(mp, clip.c_str()), 0);
    EXPECT_EQ(kvmp_get_state(mp), MP_STATE_INITIALIZED);
    EXPECT_EQ(kvmp_stop(mp), KVMP_ERROR_STATE);
    EXPECT_EQ(kvmp_start(mp), KVMP_ERROR_STATE);

    // The loop is held: the player stays in preparing until it drains 200.
    holdLoop(false);
    ASSERT_EQ(kvmp_prepare_async(mp), 0);
    EXPECT_EQ(kvmp_get_state(mp), MP_STATE_ASYNC_PREPARING);
    EXPECT_EQ(kvmp_start(mp), KVMP_ERROR_STATE);
    EXPECT_EQ(kvmp_pause(mp), KVMP_ERROR_STATE);
    EXPECT_EQ(kvmp_seek_to(mp, 500), KVMP_ERROR_STATE);
    EXPECT_EQ(kvmp_set_data_source(mp, clip.c_str()), KVMP_ERROR_STATE);
    EXPECT_EQ(kvmp_prepare_async(mp), KVMP_ERROR_STATE);
    EXPECT_TRUE(kvtest::waitFor([&] { return !queued(FFP_MSG_PREPARED).empty(); }));
    EXPECT_EQ(kvmp_get_state(mp), MP_STATE_ASYNC_PREPARING);

    openGate();
    ASSERT_TRUE(waitSeen(FFP_MSG_PREPARED, 10));
    EXPECT_TRUE(waitState(MP_STATE_PREPARED));
    // Playback began all the same: the core starts on prepared.
    EXPECT_TRUE(kvtest::waitFor([&] { return gate.pictures.load() >= 5; }));
    EXPECT_TRUE(kvmp_is_playing(mp));

    EXPECT_EQ(kvmp_stop(mp), 0);
    EXPECT_EQ(kvmp_get_state(mp), MP_STATE_STOPPED);
    EXPECT_FALSE(kvmp_is_playing(mp));
    EXPECT_EQ(kvmp_start(mp), KVMP_ERROR_STATE);
}

TEST_F(KvPlayerApi, QueuedRequestsCollapseAndTwoQuickSeeksKeepTheLast)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    ASSERT_EQ(kvmp_set_data_source(mp, clip.c_str()), 0);
    ASSERT_EQ(kvmp_prepare_async(mp), 0);
    ASSERT_TRUE(waitSeen(FFP_MSG_PREPARED, 10));
    ASSERT_TRUE(waitState(MP_STATE_PREPARED));

    holdLoop();
    EXPECT_EQ(kvmp_pause(mp), 0);
    EXPECT_EQ(kvmp_start(mp), 0);
    EXPECT_TRUE(queued(FFP_REQ_PAUSE).empty());
    EXPECT_EQ(queued(FFP_REQ_START).size(), 1u);

    EXPECT_EQ(kvmp_seek_to(mp, 500), 0);
    EXPECT_EQ(kvmp_seek_to(mp, 1000), 0);
    EXPECT_EQ(queued(FFP_REQ_SEEK), std::vector<int>{ 1000 });
    EXPECT_EQ(kvmp_get_current_position(mp), 1000);

    openGate();
    ASSERT_TRUE(waitSeen(FFP_MSG_SEEK_COMPLETE, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // negative check: no second completion
    EXPECT_EQ(seenCount(FFP_MSG_SEEK_COMPLETE), 1);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        for (const auto &m : gate.seen) {
            if (m.what == FFP_MSG_SEEK_COMPLETE) {
                EXPECT_EQ(m.p1, 1000);
                EXPECT_GE(m.p2, 0);
            }
            EXPECT_NE(m.what, FFP_REQ_SEEK) << "requests are consumed inside the player";
        }
    }
    EXPECT_TRUE(waitState(MP_STATE_STARTED));
    long position = kvmp_get_current_position(mp);
    EXPECT_GE(position, 900);
    EXPECT_LE(position, 2600);
}

TEST_F(KvPlayerApi, StartAfterCompletionRestartsFromTheBeginning)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    // Statistics on and a small read-ahead: reading follows playback, so the
    // per-second read statistics (800) are posted.
    kvmp_set_option(mp, FFP_OPT_CATEGORY_PLAYER, "kavo_show_statistics", "true");
    kvmp_set_option(mp, FFP_OPT_CATEGORY_PLAYER, "max-buffer-size", "4000");
    ASSERT_EQ(kvmp_set_data_source(mp, clip.c_str()), 0);
    ASSERT_EQ(kvmp_prepare_async(mp), 0);
    ASSERT_TRUE(waitSeen(FFP_MSG_COMPLETED, 20));
    ASSERT_TRUE(waitState(MP_STATE_COMPLETED));
    EXPECT_EQ(gate.pictures.load(), 75);
    EXPECT_GE(seenCount(FFP_MSG_VIDEO_READ_STATISTICS), 1);

    ASSERT_EQ(kvmp_start(mp), 0);
    EXPECT_TRUE(waitState(MP_STATE_STARTED));
    ASSERT_TRUE(waitSeen(FFP_MSG_COMPLETED, 20, 2));
    EXPECT_EQ(gate.pictures.load(), 150);
    EXPECT_EQ(kvmp_get_state(mp), MP_STATE_COMPLETED);
}

// "timeout" is dropped for RTMP and RTSP addresses, except for the camera's
// recorded files; URLs from 1024 characters on are reported as too long.
TEST_F(KvPlayerApi, AddressRulesAtPrepare)
{
    ffp_set_camera_ap_rtsp_root("rtsp://127.0.0.1:9/");
    struct Case {
        std::string url;
        bool keeps_timeout;
        bool too_long;
    } cases[] = {
        { "rtsp://127.0.0.1:9/live", false, false },
        { "rtmp://127.0.0.1:9/live/x", false, false },
        { "rtsp://127.0.0.1:9/tmp/rec.mp4", true, false },
        { "/nonexistent/" + std::string(1023 - 13, 'a'), true, false },
        { "/nonexistent/" + std::string(1024 - 13, 'a'), true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        ASSERT_EQ(c.url.size() >= 1024, c.too_long);
        PrintLog::get().clear();
        kvmp_set_option(mp, FFP_OPT_CATEGORY_FORMAT, "timeout", "1000000");
        ASSERT_EQ(kvmp_set_data_source(mp, c.url.c_str()), 0);
        ASSERT_EQ(kvmp_prepare_async(mp), 0);
        FFPlayer *ffp = kvmp_get_ffplayer(mp);
        SDL_LockMutex(mp->mutex);
        bool has_timeout = av_dict_get(ffp->format_opts, "timeout", NULL, 0) != nullptr;
        SDL_UnlockMutex(mp->mutex);
        EXPECT_EQ(has_timeout, c.keeps_timeout);
        EXPECT_EQ(PrintLog::get().containsPart("ffp_prepare_async_l too long url"), c.too_long);
        ASSERT_TRUE(waitSeen(FFP_MSG_ERROR, 10));
        EXPECT_EQ(kvmp_stop(mp), 0);
        kvmp_shutdown(mp);
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.seen.clear();
    }
    ffp_set_camera_ap_rtsp_root(nullptr);
}

// An audio decoder that refuses the stream (a real decoder forced by name
// that cannot take AAC) leaves the medium as if it had no sound: the pictures
// keep their own pace instead of waiting for a frozen audio clock, and the
// medium completes.
TEST_F(KvPlayerApi, RefusedAudioDecoderLeavesThePicturesPlayingToTheEnd)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    if (!avcodec_find_decoder_by_name("dsd_lsbf"))
        KV_SKIP_MISSING("this FFmpeg build has no dsd_lsbf decoder");
    FFPlayer *ffp = kvmp_get_ffplayer(mp);
    ffp->audio_codec_name = av_strdup("dsd_lsbf");
    gate.timed = ffp;
    ASSERT_EQ(kvmp_set_data_source(mp, clip.c_str()), 0);
    ASSERT_EQ(kvmp_prepare_async(mp), 0);
    ASSERT_TRUE(waitSeen(FFP_MSG_COMPLETED, 30));

    EXPECT_EQ(gate.pictures.load(), 75);
    EXPECT_EQ(seenCount(FFP_MSG_AUDIO_RENDERING_START), 0);
    // Sound is given up without the video decoder's refusal code.
    EXPECT_EQ(seenCount(FFP_MSG_ERROR), 0);
    EXPECT_EQ(kvmp_get_property_int64(mp, FFP_PROP_INT64_SELECTED_AUDIO_STREAM, -2), -1);

    std::vector<Clock::time_point> arrivals;
    std::vector<float> delays;
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        arrivals = gate.arrivals;
        delays = gate.delays;
    }
    ASSERT_EQ(arrivals.size(), 75u);
    // Never faster than the pictures' own times (74 intervals of 1/30 s) ...
    double span = std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();
    EXPECT_GE(span, 74 / 30.0 * 0.9);
    // ... and paced at one picture time each, not the doubled delay a frozen
    // master clock gives (the target delay does not depend on load).
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[delays.size() / 2], 1.5 / 30) << "median target delay";
}

// A stop from the message loop racing a release on another thread: both
// shut the medium down at once, and it is closed exactly once.
TEST_F(KvPlayerApi, TwoShutdownsAtOnceCloseTheMediumOnce)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        const int before = gate.pictures.load();
        ASSERT_EQ(kvmp_set_data_source(mp, clip.c_str()), 0);
        ASSERT_EQ(kvmp_prepare_async(mp), 0);
        ASSERT_TRUE(kvtest::waitFor([&] { return gate.pictures.load() >= before + 3; }));

        std::atomic<int> ready{0};
        auto together = [&] {
            ready++;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread fromLoop([&] {
            together();
            kvmp_stop(mp);
            kvmp_shutdown_l(mp);
        });
        std::thread release([&] {
            together();
            kvmp_shutdown(mp);
        });
        fromLoop.join();
        release.join();
        EXPECT_EQ(kvmp_get_ffplayer(mp)->is, nullptr);
        EXPECT_EQ(kvmp_get_state(mp), MP_STATE_STOPPED);
    }
}

TEST_F(KvPlayerApi, StoppedPlayerPreparesAgain)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/av.mp4");
    ASSERT_EQ(kvmp_set_data_source(mp, clip.c_str()), 0);
    ASSERT_EQ(kvmp_prepare_async(mp), 0);
    ASSERT_TRUE(waitSeen(FFP_MSG_PREPARED, 10));
    ASSERT_EQ(kvmp_stop(mp), 0);
    kvmp_shutdown(mp);
    ASSERT_EQ(kvmp_prepare_async(mp), 0);
    ASSERT_TRUE(waitSeen(FFP_MSG_COMPLETED, 20));
    EXPECT_EQ(seenCount(FFP_MSG_PREPARED), 2);
}

}  // namespace
