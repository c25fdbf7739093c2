// The generic decode loop over FFmpeg's send/receive interface, and the video
// decoder thread that turns pictures into overlays of the video output.
#include "kvmedia/kvplayer/ffplayer.h"
#include "kvmedia/kvsdl/kvprint.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

extern "C" {
#include <libavutil/time.h>
}

// Paces the decode-rate report; shared by all players, like the decoders'
// own view of "pictures decoded so far".
static std::atomic<int> s_decode_counter{1};

// Failed pictures taken from the codec in a row before it counts as holding
// nothing more (a codec that kept failing the same way would never drain).
#define RECEIVE_ERRORS_MAX 64

int ffp_decoder_init(StreamDecoder *d, AVCodecContext *avctx, PacketQueue *queue,
                     SDL_cond *empty_queue_cond)
{
    memset(d, 0, sizeof(*d));
    d->pkt = av_packet_alloc();
    d->avctx = avctx;
    d->queue = queue;
    d->empty_queue_cond = empty_queue_cond;
    d->start_pts = AV_NOPTS_VALUE;
    d->next_pts = AV_NOPTS_VALUE;
    FFP_ASTORE(d->first_frame_decoded_time, SDL_GetTickHR());
    FFP_ASTORE(d->first_frame_decoded, 0);
    SDL_ProfilerReset(&d->decode_profiler, -1);
    return d->pkt ? 0 : AVERROR(ENOMEM);
}

