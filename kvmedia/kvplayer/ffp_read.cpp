// The read thread "ff_read": opens the medium, chooses and opens its streams,
// announces it prepared, then keeps the packet queues fed, carrying out seeks,
// the end of the medium, loops, read errors and the buffering checks. Each
// step below is one stage of that life, in the order the thread runs them.
#include "kvmedia/kvplayer/ffp_stream.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/time.h>
}

#include "kvmedia/kvplayer/kv_ffmpeg_utils.h"
#include "kvmedia/kvplayer/kv_pipenode.h"

#define MAX_FRAME_DURATION      10.0     // seconds
#define CAMERA_PROBE_SIZE_LIVE  10240
#define CAMERA_PROBE_SIZE_AP    30720
#define CAMERA_ANALYZE_DURATION 5000000
#define CAMERA_END_MARGIN_MS    800
#define STATISTICS_WINDOW_US    1000000
#define NETWORK_TIMEOUT_LIMIT   2
#define READ_FAILURES_IN_PLACE  5
#define READ_WAIT_MS            10
#define EOF_WAIT_MS             100
#define START_WAIT_MS           100

/* What the read thread carries from one step to the next. */
struct ReadThread {
    FFPlayer *ffp;
    StreamState *is;
    AVFormatContext *ic;        // owned here until attached to the stream state
    AVPacket *pkt;
    AVDictionary *open_opts;    // the copy of the format options the open consumes
    SDL_mutex *wait_mutex;      // for the continue-reading condition
    int st_index[AVMEDIA_TYPE_NB];
    FfpCameraUrl camera;        // of the demuxer's URL once open
    int completed;
    int forced_end;             // set once, never cleared
    int data_exhausted;         // the file has nothing more to read until a seek
    int timeout_count;          // network time-outs on a realtime source
    int failed_error;           // the latest failed read: its error,
    int64_t failed_position;    // the byte it stopped at,
    int failed_count;           // and how often in a row (0 after a good read or a seek)
    int64_t stat_window_start;  // monotonic, us
    int64_t prev_io_tick_counter;
    int camera_live_started;
};

/* What a pass of the loop does after the end check. */
enum EndCheck { END_READ_ON, END_NEXT_PASS, END_EXIT };

static int decode_interrupt_cb(void *ctx)
{
    StreamState *is = (StreamState *)ctx;
    if (FFP_ALOAD(is->abort_request))
        return 1;
    if (is->read_timeout_enabled) {
        int64_t start = FFP_ALOAD(is->read_start_time);
        if (start != 0 && av_gettime() - start >= is->read_timeout) {
            av_log(NULL, AV_LOG_ERROR, "ffmpeg operation timeout!");
            return 1;
        }
    }
    return 0;
}

static int stream_has_enough_packets(AVStream *st, int stream_id, PacketQueue *queue, int min_frames)
{
    return stream_id < 0 || packet_queue_aborted(queue) ||
           (st->disposition & AV_DISPOSITION_ATTACHED_PIC) || packet_queue_nb_packets(queue) > min_frames;
}

static int is_realtime(AVFormatContext *s)
{
    if (!strcmp(s->iformat->name, "rtp") || !strcmp(s->iformat->name, "rtsp") || !strcmp(s->iformat->name, "sdp"))
        return 1;
    if (s->pb && (!strncmp(s->url, "rtp:", 4) || !strncmp(s->url, "udp:", 4)))
        return 1;
    return 0;
}

/* The code's name, or FFmpeg's text for codes without one here (an HTTP
 * status, a protocol's failure). */
static const char *read_error_name(int err, char *buf, size_t size)
{
    switch (err) {
    case AVERROR_EXIT:        return "AVERROR_EXIT";
    case AVERROR_EOF:         return "AVERROR_EOF";
    case AVERROR(ETIMEDOUT):  return "AVERROR(ETIMEDOUT)";
    case AVERROR(EINVAL):     return "AVERROR(EINVAL)";
    case AVERROR(ENOMEM):     return "AVERROR(ENOMEM)";
    case AVERROR(EAGAIN):     return "AVERROR(EAGAIN)";
    default:
        if (av_strerror(err, buf, size) < 0)
            snprintf(buf, size, "unknown");
        return buf;
    }
}

static void wait_continue(ReadThread *rt, uint32_t ms)
{
    SDL_LockMutex(rt->wait_mutex);
    SDL_CondWaitTimeout(rt->is->continue_read_thread, rt->wait_mutex, ms);
    SDL_UnlockMutex(rt->wait_mutex);
}

