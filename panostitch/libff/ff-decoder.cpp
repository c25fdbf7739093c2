/*
 * Turns the queued packets of one audio or video stream into frames and hands them to callbacks.
 * The decoder thread takes entries from packet_queue, where flush, drain and clock entries sit in
 * order among the packets, and moves decoded frames into frame_queue. On the other side
 * refresh_step or delivery_thread reads the ring, publishes current_pts for ff_decoder_clock and
 * calls the frame callback, with null at the end of the stream. Create, start and release come in
 * that order, with callbacks and start_pts set between create and start.
 */
#include "panostitch/libff/ff-decoder.h"

#include "panostitch/libff/ff-sync.h"
#include "panostitch/libff/ff-clock.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/time.h>
}

#include <cmath>

static void refresh_step(void *opaque);

// Extrapolates from the last frame handed out: with current_pts at 12.0 and 250000 microseconds
// gone since, it returns 12.25. The timer of the other stream reads this while following the
// master.
double ff_decoder_clock(void *opaque) {
    auto *d = static_cast<ff_stream_decoder *>(opaque);
    const int64_t since = av_gettime() - ff_load(d->current_pts_time);
    return ff_load(d->current_pts) + static_cast<double>(since) / 1000000.0;
}

// Takes ownership of codec_context on success only; after a null return the caller still has to
// free it. The stream is borrowed and must outlive the decoder.
ff_stream_decoder *ff_stream_decoder_create(AVCodecContext *codec_context, AVStream *stream,
                                            int packet_queue_size, int frame_queue_size, bool paced) {
    if (!codec_context || !stream) return nullptr;
    // Zeroed memory matters: the failure labels free frames that may still be null, and release
    // tests the started flags.
    auto *d = static_cast<ff_stream_decoder *>(av_mallocz(sizeof(ff_stream_decoder)));
    if (!d) return nullptr;
    d->codec = codec_context;
    d->stream = stream;
    codec_context->opaque = d;
    d->packet_queue_size = packet_queue_size;
    d->paced = paced;
    d->hw_format = AV_PIX_FMT_NONE;
    if (!packet_queue_setup(&d->packet_queue)) goto fail_queue;

    d->timer_next_wake = static_cast<double>(av_gettime()) / 1000000.0;
    d->previous_pts_diff = 0.04;
    d->current_pts_time = av_gettime();
    d->first_frame = true;

    d->frame = av_frame_alloc();
    d->sw_frame = av_frame_alloc();
    if (!d->frame || !d->sw_frame) goto fail_frames;
    // The ring exists before the timer thread that reads it.
    if (!ff_frame_ring_init(&d->frame_queue, sizeof(ff_frame), frame_queue_size)) goto fail_frames;
    if (paced && !ff_refresh_timer_create(&d->refresh_timer, refresh_step, d)) goto fail_timer;
    return d;

fail_timer:
    ff_frame_ring_free(&d->frame_queue);
fail_frames:
    av_frame_free(&d->frame);
    av_frame_free(&d->sw_frame);
    packet_queue_release(&d->packet_queue);
fail_queue:
    av_free(d);
    return nullptr;
}

// Late means more than half a second behind the clock's start.
static bool frame_is_late(ff_stream_decoder *d, int64_t pts, int64_t start_time) {
    if (pts == AV_NOPTS_VALUE) return false;
    const int64_t pts_us = av_rescale_q(pts, d->stream->time_base, AV_TIME_BASE_Q);
    return av_gettime() - start_time - pts_us > 500000;
}

// Sets all three codec skip levels together, and puts them back to the default as soon as the
// stream has caught up.
static void update_frame_drop(ff_stream_decoder *d, int64_t pts, int64_t start_time) {
    const AVDiscard level = frame_is_late(d, pts, start_time) ? d->frame_drop : AVDISCARD_DEFAULT;
    d->codec->skip_loop_filter = level;
    d->codec->skip_idct = level;
    d->codec->skip_frame = level;
}

