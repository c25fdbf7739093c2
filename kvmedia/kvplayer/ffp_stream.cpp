// Opening a medium: the stream state, the read thread that feeds the packet
// queues, the refresh thread that shows pictures at their time, and the
// stream components (decoders, their threads and the sound device).
#include "ffp_stream.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

extern "C" {
#include <libavutil/avassert.h>
#include <libavutil/avstring.h>
#include <libavutil/ffversion.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "kv_ffmpeg_utils.h"
#include "kv_pipeline.h"
#include "kv_pipenode.h"

#define REFRESH_RATE            0.01     // seconds between refresh passes at most
#define MAX_FRAME_DURATION      10.0     // seconds
#define FPS_CEILING             130.0    // rates at or above it never count as too high
#define CAMERA_PROBE_SIZE_LIVE  10240
#define CAMERA_PROBE_SIZE_AP    30720
#define CAMERA_ANALYZE_DURATION 5000000
#define CAMERA_END_MARGIN_MS    800
#define STATUS_INTERVAL_US      30000
#define STATISTICS_WINDOW_US    1000000
#define NETWORK_TIMEOUT_LIMIT   2
#define READ_WAIT_MS            10
#define EOF_WAIT_MS             100
#define START_WAIT_MS           100
#define ROOT_SIZE               256

/* ---- camera roots (settings) ---- */

static std::mutex g_root_mutex;
static char g_ap_root[ROOT_SIZE] = FFP_CAMERA_AP_RTSP_ROOT_DEFAULT;
static char g_lan_root[ROOT_SIZE] = FFP_CAMERA_LAN_RTSP_ROOT_DEFAULT;

static void set_root(char *dst, const char *value, const char *fallback)
{
    std::lock_guard<std::mutex> lock(g_root_mutex);
    av_strlcpy(dst, value ? value : fallback, ROOT_SIZE);
}

static void get_root(const char *src, char *buf, size_t size)
{
    if (!buf || !size)
        return;
    std::lock_guard<std::mutex> lock(g_root_mutex);
    av_strlcpy(buf, src, size);
}

void ffp_set_camera_ap_rtsp_root(const char *root) { set_root(g_ap_root, root, FFP_CAMERA_AP_RTSP_ROOT_DEFAULT); }
void ffp_set_camera_lan_rtsp_root(const char *root) { set_root(g_lan_root, root, FFP_CAMERA_LAN_RTSP_ROOT_DEFAULT); }
void ffp_get_camera_ap_rtsp_root(char *buf, size_t size) { get_root(g_ap_root, buf, size); }
void ffp_get_camera_lan_rtsp_root(char *buf, size_t size) { get_root(g_lan_root, buf, size); }

/* Case-insensitive prefix test; an empty or NULL prefix never matches. */
static int has_prefix(const char *url, const char *prefix)
{
    if (!url || !prefix || !*prefix)
        return 0;
    return av_strncasecmp(url, prefix, strlen(prefix)) == 0;
}

/* Root followed directly by a path ("live", "tmp"). */
static int has_root_path(const char *url, const char *root, const char *path)
{
    char prefix[ROOT_SIZE + 16];
    snprintf(prefix, sizeof(prefix), "%s%s", root, path);
    return has_prefix(url, prefix);
}

static double now_seconds(void)
{
    return ffp_time_now_us() / 1000000.0;
}

/* ---- refresh and display ---- */

static void video_image_display2(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    QueuedFrame *vp = frame_queue_peek_last(&is->pictq);

    if (vp->serial == FFP_ALOAD(is->latest_seek_load_serial)) {
        int64_t start = FFP_ALOAD(is->latest_seek_load_start_at);
        ffp_store_int64(&ffp->stat.latest_seek_load_duration, (av_gettime() - start) / 1000);
        // Only the first picture of the seek's serial measures the latency.
        FFP_ASTORE(is->latest_seek_load_serial, -1);
    }
    if (vp->bmp) {
        SDL_VoutDisplayYUVOverlay(ffp->vout, vp->bmp);
        ffp_store_float(&ffp->stat.vfps, SDL_SpeedSamplerAdd(&ffp->vfps_sampler, 0, "vfps[ffcore]"));
        if (!ffp->first_video_frame_rendered) {
            ffp->first_video_frame_rendered = 1;
            ffp_notify_msg1(ffp, FFP_MSG_VIDEO_RENDERING_START);
        }
    }
}

static void video_display2(FFPlayer *ffp)
{
    if (FFP_ALOAD(ffp->is->video_st))
        video_image_display2(ffp);
}

static double vp_duration(StreamState *is, QueuedFrame *vp, QueuedFrame *nextvp)
{
    if (vp->serial != nextvp->serial)
        return 0.0;
    double duration = nextvp->pts - vp->pts;
    if (isnan(duration) || duration <= 0 || duration > is->max_frame_duration)
        return vp->duration;
    return duration;
}

static void print_status_line(FFPlayer *ffp)
{
    static int64_t last_time;   // process-wide rate limit of the status line
    StreamState *is = ffp->is;
    int64_t cur_time = av_gettime_relative();
    if (last_time && cur_time - last_time < STATUS_INTERVAL_US)
        return;

    int aqsize = is->audio_st ? packet_queue_size(&is->audioq) : 0;
    int vqsize = is->video_st ? packet_queue_size(&is->videoq) : 0;
    double av_diff = 0;
    const char *label = "   ";
    if (is->audio_st && is->video_st) {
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
    av_log(NULL, AV_LOG_INFO, "%7.2f %s:%7.3f fd=%4d aq=%5dKB vq=%5dKB sq=%5dB f=%lld/%lld   \r",
           ffp_get_master_clock(is), label, av_diff, is->frame_drops_early + is->frame_drops_late,
           aqsize / 1024, vqsize / 1024, 0, faulty_dts, faulty_pts);
    fflush(stdout);
    last_time = cur_time;
}

static void video_refresh(FFPlayer *ffp, double *remaining_time, int network_picture_at_once)
{
    StreamState *is = ffp->is;
    double time;

    if (!FFP_ALOAD(is->paused) && ffp_get_master_sync_type(is) == AV_SYNC_EXTERNAL_CLOCK && is->realtime)
        ffp_check_external_clock_speed(is);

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
        if (frame_queue_nb_remaining(&is->pictq) > 0) {
            QueuedFrame *lastvp = frame_queue_peek_last(&is->pictq);
            QueuedFrame *vp = frame_queue_peek(&is->pictq);

            if (vp->serial != packet_queue_serial(&is->videoq)) {
                frame_queue_next(&is->pictq);
                goto retry;
            }
            if (lastvp->serial != vp->serial)
                ffp_store_double(&is->frame_timer, now_seconds());
            if (FFP_ALOAD(is->paused))
                goto display;

            double last_duration = vp_duration(is, lastvp, vp);
            double delay = ffp_compute_target_delay(ffp, last_duration, is);

            time = now_seconds();
            double frame_timer = ffp_load_double(&is->frame_timer);
            if (isnan(frame_timer) || time < frame_timer)
                frame_timer = time;
            if (time < frame_timer + delay) {
                // Network sources without sound show pictures as they come.
                if (!(network_picture_at_once && !FFP_ALOAD(is->audio_st))) {
                    ffp_store_double(&is->frame_timer, frame_timer);
                    *remaining_time = FFMIN(frame_timer + delay - time, *remaining_time);
                    goto display;
                }
            }

            frame_timer += delay;
            if (delay > 0 && time - frame_timer > AV_SYNC_THRESHOLD_MAX)
                frame_timer = time;
            ffp_store_double(&is->frame_timer, frame_timer);

            SDL_LockMutex(is->pictq.mutex);
            if (!isnan(vp->pts))
                ffp_update_video_pts(is, vp->pts, vp->pos, vp->serial);
            SDL_UnlockMutex(is->pictq.mutex);

            if (frame_queue_nb_remaining(&is->pictq) > 1) {
                QueuedFrame *nextvp = frame_queue_peek_next(&is->pictq);
                double duration = vp_duration(is, vp, nextvp);
                if (!FFP_ALOAD(is->step) &&
                    (ffp->framedrop > 0 ||
                     (ffp->framedrop && ffp_get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER)) &&
                    time > frame_timer + duration) {
                    is->frame_drops_late++;
                    frame_queue_next(&is->pictq);
                    goto retry;
                }
            }

            frame_queue_next(&is->pictq);
            is->force_refresh = 1;

            SDL_LockMutex(is->play_mutex);
            if (FFP_ALOAD(is->step)) {
                FFP_ASTORE(is->step, 0);
                if (!FFP_ALOAD(is->paused))
                    ffp_stream_update_pause_l(ffp);
            }
            SDL_UnlockMutex(is->play_mutex);
        }
    display:
        if (!ffp->display_disable && is->force_refresh && FFP_ALOAD(is->show_mode) == FFP_SHOW_MODE_VIDEO &&
            is->pictq.rindex_shown)
            video_display2(ffp);
    }
    is->force_refresh = 0;

    if (ffp->show_status)
        print_status_line(ffp);
}

static int video_refresh_thread(void *arg)
{
    FFPlayer *ffp = (FFPlayer *)arg;
    StreamState *is = ffp->is;
    const int network = has_prefix(is->filename, "rtsp://") || has_prefix(is->filename, "rtmp://") ||
                        has_prefix(is->filename, "http://");
    double remaining_time = 0.0;
    while (!FFP_ALOAD(is->abort_request)) {
        if (remaining_time > 0.0)
            kvsdl_usleep((uint64_t)(remaining_time * 1000000.0));
        remaining_time = REFRESH_RATE;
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

static void check_frame_rate(FFPlayer *ffp, StreamState *is, AVRational rate)
{
    if (!rate.num || !rate.den)
        return;
    double fps = av_q2d(rate);
    SDL_ProfilerReset(&is->viddec.decode_profiler, (int)(fps + 0.5));
    if (fps > ffp->max_fps && fps < FPS_CEILING) {
        is->video_fps_too_high = 1;
        av_log(ffp, AV_LOG_WARNING, "fps: %lf (too high)\n", fps);
    } else {
        av_log(ffp, AV_LOG_WARNING, "fps: %lf (normal)\n", fps);
    }
}

int stream_component_open(FFPlayer *ffp, int stream_index)
{
    StreamState *is = ffp->is;
    AVFormatContext *ic = is->ic;
    const AVCodec *codec = NULL;
    const char *forced_codec_name = NULL;
    AVDictionary *opts = NULL;
    const AVDictionaryEntry *t = NULL;
    AVChannelLayout ch_layout;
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
    avctx->pkt_timebase = st->time_base;
    codec = avcodec_find_decoder(avctx->codec_id);

    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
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
        if (ffp->max_fps >= 0) {
            check_frame_rate(ffp, is, st->avg_frame_rate);
            check_frame_rate(ffp, is, st->r_frame_rate);
        }
        if (is->video_fps_too_high) {
            avctx->skip_frame = FFMAX(avctx->skip_frame, AVDISCARD_NONREF);
            avctx->skip_loop_filter = FFMAX(avctx->skip_loop_filter, AVDISCARD_NONREF);
            avctx->skip_idct = FFMAX(avctx->skip_loop_filter, AVDISCARD_NONREF);
        }
    }

    if ((ret = avcodec_open2(avctx, codec, &opts)) < 0)
        goto fail;
    if ((t = av_dict_get(opts, "", NULL, AV_DICT_IGNORE_SUFFIX)))
        av_log(NULL, AV_LOG_ERROR, "Option %s not found.\n", t->key);

    is->eof = 0;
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
        if ((ret = ffp_audio_open(ffp, &ch_layout, nb_channels, sample_rate, &is->audio_tgt)) < 0)
            goto fail;
        device_open = 1;
        ffp_set_audio_codec_info(ffp, "avcodec", codec->name);
        is->audio_hw_buf_size = ret;
        av_channel_layout_uninit(&is->audio_src.ch_layout);
        is->audio_src.freq = is->audio_tgt.freq;
        is->audio_src.channels = is->audio_tgt.channels;
        is->audio_src.fmt = is->audio_tgt.fmt;
        is->audio_src.frame_size = is->audio_tgt.frame_size;
        is->audio_src.bytes_per_sec = is->audio_tgt.bytes_per_sec;
        av_channel_layout_copy(&is->audio_src.ch_layout, &is->audio_tgt.ch_layout);
        is->audio_buf_size = 0;
        is->audio_buf_index = 0;
        is->audio_diff_avg_coef = exp(log(0.01) / AUDIO_DIFF_AVG_NB);
        is->audio_diff_avg_count = 0;
        is->audio_diff_threshold = 2.0 * is->audio_hw_buf_size / is->audio_tgt.bytes_per_sec;

        FFP_ASTORE(is->audio_stream, stream_index);
        if ((ret = ffp_decoder_init(&is->auddec, avctx, &is->audioq, is->continue_read_thread)) < 0)
            goto fail;
        decoder_ready = 1;
        if ((ic->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) &&
            !ic->iformat->read_seek) {
            is->auddec.start_pts = st->start_time;
            is->auddec.start_pts_tb = st->time_base;
        }
        FFP_ASTORE(is->audio_st, st);
        if ((ret = ffp_decoder_start(&is->auddec, ffp_audio_thread, ffp, "ff_audio_dec")) < 0)
            goto out;
        SDL_AoutPauseAudio(ffp->aout, 0);
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        FFP_ASTORE(is->video_stream, stream_index);
        FFP_ASTORE(is->video_st, st);
        if ((ret = ffp_decoder_init(&is->viddec, avctx, &is->videoq, is->continue_read_thread)) < 0)
            goto fail;
        decoder_ready = 1;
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
    if (avctx->codec_type == AVMEDIA_TYPE_AUDIO && is->audio_stream == stream_index) {
        FFP_ASTORE(is->audio_st, (AVStream *)NULL);
        FFP_ASTORE(is->audio_stream, -1);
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
        SDL_AoutCloseAudio(ffp->aout);
        ffp_decoder_destroy(&is->auddec);
        swr_free(&is->swr_ctx);
        av_freep(&is->audio_buf1);
        is->audio_buf1_size = 0;
        is->audio_buf = NULL;
        break;
    case AVMEDIA_TYPE_VIDEO:
        ffp_decoder_abort(&is->viddec, &is->pictq);
        ffp_decoder_destroy(&is->viddec);
        ffpipenode_free_p(&ffp->node_vdec);
        break;
    default:
        break;
    }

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
    if (stream == current)
        stream_component_close(ffp, stream);
    return 0;
}

/* ---- the read thread ---- */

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

static const char *read_error_name(int err)
{
    switch (err) {
    case AVERROR_EXIT:        return "AVERROR_EXIT";
    case AVERROR_EOF:         return "AVERROR_EOF";
    case AVERROR(ETIMEDOUT):  return "AVERROR(ETIMEDOUT)";
    case AVERROR(EINVAL):     return "AVERROR(EINVAL)";
    case AVERROR(ENOMEM):     return "AVERROR(ENOMEM)";
    case AVERROR(EAGAIN):     return "AVERROR(EAGAIN)";
    default:                  return "unknown";
    }
}

static void wait_continue(StreamState *is, SDL_mutex *wait_mutex, uint32_t ms)
{
    SDL_LockMutex(wait_mutex);
    SDL_CondWaitTimeout(is->continue_read_thread, wait_mutex, ms);
    SDL_UnlockMutex(wait_mutex);
}

/* The audio decoder refused the stream: go on as if the medium had no sound,
 * so the video or the external clock leads and the end check can pass. */
static void close_refused_audio(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    FFP_ASTORE(is->audio_refused, 0);
    if (is->audio_stream < 0)
        return;
    av_log(NULL, AV_LOG_WARNING, "closing the refused audio stream %d\n", is->audio_stream);
    stream_component_close(ffp, is->audio_stream);
    if (is->video_stream >= 0) {
        is->buffer_indicator_queue = &is->videoq;
        is->videoq.is_buffer_indicator = 1;
    }
}

static int read_thread(void *arg)
{
    FFPlayer *ffp = (FFPlayer *)arg;
    StreamState *is = ffp->is;
    AVFormatContext *ic = NULL;
    AVDictionary *open_opts = NULL;
    AVDictionaryEntry *t = NULL;
    AVPacket *pkt = NULL;
    int err, i, ret = 0;
    int st_index[AVMEDIA_TYPE_NB];
    int64_t stream_start_time;
    int pkt_in_play_range = 0;
    int64_t pkt_ts;
    int scan_all_pmts_set = 0;
    int completed = 0;
    int forced_end = 0;
    int timeout_count = 0;
    int64_t stat_window_start = 0;
    int64_t prev_io_tick_counter = 0;
    int camera_live_started = 0;
    int camera_live = 0;
    int camera_tmp = 0;
    int video_stream_count = 0;
    int first_h264_stream = -1;
    int64_t open_start;
    char ap_root[ROOT_SIZE];
    char lan_root[ROOT_SIZE];
    char lan_root_trimmed[ROOT_SIZE];
    SDL_mutex *wait_mutex = SDL_CreateMutex();

    ffp_get_camera_ap_rtsp_root(ap_root, sizeof(ap_root));
    ffp_get_camera_lan_rtsp_root(lan_root, sizeof(lan_root));
    av_strlcpy(lan_root_trimmed, lan_root, sizeof(lan_root_trimmed));
    if (*lan_root_trimmed && lan_root_trimmed[strlen(lan_root_trimmed) - 1] == '/')
        lan_root_trimmed[strlen(lan_root_trimmed) - 1] = '\0';

    if (!wait_mutex) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        ret = AVERROR(ENOMEM);
        goto fail;
    }

    memset(st_index, -1, sizeof(st_index));
    is->last_video_stream = is->video_stream = -1;
    is->last_audio_stream = is->audio_stream = -1;
    is->eof = 0;
    FFP_ASTORE(is->read_start_time, (int64_t)0);

    pkt = av_packet_alloc();
    ic = avformat_alloc_context();
    if (!pkt || !ic) {
        av_log(NULL, AV_LOG_FATAL, "Could not allocate context.\n");
        ret = AVERROR(ENOMEM);
        goto fail;
    }
    ic->interrupt_callback.callback = decode_interrupt_cb;
    ic->interrupt_callback.opaque = is;

    // The open consumes a copy, so the user's options stay for a later prepare.
    av_dict_copy(&open_opts, ffp->format_opts, 0);
    if (!av_dict_get(open_opts, "scan_all_pmts", NULL, AV_DICT_MATCH_CASE)) {
        av_dict_set(&open_opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
        scan_all_pmts_set = 1;
    }
    if (av_dict_count(open_opts) > 0) {
        AVDictionaryEntry *e = av_dict_get(open_opts, "read_timeout", NULL, 0);
        if (e) {
            is->read_timeout_enabled = 1;
            is->read_timeout = strtoll(e->value, NULL, 10);
        } else {
            is->read_timeout_enabled = 0;
        }
        if (has_prefix(is->filename, "rtmp") || has_prefix(is->filename, "rtsp"))
            av_log(NULL, AV_LOG_WARNING, "remove 'timeout' option for rtmp.\n");
        if (has_prefix(is->filename, "rtsp") && (e = av_dict_get(open_opts, "rtsp_transport", NULL, 0)))
            av_log(NULL, AV_LOG_WARNING, "SET rtsp_transport %s \n", e->value);
    }

    if (has_prefix(is->filename, lan_root)) {
        av_log(NULL, AV_LOG_WARNING, "%s SET rtsp_transport UDP", lan_root);
        av_dict_set(&open_opts, "rtsp_transport", "udp", AV_DICT_DONT_OVERWRITE);
    }

    if (ffp->iformat_name)
        is->iformat = av_find_input_format(ffp->iformat_name);

    camera_live = has_root_path(is->filename, ap_root, "live");
    if (camera_live || has_prefix(is->filename, lan_root_trimmed)) {
        ic->probesize = CAMERA_PROBE_SIZE_LIVE;
        ic->max_analyze_duration = CAMERA_ANALYZE_DURATION;
    } else if (has_prefix(is->filename, ap_root)) {
        ic->probesize = CAMERA_PROBE_SIZE_AP;
        ic->max_analyze_duration = CAMERA_ANALYZE_DURATION;
    }

    open_start = av_gettime();
    av_log(NULL, AV_LOG_WARNING, "^^^^^^^^^^^^^^^^^^^^^^^^^avformat_open_input@@@@@@@@@@@@@  %lld-- ",
           (long long)open_start);
    err = avformat_open_input(&ic, is->filename, is->iformat, &open_opts);
    av_log(NULL, AV_LOG_WARNING, ":::::::::::::::::::::::avformat_open_input@@@@@@@@@@@@@ %lld-- ",
           (long long)((av_gettime() - open_start) / 1000));
    if (err < 0) {
        print_ffmpeg_error(is->filename, err);
        ret = -1;
        goto fail;
    }
    if (scan_all_pmts_set)
        av_dict_set(&open_opts, "scan_all_pmts", NULL, AV_DICT_MATCH_CASE);
    if ((t = av_dict_get(open_opts, "", NULL, AV_DICT_IGNORE_SUFFIX)))
        av_log(NULL, AV_LOG_ERROR, "Option %s not found.\n", t->key);

    {
        const AVDictionaryEntry *e = av_dict_get(ffp->player_opts, "kavo_show_statistics", NULL, AV_DICT_IGNORE_SUFFIX);
        if (e)
            ffp->show_statistics = !strcmp(e->value, "true");
    }

    if (ffp->genpts)
        ic->flags |= AVFMT_FLAG_GENPTS;
    av_format_inject_global_side_data(ic);
    {
        AVDictionary **opts = find_stream_info_opts(ic, ffp->codec_opts);
        unsigned orig_nb_streams = ic->nb_streams;
        err = avformat_find_stream_info(ic, opts);
        if (opts) {
            for (unsigned k = 0; k < orig_nb_streams; k++)
                av_dict_free(&opts[k]);
            av_freep(&opts);
        }
        if (err < 0) {
            av_log(NULL, AV_LOG_WARNING, "%s: could not find codec parameters\n", is->filename);
            ret = -1;
            goto fail;
        }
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
        ret = avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0);
        if (ret < 0)
            av_log(NULL, AV_LOG_WARNING, "%s: could not seek to position %0.3f\n", is->filename,
                   (double)timestamp / AV_TIME_BASE);
    }

    is->realtime = is_realtime(ic);
    av_dump_format(ic, 0, is->filename, 0);

    for (i = 0; i < (int)ic->nb_streams; i++) {
        AVStream *st = ic->streams[i];
        enum AVMediaType type = st->codecpar->codec_type;
        st->discard = AVDISCARD_ALL;
        if (type >= 0 && type < AVMEDIA_TYPE_NB && ffp->wanted_stream_spec[type] && st_index[type] == -1)
            if (avformat_match_stream_specifier(ic, st, ffp->wanted_stream_spec[type]) > 0)
                st_index[type] = i;
        if (type == AVMEDIA_TYPE_VIDEO) {
            video_stream_count++;
            if (st->codecpar->codec_id == AV_CODEC_ID_H264 && first_h264_stream < 0)
                first_h264_stream = i;
        }
    }
    if (video_stream_count > 1 && st_index[AVMEDIA_TYPE_VIDEO] < 0) {
        st_index[AVMEDIA_TYPE_VIDEO] = first_h264_stream;
        av_log(NULL, AV_LOG_WARNING, "multiple video stream found, prefer first h264 stream: %d\n",
               first_h264_stream);
    }
    if (!ffp->video_disable)
        st_index[AVMEDIA_TYPE_VIDEO] = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, st_index[AVMEDIA_TYPE_VIDEO],
                                                           -1, NULL, 0);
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

    if (st_index[AVMEDIA_TYPE_AUDIO] >= 0)
        stream_component_open(ffp, st_index[AVMEDIA_TYPE_AUDIO]);
    ret = -1;
    if (st_index[AVMEDIA_TYPE_VIDEO] >= 0)
        ret = stream_component_open(ffp, st_index[AVMEDIA_TYPE_VIDEO]);
    if (FFP_ALOAD(is->show_mode) == FFP_SHOW_MODE_NONE)
        FFP_ASTORE(is->show_mode, ret >= 0 ? FFP_SHOW_MODE_VIDEO : FFP_SHOW_MODE_RDFT);

    if (is->video_stream < 0 && is->audio_stream < 0) {
        av_log(NULL, AV_LOG_FATAL, "Failed to open file '%s' or configure filtergraph\n", is->filename);
        ret = -1;
        goto fail;
    }

    is->buffer_indicator_queue = is->audio_stream >= 0 ? &is->audioq : &is->videoq;
    is->buffer_indicator_queue->is_buffer_indicator = 1;
    if (ffp->infinite_buffer < 0 && is->realtime)
        ffp->infinite_buffer = 1;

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

    SDL_LockMutex(is->videoq.mutex);
    is->videoq.limit_packets = ffp->limit_packets;
    SDL_UnlockMutex(is->videoq.mutex);
    SDL_LockMutex(is->audioq.mutex);
    is->audioq.limit_packets = ffp->limit_packets;
    SDL_UnlockMutex(is->audioq.mutex);

    camera_tmp = has_root_path(ic->url, ap_root, "tmp");
    camera_live = has_root_path(ic->url, ap_root, "live");
    av_log(NULL, AV_LOG_WARNING, " Start read frame");
    stat_window_start = av_gettime_relative();

    for (;;) {
        if (FFP_ALOAD(is->abort_request))
            break;

        if (FFP_ALOAD(is->audio_refused))
            close_refused_audio(ffp);

        if (FFP_ALOAD(is->seek_req)) {
            int64_t seek_target = ffp_load_int64(&is->seek_pos);
            int64_t seek_min = is->seek_rel > 0 ? seek_target - is->seek_rel + 2 : INT64_MIN;
            int64_t seek_max = is->seek_rel < 0 ? seek_target - is->seek_rel - 2 : INT64_MAX;

            ffp_toggle_buffering(ffp, 1);
            ffp_notify_msg3(ffp, FFP_MSG_BUFFERING_UPDATE, 0, 0);
            ret = avformat_seek_file(ic, -1, seek_min, seek_target, seek_max, is->seek_flags);
            if (ret < 0) {
                av_log(NULL, AV_LOG_ERROR, "%s: error while seeking\n", ic->url);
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
                if (is->seek_flags & AVSEEK_FLAG_BYTE)
                    ffp_clock_set(&is->extclk, NAN, 0);
                else
                    ffp_clock_set(&is->extclk, seek_target / (double)AV_TIME_BASE, 0);
                FFP_ASTORE(is->latest_seek_load_start_at, av_gettime());
                FFP_ASTORE(is->latest_seek_load_serial, packet_queue_serial(&is->videoq));
            }
            ffp_position_restart(is);
            ffp->dcc.current_high_water_mark_in_ms = ffp->dcc.first_high_water_mark_in_ms;
            FFP_ASTORE(is->seek_req, 0);
            FFP_ASTORE(is->queue_attachments_req, 1);
            is->eof = 0;
            completed = 0;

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

        if (FFP_ALOAD(is->queue_attachments_req)) {
            if (is->video_st && (is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                if ((ret = av_packet_ref(pkt, &is->video_st->attached_pic)) < 0)
                    goto fail;
                packet_queue_put(&is->videoq, pkt);
                packet_queue_put_nullpacket(&is->videoq, is->video_stream);
            }
            FFP_ASTORE(is->queue_attachments_req, 0);
        }

        if (ffp->infinite_buffer < 1 && !FFP_ALOAD(is->seek_req) &&
            (packet_queue_size(&is->audioq) + packet_queue_size(&is->videoq) > ffp->dcc.max_buffer_size ||
             (stream_has_enough_packets(is->audio_st, is->audio_stream, &is->audioq, ffp->dcc.min_frames) &&
              stream_has_enough_packets(is->video_st, is->video_stream, &is->videoq, ffp->dcc.min_frames)))) {
            if (!is->eof)
                ffp_toggle_buffering(ffp, 0);
            wait_continue(is, wait_mutex, READ_WAIT_MS);
            continue;
        }

        if (camera_tmp) {
            int64_t position = ffp_get_current_position_l(ffp);
            int64_t duration = ffp_get_duration_l(ffp);
            if (position != -1 && duration != -1 && position > duration / 2 &&
                duration - position < CAMERA_END_MARGIN_MS) {
                forced_end = 1;
                wait_continue(is, wait_mutex, CAMERA_END_MARGIN_MS);
            }
        }

        if (((!FFP_ALOAD(is->paused) || completed) &&
             (!is->audio_st || (FFP_ALOAD(is->auddec.finished) == packet_queue_serial(&is->audioq) &&
                                frame_queue_nb_remaining(&is->sampq) == 0)) &&
             (!is->video_st || (FFP_ALOAD(is->viddec.finished) == packet_queue_serial(&is->videoq) &&
                                frame_queue_nb_remaining(&is->pictq) == 0))) ||
            forced_end) {
            if (ffp->loop != 1 && (!ffp->loop || --ffp->loop)) {
                stream_seek(is, ffp->start_time != AV_NOPTS_VALUE ? ffp->start_time : 0, 0, 0);
            } else if (ffp->autoexit) {
                ret = AVERROR_EOF;
                goto fail;
            } else {
                ffp_statistic_l(ffp);
                if (completed) {
                    av_log(ffp, AV_LOG_INFO, "ffp_toggle_buffering: eof\n");
                    SDL_LockMutex(wait_mutex);
                    while (!FFP_ALOAD(is->abort_request) && !FFP_ALOAD(is->seek_req))
                        SDL_CondWaitTimeout(is->continue_read_thread, wait_mutex, EOF_WAIT_MS);
                    SDL_UnlockMutex(wait_mutex);
                    continue;
                }
                completed = 1;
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
            }
        }

        pkt->flags = 0;
        FFP_ASTORE(is->read_start_time, av_gettime());
        ret = av_read_frame(ic, pkt);
        if (ret < 0) {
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
                timeout_count++;
            if (timeout_count > NETWORK_TIMEOUT_LIMIT && is->realtime) {
                timeout_count = 0;
                pb_eof = 1;
                pb_error = AVERROR_EXIT;
            }
            if (pb_error == AVERROR_EXIT && camera_live)
                forced_end = 1;

            if (pb_eof) {
                if (is->video_stream >= 0)
                    packet_queue_put_nullpacket(&is->videoq, is->video_stream);
                if (is->audio_stream >= 0)
                    packet_queue_put_nullpacket(&is->audioq, is->audio_stream);
                is->eof = 1;
            }
            if (pb_error) {
                if (is->video_stream >= 0)
                    packet_queue_put_nullpacket(&is->videoq, is->video_stream);
                if (is->audio_stream >= 0)
                    packet_queue_put_nullpacket(&is->audioq, is->audio_stream);
                ffp->error = pb_error;
                uint32_t code = (uint32_t)pb_error;
                av_log(ffp, AV_LOG_ERROR, "av_read_frame error: %x(%c,%c,%c,%c): %s\n", code,
                       (char)((code >> 24) & 0xff), (char)((code >> 16) & 0xff), (char)((code >> 8) & 0xff),
                       (char)(code & 0xff), read_error_name(pb_error));
            } else {
                ffp->error = 0;
            }
            if (is->eof) {
                ffp_toggle_buffering(ffp, 0);
                SDL_Delay(EOF_WAIT_MS);
            }
            wait_continue(is, wait_mutex, READ_WAIT_MS);
            ffp_statistic_l(ffp);
            continue;
        }
        is->eof = 0;

        if (pkt->flags & FFP_PKT_FLAG_DISCONTINUITY) {
            if (is->audio_stream >= 0)
                packet_queue_put_flush(&is->audioq);
            if (is->video_stream >= 0)
                packet_queue_put_flush(&is->videoq);
        }

        stream_start_time = ic->streams[pkt->stream_index]->start_time;
        pkt_ts = pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        pkt_in_play_range =
            ffp->duration == AV_NOPTS_VALUE ||
            (pkt_ts - (stream_start_time != AV_NOPTS_VALUE ? stream_start_time : 0)) *
                        av_q2d(ic->streams[pkt->stream_index]->time_base) -
                    (double)(ffp->start_time != AV_NOPTS_VALUE ? ffp->start_time : 0) / 1000000 <=
                ((double)ffp->duration / 1000000);

        if (pkt->stream_index == is->audio_stream && pkt_in_play_range) {
            packet_queue_put(&is->audioq, pkt);
            av_log(NULL, AV_LOG_DEBUG, "rtsp av_read_frame audio, qz %d ft %d\n",
                   packet_queue_nb_packets(&is->audioq), frame_queue_nb_remaining(&is->sampq));
        } else if (pkt->stream_index == is->video_stream && pkt_in_play_range &&
                   !(is->video_st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (ffp->show_statistics) {
                if (!(pkt->flags & AV_PKT_FLAG_KEY))
                    ffp->video_no_key_frames++;
                ffp->video_bytes += pkt->size;
                int64_t now = av_gettime_relative();
                if (now - stat_window_start >= STATISTICS_WINDOW_US) {
                    stat_window_start = now;
                    ffp_notify_msg3(ffp, FFP_MSG_VIDEO_READ_STATISTICS, (int)ffp->video_bytes,
                                    ffp->video_no_key_frames);
                    ffp->video_bytes = 0;
                    ffp->video_no_key_frames = 0;
                }
            }
            if (camera_live) {
                // The camera's live stream is only decodable from a key picture on.
                if (!camera_live_started && (pkt->flags & AV_PKT_FLAG_KEY))
                    camera_live_started = 1;
                if (camera_live_started)
                    packet_queue_put(&is->videoq, pkt);
                else
                    av_packet_unref(pkt);
            } else {
                packet_queue_put(&is->videoq, pkt);
            }
        } else {
            av_packet_unref(pkt);
        }

        ffp_statistic_l(ffp);
        if (ffp->packet_buffering) {
            int64_t io_tick_counter = SDL_GetTickHR();
            if (llabs(io_tick_counter - prev_io_tick_counter) > BUFFERING_CHECK_PER_MILLISECONDS) {
                prev_io_tick_counter = io_tick_counter;
                ffp_check_buffering_l(ffp);
            }
        }
    }
    ret = 0;

fail:
    if (ic && !is->ic)
        avformat_close_input(&ic);
    if (!FFP_ALOAD(ffp->prepared) || !FFP_ALOAD(is->abort_request)) {
        ffp->last_error = 0;
        ffp_notify_msg2(ffp, FFP_MSG_ERROR, ffp->last_error);
    }
    av_dict_free(&open_opts);
    av_packet_free(&pkt);
    SDL_DestroyMutexP(&wait_mutex);
    (void)ret;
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
    SDL_DestroyMutexP(&is->play_mutex);
    SDL_DestroyMutexP(&is->position_mutex);
    av_channel_layout_uninit(&is->audio_src.ch_layout);
    av_channel_layout_uninit(&is->audio_tgt.ch_layout);
    av_freep(&is->filename);
    av_free(is);
}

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
    is->video_stream = is->audio_stream = -1;
    is->last_video_stream = is->last_audio_stream = -1;
    is->show_mode = FFP_SHOW_MODE_NONE;
    is->latest_seek_load_serial = -1;

    if (frame_queue_init(&is->pictq, &is->videoq, ffp->pictq_size, 1) < 0)
        goto fail;
    if (frame_queue_init(&is->sampq, &is->audioq, SAMPLE_QUEUE_SIZE, 1) < 0)
        goto fail;
    if (packet_queue_init(&is->videoq) < 0 || packet_queue_init(&is->audioq) < 0)
        goto fail;
    if (!(is->continue_read_thread = SDL_CreateCond())) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        goto fail;
    }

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
    is->position_floor = INT64_MIN;

    ffp->is = is;
    is->pause_req = !ffp->start_on_prepared;

    is->video_refresh_tid = SDL_CreateThreadEx(&is->_video_refresh_tid, video_refresh_thread, ffp, "ff_vout");
    if (!is->video_refresh_tid) {
        ffp->is = NULL;
        goto fail;
    }
    is->read_tid = SDL_CreateThreadEx(&is->_read_tid, read_thread, ffp, "ff_read");
    if (!is->read_tid) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateThread(): %s\n", SDL_GetError());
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

void stream_close(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    if (!is)
        return;
    FFP_ASTORE(is->abort_request, 1);
    packet_queue_abort(&is->videoq);
    packet_queue_abort(&is->audioq);
    av_log(NULL, AV_LOG_INFO, "wait for read_tid\n");
    if (is->read_tid)
        SDL_WaitThread(is->read_tid, NULL);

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

void stream_seek(StreamState *is, int64_t pos, int64_t rel, int seek_by_bytes)
{
    if (FFP_ALOAD(is->seek_req))
        return;
    ffp_store_int64(&is->seek_pos, pos);
    is->seek_rel = rel;
    is->seek_flags &= ~AVSEEK_FLAG_BYTE;
    if (seek_by_bytes)
        is->seek_flags |= AVSEEK_FLAG_BYTE;
    FFP_ASTORE(is->seek_req, 1);
    SDL_CondSignal(is->continue_read_thread);
}

int ffp_seek_to_l(FFPlayer *ffp, int msec)
{
    av_assert0(ffp);
    StreamState *is = ffp->is;
    if (!is)
        return FFP_ERROR_NO_MEDIUM;
    int64_t seek_pos = av_rescale(msec, AV_TIME_BASE, 1000);
    AVFormatContext *ic = FFP_ALOAD(is->ic);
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
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        av_log(NULL, AV_LOG_INFO, "%-*s: %-*s = %s\n", 12, label, 28, e->key, e->value);
}

static void log_version(const char *name, unsigned version)
{
    av_log(NULL, AV_LOG_INFO, "%-*s: %u.%u.%u\n", 13, name, version >> 16, (version >> 8) & 0xff, version & 0xff);
}

int ffp_prepare_async_l(FFPlayer *ffp, const char *file_name)
{
    av_assert0(ffp);
    av_assert0(!ffp->is);
    av_assert0(file_name);
    char ap_root[ROOT_SIZE];
    ffp_get_camera_ap_rtsp_root(ap_root, sizeof(ap_root));

    if (has_prefix(file_name, "rtmp") || (has_prefix(file_name, "rtsp") && !has_root_path(file_name, ap_root, "tmp"))) {
        av_log(ffp, AV_LOG_WARNING, "remove %s 'timeout' option for rtmp.\n", file_name);
        av_dict_set(&ffp->format_opts, "timeout", NULL, 0);
    }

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

    ffp_apply_player_options(ffp);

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
    av_freep(&ffp->input_filename);
    ffp->input_filename = av_strdup(file_name);
    return 0;
}
