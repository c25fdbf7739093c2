// Finishing routines of a stitch; their messages go to standard output.
#include "panostitch/Muxer.h"
#include "platform/kv_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// One input of the remux: the stream taken from it and where its reading stands.
struct RemuxInput {
    AVFormatContext* context = nullptr;
    int streamIndex = -1;
    AVStream* out = nullptr;
    int64_t current = 0;  // in the input stream's time base
    bool active = false;

    // Valid once addStream has found a stream; before that streamIndex is -1 and would index
    // outside the array.
    AVStream* stream() const { return context->streams[streamIndex]; }
};

// When the open fails, FFmpeg leaves the context null. When only the stream search fails, the
// context stays in the struct, and the caller closes it through the same clean-up as on success.
bool openInput(RemuxInput& in, const char* path) {
    if (avformat_open_input(&in.context, path, nullptr, nullptr) < 0) {
        std::printf("Could not open input file.");
        return false;
    }
    if (avformat_find_stream_info(in.context, nullptr) < 0) {
        std::printf("Failed to retrieve input stream information");
        return false;
    }
    av_dump_format(in.context, 0, path, 0);
    return true;
}

// Takes the first stream of the wanted kind and gives the output a matching one with copied codec
// parameters, so packets can be moved over without encoding them again.
bool addStream(RemuxInput& in, AVMediaType type, AVFormatContext* out) {
    for (unsigned i = 0; i < in.context->nb_streams; ++i)
        if (in.context->streams[i]->codecpar->codec_type == type) {
            in.streamIndex = static_cast<int>(i);
            break;
        }
    // An input without such a stream is no error: out stays null and active stays false, so the
    // remux loop passes it by and a silent source still yields a file.
    if (in.streamIndex < 0) return true;
    in.out = avformat_new_stream(out, nullptr);
    if (!in.out) {
        std::printf("Failed allocating output stream\n");
        return false;
    }
    if (avcodec_parameters_copy(in.out->codecpar, in.stream()->codecpar) < 0) {
        std::printf("Failed to copy context from input to output stream codec context\n");
        return false;
    }
    // A codec tag belongs to the container it was read from and may be invalid in another; zero
    // lets the output format pick its own.
    in.out->codecpar->codec_tag = 0;
    // This is a wish only: writing the header may replace it, which is why packets are later
    // rescaled to the time base the output stream then has.
    in.out->time_base = in.stream()->time_base;
    in.active = true;
    return true;
}

// The next packet of the input's chosen stream; false at its end.
bool readPacket(RemuxInput& in, AVPacket* packet) {
    for (;;) {
        // A read error and the end of the file look the same here; both end this input.
        if (av_read_frame(in.context, packet) < 0) return false;
        if (packet->stream_index == in.streamIndex) return true;
        av_packet_unref(packet);
    }
}

}  // namespace

