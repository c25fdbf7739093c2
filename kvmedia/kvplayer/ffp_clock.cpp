// Audio, video and external clocks, the master clock choice, picture timing,
// audio sample correction, and pause / resume / step.
#include "kvmedia/kvplayer/ffplayer.h"

#include <math.h>

#include <atomic>

extern "C" {
#include <libavutil/time.h>
}

static std::atomic<ffp_time_source> s_time_source{nullptr};

void ffp_set_time_source(ffp_time_source source)
{
    s_time_source.store(source);
}

int64_t ffp_time_now_us(void)
{
    ffp_time_source source = s_time_source.load();
    return source ? source() : av_gettime_relative();
}

static double now_seconds(void)
{
    return ffp_time_now_us() / 1000000.0;
}

double ffp_clock_get(SyncClock *c)
{
    if (FFP_ALOAD(*c->queue_serial) != FFP_ALOAD(c->serial))
        return NAN;
    if (FFP_ALOAD(c->paused))
        return ffp_load_double(&c->pts);
    double time = now_seconds();
    return ffp_load_double(&c->pts_drift) + time -
           (time - ffp_load_double(&c->last_updated)) * (1.0 - ffp_load_double(&c->speed));
}

void ffp_clock_set_at(SyncClock *c, double pts, int serial, double time)
{
    ffp_store_double(&c->pts, pts);
    ffp_store_double(&c->last_updated, time);
    ffp_store_double(&c->pts_drift, pts - time);
    FFP_ASTORE(c->serial, serial);
}

void ffp_clock_set(SyncClock *c, double pts, int serial)
{
    ffp_clock_set_at(c, pts, serial, now_seconds());
}

void ffp_clock_set_speed(SyncClock *c, double speed)
{
    ffp_clock_set(c, ffp_clock_get(c), FFP_ALOAD(c->serial));
    ffp_store_double(&c->speed, speed);
}

void ffp_clock_init(SyncClock *c, int *queue_serial)
{
    ffp_store_double(&c->speed, 1.0);
    FFP_ASTORE(c->paused, 0);
    c->queue_serial = queue_serial;
    ffp_clock_set(c, NAN, -1);
}

void ffp_clock_sync_to_slave(SyncClock *c, SyncClock *slave)
{
    double clock = ffp_clock_get(c);
    double slave_clock = ffp_clock_get(slave);
    if (!isnan(slave_clock) && (isnan(clock) || fabs(clock - slave_clock) > AV_NOSYNC_THRESHOLD))
        ffp_clock_set(c, slave_clock, FFP_ALOAD(slave->serial));
}

int ffp_get_master_sync_type(StreamState *is)
{
    if (is->av_sync_type == AV_SYNC_VIDEO_MASTER)
        return FFP_ALOAD(is->video_st) ? AV_SYNC_VIDEO_MASTER : AV_SYNC_AUDIO_MASTER;
    if (is->av_sync_type == AV_SYNC_AUDIO_MASTER)
        return FFP_ALOAD(is->audio_st) ? AV_SYNC_AUDIO_MASTER : AV_SYNC_EXTERNAL_CLOCK;
    return AV_SYNC_EXTERNAL_CLOCK;
}

double ffp_get_master_clock(StreamState *is)
{
    switch (ffp_get_master_sync_type(is)) {
    case AV_SYNC_VIDEO_MASTER: return ffp_clock_get(&is->vidclk);
    case AV_SYNC_AUDIO_MASTER: return ffp_clock_get(&is->audclk);
    default:                   return ffp_clock_get(&is->extclk);
    }
}

double ffp_compute_target_delay(FFPlayer *ffp, double delay, StreamState *is)
{
    double diff = 0;
    if (ffp_get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER) {
        // Skip or repeat pictures to follow the master clock.
        diff = ffp_clock_get(&is->vidclk) - ffp_get_master_clock(is);
        double sync_threshold = FFMAX(AV_SYNC_THRESHOLD_MIN, FFMIN(AV_SYNC_THRESHOLD_MAX, delay));
        if (!isnan(diff) && fabs(diff) < AV_NOSYNC_THRESHOLD) {
            if (diff <= -sync_threshold)
                delay = FFMAX(0, delay + diff);
            else if (diff >= sync_threshold && delay > AV_SYNC_FRAMEDUP_THRESHOLD)
                delay = delay + diff;
            else if (diff >= sync_threshold)
                delay = 2 * delay;
        }
    }
    if (ffp) {
        ffp_store_float(&ffp->stat.avdelay, (float)delay);
        ffp_store_float(&ffp->stat.avdiff, (float)diff);
    }
    return delay;
}

