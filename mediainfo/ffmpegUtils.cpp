/*
 * Copies, cuts and takes pictures from media through FFmpeg. The remux functions move packets
 * without decoding them: openRemux writes the header, writeRemuxed passes the packets on, and the
 * trailer completes the output. The picture functions open a decoder, pull frames through
 * PictureReader and bring them to the wanted size and format with scaleInto. Small structs own the
 * FFmpeg contexts, so an early return releases what was opened. Three process-wide atomics are
 * shared: the start of a read window, which the timeout callback polls, and two flags that
 * describe a single thumbnail job and let another thread stop it.
 */
#include "mediainfo/ffmpegUtils.h"

#include "platform/kv_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// In microseconds of av_gettime_relative(); 0 means that no window is open and nothing times out.
std::atomic<int64_t> g_readStartTime{0};
std::atomic<int32_t> g_thumbRunning{0};
// Starts at 1, so before the first job nobody waits for one to finish.
std::atomic<int32_t> g_thumbFinished{1};

// The callback tests with >, so the timeout takes effect from 3000000 microseconds, three seconds,
// on.
constexpr int64_t kReadTimeoutUs = 2999999;
// Includes the terminating zero, so the longest accepted address has 127 characters.
constexpr size_t kBitmapAddressSize = 128;
// Frames of a group of pictures are counted against this rate.
constexpr int kAssumedFps = 30;
// Time base of the millisecond arguments: 2000 ms become 180000 ticks in a 1/90000 stream.
constexpr AVRational kMilliseconds = {1, 1000};

// Input and output of a remux, closed together.
struct Remux {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    bool outOpened = false;

