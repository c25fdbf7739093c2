// Opening a medium: the stream state, the refresh thread that shows pictures
// at their time, and the stream components (decoders, their threads and the
// sound device). The read thread that feeds the packet queues is in
// ffp_read.cpp, the cameras' addresses in ffp_camera.cpp.
#include "kvmedia/kvplayer/ffp_stream.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/avassert.h>
#include <libavutil/avstring.h>
#include <libavutil/ffversion.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "kvmedia/kvplayer/kv_ffmpeg_utils.h"
#include "kvmedia/kvplayer/kv_pipeline.h"
#include "kvmedia/kvplayer/kv_pipenode.h"

// Seconds. The refresh thread resets its sleep to this before a pass, and video_refresh can only
// shorten it.
#define REFRESH_RATE            0.01     // seconds between refresh passes at most
// Milliseconds. A wake-up that comes without a signal, such as force_refresh being raised, is
// noticed within this time.
#define PAUSED_WAIT_MS          250      // longest sleep of the refresh thread while paused
#define FPS_CEILING             130.0    // rates at or above it never count as too high
#define STATUS_INTERVAL_US      30000
// How far the clock may pass the end of the picture on screen before it
// waits for a next one the decoder has not made yet.
#define LATE_PICTURE_MARGIN     0.04

// Reads the same clock as ffp_time_now_us, in seconds, so frame_timer and the first picture's
// microsecond times can be compared after a division.
static double now_seconds(void)
{
    return ffp_time_now_us() / 1000000.0;
}

/* ---- refresh and display ---- */

/* The clocks start (or restart after a seek) with a picture on screen. */
static void start_clocks_at(FFPlayer *ffp, double pts, int serial, double time)
{
    // Sets the video and the external clock to the picture's pts as of the given time. A serial
    // that differs from the queue's means the picture belongs to a position already left by a
    // seek.
    StreamState *is = ffp->is;
    if (isnan(pts) || serial != packet_queue_serial(&is->videoq))
        return;  // sought away meanwhile: the next picture starts them
    // The picture queue's mutex guards the video clock here as it does in video_refresh, so both
    // clocks change together for those who take it.
    SDL_LockMutex(is->pictq.mutex);
    ffp_clock_set_at(&is->vidclk, pts, serial, time);
    ffp_clock_set_at(&is->extclk, pts, serial, time);
    SDL_UnlockMutex(is->pictq.mutex);
}

// Runs once the first picture is known to be visible, either straight from video_image_display2 or
// after the host's report. The frame timer is set to that same moment, so the next picture's delay
// counts from when this one was seen and not from when it was decoded.
static void first_picture_on_screen(FFPlayer *ffp, double pts, int serial, double time)
{
    StreamState *is = ffp->is;
    start_clocks_at(ffp, pts, serial, time);
    ffp_store_double(&is->frame_timer, time);
    FFP_ASTORE(ffp->first_video_frame_rendered, 1);
    ffp_notify_msg1(ffp, FFP_MSG_VIDEO_RENDERING_START);
}

/* While the host has the first picture and has not said it is on screen,
 * nothing moves: 1 while that lasts. A host that never says so holds
 * playback for first_picture_wait_ms at most. */
static int waiting_for_first_picture_report(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    if (!FFP_ALOAD(is->first_picture_pending))
        return 0;
    // In microseconds, like the report and hand-over times; it is divided down to seconds only
    // when the clocks are started.
    int64_t shown_at;
    if (FFP_ALOAD(is->first_picture_reported)) {
        // The host's own time is used rather than the moment of this check, so the up to 10 ms
        // between two passes do not shift the clocks.
        shown_at = ffp_load_int64(&is->first_picture_report_time);
    } else {
        shown_at = ffp_time_now_us();
        // The limit is in milliseconds and the times in microseconds: with a limit of 500, the
        // wait ends once 500000 us have gone by since the hand-over.
        if (shown_at - is->first_picture_handed_at < (int64_t)ffp->first_picture_wait_ms * 1000)
            return 1;
        av_log(ffp, AV_LOG_WARNING, "no report of the first picture on screen after %d ms: playing on\n",
               ffp->first_picture_wait_ms);
    }
    // Rendered before the pending mark goes: the end check reads both.
    first_picture_on_screen(ffp, is->first_picture_pts, is->first_picture_serial, shown_at / 1000000.0);
    // From here the refresh loop shows pictures again. The pts and serial kept at the hand-over
    // are not needed any more.
    FFP_ASTORE(is->first_picture_pending, 0);
    return 0;
}

static void video_image_display2(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    // video_refresh has already moved the queue on with frame_queue_next, so the picture to draw
    // is the "last" one and not the one peek would give. A forced redraw finds the same picture
    // here again.
    QueuedFrame *vp = frame_queue_peek_last(&is->pictq);

    if (vp->serial == FFP_ALOAD(is->latest_seek_load_serial)) {
        int64_t start = FFP_ALOAD(is->latest_seek_load_start_at);
        // Stored in milliseconds: the difference of the two av_gettime values is in microseconds.
        ffp_store_int64(&ffp->stat.latest_seek_load_duration, (av_gettime() - start) / 1000);
        // Only the first picture of the seek's serial measures the latency.
        FFP_ASTORE(is->latest_seek_load_serial, -1);
    }
    // A picture without an overlay is not handed over, and it starts no clocks and does not count
    // as the first picture.
    if (!vp->bmp)
        return;
    // Playback time starts once the first picture is on screen, however
    // long the decoder took to make it and the host to show it: the clocks
    // start then, and the sound waits for it too. A host that reports its
    // drawing is asked first; for the others the hand-over is the moment.
    const int first = !FFP_ALOAD(ffp->first_video_frame_rendered) && !FFP_ALOAD(is->first_picture_pending);
    // A wait limit of 0 stands for a host that does not report its drawing; the clocks then start
    // in this same call.
    const int reported = first && ffp->first_picture_wait_ms > 0;
    if (reported) {
        // Marked before the hand-over: the report may come at once.
        is->first_picture_pts = vp->pts;
        is->first_picture_serial = vp->serial;
        is->first_picture_handed_at = ffp_time_now_us();
        FFP_ASTORE(is->first_picture_pending, 1);
    }
    SDL_VoutDisplayYUVOverlay(ffp->vout, vp->bmp);
    ffp_store_float(&ffp->stat.vfps, SDL_SpeedSamplerAdd(&ffp->vfps_sampler, 0, "vfps[ffcore]"));
    // seek_video_serial holds the serial of the seek whose first picture is still due, with 0 for
    // none. Clearing it lets wait_for_late_pictures act again, since that function stays out while
    // a seek's picture is awaited.
    const int at_seek_target = vp->serial == FFP_ALOAD(is->seek_video_serial);
    if (at_seek_target)
        FFP_ASTORE(is->seek_video_serial, 0);
    // When the host is to report, nothing starts here: waiting_for_first_picture_report does it on
    // a later pass. A seek target that is also the first picture goes the first-picture way, so
    // the clocks are not started twice.
    if (first && !reported) {
        first_picture_on_screen(ffp, vp->pts, vp->serial, now_seconds());
    } else if (at_seek_target && !first) {
        // The first picture at a seek's target: time goes on from it, and
        // the sound that waited for it starts.
        start_clocks_at(ffp, vp->pts, vp->serial, now_seconds());
    }
}

