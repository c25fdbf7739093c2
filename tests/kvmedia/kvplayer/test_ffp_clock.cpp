// Clocks, picture timing, external-clock speed, audio sample correction,
// pause/resume, the position getter and buffering, with an injected time.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <utility>
#include <vector>

#include "tests/kvmedia/kvplayer/core_messages.h"
#include "kvmedia/kvplayer/ffplayer.h"

namespace {

using kvplayertest::Msgs;

int64_t g_now_us = 0;
int64_t fake_now() { return g_now_us; }
void advance(double seconds) { g_now_us += (int64_t)llround(seconds * 1e6); }

std::vector<int> g_pause_calls;
void record_pause(SDL_Aout *, int on) { g_pause_calls.push_back(on); }

struct State {
    FFPlayer *ffp = nullptr;
    StreamState *is = nullptr;
    AVFormatContext *ic = nullptr;

    State(bool audio, bool video)
    {
        g_now_us = 1000000000LL;
        ffp_set_time_source(fake_now);
        g_pause_calls.clear();
        ffp = ffp_create();
        msg_queue_start(&ffp->msg_queue);
        SDL_Aout *aout = (SDL_Aout *)calloc(1, sizeof(SDL_Aout));
        aout->pause_audio = record_pause;
        ffp->aout = aout;

        is = (StreamState *)av_mallocz(sizeof(StreamState));
        ic = avformat_alloc_context();
        is->ic = ic;
        EXPECT_EQ(packet_queue_init(&is->videoq), 0);
        EXPECT_EQ(packet_queue_init(&is->audioq), 0);
        packet_queue_start(&is->videoq);
        packet_queue_start(&is->audioq);
        drain(&is->videoq);
        drain(&is->audioq);
        ffp_clock_init(&is->vidclk, &is->videoq.serial);
        ffp_clock_init(&is->audclk, &is->audioq.serial);
        ffp_clock_init(&is->extclk, &is->extclk.serial);
        is->play_mutex = SDL_CreateMutex();
        is->av_sync_type = ffp->av_sync_type;
        is->audio_stream = -1;
        is->video_stream = -1;
        if (video) {
            is->video_st = avformat_new_stream(ic, NULL);
            is->video_st->time_base = AVRational{ 1, 90000 };
            is->video_stream = is->video_st->index;
        }
        if (audio) {
            is->audio_st = avformat_new_stream(ic, NULL);
            is->audio_st->time_base = AVRational{ 1, 44100 };
            is->audio_stream = is->audio_st->index;
        }
        is->buffer_indicator_queue = audio ? &is->audioq : &is->videoq;
        is->max_frame_duration = 10.0;
        ffp->is = is;
    }
    ~State()
    {
        packet_queue_destroy(&is->videoq);
        packet_queue_destroy(&is->audioq);
        SDL_DestroyMutexP(&is->play_mutex);
        av_free(is);
        ffp->is = nullptr;
        avformat_free_context(ic);
        ffp_destroy_p(&ffp);
        ffp_set_time_source(NULL);
    }
    static void drain(PacketQueue *q)
    {
        AVPacket *pkt = av_packet_alloc();
        while (packet_queue_get(q, pkt, 0, NULL) == 1)
            av_packet_unref(pkt);
        av_packet_free(&pkt);
    }
    void fill(PacketQueue *q, int n, int size = 100, int64_t duration = 0)
    {
        for (int i = 0; i < n; i++) {
            AVPacket *pkt = av_packet_alloc();
            ASSERT_EQ(av_new_packet(pkt, size), 0);
            pkt->duration = duration;
            ASSERT_EQ(packet_queue_put(q, pkt), 0);
            av_packet_free(&pkt);
        }
    }
    // Messages posted since the last call.
    Msgs messages() { return kvplayertest::takeMessages(&ffp->msg_queue); }
    double now() const { return g_now_us / 1e6; }
};

}  // namespace