// Copies the picture stream of one file and the sound stream of another into a new file without
// re-encoding. Each failure jumps to one clean-up block, which relies on the pointers starting out
// null and on the flags telling how far the set-up came. A failed run leaves whatever was written
// at the output path.
bool stitchUtils_remux(const char* soundSource, const char* pictureSource, const char* output) {
    RemuxInput video, audio;
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    bool ok = false, headerWritten = false, fileOpen = false;
    int64_t frameIndex = 0;
    int64_t videoEnd = 0;  // end of the last picture, in the picture stream's time base

    if (!packet || !openInput(video, pictureSource) || !openInput(audio, soundSource)) goto end;
    avformat_alloc_output_context2(&out, nullptr, nullptr, output);
    if (!out) {
        std::printf("Could not create output context\n");
        goto end;
    }
    if (!addStream(video, AVMEDIA_TYPE_VIDEO, out) || !addStream(audio, AVMEDIA_TYPE_AUDIO, out)) goto end;
    av_dump_format(out, 0, output, 1);
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open(&out->pb, output, AVIO_FLAG_WRITE) < 0) {
            std::printf("Could not open output file '%s'", output);
            goto end;
        }
        fileOpen = true;
    }
    if (avformat_write_header(out, nullptr) < 0) {
        std::printf("Error occurred when opening output file\n");
        goto end;
    }
    headerWritten = true;

    ok = true;
    while (video.active || audio.active) {
        // The input that is behind goes next; once the pictures have ended the
        // sound is drained up to their end, so both last equally long.
        RemuxInput* in;
        // The comparison takes each clock in its own time base. With pictures at 2 s and sound at
        // 1.5 s the sound is read next; on a tie the pictures go first. This keeps the packets
        // that the muxer must hold back for interleaving few.
        if (video.active && audio.active)
            in = av_compare_ts(video.current, video.stream()->time_base, audio.current, audio.stream()->time_base) > 0
                     ? &audio
                     : &video;
        else
            in = video.active ? &video : &audio;
        if (!readPacket(*in, packet)) {
            in->active = false;
            continue;
        }
        AVStream* s = in->stream();
        // Streams without timestamps, such as raw H.264, get evenly spaced ones from the frame
        // rate, or from 25 a second when none is known. At 25 a second and a time base of 1/12800
        // the step is 512, so the fourth such packet starts at 1536.
        if (packet->pts == AV_NOPTS_VALUE) {
            const AVRational rate = s->r_frame_rate.num ? s->r_frame_rate : AVRational{25, 1};
            const int64_t step = av_rescale_q(1, av_inv_q(rate), s->time_base);
            packet->pts = packet->dts = frameIndex * step;
            packet->duration = step;
            ++frameIndex;
        }
        // Must be noted before the rescaling below, because the comparison at the top of the loop
        // expects input time base units.
        in->current = packet->pts;
        if (in == &video) {
            // Packets come in decoding order, so with reordered pictures the last one read need
            // not be the last one shown; the largest end seen is kept.
            const int64_t endTs = packet->pts + (packet->duration > 0 ? packet->duration : 0);
            if (endTs > videoEnd) videoEnd = endTs;
        } else if (!video.active && video.out &&
                   av_compare_ts(packet->pts, s->time_base, videoEnd, video.stream()->time_base) >= 0) {
            av_packet_unref(packet);
            audio.active = false;
            continue;
        }
        // From here on the packet's times are in output units, so the cut-off test above has to
        // come first.
        av_packet_rescale_ts(packet, s->time_base, in->out->time_base);
        // The byte position referred to the input file and means nothing in the output; -1 marks
        // it unknown.
        packet->pos = -1;
        packet->stream_index = in->out->index;
        // The muxer takes over the packet's reference, on failure too, and leaves the packet blank
        // for the next read.
        if (av_interleaved_write_frame(out, packet) < 0) {
            std::printf("Error muxing packet\n");
            ok = false;
            break;
        }
    }

end:
    // A trailer may follow only a written header. It is also written after a failed packet, and
    // its own failure turns the result to false.
    if (headerWritten && av_write_trailer(out) < 0) ok = false;
    av_packet_free(&packet);
    avformat_close_input(&video.context);
    avformat_close_input(&audio.context);
    if (fileOpen) avio_closep(&out->pb);
    avformat_free_context(out);
    if (!ok) std::printf("Error occurred.\n");
    return ok;
}

namespace {

// Scales a packed picture into planes laid out by kv_picture_fill.
bool scalePacked(int srcFormat, const void* src, int srcWidth, int srcHeight, int dstFormat, uint8_t* const* dstData,
                 const int* dstLines, int dstWidth, int dstHeight) {
    // A scaler is made and freed for each call, so a call costs its set-up too. With equal sizes
    // it only converts the pixel format.
    SwsContext* scaler = sws_getContext(srcWidth, srcHeight, static_cast<AVPixelFormat>(srcFormat), dstWidth,
                                        dstHeight, static_cast<AVPixelFormat>(dstFormat), SWS_BICUBIC, nullptr,
                                        nullptr, nullptr);
    if (!scaler) return false;
    uint8_t* srcData[4];
    int srcLines[4];
    // Alignment 1 means source rows without padding: an RGBA picture 1920 wide is read with 7680
    // bytes per row.
    av_image_fill_arrays(srcData, srcLines, static_cast<const uint8_t*>(src), static_cast<AVPixelFormat>(srcFormat),
                         srcWidth, srcHeight, 1);
    sws_scale(scaler, srcData, srcLines, 0, srcHeight, dstData, dstLines);
    sws_freeContext(scaler);
    return true;
}

}  // namespace

bool stitchUtils_convertPicture(int srcFormat, const void* src, int srcWidth, int srcHeight, int dstFormat,
                                void* dst, int dstWidth, int dstHeight) {
    // The caller's buffer has packed rows and no room for the scaler's
    // writes past a row's end: scale into a padded picture, then copy.
    uint8_t* data[4];
    int lines[4];
    if (kv_picture_alloc(data, lines, dstFormat, dstWidth, dstHeight) < 0) return false;
    // Alignment 1 packs the rows again. The buffer size passed is computed from format and size,
    // so dst must really hold that much: 3110400 bytes for YUV420P at 1920 x 1080. The copy is
    // skipped when the scaling failed.
    const bool ok = scalePacked(srcFormat, src, srcWidth, srcHeight, dstFormat, data, lines, dstWidth, dstHeight) &&
                    av_image_copy_to_buffer(static_cast<uint8_t*>(dst),
                                            av_image_get_buffer_size(static_cast<AVPixelFormat>(dstFormat), dstWidth,
                                                                     dstHeight, 1),
                                            data, lines, static_cast<AVPixelFormat>(dstFormat), dstWidth, dstHeight,
                                            1) >= 0;
    kv_picture_free(data[0]);
    return ok;
}