static void video_display2(FFPlayer *ffp)
{
    if (FFP_ALOAD(ffp->is->video_st))
        video_image_display2(ffp);
}

// How long vp stays on screen, taken from the distance to the next pts because the stored duration
// may be inexact. Pictures at 1.00 and 1.04 give 0.04 s. Pictures of different serials lie on two
// sides of a seek, so their distance means nothing and 0 is returned.
static double vp_duration(StreamState *is, QueuedFrame *vp, QueuedFrame *nextvp)
{
    if (vp->serial != nextvp->serial)
        return 0.0;
    double duration = nextvp->pts - vp->pts;
    // A missing pts, a step backwards or a jump beyond max_frame_duration falls back to the
    // picture's own duration, so a break in the timestamps cannot freeze the screen.
    if (isnan(duration) || duration <= 0 || duration > is->max_frame_duration)
        return vp->duration;
    return duration;
}

/* Nothing new to show while playing: when the decoder is late with the next
 * picture of a medium that does not come in real time (it is not at the end
 * and no seek is under way), the clocks and the sound stop where they are
 * until it has caught up. Running on, they would leave the last picture on
 * screen past its time and then rush through the late ones, so that a second
 * of the clip went by in a few pictures. A live stream plays on instead: its
 * pictures keep coming at the sender's pace. */