TEST(SyncClock, FollowsTimeSpeedPauseAndItsQueueSerial)
{
    State s(true, true);
    SyncClock *c = &s.is->vidclk;
    EXPECT_TRUE(isnan(ffp_clock_get(c)));  // serial -1 against the queue's 1

    ffp_clock_set(c, 5.0, 1);
    EXPECT_DOUBLE_EQ(ffp_clock_get(c), 5.0);
    advance(2.0);
    EXPECT_NEAR(ffp_clock_get(c), 7.0, 1e-6);

    ffp_clock_set_speed(c, 1.5);
    advance(2.0);
    EXPECT_NEAR(ffp_clock_get(c), 10.0, 1e-6);

    c->paused = 1;
    ffp_clock_set(c, 11.0, 1);
    advance(3.0);
    EXPECT_DOUBLE_EQ(ffp_clock_get(c), 11.0);
    c->paused = 0;

    // A seek raises the queue's serial: the clock reads not-a-number until set again.
    ASSERT_EQ(packet_queue_put_flush(&s.is->videoq), 0);
    EXPECT_TRUE(isnan(ffp_clock_get(c)));
    ffp_clock_set(c, 1.0, s.is->videoq.serial);
    EXPECT_DOUBLE_EQ(ffp_clock_get(c), 1.0);

    // The external clock follows a slave only when unset or more than 100 s apart.
    SyncClock *ext = &s.is->extclk;
    ffp_clock_sync_to_slave(ext, c);
    EXPECT_DOUBLE_EQ(ffp_clock_get(ext), 1.0);
    ffp_clock_set(c, 50.0, s.is->videoq.serial);
    ffp_clock_sync_to_slave(ext, c);
    EXPECT_DOUBLE_EQ(ffp_clock_get(ext), 1.0);
    ffp_clock_set(c, 101.5, s.is->videoq.serial);
    ffp_clock_sync_to_slave(ext, c);
    EXPECT_DOUBLE_EQ(ffp_clock_get(ext), 101.5);
}

TEST(SyncClock, MasterChoiceFollowsTheOpenStreams)
{
    struct Case { int sync; bool audio, video; int master; };
    const Case cases[] = {
        { AV_SYNC_AUDIO_MASTER, true, true, AV_SYNC_AUDIO_MASTER },
        { AV_SYNC_AUDIO_MASTER, false, true, AV_SYNC_EXTERNAL_CLOCK },
        { AV_SYNC_VIDEO_MASTER, true, true, AV_SYNC_VIDEO_MASTER },
        { AV_SYNC_VIDEO_MASTER, true, false, AV_SYNC_AUDIO_MASTER },
        { AV_SYNC_EXTERNAL_CLOCK, true, true, AV_SYNC_EXTERNAL_CLOCK },
    };
    for (const Case &c : cases) {
        State s(c.audio, c.video);
        s.is->av_sync_type = c.sync;
        EXPECT_EQ(ffp_get_master_sync_type(s.is), c.master);
        ffp_clock_set(&s.is->audclk, 1.0, 1);
        ffp_clock_set(&s.is->vidclk, 2.0, 1);
        ffp_clock_set(&s.is->extclk, 3.0, s.is->extclk.serial);
        double expect = c.master == AV_SYNC_AUDIO_MASTER ? 1.0 : c.master == AV_SYNC_VIDEO_MASTER ? 2.0 : 3.0;
        EXPECT_DOUBLE_EQ(ffp_get_master_clock(s.is), expect);
    }
}

