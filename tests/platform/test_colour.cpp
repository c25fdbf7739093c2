// Which matrix and range a decoded picture is read with: its own tags, the
// stream's where it has none, and for untagged pictures what FFmpeg's own
// conversion assumes.
#include "platform/kv_colour.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
}

namespace {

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
    AVFrame* frame = av_frame_alloc();
    AVCodecParameters* stream = avcodec_parameters_alloc();
    ASSERT_TRUE(frame && stream);
    for (const TagCase& c : kTagCases) {
        frame->format = c.format;
        frame->colorspace = c.frameSpace;
        frame->color_range = c.frameRange;
        stream->color_space = c.streamSpace;
        stream->color_range = c.streamRange;
        const kv_colour got = kv_colour_of_frame(frame, c.stream ? stream : nullptr);
        EXPECT_EQ(got.matrix, c.matrix) << c.what;
        EXPECT_EQ(got.full_range, c.fullRange) << c.what;
    }
    av_frame_free(&frame);
    avcodec_parameters_free(&stream);
}

}  // namespace
