/*
 * Encodes raw pictures and sound with FFmpeg and muxes them into a file or an RTMP stream.
 * capture_open turns the context into settings, from which ffmpeg_data_init builds encoders,
 * scaler and output. Pictures then enter through receive_video and sound through
 * capture_receive_audio, which cuts it into encoder frames. Packets for a file are written at once
 * under the write lock, while RTMP packets pass through a queue to a writer thread. capture_close
 * must come last: it joins that thread, drains the encoders and writes the trailer.
 */
#include "panostitch/capture.h"

#include "panostitch/libff/ff-sync.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// The module's own sample-format codes, used to size the sound buffers.
int audio_format_code(AVSampleFormat format) {
    // A planar format's code is its packed twin's plus 4, for instance 4 for packed and 8 for
    // planar float. Packed 16-bit is code 2 and shares the default with formats not listed.
    switch (format) {
    case AV_SAMPLE_FMT_U8: return 1;
    case AV_SAMPLE_FMT_S32: return 3;
    case AV_SAMPLE_FMT_FLT: return 4;
    case AV_SAMPLE_FMT_U8P: return 5;
    case AV_SAMPLE_FMT_S16P: return 6;
    case AV_SAMPLE_FMT_S32P: return 7;
    case AV_SAMPLE_FMT_FLTP: return 8;
    default: return 2;
    }
}

size_t bytes_per_channel(int code) {
    switch (code) {
    case 1: case 5: return 1;
    case 2: case 6: return 2;
    default: return 4;
    }
}

bool code_is_planar(int code) {
    return code >= 5 && code <= 8;
}

// The code is not the channel count: 7 gives six channels, 9 gives eight and 10 gives four. An
// unknown code gives 0.
int channels_of_layout(int code) {
    switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: case 10: return 4;
    case 5: return 5;
    case 6: case 7: return 6;
    case 8: case 9: return 8;
    default: return 0;
    }
}

bool is_rtmp_url(const char *url) {
    return url && strncasecmp(url, "rtmp://", 7) == 0;
}

const char *or_null(const char *text) {
    // Passing null for a %s is undefined behaviour, so log calls with optional strings go through
    // here.
    return text ? text : "(NULL)";
}

// FFmpeg's text for an error code, alive until the end of the statement.
struct ErrText {
    explicit ErrText(int err) { av_strerror(err, s, sizeof s); }
    char s[AV_ERROR_MAX_STRING_SIZE];
};

struct ProfileValues {
    // Null means no encoder is asked for by name; the lookup then goes by codec id.
    const char *default_encoder;
    // AV_CODEC_ID_NONE leaves the output without a sound stream.
    AVCodecID audio_codec;
    int gop_size;
    // Zero leaves the number of threads to the encoder.
    int thread_count;
    const char *x264_profile;
    const char *x264_preset;
};

const ProfileValues &profile_values(capture_profile profile) {
    // A key picture at least every 5 pictures lets a viewer join quickly; the stitch's 120, which
    // is 4 seconds at 30 pictures a second, spends fewer bits on them.
    static const ProfileValues player{"libx264", AV_CODEC_ID_NONE, 5, 2, "main", "ultrafast"};
    static const ProfileValues stitch{nullptr, AV_CODEC_ID_AAC, 120, 0, nullptr, "veryfast"};
    return profile == CAPTURE_PROFILE_STITCH ? stitch : player;
}

}  // namespace

// ---------------------------------------------------------------- streams

static const AVCodec *find_encoder(const char *name, AVCodecID id) {
    // A name wins over the id, as one codec can have several encoders.
    return name ? avcodec_find_encoder_by_name(name) : avcodec_find_encoder(id);
}

static AVStream *new_stream(ffmpeg_data *data, const AVCodec **codec, const char *name, AVCodecID id) {
    *codec = find_encoder(name, id);
    // The encoder is looked up before the stream is added, so a missing one leaves no empty stream
    // in the output. The stream itself belongs to the output context and is freed with it.
    if (!*codec) {
        av_log(nullptr, AV_LOG_WARNING, "Couldn't find encoder '%s'\n", name ? name : avcodec_get_name(id));
        return nullptr;
    }
    AVStream *stream = avformat_new_stream(data->output, nullptr);
    if (!stream) {
        av_log(nullptr, AV_LOG_WARNING, "Couldn't create stream for encoder '%s'\n", (*codec)->name);
        return nullptr;
    }
    stream->id = static_cast<int>(data->output->nb_streams - 1);
    return stream;
}

static bool is_rgb(AVPixelFormat format) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// The scaler writes what the encoder's tags say: the matrix and range of the
// settings. Pictures already in YUV are taken to carry those same tags. It
// converts in slices on all cores, as ffmpeg's own scale filter does.
static bool setup_scaler(ffmpeg_data *data) {
    const ffmpeg_settings &cfg = data->config;
    AVCodecContext *c = data->vcodec;
    // With the same format and size no scaler is made. receive_video reads the null swscale as
    // leave to pass a decoded frame on by reference or to copy planes directly.
    if (c->pix_fmt == cfg.format && cfg.width == cfg.scale_width && cfg.height == cfg.scale_height) return true;
    // Both go into the module's data at once, so release_outputs frees them even when a later step
    // here fails.
    SwsContext *sws = data->swscale = sws_alloc_context();
    data->sframe = av_frame_alloc();
    bool ok = sws && data->sframe;
    if (ok) {
        av_opt_set_int(sws, "srcw", cfg.width, 0);
        av_opt_set_int(sws, "srch", cfg.height, 0);
        av_opt_set_int(sws, "src_format", cfg.format, 0);
        av_opt_set_int(sws, "dstw", cfg.scale_width, 0);
        av_opt_set_int(sws, "dsth", cfg.scale_height, 0);
        av_opt_set_int(sws, "dst_format", c->pix_fmt, 0);
        av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(sws, "threads", 0, 0); // one slice per core
        // The options take effect only when set before this call, which is why the context is
        // allocated empty and filled by name.
        ok = sws_init_context(sws, nullptr, nullptr) >= 0;
    }
    if (!ok) {
        av_log(nullptr, AV_LOG_WARNING, "Could not initialize swscale\n");
        return false;
    }
    const int matrix = cfg.color_space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int full = cfg.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // RGB samples use their full range whatever the settings say; the range tag describes the YUV
    // side.
    const int src_full = is_rgb(cfg.format) ? 1 : full;
    // The last three values are brightness, contrast and saturation; 1 << 16 is 1.0 in 16.16 fixed
    // point, so the picture is left as it is.
    sws_setColorspaceDetails(sws, sws_getCoefficients(matrix), src_full, sws_getCoefficients(matrix), full, 0,
                             1 << 16, 1 << 16);
    // From now on this frame describes the caller's pictures; scale_picture fills in just the
    // plane pointers.
    data->sframe->format = cfg.format;
    data->sframe->width = cfg.width;
    data->sframe->height = cfg.height;
    return true;
}

