/*
 * Opens an input, picks at most one video and one audio stream and feeds their packets to two
 * decoders. Opening runs on the caller's thread; demux_thread then creates and starts the
 * decoders, queues them a shared clock and loops over av_read_frame, handling seeks, full queues,
 * failed reads and looping. The abort flag both asks that thread to stop and reports that it has
 * ended, while the decoders go on with what is queued. Options, callbacks and the decoder name
 * must be set before opening, because the thread reads them straight away.
 */
#include "panostitch/libff/ff-demuxer.h"

#include "panostitch/libff/ff-sync.h"

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/time.h>
}

#include <cinttypes>
#include <cstdio>
#include <initializer_list>

static const int64_t kOpenTimeLimit = 5000000; // microseconds
// Reads that fail alike, at one place, one after the other, before the
// input is taken to end there.
static const int kRepeatedFailures = 5;

static double wall_clock(void *) {
    return static_cast<double>(av_gettime()) / 1000000.0;
}

// FFmpeg calls this during blocking I/O, and a nonzero result makes the call give up. That is how
// ff_demuxer_free gets out of a stalled read. With a timed open begun at 10.0 s, a call at 15.2 s
// sees 5200000 us, above the limit, and returns 1.
static int interrupt_callback(void *opaque) {
    auto *demuxer = static_cast<ff_demuxer *>(opaque);
    if (!demuxer) return 0;
    if (ff_load(demuxer->abort)) return 1;
    // The time limit covers a timed open only; later reads answer to the abort flag.
    const int64_t start = ff_load(demuxer->open_start_time);
    // Zero means that no timed open is running.
    if (start != 0) {
        const int64_t now = av_gettime();
        std::printf("demuxer_interrupted_callback %lld - %lld = %lld\n", static_cast<long long>(now),
                    static_cast<long long>(start), static_cast<long long>(now - start));
        return now - start > kOpenTimeLimit;
    }
    return 0;
}

// The zeroed block leaves both decoders, the read error and the request flags empty; only the
// nonzero defaults are set here.
ff_demuxer *ff_demuxer_create() {
    avformat_network_init();
    auto *demuxer = static_cast<ff_demuxer *>(av_mallocz(sizeof(ff_demuxer)));
    if (!demuxer) return nullptr;
    // A first choice only: set_up_decoders adjusts it to the streams actually found.
    demuxer->clock.sync_type = FF_SYNC_VIDEO_MASTER;
    // Packet queue limits are in bytes, frame queue sizes in frames.
    demuxer->options.audio_packet_queue_size = 81920;
    demuxer->options.video_packet_queue_size = 1310720;
    demuxer->options.audio_frame_queue_size = 1;
    demuxer->options.video_frame_queue_size = 1;
    demuxer->options.frame_drop = AVDISCARD_DEFAULT;
    demuxer->options.is_paced = true;
    return demuxer;
}

void ff_demuxer_bind_callbacks(ff_stream_callbacks *callbacks, ff_callback_frame frame,
                               ff_callback_format format, ff_callback_initialize initialize,
                               ff_callback_frame frame_initialize, ff_callback_frame frame_free,
                               void *opaque) {
    callbacks->frame = frame;
    callbacks->format = format;
    callbacks->initialize = initialize;
    callbacks->frame_initialize = frame_initialize;
    callbacks->frame_free = frame_free;
    callbacks->opaque = opaque;
}

// Keeps its own copy of the name; null returns to the default decoder choice. False means the copy
// could not be allocated, and the old name is gone by then.
bool ff_demuxer_set_decoder_name(ff_demuxer *demuxer, const char *name) {
    av_freep(&demuxer->decoder_name);
    if (!name) return true;
    demuxer->decoder_name = av_strdup(name);
    return demuxer->decoder_name != nullptr;
}

// True once the demux thread has ended or was told to. Frames may still be waiting in the
// decoders; a null frame in the callback marks the end of a stream.
bool ff_demuxer_finished(const ff_demuxer *demuxer) {
    return ff_load(demuxer->abort);
}