    // Copes with a remux that stopped at any stage, as the FFmpeg calls accept null contexts. The
    // output file is closed before its context is freed, because pb is reached through that
    // context. The trailer is not written here; that is left to the functions that use the struct.
    ~Remux() {
        avformat_close_input(&in);
        if (out && outOpened && !(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
        avformat_free_context(out);
    }
};

// Opens the input, creates the output with one stream per input stream and
// the metadata entries, and writes its header. An FFmpeg result code.
int openRemux(Remux* r, const char* inputPath, const char* outputPath, const char* const* keys,
              const char* const* values, int count) {
    // Failures below simply return, and the destructor of Remux releases whatever has been opened
    // by then.
    int ret = avformat_open_input(&r->in, inputPath, nullptr, nullptr);
    if (ret < 0) {
        std::fprintf(stderr, "Could not open input file '%s'", inputPath);
        return ret;
    }
    ret = avformat_find_stream_info(r->in, nullptr);
    if (ret < 0) {
        std::fprintf(stderr, "Failed to retrieve input stream information");
        return ret;
    }
    av_dump_format(r->in, 0, inputPath, 0);

    // With no format named, FFmpeg picks the muxer by the extension of outputPath. Failure is seen
    // from the context staying null.
    avformat_alloc_output_context2(&r->out, nullptr, nullptr, outputPath);
    if (!r->out) {
        std::fprintf(stderr, "Could not create output context\n");
        return AVERROR_UNKNOWN;
    }
    for (int i = 0; i < count; ++i) {
        // av_dict_set takes a null value as a request to delete the entry, so nulls are refused
        // beforehand.
        if (!keys[i] || !values[i]) return AVERROR(EINVAL);
        ret = av_dict_set(&r->out->metadata, keys[i], values[i], 0);
        if (ret < 0) return ret;
    }
    // Streams are created in input order and none is left out, which lets writeRemuxed use one
    // stream index for both sides.
    for (unsigned i = 0; i < r->in->nb_streams; ++i) {
        const AVStream* inStream = r->in->streams[i];
        AVStream* outStream = avformat_new_stream(r->out, nullptr);
        if (!outStream) {
            std::fprintf(stderr, "Failed allocating output stream\n");
            return AVERROR_UNKNOWN;
        }
        ret = avcodec_parameters_copy(outStream->codecpar, inStream->codecpar);
        if (ret < 0) {
            std::fprintf(stderr, "Failed to copy context from input to output stream codec context\n");
            return ret;
        }
        // A tag belongs to the input's container and may not be valid in the output's; 0 lets the
        // muxer choose its own.
        outStream->codecpar->codec_tag = 0;
    }
    av_dump_format(r->out, 0, outputPath, 1);

    if (!(r->out->oformat->flags & AVFMT_NOFILE)) {
        // The output file is first touched here, so a failure above leaves an existing file as it
        // was.
        ret = avio_open(&r->out->pb, outputPath, AVIO_FLAG_WRITE);
        if (ret < 0) {
            std::fprintf(stderr, "Could not open output file '%s'", outputPath);
            return ret;
        }
        r->outOpened = true;
    }
    // MP4 and MOV drop keys they have no atom for unless told to write them
    // as metadata items.
    AVDictionary* options = nullptr;
    // Asks the muxer first, as only some know this option.
    if (av_opt_find(r->out->priv_data, "movflags", nullptr, 0, 0))
        av_dict_set(&options, "movflags", "use_metadata_tags", 0);
    // The muxer may change the time bases of the output streams here, so packets can be rescaled
    // only after this call.
    ret = avformat_write_header(r->out, &options);
    av_dict_free(&options);
    if (ret < 0) std::fprintf(stderr, "Error occurred when opening output file\n");
    return ret;
}

// Moves a packet's times from its input stream's time base to its output
// stream's and writes it.
int writeRemuxed(Remux* r, AVPacket* pkt) {
    const AVStream* inStream = r->in->streams[pkt->stream_index];
    const AVStream* outStream = r->out->streams[pkt->stream_index];
    // For example, a pts of 40 in a 1/1000 stream becomes 512 in a 1/12800 stream. Times that are
    // not set stay unset.
    av_packet_rescale_ts(pkt, inStream->time_base, outStream->time_base);
    // The byte position in the input means nothing in the output; -1 stands for unknown.
    pkt->pos = -1;
    // Takes over the packet's data and leaves the packet blank, so the caller's later unref does
    // no harm.
    const int ret = av_interleaved_write_frame(r->out, pkt);
    if (ret < 0) std::fprintf(stderr, "Error muxing packet\n");
    return ret;
}

// A read loop normally ends with AVERROR_EOF, so that code counts as success.
bool succeeded(int ret) { return ret >= 0 || ret == AVERROR_EOF; }

// Index of the last video stream, or -1.
int lastVideoStream(const AVFormatContext* ic, bool printEach) {
    int index = -1;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (ic->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        index = int(i);
        if (printEach) std::printf("posVideoStream : %d ,num : %u\n", index, ic->nb_streams);
    }
    return index;
}

// An opened decoder for a stream, or null.
AVCodecContext* openDecoder(const AVStream* st) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    if (!dec) return nullptr;
    if (avcodec_parameters_to_context(dec, st->codecpar) < 0 || avcodec_open2(dec, codec, nullptr) < 0)
        avcodec_free_context(&dec);
    // Null after a failed setup, because avcodec_free_context also clears the pointer.
    return dec;
}

// Reads and decodes packets of one video stream until a picture comes out.
// At the end of the input the decoder is drained, so pictures it still
// holds come out too. 0 with a picture, AVERROR_EOF when none is left, or
// the result of a failed read.
class PictureReader {
public:
    // The contexts are borrowed and must outlive the reader. Packet and frame belong to the reader
    // and are freed with it.
    PictureReader(AVFormatContext* ic, AVCodecContext* dec, int stream, bool verbose)
        : ic_(ic), dec_(dec), stream_(stream), verbose_(verbose) {}

    // Either allocation may have failed, so this has to be checked before next() is called.
    bool ready() const { return pkt_ && frame_; }
    AVFrame* frame() const { return frame_; }
    AVPacket* packet() const { return pkt_; }
    // Set when the last packet read failed (the end of the input included).
    bool readFailed() const { return readFailed_; }