TEST(SyncClock, TargetDelayTable)
{
    struct Row { double video_minus_audio; double delay; double expected; };
    const Row rows[] = {
        { -0.3, 0.04, 0.0 },     // video late: shown at once
        { 0.3, 0.2, 0.5 },       // video early, long frame: wait the difference
        { 0.3, 0.04, 0.08 },     // video early, short frame: show it twice as long
        { 0.02, 0.04, 0.04 },    // inside the threshold
        { -0.05, 0.2, 0.2 },     // threshold is min(0.1, delay)
        { -0.15, 0.2, 0.05 },
        { 0.11, 0.12, 0.24 },
        { 100.0, 0.04, 0.04 },   // at or beyond 100 s: not corrected
        { -150.0, 0.04, 0.04 },
    };
    for (const Row &r : rows) {
        State s(true, true);
        ffp_clock_set(&s.is->audclk, 10.0, 1);
        ffp_clock_set(&s.is->vidclk, 10.0 + r.video_minus_audio, 1);
        double d = ffp_compute_target_delay(s.ffp, r.delay, s.is);
        EXPECT_NEAR(d, r.expected, 1e-9) << r.video_minus_audio << " / " << r.delay;
        EXPECT_FLOAT_EQ(ffp_get_property_float(s.ffp, FFP_PROP_FLOAT_AVDELAY, -1), (float)r.expected);
        EXPECT_NEAR(ffp_get_property_float(s.ffp, FFP_PROP_FLOAT_AVDIFF, -1), (float)r.video_minus_audio, 1e-5);
    }

    // Video master, or an unset video clock: the nominal delay stands.
    State s(true, true);
    s.is->av_sync_type = AV_SYNC_VIDEO_MASTER;
    ffp_clock_set(&s.is->audclk, 10.0, 1);
    ffp_clock_set(&s.is->vidclk, 11.0, 1);
    EXPECT_DOUBLE_EQ(ffp_compute_target_delay(s.ffp, 0.04, s.is), 0.04);
    EXPECT_FLOAT_EQ(ffp_get_property_float(s.ffp, FFP_PROP_FLOAT_AVDIFF, -1), 0.0f);
    s.is->av_sync_type = AV_SYNC_AUDIO_MASTER;
    ffp_clock_set(&s.is->vidclk, NAN, -1);
    EXPECT_DOUBLE_EQ(ffp_compute_target_delay(s.ffp, 0.04, s.is), 0.04);
}

TEST(SyncClock, ExternalClockSpeedFollowsQueueFill)
{
    struct Row { int video_packets; int steps; double start; double expected; };
    const Row rows[] = {
        { 2, 1, 1.0, 0.999 },
        { 2, 150, 1.0, 0.900 },    // floor
        { 0, 3, 0.95, 0.947 },
        { 11, 1, 1.0, 1.001 },
        { 11, 50, 1.0, 1.010 },    // ceiling
        { 10, 3, 1.005, 1.002 },   // between: back towards 1.0
        { 3, 3, 0.990, 0.993 },
        { 5, 2, 1.0, 1.0 },
    };
    for (const Row &r : rows) {
        State s(false, true);  // a realtime stream without sound
        s.fill(&s.is->videoq, r.video_packets);
        ffp_clock_set(&s.is->extclk, 0.0, s.is->extclk.serial);
        s.is->extclk.speed = r.start;
        for (int i = 0; i < r.steps; i++)
            ffp_check_external_clock_speed(s.is);
        EXPECT_NEAR(s.is->extclk.speed, r.expected, 1e-9) << r.video_packets << " packets";
    }
    // With sound, a starving audio queue slows the clock even when video is full.
    State s(true, true);
    s.fill(&s.is->videoq, 20);
    s.fill(&s.is->audioq, 1);
    ffp_check_external_clock_speed(s.is);
    EXPECT_NEAR(s.is->extclk.speed, 0.999, 1e-9);
}