// Zero unless a failed read ended the input. It is stored before the thread sets abort, so read it
// after ff_demuxer_finished turns true.
int ff_demuxer_read_error(const ff_demuxer *demuxer) {
    return ff_load(demuxer->read_error);
}

// Opens the input and reads its stream information. The timed variant covers both steps with one
// time limit and probes less data, to start sooner.
static bool open_input(ff_demuxer *demuxer, bool timed) {
    if (timed) {
        std::printf("open_input start\n");
        std::printf("open_input 1\n");
        ff_store(demuxer->open_start_time, av_gettime());
    }
    // Allocated by hand so that the interrupt callback is already in place while
    // avformat_open_input connects.
    AVFormatContext *fc = avformat_alloc_context();
    if (!fc) return false;
    fc->interrupt_callback.callback = interrupt_callback;
    fc->interrupt_callback.opaque = demuxer;
    if (timed) {
        std::printf("open_input 2\n");
        fc->probesize = 0x40000;
    }

    const AVInputFormat *format = nullptr;
    if (demuxer->input_format) {
        format = av_find_input_format(demuxer->input_format);
        // Only a warning: with a null format, libavformat detects the format itself.
        if (!format) av_log(nullptr, AV_LOG_WARNING, "unable to find input format %s\n", demuxer->input_format);
    }
    // On failure FFmpeg frees the context itself.
    if (avformat_open_input(&fc, demuxer->input, format, nullptr) != 0) {
        if (timed) std::printf("avformat_open_input false\n");
        av_log(nullptr, AV_LOG_WARNING, "avformat_open_input fail %s\n", demuxer->input);
        ff_store(demuxer->open_start_time, static_cast<int64_t>(0));
        return false;
    }
    // Stored before the stream search, so that ff_demuxer_free closes the context even if the
    // search fails.
    demuxer->format_context = fc;
    if (timed) {
        std::printf("open_input probesize %lld\n", static_cast<long long>(fc->probesize));
        fc->flags |= AVFMT_FLAG_NOBUFFER;
    }
    const int ret = avformat_find_stream_info(fc, nullptr);
    if (timed) std::printf("open_input end\n");
    // Ends the time limit whatever the result; left set, it would make later reads fail once 5 s
    // had passed.
    ff_store(demuxer->open_start_time, static_cast<int64_t>(0));
    return ret >= 0;
}

// Picks VAAPI surfaces when the codec offers them. Otherwise the default choice applies, and
// decode_packet passes such frames on without a hardware copy.
static enum AVPixelFormat choose_vaapi(AVCodecContext *codec_context, const enum AVPixelFormat *formats) {
    for (const enum AVPixelFormat *f = formats; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_VAAPI) return *f;
    return avcodec_default_get_format(codec_context, formats);
}

// Returns an unopened context that the caller owns, or null. Stream parameters have to be copied
// in before avcodec_open2, as they hold the codec's setup data.
static AVCodecContext *codec_context_for(const AVCodec *codec, const AVStream *stream) {
    AVCodecContext *c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    // Tells the codec which unit the packet timestamps are in.
    c->pkt_timebase = stream->time_base;
    return c;
}