// Gives the frame's time in seconds from start_pts. A frame without a timestamp gets
// predicted_pts: after a frame at 2.0 s lasting 3600 ticks of 1/90000, with no repeat, the
// prediction is 2.04.
static double frame_pts(ff_stream_decoder *d, const AVFrame *frame) {
    const double time_base = av_q2d(d->stream->time_base);
    double pts;
    int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
        if (ts < d->start_pts) {
            // refresh_step clears first_frame when it shows a frame, so frames decoded before that
            // are pulled up to time 0 instead of going negative.
            if (ff_load(d->first_frame)) {
                ts = d->start_pts;
            } else {
                av_log(nullptr, AV_LOG_WARNING, "multiple pts < start_pts; setting start pts to 0\n");
                d->start_pts = 0;
            }
        }
        pts = static_cast<double>(ts - d->start_pts) * time_base;
        d->predicted_pts = pts;
    } else {
        pts = d->predicted_pts;
    }
    // Packet durations are counted in the stream's time base.
    const double delay = static_cast<double>(frame->pkt_duration) * time_base;
    d->predicted_pts += delay + frame->repeat_pict * delay;
    return pts;
}

// Decides whether frame_initialize has to run again for a slot: picture size and pixel format for
// video; channel layout, sample rate and sample format for audio.
static bool format_changed(const AVFrame *old_frame, const AVFrame *frame, bool video) {
    if (video)
        return old_frame->width != frame->width || old_frame->height != frame->height ||
               old_frame->format != frame->format;
    return av_channel_layout_compare(&old_frame->ch_layout, &frame->ch_layout) != 0 ||
           old_frame->sample_rate != frame->sample_rate || old_frame->format != frame->format;
}

// Moves the frame into the next ring slot; false when the decoder is ending.
static bool queue_frame(ff_stream_decoder *d, AVFrame *frame, double pts, int64_t sequence) {
    // Blocks while the ring is full, which is what holds the decoder back. Release wakes it
    // through ff_frame_ring_abort, hence the abort check right after.
    ff_frame_ring_wait_write(&d->frame_queue);
    if (ff_load(d->abort)) return false;

    auto *item = static_cast<ff_frame *>(ff_frame_ring_peek_write(&d->frame_queue));
    if (!item) {
        av_log(nullptr, AV_LOG_ERROR, "frame queue item allocation failed\n");
        return false;
    }
    const bool video = d->codec->codec_type == AVMEDIA_TYPE_VIDEO;
    bool reinit = true;
    if (item->frame) {
        // Compare before the unref, which resets the old frame's size and format. The AVFrame
        // itself stays in the slot for reuse.
        reinit = format_changed(item->frame, frame, video);
        av_frame_unref(item->frame);
    } else if (!(item->frame = av_frame_alloc())) {
        av_log(nullptr, AV_LOG_ERROR, "frame queue item allocation failed\n");
        return false;
    }
    av_frame_move_ref(item->frame, frame);
    ff_media_clock_release(&item->clock);
    // The slot holds its own reference, since a later clock entry may replace d->clock before this
    // frame is shown.
    item->clock = d->clock ? ff_media_clock_retain(d->clock) : nullptr;
    item->pkt_dts = item->frame->pkt_dts == AV_NOPTS_VALUE
                        ? AV_NOPTS_VALUE
                        : av_rescale_q(item->frame->pkt_dts, d->stream->time_base, AV_TIME_BASE_Q);

    // Runs for a slot's first frame and after a format change. The slot's pts and sequence are
    // filled in afterwards, so the callback can't rely on them.
    if (reinit && d->callbacks && d->callbacks->frame_initialize)
        d->callbacks->frame_initialize(item, d->callbacks->opaque);

    item->pts = pts;
    item->sequence = sequence;
    ff_frame_ring_advance_write(&d->frame_queue, item);
    return true;
}