// The bytes belong to the caller, so dropping the last reference must not free them.
static void no_free(void *, uint8_t *) {}

// A wrapper of `size` bytes at `data` that frees nothing, from the kept
// ones when the caller handed that buffer before; null when none can be made.
static AVBufferRef *wrap_buffer(ffmpeg_data *data, uint8_t *bytes, size_t size) {
    // Address and size must both match: the same address with another size needs a new wrapper.
    // Callers that reuse their buffers thus cause no allocation per picture.
    for (AVBufferRef *w : data->wraps)
        if (w && w->data == bytes && w->size == size) return w;
    // Four slots are replaced in turn. The old reference is dropped first, and a failed creation
    // leaves the slot null, which the search above skips.
    AVBufferRef *&slot = data->wraps[data->wrap_next];
    data->wrap_next = (data->wrap_next + 1) % 4;
    av_buffer_unref(&slot);
    slot = av_buffer_create(bytes, size, no_free, nullptr, AV_BUFFER_FLAG_READONLY);
    return slot;
}

// Scales the caller's picture into the encoder's; the scaler takes
// references, so the picture is wrapped (not copied) for the call. The
// wrappers stay with the module: the frame only borrows them.
static bool scale_picture(ffmpeg_data *data, const capture_video_frame *frame) {
    AVFrame *src = data->sframe;
    const auto format = static_cast<AVPixelFormat>(src->format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const int planes = std::min(av_pix_fmt_count_planes(format), 4);
    bool ok = true;
    for (int i = 0; i < planes && ok && frame->data[i]; ++i) {
        // Planes 0 and 3, luma or packed pixels and alpha, have full height. Chroma planes are
        // shortened and rounded up: in 4:2:0 a height of 1080 gives 540 rows and 721 gives 361.
        const int rows = i == 0 || i == 3 ? src->height : AV_CEIL_RSHIFT(src->height, desc->log2_chroma_h);
        src->data[i] = frame->data[i];
        src->linesize[i] = frame->linesize[i];
        src->buf[i] = wrap_buffer(data, frame->data[i], static_cast<size_t>(frame->linesize[i]) * rows);
        ok = src->buf[i] != nullptr;
    }
    if (ok) ok = sws_scale_frame(data->swscale, data->vframe, src) >= 0;
    // The references are cleared, not released, because the wrappers still own them. Left in
    // place, they would be released a second time when the frame is freed.
    for (int i = 0; i < 4; ++i) {
        src->buf[i] = nullptr;
        src->data[i] = nullptr;
    }
    return ok;
}

// Timed pictures keep the source's own time base when it is fine enough to
// tell pictures apart, else a 90 kHz one.
static AVRational timed_base(AVRational source) {
    // A base of 1/12800 is kept. One of 1/25 is too coarse, since pictures less than 40 ms apart
    // could fall on the same tick, so it becomes 1/90000.
    if (source.num > 0 && source.den > 0 && av_q2d(source) <= 0.001) return source;
    return AVRational{1, 90000};
}

static bool setup_video_stream(ffmpeg_data *data) {
    const ffmpeg_settings &cfg = data->config;
    const AVCodec *codec = nullptr;
    data->video = new_stream(data, &codec, cfg.video_encoder, cfg.video_codec_id);
    if (!data->video) return false;
    AVCodecContext *c = data->vcodec = avcodec_alloc_context3(codec);
    if (!c) return false;

    // The setting is in kilobits per second: 8000 becomes 8000000.
    c->bit_rate = static_cast<int64_t>(cfg.video_bitrate) * 1000;
    c->width = cfg.scale_width;
    c->height = cfg.scale_height;
    // An exact fraction such as 30000/1001 is preferred; the whole number fps would make it 30 and
    // let the times drift.
    const bool exact = cfg.frame_rate.num > 0 && cfg.frame_rate.den > 0;
    c->framerate = exact ? cfg.frame_rate : AVRational{cfg.fps, 1};
    // Without timestamps one tick is one picture, so a running picture count can serve as the
    // time.
    c->time_base = cfg.timed ? timed_base(cfg.time_base) : av_inv_q(c->framerate);
    data->video->time_base = c->time_base;
    // INT64_MIN marks that no picture has been timed yet; 0 would not do, as it is a valid time.
    data->last_video_pts = INT64_MIN;
    // The nominal length of a picture in encoder ticks, for example 3600 at 25 a second on a
    // 1/90000 base and 1 when untimed. The lower bound keeps it from rounding to zero. Timed
    // pictures later replace it by their real spacing.
    data->frame_duration = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(c->framerate), c->time_base));
    c->gop_size = cfg.gop_size;
    c->pix_fmt = cfg.encoder_format;
    c->thread_count = cfg.thread_count;
    c->colorspace = cfg.color_space;
    c->color_range = cfg.color_range;
    c->color_primaries = cfg.color_primaries;
    c->color_trc = cfg.color_trc;
    // Formats such as MP4 keep the codec's parameter sets in the file header instead of in the
    // packets. The encoder must know this before it is opened.
    if (data->output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // These private options belong to x264; hardware encoders use other names and values for
    // theirs, so they keep their defaults.
    if (std::strcmp(codec->name, "libx264") == 0) {
        if (cfg.x264_profile) av_opt_set(c->priv_data, "profile", cfg.x264_profile, 0);
        if (cfg.x264_preset) av_opt_set(c->priv_data, "preset", cfg.x264_preset, 0);
    }
    int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to open video codec: %s\n", ErrText(ret).s);
        return false;
    }
    // Done after the open because the encoder creates its header data there, and the muxer needs
    // that copied too.
    if (avcodec_parameters_from_context(data->video->codecpar, c) < 0) return false;

    data->vframe = av_frame_alloc();
    if (!data->vframe) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to allocate video frame\n");
        return false;
    }
    // Besides receiving scaled or copied pictures, this frame is the model of format, size and
    // colour tags that refer_to_source compares with and copies from.
    data->vframe->format = c->pix_fmt;
    data->vframe->width = c->width;
    data->vframe->height = c->height;
    data->vframe->colorspace = c->colorspace;
    data->vframe->color_range = c->color_range;
    data->vframe->color_primaries = c->color_primaries;
    data->vframe->color_trc = c->color_trc;
    // Reference-counted, so the encoder borrows it instead of copying it.
    ret = av_frame_get_buffer(data->vframe, 0);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to allocate dst_picture: %s\n", ErrText(ret).s);
        return false;
    }
    return setup_scaler(data);
}