static void put_null_packets(StreamState *is)
{
    if (is->video_stream >= 0)
        packet_queue_put_nullpacket(&is->videoq, is->video_stream);
    if (is->audio_stream >= 0)
        packet_queue_put_nullpacket(&is->audioq, is->audio_stream);
}

/* ---- open ---- */

/* The format options of the open and what they switch on here. */
static int prepare_open_options(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    int scan_all_pmts_set = 0;

    // The open consumes a copy, so the user's options stay for a later prepare.
    av_dict_copy(&rt->open_opts, ffp->format_opts, 0);
    if (!av_dict_get(rt->open_opts, "scan_all_pmts", NULL, AV_DICT_MATCH_CASE)) {
        av_dict_set(&rt->open_opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
        scan_all_pmts_set = 1;
    }
    if (av_dict_count(rt->open_opts) > 0) {
        AVDictionaryEntry *e = av_dict_get(rt->open_opts, "read_timeout", NULL, 0);
        if (e) {
            is->read_timeout_enabled = 1;
            is->read_timeout = strtoll(e->value, NULL, 10);
        } else {
            is->read_timeout_enabled = 0;
        }
        if (ffp_url_has_prefix(is->filename, "rtmp") || ffp_url_has_prefix(is->filename, "rtsp"))
            av_log(NULL, AV_LOG_WARNING, "remove 'timeout' option for rtmp.\n");
        if (ffp_url_has_prefix(is->filename, "rtsp") &&
            (e = av_dict_get(rt->open_opts, "rtsp_transport", NULL, 0)))
            av_log(NULL, AV_LOG_WARNING, "SET rtsp_transport %s \n", e->value);
    }
    return scan_all_pmts_set;
}

/* The cameras' transport and probing. */
static void apply_camera_settings(ReadThread *rt)
{
    StreamState *is = rt->is;
    FfpCameraUrl camera;
    ffp_camera_classify(is->filename, &camera);
    if (camera.lan) {
        av_log(NULL, AV_LOG_WARNING, "%s SET rtsp_transport UDP", camera.lan_root);
        av_dict_set(&rt->open_opts, "rtsp_transport", "udp", AV_DICT_DONT_OVERWRITE);
    }
    if (rt->ffp->iformat_name)
        is->iformat = av_find_input_format(rt->ffp->iformat_name);
    if (camera.ap_live || camera.lan_host) {
        rt->ic->probesize = CAMERA_PROBE_SIZE_LIVE;
        rt->ic->max_analyze_duration = CAMERA_ANALYZE_DURATION;
    } else if (camera.ap) {
        rt->ic->probesize = CAMERA_PROBE_SIZE_AP;
        rt->ic->max_analyze_duration = CAMERA_ANALYZE_DURATION;
    }
}

static int read_open_input(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;

    rt->pkt = av_packet_alloc();
    rt->ic = avformat_alloc_context();
    if (!rt->pkt || !rt->ic) {
        av_log(NULL, AV_LOG_FATAL, "Could not allocate context.\n");
        return AVERROR(ENOMEM);
    }
    rt->ic->interrupt_callback.callback = decode_interrupt_cb;
    rt->ic->interrupt_callback.opaque = is;

    int scan_all_pmts_set = prepare_open_options(rt);
    apply_camera_settings(rt);

    int64_t open_start = av_gettime();
    av_log(NULL, AV_LOG_WARNING, "^^^^^^^^^^^^^^^^^^^^^^^^^avformat_open_input@@@@@@@@@@@@@  %lld-- ",
           (long long)open_start);
    int err = avformat_open_input(&rt->ic, is->filename, is->iformat, &rt->open_opts);
    av_log(NULL, AV_LOG_WARNING, ":::::::::::::::::::::::avformat_open_input@@@@@@@@@@@@@ %lld-- ",
           (long long)((av_gettime() - open_start) / 1000));
    if (err < 0) {
        print_ffmpeg_error(is->filename, err);
        return -1;
    }
    if (scan_all_pmts_set)
        av_dict_set(&rt->open_opts, "scan_all_pmts", NULL, AV_DICT_MATCH_CASE);
    const AVDictionaryEntry *t = av_dict_get(rt->open_opts, "", NULL, AV_DICT_IGNORE_SUFFIX);
    if (t)
        av_log(NULL, AV_LOG_ERROR, "Option %s not found.\n", t->key);

    const AVDictionaryEntry *e = av_dict_get(ffp->player_opts, "kavo_show_statistics", NULL, AV_DICT_IGNORE_SUFFIX);
    if (e)
        ffp->show_statistics = !strcmp(e->value, "true");
    return 0;
}

/* ---- find streams ---- */

static int read_find_stream_info(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    AVFormatContext *ic = rt->ic;

    if (ffp->genpts)
        ic->flags |= AVFMT_FLAG_GENPTS;
    av_format_inject_global_side_data(ic);
    AVDictionary **opts = find_stream_info_opts(ic, ffp->codec_opts);
    unsigned orig_nb_streams = ic->nb_streams;
    int err = avformat_find_stream_info(ic, opts);
    if (opts) {
        for (unsigned k = 0; k < orig_nb_streams; k++)
            av_dict_free(&opts[k]);
        av_freep(&opts);
    }
    if (err < 0) {
        av_log(NULL, AV_LOG_WARNING, "%s: could not find codec parameters\n", is->filename);
        return -1;
    }
    if (ic->pb)
        ic->pb->eof_reached = 0;
    // Attached once the stream information is complete: the position and
    // duration getters read it from other threads.
    FFP_ASTORE(is->ic, ic);

    if (ffp->seek_by_bytes < 0)
        ffp->seek_by_bytes = !!(ic->iformat->flags & AVFMT_TS_DISCONT) && strcmp("ogg", ic->iformat->name);

    is->max_frame_duration = MAX_FRAME_DURATION;
    av_log(ffp, AV_LOG_INFO, "max_frame_duration: %.3f\n", is->max_frame_duration);

    if (ffp->start_time != AV_NOPTS_VALUE) {
        int64_t timestamp = ffp->start_time;
        if (ic->start_time != AV_NOPTS_VALUE)
            timestamp += ic->start_time;
        if (avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0) < 0)
            av_log(NULL, AV_LOG_WARNING, "%s: could not seek to position %0.3f\n", is->filename,
                   (double)timestamp / AV_TIME_BASE);
    }

    is->realtime = is_realtime(ic);
    av_dump_format(ic, 0, is->filename, 0);
    return 0;
}