// One send and every frame it yields; a NULL packet drains the codec.
// False when the decoder is ending.
static bool decode_packet(ff_stream_decoder *d, const AVPacket *packet) {
    int sent = avcodec_send_packet(d->codec, packet);
    for (;;) {
        int ret = avcodec_receive_frame(d->codec, d->frame);
        if (ret == AVERROR(EAGAIN)) {
            // EAGAIN from the send means the codec was full and did not take the packet. Its
            // frames have now been read out, so the packet is offered once more; a second refusal
            // ends the loop so it can't spin.
            if (sent != AVERROR(EAGAIN)) return true;
            sent = avcodec_send_packet(d->codec, packet);
            if (sent == AVERROR(EAGAIN)) return true;
            continue;
        }
        if (ret < 0) return true; // end of drain, or a decode error: the packet is dropped
        if (ff_load(d->abort)) {
            av_frame_unref(d->frame);
            return false;
        }

        AVFrame *out = d->frame;
        // Frames the codec produced in software despite the hardware setup have another format and
        // skip the copy.
        if (d->hw_format != AV_PIX_FMT_NONE && d->frame->format == d->hw_format) {
            if (av_hwframe_transfer_data(d->sw_frame, d->frame, 0) < 0) {
                av_frame_unref(d->frame);
                continue;
            }
            // The transfer copies picture data only. Without the properties, frame_pts would find
            // no timestamp and the sequence number would be lost.
            av_frame_copy_props(d->sw_frame, d->frame);
            av_frame_unref(d->frame);
            out = d->sw_frame;
        }
        // Skipped before frame_pts, so an empty audio frame doesn't move predicted_pts.
        if (d->codec->codec_type == AVMEDIA_TYPE_AUDIO && out->nb_samples <= 0) {
            av_frame_unref(out);
            continue;
        }
        // Has to be computed first: queue_frame moves the contents out of the frame, leaving it
        // blank. The unref below then does nothing, except when queue_frame failed before the
        // move.
        const double pts = frame_pts(d, out);
        const bool queued = queue_frame(d, out, pts, out->reordered_opaque);
        av_frame_unref(out);
        if (!queued) return false;
    }
}

// Handles queue entries strictly in order, so a clock or flush takes effect exactly between the
// packets it was queued between.
static void *decoder_thread(void *opaque) {
    auto *d = static_cast<ff_stream_decoder *>(opaque);
    const bool video = d->codec->codec_type == AVMEDIA_TYPE_VIDEO;
    while (!ff_load(d->abort)) {
        queued_packet qp;
        if (packet_queue_take(&d->packet_queue, &qp, true) < 0) break;
        if (packet_is_flush(&qp)) {
            // Drops the codec's reference pictures and pending frames, so nothing from before a
            // seek mixes with what follows.
            avcodec_flush_buffers(d->codec);
            continue;
        }
        if (packet_is_drain(&qp)) {
            // End of stream: whatever the codec still holds comes out first.
            decode_packet(d, nullptr);
            break;
        }
        // A clock entry carries no packet. Its reference passes to d->clock and is not released
        // here.
        if (qp.clock) {
            ff_media_clock_release(&d->clock);
            d->clock = qp.clock;
            continue;
        }

        bool drop = false;
        const int64_t start_time = d->clock ? ff_media_clock_start_time(d->clock) : AV_NOPTS_VALUE;
        if (start_time != AV_NOPTS_VALUE) {
            if (video) {
                // The skip level is reconsidered at key packets only and then holds until the next
                // one. Late audio packets are instead dropped whole, without touching the codec.
                if (qp.packet.flags & AV_PKT_FLAG_KEY) update_frame_drop(d, qp.packet.pts, start_time);
            } else {
                drop = frame_is_late(d, qp.packet.pts, start_time);
            }
        }
        bool go_on = true;
        if (!drop) {
            // Travels with the picture through the codec's reordering.
            d->codec->reordered_opaque = qp.sequence;
            go_on = decode_packet(d, &qp.packet);
        }
        av_packet_unref(&qp.packet);
        if (!go_on) break;
    }
    ff_media_clock_release(&d->clock);
    ff_store(d->finished, true);
    // Wakes a reader waiting on the ring, so that delivery_thread can leave its loop once the
    // remaining frames are read.
    ff_frame_ring_end_writing(&d->frame_queue);
    return nullptr;
}