// A VAAPI decoder when the machine has one; frames are copied down to memory.
static AVCodecContext *open_hw_decoder(const AVStream *stream) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    bool supported = false;
    // The codec lists its hardware configurations by index and returns null after the last.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig *config = avcodec_get_hw_config(codec, i);
        if (!config) break;
        if (config->device_type == AV_HWDEVICE_TYPE_VAAPI &&
            (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            supported = true;
    }
    AVBufferRef *device = nullptr;
    if (!supported || av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
        return nullptr;
    AVCodecContext *c = codec_context_for(codec, stream);
    if (!c) {
        av_buffer_unref(&device);
        return nullptr;
    }
    // The context now owns the device reference, so freeing the context is enough from here on.
    c->hw_device_ctx = device;
    c->get_format = choose_vaapi;
    // Freeing also sets c to null, so a failed open returns null and open_decoder falls back to
    // software.
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

static bool is_image_codec(AVCodecID id) {
    return id == AV_CODEC_ID_PNG || id == AV_CODEC_ID_JPEG2000 || id == AV_CODEC_ID_TIFF || id == AV_CODEC_ID_WEBP;
}

// Builds one stream's decoder and stores it in the demuxer, without starting it. False leaves the
// slot empty, and the other stream can still be used.
static bool open_decoder(ff_demuxer *demuxer, AVStream *stream) {
    const AVCodecID id = stream->codecpar->codec_id;
    const AVMediaType type = stream->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) return false;

    AVCodecContext *c = nullptr;
    bool hw = false;
    // Hardware is tried first, and failing there is no error. A decoder_name has no say when it
    // succeeds.
    if (demuxer->options.is_hw_decoding) {
        c = open_hw_decoder(stream);
        hw = c != nullptr;
        if (!hw) av_log(nullptr, AV_LOG_WARNING, "no hardware decoder found for codec with id %d\n", static_cast<int>(id));
    }
    if (!hw) {
        // A named decoder serves only the streams of its own codec.
        const AVCodec *codec = nullptr;
        if (demuxer->decoder_name) {
            codec = avcodec_find_decoder_by_name(demuxer->decoder_name);
            if (codec && codec->id != id) codec = nullptr;
        }
        if (!codec) codec = avcodec_find_decoder(id);
        if (!codec) {
            av_log(nullptr, AV_LOG_WARNING, "no decoder found for codec with id %d\n", static_cast<int>(id));
            return false;
        }
        c = codec_context_for(codec, stream);
        // Zero lets libavcodec choose the number of threads; still-image codecs run on one.
        if (c) c->thread_count = is_image_codec(id) ? 1 : 0;
        if (!c || avcodec_open2(c, codec, nullptr) < 0) {
            av_log(nullptr, AV_LOG_WARNING, "unable to open decoder with codec id %d\n", static_cast<int>(id));
            avcodec_free_context(&c);
            return false;
        }
    }

    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    const ff_demuxer_options &o = demuxer->options;
    ff_stream_decoder *d = ff_stream_decoder_create(c, stream, audio ? o.audio_packet_queue_size : o.video_packet_queue_size,
                                                    audio ? o.audio_frame_queue_size : o.video_frame_queue_size,
                                                    o.is_paced);
    if (!d) {
        // A failed create did not take the context, so it is freed here. After success the
        // decoder's release frees it.
        avcodec_free_context(&c);
        return false;
    }
    d->hwaccel_decoder = hw;
    d->hw_format = hw ? AV_PIX_FMT_VAAPI : AV_PIX_FMT_NONE;
    d->frame_drop = o.frame_drop;
    d->natural_sync_clock = audio ? FF_SYNC_AUDIO_MASTER : FF_SYNC_VIDEO_MASTER;
    d->callbacks = audio ? &demuxer->audio_callbacks : &demuxer->video_callbacks;
    // A reference to the demuxer's own pointer, so the failure path below can clear it.
    ff_stream_decoder *&slot = audio ? demuxer->audio_decoder : demuxer->video_decoder;
    slot = d;

    // The callback sees the opened codec before any thread runs and may refuse the format. The
    // release then also frees the codec context.
    if (d->callbacks->format && !d->callbacks->format(c, d->callbacks->opaque)) {
        ff_stream_decoder_release(d);
        slot = nullptr;
        return false;
    }
    return true;
}

// Makes the clock settings match the decoders that exist: with audio only, a video master becomes
// an audio master. False when no decoder is left. Must run again after a decoder goes, or
// clock.opaque would point at freed memory.
static bool set_clock_sync_type(ff_demuxer *demuxer) {
    ff_media_clock &clock = demuxer->clock;
    if (!demuxer->audio_decoder && !demuxer->video_decoder) return false;
    if (!demuxer->video_decoder && clock.sync_type == FF_SYNC_VIDEO_MASTER) clock.sync_type = FF_SYNC_AUDIO_MASTER;
    if (!demuxer->audio_decoder && clock.sync_type == FF_SYNC_AUDIO_MASTER) clock.sync_type = FF_SYNC_VIDEO_MASTER;
    switch (clock.sync_type) {
    case FF_SYNC_AUDIO_MASTER:
        clock.sync_clock = ff_decoder_clock;
        clock.opaque = demuxer->audio_decoder;
        return true;
    case FF_SYNC_VIDEO_MASTER:
        clock.sync_clock = ff_decoder_clock;
        clock.opaque = demuxer->video_decoder;
        return true;
    case FF_SYNC_EXTERNAL_MASTER:
        clock.sync_clock = wall_clock;
        clock.opaque = nullptr;
        return true;
    default:
        return false;
    }
}

// Finds the earliest start in microseconds and gives it to both decoders in their own time bases:
// 1400000 us becomes 126000 at 1/90000. Sharing one origin keeps the offset between audio and
// video, which separate origins would erase.
static void set_start_pts(ff_demuxer *demuxer) {
    AVFormatContext *fc = demuxer->format_context;
    int64_t start = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream *s = fc->streams[i];
        // Discarded streams and those without a start time must not decide the origin.
        if (s->discard == AVDISCARD_ALL || s->start_time == AV_NOPTS_VALUE) continue;
        const int64_t t = av_rescale_q(s->start_time, s->time_base, AV_TIME_BASE_Q);
        if (start == AV_NOPTS_VALUE || t < start) start = t;
    }
    if (fc->start_time != AV_NOPTS_VALUE && (start == AV_NOPTS_VALUE || fc->start_time < start)) start = fc->start_time;
    // With no start time anywhere, start_pts stays 0 and timestamps are used as they are.
    if (start == AV_NOPTS_VALUE) return;
    for (ff_stream_decoder *d : {demuxer->audio_decoder, demuxer->video_decoder})
        if (d) d->start_pts = av_rescale_q(start, AV_TIME_BASE_Q, d->stream->time_base);
}