static void wait_for_late_pictures(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    // Each of these states either has its own reason to stand still or would make the comparison
    // below meaningless. With video as master, for one, the clock would be measured against the
    // very pictures that set it.
    if (is->realtime || FFP_ALOAD(is->pictures_late) || FFP_ALOAD(is->paused) || FFP_ALOAD(is->step) ||
        !FFP_ALOAD(ffp->first_video_frame_rendered) || FFP_ALOAD(is->first_picture_pending) ||
        ffp_get_master_sync_type(is) == AV_SYNC_VIDEO_MASTER || FFP_ALOAD(is->seek_req) ||
        FFP_ALOAD(is->seek_video_serial) != 0)
        return;
    AVStream *st = FFP_ALOAD(is->video_st);
    // Cover art is a single picture, so no next one can be late.
    if (!st || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return;
    const int serial = packet_queue_serial(&is->videoq);
    // If the decoder has finished this serial there is nothing to wait for, and without a shown
    // picture there is no end time to compare with.
    if (FFP_ALOAD(is->viddec.finished) == serial || !is->pictq.rindex_shown)
        return;
    QueuedFrame *last = frame_queue_peek_last(&is->pictq);
    if (last->serial != serial || isnan(last->pts))
        return;
    const double master = ffp_get_master_clock(is);
    // With a last picture at 2.00 lasting 0.04 s, the clocks stop once the master clock reaches
    // 2.08, which is the picture's end plus the margin.
    if (isnan(master) || master < last->pts + last->duration + LATE_PICTURE_MARGIN)
        return;
    av_log(ffp, AV_LOG_DEBUG, "picture after %.3f late at %.3f: the clocks wait\n", last->pts, master);
    // Remembered so that still_waiting_for_pictures can tell a later seek, which changes the
    // queue's serial, from a decoder that is merely slow.
    is->pictures_late_serial = serial;
    // The flag and the pause state worked out from it change under one lock, so another thread
    // holding play_mutex does not see one without the other.
    SDL_LockMutex(is->play_mutex);
    FFP_ASTORE(is->pictures_late, 1);
    ffp_stream_update_pause_l(ffp);
    SDL_UnlockMutex(is->play_mutex);
}

/* The clocks go on once the decoder has filled the picture queue again, has
 * nothing more to give, or a seek replaced what it was making. 1 while they
 * still wait. */
static int still_waiting_for_pictures(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    if (!FFP_ALOAD(is->pictures_late))
        return 0;
    const int serial = packet_queue_serial(&is->videoq);
    // The picture on screen keeps a slot of the queue, so one less than its size counts as full:
    // with 3 slots, 2 waiting pictures end the wait. Going on at the first picture would soon
    // bring the next stop.
    const int ready = frame_queue_nb_remaining(&is->pictq) >= is->pictq.max_size - 1;
    // A removed video stream and a closing medium also end the wait, as no more pictures would
    // come to do it.
    if (!ready && FFP_ALOAD(is->viddec.finished) != serial && serial == is->pictures_late_serial &&
        FFP_ALOAD(is->video_st) && !FFP_ALOAD(is->abort_request))
        return 1;
    // Reached for whatever reason the wait ended. The pause state is worked out again and not just
    // switched off, so a pause asked for meanwhile can still hold.
    SDL_LockMutex(is->play_mutex);
    FFP_ASTORE(is->pictures_late, 0);
    ffp_stream_update_pause_l(ffp);
    SDL_UnlockMutex(is->play_mutex);
    return 0;
}

static void print_status_line(FFPlayer *ffp)
{
    static int64_t last_time;   // process-wide rate limit of the status line
    StreamState *is = ffp->is;
    int64_t cur_time = av_gettime_relative();
    // The first call passes because last_time is still 0; later ones print at most once in 30 ms.
    if (last_time && cur_time - last_time < STATUS_INTERVAL_US)
        return;

    int aqsize = is->audio_st ? packet_queue_size(&is->audioq) : 0;
    int vqsize = is->video_st ? packet_queue_size(&is->videoq) : 0;
    double av_diff = 0;
    const char *label = "   ";
    if (is->audio_st && is->video_st) {
        // Positive when the sound is ahead: an audio clock at 10.05 and a video clock at 10.00
        // print as 0.050. With a single stream its clock is compared with the master clock
        // instead.
        av_diff = ffp_clock_get(&is->audclk) - ffp_clock_get(&is->vidclk);
        label = "A-V";
    } else if (is->video_st) {
        av_diff = ffp_get_master_clock(is) - ffp_clock_get(&is->vidclk);
        label = "M-V";
    } else if (is->audio_st) {
        av_diff = ffp_get_master_clock(is) - ffp_clock_get(&is->audclk);
        label = "M-A";
    }
    // FFmpeg 5.1 keeps no per-context counts of faulty timestamps.
    const long long faulty_dts = 0;
    const long long faulty_pts = 0;
    // The line ends in a carriage return without a newline, so on a terminal each status
    // overwrites the one before.
    av_log(NULL, AV_LOG_INFO, "%7.2f %s:%7.3f fd=%4d aq=%5dKB vq=%5dKB sq=%5dB f=%lld/%lld   \r",
           ffp_get_master_clock(is), label, av_diff, is->frame_drops_early + is->frame_drops_late,
           aqsize / 1024, vqsize / 1024, 0, faulty_dts, faulty_pts);
    fflush(stdout);
    last_time = cur_time;
}

// One pass of the refresh thread: picks the picture that is due, moves the queue and the frame
// timer on, and draws. On return remaining_time says how long the thread may sleep before the next
// pass; it is lowered here and not raised.
static void video_refresh(FFPlayer *ffp, double *remaining_time, int network_picture_at_once)
{
    StreamState *is = ffp->is;
    double time;

    if (!FFP_ALOAD(is->paused) && ffp_get_master_sync_type(is) == AV_SYNC_EXTERNAL_CLOCK && is->realtime)
        ffp_check_external_clock_speed(is);

    // In the modes other than video, redraws follow a fixed period of rdftspeed seconds instead of
    // picture times.
    if (!ffp->display_disable && FFP_ALOAD(is->show_mode) != FFP_SHOW_MODE_VIDEO && FFP_ALOAD(is->audio_st)) {
        time = now_seconds();
        if (is->force_refresh || is->last_vis_time + ffp->rdftspeed < time) {
            video_display2(ffp);
            is->last_vis_time = time;
        }
        *remaining_time = FFMIN(*remaining_time, is->last_vis_time + ffp->rdftspeed - time);
    }

    if (FFP_ALOAD(is->video_st)) {
    retry:
        // Comes before the queue is examined, and again after a drop or a stale picture has
        // emptied it, as both jump back to retry.
        if (frame_queue_nb_remaining(&is->pictq) == 0 && !FFP_ALOAD(is->paused))
            wait_for_late_pictures(ffp);
        if (frame_queue_nb_remaining(&is->pictq) > 0) {
            QueuedFrame *lastvp = frame_queue_peek_last(&is->pictq);
            QueuedFrame *vp = frame_queue_peek(&is->pictq);

            // Pictures decoded before a seek carry an old serial. They are passed over without
            // being shown until one of the current serial turns up.
            if (vp->serial != packet_queue_serial(&is->videoq)) {
                frame_queue_next(&is->pictq);
                goto retry;
            }
            // The first picture after a seek has no valid distance to the one on screen, so timing
            // starts afresh from now.
            if (lastvp->serial != vp->serial)
                ffp_store_double(&is->frame_timer, now_seconds());
            // While paused neither the queue nor the timer moves; the jump only leaves room for a
            // forced redraw of the picture already shown.
            if (FFP_ALOAD(is->paused))
                goto display;

            double last_duration = vp_duration(is, lastvp, vp);
            // The delay is the time the picture on screen still has to stay, counted from
            // frame_timer. It is worked out from the nominal duration of that picture, not of the
            // one waiting.
            double delay = ffp_compute_target_delay(ffp, last_duration, is);

            time = now_seconds();
            double frame_timer = ffp_load_double(&is->frame_timer);
            // An unset timer or one lying in the future is pulled back to now, since adding the
            // delay to it would hold the picture too long.
            if (isnan(frame_timer) || time < frame_timer)
                frame_timer = time;
            // Not due yet: with the timer at 5.00, a delay of 0.04 and the time at 5.03, the
            // thread is to sleep 0.01 s and then look again.
            if (time < frame_timer + delay) {
                // Network sources without sound show pictures as they come.
                if (!(network_picture_at_once && !FFP_ALOAD(is->audio_st))) {
                    // Keeps the corrected value, as the timer may just have been unset or pulled
                    // back.
                    ffp_store_double(&is->frame_timer, frame_timer);
                    *remaining_time = FFMIN(frame_timer + delay - time, *remaining_time);
                    goto display;
                }
            }

            // The timer moves by the delay and not to the present time, so small oversleeps do not
            // add up: a picture due at 5.04 and handled at 5.047 leaves it at 5.04.
            frame_timer += delay;
            // Too far behind to catch up step by step. Without this restart the following pictures
            // would all be overdue and rush by.
            if (delay > 0 && time - frame_timer > AV_SYNC_THRESHOLD_MAX)
                frame_timer = time;
            ffp_store_double(&is->frame_timer, frame_timer);

            // Before the first picture is shown the clocks stay unset; its
            // display starts them.
            SDL_LockMutex(is->pictq.mutex);
            if (!isnan(vp->pts) && FFP_ALOAD(ffp->first_video_frame_rendered))
                ffp_update_video_pts(is, vp->pts, vp->pos, vp->serial);
            SDL_UnlockMutex(is->pictq.mutex);

            // A picture is dropped only when another one is waiting behind it, so the screen does
            // not end up without a newer one.
            if (frame_queue_nb_remaining(&is->pictq) > 1) {
                QueuedFrame *nextvp = frame_queue_peek_next(&is->pictq);
                double duration = vp_duration(is, vp, nextvp);
                // A positive framedrop drops late pictures under any master clock, a negative one
                // only when video is not the master, and 0 not at all. With the timer at 5.04 and
                // a duration of 0.04, the picture is dropped once the time is past 5.08. A single
                // step keeps its picture in any case.
                if (!FFP_ALOAD(is->step) &&
                    (ffp->framedrop > 0 ||
                     (ffp->framedrop && ffp_get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER)) &&
                    time > frame_timer + duration) {
                    is->frame_drops_late++;
                    frame_queue_next(&is->pictq);
                    goto retry;
                }
            }

            // Makes vp the "last" picture, which is the one video_image_display2 draws. It has to
            // come before the display below.
            frame_queue_next(&is->pictq);
            is->force_refresh = 1;

            SDL_LockMutex(is->play_mutex);
            // A step lasts for one picture. Once that picture is taken the mark goes, and the
            // pause state is worked out again so that playback can stop on it.
            if (FFP_ALOAD(is->step)) {
                FFP_ASTORE(is->step, 0);
                if (!FFP_ALOAD(is->paused))
                    ffp_stream_update_pause_l(ffp);
            }
            SDL_UnlockMutex(is->play_mutex);
        }
    display:
        // Without force_refresh the picture on screen is left alone. That is the usual case for a
        // pass that came before the next picture was due.
        if (!ffp->display_disable && is->force_refresh && FFP_ALOAD(is->show_mode) == FFP_SHOW_MODE_VIDEO &&
            is->pictq.rindex_shown)
            video_display2(ffp);
    }
    // Cleared even when nothing was drawn: while it is set, a paused refresh thread keeps making
    // passes instead of sleeping.
    is->force_refresh = 0;

    if (ffp->show_status)
        print_status_line(ffp);
}

static int video_refresh_thread(void *arg)
{
    FFPlayer *ffp = (FFPlayer *)arg;
    StreamState *is = ffp->is;
    // Only these three prefixes count as network here. The result matters just for media without
    // sound, whose pictures are then shown without waiting for their time.
    const int network = ffp_url_has_prefix(is->filename, "rtsp://") || ffp_url_has_prefix(is->filename, "rtmp://") ||
                        ffp_url_has_prefix(is->filename, "http://");
    double remaining_time = 0.0;
    while (!FFP_ALOAD(is->abort_request)) {
        // Checked before the pause, because a stop for late pictures goes through the same pause
        // state and nobody would signal its end: this thread has to look for itself.
        if (still_waiting_for_pictures(ffp)) {
            // Looks again at the picture queue soon: the decoder's pictures end the wait.
            kvsdl_usleep((uint64_t)(REFRESH_RATE * 1000000.0));
            remaining_time = 0.0;
            continue;
        }
        // A forced refresh passes even while paused, so that a redraw or the picture at a new
        // position gets on screen.
        if (FFP_ALOAD(is->paused) && !is->force_refresh) {
            // Nothing is shown while paused: the thread sleeps until the pause
            // ends or the stream closes, instead of looking 100 times a second.
            SDL_LockMutex(is->play_mutex);
            // Tested again under the lock: stream_close sets abort_request first and signals while
            // holding play_mutex, so its signal cannot fall between this test and the wait.
            if (FFP_ALOAD(is->paused) && !FFP_ALOAD(is->abort_request))
                SDL_CondWaitTimeout(is->resumed, is->play_mutex, PAUSED_WAIT_MS);
            SDL_UnlockMutex(is->play_mutex);
            remaining_time = 0.0;
            continue;
        }
        // The sleep found by the previous pass. It is skipped after a pause or a wait for
        // pictures, both of which reset it to 0.
        if (remaining_time > 0.0)
            kvsdl_usleep((uint64_t)(remaining_time * 1000000.0));
        remaining_time = REFRESH_RATE;
        if (waiting_for_first_picture_report(ffp))
            continue;
        if (FFP_ALOAD(is->show_mode) != FFP_SHOW_MODE_NONE &&
            (!FFP_ALOAD(is->paused) || is->force_refresh))
            video_refresh(ffp, &remaining_time, network);
    }
    return 0;
}

/* ---- stream components ---- */

static int video_decoder_thread(void *arg)
{
    FFPlayer *ffp = (FFPlayer *)arg;
    return ffp->node_vdec ? ffpipenode_run_sync(ffp->node_vdec) : 0;
}

// Called for both the average and the base rate of the stream. It can set the too-high mark but
// does not clear it, so one rate over the limit is enough. A rate with a zero part is unknown and
// is ignored.
static void check_frame_rate(FFPlayer *ffp, StreamState *is, AVRational rate)
{
    if (!rate.num || !rate.den)
        return;
    double fps = av_q2d(rate);
    // Rounded to the nearest whole rate: 30000/1001 is 29.97 and becomes 30.
    SDL_ProfilerReset(&is->viddec.decode_profiler, (int)(fps + 0.5));
    // With a limit of 31, a rate of 60 is too high, while a nominal rate of 1000 lies above the
    // ceiling and is taken as normal.
    if (fps > ffp->max_fps && fps < FPS_CEILING) {
        is->video_fps_too_high = 1;
        av_log(ffp, AV_LOG_WARNING, "fps: %lf (too high)\n", fps);
    } else {
        av_log(ffp, AV_LOG_WARNING, "fps: %lf (normal)\n", fps);
    }
}

// Builds a decoder for one stream, starts its thread and, for sound, opens the device. Returns a
// negative value on failure. The codec context belongs to this function until ffp_decoder_init
// hands it to the decoder record; the fail path takes it back out of the record before freeing it.
int stream_component_open(FFPlayer *ffp, int stream_index)
{
    StreamState *is = ffp->is;
    AVFormatContext *ic = is->ic;
    const AVCodec *codec = NULL;
    const char *forced_codec_name = NULL;
    AVDictionary *opts = NULL;
    const AVDictionaryEntry *t = NULL;
    AVChannelLayout ch_layout;
    // Zeroed at the start because the common exit releases it even when no layout was ever copied
    // in.
    memset(&ch_layout, 0, sizeof(ch_layout));
    int ret = 0;
    int stream_lowres = ffp->lowres;
    int decoder_ready = 0;
    int device_open = 0;
    AVStream *st;
    AVCodecContext *avctx;

    if (stream_index < 0 || stream_index >= (int)ic->nb_streams)
        return -1;
    st = ic->streams[stream_index];

    avctx = avcodec_alloc_context3(NULL);
    if (!avctx)
        return AVERROR(ENOMEM);
    ret = avcodec_parameters_to_context(avctx, st->codecpar);
    if (ret < 0)
        goto fail;
    // Lets the decoder interpret the packets' timestamps, which are in the stream's time base.
    avctx->pkt_timebase = st->time_base;
    codec = avcodec_find_decoder(avctx->codec_id);

    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Noted before anything can fail, so it names the stream last tried and not the one last
        // playing.
        is->last_audio_stream = stream_index;
        forced_codec_name = ffp->audio_codec_name;
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->last_video_stream = stream_index;
        forced_codec_name = ffp->video_codec_name;
        break;
    default:
        break;
    }
    // A forced name replaces the decoder found by id, without falling back to it: an unknown name
    // makes the opening fail.
    if (forced_codec_name)
        codec = avcodec_find_decoder_by_name(forced_codec_name);
    if (!codec) {
        if (forced_codec_name)
            av_log(NULL, AV_LOG_WARNING, "No codec could be found with name '%s'\n", forced_codec_name);
        else
            av_log(NULL, AV_LOG_WARNING, "No codec could be found with id %d\n", (int)avctx->codec_id);
        ret = AVERROR(EINVAL);
        goto fail;
    }

    avctx->codec_id = codec->id;
    // A request beyond what the decoder can do is lowered instead of refused: 2 becomes 1 for a
    // decoder whose maximum is 1.
    if (stream_lowres > codec->max_lowres) {
        av_log(avctx, AV_LOG_WARNING, "The maximum value for lowres supported by the decoder is %d\n",
               codec->max_lowres);
        stream_lowres = codec->max_lowres;
    }
    avctx->lowres = stream_lowres;
    if (ffp->fast)
        avctx->flags2 |= AV_CODEC_FLAG2_FAST;

    opts = filter_stream_codec_opts(ffp->codec_opts, avctx->codec_id, ic, st, codec);
    if (!av_dict_get(opts, "threads", NULL, 0))
        av_dict_set(&opts, "threads", "auto", 0);
    if (stream_lowres)
        av_dict_set_int(&opts, "lowres", stream_lowres, 0);
    // Decoded frames are always reference counted in this FFmpeg: no option for it.

    if (avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Decide the skip levels before the decoder runs.
        is->video_fps_too_high = 0;
        // A negative max_fps turns the rate check off, and with it the skipping below.
        if (ffp->max_fps >= 0) {
            check_frame_rate(ffp, is, st->avg_frame_rate);
            check_frame_rate(ffp, is, st->r_frame_rate);
        }
        if (is->video_fps_too_high) {
            // Non-reference pictures are not needed to decode others, so leaving them out saves
            // work without harming the rest. FFMAX keeps a stronger skip level that was already
            // set.
            avctx->skip_frame = FFMAX(avctx->skip_frame, AVDISCARD_NONREF);
            avctx->skip_loop_filter = FFMAX(avctx->skip_loop_filter, AVDISCARD_NONREF);
            avctx->skip_idct = FFMAX(avctx->skip_loop_filter, AVDISCARD_NONREF);
        }
    }

    if ((ret = avcodec_open2(avctx, codec, &opts)) < 0)
        goto fail;
    // avcodec_open2 takes the options it knows out of the dictionary. What is left was not
    // recognised; the first such option is logged and opening goes on.
    if ((t = av_dict_get(opts, "", NULL, AV_DICT_IGNORE_SUFFIX)))
        av_log(NULL, AV_LOG_ERROR, "Option %s not found.\n", t->key);

    is->eof = 0;
    // Undoes the AVDISCARD_ALL that stream_component_close leaves behind, without which a stream
    // selected again would get no packets.
    st->discard = AVDISCARD_DEFAULT;

    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        int sample_rate = avctx->sample_rate;
        if (av_channel_layout_copy(&ch_layout, &avctx->ch_layout) < 0) {
            ret = AVERROR(ENOMEM);
            goto fail;
        }
        int nb_channels = ch_layout.nb_channels;
        if (nb_channels > 2) {
            // Two channels at most: the resampler downmixes.
            nb_channels = 2;
            av_channel_layout_uninit(&ch_layout);
            av_channel_layout_default(&ch_layout, nb_channels);
        }
        // On success the return value is the size of the device's buffer in bytes, and audio_tgt
        // receives the format the device really uses, which may differ from the one asked for.
        if ((ret = ffp_audio_open(ffp, &ch_layout, nb_channels, sample_rate, &is->audio_tgt)) < 0)
            goto fail;
        device_open = 1;
        ffp_set_audio_codec_info(ffp, "avcodec", codec->name);
        is->audio_hw_buf_size = ret;
        av_channel_layout_uninit(&is->audio_src.ch_layout);
        // The source format starts out equal to the device's. It is copied field by field because
        // a channel layout can own memory and needs a copy of its own.
        is->audio_src.freq = is->audio_tgt.freq;
        is->audio_src.channels = is->audio_tgt.channels;
        is->audio_src.fmt = is->audio_tgt.fmt;
        is->audio_src.frame_size = is->audio_tgt.frame_size;
        is->audio_src.bytes_per_sec = is->audio_tgt.bytes_per_sec;
        av_channel_layout_copy(&is->audio_src.ch_layout, &is->audio_tgt.ch_layout);
        is->audio_buf_size = 0;
        is->audio_buf_index = 0;
        // Weight of the running average of sync differences, chosen so that after
        // AUDIO_DIFF_AVG_NB steps a difference counts for 1 percent. For 20 steps it would be
        // about 0.794.
        is->audio_diff_avg_coef = exp(log(0.01) / AUDIO_DIFF_AVG_NB);
        is->audio_diff_avg_count = 0;
        // The playing time of two device buffers in seconds. A buffer of 8192 bytes at 176400
        // bytes per second gives about 0.093.
        is->audio_diff_threshold = 2.0 * is->audio_hw_buf_size / is->audio_tgt.bytes_per_sec;

        // Set before the decoder is initialised, because the fail path recognises by this index
        // that there is audio state to undo.
        FFP_ASTORE(is->audio_stream, stream_index);
        if ((ret = ffp_decoder_init(&is->auddec, avctx, &is->audioq, is->continue_read_thread)) < 0)
            goto fail;
        decoder_ready = 1;
        if ((ic->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) &&
            !ic->iformat->read_seek) {
            // The start time is counted in the stream's own time base, so the two fields have to
            // be set together.
            is->auddec.start_pts = st->start_time;
            is->auddec.start_pts_tb = st->time_base;
        }
        FFP_ASTORE(is->audio_st, st);
        // A thread that fails to start leaves by out and not by fail: the decoder record already
        // owns the context and the stream stays published, so stream_component_close is what
        // releases them.
        if ((ret = ffp_decoder_start(&is->auddec, ffp_audio_thread, ffp, "ff_audio_dec")) < 0)
            goto out;
        SDL_AoutPauseAudio(ffp->aout, 0);
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        // The decoder record is complete before the stream is published: the
        // audio callback looks at it as soon as it sees the video stream.
        if ((ret = ffp_decoder_init(&is->viddec, avctx, &is->videoq, is->continue_read_thread)) < 0) {
            // The stream index is not published yet, so the fail path would pass over the video
            // record. Its packet and context pointer are cleared here instead.
            av_packet_free(&is->viddec.pkt);
            is->viddec.avctx = NULL;
            goto fail;
        }
        decoder_ready = 1;
        FFP_ASTORE(is->video_stream, stream_index);
        FFP_ASTORE(is->video_st, st);
        // The node must be in place before the decoder thread starts, since video_decoder_thread
        // reads it once and ends at once if there is none.
        ffpipenode_free_p(&ffp->node_vdec);
        ffp->node_vdec = ffpipeline_open_video_decoder(ffp->pipeline, ffp);
        if (!ffp->node_vdec) {
            ret = -1;
            goto fail;
        }
        if ((ret = ffp_decoder_start(&is->viddec, video_decoder_thread, ffp, "ff_video_dec")) < 0)
            goto out;
        FFP_ASTORE(is->queue_attachments_req, 1);
        break;
    default:
        break;
    }
    goto out;

