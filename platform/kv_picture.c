/*
 * Lays out, allocates and packs pictures whose planes share one memory block, each followed by
 * padding. Sizes come from FFmpeg's image helpers, either for padded rows worked out here or for
 * row sizes given by the caller. The size functions and the fill functions go through the same
 * layout steps, so a block of the reported size holds what is then laid in it. The alloc functions
 * join the two, and packing later closes the gaps in place.
 */
#include "platform/kv_picture.h"

#include <string.h>

#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>

/* For whole numbers: x = 100, a = 64 gives 163 / 64 * 64 = 128. x + a - 1 must not overflow. */
#define ALIGN_UP(x, a) (((x) + (a) - 1) / (a) * (a))

/* Plane sizes of a picture with the given rows; 0 on success. */
static int plane_sizes(size_t sizes[4], int format, int height, const int linesize[4])
{
    /* The width is not known here, so 1 stands in and only the height is really tested. */
    if (height <= 0 || av_image_check_size(1, (unsigned)height, 0, NULL) < 0)
        return AVERROR(EINVAL);
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i) {
        /* Rows stored bottom-up (negative sizes) are refused. */
        if (linesize[i] < 0)
            return AVERROR(EINVAL);
        lines[i] = linesize[i];
    }
    const int ret = av_image_fill_plane_sizes(sizes, (enum AVPixelFormat)format, height, lines);
    return ret < 0 ? ret : 0;
}

/* Row sizes and plane sizes of the padded layout. */
static int padded_layout(int linesize[4], size_t sizes[4], int format, int width, int height)
{
    if (width <= 0 || height <= 0 || av_image_check_size((unsigned)width, (unsigned)height, 0, NULL) < 0)
        return AVERROR(EINVAL);
    /* Rows of a whole number of 64-pixel blocks: a vector block started at
     * the last pixel still ends inside its row. */
    const int ret = av_image_fill_linesizes(linesize, (enum AVPixelFormat)format, ALIGN_UP(width, KV_PICTURE_ALIGN));
    if (ret < 0)
        return ret;
    for (int i = 0; i < 4; ++i) {
        /* Tested before rounding up, which could otherwise overflow an int. */
        if (linesize[i] > INT32_MAX - KV_PICTURE_ALIGN)
            return AVERROR(EINVAL);
        linesize[i] = ALIGN_UP(linesize[i], KV_PICTURE_ALIGN);
    }
    return plane_sizes(sizes, format, height, linesize);
}

/* Bytes for all planes with their padding. 0 means no planes or an overflow, and callers treat it
   as an error. */
static size_t block_size(const size_t sizes[4])
{
    size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        if (!sizes[i])
            continue;
        const size_t plane = ALIGN_UP(sizes[i] + KV_PICTURE_PADDING, KV_PICTURE_ALIGN);
        /* Unsigned sums wrap to a smaller value, which is how an overflow shows. */
        if (plane < sizes[i] || total + plane < total)
            return 0;
        total += plane;
    }
    return total;
}

/* Must step exactly as block_size counts, or planes would run past the block. The first plane sits
   at the block's start, so data[0] is the pointer to free. */
static void lay_planes(uint8_t *data[4], uint8_t *block, const size_t sizes[4])
{
    size_t offset = 0;
    for (int i = 0; i < 4; ++i) {
        data[i] = NULL;
        if (!sizes[i])
            continue;
        data[i] = block + offset;
        offset += ALIGN_UP(sizes[i] + KV_PICTURE_PADDING, KV_PICTURE_ALIGN);
    }
}

size_t kv_picture_size(int format, int width, int height)
{
    int linesize[4];
    size_t sizes[4];
    if (padded_layout(linesize, sizes, format, width, height) < 0)
        return 0;
    return block_size(sizes);
}

size_t kv_picture_size_lines(int format, int height, const int linesize[4])
{
    size_t sizes[4];
    if (plane_sizes(sizes, format, height, linesize) < 0)
        return 0;
    return block_size(sizes);
}

/* The caller keeps the block, which needs at least kv_picture_size bytes for the same format and
   size. On failure all pointers and row sizes are zeroed. */
int kv_picture_fill(uint8_t *data[4], int linesize[4], uint8_t *block, int format, int width, int height)
{
    size_t sizes[4];
    memset(data, 0, 4 * sizeof(*data));
    const int ret = padded_layout(linesize, sizes, format, width, height);
    if (ret < 0 || !block) {
        memset(linesize, 0, 4 * sizeof(*linesize));
        return ret < 0 ? ret : AVERROR(EINVAL);
    }
    lay_planes(data, block, sizes);
    return 0;
}

int kv_picture_fill_lines(uint8_t *data[4], const int linesize[4], uint8_t *block, int format, int height)
{
    size_t sizes[4];
    memset(data, 0, 4 * sizeof(*data));
    const int ret = plane_sizes(sizes, format, height, linesize);
    if (ret < 0 || !block)
        return ret < 0 ? ret : AVERROR(EINVAL);
    lay_planes(data, block, sizes);
    return 0;
}

int kv_picture_alloc(uint8_t *data[4], int linesize[4], int format, int width, int height)
{
    memset(data, 0, 4 * sizeof(*data));
    memset(linesize, 0, 4 * sizeof(*linesize));
    const size_t size = kv_picture_size(format, width, height);
    if (!size)
        return AVERROR(EINVAL);
    /* Zeroed, so padding and unwritten samples have known values. */
    uint8_t *block = av_mallocz(size);
    if (!block)
        return AVERROR(ENOMEM);
    const int ret = kv_picture_fill(data, linesize, block, format, width, height);
    if (ret < 0)
        av_free(block);
    return ret;
}

int kv_picture_alloc_lines(uint8_t *data[4], const int linesize[4], int format, int height)
{
    memset(data, 0, 4 * sizeof(*data));
    const size_t size = kv_picture_size_lines(format, height, linesize);
    if (!size)
        return AVERROR(EINVAL);
    uint8_t *block = av_mallocz(size);
    if (!block)
        return AVERROR(ENOMEM);
    const int ret = kv_picture_fill_lines(data, linesize, block, format, height);
    if (ret < 0)
        av_free(block);
    return ret;
}

void kv_picture_free(void *block) { av_free(block); }

/* Removes row padding and the gaps between planes in place, updating data and linesize. The planes
   must lie in ascending order in one block, as lay_planes puts them, with rows no shorter than the
   tight ones. The block itself is neither shrunk nor moved. */
int kv_picture_pack(uint8_t *data[4], int linesize[4], int format, int width, int height)
{
    int tight[4];
    int ret = av_image_fill_linesizes(tight, (enum AVPixelFormat)format, width);
    if (ret < 0)
        return ret;
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get((enum AVPixelFormat)format);
    if (!desc)
        return AVERROR(EINVAL);
    uint8_t *to = data[0];
    for (int i = 0; i < 4 && data[i]; ++i) {
        /* Only planes 1 and 2 are subsampled, rounding up: 5 rows with a shift of 1 give 3. */
        const int rows = (i == 1 || i == 2) ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
        /* Every plane moves towards the start of the block, never past
         * bytes not yet moved. */
        uint8_t *from = data[i];
        data[i] = to;
        for (int y = 0; y < rows; ++y) {
            /* Source and target may overlap: with 128-byte rows packed to 100, row 1 moves down by
               just 28 bytes, so memcpy would not do. */
            memmove(to, from, (size_t)tight[i]);
            to += tight[i];
            from += linesize[i];
        }
        /* Changed only after the rows are moved, as the loop steps by the old size. */
        linesize[i] = tight[i];
    }
    return 0;
}