    ~PictureReader() {
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
    }

    // After a seek: pictures from before it are dropped.
    void restart() {
        // Also makes a drained decoder accept packets again, so it belongs together with clearing
        // draining_.
        avcodec_flush_buffers(dec_);
        draining_ = false;
    }

    // keepGoing is asked before each packet read.
    template <typename KeepGoing>
    int next(KeepGoing keepGoing) {
        for (;;) {
            // The decoder is asked before another packet is read, because one packet can release
            // several pictures and many release none. The frame stays the reader's and is
            // overwritten by the next call.
            int ret = avcodec_receive_frame(dec_, frame_);
            if (ret == 0) return 0;
            if (ret == AVERROR_EOF) return ret;
            // EAGAIN only means that more input is needed. Other errors are skipped by going on to
            // the next packet, except while draining, when no further packet would come and the
            // loop has to end.
            if (ret != AVERROR(EAGAIN)) {
                if (verbose_) std::printf("avcodec_decode_video2 fail\n");
                if (draining_) return AVERROR_EOF;
            }
            // Pictures the decoder already holds are returned without asking; the question comes
            // only when a read is due.
            if (!keepGoing()) return AVERROR_EXIT;
            ret = av_read_frame(ic_, pkt_);
            readFailed_ = ret < 0;
            if (ret < 0) {
                if (verbose_) std::printf("av_read_frame fail\n");
                if (draining_) return ret;
                // The first failed read does not end the loop: the null packet tells the decoder
                // that no more input follows, and the pictures it kept back are fetched first. A
                // second failed read returns.
                draining_ = true;
                avcodec_send_packet(dec_, nullptr);
                continue;
            }
            if (pkt_->stream_index != stream_) {
                if (verbose_) std::printf("not video stream continue : %d\n", pkt_->stream_index);
                av_packet_unref(pkt_);
                continue;
            }
            if (verbose_)
                std::printf("dts : %lld ,pts : %lld ,packetTime : %lld\n", (long long)pkt_->dts, (long long)pkt_->pts,
                            (long long)av_rescale_q(pkt_->pts, ic_->streams[stream_]->time_base, kMilliseconds));
            // A packet the decoder refuses is dropped, and reading goes on with the next one.
            ret = avcodec_send_packet(dec_, pkt_);
            av_packet_unref(pkt_);
            if (ret < 0 && verbose_) std::printf("avcodec_decode_video2 fail\n");
        }
    }

private:
    AVFormatContext* ic_;
    AVCodecContext* dec_;
    int stream_;
    bool verbose_;
    AVPacket* pkt_ = av_packet_alloc();
    AVFrame* frame_ = av_frame_alloc();
    bool draining_ = false;
    bool readFailed_ = false;
};

// Scales a decoded picture into a buffer of kv_picture_size bytes (the
// scaler writes past its rows) and packs its rows at the buffer's start.
bool scaleInto(SwsContext** sws, const AVFrame* frame, uint8_t* buffer, int width, int height,
               AVPixelFormat format) {
    // A frame without a format is taken as YUV 4:2:0.
    const AVPixelFormat from = frame->format < 0 ? AV_PIX_FMT_YUV420P : AVPixelFormat(frame->format);
    *sws = sws_getCachedContext(*sws, frame->width, frame->height, from, width, height, format, SWS_BICUBIC,
                                nullptr, nullptr, nullptr);
    // The cached context is reused while sizes and formats stay the same and replaced when they
    // change, so a stream may switch its picture size midway.
    if (!*sws) return false;
    uint8_t* planes[4];
    int lines[4];
    // Lays the planes over the caller's buffer, which must have been allocated for this same
    // format, width and height.
    if (kv_picture_fill(planes, lines, buffer, format, width, height) < 0) return false;
    sws_scale(*sws, frame->data, frame->linesize, 0, frame->height, planes, lines);
    return kv_picture_pack(planes, lines, format, width, height) == 0;
}

// Owns what decoding needs and releases it in reverse order of creation. Members that are still
// null are accepted, so a function may return at any stage.
struct Decoding {
    AVFormatContext* ic = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    ~Decoding() {
        sws_freeContext(sws);
        avcodec_free_context(&dec);
        avformat_close_input(&ic);
    }
};

}  // namespace