// Starts the decoder unless its initialize callback refuses. A refused one is removed and the
// clock chosen anew, so playback goes on with the other stream; false means none is left. A
// missing decoder counts as success.
static bool start_decoder(ff_demuxer *demuxer, ff_stream_decoder *&decoder) {
    if (!decoder) return true;
    const ff_stream_callbacks *cb = decoder->callbacks;
    if (!cb->initialize || cb->initialize(cb->opaque)) {
        ff_stream_decoder_start(decoder);
        return true;
    }
    ff_stream_decoder_release(decoder);
    decoder = nullptr;
    return set_clock_sync_type(demuxer);
}

// Takes the first video and first audio stream. Succeeds as long as one of them can be decoded.
static bool set_up_decoders(ff_demuxer *demuxer) {
    AVFormatContext *fc = demuxer->format_context;
    AVStream *video = nullptr, *audio = nullptr;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        AVStream *s = fc->streams[i];
        if (!video && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = s;
        if (!audio && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio = s;
    }
    // The default stream's type replaces the sync type set so far, provided it is audio or video.
    const int def = av_find_default_stream_index(fc);
    if (def >= 0 && static_cast<unsigned>(def) < fc->nb_streams) {
        const AVMediaType t = fc->streams[def]->codecpar->codec_type;
        if (t == AVMEDIA_TYPE_AUDIO) demuxer->clock.sync_type = FF_SYNC_AUDIO_MASTER;
        if (t == AVMEDIA_TYPE_VIDEO) demuxer->clock.sync_type = FF_SYNC_VIDEO_MASTER;
    }
    // The results are not needed: set_clock_sync_type returns false when both slots stayed empty.
    if (video) open_decoder(demuxer, video);
    if (audio) open_decoder(demuxer, audio);
    if (!set_clock_sync_type(demuxer)) return false;

    // Has to precede the start, because the decoder threads read start_pts and may change it.
    set_start_pts(demuxer);
    if (!start_decoder(demuxer, demuxer->audio_decoder)) return false;
    if (!start_decoder(demuxer, demuxer->video_decoder)) return false;
    return set_clock_sync_type(demuxer);
}

// A new clock for every decoder, ahead of the packets that follow.
static void reset_clock(ff_demuxer *demuxer) {
    ff_media_clock *clock = ff_media_clock_create();
    if (!clock) return;
    clock->sync_type = demuxer->clock.sync_type;
    clock->sync_clock = demuxer->clock.sync_clock;
    clock->opaque = demuxer->clock.opaque;
    ff_media_clock_retain(clock); // held while it is handed out
    for (ff_stream_decoder *d : {demuxer->audio_decoder, demuxer->video_decoder}) {
        if (!d) continue;
        queued_packet qp{};
        // One reference per queue entry. The decoder thread takes it over, or it is given back
        // here if the append fails.
        qp.clock = ff_media_clock_retain(clock);
        if (packet_queue_append(&d->packet_queue, &qp) < 0) ff_media_clock_release(&qp.clock);
    }
    ff_media_clock_release(&clock);
}

// Video is preferred, since a picture stream can resume only at certain frames.
static ff_stream_decoder *seek_reference(ff_demuxer *demuxer) {
    return demuxer->video_decoder ? demuxer->video_decoder : demuxer->audio_decoder;
}

// Runs on the demux thread between reads, so it never competes with av_read_frame. seek_pos is in
// microseconds: 2000000 becomes 180000 for a reference stream at 1/90000. False ends the demux
// loop.
static bool handle_seek(ff_demuxer *demuxer) {
    int64_t target = demuxer->seek_pos;
    // Index -1 makes av_seek_frame take the target in microseconds, which fits when there is no
    // reference stream.
    int stream_index = -1;
    if (ff_stream_decoder *ref = seek_reference(demuxer)) {
        target = av_rescale_q(demuxer->seek_pos, AV_TIME_BASE_Q, ref->stream->time_base);
        stream_index = ref->stream->index;
    }
    const int ret = av_seek_frame(demuxer->format_context, stream_index, target, demuxer->seek_flags);
    if (ret < 0) {
        char text[64];
        av_strerror(ret, text, sizeof text);
        av_log(nullptr, AV_LOG_ERROR, "unable to seek stream: %s\n", text);
        demuxer->seek_pos = 0;
        demuxer->seek_request = false;
        return false;
    }
    // The old packets go first, then the marker that makes the decoder thread reset its codec,
    // then the new clock. The marker has to come ahead of new packets, or they would be decoded
    // against old reference pictures.
    if (demuxer->seek_flush) {
        for (ff_stream_decoder *d : {demuxer->video_decoder, demuxer->audio_decoder}) {
            if (!d || !d->stream) continue;
            packet_queue_flush(&d->packet_queue);
            packet_queue_append_flush(&d->packet_queue);
        }
    }
    reset_clock(demuxer);
    demuxer->seek_request = false;
    return true;
}

// Only files the request; handle_seek carries it out at the top of the loop. Without the flush,
// the packets still queued from the end play out before the first ones of the next round.
static void seek_beginning(ff_demuxer *demuxer) {
    const int64_t start = demuxer->format_context->start_time;
    demuxer->seek_flags = AVSEEK_FLAG_BACKWARD;
    demuxer->seek_pos = start == AV_NOPTS_VALUE ? 0 : start;
    demuxer->seek_request = true;
    demuxer->seek_flush = false;
    av_log(nullptr, AV_LOG_VERBOSE, "looping media %s\n", demuxer->input);
}

// Either queue above its byte limit holds back reading for both, since both streams come from the
// same av_read_frame. The check comes before the read, so a queue may overshoot by one packet.
static bool queues_full(const ff_demuxer *demuxer) {
    for (const ff_stream_decoder *d : {demuxer->audio_decoder, demuxer->video_decoder})
        if (d && packet_queue_total_size(&d->packet_queue) > d->packet_queue_size) return true;
    return false;
}

static void log_read_failure(int ret) {
    char text[64];
    av_strerror(ret, text, sizeof text);
    av_log(nullptr, AV_LOG_ERROR, "av_read_frame() failed: %s\n", text);
}

// A read failure that ends the input; one that an abort caused is no failure.
static void end_on_read_failure(ff_demuxer *demuxer, int ret) {
    log_read_failure(ret);
    // Once abort is set, the failure most likely comes from interrupt_callback and must not be
    // reported as a damaged input.
    if (!ff_load(demuxer->abort)) ff_store(demuxer->read_error, ret);
}

// A read error with no error from the I/O layer. A stalled network read
// (EAGAIN, a time-out) comes back later and is waited for; a damaged sample
// makes the demuxer fail the same way at the same place on every read (it
// never moves past it), so that ends the input.
struct read_failures {
    int error;
    int64_t position;
    int count;
};

// Counts equal failures at one byte position and returns true at the fifth. A different error or
// position starts again at 1. With the caller's pause of 100 ms between tries, that takes about
// 0.4 s.
static bool failing_in_place(read_failures &f, int ret, AVIOContext *pb) {
    // Temporary conditions clear the count, so waiting for a slow source can go on without limit.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR(ETIMEDOUT) || ret == AVERROR(EINTR)) {
        f.count = 0;
        return false;
    }
    const int64_t position = avio_tell(pb);
    // The count test keeps a cleared record from matching by chance.
    if (f.count > 0 && ret == f.error && position == f.position) {
        ++f.count;
    } else {
        f = read_failures{ret, position, 1};
    }
    return f.count >= kRepeatedFailures;
}