void ffp_check_external_clock_speed(StreamState *is)
{
    int video_packets = packet_queue_nb_packets(&is->videoq);
    int audio_packets = packet_queue_nb_packets(&is->audioq);
    if ((FFP_ALOAD(is->video_stream) >= 0 && video_packets <= EXTERNAL_CLOCK_MIN_FRAMES) ||
        (FFP_ALOAD(is->audio_stream) >= 0 && audio_packets <= EXTERNAL_CLOCK_MIN_FRAMES)) {
        double speed = ffp_load_double(&is->extclk.speed) - EXTERNAL_CLOCK_SPEED_STEP;
        ffp_clock_set_speed(&is->extclk, FFMAX(EXTERNAL_CLOCK_SPEED_MIN, speed));
    } else if ((FFP_ALOAD(is->video_stream) < 0 || video_packets > EXTERNAL_CLOCK_MAX_FRAMES) &&
               (FFP_ALOAD(is->audio_stream) < 0 || audio_packets > EXTERNAL_CLOCK_MAX_FRAMES)) {
        double speed = ffp_load_double(&is->extclk.speed) + EXTERNAL_CLOCK_SPEED_STEP;
        ffp_clock_set_speed(&is->extclk, FFMIN(EXTERNAL_CLOCK_SPEED_MAX, speed));
    } else {
        double speed = ffp_load_double(&is->extclk.speed);
        if (speed != 1.0)
            ffp_clock_set_speed(&is->extclk, speed + EXTERNAL_CLOCK_SPEED_STEP * (1.0 - speed) / fabs(1.0 - speed));
    }
}

int ffp_synchronize_audio(StreamState *is, int nb_samples)
{
    int wanted_nb_samples = nb_samples;
    if (ffp_get_master_sync_type(is) == AV_SYNC_AUDIO_MASTER)
        return wanted_nb_samples;

    double diff = ffp_clock_get(&is->audclk) - ffp_get_master_clock(is);
    if (!isnan(diff) && fabs(diff) < AV_NOSYNC_THRESHOLD) {
        is->audio_diff_cum = diff + is->audio_diff_avg_coef * is->audio_diff_cum;
        if (is->audio_diff_avg_count < AUDIO_DIFF_AVG_NB) {
            // Not enough measures for a correct estimate yet.
            is->audio_diff_avg_count++;
        } else {
            double avg_diff = is->audio_diff_cum * (1.0 - is->audio_diff_avg_coef);
            if (fabs(avg_diff) >= is->audio_diff_threshold) {
                wanted_nb_samples = nb_samples + (int)(diff * is->audio_src.freq);
                int min_nb_samples = nb_samples * (100 - SAMPLE_CORRECTION_PERCENT_MAX) / 100;
                int max_nb_samples = nb_samples * (100 + SAMPLE_CORRECTION_PERCENT_MAX) / 100;
                wanted_nb_samples = av_clip(wanted_nb_samples, min_nb_samples, max_nb_samples);
                av_log(NULL, AV_LOG_TRACE, "diff=%f adiff=%f sample_diff=%d apts=%0.3f %f\n",
                       diff, avg_diff, wanted_nb_samples - nb_samples, is->audio_clock,
                       is->audio_diff_threshold);
            }
        }
    } else {
        // Too far apart: probably a start-up or a seek; start measuring again.
        is->audio_diff_avg_count = 0;
        is->audio_diff_cum = 0;
    }
    return wanted_nb_samples;
}

