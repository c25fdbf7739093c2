// Audio: the decoder thread, opening the sound device with fallbacks, and the
// pull callback that resamples decoded frames to the device format.
#include "kvmedia/kvplayer/ffplayer.h"
#include "kvmedia/kvsdl/kvprint.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
}

#if AV_HAVE_BIGENDIAN
// Signed 16-bit samples in the machine's own byte order. This matches AV_SAMPLE_FMT_S16, so
// resampled data reaches the device without byte swapping.
#define AUDIO_S16SYS AUDIO_S16MSB
#else
#define AUDIO_S16SYS AUDIO_S16LSB
#endif

// Producer side of the sound queue: it decodes frames and pushes them to sampq, where
// ffp_audio_decode_frame picks them up. It ends when the decoder returns a negative value or the
// queue gives no slot to write to.
int ffp_audio_thread(void *arg)
{
    FFPlayer *ffp = (FFPlayer *)arg;
    StreamState *is = ffp->is;
    AVFrame *frame = av_frame_alloc();
    if (!frame)
        return AVERROR(ENOMEM);

    for (;;) {
        ffp_audio_statistic_l(ffp);
        int got_frame = ffp_decoder_decode_frame(ffp, &is->auddec, frame);
        if (got_frame < 0)
            break;
        if (!got_frame)
            continue;

        // The decoder gives audio timestamps in sample periods.
        AVRational tb = { 1, frame->sample_rate };
        // At 48000 Hz a timestamp of 96000 becomes 2.0 seconds. A missing timestamp becomes NAN,
        // which later leaves the audio clock unset instead of wrong.
        const double pts = (frame->pts == AV_NOPTS_VALUE) ? NAN : frame->pts * av_q2d(tb);
        const double duration = av_q2d(AVRational{ frame->nb_samples, frame->sample_rate });
        const int serial = is->auddec.pkt_serial;
        // Frames that end up before the seek target are dropped here, before they take a queue
        // slot. The same AVFrame is reused for each decode, so its buffers must be let go first.
        if (ffp_before_seek_target(is, FFP_ALOAD(is->seek_audio_serial), serial, pts, duration)) {
            av_frame_unref(frame);
            continue;
        }
        QueuedFrame *af = frame_queue_peek_writable(&is->sampq);
        if (!af)
            break;
        // The fields are filled before the push, because the consumer may read the slot as soon as
        // it is pushed. The position is read before the move below, which resets the source frame.
        af->pts = pts;
        af->pos = frame->pkt_pos;
        af->serial = serial;
        af->duration = duration;
        av_frame_move_ref(af->frame, frame);
        frame_queue_push(&is->sampq);
    }

    av_frame_free(&frame);
    return 0;
}