static bool setup_audio_stream(ffmpeg_data *data) {
    const ffmpeg_settings &cfg = data->config;
    const AVCodec *codec = nullptr;
    data->audio = new_stream(data, &codec, cfg.audio_encoder, cfg.audio_codec_id);
    if (!data->audio) return false;
    AVCodecContext *c = data->acodec = avcodec_alloc_context3(codec);
    if (!c) return false;

    const int channels = channels_of_layout(cfg.audio_layout_code);
    c->bit_rate = static_cast<int64_t>(cfg.audio_bitrate) * 1000;
    c->time_base = AVRational{1, cfg.audio_sample_rate};
    data->audio->time_base = c->time_base;
    c->sample_rate = cfg.audio_sample_rate;
    av_channel_layout_default(&c->ch_layout, channels);
    // The encoder's first listed format is taken and sound is not converted later on, so callers
    // have to deliver samples in this format.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (data->output->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    data->audio_samplerate = static_cast<uint32_t>(cfg.audio_sample_rate);
    data->audio_format_code = audio_format_code(c->sample_fmt);
    const bool planar = code_is_planar(data->audio_format_code);
    // audio_planes counts the separate sample runs and audio_size the bytes one sample takes in
    // each. Planar float stereo gives 2 planes of 4 bytes; packed 16-bit stereo gives 1 plane,
    // also of 4 bytes, because both channels lie in it.
    data->audio_planes = planar ? static_cast<size_t>(channels) : 1;
    data->audio_size = (planar ? 1 : static_cast<size_t>(channels)) * bytes_per_channel(data->audio_format_code);

    data->aframe = av_frame_alloc();
    if (!data->aframe) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to allocate audio frame\n");
        return false;
    }
    // Lets FFmpeg open encoders it marks as experimental; it has to be set before the open.
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    int ret = avcodec_open2(c, codec, nullptr);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to open audio codec: %s\n", ErrText(ret).s);
        return false;
    }
    if (avcodec_parameters_from_context(data->audio->codecpar, c) < 0) return false;
    // Zero means the encoder takes frames of varying length; the module still needs a fixed size
    // to cut by, so it uses 1024 samples.
    data->frame_size = c->frame_size ? c->frame_size : 1024;

    AVFrame *f = data->aframe;
    f->format = c->sample_fmt;
    f->nb_samples = data->frame_size;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    ret = av_frame_get_buffer(f, 0);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to create audio buffer: %s\n", ErrText(ret).s);
        return false;
    }
    return true;
}

static bool open_output(ffmpeg_data *data, const char *io_url) {
    const ffmpeg_settings &cfg = data->config;
    AVFormatContext *out = data->output;
    int ret;
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        // The address with the lower-case scheme is used for opening, while log messages and the
        // context's own url show the caller's spelling.
        ret = avio_open2(&out->pb, io_url, AVIO_FLAG_WRITE, nullptr, nullptr);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_WARNING, "Couldn't open '%s', %s\n", cfg.url, ErrText(ret).s);
            return false;
        }
    }
    av_freep(&out->url);
    out->url = av_strndup(cfg.url, 1023);

    AVDictionary *options = nullptr;
    // Settings are key=value pairs separated by spaces; an empty string gives none.
    ret = av_dict_parse_string(&options, cfg.muxer_settings ? cfg.muxer_settings : "", "=", " ", 0);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "Failed to parse muxer settings: %s\n%s\n", ErrText(ret).s,
               or_null(cfg.muxer_settings));
        av_dict_free(&options);
        return false;
    }
    // The header carries the metadata, so it must be set before the header is written.
    av_dict_set(&out->metadata, "copyright", "kavo", 0);
    av_dict_set(&out->metadata, "title", cfg.title ? cfg.title : "", 0);
    // This may change the streams' time bases, so packets are rescaled to the stream's value and
    // not to the one set earlier. Options the muxer did not use stay in the dictionary and are
    // freed unread.
    ret = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "Error opening '%s': %s\n", cfg.url, ErrText(ret).s);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- set-up and release