/* ---- choose streams ---- */

static void read_choose_streams(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    AVFormatContext *ic = rt->ic;
    int *st_index = rt->st_index;
    int video_stream_count = 0;
    int first_h264_stream = -1;
    int first_moving_stream = -1;

    for (int i = 0; i < (int)ic->nb_streams; i++) {
        AVStream *st = ic->streams[i];
        enum AVMediaType type = st->codecpar->codec_type;
        st->discard = AVDISCARD_ALL;
        if (type >= 0 && type < AVMEDIA_TYPE_NB && ffp->wanted_stream_spec[type] && st_index[type] == -1)
            if (avformat_match_stream_specifier(ic, st, ffp->wanted_stream_spec[type]) > 0)
                st_index[type] = i;
        // Cover pictures are no video streams to choose between.
        if (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            video_stream_count++;
            if (first_moving_stream < 0)
                first_moving_stream = i;
            if (st->codecpar->codec_id == AV_CODEC_ID_H264 && first_h264_stream < 0)
                first_h264_stream = i;
        }
    }
    if (video_stream_count > 1 && st_index[AVMEDIA_TYPE_VIDEO] < 0) {
        st_index[AVMEDIA_TYPE_VIDEO] = first_h264_stream;
        av_log(NULL, AV_LOG_WARNING, "multiple video stream found, prefer first h264 stream: %d\n",
               first_h264_stream);
    }
    if (!ffp->video_disable) {
        st_index[AVMEDIA_TYPE_VIDEO] = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, st_index[AVMEDIA_TYPE_VIDEO],
                                                           -1, NULL, 0);
        // A cover picture plays only in a medium without other video.
        const int chosen = st_index[AVMEDIA_TYPE_VIDEO];
        if (chosen >= 0 && (ic->streams[chosen]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            first_moving_stream >= 0)
            st_index[AVMEDIA_TYPE_VIDEO] = first_moving_stream;
    }
    if (!ffp->audio_disable)
        st_index[AVMEDIA_TYPE_AUDIO] = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, st_index[AVMEDIA_TYPE_AUDIO],
                                                           st_index[AVMEDIA_TYPE_VIDEO], NULL, 0);

    FFP_ASTORE(is->show_mode, ffp->show_mode);
    kvmeta_set_avformat_context(ffp->meta, ic);
    kvmeta_lock(ffp->meta);
    if (st_index[AVMEDIA_TYPE_VIDEO] >= 0)
        kvmeta_set_int64_l(ffp->meta, KVM_KEY_VIDEO_STREAM, st_index[AVMEDIA_TYPE_VIDEO]);
    if (st_index[AVMEDIA_TYPE_AUDIO] >= 0)
        kvmeta_set_int64_l(ffp->meta, KVM_KEY_AUDIO_STREAM, st_index[AVMEDIA_TYPE_AUDIO]);
    kvmeta_unlock(ffp->meta);
    ffp_store_int64(&ffp->stat.bit_rate, ic->bit_rate);
}