// Opens the device as close to the wanted format as it will go and describes the result in
// audio_hw_params. Returns the device buffer size in bytes, or -1. The local layout is owned here
// and must be released on each failing path until it is handed over near the end.
int ffp_audio_open(FFPlayer *ffp, const AVChannelLayout *wanted_channel_layout, int wanted_nb_channels,
                   int wanted_sample_rate, AudioFormatParams *audio_hw_params)
{
    // Indexed by the channel count that just failed, giving the next one to try: 6 leads to 4,
    // then 2, then 1, then 0. Zero means that the counts for this sample rate are used up.
    static const int next_nb_channels[] = { 0, 0, 1, 6, 2, 6, 4, 6 };
    // Walked from the end towards 0, which stops the search.
    static const int next_sample_rates[] = { 0, 44100, 48000 };
    int next_sample_rate_idx = FF_ARRAY_ELEMS(next_sample_rates) - 1;
    SDL_AudioSpec wanted_spec;
    SDL_AudioSpec spec;
    AVChannelLayout layout;
    memset(&wanted_spec, 0, sizeof(wanted_spec));
    memset(&spec, 0, sizeof(spec));
    memset(&layout, 0, sizeof(layout));

    if (wanted_channel_layout && av_channel_layout_copy(&layout, wanted_channel_layout) < 0)
        return -1;

    // The environment variable overrides both the count and the layout passed in.
    const char *env = SDL_getenv("SDL_AUDIO_CHANNELS");
    if (env) {
        wanted_nb_channels = atoi(env);
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, wanted_nb_channels);
    }
    // A layout that names no speakers, or disagrees with the wanted count, is replaced by FFmpeg's
    // default for that count.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels == 0 ||
        layout.nb_channels != wanted_nb_channels) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, wanted_nb_channels);
    }
    wanted_nb_channels = layout.nb_channels;
    wanted_spec.channels = (uint8_t)FFMIN(wanted_nb_channels, 255);
    wanted_spec.freq = wanted_sample_rate;
    if (wanted_spec.freq <= 0 || wanted_nb_channels <= 0) {
        av_log(NULL, AV_LOG_ERROR, "Invalid sample rate or channel count!\n");
        av_channel_layout_uninit(&layout);
        return -1;
    }
    // Leaves the index at the highest listed rate below the wanted one, so fallbacks only go down.
    // For 48000 Hz the next try is 44100; for 96000 Hz it is 48000, then 44100.
    while (next_sample_rate_idx && next_sample_rates[next_sample_rate_idx] >= wanted_spec.freq)
        next_sample_rate_idx--;

    wanted_spec.format = AUDIO_S16SYS;
    wanted_spec.silence = 0;
    int per_second = SDL_AoutGetAudioPerSecondCallBacks(ffp->aout);
    if (per_second <= 0)
        per_second = 30;
    // Picks a power of two above the samples needed per callback, but not below the minimum. With
    // 48000 Hz and 30 callbacks a second that is 1600 samples; av_log2 gives 10, and 2 << 10 is
    // 2048.
    wanted_spec.samples = (uint16_t)FFMAX(AUDIO_MIN_BUFFER_SIZE,
                                          2 << av_log2(wanted_spec.freq / per_second));
    wanted_spec.callback = ffp_sdl_audio_callback;
    wanted_spec.userdata = ffp;

    // Each failed try changes the channel count first and the rate only when the counts run out.
    // The abort check lets a closing player leave the loop early.
    while (SDL_AoutOpenAudio(ffp->aout, &wanted_spec, &spec) < 0) {
        if (ffp->is && FFP_ALOAD(ffp->is->abort_request)) {
            av_channel_layout_uninit(&layout);
            return -1;
        }
        av_log(NULL, AV_LOG_WARNING, "SDL_OpenAudio (%d channels, %d Hz): %s\n",
               wanted_spec.channels, wanted_spec.freq, SDL_GetError());
        // The table has eight entries, so counts above 7 use the last one: 8 channels fall back to
        // 6.
        wanted_spec.channels = (uint8_t)next_nb_channels[FFMIN(7, wanted_spec.channels)];
        // The next lower rate starts again from the full wanted channel count.
        if (!wanted_spec.channels) {
            wanted_spec.freq = next_sample_rates[next_sample_rate_idx--];
            wanted_spec.channels = (uint8_t)wanted_nb_channels;
            if (!wanted_spec.freq) {
                av_log(NULL, AV_LOG_ERROR, "No more combinations to try, audio open failed\n");
                av_channel_layout_uninit(&layout);
                return -1;
            }
        }
        // The layout must follow the count about to be tried, since it becomes the resampler's
        // target.
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, wanted_spec.channels);
    }

    // The output format below is fixed to 16-bit samples, so a device that opened with another
    // format cannot be fed.
    if (spec.format != AUDIO_S16SYS) {
        av_log(NULL, AV_LOG_ERROR, "SDL advised audio format %d is not supported!\n", spec.format);
        av_channel_layout_uninit(&layout);
        return -1;
    }
    // The device may open with another channel count than requested. The layout is rebuilt for it,
    // and a count without a native FFmpeg layout is refused.
    if (spec.channels != wanted_spec.channels) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, spec.channels);
        if (layout.order != AV_CHANNEL_ORDER_NATIVE) {
            av_log(NULL, AV_LOG_ERROR, "SDL advised channel count %d is not supported!\n", spec.channels);
            av_channel_layout_uninit(&layout);
            return -1;
        }
    }

    audio_hw_params->fmt = AV_SAMPLE_FMT_S16;
    audio_hw_params->freq = spec.freq;
    av_channel_layout_uninit(&audio_hw_params->ch_layout);
    audio_hw_params->ch_layout = layout;   // takes over the layout
    audio_hw_params->channels = spec.channels;
    // Size of one sample for all channels, without padding: 4 bytes for stereo. The next call
    // measures one second the same way, giving 192000 bytes at 48000 Hz.
    audio_hw_params->frame_size = av_samples_get_buffer_size(NULL, audio_hw_params->channels, 1,
                                                             audio_hw_params->fmt, 1);
    audio_hw_params->bytes_per_sec = av_samples_get_buffer_size(NULL, audio_hw_params->channels,
                                                                audio_hw_params->freq,
                                                                audio_hw_params->fmt, 1);
    // The layout now belongs to audio_hw_params, so this path must not release the local copy.
    if (audio_hw_params->bytes_per_sec <= 0 || audio_hw_params->frame_size <= 0) {
        av_log(NULL, AV_LOG_ERROR, "av_samples_get_buffer_size failed\n");
        return -1;
    }

    // Assumes two device buffers of delay: with 8192-byte buffers at 192000 bytes per second,
    // 16384 / 192000 is about 0.085 seconds.
    SDL_AoutSetDefaultLatencySeconds(ffp->aout,
                                     ((double)(2 * spec.size)) / audio_hw_params->bytes_per_sec);
    return (int)spec.size;
}