static void release_outputs(ffmpeg_data *data) {
    // Works on a half-built state too: FFmpeg's free functions accept null, and the other members
    // are guarded by a check or a flag.
    avcodec_free_context(&data->vcodec);
    av_frame_free(&data->vframe);
    av_frame_free(&data->rframe);
    sws_freeContext(data->swscale);
    data->swscale = nullptr;
    av_frame_free(&data->sframe);
    for (AVBufferRef *&w : data->wraps) av_buffer_unref(&w);
    for (re_circlebuf &cb : data->excess_frames) circlebuf_free(&cb);
    avcodec_free_context(&data->acodec);
    av_frame_free(&data->aframe);
    av_packet_free(&data->packet);
    av_packet_free(&data->audio_packet);
    if (data->output) {
        // The file must be closed while the context that points to it still exists.
        if (!(data->output->oformat->flags & AVFMT_NOFILE)) avio_closep(&data->output->pb);
        avformat_free_context(data->output);
        data->output = nullptr;
    }
    if (data->queue) {
        packet_queue_release(data->queue);
        av_freep(&data->queue);
    }
    // A mutex cannot be compared with null, so a flag records whether there is one to destroy.
    if (data->write_mutex_ready) pthread_mutex_destroy(&data->write_mutex);
    const char *failed_step = data->failed_step;
    // Clears the settings as well, and initialized with them, so a later ffmpeg_data_free does not
    // try to write a second trailer. The failed step is carried across for capture_open's message.
    std::memset(data, 0, sizeof *data);
    data->failed_step = failed_step;
}

// Expects the rest of the struct to be zeroed, as capture_open does, since a failure releases
// whatever is not null. The steps run in a chain on ok: after the first failure the later ones are
// skipped.
bool ffmpeg_data_init(ffmpeg_data *data) {
    const ffmpeg_settings &cfg = data->config;
    data->failed_step = nullptr;
    if (!cfg.url || !*cfg.url) return false;
    avformat_network_init();

    data->is_rtmp = is_rtmp_url(cfg.url);
    // FFmpeg knows its protocols by lower-case names only.
    char *io_url = av_strdup(cfg.url);
    bool ok = io_url != nullptr;
    if (ok && data->is_rtmp)
        for (int i = 0; i < 4; ++i) io_url[i] = static_cast<char>(av_tolower(io_url[i]));

    const AVOutputFormat *format = nullptr;
    if (ok) {
        // An RTMP address has no telling extension and the protocol carries FLV, so that format is
        // named. For files the name, the path's extension and the mime type decide.
        format = data->is_rtmp ? av_guess_format("flv", io_url, nullptr)
                               : av_guess_format(cfg.format_name, io_url, cfg.mime_type);
        if (!format) {
            av_log(nullptr, AV_LOG_WARNING,
                   "Couldn't find matching output format with  parameters: name=%s, url=%s, mime=%s\n",
                   or_null(cfg.format_name), or_null(cfg.url), or_null(cfg.mime_type));
            data->failed_step = "no output format fits the output";
            ok = false;
        }
    }
    if (ok) {
        avformat_alloc_output_context2(&data->output, format, nullptr, io_url);
        if (!data->output) {
            av_log(nullptr, AV_LOG_WARNING, "Couldn't create avformat context\n");
            ok = false;
        }
    }
    // The codecs are ours to choose: the output format's defaults stay as they are.
    if (ok && data->config.video_codec_id == AV_CODEC_ID_NONE && cfg.video_encoder) {
        // With a named encoder but no codec id, the id comes from the encoder; left at none, the
        // step below would set up no video.
        const AVCodec *c = avcodec_find_encoder_by_name(cfg.video_encoder);
        data->config.video_codec_id = c ? c->id : AV_CODEC_ID_NONE;
    }
    ok = ok && pthread_mutex_init(&data->write_mutex, nullptr) == 0;
    data->write_mutex_ready = ok;
    if (ok) ok = (data->packet = av_packet_alloc()) != nullptr;
    if (ok) ok = (data->audio_packet = av_packet_alloc()) != nullptr;
    if (ok && cfg.video_codec_id != AV_CODEC_ID_NONE && !(ok = setup_video_stream(data)))
        data->failed_step = "the video encoder refused its settings";
    if (ok && cfg.audio_codec_id != AV_CODEC_ID_NONE && !(ok = setup_audio_stream(data)))
        data->failed_step = "the sound encoder could not be opened";
    // Comes after both streams, since the header written here has to describe them.
    if (ok && !(ok = open_output(data, io_url))) data->failed_step = "the output could not be opened for writing";
    av_free(io_url);
    if (ok) {
        av_dump_format(data->output, 0, cfg.url, 1);
        data->queue = static_cast<packet_queue *>(av_mallocz(sizeof(packet_queue)));
        ok = data->queue && packet_queue_setup(data->queue);
        // A queue that failed its set-up is freed here, so release_outputs finds null and does not
        // release it as a working one.
        if (!ok) av_freep(&data->queue);
    }
    if (!ok) {
        av_log(nullptr, AV_LOG_WARNING, "ffmpeg_data_init failed\n");
        release_outputs(data);
        return false;
    }
    // Set last: it tells ffmpeg_data_free that a header exists and a trailer is due.
    data->initialized = true;
    return true;
}

// ---------------------------------------------------------------- writing

// Rescales one encoder packet and hands it on: RTMP through the queue to the
// writer thread, files straight to the output. False when the write failed.
static void rescale_packet(ffmpeg_data *data, AVPacket *packet, AVCodecContext *codec, AVStream *stream) {
    // x264 leaves durations unset; without them the MP4 edit list ends one
    // picture early and players drop the last one.
    if (packet->duration == 0 && codec == data->vcodec) packet->duration = data->frame_duration;
    // The encoder counts in its own time base and the muxer in the stream's: 3600 at 1/90000
    // becomes 40 at 1/1000.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
}

// Notes the result of one write to the output (write lock held).
static void note_write(ffmpeg_data *data, int ret, int stream_index) {
    // Called with the packet's index and not the packet, which is already blank by then. One
    // failure marks the whole output as failed; later good writes do not clear it.
    if (ret < 0)
        data->write_failed = true;
    else if (data->video && stream_index == data->video->index)
        ++data->pictures_written;
}