fail:
    // Undoes only what was published for this very stream. The decoder's context pointer is
    // cleared because the context itself is freed below.
    if (avctx->codec_type == AVMEDIA_TYPE_AUDIO && is->audio_stream == stream_index) {
        FFP_ASTORE(is->audio_st, (AVStream *)NULL);
        FFP_ASTORE(is->audio_stream, -1);
        // The packet exists only after a successful ffp_decoder_init.
        if (decoder_ready)
            av_packet_free(&is->auddec.pkt);
        is->auddec.avctx = NULL;
    }
    if (device_open)
        SDL_AoutCloseAudio(ffp->aout);
    if (avctx->codec_type == AVMEDIA_TYPE_VIDEO && is->video_stream == stream_index) {
        FFP_ASTORE(is->video_st, (AVStream *)NULL);
        FFP_ASTORE(is->video_stream, -1);
        if (decoder_ready)
            av_packet_free(&is->viddec.pkt);
        is->viddec.avctx = NULL;
    }
    avcodec_free_context(&avctx);
    // The user may reopen the medium with another decoder on this code.
    ffp_notify_msg2(ffp, FFP_MSG_ERROR, FFP_ERROR_NOT_SUPPORT);
out:
    av_channel_layout_uninit(&ch_layout);
    av_dict_free(&opts);
    return ret;
}

