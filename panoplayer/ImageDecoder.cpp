/*
 * Decodes, copies and inspects image files with FFmpeg and an EXIF reader. decodeImage opens the
 * file, fixes one output size, allocates a padded picture, then runs each packet of the first
 * video stream through the decoder and scaler into that same picture, which is packed and handed
 * over at the end. DecodeState owns what such a run has allocated, so an early return releases it.
 * remuxToImage moves packets between containers without a decoder and releases its objects at one
 * exit label. The camera model is read separately, straight from the file's EXIF tables.
 */
#include "panoplayer/ImageDecoder.h"

#include "mediainfo/jpegExif.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/kv_picture.h"

namespace KavoPanoPlayer {

namespace {

// Compared with the tag's count by "greater than": a Model of count 55 is used itself, one of 54
// sends readCameraModel to LensModel.
constexpr uint32_t kModelCalibrationCount = 54;

// The request code itself is not checked: decodeImage returns it unchanged in out->format, even
// when it fell through to planar 4:2:0 here.
AVPixelFormat outputFormat(int code) {
    switch (code) {
    case IMAGE_FORMAT_GRAY8: return AV_PIX_FMT_GRAY8;
    case IMAGE_FORMAT_RGBA: return AV_PIX_FMT_RGBA;
    case IMAGE_FORMAT_RGB24: return AV_PIX_FMT_RGB24;
    case IMAGE_FORMAT_NV12: return AV_PIX_FMT_NV12;
    case IMAGE_FORMAT_UYVY422: return AV_PIX_FMT_UYVY422;
    default: return AV_PIX_FMT_YUV420P;
    }
}

// Everything one decode holds, released together.
struct DecodeState {
    AVFormatContext* input = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Owns the picture memory and equals planes[0]. decodeImage sets it to null when the caller
    // takes the picture, which keeps the destructor from freeing it.
    uint8_t* buffer = nullptr;
    uint8_t* planes[4] = {};
    int linesizes[4] = {};
    int outWidth = 0;
    int outHeight = 0;
    AVPixelFormat outFormat = AV_PIX_FMT_NONE;
    // Set once a picture has been scaled; without it a file that opens but yields no picture would
    // return the blank buffer as a success.
    bool gotPicture = false;

    ~DecodeState() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&input);
        kv_picture_free(buffer);
    }

    // Converts one decoded picture into the shared output planes, overwriting the one before,
    // which is why the last picture of a file remains.
    bool scale(const AVFrame* f) {
        // The context is reused while size and format stay the same and rebuilt when a later
        // picture differs, so the input may change while the output size stays fixed.
        scaler = sws_getCachedContext(scaler, f->width, f->height, AVPixelFormat(f->format), outWidth, outHeight,
                                      outFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler) return false;
        sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, linesizes);
        gotPicture = true;
        return true;
    }

    // Takes every picture the decoder has ready. False on a decode error.
    bool drain() {
        for (;;) {
            const int r = avcodec_receive_frame(codec, frame);
            // EAGAIN means the decoder wants another packet, EOF that it has been flushed
            // completely. Both end a normal drain, even one that took no picture.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            const bool ok = scale(frame);
            // The frame object is reused for the next picture, so its reference is dropped even
            // when scaling failed.
            av_frame_unref(frame);
            if (!ok) return false;
        }
    }
};

}  // namespace

