/*
 * Opens an input through the demuxer, describes its streams in a mediasource_info, and turns
 * decoded pictures and sound into plain frames for the owner's callbacks. ff_demuxer calls the two
 * bridge functions with the record as their opaque pointer; a bridge checks the closed flag, fills
 * in planes and times, notes how far its stream has come, and calls the owner. Pictures that are
 * not planar 4:2:0 pass through a scaler and one buffer kept in the record. The furthest times and
 * stated lengths let mediasource_ended_short tell a full run from a truncated one. Errors and
 * shortfalls must be queried before mediasource_close, which drops the demuxer they depend on.
 */
#include "torvane/mediasource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "panostitch/libff/ff-demuxer.h"
#include "panostitch/libff/ff-sync.h"
#include "platform/kv_picture.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

bool isClosed(const mediasource_record* r)
{
    return ff_load(r->closed);
}

// The renderer and the encoder take planar 8-bit 4:2:0; anything else is
// converted once per frame into a picture kept for the whole run.
const AVFrame* asYuv420(const AVFrame* f)
{
    // YUVJ420P has the same plane layout as YUV420P and differs only in range, which travels
    // separately in the frame's colour, so both pass without a copy.
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        return f;
    }
    return nullptr;
}

// Writes the converted picture into r->picture, which the next conversion overwrites, so the
// planes handed to the owner hold this picture only until then. On false the caller drops the
// frame.
bool convertPicture(mediasource_record* r, const AVFrame* f, kv_colour colour)
{
    // The buffer is replaced only when size or source format changes; a steady stream allocates
    // once.
    if (!r->picture[0] || r->picture_width != f->width || r->picture_height != f->height ||
        r->picture_format != f->format) {
        av_freep(&r->picture[0]);
        if (kv_picture_alloc(r->picture, r->picture_linesize, AV_PIX_FMT_YUV420P, f->width, f->height) < 0) {
            return false;
        }
        r->picture_width = f->width;
        r->picture_height = f->height;
        r->picture_format = f->format;
    }
    // Returns the existing context while the parameters stay the same and otherwise frees it and
    // builds another, so the result must replace r->scaler. Source and target sizes are equal:
    // only the pixel format changes.
    r->scaler = sws_getCachedContext(r->scaler, f->width, f->height,
                                     static_cast<AVPixelFormat>(kv_colour_scaler_format(f->format)), f->width,
                                     f->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!r->scaler) {
        av_log(nullptr, AV_LOG_ERROR, "mediasource: cannot convert pixel format %d\n", f->format);
        return false;
    }
    // The 4:2:0 picture keeps the source's range: a yuvj picture would
    // otherwise come out studio range while its colours say full.
    if (kv_colour_keep_through(r->scaler, colour) < 0) {
        // Failing to keep the range is only logged; the picture is still converted and delivered.
        av_log(nullptr, AV_LOG_ERROR, "mediasource: the scaler cannot keep the picture's range\n");
    }
    sws_scale(r->scaler, f->data, f->linesize, 0, f->height, r->picture, r->picture_linesize);
    return true;
}

void fillTimes(const ff_frame* item, void* user, int64_t& timestamp, int64_t& sequence, int64_t& decodeTime,
               int64_t& dts, void*& userData)
{
    // pts is in seconds and becomes nanoseconds: 1.5 gives 1500000000. A missing decode timestamp
    // makes decodeTime 0, while dts itself keeps AV_NOPTS_VALUE.
    timestamp = std::llround(item->pts * 1e9);
    sequence = item->sequence;
    dts = item->pkt_dts;
    decodeTime = dts == AV_NOPTS_VALUE ? 0 : av_rescale(dts, 1000, 1000000) / 1000;
    userData = user;
}