// Takes down what stream_component_open set up, in an order that stops the users before freeing
// what they use. An index out of range or a medium that is not open is ignored.
void stream_component_close(FFPlayer *ffp, int stream_index)
{
    StreamState *is = ffp->is;
    AVFormatContext *ic = is->ic;
    if (!ic || stream_index < 0 || stream_index >= (int)ic->nb_streams)
        return;
    AVCodecParameters *codecpar = ic->streams[stream_index]->codecpar;

    switch (codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        ffp_decoder_abort(&is->auddec, &is->sampq);
        // The device is closed before the resampler and the buffers go, because its callback plays
        // from them.
        SDL_AoutCloseAudio(ffp->aout);
        ffp_decoder_destroy(&is->auddec);
        swr_free(&is->swr_ctx);
        av_freep(&is->audio_buf1);
        is->audio_buf1_size = 0;
        // audio_buf can point into the buffer just freed, so it must not outlive it.
        is->audio_buf = NULL;
        break;
    case AVMEDIA_TYPE_VIDEO:
        ffp_decoder_abort(&is->viddec, &is->pictq);
        ffp_decoder_destroy(&is->viddec);
        // Freed after the decoder has been stopped, as the decoder thread runs inside this node.
        ffpipenode_free_p(&ffp->node_vdec);
        break;
    default:
        break;
    }

    // Has the demuxer drop this stream's packets, which no decoder would take out of the queue any
    // more.
    ic->streams[stream_index]->discard = AVDISCARD_ALL;
    switch (codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        FFP_ASTORE(is->audio_st, (AVStream *)NULL);
        FFP_ASTORE(is->audio_stream, -1);
        break;
    case AVMEDIA_TYPE_VIDEO:
        FFP_ASTORE(is->video_st, (AVStream *)NULL);
        FFP_ASTORE(is->video_stream, -1);
        break;
    default:
        break;
    }
}

