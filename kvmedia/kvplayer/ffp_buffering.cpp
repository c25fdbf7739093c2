// Buffering after stalls and seeks, and the per-stream cache statistics.
#include "kvmedia/kvplayer/ffplayer.h"

extern "C" {
#include <libavutil/avassert.h>
#include <libavutil/mathematics.h>
}

// Pauses playback while too little media is queued and resumes it once enough is there. The
// statistics functions copy each queue's size, packet count and duration into the per-stream
// caches; ffp_check_buffering_l turns those durations and the queue sizes into a percentage of the
// high-water marks, reports it, and can end buffering from 100 on. Its durations are only as fresh
// as the last statistics call. The state itself is is->buffering_on, which ffp_toggle_buffering
// changes under play_mutex and ffp_stream_update_pause_l acts on.
void ffp_toggle_buffering_l(FFPlayer *ffp, int start_buffering)
{
    if (!ffp->packet_buffering)
        return;
    StreamState *is = ffp->is;
    // Acts only on a change of state, so repeated calls send no second start or end message.
    if (start_buffering && !is->buffering_on) {
        av_log(ffp, AV_LOG_DEBUG, "ffp_toggle_buffering_l: start\n");
        // Set before the pause update, which reads this flag to decide; in the other order
        // playback would keep running.
        is->buffering_on = 1;
        ffp_stream_update_pause_l(ffp);
        ffp_notify_msg1(ffp, FFP_MSG_BUFFERING_START);
    } else if (!start_buffering && is->buffering_on) {
        av_log(ffp, AV_LOG_DEBUG, "ffp_toggle_buffering_l: end\n");
        is->buffering_on = 0;
        // Ending buffering does not always resume: a requested pause or late pictures still keep
        // the player paused.
        ffp_stream_update_pause_l(ffp);
        ffp_notify_msg1(ffp, FFP_MSG_BUFFERING_END);
    }
}

void ffp_toggle_buffering(FFPlayer *ffp, int start_buffering)
{
    SDL_LockMutex(ffp->is->play_mutex);
    ffp_toggle_buffering_l(ffp, start_buffering);
    SDL_UnlockMutex(ffp->is->play_mutex);
}

static int time_base_valid(const AVStream *st)
{
    return st && st->time_base.num > 0 && st->time_base.den > 0;
}

static int stream_has_enough(PacketQueue *q, int stream_index)
{
    // An absent or aborted stream counts as full, so it cannot hold up the end of buffering; any
    // other needs at least six packets.
    return stream_index < 0 || packet_queue_aborted(q) || packet_queue_nb_packets(q) > 5;
}