bool ImageDecoder::decodeImage(std::string path, int maxWidth, DecodedImage* out, int formatCode) {
    if (!out || maxWidth <= 0) return false;
    DecodeState s;
    if (avformat_open_input(&s.input, path.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(s.input, nullptr) < 0) return false;

    int index = -1;
    // The index test in the loop condition stops at the first video stream; a later one, such as
    // an embedded preview, is ignored.
    for (unsigned i = 0; i < s.input->nb_streams && index < 0; ++i)
        if (s.input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) index = int(i);
    if (index < 0) return false;
    const AVCodecParameters* par = s.input->streams[index]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return false;
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, par) < 0) return false;
    if (avcodec_open2(s.codec, decoder, nullptr) < 0) return false;

    const int w = s.codec->width;
    const int h = s.codec->height;
    if (w <= 0 || h <= 0) return false;
    s.outFormat = outputFormat(formatCode);
    // With a limit of 4096, 8000x4000 has ratio 0.5 and becomes 4096x2048. 6000x12000 first
    // becomes 4096x8192, which is still too high, and the second step makes it 2048x4096.
    const double ratio = h * 1.0 / w;
    s.outWidth = w;
    s.outHeight = h;
    if (w > maxWidth) {
        s.outWidth = maxWidth;
        s.outHeight = int(maxWidth * ratio);
    }
    // A tall picture would not fit the texture either.
    if (s.outHeight > maxWidth) {
        s.outHeight = maxWidth;
        // The width comes from the source proportions, not from the already rounded size, and is
        // held at 1 for very narrow pictures.
        s.outWidth = std::max(1, int(maxWidth * (w * 1.0 / h)));
    }
    // A very flat picture can round down to no rows: 10000x1 at a limit of 4096 gives int(0.4096),
    // which is 0, and is refused.
    if (s.outHeight < 1) return false;

    // The scaler writes past the end of its rows: it gets padded rows, and
    // the picture is packed once at the end.
    if (kv_picture_alloc(s.planes, s.linesizes, s.outFormat, s.outWidth, s.outHeight) < 0) return false;
    s.buffer = s.planes[0];

    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) return false;
    while (av_read_frame(s.input, s.packet) >= 0) {
        bool ok = true;
        if (s.packet->stream_index == index) {
            const int r = avcodec_send_packet(s.codec, s.packet);
            // Draining after each packet keeps room in the decoder for the next one.
            ok = (r >= 0 || r == AVERROR(EAGAIN)) && s.drain();
        }
        av_packet_unref(s.packet);
        if (!ok) return false;
    }
    // The null packet starts the flush: decoders may hold pictures back until they know that no
    // more input follows, and a single-picture file could otherwise yield nothing.
    if (avcodec_send_packet(s.codec, nullptr) >= 0 && !s.drain()) return false;
    if (!s.gotPicture) return false;
    if (kv_picture_pack(s.planes, s.linesizes, s.outFormat, s.outWidth, s.outHeight) < 0) return false;

    // No step below can fail. Filling the record this late is what leaves it untouched on the
    // failure returns above.
    if (par->codec_id == AV_CODEC_ID_MJPEG)
        out->isJpeg = 1;
    else if (par->codec_id == AV_CODEC_ID_PNG)
        out->isJpeg = 0;
    out->width = s.outWidth;
    out->height = s.outHeight;
    out->format = formatCode;
    out->pixels = s.buffer;
    s.buffer = nullptr;
    return true;
}

// Tries the cache file first and decodes a second time only after a successful download. The
// record's old pointer is overwritten without being freed, so a picture the caller still wants
// must be taken out beforehand.
bool ImageDecoder::fetchAndDecodeImage(std::string url, std::string cachePath, int maxWidth, DecodedImage* out,
                                       int formatCode) {
    if (!out) return false;
    if (decodeImage(cachePath, maxWidth, out, formatCode)) return true;
    out->pixels = nullptr;
    if (!downloadFile(url, cachePath)) {
        out->pixels = nullptr;
        return false;
    }
    return decodeImage(cachePath, maxWidth, out, formatCode);
}

bool ImageDecoder::downloadFile(std::string, std::string) { return false; }