/* ---- open components ---- */

static int read_open_components(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;

    if (rt->st_index[AVMEDIA_TYPE_AUDIO] >= 0)
        stream_component_open(ffp, rt->st_index[AVMEDIA_TYPE_AUDIO]);
    int ret = -1;
    if (rt->st_index[AVMEDIA_TYPE_VIDEO] >= 0)
        ret = stream_component_open(ffp, rt->st_index[AVMEDIA_TYPE_VIDEO]);
    if (FFP_ALOAD(is->show_mode) == FFP_SHOW_MODE_NONE)
        FFP_ASTORE(is->show_mode, ret >= 0 ? FFP_SHOW_MODE_VIDEO : FFP_SHOW_MODE_RDFT);

    if (is->video_stream < 0 && is->audio_stream < 0) {
        av_log(NULL, AV_LOG_FATAL, "Failed to open file '%s' or configure filtergraph\n", is->filename);
        return -1;
    }

    is->buffer_indicator_queue = is->audio_stream >= 0 ? &is->audioq : &is->videoq;
    is->buffer_indicator_queue->is_buffer_indicator = 1;
    if (ffp->infinite_buffer < 0 && is->realtime)
        ffp->infinite_buffer = 1;
    return 0;
}

/* The medium is open: paused unless it starts on prepared, then announced. */
static void read_announce_prepared(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;

    if (!ffp->start_on_prepared)
        ffp_toggle_pause(ffp, 1);
    if (is->video_st && is->video_st->codecpar) {
        AVCodecParameters *codecpar = is->video_st->codecpar;
        ffp_notify_msg3(ffp, FFP_MSG_VIDEO_SIZE_CHANGED, codecpar->width, codecpar->height);
        ffp_notify_msg3(ffp, FFP_MSG_SAR_CHANGED, codecpar->sample_aspect_ratio.num,
                        codecpar->sample_aspect_ratio.den);
    }
    FFP_ASTORE(ffp->prepared, 1);
    ffp_notify_msg1(ffp, FFP_MSG_PREPARED);
}

/* Paused at prepare: nothing is read until the user starts (or aborts). */
static void read_wait_for_start(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    if (!ffp->start_on_prepared) {
        for (;;) {
            SDL_LockMutex(is->play_mutex);
            int waiting = is->pause_req;
            SDL_UnlockMutex(is->play_mutex);
            if (!waiting || FFP_ALOAD(is->abort_request))
                break;
            SDL_Delay(START_WAIT_MS);
        }
    }
    SDL_LockMutex(is->play_mutex);
    if (ffp->auto_resume) {
        ffp_notify_msg1(ffp, FFP_REQ_START);
        ffp->auto_resume = 0;
    }
    SDL_UnlockMutex(is->play_mutex);
    if (ffp->seek_at_start > 0)
        ffp_seek_to_l(ffp, (int)ffp->seek_at_start);
}

static void read_start_reading(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    SDL_LockMutex(is->videoq.mutex);
    is->videoq.limit_packets = ffp->limit_packets;
    SDL_UnlockMutex(is->videoq.mutex);
    SDL_LockMutex(is->audioq.mutex);
    is->audioq.limit_packets = ffp->limit_packets;
    SDL_UnlockMutex(is->audioq.mutex);

    ffp_camera_classify(rt->ic->url, &rt->camera);
    av_log(NULL, AV_LOG_WARNING, " Start read frame");
    rt->stat_window_start = av_gettime_relative();
}

/* ---- the loop ---- */

/* The audio decoder refused the stream: go on as if the medium had no sound,
 * so the video or the external clock leads and the end check can pass. */
static void read_close_refused_audio(ReadThread *rt)
{
    StreamState *is = rt->is;
    FFP_ASTORE(is->audio_refused, 0);
    if (is->audio_stream < 0)
        return;
    av_log(NULL, AV_LOG_WARNING, "closing the refused audio stream %d\n", is->audio_stream);
    stream_component_close(rt->ffp, is->audio_stream);
    if (is->video_stream >= 0) {
        is->buffer_indicator_queue = &is->videoq;
        is->videoq.is_buffer_indicator = 1;
    }
}