static bool send_packet(ffmpeg_data *data, AVPacket *packet, AVCodecContext *codec, AVStream *stream,
                        bool direct = false) {
    rescale_packet(data, packet, codec, stream);
    if (data->is_rtmp && !direct) {
        queued_packet qp{};
        // Moving the reference leaves the packet empty for the encoder's next output and gives the
        // queue sole ownership.
        av_packet_move_ref(&qp.packet, packet);
        qp.sequence = data->total_frames;
        // A packet the queue refuses is released here and the call still returns true, so encoding
        // goes on.
        if (packet_queue_append(data->queue, &qp) < 0) av_packet_unref(&qp.packet);
        return true;
    }
    // A direct caller already holds the mutex; locking it again in the same thread would deadlock.
    if (!direct) pthread_mutex_lock(&data->write_mutex);
    // Read beforehand, because writing takes over the packet and resets its fields.
    const int index = packet->stream_index;
    const int ret = av_interleaved_write_frame(data->output, packet);
    note_write(data, ret, index);
    if (!direct) pthread_mutex_unlock(&data->write_mutex);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "send: Error writing packet:  %s\n", ErrText(ret).s);
        av_packet_unref(packet);
        return false;
    }
    return true;
}

static void copy_planes(const ffmpeg_data *data, const capture_video_frame *frame) {
    AVFrame *dst = data->vframe;
    for (int i = 0; i < 8 && frame->data[i] && dst->data[i]; ++i) {
        // Chroma rows are half the height, rounded up, which fits the two encoder formats
        // capture_open chooses, NV12 and YUV420P.
        const int rows = i == 0 ? dst->height : (dst->height + 1) / 2;
        // Rows may be padded differently on the two sides; the shorter line size keeps the copy
        // within both. With 1920 against 1984 bytes, 1920 are copied.
        const int bytes = std::min(frame->linesize[i], dst->linesize[i]);
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst->data[i] + static_cast<ptrdiff_t>(y) * dst->linesize[i],
                        frame->data[i] + static_cast<ptrdiff_t>(y) * frame->linesize[i], bytes);
    }
}

// A decoded frame of the encoder's own layout and size goes to it by
// reference: its planes only (no frame type or side data the encoder would
// act on), with the encoder picture's colour tags. False when it cannot.
static bool refer_to_source(ffmpeg_data *data, const AVFrame *source) {
    const AVFrame *tags = data->vframe;
    const AVPixFmtDescriptor *have = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source->format));
    const AVPixFmtDescriptor *want = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(tags->format));
    // The yuvj formats are their studio twins' layout.
    const bool same_layout = have && want && have->nb_components == want->nb_components &&
                             have->log2_chroma_w == want->log2_chroma_w &&
                             have->log2_chroma_h == want->log2_chroma_h && have->comp[0].depth == want->comp[0].depth &&
                             !(have->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL)) &&
                             av_pix_fmt_count_planes(static_cast<AVPixelFormat>(source->format)) ==
                                 av_pix_fmt_count_planes(static_cast<AVPixelFormat>(tags->format));
    // Without a buffer reference the picture's lifetime is not known, so such a frame is copied.
    // The plane count tested above tells NV12, with two planes, from YUV420P, with three, though
    // both subsample alike.
    if (!same_layout || source->width != tags->width || source->height != tags->height || !source->buf[0]) return false;
    if (!data->rframe && !(data->rframe = av_frame_alloc())) return false;
    AVFrame *r = data->rframe;
    av_frame_unref(r);
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        r->data[i] = source->data[i];
        r->linesize[i] = source->linesize[i];
        // Each buffer gets a reference of its own, so the planes outlive the caller's frame. If
        // one cannot be made, the others are dropped and receive_video copies instead.
        if (source->buf[i] && !(r->buf[i] = av_buffer_ref(source->buf[i]))) {
            av_frame_unref(r);
            return false;
        }
    }
    // The encoder picture's format replaces the source's, so a yuvj420p frame is presented under
    // the format the encoder was opened with.
    r->format = tags->format;
    r->width = tags->width;
    r->height = tags->height;
    r->colorspace = tags->colorspace;
    r->color_range = tags->color_range;
    r->color_primaries = tags->color_primaries;
    r->color_trc = tags->color_trc;
    return true;
}

void receive_video(ffmpeg_data *data, const capture_video_frame *frame) {
    if (!data || !data->video || !frame) return;
    // Zero stands for not yet set. For RTMP, sound is dropped until the first picture has set
    // this.
    if (data->start_timestamp == 0) data->start_timestamp = frame->timestamp;

    AVCodecContext *c = data->vcodec;
    AVFrame *picture = data->vframe;
    // A scaler means that format or size differ, so passing the frame on is tried only without
    // one.
    if (!data->swscale && frame->source && refer_to_source(data, frame->source)) {
        picture = data->rframe;
    } else {
        // Normally free: the encoder has let go of the previous picture.
        if (av_frame_make_writable(data->vframe) < 0) return;
        if (data->swscale) {
            if (!scale_picture(data, frame)) return;
        } else {
            copy_planes(data, frame);
        }
    }

    if (data->config.timed) {
        // The picture's own time; the encoder takes strictly rising ones only.
        int64_t pts = av_rescale_q(static_cast<int64_t>(frame->timestamp), AVRational{1, 1000000000}, c->time_base);
        if (data->last_video_pts != INT64_MIN) {
            // At 1/90000, a picture with the same time as one at 3600 gets 3601. The forced step
            // then also counts as the spacing, here 1.
            if (pts <= data->last_video_pts) pts = data->last_video_pts + 1;
            // The last picture lasts as long as the spacing before it.
            data->frame_duration = pts - data->last_video_pts;
        }
        picture->pts = data->last_video_pts = pts;
    } else {
        // Untimed pictures are numbered in turn, and the time base makes each number one picture
        // long.
        picture->pts = data->total_frames;
    }
    int ret = avcodec_send_frame(c, picture);
    // The encoder holds its own reference to a decoded frame it still needs.
    if (picture == data->rframe) av_frame_unref(data->rframe);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "receive_video: Error encoding video: %s\n", ErrText(ret).s);
        return;
    }
    int got = 0;
    // One picture in can give no packet or several out, so the encoder is emptied each time. A
    // failed write leaves the loop and the function.
    while ((ret = avcodec_receive_packet(c, data->packet)) == 0) {
        ++got;
        if (!send_packet(data, data->packet, c, data->video)) return;
    }
    if (!got) {
        // The encoder is still filling its delay; the packet comes later.
        ++data->fail_count;
        av_log(nullptr, AV_LOG_ERROR, "avcodec_encode_video2 Fail size  ret %d gotpack %d size %d \n", ret, got, 0);
    }
    ++data->total_frames;
}