// Switches one stream on or off while the medium is open. Returns 0 when the stream already is in
// the wanted state, -1 for a bad index or a type other than audio and video, and otherwise the
// result of opening it.
int ffp_set_stream_selected(FFPlayer *ffp, int stream, int selected)
{
    StreamState *is = ffp ? ffp->is : NULL;
    if (!is || !is->ic)
        return -1;
    AVFormatContext *ic = is->ic;
    if (stream < 0 || stream >= (int)ic->nb_streams) {
        av_log(ffp, AV_LOG_ERROR, "invalid stream index %d >= stream number (%d)\n", stream, (int)ic->nb_streams);
        return -1;
    }
    AVCodecParameters *codecpar = ic->streams[stream]->codecpar;
    int current;
    if (selected) {
        switch (codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: current = is->video_stream; break;
        case AVMEDIA_TYPE_AUDIO: current = is->audio_stream; break;
        default:
            av_log(ffp, AV_LOG_ERROR, "select invalid stream %d of video type %d\n", stream, codecpar->codec_type);
            return -1;
        }
        if (stream == current)
            return 0;
        // There is one decoder record and one packet queue for each type, so the running stream
        // has to go first. If the new one then fails to open, the old one is not brought back.
        if (current >= 0)
            stream_component_close(ffp, current);
        return stream_component_open(ffp, stream);
    }
    switch (codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: current = is->video_stream; break;
    case AVMEDIA_TYPE_AUDIO: current = is->audio_stream; break;
    default:
        av_log(ffp, AV_LOG_ERROR, "select invalid stream %d of audio type %d\n", stream, codecpar->codec_type);
        return -1;
    }
    // Switching off a stream that is not the running one changes nothing and still counts as
    // success.
    if (stream == current)
        stream_component_close(ffp, stream);
    return 0;
}