bool ImageDecoder::remuxToImage(std::string inputPath, std::string outputPath) {
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    AVPacket* packet = nullptr;
    int ret = avformat_open_input(&input, inputPath.c_str(), nullptr, nullptr);
    if (ret < 0) {
        std::fprintf(stderr, "Could not open input file '%s'", inputPath.c_str());
        goto end;
    }
    if ((ret = avformat_find_stream_info(input, nullptr)) < 0) {
        std::fprintf(stderr, "Failed to retrieve input stream information");
        goto end;
    }
    avformat_alloc_output_context2(&output, nullptr, "image2", outputPath.c_str());
    if (!output) {
        std::fprintf(stderr, "Could not create output context\n");
        ret = AVERROR_UNKNOWN;
        goto end;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* in = input->streams[i];
        AVStream* st = avformat_new_stream(output, nullptr);
        if (!st) {
            std::fprintf(stderr, "Failed allocating output stream\n");
            ret = AVERROR_UNKNOWN;
            goto end;
        }
        if ((ret = avcodec_parameters_copy(st->codecpar, in->codecpar)) < 0) {
            std::fprintf(stderr, "Failed to copy context from input to output stream codec context\n");
            goto end;
        }
        // A tag belongs to the input's container; zero lets the output muxer choose its own.
        st->codecpar->codec_tag = 0;
        st->time_base = in->time_base;
    }
    if (!(output->oformat->flags & AVFMT_NOFILE)) {
        if ((ret = avio_open(&output->pb, outputPath.c_str(), AVIO_FLAG_WRITE)) < 0) {
            std::fprintf(stderr, "Could not open output file '%s'", outputPath.c_str());
            goto end;
        }
    }
    if ((ret = avformat_write_header(output, nullptr)) < 0) {
        std::fprintf(stderr, "Error occurred when opening output file\n");
        goto end;
    }
    packet = av_packet_alloc();
    if (!packet) {
        ret = AVERROR(ENOMEM);
        goto end;
    }
    while ((ret = av_read_frame(input, packet)) >= 0) {
        // Reading can reveal streams that were not there when the output streams were created.
        // Their packets have no counterpart in the output and are dropped.
        if (packet->stream_index < 0 || unsigned(packet->stream_index) >= output->nb_streams) {
            av_packet_unref(packet);
            continue;
        }
        // Writing the header may change the time base requested above, so the output stream's
        // present value is used.
        av_packet_rescale_ts(packet, input->streams[packet->stream_index]->time_base,
                             output->streams[packet->stream_index]->time_base);
        // The byte position referred to the input file; -1 marks it as unknown.
        packet->pos = -1;
        ret = av_interleaved_write_frame(output, packet);
        av_packet_unref(packet);
        if (ret < 0) {
            std::fprintf(stderr, "Error muxing packet\n");
            break;
        }
    }
    {
        // The header has been written by now, so the trailer follows even after a write error.
        // That earlier error stays in ret; a trailer error replaces only a normal end of input.
        const int trailer = av_write_trailer(output);
        if (ret == AVERROR_EOF || ret >= 0) ret = trailer < 0 ? trailer : ret;
    }
// Reached by failures and by the normal path alike. The pointers start as null, so whatever was
// not yet created is skipped by the release calls.
end:
    av_packet_free(&packet);
    avformat_close_input(&input);
    if (output && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
    avformat_free_context(output);
    return ret >= 0 || ret == AVERROR_EOF;
}

// LensModel is consulted only when a Model tag exists with a small count; without Model the result
// is empty. The text is copied into the string before its tag is released.
std::string ExifModelReader::readCameraModel(std::string path) {
    std::string result;
    int code = 0;
    IfdTableArray* tables = readIfdTableArrayFromJPEGFile(path.c_str(), &code);
    if (!tables) return "";
    ExifTagInfo* model = findTagInfoInIfdTableArray(tables, EXIF_IFD_0TH, EXIF_TAG_MODEL);
    if (model) {
        if (model->count > kModelCalibrationCount) {
            if (!model->error && model->bytes) result = reinterpret_cast<const char*>(model->bytes);
        } else {
            ExifTagInfo* lens = findTagInfoInIfdTableArray(tables, EXIF_IFD_EXIF, EXIF_TAG_LENS_MODEL);
            if (lens && !lens->error && lens->bytes) result = reinterpret_cast<const char*>(lens->bytes);
            releaseTagInfo(lens);
        }
        releaseTagInfo(model);
    }
    releaseIfdTableArray(tables);
    return result;
}

}  // namespace KavoPanoPlayer