void ffp_stream_toggle_pause_l(FFPlayer *ffp, int pause_on)
{
    StreamState *is = ffp->is;
    const int was_paused = FFP_ALOAD(is->paused);
    if (was_paused && !pause_on) {
        // The refresh thread owns the frame timer; a resume only shifts it.
        ffp_store_double(&is->frame_timer, ffp_load_double(&is->frame_timer) + now_seconds() -
                                               ffp_load_double(&is->vidclk.last_updated));
        ffp_clock_set(&is->vidclk, ffp_clock_get(&is->vidclk), FFP_ALOAD(is->vidclk.serial));
    }
    // The sound clock stands where it is at a pause and goes on from there:
    // the output calls back nothing while paused, and its last reading, from
    // before the pause, would put the clock ahead by the whole pause.
    if (was_paused != pause_on)
        ffp_clock_set(&is->audclk, ffp_clock_get(&is->audclk), FFP_ALOAD(is->audclk.serial));
    ffp_clock_set(&is->extclk, ffp_clock_get(&is->extclk), FFP_ALOAD(is->extclk.serial));
    FFP_ASTORE(is->paused, pause_on);
    FFP_ASTORE(is->audclk.paused, pause_on);
    FFP_ASTORE(is->vidclk.paused, pause_on);
    FFP_ASTORE(is->extclk.paused, pause_on);
    SDL_AoutPauseAudio(ffp->aout, pause_on);
    if (!pause_on)
        SDL_CondSignal(is->resumed);
}

void ffp_stream_update_pause_l(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    if (!FFP_ALOAD(is->step) && (is->pause_req || is->buffering_on || FFP_ALOAD(is->pictures_late)))
        ffp_stream_toggle_pause_l(ffp, 1);
    else
        ffp_stream_toggle_pause_l(ffp, 0);
}

/* A seek was carried out and its picture is still to come: the target is
 * decoded, nothing ended the video stream short of it, no picture of the
 * seek's serial was shown yet. */
static int seek_picture_to_come(StreamState *is)
{
    const int serial = packet_queue_serial(&is->videoq);
    const int seek_serial = FFP_ALOAD(is->seek_video_serial);
    if (seek_serial == 0 || seek_serial != serial || !FFP_ALOAD(is->video_st))
        return 0;
    return !(FFP_ALOAD(is->viddec.finished) == serial && frame_queue_nb_remaining(&is->pictq) == 0);
}

void ffp_toggle_pause(FFPlayer *ffp, int pause_on)
{
    StreamState *is = ffp->is;
    SDL_LockMutex(is->play_mutex);
    is->pause_req = pause_on;
    ffp->auto_resume = !pause_on;
    // A pause between a seek and its picture still shows the target: the
    // old picture would otherwise stand for the whole pause.
    FFP_ASTORE(is->step, pause_on && seek_picture_to_come(is));
    ffp_stream_update_pause_l(ffp);
    SDL_UnlockMutex(is->play_mutex);
}

void ffp_step_to_next_frame_l(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    // Playing is resumed for one picture; the refresh pauses again after it.
    if (FFP_ALOAD(is->paused))
        ffp_stream_toggle_pause_l(ffp, 0);
    FFP_ASTORE(is->step, 1);
}

int ffp_waiting_for_first_picture(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    AVStream *video = FFP_ALOAD(is->video_st);
    if (!video || (video->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return 0;
    // Handed to the host, which has not said it is on screen yet.
    if (FFP_ALOAD(is->first_picture_pending))
        return 1;
    const int serial = packet_queue_serial(&is->videoq);
    if (FFP_ALOAD(ffp->first_video_frame_rendered) && FFP_ALOAD(is->seek_video_serial) != serial)
        return 0;
    // A video stream that ended without a picture holds nothing back.
    return !(FFP_ALOAD(is->viddec.finished) == serial && frame_queue_nb_remaining(&is->pictq) == 0);
}

void ffp_first_picture_shown(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    // Only a picture that was handed over can be on screen.
    if (!is || !FFP_ALOAD(is->first_picture_pending) || FFP_ALOAD(is->first_picture_reported))
        return;
    ffp_store_int64(&is->first_picture_report_time, ffp_time_now_us());
    FFP_ASTORE(is->first_picture_reported, 1);
}

int ffp_before_seek_target(StreamState *is, int seek_serial, int serial, double pts, double duration)
{
    // A millisecond of slack: a picture that ends on the target is before it.
    const double slack = 0.001;
    if (seek_serial == 0 || serial != seek_serial || isnan(pts))
        return 0;
    const double target = ffp_load_double(&is->seek_target);
    return duration > 0 ? pts + duration <= target + slack : pts < target - slack;
}

void ffp_update_video_pts(StreamState *is, double pts, int64_t pos, int serial)
{
    (void)pos;
    ffp_clock_set(&is->vidclk, pts, serial);
    ffp_clock_sync_to_slave(&is->extclk, &is->vidclk);
}