static void log_resampler_failure(const AVFrame *frame, const AudioFormatParams *tgt)
{
    av_log(NULL, AV_LOG_ERROR,
           "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d channels!\n",
           frame->sample_rate, av_get_sample_fmt_name((enum AVSampleFormat)frame->format),
           frame->ch_layout.nb_channels, tgt->freq, av_get_sample_fmt_name(tgt->fmt), tgt->channels);
}

// Only an exact match counts; a comparison error is negative and so reads as no match.
static int layout_is_5_1_back(const AVChannelLayout *layout)
{
    AVChannelLayout back = AV_CHANNEL_LAYOUT_5POINT1_BACK;
    return av_channel_layout_compare(layout, &back) == 0;
}

// Takes the next queued frame of the current serial, converts it if needed, and points audio_buf
// at the result. Returns its size in bytes and moves audio_clock to the frame's end. A negative
// return makes the callback play silence.
int ffp_audio_decode_frame(FFPlayer *ffp)
{
    StreamState *is = ffp->is;
    if (FFP_ALOAD(is->paused) || FFP_ALOAD(is->step))
        return -1;
    // Sync start: sound and picture begin together. Nothing is taken from
    // the sound queue (and the sound clock stays unset) until the first
    // picture is on screen, however long a busy machine takes for it; a
    // time limit here would start the clock without the picture.
    if (ffp->sync_av_start && ffp_waiting_for_first_picture(ffp))
        return -1;

    QueuedFrame *af;
    do {
        while (frame_queue_nb_remaining(&is->sampq) == 0) {
            // Runs inside the device callback, so the wait ends once half a device buffer's time
            // has passed since the callback began. For 8192 bytes at 192000 bytes per second that
            // is about 21 ms.
            if (ffp_time_now_us() - ffp->audio_callback_time >
                1000000LL * is->audio_hw_buf_size / is->audio_tgt.bytes_per_sec / 2)
                return -1;
            av_usleep(1000);
        }
        if (!(af = frame_queue_peek_readable(&is->sampq)))
            return -1;
        // Advancing before the serial is checked discards frames left from before a seek.
        frame_queue_next(&is->sampq);
    } while (af->serial != packet_queue_serial(&is->audioq));

    AVFrame *frame = af->frame;
    int data_size = av_samples_get_buffer_size(NULL, frame->ch_layout.nb_channels, frame->nb_samples,
                                               (enum AVSampleFormat)frame->format, 1);

    AVChannelLayout dec_layout;
    memset(&dec_layout, 0, sizeof(dec_layout));
    if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&dec_layout, &frame->ch_layout);
    else
        av_channel_layout_default(&dec_layout, frame->ch_layout.nb_channels);

    // May differ from the frame's own count, so that the sound is stretched or shortened slightly
    // to follow the master clock.
    int wanted_nb_samples = ffp_synchronize_audio(is, frame->nb_samples);

    // The resampler is rebuilt only when the input differs from audio_src, or when a changed
    // length needs one and none exists. Otherwise the current one is kept, or the frame is played
    // directly.
    if (frame->format != is->audio_src.fmt ||
        av_channel_layout_compare(&dec_layout, &is->audio_src.ch_layout) ||
        frame->sample_rate != is->audio_src.freq ||
        (wanted_nb_samples != frame->nb_samples && !is->swr_ctx)) {
        swr_free(&is->swr_ctx);
        int ret = swr_alloc_set_opts2(&is->swr_ctx, &is->audio_tgt.ch_layout, is->audio_tgt.fmt,
                                      is->audio_tgt.freq, &dec_layout,
                                      (enum AVSampleFormat)frame->format, frame->sample_rate, 0, NULL);
        if (ret < 0 || !is->swr_ctx) {
            log_resampler_failure(frame, &is->audio_tgt);
            av_channel_layout_uninit(&dec_layout);
            return -1;
        }
        if (ffp->swr_opts) {
            // A copy: the player's dictionary serves every resampler it creates.
            AVDictionary *opts = NULL;
            av_dict_copy(&opts, ffp->swr_opts, 0);
            av_opt_set_dict(is->swr_ctx, &opts);
            av_dict_free(&opts);
        }
        // Must come before swr_init, which builds the channel mixing from the options.
        if (layout_is_5_1_back(&dec_layout))
            av_opt_set_double(is->swr_ctx, "center_mix_level", ffp->preset_5_1_center_mix_level, 0);
        if (swr_init(is->swr_ctx) < 0) {
            log_resampler_failure(frame, &is->audio_tgt);
            swr_free(&is->swr_ctx);
            av_channel_layout_uninit(&dec_layout);
            return -1;
        }
        // Recorded only after a successful start, so a failed new format still differs from
        // audio_src and is tried again with the next frame.
        av_channel_layout_uninit(&is->audio_src.ch_layout);
        av_channel_layout_copy(&is->audio_src.ch_layout, &dec_layout);
        is->audio_src.channels = dec_layout.nb_channels;
        is->audio_src.freq = frame->sample_rate;
        is->audio_src.fmt = (enum AVSampleFormat)frame->format;
    }
    av_channel_layout_uninit(&dec_layout);

    int resampled_data_size;
    if (is->swr_ctx) {
        const uint8_t **in = (const uint8_t **)frame->extended_data;
        // Room for the converted samples plus a margin of 256: 1024 samples from 44100 to 48000 Hz
        // give 1114 + 256 = 1370. The 64-bit product avoids overflow.
        int out_count = (int)((int64_t)wanted_nb_samples * is->audio_tgt.freq / frame->sample_rate + 256);
        int out_size = av_samples_get_buffer_size(NULL, is->audio_tgt.channels, out_count,
                                                  is->audio_tgt.fmt, 0);
        if (out_size < 0) {
            av_log(NULL, AV_LOG_ERROR, "av_samples_get_buffer_size() failed\n");
            return -1;
        }
        // Both arguments count output samples. At equal rates, 1034 wanted from 1024 means adding
        // 10 samples over a distance of 1034.
        if (wanted_nb_samples != frame->nb_samples) {
            if (swr_set_compensation(is->swr_ctx,
                                     (wanted_nb_samples - frame->nb_samples) * is->audio_tgt.freq / frame->sample_rate,
                                     wanted_nb_samples * is->audio_tgt.freq / frame->sample_rate) < 0) {
                av_log(NULL, AV_LOG_ERROR, "swr_set_compensation() failed\n");
                return -1;
            }
        }
        // The buffer is kept between calls and reallocated only when it is too small.
        av_fast_malloc(&is->audio_buf1, &is->audio_buf1_size, out_size);
        if (!is->audio_buf1)
            return AVERROR(ENOMEM);
        int len2 = swr_convert(is->swr_ctx, &is->audio_buf1, out_count, in, frame->nb_samples);
        if (len2 < 0) {
            av_log(NULL, AV_LOG_ERROR, "swr_convert() failed\n");
            return -1;
        }
        // A completely filled buffer suggests that more samples wait inside the resampler.
        // Starting it again drops them, so they do not build up as delay.
        if (len2 == out_count) {
            av_log(NULL, AV_LOG_WARNING, "audio buffer is probably too small\n");
            if (swr_init(is->swr_ctx) < 0)
                swr_free(&is->swr_ctx);
        }
        is->audio_buf = is->audio_buf1;
        // swr_convert counts samples per channel: 1024 in 16-bit stereo are 4096 bytes.
        resampled_data_size = len2 * is->audio_tgt.channels * av_get_bytes_per_sample(is->audio_tgt.fmt);
    } else {
        // No copy is made: audio_buf points into the queued frame itself.
        is->audio_buf = frame->data[0];
        resampled_data_size = data_size;
    }

    // The clock marks the end of this frame, not its start: 2.0 plus 1024 / 48000 is about 2.021
    // seconds. The callback later subtracts what has not been heard yet.
    if (!isnan(af->pts))
        is->audio_clock = af->pts + (double)frame->nb_samples / frame->sample_rate;
    else
        is->audio_clock = NAN;
    is->audio_clock_serial = af->serial;

    if (!FFP_ALOAD(is->auddec.first_frame_decoded)) {
        kv_printf("avcodec/Audio: first frame decoded\n");
        // The time is stored before the flag, so that a reader who sees the flag finds the time
        // already there.
        FFP_ASTORE(is->auddec.first_frame_decoded_time, SDL_GetTickHR());
        FFP_ASTORE(is->auddec.first_frame_decoded, 1);
    }
    if (!ffp->first_audio_frame_rendered) {
        ffp->first_audio_frame_rendered = 1;
        ffp_notify_msg1(ffp, FFP_MSG_AUDIO_RENDERING_START);
    }
    return resampled_data_size;
}