// Returns the buffer it was given, so the call can stand directly among printf arguments. A null
// or zero-sized buffer is left alone.
char* ffmpegUtils_errorText(char* buffer, size_t size, int error) {
    if (buffer && size) av_strerror(error, buffer, size);
    return buffer;
}

// Converting before dividing keeps the fraction: 30000 and 1001 give about 29.97, not 29.
double ffmpegUtils_ratio(int32_t numerator, int32_t denominator) { return double(numerator) / double(denominator); }

// FFmpeg polls this during blocking calls and aborts them when it returns non-zero.
int ffmpegUtils_readTimeoutCallback(void*) {
    const int64_t start = g_readStartTime.load();
    if (start == 0) return 0;
    if (av_gettime_relative() - start > kReadTimeoutUs) {
        std::printf("find circle get bitmap read timeout\n");
        // Closes the window, so one timeout is reported once; later polls return 0 until a new
        // window is opened.
        g_readStartTime = 0;
        return 1;
    }
    return 0;
}

int ffmpegUtils_executeCmd() {
    std::printf("ffmpegUtils_executeCmd");
    return 0;
}

int ffmpegUtils_remuxWithMetadata(const char* inputPath, const char* outputPath, const char* const* keys,
                                  const char* const* values, int count) {
    // With a count of 0 both arrays may be null.
    if (!inputPath || !outputPath || count < 0 || (count > 0 && (!keys || !values))) return 1;
    Remux r;
    int ret = openRemux(&r, inputPath, outputPath, keys, values, count);
    if (ret >= 0) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) ret = AVERROR(ENOMEM);
        while (pkt && (ret = av_read_frame(r.in, pkt)) >= 0) {
            ret = writeRemuxed(&r, pkt);
            av_packet_unref(pkt);
            if (ret < 0) break;
        }
        av_packet_free(&pkt);
        // The trailer is written only when the input was read to its end. Formats such as MP4
        // store their index there by default and cannot be played without it.
        if (succeeded(ret)) ret = av_write_trailer(r.out);
    }
    return succeeded(ret) ? 0 : 1;
}

