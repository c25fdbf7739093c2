/* What a YUV picture's samples stand for: the matrix that turns them into
 * RGB and whether they use the full 0-255 range or the studio one (luma
 * 16-235, chroma 16-240). The player and the export read pictures by it,
 * so both show what FFmpeg's own conversion shows. A zeroed record is
 * BT.601 studio range, what an untagged picture is read as. */
#ifndef KV_COLOUR_H
#define KV_COLOUR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KV_COLOUR_BT601 = 0,  /* also SMPTE 170M and BT.470 BG */
    KV_COLOUR_BT709 = 1,
    KV_COLOUR_BT2020 = 2, /* non-constant luminance */
};

typedef struct kv_colour {
    int32_t matrix;     /* KV_COLOUR_* */
    int32_t full_range; /* 1: full range, 0: studio range */
} kv_colour;

struct AVFrame;
struct AVCodecParameters;
struct SwsContext;

/* A decoded picture's colours: its own tags, else the stream's (NULL: none),
 * else as FFmpeg's conversion reads an untagged picture: BT.601, studio
 * range, full range for the yuvj formats. */
kv_colour kv_colour_of_frame(const struct AVFrame *frame, const struct AVCodecParameters *stream);

/* The same from FFmpeg's tags and pixel format, as numbers. */
kv_colour kv_colour_of(int colorspace, int color_range, int pixel_format);

/* The pixel format to give FFmpeg's scaler for a picture: a yuvj format's
 * studio-named twin (the range then comes from kv_colour_keep_through).
 * The scaler renames yuvj formats inside, so a cached scaler asked for one
 * would be made anew for every picture. */
int kv_colour_scaler_format(int pixel_format);

/* Makes a scaler between YUV formats keep the picture's matrix and range
 * (it would otherwise turn a yuvj picture into studio range), so the
 * converted picture has the same colours as the source. Cheap when the
 * scaler already keeps them: call it before every conversion, as a cached
 * scaler may have been made anew. 0 or FFmpeg's negative error. */
int kv_colour_keep_through(struct SwsContext *scaler, kv_colour colour);

/* RGB of YUV samples scaled to 0-1: rgb = rows * (yuv - offset), the rows
 * for red, green and blue. */
static inline void kv_colour_to_rgb(kv_colour colour, float rows[9], float offset[3])
{
    double kr = 0.299, kb = 0.114;
    if (colour.matrix == KV_COLOUR_BT709) {
        kr = 0.2126;
        kb = 0.0722;
    } else if (colour.matrix == KV_COLOUR_BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    const double ys = colour.full_range ? 1.0 : 255.0 / 219.0;
    const double cs = colour.full_range ? 1.0 : 255.0 / 224.0;
    const double m[9] = {
        ys, 0.0, 2.0 * (1.0 - kr) * cs,
        ys, -2.0 * kb * (1.0 - kb) / kg * cs, -2.0 * kr * (1.0 - kr) / kg * cs,
        ys, 2.0 * (1.0 - kb) * cs, 0.0,
    };
    for (int i = 0; i < 9; ++i)
        rows[i] = (float)m[i];
    offset[0] = colour.full_range ? 0.0f : (float)(16.0 / 255.0);
    offset[1] = offset[2] = (float)(128.0 / 255.0);
}

#ifdef __cplusplus
}
#endif

#endif
