// Which matrix and range a decoded picture is read with: its own tags, the
// stream's where it has none, and for untagged pictures what FFmpeg's own
// conversion assumes.
#include "platform/kv_colour.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace {

// One row gives the tags on the frame, those on the stream and the matrix and range expected from
// them. The stream columns are set even when no stream is passed, and then have no effect.
struct TagCase {
    const char* what;
    AVPixelFormat format;
    AVColorSpace frameSpace;
    AVColorRange frameRange;
    bool stream;  // a stream record goes with the frame
    AVColorSpace streamSpace;
    AVColorRange streamRange;
    int matrix;
    int fullRange;
};

// With no matrix tag anywhere BT.601 is expected, and the range then depends on the format: full
// for yuvj, studio otherwise. An explicit range tag is stronger than the format, as the last row
// shows.
const TagCase kTagCases[] = {
    {"untagged", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, false, AVCOL_SPC_UNSPECIFIED,
     AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT601, 0},
    {"untagged yuvj", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, false,
     AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT601, 1},
    {"untagged yuvj 4:2:2", AV_PIX_FMT_YUVJ422P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, false,
     AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT601, 1},
    {"SMPTE 170M", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, false, AVCOL_SPC_UNSPECIFIED,
     AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT601, 0},
    {"BT.470 BG full range", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, false, AVCOL_SPC_UNSPECIFIED,
     AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT601, 1},
    {"BT.709", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, AVCOL_SPC_UNSPECIFIED,
     AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT709, 0},
    {"BT.2020 10-bit", AV_PIX_FMT_YUV420P10LE, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, false, AVCOL_SPC_UNSPECIFIED,
     AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT2020, 0},
    {"frame untagged, stream BT.709 full", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, true,
     AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, KV_COLOUR_BT709, 1},
    {"frame tags over the stream's", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, true,
     AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, KV_COLOUR_BT2020, 0},
    {"a studio tag on yuvj", AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, false,
     AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, KV_COLOUR_BT601, 0},
};

TEST(Colour, PicturesAreReadByTheirTagsThenTheStreamsThenAsFfmpegReadsUntaggedOnes)
{
    // One frame and one stream record serve all rows. That works because the loop sets each field
    // the table covers anew, and no picture memory is needed since only the format and tags
    // matter.
    AVFrame* frame = av_frame_alloc();
    AVCodecParameters* stream = avcodec_parameters_alloc();
    ASSERT_TRUE(frame && stream);
    for (const TagCase& c : kTagCases) {
        frame->format = c.format;
        frame->colorspace = c.frameSpace;
        frame->color_range = c.frameRange;
        stream->color_space = c.streamSpace;
        stream->color_range = c.streamRange;
        // A null stream stands for a picture that has only its own tags.
        const kv_colour got = kv_colour_of_frame(frame, c.stream ? stream : nullptr);
        EXPECT_EQ(got.matrix, c.matrix) << c.what;
        EXPECT_EQ(got.full_range, c.fullRange) << c.what;
    }
    av_frame_free(&frame);
    avcodec_parameters_free(&stream);
}

// A cached scaler turning pictures into 4:2:0 keeps their range, so the
// white of a full-range picture stays 255 and a studio one's 235, and it
// stays the same scaler from picture to picture (FFmpeg's scaler renames the
// yuvj formats inside and would otherwise be made anew for each).
TEST(Colour, AScalerKeepsTheRangeAndIsKeptFromPictureToPicture)
{
    // Covers yuvj and plain formats, both ranges and a depth above 8 bits, as the range may come
    // from the format's name or only from the colour passed along.
    const struct {
        const char* what;
        AVPixelFormat format;
        kv_colour colour;
    } cases[] = {
        {"yuvj 4:2:2", AV_PIX_FMT_YUVJ422P, {KV_COLOUR_BT601, 1}},
        {"yuvj 4:4:4", AV_PIX_FMT_YUVJ444P, {KV_COLOUR_BT709, 1}},
        {"full-range 4:2:2", AV_PIX_FMT_YUV422P, {KV_COLOUR_BT709, 1}},
        {"studio 4:2:2", AV_PIX_FMT_YUV422P, {KV_COLOUR_BT601, 0}},
        {"full-range 10-bit 4:2:0", AV_PIX_FMT_YUV420P10LE, {KV_COLOUR_BT2020, 1}},
    };
    const int w = 32, h = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
        // Samples deeper than 8 bits are scaled up by the extra bits: for 10-bit the shift is 2,
        // so white becomes 255 << 2 = 1020 in full range or 235 << 2 = 940 in studio range, and
        // neutral chroma 512.
        const int shift = d->comp[0].depth - 8;
        AVFrame* in = av_frame_alloc();
        in->format = c.format;
        in->width = w;
        in->height = h;
        ASSERT_EQ(av_frame_get_buffer(in, 0), 0);
        for (int p = 0; p < 3; ++p) {
            // Chroma sizes come from the format's descriptor and round up, so 4:2:2, 4:4:4 and
            // 4:2:0 share one fill loop.
            const int rows = p == 0 ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
            const int samples = p == 0 ? w : AV_CEIL_RSHIFT(w, d->log2_chroma_w);
            const int value = (p == 0 ? (c.colour.full_range ? 255 : 235) : 128) << shift;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < samples; ++x) {
                    // Line sizes are in bytes even for two-byte samples, so the row is found
                    // through a byte pointer and cast only afterwards.
                    uint8_t* row = in->data[p] + static_cast<ptrdiff_t>(y) * in->linesize[p];
                    if (shift)
                        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
                    else
                        row[x] = static_cast<uint8_t>(value);
                }
        }
        // A 32x16 picture in 4:2:0 needs 512 + 128 + 128 = 768 bytes. The buffer has 1280, leaving
        // room for writes past the last row.
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2 + 256);
        uint8_t* planes[4] = {out.data(), out.data() + w * h, out.data() + w * h + w * h / 4, nullptr};
        const int lines[4] = {w, w / 2, w / 2, 0};
        SwsContext* scaler = nullptr;
        for (int picture = 0; picture < 3; ++picture) {
            // The cached call returns the context it was given if all parameters match; otherwise
            // it frees that one and makes another. The format is mapped first so that the
            // comparison still matches on the second picture.
            SwsContext* next = sws_getCachedContext(scaler, w, h,
                                                    static_cast<AVPixelFormat>(kv_colour_scaler_format(c.format)), w,
                                                    h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            ASSERT_NE(next, nullptr);
            if (picture > 0)
                EXPECT_EQ(next, scaler) << "picture " << picture;
            // Taken over on each round, because the old pointer is no longer valid if the context
            // was replaced.
            scaler = next;
            ASSERT_EQ(kv_colour_keep_through(scaler, c.colour), 0);
            sws_scale(scaler, in->data, in->linesize, 0, h, planes, lines);
            // Samples the middle of the picture, row 8 and column 16. A conversion between the
            // ranges would move white from 255 to 235 or back, far beyond the tolerance of 1.
            EXPECT_NEAR(out[static_cast<size_t>(h / 2) * w + w / 2], c.colour.full_range ? 255 : 235, 1);
            // The same spot in the first chroma plane, which starts after the 512 luma bytes. It
            // has to stay neutral.
            EXPECT_NEAR(out[w * h + (h / 4) * (w / 2) + w / 4], 128, 1);
        }
        sws_freeContext(scaler);
        av_frame_free(&in);
    }
}

}  // namespace
