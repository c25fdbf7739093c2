/*
 * Works out which YUV matrix and value range a picture uses and makes FFmpeg's scaler keep both.
 * kv_colour_of_frame fills gaps in the frame's tags from the stream and hands them to
 * kv_colour_of, which settles a range still unknown from the pixel format. kv_colour_keep_through
 * then applies such a result to a scaler.
 */
#include "platform/kv_colour.h"

#include <errno.h>
#include <string.h>

#include <libavcodec/codec_par.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>

/* Maps the full-range J formats to their plain twins, which drops the range from the format: take
   the colour from the original format, not from the one returned here. */
int kv_colour_scaler_format(int pixel_format)
{
    switch (pixel_format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return pixel_format;
    }
}

static int is_full_range_format(int pixel_format)
{
    switch (pixel_format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return 1;
    default:
        return 0;
    }
}

kv_colour kv_colour_of(int colorspace, int color_range, int pixel_format)
{
    /* BT.601 is the answer for every colour space not named below, the unspecified one included. */
    kv_colour c = {KV_COLOUR_BT601, 0};
    switch (colorspace) {
    case AVCOL_SPC_BT709:
        c.matrix = KV_COLOUR_BT709;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: /* FFmpeg's scaler reads it with the same matrix */
        c.matrix = KV_COLOUR_BT2020;
        break;
    default:
        break;
    }
    if (color_range == AVCOL_RANGE_UNSPECIFIED)
        c.full_range = is_full_range_format(pixel_format);
    else
        c.full_range = color_range == AVCOL_RANGE_JPEG;
    return c;
}

kv_colour kv_colour_of_frame(const AVFrame *frame, const AVCodecParameters *stream)
{
    if (!frame)
        return kv_colour_of(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AV_PIX_FMT_NONE);
    int space = frame->colorspace;
    int range = frame->color_range;
    if (stream && space == AVCOL_SPC_UNSPECIFIED)
        space = stream->color_space;
    if (stream && range == AVCOL_RANGE_UNSPECIFIED)
        range = stream->color_range;
    return kv_colour_of(space, range, frame->format);
}

static int sws_matrix_of(kv_colour colour)
{
    switch (colour.matrix) {
    case KV_COLOUR_BT709:
        return SWS_CS_ITU709;
    case KV_COLOUR_BT2020:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU601;
    }
}

int kv_colour_keep_through(struct SwsContext *scaler, kv_colour colour)
{
    if (!scaler)
        return AVERROR(EINVAL);
    const int *table = sws_getCoefficients(sws_matrix_of(colour));
    const int full = colour.full_range ? 1 : 0;
    int *src_table, *dst_table, src_full, dst_full, brightness, contrast, saturation;
    /* A scaler that already has the right tables and ranges on both sides is left alone; if its
       details cannot be read, they are set. */
    if (sws_getColorspaceDetails(scaler, &src_table, &src_full, &dst_table, &dst_full, &brightness, &contrast,
                                 &saturation) >= 0 &&
        src_full == full && dst_full == full && !memcmp(src_table, table, 4 * sizeof(int)) &&
        !memcmp(dst_table, table, 4 * sizeof(int)))
        return 0;
    /* The same table and range on both sides keep the scaler from converting between matrices or
       ranges; 1 << 16 is 1.0 in fixed point, for neutral contrast and saturation. */
    return sws_setColorspaceDetails(scaler, table, full, table, full, 0, 1 << 16, 1 << 16);
}