bool stitchUtils_saveJpeg(const void* rgba, int width, int height, const char* path) {
    if (!rgba || width <= 0 || height <= 0 || !path) return false;
    AVFormatContext* out = nullptr;
    // The format is named outright, so the path's extension has no say in it.
    avformat_alloc_output_context2(&out, nullptr, "mjpeg", path);
    if (!out) return false;
    if (avio_open(&out->pb, path, AVIO_FLAG_READ_WRITE) < 0) {
        std::printf("Couldn't open output file.");
        avformat_free_context(out);
        return false;
    }
    bool ok = false;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    uint8_t* buffer = nullptr;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVStream* stream = avformat_new_stream(out, nullptr);
    // The planes are written full range, as the codec's YUVJ format declares.
    const AVPixelFormat yuv = AV_PIX_FMT_YUVJ420P;
    // Serves only as a check that the size is one FFmpeg accepts; the planes are allocated
    // separately below.
    const int size = av_image_get_buffer_size(yuv, width, height, 1);
    if (!frame || !packet || !stream || size <= 0) goto end;
    if (!encoder) {
        std::printf("Codec not found.");
        goto end;
    }
    codec = avcodec_alloc_context3(encoder);
    if (!codec) goto end;
    codec->codec_type = AVMEDIA_TYPE_VIDEO;
    codec->pix_fmt = yuv;
    codec->color_range = AVCOL_RANGE_JPEG;
    codec->width = width;
    codec->height = height;
    codec->time_base = AVRational{1, 25};
    if (avcodec_open2(codec, encoder, nullptr) < 0) {
        std::printf("Could not open codec.");
        goto end;
    }
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    av_dump_format(out, 0, path, 1);
    if (kv_picture_alloc(frame->data, frame->linesize, yuv, width, height) < 0) goto end;
    // Kept apart because the frame holds bare plane pointers without buffer references: freeing
    // the frame would not free the planes, and it clears the pointer needed to do so.
    buffer = frame->data[0];
    if (!scalePacked(AV_PIX_FMT_RGBA, rgba, width, height, yuv, frame->data, frame->linesize, width, height))
        goto end;
    frame->width = width;
    frame->height = height;
    frame->format = yuv;
    frame->color_range = AVCOL_RANGE_JPEG;
    frame->pts = 0;
    if (avformat_write_header(out, nullptr) < 0) goto end;
    // The null frame tells the encoder that no more will come, so the loop below receives the one
    // picture even if the encoder would have held it back.
    if (avcodec_send_frame(codec, frame) < 0 || avcodec_send_frame(codec, nullptr) < 0) {
        std::printf("Encode Error.\n");
        goto end;
    }
    while (avcodec_receive_packet(codec, packet) == 0) {
        packet->stream_index = stream->index;
        const int written = av_write_frame(out, packet);
        av_packet_unref(packet);
        if (written < 0) goto end;
    }
    if (av_write_trailer(out) < 0) goto end;
    std::printf("Encode Successful.\n");
    ok = true;

end:
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    kv_picture_free(buffer);
    avio_closep(&out->pb);
    avformat_free_context(out);
    // The file is removed after it was closed, so a failed save leaves no half picture. Failures
    // before the open return earlier and do not touch the path.
    if (!ok) std::remove(path);
    return ok;
}

// Creates an empty file with a unique name and returns its path; the caller has to delete it. With
// the suffix ".mp4" the name ends in six random characters and then .mp4. An empty string means
// that no file could be made.
std::string stitchUtils_tempFile(const char* suffix) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::temp_directory_path(error);
    if (error) dir = "/tmp";
    std::string name = (dir / "pano_stitch_temp_XXXXXX").string() + suffix;
    std::vector<char> buffer(name.begin(), name.end());
    // mkstemps replaces the six X in place and so needs a writable, terminated buffer, plus the
    // suffix length to find them.
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) return std::string();
    // The file stays on disk, which keeps the name taken until the caller opens it by path.
    close(fd);
    return std::string(buffer.data());
}