// Cuts by copying packets, not by encoding again, so the cut can start only where the input has a
// key frame.
bool ffmpegUtils_videoCut(const char* inputPath, const char* outputPath, int32_t startMs, int32_t endMs) {
    if (!inputPath || !outputPath) return false;
    Remux r;
    int ret = openRemux(&r, inputPath, outputPath, nullptr, nullptr, 0);
    int video = -1;
    if (ret >= 0) {
        for (unsigned i = 0; i < r.in->nb_streams; ++i) {
            const AVStream* st = r.in->streams[i];
            std::printf("video stream count : %u\n", r.in->nb_streams);
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                video = int(i);
                std::printf("video during :%lld\n", (long long)st->duration);
            } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                std::printf("autio during :%lld\n", (long long)st->duration);
            }
        }
        // The video stream is required, because its time base and key frames drive the seek.
        if (video < 0) ret = AVERROR_STREAM_NOT_FOUND;
    }
    if (ret >= 0) {
        const AVRational videoBase = r.in->streams[video]->time_base;
        const int64_t start = av_rescale_q(startMs, kMilliseconds, videoBase);
        const int64_t end = av_rescale_q(endMs, kMilliseconds, videoBase);
        std::printf("start_time : %d %lld ,end_time : %d %lld\n", startMs, (long long)start, endMs, (long long)end);
        // Codec parameters carry no GOP size.
        std::printf("GOP : %d\n", 0);
        // Lands on a key frame at or before the start, so the output may begin earlier than
        // startMs but can be decoded from its first picture. A start of 0 needs no seek, as
        // reading begins there anyway.
        if (startMs != 0) ret = av_seek_frame(r.in, video, start, AVSEEK_FLAG_BACKWARD);
    }
    if (ret >= 0) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) ret = AVERROR(ENOMEM);
        // AV_NOPTS_VALUE marks an offset as not set yet; the first packet that uses it fills it
        // in.
        int64_t videoOffset = AV_NOPTS_VALUE;
        int64_t audioOffset = AV_NOPTS_VALUE;
        while (pkt && (ret = av_read_frame(r.in, pkt)) >= 0) {
            const AVRational base = r.in->streams[pkt->stream_index]->time_base;
            const bool isVideo = pkt->stream_index == video;
            const int64_t pts = pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            const double seconds = pts == AV_NOPTS_VALUE ? 0.0 : double(pts) * av_q2d(base);
            int64_t& offset = isVideo ? videoOffset : audioOffset;
            if (offset == AV_NOPTS_VALUE) {
                offset = pts == AV_NOPTS_VALUE ? 0 : pts;
                std::printf(isVideo ? "startVideoPts : %lld , start real time : %f\n"
                                    : "startAudioPts : %lld , start real time : %f\n",
                            (long long)offset, seconds);
            }
            // Packets past the end are skipped instead of ending the loop. They arrive in decoding
            // order with the streams interleaved, so one that belongs in the cut may still follow.
            if (pts != AV_NOPTS_VALUE && av_rescale_q(pts, base, kMilliseconds) > endMs) {
                av_packet_unref(pkt);
                continue;
            }
            std::printf(isVideo ? "video pts : %lld ,dts : %lld,startTime : %lld,endTime : %lld ,realTime : %f ,isKey : %d\n"
                                : "audio pts : %lld ,dts : %lld,startTime : %lld,endTime : %lld ,realTime : %f ,isKey : %d\n",
                        (long long)pkt->pts, (long long)pkt->dts, (long long)startMs, (long long)endMs, seconds,
                        (pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
            // Moves the times towards zero: with a first pts of 180000 and dts of 177000, the
            // packet gets 0 and -3000.
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= offset;
            if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= offset;
            ret = writeRemuxed(&r, pkt);
            av_packet_unref(pkt);
            if (ret < 0) break;
        }
        av_packet_free(&pkt);
        if (succeeded(ret)) ret = av_write_trailer(r.out);
    }
    if (!succeeded(ret)) {
        char text[64];
        std::fprintf(stderr, "Error occurred: %s\n", ffmpegUtils_errorText(text, sizeof(text), ret));
        return false;
    }
    return true;
}

