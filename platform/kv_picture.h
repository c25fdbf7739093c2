/* Picture buffers that FFmpeg's scaler or a decoder may write into.
 *
 * The scaler's vector code writes whole blocks of pixels and so runs past
 * the end of a row (and of the last row) for many widths. A buffer laid out
 * here has rows padded to a multiple of KV_PICTURE_ALIGN bytes and wide
 * enough for the widest block, starts on that alignment, and has
 * KV_PICTURE_PADDING spare bytes after every plane. Memory made by
 * kv_picture_alloc comes from FFmpeg's allocator: release it with
 * kv_picture_free (av_free). */
#ifndef KV_PICTURE_H
#define KV_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_PICTURE_ALIGN 64
#define KV_PICTURE_PADDING 64

/* Bytes a buffer for the picture needs (format is an AVPixelFormat);
 * 0 for an invalid format or size. */
size_t kv_picture_size(int format, int width, int height);

/* Lays the planes of the picture over block (kv_picture_size bytes).
 * 0 on success, a negative AVERROR otherwise. */
int kv_picture_fill(uint8_t *data[4], int linesize[4], uint8_t *block, int format, int width, int height);

/* The same for rows the caller has chosen (each at least a row of the
 * picture, e.g. rounded to a pitch of its own): the planes still start
 * aligned and keep KV_PICTURE_PADDING spare bytes after each. */
size_t kv_picture_size_lines(int format, int height, const int linesize[4]);
int kv_picture_fill_lines(uint8_t *data[4], const int linesize[4], uint8_t *block, int format, int height);

/* A zero-filled block for the picture with its planes laid over it;
 * data[0] is the block. 0 on success, a negative AVERROR otherwise (data
 * and linesize are then cleared). */
int kv_picture_alloc(uint8_t *data[4], int linesize[4], int format, int width, int height);

/* The same with rows the caller has chosen, as kv_picture_fill_lines. */
int kv_picture_alloc_lines(uint8_t *data[4], const int linesize[4], int format, int height);

/* Releases a block of kv_picture_alloc or kv_picture_alloc_lines (null is fine). */
void kv_picture_free(void *block);

/* Moves the planes, in place, to rows of exactly the picture's width one
 * after another from data[0] (the layout av_image_fill_arrays gives with
 * alignment 1), and updates data and linesize to match. 0 on success. */
int kv_picture_pack(uint8_t *data[4], int linesize[4], int format, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