void ffp_check_buffering_l(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    int hwm_in_ms = ffp->dcc.current_high_water_mark_in_ms;
    int hwm_in_bytes = ffp->dcc.high_water_mark_in_bytes;
    int64_t buf_time_position = -1;
    int buf_time_percent = -1;
    int buf_size_percent = -1;

    if (hwm_in_ms > 0) {
        int64_t audio_cached = -1;
        int64_t video_cached = -1;
        if (is->audio_st && time_base_valid(is->audio_st))
            audio_cached = ffp_load_int64(&ffp->stat.audio_cache.duration);
        if (is->video_st && time_base_valid(is->video_st))
            video_cached = ffp_load_int64(&ffp->stat.video_cache.duration);

        int64_t cached = -1;
        // The shorter stream limits playback: 800 ms of audio and 300 ms of video give 300. A
        // stream without a positive duration is left out.
        if (video_cached > 0 && audio_cached > 0)
            cached = FFMIN(video_cached, audio_cached);
        else if (video_cached > 0)
            cached = video_cached;
        else if (audio_cached > 0)
            cached = audio_cached;

        if (cached > 0) {
            buf_time_position = ffp_get_current_position_l(ffp) + cached;
            ffp_store_int64(&ffp->playable_duration_ms, buf_time_position);
            // Scaled by 100.5 instead of 100 and rounded, so 100 is reached slightly early: with a
            // mark of 1000 ms, 991 ms gives 99.6, hence 100.
            buf_time_percent = (int)av_rescale(cached, 1005, (int64_t)hwm_in_ms * 10);
        }
    }

    if (hwm_in_bytes > 0) {
        int64_t cached_size = (int64_t)packet_queue_size(&is->audioq) + packet_queue_size(&is->videoq);
        buf_size_percent = (int)av_rescale(cached_size, 1005, (int64_t)hwm_in_bytes * 10);
    }

    int buf_percent = -1;
    int enough = 0;
    if (buf_time_percent >= 0) {
        // Time alone decides; the reported figure is the lower of the two.
        enough = buf_time_percent >= 100;
        buf_percent = buf_size_percent >= 0 ? FFMIN(buf_time_percent, buf_size_percent) : buf_time_percent;
    } else if (buf_size_percent >= 0) {
        enough = buf_size_percent >= 100;
        buf_percent = buf_size_percent;
    }

    if (buf_percent > 0)
        ffp_notify_msg3(ffp, FFP_MSG_BUFFERING_UPDATE, (int)buf_time_position, buf_percent);

    if (enough) {
        // Each success raises the mark for the next check: with next at 1000 and last at 5000, 100
        // goes to 1000, 2000, 4000, then stays at 5000.
        int hwm = ffp->dcc.current_high_water_mark_in_ms;
        if (hwm < ffp->dcc.next_high_water_mark_in_ms)
            hwm = ffp->dcc.next_high_water_mark_in_ms;
        else
            hwm *= 2;
        if (hwm > ffp->dcc.last_high_water_mark_in_ms)
            hwm = ffp->dcc.last_high_water_mark_in_ms;
        ffp->dcc.current_high_water_mark_in_ms = hwm;

        if (is->buffer_indicator_queue && packet_queue_nb_packets(is->buffer_indicator_queue) > 0 &&
            stream_has_enough(&is->audioq, is->audio_stream) &&
            stream_has_enough(&is->videoq, is->video_stream)) {
            ffp_toggle_buffering(ffp, 0);
        }
    }
}

int ffp_packet_queue_get_or_buffering(FFPlayer *ffp, PacketQueue *q, AVPacket *pkt, int *serial,
                                      int *finished)
{
    (void)finished;
    if (!ffp->packet_buffering)
        return packet_queue_get(q, pkt, 1, serial);

    if (packet_queue_get(q, pkt, 1, serial) > 0)
        return 1;
    // The blocking get failed (aborted): a last non-blocking look decides.
    return packet_queue_get(q, pkt, 0, serial) > 0 ? 1 : -1;
}

void ffp_track_statistic_l(FFPlayer *ffp, AVStream *st, PacketQueue *q, CacheStatistic *cache)
{
    (void)ffp;
    av_assert0(cache);
    if (!q)
        return;
    ffp_store_int64(&cache->bytes, packet_queue_size(q));
    ffp_store_int64(&cache->packets, packet_queue_nb_packets(q));
    // Ticks to milliseconds: 180000 at 1/90000 become 2000. Without a valid time base the previous
    // duration stays.
    if (time_base_valid(st))
        ffp_store_int64(&cache->duration, (int64_t)(packet_queue_duration(q) * av_q2d(st->time_base) * 1000));
}

void ffp_audio_statistic_l(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    ffp_track_statistic_l(ffp, is->audio_st, &is->audioq, &ffp->stat.audio_cache);
}

void ffp_video_statistic_l(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    ffp_track_statistic_l(ffp, is->video_st, &is->videoq, &ffp->stat.video_cache);
}

void ffp_statistic_l(FFPlayer *ffp)
{
    ffp_audio_statistic_l(ffp);
    ffp_video_statistic_l(ffp);
}