TEST(SyncClock, AudioSampleCorrection)
{
    // Audio master: never changed, whatever the clocks say.
    {
        State s(true, true);
        s.is->audio_src.freq = 44100;
        s.is->audio_diff_avg_coef = exp(log(0.01) / AUDIO_DIFF_AVG_NB);
        s.is->audio_diff_threshold = 0.05;
        ffp_clock_set(&s.is->audclk, 5.0, 1);
        ffp_clock_set(&s.is->extclk, 1.0, s.is->extclk.serial);
        for (int i = 0; i < 40; i++)
            EXPECT_EQ(ffp_synchronize_audio(s.is, 1024), 1024);
    }
    // External master: 20 measures first, then up to 10 percent either way.
    struct Row { double audio_minus_master; int expected; };
    const Row rows[] = { { 0.5, 1126 }, { -0.5, 921 }, { 0.002, 1024 + (int)(0.002 * 44100) }, { 0.001, 1024 } };
    for (const Row &r : rows) {
        State s(true, true);
        s.is->av_sync_type = AV_SYNC_EXTERNAL_CLOCK;
        s.is->audio_src.freq = 44100;
        s.is->audio_diff_avg_coef = exp(log(0.01) / AUDIO_DIFF_AVG_NB);
        s.is->audio_diff_threshold = 0.0015;
        ffp_clock_set(&s.is->extclk, 10.0, s.is->extclk.serial);
        ffp_clock_set(&s.is->audclk, 10.0 + r.audio_minus_master, 1);
        for (int i = 0; i < AUDIO_DIFF_AVG_NB; i++)
            EXPECT_EQ(ffp_synchronize_audio(s.is, 1024), 1024) << i;
        EXPECT_EQ(ffp_synchronize_audio(s.is, 1024), r.expected) << r.audio_minus_master;
        // A difference of 100 s or more starts the measuring again.
        ffp_clock_set(&s.is->audclk, 200.0, 1);
        EXPECT_EQ(ffp_synchronize_audio(s.is, 1024), 1024);
        EXPECT_EQ(s.is->audio_diff_avg_count, 0);
        EXPECT_EQ(s.is->audio_diff_cum, 0.0);
    }
}

TEST(SyncClock, PauseResumeMovesTheFrameTimerAndPausesTheOutput)
{
    State s(true, true);
    StreamState *is = s.is;
    ffp_clock_set(&is->vidclk, 3.0, 1);
    ffp_clock_set(&is->extclk, 3.0, is->extclk.serial);
    is->frame_timer = s.now();
    double timer_before = is->frame_timer;

    ASSERT_EQ(ffp_pause_l(s.ffp), 0);
    EXPECT_EQ(is->paused, 1);
    EXPECT_EQ(is->pause_req, 1);
    EXPECT_EQ(s.ffp->auto_resume, 0);
    EXPECT_EQ(is->vidclk.paused + is->audclk.paused + is->extclk.paused, 3);
    EXPECT_EQ(ffp_is_paused_l(s.ffp), 1);
    advance(5.0);
    EXPECT_DOUBLE_EQ(ffp_clock_get(&is->extclk), 3.0);

    ASSERT_EQ(ffp_start_l(s.ffp), 0);
    EXPECT_EQ(is->paused, 0);
    EXPECT_EQ(s.ffp->auto_resume, 1);
    EXPECT_NEAR(is->frame_timer - timer_before, 5.0, 1e-6);
    EXPECT_NEAR(ffp_clock_get(&is->vidclk), 3.0, 1e-6);
    advance(1.0);
    EXPECT_NEAR(ffp_clock_get(&is->extclk), 4.0, 1e-6);
    EXPECT_EQ(g_pause_calls, (std::vector<int>{ 1, 0 }));

    // A step resumes for one picture; a pause request then holds again.
    ffp_pause_l(s.ffp);
    SDL_LockMutex(is->play_mutex);
    ffp_step_to_next_frame_l(s.ffp);
    EXPECT_EQ(is->paused, 0);
    EXPECT_EQ(is->step, 1);
    ffp_stream_update_pause_l(s.ffp);  // stepping: stays running
    EXPECT_EQ(is->paused, 0);
    is->step = 0;
    ffp_stream_update_pause_l(s.ffp);
    EXPECT_EQ(is->paused, 1);
    SDL_UnlockMutex(is->play_mutex);
}