// Last step for a picture or, with a null frame, for the end notice. A null frame reaches the
// owner but changes neither the count nor the furthest time.
bool videoDispatch(mediasource_record* r, capture_frame* frame)
{
    if (isClosed(r)) {
        return false;
    }
    if (frame) {
        ++r->video_frames;
        // Keeps the highest timestamp so far, so a picture with an earlier time cannot pull the
        // mark back. The load and the store are separate steps, which relies on one thread
        // delivering the pictures.
        ff_store(r->video_reached, std::max(ff_load(r->video_reached), frame->timestamp));
    }
    if (r->video_callback) {
        r->video_callback(frame, r->spare, r->user_data);
    }
    return true;
}

bool videoBridge(ff_frame* item, void* opaque)
{
    auto* r = static_cast<mediasource_record*>(opaque);
    if (isClosed(r)) {
        return true;
    }
    // A null item holds no picture; it is passed on as a null frame before anything reads
    // item->frame.
    if (!item) {
        return videoDispatch(r, nullptr);
    }
    const AVFrame* f = item->frame;
    capture_frame frame{};
    // The decoder gave the frame the stream's tags where it has none.
    frame.colour = kv_colour_of_frame(f, nullptr);
    if (const AVFrame* yuv = asYuv420(f)) {
        for (int i = 0; i < 3; ++i) {
            frame.data[i] = yuv->data[i];
            frame.linesize[i] = yuv->linesize[i];
        }
        // Set only when the decoder's own planes are passed on; a converted picture leaves it
        // unset, because its planes belong to the record and not to an AVFrame.
        frame.source = yuv;
    } else {
        if (!convertPicture(r, f, frame.colour)) {
            // The unconverted picture is skipped: the owner is not called and video_frames does
            // not count it.
            return true;
        }
        for (int i = 0; i < 3; ++i) {
            frame.data[i] = r->picture[i];
            frame.linesize[i] = r->picture_linesize[i];
        }
    }
    frame.width = f->width;
    frame.height = f->height;
    fillTimes(item, r->user_data, frame.timestamp, frame.sequence, frame.decode_time, frame.dts, frame.user_data);
    return videoDispatch(r, &frame);
}

bool audioBridge(ff_frame* item, void* opaque)
{
    auto* r = static_cast<mediasource_record*>(opaque);
    if (isClosed(r)) {
        return true;
    }
    if (item) {
        ++r->audio_frames;
    }
    if (!r->audio_callback) {
        return true;
    }
    if (!item) {
        r->audio_callback(nullptr, r->spare, r->user_data);
        return true;
    }
    const AVFrame* f = item->frame;
    mediasource_audio_frame frame{};
    const int channels = f->ch_layout.nb_channels;
    // Planar sound has one plane per channel, packed sound a single interleaved one: stereo FLTP
    // gives 2, stereo S16 gives 1. At most eight pointers are copied.
    const int planes = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format)) ? channels : 1;
    for (int i = 0; i < planes && i < 8; ++i) {
        frame.data[i] = f->extended_data[i];
    }
    frame.frames = f->nb_samples;
    // Points into the decoder's frame, so the layout must not be used after that frame is
    // released.
    frame.layout = &f->ch_layout;
    frame.format = static_cast<AVSampleFormat>(f->format);
    frame.sample_rate = f->sample_rate;
    fillTimes(item, r->user_data, frame.timestamp, frame.sequence, frame.decode_time, frame.dts, frame.user_data);
    ff_store(r->audio_reached, std::max(ff_load(r->audio_reached), frame.timestamp));
    r->audio_callback(&frame, r->spare, r->user_data);
    return true;
}

// The stream's nominal rate: its frames are stitched one for one.
AVRational frameRateOf(const AVStream* s)
{
    // The average rate is preferred, with r_frame_rate as the fallback; 0/0 tells the caller that
    // neither is usable.
    const AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        return AVRational{0, 0};
    }
    return rate;
}

// Nearest whole rate, or 0 when unknown: 30000/1001 is about 29.97 and gives 30.
int roundedFrameRate(const AVStream* s)
{
    const AVRational rate = frameRateOf(s);
    return rate.num > 0 ? static_cast<int>(std::lround(av_q2d(rate))) : 0;
}