/* ---- opening and closing ---- */

static void stream_release(StreamState *is)
{
    packet_queue_destroy(&is->videoq);
    packet_queue_destroy(&is->audioq);
    frame_queue_destroy(&is->pictq);
    frame_queue_destroy(&is->sampq);
    SDL_DestroyCondP(&is->continue_read_thread);
    SDL_DestroyCondP(&is->resumed);
    SDL_DestroyMutexP(&is->play_mutex);
    SDL_DestroyMutexP(&is->position_mutex);
    av_channel_layout_uninit(&is->audio_src.ch_layout);
    av_channel_layout_uninit(&is->audio_tgt.ch_layout);
    av_freep(&is->filename);
    av_free(is);
}

// Creates the state and starts the refresh and read threads. On failure everything made so far is
// released, ffp->is is null again and null is returned, so the caller has nothing to clean up.
StreamState *stream_open(FFPlayer *ffp, const char *filename, const AVInputFormat *iformat)
{
    av_assert0(!ffp->is);
    StreamState *is = (StreamState *)av_mallocz(sizeof(StreamState));
    if (!is)
        return NULL;
    is->filename = av_strdup(filename);
    if (!is->filename)
        goto fail;
    is->iformat = iformat;
    // Index 0 is a valid stream, so -1 has to stand for none in the zeroed structure.
    is->video_stream = is->audio_stream = -1;
    is->last_video_stream = is->last_audio_stream = -1;
    is->show_mode = FFP_SHOW_MODE_NONE;
    // Keeps pictures from being measured as the result of a seek before there has been one.
    is->latest_seek_load_serial = -1;

    if (frame_queue_init(&is->pictq, &is->videoq, ffp->pictq_size, 1) < 0)
        goto fail;
    if (frame_queue_init(&is->sampq, &is->audioq, SAMPLE_QUEUE_SIZE, 1) < 0)
        goto fail;
    if (packet_queue_init(&is->videoq) < 0 || packet_queue_init(&is->audioq) < 0)
        goto fail;
    if (!(is->continue_read_thread = SDL_CreateCond()) || !(is->resumed = SDL_CreateCond())) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        goto fail;
    }

    // The audio and video clocks watch their queue's serial, so a seek makes their old times
    // invalid. The external clock watches its own serial and is not invalidated that way.
    ffp_clock_init(&is->vidclk, &is->videoq.serial);
    ffp_clock_init(&is->audclk, &is->audioq.serial);
    ffp_clock_init(&is->extclk, &is->extclk.serial);
    is->audio_clock_serial = -1;
    is->audio_volume = SDL_MIX_MAXVOLUME;
    is->muted = 0;
    is->av_sync_type = ffp->av_sync_type;
    if (!(is->play_mutex = SDL_CreateMutex()))
        goto fail;
    if (!(is->position_mutex = SDL_CreateMutex()))
        goto fail;
    // The lowest possible value, so that at first no position lies below the floor.
    is->position_floor = INT64_MIN;

    // Set before the threads are created, because they reach the state through ffp->is as soon as
    // they run.
    ffp->is = is;
    is->pause_req = !ffp->start_on_prepared;

    is->video_refresh_tid = SDL_CreateThreadEx(&is->_video_refresh_tid, video_refresh_thread, ffp, "ff_vout");
    if (!is->video_refresh_tid) {
        ffp->is = NULL;
        goto fail;
    }
    is->read_tid = SDL_CreateThreadEx(&is->_read_tid, ffp_read_thread, ffp, "ff_read");
    if (!is->read_tid) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateThread(): %s\n", SDL_GetError());
        // The refresh thread is already running on this state, so it is told to stop and waited
        // for before the state is freed.
        FFP_ASTORE(is->abort_request, 1);
        SDL_WaitThread(is->video_refresh_tid, NULL);
        ffp->is = NULL;
        goto fail;
    }
    return is;

fail:
    stream_release(is);
    return NULL;
}

// Ends the threads in order of dependence: first the read thread, then the decoders and the sound
// device, last the refresh thread. Only then are the input and the state freed. Without an open
// medium it does nothing.
void stream_close(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    if (!is)
        return;
    // Set before the wake-ups below, so that a thread they wake finds it and leaves its loop
    // instead of going back to sleep.
    FFP_ASTORE(is->abort_request, 1);
    SDL_LockMutex(is->play_mutex);
    SDL_CondSignal(is->resumed);
    SDL_UnlockMutex(is->play_mutex);
    SDL_CondSignal(is->continue_read_thread);
    // Releases the threads that are blocked on a packet queue; otherwise waiting for them could
    // last forever.
    packet_queue_abort(&is->videoq);
    packet_queue_abort(&is->audioq);
    av_log(NULL, AV_LOG_INFO, "wait for read_tid\n");
    if (is->read_tid)
        SDL_WaitThread(is->read_tid, NULL);

    // Done after the read thread has ended, so that it cannot be working with the streams while
    // they are taken down.
    if (is->audio_stream >= 0)
        stream_component_close(ffp, is->audio_stream);
    if (is->video_stream >= 0)
        stream_component_close(ffp, is->video_stream);

    av_log(NULL, AV_LOG_INFO, "wait for video_refresh_tid\n");
    if (is->video_refresh_tid)
        SDL_WaitThread(is->video_refresh_tid, NULL);
    // Closed after the refresh thread ended: it may still look at the streams.
    avformat_close_input(&is->ic);

    stream_release(is);
}