// The sound clock across a pause: the user's, or the clocks' wait for late
// pictures. The output calls back nothing while paused; its last reading
// before the pause (here 20 ms before it) must neither hold the clock back
// at the pause nor put it ahead by the pause's length at the resume.
TEST(SyncClock, TheSoundClockGoesOnFromWhereAPauseHeldIt)
{
    const struct {
        const char *name;
        void (*pause)(FFPlayer *, int on);
    } ways[] = {
        {"user", [](FFPlayer *ffp, int on) { on ? ffp_pause_l(ffp) : ffp_start_l(ffp); }},
        {"late pictures",
         [](FFPlayer *ffp, int on) {
             SDL_LockMutex(ffp->is->play_mutex);
             ffp->is->pictures_late = on;
             ffp_stream_update_pause_l(ffp);
             SDL_UnlockMutex(ffp->is->play_mutex);
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        State s(true, true);
        StreamState *is = s.is;
        ASSERT_EQ(ffp_get_master_sync_type(is), AV_SYNC_AUDIO_MASTER);
        // The output's callback: 3 s of sound heard now.
        ffp_clock_set_at(&is->audclk, 3.0, is->audioq.serial, s.now());
        advance(0.02);
        way.pause(s.ffp, 1);
        ASSERT_EQ(is->paused, 1);
        EXPECT_NEAR(ffp_clock_get(&is->audclk), 3.02, 1e-6);
        advance(0.46);
        EXPECT_NEAR(ffp_get_master_clock(is), 3.02, 1e-6);
        way.pause(s.ffp, 0);
        ASSERT_EQ(is->paused, 0);
        EXPECT_NEAR(ffp_get_master_clock(is), 3.02, 1e-6) << "right after the resume";
        advance(0.5);
        EXPECT_NEAR(ffp_get_master_clock(is), 3.52, 1e-6);
    }
}

// A pause between a seek and the target's picture runs one step, so the
// target still comes to the screen; any other pause holds at once.
TEST(SyncClock, APauseBeforeASeeksPictureStepsToIt)
{
    const struct {
        const char *name;
        bool seek_of_this_serial;  // the seek's serial is the video queue's
        bool older_seek;           // a seek whose serial a later flush left behind
        bool decoder_drained;      // the decoder finished the serial, nothing queued
        bool queued_picture;       // a picture of the serial waits in the queue
        bool steps;
    } cases[] = {
        { "target still decoding", true, false, false, false, true },
        { "target decoded, not shown", true, false, true, true, true },
        { "no seek", false, false, false, false, false },
        { "an older seek", false, true, false, false, false },
        { "ended short of the target", true, false, true, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        State s(true, true);
        StreamState *is = s.is;
        ASSERT_EQ(frame_queue_init(&is->pictq, &is->videoq, 3, 1), 0);
        packet_queue_put_flush(&is->videoq);  // a seek's flush: a new serial
        const int serial = packet_queue_serial(&is->videoq);
        is->seek_video_serial = c.seek_of_this_serial ? serial : c.older_seek ? serial - 1 : 0;
        if (c.decoder_drained)
            is->viddec.finished = serial;
        if (c.queued_picture) {
            QueuedFrame *vp = frame_queue_peek_writable(&is->pictq);
            ASSERT_NE(vp, nullptr);
            vp->serial = serial;
            frame_queue_push(&is->pictq);
        }
        g_pause_calls.clear();

        ASSERT_EQ(ffp_pause_l(s.ffp), 0);
        EXPECT_EQ(is->pause_req, 1);
        EXPECT_EQ(is->step, c.steps ? 1 : 0);
        EXPECT_EQ(is->paused, c.steps ? 0 : 1);
        EXPECT_EQ(g_pause_calls, (std::vector<int>{ c.steps ? 0 : 1 }));
        // The refresh thread ends the step with the picture: paused then.
        if (c.steps) {
            SDL_LockMutex(is->play_mutex);
            is->step = 0;
            ffp_stream_update_pause_l(s.ffp);
            SDL_UnlockMutex(is->play_mutex);
            EXPECT_EQ(is->paused, 1);
        }
        // A resume clears a step still running.
        ASSERT_EQ(ffp_start_l(s.ffp), 0);
        EXPECT_EQ(is->step, 0);
        EXPECT_EQ(is->paused, 0);
        frame_queue_destroy(&is->pictq);
    }
}

TEST(PlayerPosition, UsesTheMasterClockStartOffsetAndSeekTarget)
{
    State s(false, true);
    s.ic->start_time = 1400000;   // the medium starts at 1.4 s
    s.ic->duration = 7250000;
    EXPECT_EQ(ffp_get_duration_l(s.ffp), 7250);

    ffp_clock_set(&s.is->extclk, 3.0, s.is->extclk.serial);
    EXPECT_EQ(ffp_get_current_position_l(s.ffp), 1600);
    s.ffp->no_time_adjust = 1;
    EXPECT_EQ(ffp_get_current_position_l(s.ffp), 3000);
    s.ffp->no_time_adjust = 0;

    // Without a clock value the latest seek target answers.
    ffp_clock_set(&s.is->extclk, NAN, s.is->extclk.serial);
    s.is->seek_pos = 2000000;
    EXPECT_EQ(ffp_get_current_position_l(s.ffp), 600);
    s.is->seek_pos = 1000000;     // before the start
    EXPECT_EQ(ffp_get_current_position_l(s.ffp), 0);
    s.ic->duration = AV_NOPTS_VALUE;
    EXPECT_EQ(ffp_get_duration_l(s.ffp), 0);
}

// The length and the position count from the same start: a demuxer that
// counts its duration from time 0 although the timestamps start late (an MP4
// written with an offset) still gives the media's length, from the streams'
// own start and length; without those its own duration stands.
TEST(PlayerPosition, DurationCountsFromThePositionsStart)
{
    const struct {
        const char *name;
        double format_start, format_duration;    // seconds, the demuxer's
        double video_start, video_duration;      // seconds; < 0: unknown
        double audio_start, audio_duration;      // seconds; < 0: no audio
        int64_t duration_ms;
        double clock;                            // a master clock reading, seconds
        int64_t position_ms;
    } cases[] = {
        { "timestamps from 1000 s, duration from 0", 1000, 1012, 1000, 12, -1, -1, 12000, 1009, 9000 },
        { "sound starting a little earlier", 999.976, 1012, 1000, 12, 999.976, 12.024, 12024, 1009, 9024 },
        { "a demuxer counting from the start", 1.4, 7.25, 1.4, 7.25, -1, -1, 7250, 3.0, 1600 },
        { "sound primed before 0", -0.023, 12, 0, 12, -0.023, 12.023, 12000, 9.0, 9000 },
        { "stream lengths unknown", 1.4, 7.25, -1, -1, -1, -1, 7250, 3.0, 1600 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        State s(c.audio_start >= 0 || c.audio_duration >= 0, true);
        const auto us = [](double seconds) { return (int64_t)llround(seconds * 1e6); };
        s.ic->start_time = us(c.format_start);
        s.ic->duration = us(c.format_duration);
        const auto set = [](AVStream *st, double start, double duration) {
            if (!st || duration < 0)
                return;
            st->start_time = llround(start * st->time_base.den / st->time_base.num);
            st->duration = llround(duration * st->time_base.den / st->time_base.num);
        };
        set(s.is->video_st, c.video_start, c.video_duration);
        set(s.is->audio_st, c.audio_start, c.audio_duration);
        EXPECT_EQ(ffp_get_duration_l(s.ffp), c.duration_ms);
        SyncClock *master = s.is->audio_st ? &s.is->audclk : &s.is->extclk;
        ffp_clock_set(master, c.clock, *master->queue_serial);
        EXPECT_EQ(ffp_get_current_position_l(s.ffp), c.position_ms);
    }
}

TEST(Buffering, ToggleAnnouncesAndPausesOnlyWithPacketBuffering)
{
    State s(false, true);
    ffp_toggle_buffering(s.ffp, 1);
    ffp_toggle_buffering(s.ffp, 1);
    EXPECT_EQ(s.is->buffering_on, 1);
    EXPECT_EQ(s.is->paused, 1);
    ffp_toggle_buffering(s.ffp, 0);
    EXPECT_EQ(s.is->paused, 0);
    ffp_toggle_buffering(s.ffp, 0);
    EXPECT_EQ(s.messages(), (Msgs{ { 500, { 0, 0 } }, { 501, { 0, 0 } } }));

    // A user pause during buffering stays in force after it.
    ffp_toggle_buffering(s.ffp, 1);
    ffp_pause_l(s.ffp);
    ffp_toggle_buffering(s.ffp, 0);
    EXPECT_EQ(s.is->paused, 1);
    s.messages();

    State off(false, true);
    off.ffp->packet_buffering = 0;
    ffp_toggle_buffering(off.ffp, 1);
    EXPECT_EQ(off.is->buffering_on, 0);
    EXPECT_EQ(off.is->paused, 0);
    EXPECT_TRUE(off.messages().empty());
}

TEST(Buffering, PercentAndTheGrowingHighWaterMark)
{
    State s(false, true);
    FFPlayer *ffp = s.ffp;
    // Six video packets of 3000 ticks at 90 kHz: 200 ms cached. Their bytes
    // exceed the byte mark, so the time fill is the reported figure.
    s.fill(&s.is->videoq, 6, 200000, 3000);
    ffp_video_statistic_l(ffp);
    EXPECT_EQ(ffp->stat.video_cache.duration, 200);
    EXPECT_EQ(ffp->stat.video_cache.packets, 6);
    EXPECT_EQ(ffp->stat.video_cache.bytes, 6 * (200000 + (int)sizeof(PacketNode)));
    EXPECT_EQ(ffp_get_property_int64(ffp, FFP_PROP_INT64_VIDEO_CACHED_DURATION, -1), 200);
    ffp_clock_set(&s.is->extclk, 2.0, s.is->extclk.serial);

    struct Row { int64_t cached_ms; int hwm_before; int percent; int hwm_after; };
    const Row rows[] = {
        { 50, 100, 50, 100 },       // 50.25 % rounds to 50: not enough
        { 100, 100, 101, 1000 },    // exactly the mark: 100.5 rounds to 101
        { 999, 1000, 100, 2000 },   // 99.9 * 1.005 = 100.4
        { 2000, 2000, 101, 4000 },
        { 4000, 4000, 101, 5000 },  // capped at the last mark
        { 6000, 5000, 121, 5000 },
    };
    for (const Row &r : rows) {
        ffp_toggle_buffering(ffp, 1);
        s.messages();
        ASSERT_EQ(ffp->dcc.current_high_water_mark_in_ms, r.hwm_before);
        ffp->stat.video_cache.duration = r.cached_ms;
        ffp_check_buffering_l(ffp);
        Msgs m = s.messages();
        ASSERT_FALSE(m.empty()) << r.cached_ms;
        EXPECT_EQ(m[0], (std::pair<int, std::pair<int, int>>{ 502, { (int)(2000 + r.cached_ms), r.percent } }));
        EXPECT_EQ(ffp->playable_duration_ms, 2000 + r.cached_ms);
        EXPECT_EQ(ffp->dcc.current_high_water_mark_in_ms, r.hwm_after) << r.cached_ms;
        bool ended = m.size() == 2 && m[1].first == 501;
        EXPECT_EQ(ended, r.percent >= 100) << r.cached_ms;
        EXPECT_EQ(s.is->buffering_on, r.percent >= 100 ? 0 : 1);
    }
}

TEST(Buffering, EndNeedsPacketsInEveryOpenStream)
{
    // Enough time cached, but the audio queue holds only 5 packets.
    State s(true, true);
    s.fill(&s.is->videoq, 10, 200000);
    s.fill(&s.is->audioq, 5, 200000);
    s.ffp->stat.video_cache.duration = 300;
    s.ffp->stat.audio_cache.duration = 150;   // the smaller one counts
    ffp_clock_set(&s.is->audclk, 0.0, 1);
    ffp_toggle_buffering(s.ffp, 1);
    s.messages();
    ffp_check_buffering_l(s.ffp);
    EXPECT_EQ(s.messages(), (Msgs{ { 502, { 150, 151 } } }));
    EXPECT_EQ(s.is->buffering_on, 1);
    EXPECT_EQ(s.ffp->dcc.current_high_water_mark_in_ms, 1000);

    s.fill(&s.is->audioq, 1, 200000);
    s.ffp->stat.video_cache.duration = 1500;
    s.ffp->stat.audio_cache.duration = 1200;
    ffp_check_buffering_l(s.ffp);
    EXPECT_EQ(s.messages(), (Msgs{ { 502, { 1200, 121 } }, { 501, { 0, 0 } } }));

    // An aborted audio queue counts as satisfied.
    ffp_toggle_buffering(s.ffp, 1);
    s.messages();
    State::drain(&s.is->audioq);
    packet_queue_abort(&s.is->audioq);
    s.ffp->stat.audio_cache.duration = 0;
    s.is->buffer_indicator_queue = &s.is->videoq;
    s.ffp->stat.video_cache.duration = 5000;
    ffp_check_buffering_l(s.ffp);
    Msgs m = s.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].first, 501);
}

TEST(Buffering, ReportedPercentIsTheLowerOfTimeAndSize)
{
    // Plenty of time cached but few bytes: time alone ends buffering, the
    // report shows the smaller byte figure.
    State s(false, true);
    s.fill(&s.is->videoq, 6, 26214, 3000);   // about 60 % of the byte mark
    int size_percent = (int)av_rescale(packet_queue_size(&s.is->videoq), 1005, 262144 * 10);
    ASSERT_LT(size_percent, 101);
    ASSERT_GT(size_percent, 0);
    ffp_clock_set(&s.is->extclk, 0.0, s.is->extclk.serial);
    ffp_toggle_buffering(s.ffp, 1);
    s.messages();
    s.ffp->stat.video_cache.duration = 100;
    ffp_check_buffering_l(s.ffp);
    EXPECT_EQ(s.messages(), (Msgs{ { 502, { 100, size_percent } }, { 501, { 0, 0 } } }));
}

TEST(Buffering, SizeFillDecidesWithoutTimeAndNothingWithoutData)
{
    State s(false, true);
    s.is->video_st->time_base = AVRational{ 0, 1 };  // no usable time base
    ffp_toggle_buffering(s.ffp, 1);
    s.messages();
    ffp_check_buffering_l(s.ffp);  // empty: no report, buffering stays on
    EXPECT_TRUE(s.messages().empty());
    EXPECT_EQ(s.is->buffering_on, 1);

    s.fill(&s.is->videoq, 6, 50000);
    int bytes = packet_queue_size(&s.is->videoq);
    int percent = (int)av_rescale(bytes, 1005, 262144 * 10);
    ASSERT_GE(percent, 100);
    ffp_check_buffering_l(s.ffp);
    EXPECT_EQ(s.messages(), (Msgs{ { 502, { -1, percent } }, { 501, { 0, 0 } } }));
}

TEST(Buffering, PacketGetWithBufferingEndsOnAbort)
{
    State s(false, true);
    s.fill(&s.is->videoq, 1);
    AVPacket *pkt = av_packet_alloc();
    int serial = 0;
    EXPECT_EQ(ffp_packet_queue_get_or_buffering(s.ffp, &s.is->videoq, pkt, &serial, NULL), 1);
    EXPECT_EQ(serial, 1);
    av_packet_unref(pkt);
    packet_queue_abort(&s.is->videoq);
    EXPECT_EQ(ffp_packet_queue_get_or_buffering(s.ffp, &s.is->videoq, pkt, &serial, NULL), -1);
    s.ffp->packet_buffering = 0;
    EXPECT_EQ(ffp_packet_queue_get_or_buffering(s.ffp, &s.is->videoq, pkt, &serial, NULL), -1);
    av_packet_free(&pkt);
}