// Moves the packet's data into a queue entry, leaving packet empty for the next read. The queue
// owns the data after a successful append; otherwise it is freed here. Numbers run separately for
// audio and video and are used up even when the append fails.
static void route_packet(ff_stream_decoder *d, AVPacket *packet, int64_t &sequence) {
    queued_packet qp{};
    av_packet_move_ref(&qp.packet, packet);
    qp.sequence = sequence++;
    if (packet_queue_append(&d->packet_queue, &qp) < 0) av_packet_unref(&qp.packet);
}

// Body of the demux thread, from setting up the decoders to the last drain entry. It alone creates
// decoders while it runs, so ff_demuxer_free must join it before touching them.
static void *demux_thread(void *opaque) {
    auto *demuxer = static_cast<ff_demuxer *>(opaque);
    AVFormatContext *fc = demuxer->format_context;
    av_dump_format(fc, 0, demuxer->input, 0);

    AVPacket *packet = av_packet_alloc();
    if (packet && set_up_decoders(demuxer)) {
        // Queued before the first read, so that the decoders have their clock ahead of any packet.
        reset_clock(demuxer);
        int64_t video_sequence = 0, audio_sequence = 0;
        read_failures failures{};
        while (!ff_load(demuxer->abort)) {
            // Checked first, so a loop or seek request takes effect before anything more is read.
            if (demuxer->seek_request && !handle_seek(demuxer)) break;
            if (queues_full(demuxer)) {
                av_usleep(10000);
                continue;
            }
            const int ret = av_read_frame(fc, packet);
            if (ret >= 0) {
                // Any good read breaks a run of failures.
                failures.count = 0;
                ff_stream_decoder *v = demuxer->video_decoder, *a = demuxer->audio_decoder;
                if (v && packet->stream_index == v->stream->index)
                    route_packet(v, packet, video_sequence);
                else if (a && packet->stream_index == a->stream->index)
                    route_packet(a, packet, audio_sequence);
                else
                    av_packet_unref(packet);
                continue;
            }

            bool end_of_input = ret == AVERROR_EOF;
            if (!end_of_input) {
                // Without an I/O context there is neither an error state nor a position to judge
                // by, so the failure is final.
                if (!fc->pb) {
                    end_on_read_failure(demuxer, ret);
                    break;
                }
                // The I/O layer reports no error, so the failure came from the demuxer or from a
                // source that has no data yet. Either may pass, hence the retry after a pause.
                if (fc->pb->error == 0) {
                    if (failing_in_place(failures, ret, fc->pb)) {
                        av_log(nullptr, AV_LOG_ERROR, "the same read failed %d times at byte %" PRId64
                               ": the input ends there\n", failures.count, failures.position);
                        end_on_read_failure(demuxer, ret);
                        break;
                    }
                    av_usleep(100000); // try again
                    continue;
                }
                // An I/O error together with the end-of-file mark is treated as a normal end and
                // may loop; without the mark it ends the input as a failure.
                if (!fc->pb->eof_reached) {
                    end_on_read_failure(demuxer, ret);
                    break;
                }
                end_of_input = true;
            }
            if (!demuxer->options.is_looping) break;
            seek_beginning(demuxer);
        }
        // The decoders finish what is queued, then drain their codecs.
        for (ff_stream_decoder *d : {demuxer->audio_decoder, demuxer->video_decoder}) {
            if (!d) continue;
            ff_store(d->eof, true);
            packet_queue_append_drain(&d->packet_queue);
        }
    }
    av_packet_free(&packet);
    // Set on every way out, including a failed setup, so that ff_demuxer_finished turns true. The
    // decoders have abort flags of their own and keep running.
    ff_store(demuxer->abort, true);
    return nullptr;
}