// The length a stream states, nanoseconds; -1 when it states none.
int64_t streamLength(const AVStream* s)
{
    if (!s || s->duration == AV_NOPTS_VALUE || s->duration <= 0 || s->time_base.num <= 0 || s->time_base.den <= 0) {
        return -1;
    }
    // For example, 900000 ticks of 1/90000 second are 10 seconds, returned as 10000000000.
    return av_rescale_q(s->duration, s->time_base, AVRational{1, 1000000000});
}

}  // namespace

// A width and height of -1 mean that the open failed or found no video stream. A failed demuxer
// open leaves the demuxer in the record, to be freed by mediasource_close or by the next open.
mediasource_info mediasource_open(mediasource_record* r)
{
    mediasource_info info{};
    info.width = -1;
    info.height = -1;
    if (r->demuxer) {
        ff_demuxer_free(r->demuxer);
        r->demuxer = nullptr;
    }
    // The mutex outlives a repeated open without a close between; mediasource_close destroys it
    // and clears lock_ready, so the next open makes a new one.
    if (!r->lock_ready) {
        if (pthread_mutex_init(&r->lock, nullptr) != 0) {
            return info;
        }
        r->lock_ready = true;
    }
    // The flag and the marks are reset before the demuxer exists, because the bridges ignore
    // frames while closed is set. A mark of -1 means that nothing has arrived yet.
    ff_store(r->closed, false);
    ff_store(r->video_reached, int64_t{-1});
    ff_store(r->audio_reached, int64_t{-1});
    r->video_length = -1;
    r->audio_length = -1;
    r->demuxer = ff_demuxer_create();
    if (!r->demuxer) {
        return info;
    }
    // The bridges and the scaler read picture planes directly from memory, so decoding stays in
    // software.
    r->demuxer->options.is_hw_decoding = false;
    r->demuxer->options.is_paced = r->paced;
    // Unpaced, a few decoded frames wait so that decoding overlaps the
    // owner's work on the frame before.
    r->demuxer->options.audio_frame_queue_size = r->paced ? 1 : 8;
    r->demuxer->options.video_frame_queue_size = r->paced ? 1 : 3;
    ff_demuxer_bind_callbacks(&r->demuxer->video_callbacks, videoBridge, nullptr, nullptr, nullptr, nullptr, r);
    ff_demuxer_bind_callbacks(&r->demuxer->audio_callbacks, audioBridge, nullptr, nullptr, nullptr, nullptr, r);
    if (!ff_demuxer_open(r->demuxer, r->input, nullptr)) {
        av_log(nullptr, AV_LOG_ERROR, "ff_demuxer_open fail %s\n", r->input ? r->input : "(null)");
        return info;
    }
    AVFormatContext* fc = r->demuxer->format_context;
    const AVStream* video = nullptr;
    const AVStream* audio = nullptr;
    // A later stream of the same kind replaces an earlier one, so the figures below describe the
    // last of each.
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* s = fc->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = s;
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = s;
        }
    }
    info.has_audio = audio != nullptr;
    // Read once the input has ended, by the end watcher, which is started
    // after this open returns.
    r->video_length = streamLength(video);
    r->audio_length = streamLength(audio);
    info.duration = fc->duration == AV_NOPTS_VALUE ? 0 : fc->duration;
    // Microseconds are rounded to milliseconds, then cut to whole seconds: 12345678 gives 12346
    // and then 12, but 59999700 gives 60000 and then 60.
    info.duration_seconds = av_rescale(info.duration, 1000, 1000000) / 1000;
    if (video) {
        // The pictures may run longer than the container says (a broken
        // time scale): progress is measured against whichever is longer.
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0) {
            info.duration = std::max(info.duration, av_rescale_q(video->duration, video->time_base, AV_TIME_BASE_Q));
            info.duration_seconds = av_rescale(info.duration, 1000, 1000000) / 1000;
        }
        info.frame_count = video->nb_frames > 0 ? video->nb_frames : 0;
        info.video_start =
            video->start_time != AV_NOPTS_VALUE ? av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q) : 0;
        info.video_duration = video->duration != AV_NOPTS_VALUE && video->duration > 0
                                  ? av_rescale_q(video->duration, video->time_base, AV_TIME_BASE_Q)
                                  : 0;
        info.video_bitrate = video->codecpar->bit_rate;
        info.width = video->codecpar->width;
        info.height = video->codecpar->height;
        info.frame_rate = roundedFrameRate(video);
        info.exact_frame_rate = frameRateOf(video);
        info.time_base = video->time_base;
        const AVCodecParameters* par = video->codecpar;
        // An untagged "J" format is full range.
        const bool full = kv_colour_of(par->color_space, par->color_range, par->format).full_range != 0;
        info.color_range = full ? AVCOL_RANGE_JPEG : par->color_range;
        info.color_space = par->color_space;
        info.color_primaries = par->color_primaries;
        info.color_trc = par->color_trc;
    }
    // An input with sound alone leaves the sample rate and channel layout at their initial values,
    // although has_audio is true.
    if (fc->nb_streams >= 2 && audio) {
        info.audio_sample_rate = audio->codecpar->sample_rate;
        info.audio_channel_layout = static_cast<int>(audio->codecpar->ch_layout.u.mask & 0xffffffffu);
    }
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(fc->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
        av_log(nullptr, AV_LOG_ERROR, "key %s value %s \n", e->key, e->value);
        if (std::strcmp(e->key, "original_format") == 0) {
            info.original_format = e->value;
        }
    }
    return info;
}