// Encodes one frame of sound already in data->aframe (nb_samples set);
// `direct` when the caller holds the write lock.
static void encode_audio(ffmpeg_data *data, bool direct = false) {
    AVCodecContext *c = data->acodec;
    AVFrame *f = data->aframe;
    // Sound is timed by the samples encoded so far, so with 1024 per frame the third frame starts
    // at sample 2048.
    f->pts = av_rescale_q(data->total_samples, AVRational{1, static_cast<int>(data->audio_samplerate)}, c->time_base);
    // Counted before the encoder is asked, so a refused frame leaves a gap and does not move later
    // sound forward.
    data->total_samples += f->nb_samples;
    int ret = avcodec_send_frame(c, f);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_WARNING, "encode_audio: Error encoding audio: %s\n", ErrText(ret).s);
        return;
    }
    while (avcodec_receive_packet(c, data->audio_packet) == 0)
        if (!send_packet(data, data->audio_packet, c, data->audio, direct)) return;
}

// Moves `samples` samples of every plane out of the ring into the audio frame.
static bool take_audio(ffmpeg_data *data, int samples) {
    // The encoder may still hold the previous frame's data, and writing into it would change sound
    // already handed over. Done before the rings are touched, so a failure loses no samples.
    if (av_frame_make_writable(data->aframe) < 0) return false;
    const size_t bytes = static_cast<size_t>(samples) * data->audio_size;
    for (size_t i = 0; i < data->audio_planes; ++i)
        circlebuf_pop_front(&data->excess_frames[i], data->aframe->data[i], bytes);
    data->aframe->nb_samples = samples;
    return true;
}

// Queues `count` samples of every plane (silence when `planes` is NULL) and
// encodes each whole frame as soon as it is there.
static void queue_audio(ffmpeg_data *data, uint8_t *const *planes, int64_t count) {
    static const uint8_t silence[4096] = {};
    // Size of one encoder frame in a single plane: 1024 samples of 4 bytes make 4096.
    const size_t frame_bytes = static_cast<size_t>(data->frame_size) * data->audio_size;
    size_t offset = 0;
    while (count > 0) {
        // Silence is pushed in pieces of at most 4096 bytes, 1024 samples at 4 bytes each, so a
        // long pause needs no large buffer.
        const size_t room = planes ? static_cast<size_t>(count) * data->audio_size : sizeof silence;
        const size_t bytes = std::min(room, static_cast<size_t>(count) * data->audio_size);
        for (size_t i = 0; i < data->audio_planes; ++i) {
            const void *from = planes ? static_cast<const void *>(planes[i] ? planes[i] + offset : nullptr) : silence;
            if (from) circlebuf_push_back(&data->excess_frames[i], from, bytes);
        }
        offset += bytes;
        count -= static_cast<int64_t>(bytes / data->audio_size);
        // The first ring stands for the others, so the planes have to be filled equally. Encoding
        // here takes the write lock, so this must not be called while holding it.
        while (data->excess_frames[0].size >= frame_bytes) {
            if (!take_audio(data, data->frame_size)) return;
            encode_audio(data);
        }
    }
}

static void receive_audio_planes(ffmpeg_data *data, const capture_audio_frame *frame) {
    if (!data->audio || !frame) return;
    if (data->is_rtmp && data->start_timestamp == 0) return;
    int64_t skip = 0;
    if (data->config.timed) {
        // Sound goes where its time says: a pause in the source stays a
        // pause (silence), and sound that overlaps what is queued is cut.
        const int64_t at = av_rescale(static_cast<int64_t>(frame->timestamp), data->audio_samplerate, 1000000000);
        const int64_t next = data->total_samples + static_cast<int64_t>(data->excess_frames[0].size / data->audio_size);
        // Deviations up to one encoder frame, about 23 ms for 1024 samples at 44100 Hz, pass as
        // jitter. If 44100 comes next and the frame starts at 46000, 1900 samples of silence go
        // in. If it starts at 42000, its first 2100 samples are skipped, or the whole frame when
        // it is shorter.
        if (at - next > data->frame_size) queue_audio(data, nullptr, at - next);
        else if (next - at > data->frame_size) skip = std::min<int64_t>(next - at, frame->frames);
    }
    if (skip >= frame->frames) return;
    uint8_t *planes[8] = {};
    // In a packed format one step of audio_size spans the channels together, so the same offset
    // works for both layouts.
    for (size_t i = 0; i < data->audio_planes && i < 8; ++i)
        if (frame->data[i]) planes[i] = frame->data[i] + static_cast<size_t>(skip) * data->audio_size;
    queue_audio(data, planes, frame->frames - skip);
}

void capture_receive_audio(capture_context *context, const capture_audio_frame *frame) {
    if (context) receive_audio_planes(&context->output, frame);
}