int ffp_decoder_start(StreamDecoder *d, int (*fn)(void *), void *arg, const char *name)
{
    packet_queue_start(d->queue);
    d->decoder_tid = SDL_CreateThreadEx(&d->_decoder_tid, fn, arg, name);
    if (!d->decoder_tid) {
        av_log(NULL, AV_LOG_ERROR, "SDL_CreateThread(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    return 0;
}

void ffp_decoder_abort(StreamDecoder *d, FrameQueue *fq)
{
    packet_queue_abort(d->queue);
    frame_queue_signal(fq);
    av_log(NULL, AV_LOG_INFO, "wait for decoder_tid\n");
    if (d->decoder_tid)
        SDL_WaitThread(d->decoder_tid, NULL);
    d->decoder_tid = NULL;
    packet_queue_flush(d->queue);
}

void ffp_decoder_destroy(StreamDecoder *d)
{
    av_packet_free(&d->pkt);
    avcodec_free_context(&d->avctx);
}

/* Drops whatever the codec holds; a context that never opened holds nothing. */
static void decoder_flush_codec(AVCodecContext *avctx)
{
    if (avcodec_is_open(avctx))
        avcodec_flush_buffers(avctx);
}

/* GOP bookkeeping, once per packet taken from the queue. 1 = drop it undecoded.
 * A stop resets these fields from the control thread while the decoder may
 * still count: each is read and written whole, so at worst the count restarts. */
static int gop_account_and_skip(FFPlayer *ffp, const AVPacket *pkt)
{
    int since_key = FFP_ALOAD(ffp->packets_since_key);
    int gop_length = FFP_ALOAD(ffp->gop_length);
    if (pkt->flags == AV_PKT_FLAG_KEY) {
        if (since_key != 0) {
            gop_length = since_key;
            FFP_ASTORE(ffp->gop_length, gop_length);
        }
        if (gop_length != GOP_LENGTH_UNKNOWN)
            ffp_notify_msg2(ffp, FFP_MSG_VIDEO_GOP_SIZE, gop_length);
        since_key = 0;
    }
    since_key++;
    FFP_ASTORE(ffp->packets_since_key, since_key);
    int skip = FFP_ALOAD(ffp->skip_frames);
    return pkt->flags == 0 && pkt->data && pkt->size > 0 && skip != 0 && since_key > gop_length - skip;
}

/* The decoder cannot handle the stream at all (a hardware decoder without its
 * device, an unsupported profile). 1 when `err` says so. */
static int decoder_refused(FFPlayer *ffp, StreamDecoder *d, int err)
{
    if (err != AVERROR(ENOSYS) && err != AVERROR(EINVAL))
        return 0;
    if (d->avctx->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The user reopens with the next decoder on this code.
        ffp_notify_msg2(ffp, FFP_MSG_ERROR, FFP_ERROR_NOT_SUPPORT);
    } else {
        // Never the video refusal code for sound: the medium plays on without
        // it. The read thread closes the stream, so the audio clock (frozen
        // from now on) stops being the master and the end check can pass.
        av_log(NULL, AV_LOG_WARNING, "audio decoder refused the stream, playing without sound\n");
        if (ffp->is) {
            FFP_ASTORE(ffp->is->audio_refused, 1);
            if (d->empty_queue_cond)
                SDL_CondSignal(d->empty_queue_cond);
        }
    }
    av_log(NULL, AV_LOG_DEBUG, "Not support, stop decode in second.");
    return 1;
}

static int video_rate_for_report(StreamState *is, AVCodecContext *avctx)
{
    AVRational fr = avctx->framerate;
    if ((fr.num <= 0 || fr.den <= 0) && is && is->ic && is->video_st)
        fr = av_guess_frame_rate(is->ic, is->video_st, NULL);
    int rate = (fr.num > 0 && fr.den > 0) ? fr.num / fr.den : 0;
    return rate > 0 ? rate : 30;
}

static void finish_video_frame(FFPlayer *ffp, StreamDecoder *d, AVFrame *frame)
{
    float vdps = SDL_SpeedSamplerAdd(&ffp->vdps_sampler, 0, "vdps[avcodec]");
    ffp_store_float(&ffp->stat.vdps, vdps);
    if (ffp->decoder_reorder_pts == -1)
        frame->pts = frame->best_effort_timestamp;
    else if (ffp->decoder_reorder_pts == 0)
        frame->pts = frame->pkt_dts;

    int rate = video_rate_for_report(ffp->is, d->avctx);
    if (frame->pts == 0)
        s_decode_counter.store(1);
    int counter = s_decode_counter.fetch_add(1);
    if (counter % rate == 0)
        ffp_notify_msg2(ffp, FFP_MSG_VIDEO_DECODE_FPS, (int)vdps);
}

static void finish_audio_frame(StreamDecoder *d, AVFrame *frame)
{
    AVRational tb = { 1, frame->sample_rate };
    AVRational pkt_tb = d->avctx->pkt_timebase;
    if (frame->pts != AV_NOPTS_VALUE) {
        if (pkt_tb.num > 0 && pkt_tb.den > 0)
            frame->pts = av_rescale_q(frame->pts, pkt_tb, tb);
    } else if (d->next_pts != AV_NOPTS_VALUE) {
        frame->pts = av_rescale_q(d->next_pts, d->next_pts_tb, tb);
    }
    if (frame->pts != AV_NOPTS_VALUE) {
        d->next_pts = frame->pts + frame->nb_samples;
        d->next_pts_tb = tb;
    }
}

/* Takes the next packet of the current serial into d->pkt, handling flush
 * markers on the way. 0, or -1 when the queue was aborted. */
static int decoder_next_packet(FFPlayer *ffp, StreamDecoder *d)
{
    do {
        if (packet_queue_nb_packets(d->queue) == 0 && d->empty_queue_cond)
            SDL_CondSignal(d->empty_queue_cond);
        av_packet_unref(d->pkt);
        if (ffp_packet_queue_get_or_buffering(ffp, d->queue, d->pkt, &d->pkt_serial, &d->finished) < 0)
            return -1;
        if (ffp_is_flush_packet(d->pkt)) {
            decoder_flush_codec(d->avctx);
            FFP_ASTORE(d->finished, 0);
            d->next_pts = d->start_pts;
            d->next_pts_tb = d->start_pts_tb;
            d->may_receive = 0;
            d->draining = 0;
            d->receive_errors = 0;
        }
    } while (ffp_is_flush_packet(d->pkt) || packet_queue_serial(d->queue) != d->pkt_serial);
    return 0;
}

int ffp_decoder_decode_frame(FFPlayer *ffp, StreamDecoder *d, AVFrame *frame)
{
    AVCodecContext *avctx = d->avctx;
    const int is_video = avctx->codec_type == AVMEDIA_TYPE_VIDEO;

    for (;;) {
        if (packet_queue_aborted(d->queue))
            return -1;

        // Output already inside the codec comes first.
        if (d->may_receive && packet_queue_serial(d->queue) == d->pkt_serial) {
            int ret = avcodec_receive_frame(avctx, frame);
            if (ret >= 0) {
                d->receive_errors = 0;
                if (is_video)
                    finish_video_frame(ffp, d, frame);
                else
                    finish_audio_frame(d, frame);
                return 1;
            }
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
                if (decoder_refused(ffp, d, ret))
                    return -1;
                // One picture failed: the codec may still hold others and,
                // while draining, the end of the stream. Stopping here would
                // leave the drain unfinished and the medium never ending.
                if (++d->receive_errors < RECEIVE_ERRORS_MAX)
                    continue;
                if (d->draining)
                    ret = AVERROR_EOF;
            }
            d->may_receive = 0;
            d->receive_errors = 0;
            if (ret == AVERROR_EOF) {
                FFP_ASTORE(d->finished, d->pkt_serial);
                d->packet_pending = 0;
                d->draining = 0;
                // Ready for whatever comes next (an attached picture, a loop).
                decoder_flush_codec(avctx);
                return 0;
            }
        }

        if (!d->packet_pending || packet_queue_serial(d->queue) != d->pkt_serial) {
            if (decoder_next_packet(ffp, d) < 0)
                return -1;
            d->packet_pending = 1;
            if (is_video && gop_account_and_skip(ffp, d->pkt)) {
                av_packet_unref(d->pkt);
                d->packet_pending = 0;
                continue;
            }
        }

        const int end_of_stream = !d->pkt->data && d->pkt->size == 0;
        int ret = avcodec_send_packet(avctx, end_of_stream ? NULL : d->pkt);
        if (ret == AVERROR(EAGAIN)) {
            // The codec is full: take its output, the packet stays pending.
            d->may_receive = 1;
            continue;
        }
        if (ret == AVERROR_EOF) {
            // Already drained for this serial.
            if (end_of_stream) {
                d->packet_pending = 0;
                d->draining = 0;
                FFP_ASTORE(d->finished, d->pkt_serial);
                decoder_flush_codec(avctx);
                return 0;
            }
            decoder_flush_codec(avctx);
            continue;
        }
        d->packet_pending = 0;
        // An error here is the codec failing on what it took (a broken
        // packet): the packet is consumed all the same, and so is the end of
        // the stream, whose drain must still be carried to its end.
        if (ret < 0 && decoder_refused(ffp, d, ret))
            return -1;
        d->draining = end_of_stream;
        d->may_receive = 1;
    }
}

/* ---- video ---- */

static void alloc_picture(FFPlayer *ffp, int frame_format)
{
    StreamState *is = ffp->is;
    QueuedFrame *vp = &is->pictq.queue[is->pictq.windex];

    SDL_VoutFreeYUVOverlay(vp->bmp);
    vp->bmp = NULL;

    SDL_VoutSetOverlayFormat(ffp->vout, ffp->overlay_format);
    vp->bmp = SDL_Vout_CreateOverlay(vp->width, vp->height, frame_format, ffp->vout);
    if (!vp->bmp || (!vp->bmp->is_private && vp->bmp->pitches[0] < vp->width)) {
        av_log(NULL, AV_LOG_FATAL,
               "Error: the video system does not support an image\n"
               "size of %dx%d pixels. Try using -lowres or -vf \"scale=w:h\"\n"
               "to reduce the image size.\n", vp->width, vp->height);
        SDL_VoutFreeYUVOverlay(vp->bmp);
        vp->bmp = NULL;
    }

    SDL_LockMutex(is->pictq.mutex);
    vp->allocated = 1;
    SDL_CondSignal(is->pictq.cond);
    SDL_UnlockMutex(is->pictq.mutex);
}

int ffp_queue_picture(FFPlayer *ffp, AVFrame *src_frame, double pts, double duration, int64_t pos,
                      int serial)
{
    StreamState *is = ffp->is;
    QueuedFrame *vp = frame_queue_peek_writable(&is->pictq);
    if (!vp)
        return -1;

    if (!vp->bmp || vp->reallocate || !vp->allocated ||
        vp->width != src_frame->width || vp->height != src_frame->height) {
        if (vp->width != src_frame->width || vp->height != src_frame->height)
            ffp_notify_msg3(ffp, FFP_MSG_VIDEO_SIZE_CHANGED, src_frame->width, src_frame->height);
        vp->allocated = 0;
        vp->reallocate = 0;
        vp->width = src_frame->width;
        vp->height = src_frame->height;
        alloc_picture(ffp, src_frame->format);
        if (packet_queue_aborted(&is->videoq))
            return -1;
    }

    if (!vp->bmp)
        return 0;

    SDL_VoutLockYUVOverlay(vp->bmp);
    int fill = SDL_VoutFillFrameYUVOverlay(vp->bmp, src_frame);
    SDL_VoutUnlockYUVOverlay(vp->bmp);
    if (fill < 0) {
        // Report and stop this decoder; the rest of the process carries on.
        // Not the refusal code: another decoder would give the same pictures.
        av_log(NULL, AV_LOG_FATAL, "Cannot initialize the conversion context\n");
        ffp_notify_msg2(ffp, FFP_MSG_ERROR, FFP_ERROR_PLAYBACK_FAILED);
        return -1;
    }

    vp->pts = pts;
    vp->duration = duration;
    vp->pos = pos;
    vp->serial = serial;
    vp->sar = src_frame->sample_aspect_ratio;
    av_frame_move_ref(vp->frame, src_frame);
    frame_queue_push(&is->pictq);

    if (!FFP_ALOAD(is->viddec.first_frame_decoded)) {
        kv_printf("Video: first frame decoded\n");
        FFP_ASTORE(is->viddec.first_frame_decoded_time, SDL_GetTickHR());
        FFP_ASTORE(is->viddec.first_frame_decoded, 1);
    }
    return 0;
}

/* 1 a picture to show, 0 none this time, -1 end. */
static int get_video_frame(FFPlayer *ffp, AVFrame *frame)
{
    StreamState *is = ffp->is;
    ffp_video_statistic_l(ffp);

    int got_picture = ffp_decoder_decode_frame(ffp, &is->viddec, frame);
    if (got_picture < 0)
        return -1;
    if (got_picture == 0)
        return 0;

    double dpts = NAN;
    if (frame->pts != AV_NOPTS_VALUE)
        dpts = av_q2d(is->video_st->time_base) * frame->pts;
    frame->sample_aspect_ratio = av_guess_sample_aspect_ratio(is->ic, is->video_st, frame);

    if (ffp->framedrop > 0 || (ffp->framedrop && ffp_get_master_sync_type(is) != AV_SYNC_VIDEO_MASTER)) {
        if (frame->pts != AV_NOPTS_VALUE) {
            double diff = dpts - ffp_get_master_clock(is);
            if (!isnan(diff) && fabs(diff) < AV_NOSYNC_THRESHOLD && diff < 0 &&
                is->viddec.pkt_serial == is->vidclk.serial && packet_queue_nb_packets(&is->videoq)) {
                is->frame_drops_early++;
                is->continuous_frame_drops_early++;
                if (is->continuous_frame_drops_early > ffp->framedrop) {
                    is->continuous_frame_drops_early = 0;
                } else {
                    av_frame_unref(frame);
                    return 0;
                }
            }
        }
    }
    return 1;
}

/* The latest picture decoded and dropped on the way to a seek's target. */
struct HeldPicture {
    AVFrame *frame;
    double pts, duration;
    int64_t pos;
    int serial;
};

int ffp_video_thread(FFPlayer *ffp)
{
    av_log(NULL, AV_LOG_WARNING, "ffp_video_thread start");
    StreamState *is = ffp->is;
    AVFrame *frame = av_frame_alloc();
    HeldPicture held = { av_frame_alloc(), NAN, 0, -1, 0 };
    AVRational tb = is->video_st->time_base;
    AVRational frame_rate = av_guess_frame_rate(is->ic, is->video_st, NULL);

    ffp_notify_msg2(ffp, FFP_MSG_VIDEO_ROTATION_CHANGED, ffp_get_video_rotate_degrees(ffp));
    if (!frame || !held.frame) {
        av_frame_free(&frame);
        av_frame_free(&held.frame);
        return AVERROR(ENOMEM);
    }

    for (;;) {
        int ret = get_video_frame(ffp, frame);
        if (ret < 0)
            break;
        if (!ret) {
            // Drained short of a seek's target (a target past the last
            // picture): the last picture before it is the one to show.
            if (held.frame->buf[0] && held.serial == is->viddec.pkt_serial &&
                FFP_ALOAD(is->viddec.finished) == held.serial) {
                ret = ffp_queue_picture(ffp, held.frame, held.pts, held.duration, held.pos, held.serial);
                av_frame_unref(held.frame);
                if (ret < 0)
                    break;
            }
            continue;
        }

        double duration = (frame_rate.num && frame_rate.den)
                              ? av_q2d(AVRational{ frame_rate.den, frame_rate.num }) : 0;
        double pts = (frame->pts == AV_NOPTS_VALUE) ? NAN : frame->pts * av_q2d(tb);
        const int serial = is->viddec.pkt_serial;
        av_frame_unref(held.frame);
        if (ffp_before_seek_target(is, FFP_ALOAD(is->seek_video_serial), serial, pts, duration)) {
            held.pts = pts;
            held.duration = duration;
            held.pos = frame->pkt_pos;
            held.serial = serial;
            av_frame_move_ref(held.frame, frame);
            continue;
        }
        ret = ffp_queue_picture(ffp, frame, pts, duration, frame->pkt_pos, serial);
        av_frame_unref(frame);
        if (ret < 0)
            break;
    }

    av_frame_free(&held.frame);
    av_frame_free(&frame);
    return 0;
}