// Unpaced delivery: each frame goes out as soon as it is decoded, with its
// timestamp; the callback's own pace holds the decoder back.
static void *delivery_thread(void *opaque) {
    auto *d = static_cast<ff_stream_decoder *>(opaque);
    while (ff_frame_ring_wait_read(&d->frame_queue)) {
        auto *item = static_cast<ff_frame *>(ff_frame_ring_peek_read(&d->frame_queue));
        // Nothing is synchronized here, so the slot's clock reference is simply taken out and
        // given back.
        ff_media_clock *clock = ff_media_clock_move(&item->clock);
        ff_media_clock_release(&clock);
        ff_store(d->current_pts, item->pts);
        ff_store(d->current_pts_time, av_gettime());
        if (d->callbacks && d->callbacks->frame) d->callbacks->frame(item, d->callbacks->opaque);
        // The slot is given back only after the callback returns; earlier, the decoder thread
        // could overwrite the frame in use.
        ff_frame_ring_advance_read(&d->frame_queue);
    }
    // A null frame tells the callback that the stream ended by itself; after an abort it gets no
    // such call.
    if (!ff_load(d->abort)) {
        if (d->callbacks && d->callbacks->frame) d->callbacks->frame(nullptr, d->callbacks->opaque);
        av_log(nullptr, AV_LOG_INFO, "delivery stopping; eof\n");
    }
    return nullptr;
}

// Launches the decoder thread along with the timer or delivery thread that consumes its frames.
// The started flags record what release has to join.
void ff_stream_decoder_start(ff_stream_decoder *decoder) {
    if (!decoder) return;
    if (decoder->paced) ff_refresh_timer_wake_after(&decoder->refresh_timer, 40);
    const AVMediaType type = decoder->codec->codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) {
        av_log(nullptr, AV_LOG_ERROR, "no decoder found for type %d\n", static_cast<int>(type));
        return;
    }
    if (!decoder->paced &&
        pthread_create(&decoder->delivery_thread, nullptr, delivery_thread, decoder) == 0)
        decoder->delivery_started = true;
    if (pthread_create(&decoder->decoder_thread, nullptr, decoder_thread, decoder) == 0) {
        decoder->thread_started = true;
    } else {
        // No thread will ever write, so the ring is closed at once and its reader reports the end
        // instead of waiting forever.
        ff_store(decoder->finished, true);
        ff_frame_ring_end_writing(&decoder->frame_queue);
    }
}