// Drains the video encoder straight into the output (write lock held).
static void ffmpeg_writeDelayVideo(ffmpeg_data *data) {
    AVCodecContext *c = data->vcodec;
    // A null frame starts draining; after it the encoder accepts no more pictures.
    if (avcodec_send_frame(c, nullptr) < 0) return;
    for (int flushed = 0;; ++flushed) {
        av_log(nullptr, AV_LOG_INFO, "avcodec_encode_video2 start\n");
        const int ret = avcodec_receive_packet(c, data->packet);
        av_log(nullptr, AV_LOG_INFO, "avcodec_encode_video2 end\n");
        // The regular end: the encoder has given out its last packet.
        if (ret == AVERROR_EOF) return;
        if (ret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "error encoding frame\n");
            return;
        }
        // The number logged is the picture's place in the output: after 100 pictures of which 10
        // gave no packet at once, the first delayed one is 90.
        av_log(nullptr, AV_LOG_INFO, "output delayed frame %3d (size=%5d)\n",
               static_cast<int>(data->total_frames + flushed - data->fail_count), data->packet->size);
        rescale_packet(data, data->packet, c, data->video);
        const int wret = av_interleaved_write_frame(data->output, data->packet);
        note_write(data, wret, data->video->index);
        if (wret < 0) {
            av_log(nullptr, AV_LOG_ERROR, "send: Error writing packet: %d, %s \r\n", wret, ErrText(wret).s);
            av_packet_unref(data->packet);
            return;
        }
    }
}

// The sound still held: a last short frame, then the encoder's own delay.
static void flush_audio(ffmpeg_data *data) {
    AVCodecContext *c = data->acodec;
    // Less than one encoder frame remains here, since queue_audio encodes whole ones as they fill
    // up.
    const size_t left = data->excess_frames[0].size / data->audio_size;
    if (left > 0 && take_audio(data, static_cast<int>(left))) encode_audio(data, true);
    if (avcodec_send_frame(c, nullptr) < 0) return;
    while (avcodec_receive_packet(c, data->audio_packet) == 0)
        if (!send_packet(data, data->audio_packet, c, data->audio, true)) return;
}

static void write_queued(ffmpeg_data *data) {
    queued_packet qp;
    // A failed write is noted and the loop goes on, so the queue is emptied either way.
    while (packet_queue_take(data->queue, &qp, false) == 1) {
        const int index = qp.packet.stream_index;
        const int ret = av_interleaved_write_frame(data->output, &qp.packet);
        note_write(data, ret, index);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_WARNING, "send: Error writing packet:  %s\n", ErrText(ret).s);
            av_packet_unref(&qp.packet);
        }
    }
}

void ffmpeg_data_free(ffmpeg_data *data) {
    if (!data) return;
    // No header was written in this case, so there is nothing to finish and a trailer would be
    // wrong.
    if (!data->initialized) {
        release_outputs(data);
        return;
    }
    av_log(nullptr, AV_LOG_INFO, "ffmpeg_data_free close start enter pthread_mutex_lock\n");
    // Held until the trailer is out. The helpers called below therefore write directly and must
    // not lock again.
    pthread_mutex_lock(&data->write_mutex);
    // What the writer thread did not send yet goes out first, in order.
    if (data->is_rtmp) write_queued(data);
    if (data->vcodec) ffmpeg_writeDelayVideo(data);
    av_log(nullptr, AV_LOG_INFO, "ffmpeg_writeDelayVideo end\n");
    if (data->acodec) flush_audio(data);
    // Both encoders must be drained first, as no packet can follow the trailer.
    const int ret = av_write_trailer(data->output);
    if (ret != 0) {
        data->write_failed = true;
        av_log(nullptr, AV_LOG_ERROR, "av_write_trailer fail %d,%s \n", ret, ErrText(ret).s);
    }
    av_log(nullptr, AV_LOG_INFO, "ffmpeg_data_free close end\n");
    pthread_mutex_unlock(&data->write_mutex);
    AVIOContext *pb = data->output->pb;
    if (!(data->output->oformat->flags & AVFMT_NOFILE) && pb) {
        // A write error of the last buffered bytes shows only here.
        avio_flush(pb);
        if (pb->error < 0) data->write_failed = true;
        if (avio_closep(&data->output->pb) < 0) data->write_failed = true;
    }
    // The outcome outlasts the release, for capture_close and its caller.
    const bool failed = data->write_failed;
    const int64_t pictures = data->pictures_written;
    // This zeroes the whole struct, hence the two results are saved before it and put back after.
    release_outputs(data);
    data->write_failed = failed;
    data->pictures_written = pictures;
}

// ---------------------------------------------------------------- RTMP writer thread

static void capture_send_packet(capture_context *context) {
    ffmpeg_data *data = &context->output;
    if (!data->initialized) return;
    queued_packet qp;
    while (packet_queue_take(data->queue, &qp, false) == 1) {
        av_log(nullptr, AV_LOG_WARNING, "packet_queue size %d,total_size %d \n", packet_queue_count(data->queue),
               packet_queue_total_size(data->queue));
        // The lock covers just the write, so taking a packet from the queue does not hold up
        // others who need the output.
        pthread_mutex_lock(&data->write_mutex);
        const int index = qp.packet.stream_index;
        const int ret = av_interleaved_write_frame(data->output, &qp.packet);
        note_write(data, ret, index);
        pthread_mutex_unlock(&data->write_mutex);
        if (ret < 0) {
            av_log(nullptr, AV_LOG_WARNING, "send: Error writing packet:  %s\n", ErrText(ret).s);
            av_packet_unref(&qp.packet);
        }
    }
}

void *capture_write_thread(void *opaque) {
    auto *context = static_cast<capture_context *>(opaque);
    // Both flags are read through ff_load because another thread changes them. capture_open sets
    // them before it starts this thread; otherwise the loop could end at once.
    while (ff_load(context->open) && !ff_load(context->stop)) {
        capture_send_packet(context);
        // Pauses 1 ms when the queue has run dry, so the thread does not spin.
        av_usleep(1000);
    }
    return nullptr;
}

// ---------------------------------------------------------------- open and close