// Copies samples into a ring buffer, in pieces when they cross its end. The size comes in bytes,
// while the index counts single 16-bit values across all channels; on overflow the oldest values
// are overwritten.
void ffp_update_sample_display(StreamState *is, const int16_t *samples, int samples_size)
{
    int size = samples_size / (int)sizeof(int16_t);
    while (size > 0) {
        int len = SAMPLE_ARRAY_SIZE - is->sample_array_index;
        if (len > size)
            len = size;
        memcpy(is->sample_array + is->sample_array_index, samples, len * sizeof(int16_t));
        samples += len;
        is->sample_array_index += len;
        if (is->sample_array_index >= SAMPLE_ARRAY_SIZE)
            is->sample_array_index = 0;
        size -= len;
    }
}

// Called by the device to fill exactly len bytes. It hands out audio_buf piece by piece, fetches
// another frame when that is used up, and puts silence where there is no sound. What is left over
// stays for the next call, and the audio clock is set at the end.
void ffp_sdl_audio_callback(void *opaque, uint8_t *stream, int len)
{
    FFPlayer *ffp = (FFPlayer *)opaque;
    if (!ffp || !ffp->is) {
        memset(stream, 0, len);
        return;
    }
    StreamState *is = ffp->is;

    // Taken first, because both the waiting limit in ffp_audio_decode_frame and the clock update
    // below count from it.
    ffp->audio_callback_time = ffp_time_now_us();
    if (FFP_ALOAD(ffp->pf_playback_rate_changed)) {
        // Cleared before the rate is read, so a change that arrives in between raises the flag
        // again and is applied at the next callback.
        FFP_ASTORE(ffp->pf_playback_rate_changed, 0);
        SDL_AoutSetPlaybackRate(ffp->aout, ffp_load_float(&ffp->pf_playback_rate));
    }

    while (len > 0) {
        if (is->audio_buf_index >= (int)is->audio_buf_size) {
            int audio_size = ffp_audio_decode_frame(ffp);
            if (audio_size < 0) {
                // Nothing to play now: a short piece of silence.
                is->audio_buf = NULL;
                // Rounded down to whole sample frames so that the channels stay in step. With
                // 12-byte frames, a chunk of 512 would become 504.
                is->audio_buf_size = AUDIO_SILENCE_CHUNK / is->audio_tgt.frame_size * is->audio_tgt.frame_size;
            } else {
                if (is->show_mode != FFP_SHOW_MODE_VIDEO)
                    ffp_update_sample_display(is, (const int16_t *)is->audio_buf, audio_size);
                is->audio_buf_size = audio_size;
            }
            is->audio_buf_index = 0;
        }
        // The decoder's serial lags behind the queue's until it has taken a packet from after the
        // seek. Marking the buffer as used up makes the next callback fetch a new frame.
        if (FFP_ALOAD(is->auddec.pkt_serial) != packet_queue_serial(&is->audioq)) {
            // A seek happened: drop what is left and play silence until new data comes.
            is->audio_buf_index = is->audio_buf_size;
            memset(stream, 0, len);
            SDL_AoutFlushAudio(ffp->aout);
            break;
        }
        int len1 = is->audio_buf_size - is->audio_buf_index;
        if (len1 > len)
            len1 = len;
        // Full volume needs no scaling, so a plain copy is enough.
        if (!is->muted && is->audio_buf && is->audio_volume == SDL_MIX_MAXVOLUME) {
            memcpy(stream, is->audio_buf + is->audio_buf_index, len1);
        } else {
            // Mixing adds to what is already in the stream, so it must start from zeros. When
            // muted or without a buffer, these zeros are the output.
            memset(stream, 0, len1);
            const SDL_AudioSpec *spec = SDL_AoutGetAudioSpec(ffp->aout);
            if (!is->muted && is->audio_buf && spec)
                SDL_MixAudioFormat(stream, is->audio_buf + is->audio_buf_index, spec->format, len1,
                                   is->audio_volume);
        }
        len -= len1;
        stream += len1;
        is->audio_buf_index += len1;
    }
    // Bytes fetched but not yet given to the device; the clock must not count them as played.
    is->audio_write_buf_size = is->audio_buf_size - is->audio_buf_index;

    // Steps back from the frame's end to what is being heard: a clock of 10.0, 1920 bytes left at
    // 192000 per second and 0.08 seconds of latency give 9.91. With NAN the clock keeps its last
    // setting.
    if (!isnan(is->audio_clock)) {
        ffp_clock_set_at(&is->audclk,
                         is->audio_clock - (double)is->audio_write_buf_size / is->audio_tgt.bytes_per_sec -
                             SDL_AoutGetLatencySeconds(ffp->aout),
                         is->audio_clock_serial, ffp->audio_callback_time / 1000000.0);
        // The external clock is given the chance to follow the audio clock just set, so this must
        // come second.
        ffp_clock_sync_to_slave(&is->extclk, &is->audclk);
    }
}