// Copies the strings, opens the input here and leaves the rest to the thread. After a false return
// the demuxer keeps whatever was allocated, and ff_demuxer_free cleans it up. Meant for one open
// per demuxer, since earlier pointers are not released.
static bool open_common(ff_demuxer *demuxer, const char *input, const char *input_format, bool timed) {
    if (!demuxer || !input) return false;
    demuxer->input = av_strdup(input);
    if (input_format) demuxer->input_format = av_strdup(input_format);
    if (!demuxer->input || (input_format && !demuxer->input_format)) return false;
    if (!open_input(demuxer, timed)) return false;
    if (pthread_create(&demuxer->demuxer_thread, nullptr, demux_thread, demuxer) != 0) return false;
    demuxer->thread_started = true;
    return true;
}

bool ff_demuxer_open(ff_demuxer *demuxer, const char *input, const char *input_format) {
    return open_common(demuxer, input, input_format, false);
}

bool ff_demuxer_open_timeout(ff_demuxer *demuxer, const char *input, const char *input_format) {
    return open_common(demuxer, input, input_format, true);
}

// Works at any stage, from a fresh demuxer to a running one. The join comes first because the
// thread reads the input name, the format context and the decoders.
void ff_demuxer_free(ff_demuxer *demuxer) {
    if (!demuxer) return;
    ff_store(demuxer->abort, true);
    if (demuxer->thread_started) pthread_join(demuxer->demuxer_thread, nullptr);
    av_freep(&demuxer->input);
    av_freep(&demuxer->input_format);
    // The slave goes first: its timer reads the master decoder's clock.
    if (demuxer->clock.sync_type == FF_SYNC_AUDIO_MASTER) {
        ff_stream_decoder_release(demuxer->video_decoder);
        ff_stream_decoder_release(demuxer->audio_decoder);
    } else {
        ff_stream_decoder_release(demuxer->audio_decoder);
        ff_stream_decoder_release(demuxer->video_decoder);
    }
    // Must follow the decoders, whose stream pointers lead into this context.
    avformat_close_input(&demuxer->format_context);
    av_freep(&demuxer->decoder_name);
    av_free(demuxer);
}