bool capture_open(capture_context *context, capture_profile profile) {
    if (!context) return false;
    ff_store(context->open, false);
    context->profile = profile;
    ffmpeg_data &data = context->output;
    // Wipes the output without releasing it, so a context that is still open must be closed before
    // it is opened again.
    std::memset(&data, 0, sizeof data);
    ffmpeg_settings &cfg = data.config;
    const ProfileValues &pv = profile_values(profile);

    // The settings point into the context's own strings and do not copy them, so the context must
    // stay where it is while they are in use.
    cfg.url = context->url;
    // An empty name becomes null, which lets the format be guessed from the path.
    cfg.format_name = context->format_name[0] ? context->format_name : nullptr;
    cfg.mime_type = nullptr;
    cfg.muxer_settings = "";
    cfg.video_bitrate = context->bitrate;
    cfg.audio_bitrate = 128;
    cfg.video_codec_id = AV_CODEC_ID_H264;
    cfg.audio_encoder = nullptr;
    cfg.audio_codec_id = pv.audio_codec;
    // Defaults for pictures without known colour: full range with the BT.709 matrix and primaries.
    cfg.color_range = AVCOL_RANGE_JPEG;
    cfg.color_space = AVCOL_SPC_BT709;
    cfg.color_primaries = AVCOL_PRI_BT709;
    cfg.color_trc = AVCOL_TRC_UNSPECIFIED;
    // Either flag carries over the source's primaries and transfer curve; range and matrix follow
    // only with keep_source_colour, below.
    if (context->keep_source_colour || context->keep_source_primaries) {
        cfg.color_primaries = context->source_primaries;
        cfg.color_trc = context->source_trc;
    }
    if (context->keep_source_colour) {
        cfg.color_range = context->source_range;
        cfg.color_space = context->source_space;
    }
    cfg.scale_width = context->output_width;
    cfg.scale_height = context->output_height;
    // Pictures are read at the size they really have, never at the output
    // size: a smaller picture would be read past its end.
    const bool input_size_set = context->input_width > 0 && context->input_height > 0;
    cfg.width = input_size_set ? context->input_width : context->output_width;
    cfg.height = input_size_set ? context->input_height : context->output_height;
    cfg.title = profile == CAPTURE_PROFILE_STITCH ? context->title : "kavo";
    cfg.audio_sample_rate = 44100;
    cfg.audio_sample_format = AV_SAMPLE_FMT_FLTP;
    cfg.audio_layout_code = 2;
    cfg.fps = context->fps > 0 ? context->fps : 30;
    // Wins over fps when it is a valid fraction; otherwise fps is used.
    cfg.frame_rate = context->frame_rate;
    cfg.timed = context->timed;
    cfg.time_base = context->time_base;
    cfg.format = context->input_pixel_format;
    cfg.gop_size = pv.gop_size;
    cfg.thread_count = pv.thread_count;
    cfg.x264_profile = pv.x264_profile;
    cfg.x264_preset = pv.x264_preset;

    if (std::strcmp(context->encoder, "nvidia") == 0)
        cfg.video_encoder = "h264_nvenc";
    else if (std::strcmp(context->encoder, "intel") == 0)
        cfg.video_encoder = "h264_qsv";
    else
        cfg.video_encoder = pv.default_encoder;
    // Quick Sync takes NV12 only.
    cfg.encoder_format = cfg.video_encoder && std::strcmp(cfg.video_encoder, "h264_qsv") == 0 ? AV_PIX_FMT_NV12
                                                                                             : AV_PIX_FMT_YUV420P;

    // Overrides the profile, so an RTMP output carries pictures alone.
    if (is_rtmp_url(context->url)) cfg.audio_codec_id = AV_CODEC_ID_NONE;
    // This mode overrides the sizes set above: the context's scale_width and scale_height describe
    // the incoming YUV420P picture, and the output is 1600 x 800.
    if (context->fixed_size) {
        cfg.format = AV_PIX_FMT_YUV420P;
        cfg.scale_width = 1600;
        cfg.scale_height = 800;
        cfg.width = context->scale_width;
        cfg.height = context->scale_height;
    }

    ff_store(context->stop, false);
    // Set before the set-up and left set if that fails, so capture_close still runs and releases
    // what is there.
    ff_store(context->open, true);
    context->failure[0] = '\0';
    // Copied now because a failed set-up zeroes the settings, and the message below needs the
    // sizes.
    const int encoded_width = cfg.scale_width, encoded_height = cfg.scale_height;
    if (!ffmpeg_data_init(&data)) {
        const char *step = data.failed_step ? data.failed_step : "the output could not be set up";
        snprintf(context->failure, sizeof context->failure, "%s (%d x %d, %.120s)", step, encoded_width, encoded_height,
                 or_null(context->url));
        return false;
    }
    if (data.is_rtmp) {
        // If the thread cannot start, the result is false although the output is already open;
        // capture_close then finishes and frees it.
        context->writer_started = pthread_create(&context->writer_thread, nullptr, capture_write_thread, context) == 0;
        return context->writer_started;
    }
    return true;
}

bool capture_close(capture_context *context) {
    av_log(nullptr, AV_LOG_INFO, "capture_close start\n");
    // A context that is null or was not opened has nothing to lose and counts as success.
    if (!context || !ff_load(context->open)) return true;
    if (context->writer_started) {
        // The writer must have ended before the release: it could otherwise hold a packet not yet
        // written, or use the queue while it is freed. Packets it leaves in the queue are written
        // by ffmpeg_data_free.
        ff_store(context->stop, true);
        pthread_join(context->writer_thread, nullptr);
        context->writer_started = false;
    }
    ffmpeg_data_free(&context->output);
    ff_store(context->open, false);
    av_log(nullptr, AV_LOG_INFO, "capture_close end\n");
    // Reads the result ffmpeg_data_free put back after clearing the rest; false means that some
    // write, the trailer or the closing of the file failed.
    return !context->output.write_failed;
}