// Decodes from the start until a key frame has been scaled to RGBA. A width or height of -1 is
// replaced by the decoder's own.
bool ffmpegUtils_getKeyFrameBitmap(const char* address, uint8_t** pixels, int32_t, int32_t* width,
                                   int32_t* height) {
    if (!address || !address[0] || !pixels || !width || !height) return false;
    // The window covers the whole call: opening, probing and every read.
    g_readStartTime = av_gettime_relative();
    // Closes the window on every return. It is declared before d and so destroyed after it, which
    // keeps the timeout in force while the input is being closed.
    struct WindowEnd {
        ~WindowEnd() { g_readStartTime = 0; }
    } windowEnd;

    Decoding d;
    // Allocated by hand so that the callback is in place before avformat_open_input, which can
    // already block.
    d.ic = avformat_alloc_context();
    if (!d.ic) return false;
    d.ic->interrupt_callback.callback = ffmpegUtils_readTimeoutCallback;
    d.ic->interrupt_callback.opaque = nullptr;
    if (avformat_open_input(&d.ic, address, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(d.ic, nullptr) < 0) return false;
    const int video = lastVideoStream(d.ic, false);
    if (video < 0) return false;
    d.dec = openDecoder(d.ic->streams[video]);
    if (!d.dec) return false;

    const int w = *width == -1 ? d.dec->width : *width;
    const int h = *height == -1 ? d.dec->height : *height;
    // Turns down zero, negative and oversized dimensions before *width and *height are changed or
    // memory is allocated.
    if (av_image_check_size(unsigned(w), unsigned(h), 0, nullptr) < 0) return false;
    *width = w;
    *height = h;
    uint8_t* planes[4];
    int lines[4];
    // From here on the buffer is the caller's through *pixels, also when false is returned later.
    if (kv_picture_alloc(planes, lines, AV_PIX_FMT_RGBA, w, h) < 0) return false;
    *pixels = planes[0];

    PictureReader reader(d.ic, d.dec, video, false);
    if (!reader.ready()) return false;
    while (reader.next([] { return true; }) == 0) {
        // Scaled before the key test, so after a false result the buffer may hold some other
        // picture.
        if (!scaleInto(&d.sws, reader.frame(), *pixels, w, h, AV_PIX_FMT_RGBA)) return false;
        if (reader.frame()->key_frame) return true;
        av_frame_unref(reader.frame());
    }
    return false;
}

bool ffmpegUtils_getBitmap(const char* address, uint8_t** pixels, int32_t unused, int32_t* width, int32_t* height) {
    char local[kBitmapAddressSize];
    // A cut address would name another medium.
    if (!address || std::strlen(address) >= sizeof(local)) return false;
    std::strcpy(local, address);
    return ffmpegUtils_getKeyFrameBitmap(local, pixels, unused, width, height);
}

bool ffmpegUtils_isThumbFinished() { return g_thumbFinished.load() == 1; }

bool ffmpegUtils_isThumbRunning() { return g_thumbRunning.load() == 1; }

// Storing 0 asks a running job to stop. The job stores 1 itself when it starts, so a 0 from before
// that has no effect.
void ffmpegUtils_setThumbRunning(int32_t value) { g_thumbRunning = value; }

namespace {

// Works out the thumbnail times in microseconds. False when the request is refused.
bool prepareTimes(ThumbTimes* t, const AVFormatContext* ic, const AVStream* st, int64_t* intervalSeconds) {
    *intervalSeconds = -1;
    if (t->mode == THUMB_MODE_INTERVAL) {
        // In this mode times[0] is the interval in milliseconds on entry, and zero or less is
        // refused, which also rules out a division by zero below.
        if (!t->times || t->times[0] <= 0) return false;
        // Read now, because t->times is replaced further down. The value in seconds is cut to a
        // whole number: 1500 ms count as 1.
        const int64_t intervalMs = t->times[0];
        *intervalSeconds = intervalMs / 1000;
        int64_t durationUs = st->duration != AV_NOPTS_VALUE ? av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q)
                                                            : ic->duration;
        // An unknown duration counts as 0, which yields a single thumbnail at time 0.
        if (durationUs == AV_NOPTS_VALUE || durationUs < 0) durationUs = 0;
        // Counted in a signed 32-bit number of microseconds: longer media get no thumbnails.
        if (durationUs > INT32_MAX) {
            // INT32_MAX microseconds are about 35 minutes 47 seconds. Beyond that the call still
            // succeeds, but the callback is not run.
            t->count = 0;
            return true;
        }
        const int64_t intervalUs = intervalMs * 1000;
        // The extra one is for time 0: 10 s at an interval of 3000 ms give 3 + 1 = 4 thumbnails,
        // at 0, 3, 6 and 9 s. With the shortest interval, 1 ms, the count stays at or below
        // 2147484 and fits in 32 bits.
        const int64_t count = durationUs / intervalUs + 1;
        auto* times = static_cast<int64_t*>(av_calloc(size_t(count), sizeof(int64_t)));
        if (!times) return false;
        for (int64_t i = 0; i < count; ++i) times[i] = intervalUs * i;
        // Replaces the pointer passed in without freeing what it pointed to. The new array comes
        // from av_calloc, so av_free is its counterpart.
        t->times = times;
        t->count = int32_t(count);
        std::printf("duration : %d  ,interval : %lld, size : %d\n", int32_t(durationUs), (long long)intervalMs,
                    t->count);
    } else if (t->mode == THUMB_MODE_LIST) {
        if (t->count > 0 && !t->times) return false;
        // Converts the caller's own array from milliseconds to microseconds in place, so the same
        // array must not be passed again as it is.
        for (int32_t i = 0; i < t->count; ++i) t->times[i] *= 1000;
    }
    return true;
}

// Measures the group of pictures: frames from one key packet to the next,
// in seconds at 30 frames a second. -1 when there is no second key packet.
int64_t measureGopSeconds(AVFormatContext* ic, int video) {
    // Only packets are read, nothing is decoded. The input is left wherever counting stopped, so
    // the caller has to seek back.
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return -1;
    // -1 until the first key packet, so packets before it are not counted.
    int64_t frames = -1;
    int64_t result = -1;
    while (g_thumbRunning.load() == 1 && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == video) {
            const bool key = pkt->flags & AV_PKT_FLAG_KEY;
            std::printf("GOP pts : %lld ,dts : %lld,isKey : %d\n", (long long)pkt->pts, (long long)pkt->dts, key);
            if (key && frames >= 0) {
                // Whole seconds, rounded down: 249 packets between two key packets give 249 / 30 =
                // 8.
                result = frames / kAssumedFps;
                std::printf("gop : %lld , time_gap : %lld\n", (long long)frames, (long long)result);
                av_packet_unref(pkt);
                break;
            }
            if (key)
                frames = 0;
            else if (frames >= 0)
                ++frames;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return result;
}

bool runThumbJob(const char* address, int32_t maxWidth, int32_t maxHeight, int32_t pixelFormat, ThumbTimes* times,
                 const int32_t* tags, int32_t maxCount, int32_t context, ThumbCallback callback) {
    if (!address || !times || !callback) return false;
    Decoding d;
    if (avformat_open_input(&d.ic, address, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(d.ic, nullptr) < 0) return false;
    const int video = lastVideoStream(d.ic, true);
    if (video < 0) return false;
    AVStream* st = d.ic->streams[video];
    d.dec = openDecoder(st);
    if (!d.dec) return false;

    // -1 means no limit, and pictures are never enlarged. Each side is limited on its own, so the
    // shape can change: 1920x1080 with limits of 640 and 640 becomes 640x640.
    const int width = (maxWidth != -1 && maxWidth < d.dec->width) ? maxWidth : d.dec->width;
    const int height = (maxHeight != -1 && maxHeight < d.dec->height) ? maxHeight : d.dec->height;
    if (av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) return false;
    int64_t intervalSeconds = -1;
    if (!prepareTimes(times, d.ic, st, &intervalSeconds)) return false;

    const AVPixelFormat outFormat = AVPixelFormat(pixelFormat);
    // Size without row padding, matching the packed rows scaleInto leaves behind: 640x360 in RGBA
    // is 921600 bytes.
    const int size = av_image_get_buffer_size(outFormat, width, height, 1);
    if (size < 0) return false;
    uint8_t* planes[4];
    int lines[4];
    // One buffer serves all thumbnails and is freed on return, so the callback must copy what it
    // wants to keep.
    struct Buffer {
        uint8_t* p;
        ~Buffer() { kv_picture_free(p); }
    } buffer{kv_picture_alloc(planes, lines, outFormat, width, height) == 0 ? planes[0] : nullptr};
    if (!buffer.p) return false;
    const int decoderFormat = d.dec->pix_fmt == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : d.dec->pix_fmt;
    std::printf("sws_getContext , %d %d %d %d %d %d\n", d.dec->width, d.dec->height, width, height, decoderFormat,
                pixelFormat);

    bool seek = false;
    if (intervalSeconds >= 0) {
        const int64_t gopSeconds = measureGopSeconds(d.ic, video);
        // Seeking pays off only when thumbnails are at least a group of pictures apart; closer
        // ones would fall back to the same key frame. An interval of 5 s with groups of 8 s is
        // therefore decoded straight through, and so is list mode, where intervalSeconds stays -1.
        seek = gopSeconds >= 0 && intervalSeconds >= gopSeconds;
    }
    // Returns to the beginning, since measuring may have read far ahead. A failure is only logged.
    const int seekRet = av_seek_frame(d.ic, video, 1, AVSEEK_FLAG_BACKWARD);
    if (seekRet < 0) std::printf("av_seek_frame resert failed : %d\n", seekRet);

    PictureReader reader(d.ic, d.dec, video, true);
    if (!reader.ready()) return false;
    reader.restart();
    auto running = [] { return g_thumbRunning.load() == 1; };
    for (int32_t i = 0; i < times->count && i < maxCount && running(); ++i) {
        const int64_t target = av_rescale_q(times->times[i], AV_TIME_BASE_Q, st->time_base);
        std::printf("is_need_seek : %d, packetTime : %lld, realTime : %f\n", seek, (long long)target,
                    double(times->times[i]) / 1e6);
        // Time 0 needs no seek, because the input has just been set back to the start.
        if (seek && target != 0) {
            const int ret = av_seek_frame(d.ic, video, target, AVSEEK_FLAG_BACKWARD);
            if (ret < 0) {
                std::printf("av_seek_frame failed : %d\n", ret);
                // Ends the loop but not in failure: the thumbnails delivered so far stand and the
                // result is true.
                break;
            }
            reader.restart();
        }
        bool delivered = false;
        while (!delivered) {
            // A stop after a good read counts as success, while input that ends before the
            // remaining thumbnails are found gives false.
            if (reader.next(running) != 0) return !reader.readFailed();
            AVFrame* frame = reader.frame();
            const int64_t dts = frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts : frame->best_effort_timestamp;
            // Without seeking, the first picture with a time above the target is taken, one
            // exactly on it is passed over. Decoding only moves forward, so list times should
            // ascend; an earlier time just gets the next picture. After a seek the first decoded
            // picture is used as it is.
            if (!seek && dts <= target) {
                av_frame_unref(frame);
                continue;
            }
            if (!seek) std::printf("dts > packetTime\n");
            const bool scaled = scaleInto(&d.sws, frame, buffer.p, width, height, outFormat);
            av_frame_unref(frame);
            if (!scaled) return false;
            // Asked again because a stop may have come during decoding or scaling.
            if (running()) {
                std::printf("callBack_count : %d , %d\n", i, times->count);
                // Hands the time back in milliseconds. When tags are given, there must be one for
                // each thumbnail; otherwise the index takes their place.
                callback(context, tags ? tags[i] : i, times->times[i] / 1000, width, height, buffer.p, size);
                std::printf("callBack_count exit\n");
            }
            delivered = true;
        }
    }
    return true;
}

}  // namespace

bool ffmpegUtils_videoGetThumbByTimes(const char* address, int32_t maxWidth, int32_t maxHeight, int32_t pixelFormat,
                                      ThumbTimes* times, const int32_t* tags, int32_t maxCount, int32_t context,
                                      ThumbCallback callback) {
    std::printf("ffmpegUtils_videoGetThumbByTimes : %d\n", g_thumbRunning.load());
    g_thumbFinished = 0;
    g_thumbRunning = 1;
    // The job is a function of its own so that all its early returns come back here and both flags
    // are set again, whatever the outcome.
    const bool ok = runThumbJob(address, maxWidth, maxHeight, pixelFormat, times, tags, maxCount, context, callback);
    std::printf("ffmpegUtils_videoGetThumbByTimes end\n");
    g_thumbFinished = 1;
    g_thumbRunning = 0;
    return ok;
}