static void read_seek(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    int64_t seek_target = ffp_load_int64(&is->seek_pos);
    int64_t seek_min = is->seek_rel > 0 ? seek_target - is->seek_rel + 2 : INT64_MIN;
    int64_t seek_max = is->seek_rel < 0 ? seek_target - is->seek_rel - 2 : INT64_MAX;

    ffp_toggle_buffering(ffp, 1);
    ffp_notify_msg3(ffp, FFP_MSG_BUFFERING_UPDATE, 0, 0);
    int ret = avformat_seek_file(rt->ic, -1, seek_min, seek_target, seek_max, is->seek_flags);
    if (ret < 0) {
        av_log(NULL, AV_LOG_ERROR, "%s: error while seeking\n", rt->ic->url);
    } else {
        if (is->audio_stream >= 0) {
            packet_queue_flush(&is->audioq);
            packet_queue_put_flush(&is->audioq);
        }
        if (is->video_stream >= 0) {
            if (ffp->node_vdec)
                ffpipenode_flush(ffp->node_vdec);
            packet_queue_flush(&is->videoq);
            packet_queue_put_flush(&is->videoq);
        }
        if (is->seek_flags & AVSEEK_FLAG_BYTE) {
            ffp_clock_set(&is->extclk, NAN, 0);
            FFP_ASTORE(is->seek_video_serial, 0);
            FFP_ASTORE(is->seek_audio_serial, 0);
        } else {
            ffp_clock_set(&is->extclk, seek_target / (double)AV_TIME_BASE, 0);
            // The demuxer lands on a key picture before the target: what
            // lies between is decoded and dropped (ffp_before_seek_target).
            ffp_store_double(&is->seek_target, seek_target / (double)AV_TIME_BASE);
            FFP_ASTORE(is->seek_audio_serial, is->audio_stream >= 0 ? packet_queue_serial(&is->audioq) : 0);
            FFP_ASTORE(is->seek_video_serial, is->video_stream >= 0 ? packet_queue_serial(&is->videoq) : 0);
        }
        FFP_ASTORE(is->latest_seek_load_start_at, av_gettime());
        FFP_ASTORE(is->latest_seek_load_serial, packet_queue_serial(&is->videoq));
    }
    ffp_position_restart(is);
    ffp->dcc.current_high_water_mark_in_ms = ffp->dcc.first_high_water_mark_in_ms;
    FFP_ASTORE(is->seek_req, 0);
    FFP_ASTORE(is->queue_attachments_req, 1);
    is->eof = 0;
    rt->completed = 0;
    rt->data_exhausted = 0;
    rt->failed_count = 0;

    SDL_LockMutex(is->play_mutex);
    if (ffp->auto_resume) {
        is->pause_req = 0;
        if (ffp->packet_buffering)
            is->buffering_on = 1;
        ffp->auto_resume = 0;
        ffp_stream_update_pause_l(ffp);
    }
    if (is->pause_req)
        ffp_step_to_next_frame_l(ffp);
    SDL_UnlockMutex(is->play_mutex);

    ffp_notify_msg3(ffp, FFP_MSG_SEEK_COMPLETE, (int)av_rescale(seek_target, 1000, AV_TIME_BASE), ret);
    ffp_toggle_buffering(ffp, 1);
}