// Leaves a request for the read thread and wakes it. While an earlier request is still pending the
// new one is dropped and not queued.
void stream_seek(StreamState *is, int64_t pos, int64_t rel, int seek_by_bytes)
{
    if (FFP_ALOAD(is->seek_req))
        return;
    ffp_store_int64(&is->seek_pos, pos);
    is->seek_rel = rel;
    is->seek_flags &= ~AVSEEK_FLAG_BYTE;
    if (seek_by_bytes)
        is->seek_flags |= AVSEEK_FLAG_BYTE;
    // Raised last: whoever sees the request must find the position and flags already complete.
    FFP_ASTORE(is->seek_req, 1);
    SDL_CondSignal(is->continue_read_thread);
}

// Seeks to a time in milliseconds from the start of the medium. It returns 0 once the request is
// passed on, which says nothing about the seek having happened, as stream_seek may drop it.
int ffp_seek_to_l(FFPlayer *ffp, int msec)
{
    av_assert0(ffp);
    StreamState *is = ffp->is;
    if (!is)
        return FFP_ERROR_NO_MEDIUM;
    // The target in microseconds: 1500 ms gives 1500000. If the medium's timestamps start at 10 s,
    // the position becomes 11500000.
    int64_t seek_pos = av_rescale(msec, AV_TIME_BASE, 1000);
    AVFormatContext *ic = FFP_ALOAD(is->ic);
    // Until the container is open there is no start time to add, and the position is used as it
    // is.
    int64_t start_time = ic ? ic->start_time : AV_NOPTS_VALUE;
    if (start_time > 0 && start_time != AV_NOPTS_VALUE)
        seek_pos += start_time;
    av_log(ffp, AV_LOG_DEBUG, "stream_seek %lld(%d) + %lld, \n", (long long)seek_pos, msec, (long long)start_time);
    stream_seek(is, seek_pos, 0, 0);
    return 0;
}

/* ---- prepare ---- */

static void log_dict(const char *label, AVDictionary *dict)
{
    const AVDictionaryEntry *e = NULL;
    // Handing the previous entry back in continues the walk after it; the fixed widths line up the
    // columns.
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        av_log(NULL, AV_LOG_INFO, "%-*s: %-*s = %s\n", 12, label, 28, e->key, e->value);
}

// FFmpeg packs a version as major, minor and micro, with 8 bits for each of the last two: 3870820
// is printed as 59.16.100.
static void log_version(const char *name, unsigned version)
{
    av_log(NULL, AV_LOG_INFO, "%-*s: %u.%u.%u\n", 13, name, version >> 16, (version >> 8) & 0xff, version & 0xff);
}

// Prepares a medium and returns while the read thread goes on with opening it. There must be no
// open medium. Returns -1 when there is no sound output and -2 when the stream state cannot be
// created.
int ffp_prepare_async_l(FFPlayer *ffp, const char *file_name)
{
    av_assert0(ffp);
    av_assert0(!ffp->is);
    av_assert0(file_name);
    FfpCameraUrl camera;
    ffp_camera_classify(file_name, &camera);

    // The camera check runs on the full address, before a long one is replaced below. For rtmp,
    // FFmpeg takes "timeout" as the time to wait for an incoming connection, which would turn the
    // player into a listener. Setting a null value deletes the entry.
    if (ffp_url_has_prefix(file_name, "rtmp") || (ffp_url_has_prefix(file_name, "rtsp") && !camera.ap_recording)) {
        av_log(ffp, AV_LOG_WARNING, "remove %s 'timeout' option for rtmp.\n", file_name);
        av_dict_set(&ffp->format_opts, "timeout", NULL, 0);
    }

    // The 1 counts the terminating zero. A long address travels as an option while a short name
    // takes its place, and that short name is also what the stream state and input_filename then
    // hold. Without the protocol the address is passed on unchanged.
    if (strlen(file_name) + 1 > FFP_MAX_URL_LENGTH) {
        av_log(ffp, AV_LOG_ERROR, "ffp_prepare_async_l too long url\n");
        if (avio_find_protocol_name("kvlongurl:")) {
            av_dict_set(&ffp->format_opts, "kvlongurl-url", file_name, 0);
            file_name = "kvlongurl:";
        }
    }

    av_log(NULL, AV_LOG_INFO, "===== versions =====\n");
    av_log(NULL, AV_LOG_INFO, "%-*s: %s\n", 13, "kvplayer", KV_VERSION_INFO);
    av_log(NULL, AV_LOG_INFO, "%-*s: %s\n", 13, "FFmpeg", av_version_info());
    log_version("libavutil", avutil_version());
    log_version("libavcodec", avcodec_version());
    log_version("libavformat", avformat_version());
    log_version("libswscale", swscale_version());
    log_version("libswresample", swresample_version());
    av_log(NULL, AV_LOG_INFO, "===== options =====\n");
    log_dict("player-opts", ffp->player_opts);
    log_dict("format-opts", ffp->format_opts);
    log_dict("codec-opts ", ffp->codec_opts);
    log_dict("sws-opts   ", ffp->sws_dict);
    log_dict("swr-opts   ", ffp->swr_opts);
    av_log(NULL, AV_LOG_INFO, "===================\n");

    // Has to precede the sound output and stream_open, which read settings such as pictq_size,
    // av_sync_type and start_on_prepared from the player.
    ffp_apply_player_options(ffp);

    // An existing sound output is used again for the next medium.
    if (!ffp->aout) {
        ffp->aout = ffpipeline_open_audio_output(ffp->pipeline, ffp);
        if (!ffp->aout)
            return -1;
    }

    // The metadata tree describes one medium: nothing of the last one stays.
    kvmeta_lock(ffp->meta);
    kvmeta_clear_l(ffp->meta);
    kvmeta_unlock(ffp->meta);

    StreamState *is = stream_open(ffp, file_name, NULL);
    if (!is) {
        av_log(NULL, AV_LOG_WARNING, "ffp_prepare_async_l: stream_open failed OOM");
        return -2;
    }
    // Replaced only after the stream state exists, so a failed attempt leaves the previous name in
    // place.
    av_freep(&ffp->input_filename);
    ffp->input_filename = av_strdup(file_name);
    return 0;
}