// Does nothing on a null record, one never opened or one already closed; lock_ready is tested
// first for that reason.
void mediasource_close(mediasource_record* r)
{
    if (!r || !r->lock_ready || isClosed(r)) {
        return;
    }
    pthread_mutex_lock(&r->lock);
    ff_store(r->closed, true);
    pthread_mutex_unlock(&r->lock);
    pthread_mutex_destroy(&r->lock);
    r->lock_ready = false;
    av_log(nullptr, AV_LOG_ERROR, "mediasource_close start\n");
    // The demuxer goes before the scaler and the picture buffer, since its video callback uses
    // both; freeing them first could leave a running conversion with released memory.
    ff_demuxer_free(r->demuxer);
    r->demuxer = nullptr;
    av_log(nullptr, AV_LOG_ERROR, "ff_demuxer_free end\n");
    sws_freeContext(r->scaler);
    r->scaler = nullptr;
    av_log(nullptr, AV_LOG_ERROR, "sws_freeContext end\n");
    av_freep(&r->picture[0]);
    av_log(nullptr, AV_LOG_ERROR, "mediasource_close end\n");
}

int mediasource_read_error(const mediasource_record* r)
{
    // Without a demuxer, before an open or after a close, the answer is 0.
    return r && r->demuxer ? ff_demuxer_read_error(r->demuxer) : 0;
}

// Names the first stream that stopped short, pictures before sound, with its times in nanoseconds.
// The three outputs are written only when the result is true.
bool mediasource_ended_short(const mediasource_record* r, const char** stream, int64_t* reached, int64_t* length)
{
    if (!r) {
        return false;
    }
    // A stream without a decoder (a codec this FFmpeg lacks) is not part of
    // the export: it cannot fall short.
    const ff_demuxer* d = r->demuxer;
    const struct {
        const char* name;
        bool decoded;
        int64_t reached, length;
    } streams[] = {
        {"pictures", d && d->video_decoder, ff_load(r->video_reached), r->video_length},
        {"sound", d && d->audio_decoder, ff_load(r->audio_reached), r->audio_length},
    };
    for (const auto& s : streams) {
        // Allows the larger of one second and 5% of the length: a 10-second stream must reach 9
        // seconds, a 60-second one 57. A stream shorter than one second is not reported even if
        // nothing arrived, because the limit falls below the starting mark of -1.
        const int64_t slack = std::max<int64_t>(1000000000, s.length / 20);
        if (s.decoded && s.length > 0 && s.reached < s.length - slack) {
            *stream = s.name;
            *reached = std::max<int64_t>(s.reached, 0);
            *length = s.length;
            return true;
        }
    }
    return false;
}