/* An attached picture goes out again after every seek. <0 ends the thread. */
static int read_queue_attachments(ReadThread *rt)
{
    StreamState *is = rt->is;
    if (is->video_st && (is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        int ret = av_packet_ref(rt->pkt, &is->video_st->attached_pic);
        if (ret < 0)
            return ret;
        packet_queue_put(&is->videoq, rt->pkt);
        packet_queue_put_nullpacket(&is->videoq, is->video_stream);
    }
    FFP_ASTORE(is->queue_attachments_req, 0);
    return 0;
}

/* Enough is read ahead: 1 when the pass waits instead of reading. */
static int read_queues_full(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    if (ffp->infinite_buffer < 1 && !FFP_ALOAD(is->seek_req) &&
        (packet_queue_size(&is->audioq) + packet_queue_size(&is->videoq) > ffp->dcc.max_buffer_size ||
         (stream_has_enough_packets(is->audio_st, is->audio_stream, &is->audioq, ffp->dcc.min_frames) &&
          stream_has_enough_packets(is->video_st, is->video_stream, &is->videoq, ffp->dcc.min_frames)))) {
        if (!is->eof)
            ffp_toggle_buffering(ffp, 0);
        // Nothing drains the queues while paused; a seek or the close
        // signals the wait.
        wait_continue(rt, FFP_ALOAD(is->paused) ? EOF_WAIT_MS : READ_WAIT_MS);
        return 1;
    }
    return 0;
}

/* A camera's recorded file ends a little early: its last part never arrives. */
static void read_check_camera_recording_end(ReadThread *rt)
{
    if (!rt->camera.ap_recording)
        return;
    int64_t position = ffp_get_current_position_l(rt->ffp);
    int64_t duration = ffp_get_duration_l(rt->ffp);
    if (position != -1 && duration != -1 && position > duration / 2 && duration - position < CAMERA_END_MARGIN_MS) {
        rt->forced_end = 1;
        wait_continue(rt, CAMERA_END_MARGIN_MS);
    }
}

static int medium_finished(ReadThread *rt)
{
    StreamState *is = rt->is;
    // A first picture the host has not shown yet is still to be played.
    return ((!FFP_ALOAD(is->paused) || rt->completed) && !FFP_ALOAD(is->first_picture_pending) &&
            (!is->audio_st || (FFP_ALOAD(is->auddec.finished) == packet_queue_serial(&is->audioq) &&
                               frame_queue_nb_remaining(&is->sampq) == 0)) &&
            (!is->video_st || (FFP_ALOAD(is->viddec.finished) == packet_queue_serial(&is->videoq) &&
                               frame_queue_nb_remaining(&is->pictq) == 0))) ||
           rt->forced_end;
}

/* End of the medium: loop, exit, or complete once and then wait for a seek. */
static EndCheck read_check_end(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    if (!medium_finished(rt))
        return END_READ_ON;

    // A medium that ends without a single picture shown has failed: it must
    // neither loop nor report a completion (which a host answers by playing
    // it again).
    const int no_picture = is->video_st && !(is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                           !FFP_ALOAD(ffp->first_video_frame_rendered);
    if (no_picture && !rt->completed && !ffp->error) {
        av_log(ffp, AV_LOG_ERROR, "%s: the medium ended without a picture\n", is->filename);
        ffp->error = AVERROR_INVALIDDATA;
    }

    if (!no_picture && ffp->loop != 1 && (!ffp->loop || --ffp->loop)) {
        stream_seek(is, ffp->start_time != AV_NOPTS_VALUE ? ffp->start_time : 0, 0, 0);
        return END_READ_ON;
    }
    if (ffp->autoexit)
        return END_EXIT;

    ffp_statistic_l(ffp);
    if (rt->completed) {
        av_log(ffp, AV_LOG_INFO, "ffp_toggle_buffering: eof\n");
        SDL_LockMutex(rt->wait_mutex);
        while (!FFP_ALOAD(is->abort_request) && !FFP_ALOAD(is->seek_req))
            SDL_CondWaitTimeout(is->continue_read_thread, rt->wait_mutex, EOF_WAIT_MS);
        SDL_UnlockMutex(rt->wait_mutex);
        return END_NEXT_PASS;
    }
    rt->completed = 1;
    SDL_LockMutex(is->play_mutex);
    ffp->auto_resume = 0;
    SDL_UnlockMutex(is->play_mutex);
    ffp_toggle_buffering(ffp, 0);
    ffp_toggle_pause(ffp, 1);
    if (ffp->error) {
        av_log(ffp, AV_LOG_INFO, "ffp_toggle_buffering: error: %d\n", ffp->error);
        ffp_notify_msg1(ffp, FFP_MSG_ERROR);
    } else {
        av_log(ffp, AV_LOG_INFO, "ffp_toggle_buffering: completed: OK\n");
        ffp_notify_msg1(ffp, FFP_MSG_COMPLETED);
    }
    return END_READ_ON;
}

/* A read that fails alike at the same byte, again and again: the demuxer
 * does not get past a damaged sample (it asks for it again on every read),
 * so the input ends there. A stalled network read (EAGAIN, a time-out) moves
 * on once data comes and is waited for; without an I/O context there is no
 * place to compare. */
static int read_failing_in_place(ReadThread *rt, int ret)
{
    AVFormatContext *ic = rt->ic;
    if (!ic->pb || ret == AVERROR_EOF || ret == AVERROR_EXIT || ret == AVERROR(EAGAIN) ||
        ret == AVERROR(ETIMEDOUT) || ret == AVERROR(EINTR)) {
        rt->failed_count = 0;
        return 0;
    }
    int64_t position = avio_tell(ic->pb);
    if (rt->failed_count > 0 && ret == rt->failed_error && position == rt->failed_position) {
        rt->failed_count++;
    } else {
        rt->failed_error = ret;
        rt->failed_position = position;
        rt->failed_count = 1;
    }
    return rt->failed_count >= READ_FAILURES_IN_PLACE;
}

/* A frame read failed: end of file, a network time-out or another error. */
static void read_handle_error(ReadThread *rt, int ret)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    AVFormatContext *ic = rt->ic;
    int pb_eof = 0;
    int pb_error = 0;
    if ((ret == AVERROR_EOF || (ic->pb && avio_feof(ic->pb))) && !is->eof)
        pb_eof = 1;
    if (ic->pb && ic->pb->error) {
        pb_eof = 1;
        pb_error = ic->pb->error;
    }
    if (ret == AVERROR_EXIT) {
        pb_eof = 1;
        pb_error = AVERROR_EXIT;
    }
    if (ret == AVERROR(ETIMEDOUT) && is->realtime)
        rt->timeout_count++;
    if (rt->timeout_count > NETWORK_TIMEOUT_LIMIT && is->realtime) {
        rt->timeout_count = 0;
        pb_eof = 1;
        pb_error = AVERROR_EXIT;
    }
    if (pb_error == AVERROR_EXIT && rt->camera.ap_live)
        rt->forced_end = 1;
    if (!pb_error && read_failing_in_place(rt, ret)) {
        av_log(ffp, AV_LOG_ERROR, "%s: the same read failed %d times at byte %lld: the medium ends there\n",
               is->filename, rt->failed_count, (long long)rt->failed_position);
        pb_eof = !is->eof;
        pb_error = ret;
        // Nothing more is read until a seek.
        rt->data_exhausted = 1;
    }

    if (pb_eof) {
        put_null_packets(is);
        is->eof = 1;
    }
    // Past the end of a file every further read fails the same way: a file
    // cut short would otherwise be asked (and complain) once per missing
    // sample of its index. Reading starts again after a seek. Other errors
    // may still leave packets the demuxer holds, so they keep reading.
    if (!is->realtime && ret == AVERROR_EOF)
        rt->data_exhausted = 1;
    if (pb_error) {
        put_null_packets(is);
        ffp->error = pb_error;
        char tag[32];
        char name[AV_ERROR_MAX_STRING_SIZE];
        av_log(ffp, AV_LOG_ERROR, "av_read_frame error: %x(%s): %s\n", (uint32_t)pb_error,
               ffp_error_tag_text(pb_error, tag, sizeof(tag)), read_error_name(pb_error, name, sizeof(name)));
    } else {
        ffp->error = 0;
    }
    if (is->eof) {
        ffp_toggle_buffering(ffp, 0);
        SDL_Delay(EOF_WAIT_MS);
    }
    wait_continue(rt, READ_WAIT_MS);
    ffp_statistic_l(ffp);
}

static void count_video_statistics(ReadThread *rt, const AVPacket *pkt)
{
    FFPlayer *ffp = rt->ffp;
    if (!ffp->show_statistics)
        return;
    if (!(pkt->flags & AV_PKT_FLAG_KEY))
        ffp->video_no_key_frames++;
    ffp->video_bytes += pkt->size;
    int64_t now = av_gettime_relative();
    if (now - rt->stat_window_start >= STATISTICS_WINDOW_US) {
        rt->stat_window_start = now;
        ffp_notify_msg3(ffp, FFP_MSG_VIDEO_READ_STATISTICS, (int)ffp->video_bytes, ffp->video_no_key_frames);
        ffp->video_bytes = 0;
        ffp->video_no_key_frames = 0;
    }
}

static int packet_in_play_range(FFPlayer *ffp, AVFormatContext *ic, const AVPacket *pkt)
{
    if (ffp->duration == AV_NOPTS_VALUE)
        return 1;
    int64_t stream_start_time = ic->streams[pkt->stream_index]->start_time;
    int64_t pkt_ts = pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    return (pkt_ts - (stream_start_time != AV_NOPTS_VALUE ? stream_start_time : 0)) *
                   av_q2d(ic->streams[pkt->stream_index]->time_base) -
               (double)(ffp->start_time != AV_NOPTS_VALUE ? ffp->start_time : 0) / 1000000 <=
           ((double)ffp->duration / 1000000);
}

/* A packet read: into its stream's queue, or released. */
static void read_route_packet(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    AVPacket *pkt = rt->pkt;

    if (pkt->flags & FFP_PKT_FLAG_DISCONTINUITY) {
        if (is->audio_stream >= 0)
            packet_queue_put_flush(&is->audioq);
        if (is->video_stream >= 0)
            packet_queue_put_flush(&is->videoq);
    }

    int in_range = packet_in_play_range(ffp, rt->ic, pkt);
    if (pkt->stream_index == is->audio_stream && in_range) {
        packet_queue_put(&is->audioq, pkt);
        av_log(NULL, AV_LOG_DEBUG, "rtsp av_read_frame audio, qz %d ft %d\n",
               packet_queue_nb_packets(&is->audioq), frame_queue_nb_remaining(&is->sampq));
    } else if (pkt->stream_index == is->video_stream && in_range &&
               !(is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        count_video_statistics(rt, pkt);
        if (rt->camera.ap_live) {
            // The camera's live stream is only decodable from a key picture on.
            if (!rt->camera_live_started && (pkt->flags & AV_PKT_FLAG_KEY))
                rt->camera_live_started = 1;
            if (rt->camera_live_started)
                packet_queue_put(&is->videoq, pkt);
            else
                av_packet_unref(pkt);
        } else {
            packet_queue_put(&is->videoq, pkt);
        }
    } else {
        av_packet_unref(pkt);
    }
}

static void read_check_buffering(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    ffp_statistic_l(ffp);
    if (!ffp->packet_buffering)
        return;
    int64_t io_tick_counter = SDL_GetTickHR();
    if (llabs(io_tick_counter - rt->prev_io_tick_counter) > BUFFERING_CHECK_PER_MILLISECONDS) {
        rt->prev_io_tick_counter = io_tick_counter;
        ffp_check_buffering_l(ffp);
    }
}

/* Passes until an abort: 0, or the error that ends the thread. */
static int read_loop(ReadThread *rt)
{
    StreamState *is = rt->is;
    for (;;) {
        if (FFP_ALOAD(is->abort_request))
            return 0;
        if (FFP_ALOAD(is->audio_refused))
            read_close_refused_audio(rt);
        if (FFP_ALOAD(is->seek_req))
            read_seek(rt);
        if (FFP_ALOAD(is->queue_attachments_req)) {
            int ret = read_queue_attachments(rt);
            if (ret < 0)
                return ret;
        }
        if (read_queues_full(rt))
            continue;
        read_check_camera_recording_end(rt);
        EndCheck end = read_check_end(rt);
        if (end == END_EXIT)
            return AVERROR_EOF;
        if (end == END_NEXT_PASS)
            continue;
        if (rt->data_exhausted) {
            wait_continue(rt, EOF_WAIT_MS);
            continue;
        }

        rt->pkt->flags = 0;
        FFP_ASTORE(is->read_start_time, av_gettime());
        int ret = av_read_frame(rt->ic, rt->pkt);
        if (ret < 0) {
            read_handle_error(rt, ret);
            continue;
        }
        is->eof = 0;
        rt->data_exhausted = 0;
        rt->failed_count = 0;
        read_route_packet(rt);
        read_check_buffering(rt);
    }
}

/* ---- the thread ---- */

/* Reached by every way out: a failure ends the medium with an error. */
static void read_finish(ReadThread *rt)
{
    FFPlayer *ffp = rt->ffp;
    StreamState *is = rt->is;
    if (rt->ic && !is->ic)
        avformat_close_input(&rt->ic);
    if (!FFP_ALOAD(ffp->prepared) || !FFP_ALOAD(is->abort_request)) {
        ffp->last_error = 0;
        ffp_notify_msg2(ffp, FFP_MSG_ERROR, ffp->last_error);
    }
    av_dict_free(&rt->open_opts);
    av_packet_free(&rt->pkt);
    SDL_DestroyMutexP(&rt->wait_mutex);
}

int ffp_read_thread(void *arg)
{
    ReadThread rt;
    memset(&rt, 0, sizeof(rt));
    rt.ffp = (FFPlayer *)arg;
    rt.is = rt.ffp->is;
    StreamState *is = rt.is;

    rt.wait_mutex = SDL_CreateMutex();
    if (!rt.wait_mutex) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        read_finish(&rt);
        return 0;
    }
    memset(rt.st_index, -1, sizeof(rt.st_index));
    is->last_video_stream = is->video_stream = -1;
    is->last_audio_stream = is->audio_stream = -1;
    is->eof = 0;
    FFP_ASTORE(is->read_start_time, (int64_t)0);

    if (read_open_input(&rt) == 0 && read_find_stream_info(&rt) == 0) {
        read_choose_streams(&rt);
        if (read_open_components(&rt) == 0) {
            read_announce_prepared(&rt);
            read_wait_for_start(&rt);
            read_start_reading(&rt);
            read_loop(&rt);
        }
    }
    read_finish(&rt);
    return 0;
}