// One timer step: shows the oldest frame, works out how long until the next and arms the timer
// again. Each path that is to continue must call ff_refresh_timer_wake_after.
static void refresh_step(void *opaque) {
    auto *d = static_cast<ff_stream_decoder *>(opaque);
    if (ff_load(d->abort)) return;
    if (!d->stream) {
        ff_refresh_timer_wake_after(&d->refresh_timer, 100);
        return;
    }
    // Read before the ring, so a last frame written just before the flag is never missed.
    const bool finished = ff_load(d->finished);
    if (ff_frame_ring_size(&d->frame_queue) == 0) {
        if (finished) {
            if (d->callbacks && d->callbacks->frame) d->callbacks->frame(nullptr, d->callbacks->opaque);
            ff_store(d->refresh_timer.abort, true);
            av_log(nullptr, AV_LOG_INFO, "refresh timer stopping; eof\n");
        } else {
            // The decoder has fallen behind or is just starting, so look again almost at once.
            ff_refresh_timer_wake_after(&d->refresh_timer, 1);
        }
        return;
    }

    auto *item = static_cast<ff_frame *>(ff_frame_ring_peek_read(&d->frame_queue));
    ff_media_clock *clock = ff_media_clock_move(&item->clock);
    const double pts = item->pts;
    ff_store(d->current_pts, pts);
    ff_store(d->current_pts_time, av_gettime());

    // The gap to the previous frame, 0.04 for pts 1.00 then 1.04. previous_pts starts at 0, so a
    // first frame at 1 s or later would give a long wait; reset avoids that.
    double delay = pts - d->previous_pts;
    bool reset = false;
    if (ff_load(d->first_frame)) {
        ff_store(d->first_frame, false);
        reset = delay >= 1.0;
    }
    // Timestamps that stand still or jump back, as when the input loops, reuse the last good
    // delay.
    if (delay <= 0.0 || reset) delay = d->previous_pts_diff;
    d->previous_pts_diff = delay;
    d->previous_pts = pts;

    // A stream that is itself the master has nothing to follow. A slave at pts 5.00 with delay
    // 0.04 shows the next frame at once if the clock reads 5.10, and waits 0.08 if it reads 4.90.
    // Gaps of 10 s or more are taken as a discontinuity and ignored.
    if (clock && clock->sync_type != d->natural_sync_clock) {
        const double threshold = delay > 0.01 ? delay : 0.01;
        const double diff = pts - ff_media_clock_time(clock);
        if (std::fabs(diff) < 10.0) {
            if (diff <= -threshold)
                delay = 0.0;
            else if (diff >= threshold)
                delay *= 2.0;
        }
    }

    // An absolute target that grows by the delays, so time lost in one step is made up in the
    // next: with delay 0.04 and 15 ms already gone, actual is 0.025 and the timer gets 25.
    d->timer_next_wake += delay;
    double actual = d->timer_next_wake - static_cast<double>(av_gettime()) / 1000000.0;
    if (actual < 0.01) actual = 0.01;
    // Capping comes after the 10 ms floor, so a delay of 0 really means no wait.
    if (actual > delay) actual = delay;

    ff_media_clock_release(&clock);
    if (d->callbacks && d->callbacks->frame) d->callbacks->frame(item, d->callbacks->opaque);
    ff_refresh_timer_wake_after(&d->refresh_timer, static_cast<unsigned int>(actual * 1000.0 + 0.5));
    ff_frame_ring_advance_read(&d->frame_queue);
}

// Order matters: raise abort, wake whoever waits on the ring or queue, stop the timer and threads,
// and free memory only then. Also works on a decoder that was never started.
void ff_stream_decoder_release(ff_stream_decoder *decoder) {
    if (!decoder) return;
    ff_stream_decoder *d = decoder;
    ff_store(d->abort, true);
    ff_frame_ring_abort(&d->frame_queue);
    packet_queue_cancel(&d->packet_queue);
    if (d->paced) ff_refresh_timer_release(&d->refresh_timer);
    if (d->delivery_started) pthread_join(d->delivery_thread, nullptr);
    if (d->thread_started) pthread_join(d->decoder_thread, nullptr);

    for (int i = 0; i < d->frame_queue.capacity; ++i) {
        auto *item = static_cast<ff_frame *>(d->frame_queue.slots[i]);
        // Called while the frame is still attached, so the callback can let go of whatever it
        // built on it.
        if (d->callbacks && d->callbacks->frame_free) d->callbacks->frame_free(item, d->callbacks->opaque);
        if (item) {
            av_frame_free(&item->frame);
            ff_media_clock_release(&item->clock);
            av_free(item);
        }
    }
    packet_queue_release(&d->packet_queue);
    ff_frame_ring_free(&d->frame_queue);
    avcodec_free_context(&d->codec);
    av_frame_free(&d->frame);
    av_frame_free(&d->sw_frame);
    ff_media_clock_release(&d->clock);
    av_free(d);
}
