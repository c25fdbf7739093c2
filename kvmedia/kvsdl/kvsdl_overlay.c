/* FFmpeg overlays: link the decoded frame's planes when the format matches,
 * otherwise convert once per frame into a buffer owned by the overlay. The
 * display may hold a shown overlay's planes past the hand-over
 * (SDL_VoutHoldYUVOverlayPlanes): a held decoded frame stays out of the
 * decoder's reuse, and a held own buffer is left alone by the next
 * conversion, which takes another one from the overlay's pool. */
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>

#include "kvmedia/kvsdl/kvsdl_vout.h"
#include "platform/kv_colour.h"
#include "platform/kv_picture.h"
#include "kvmedia/kvsdl/kvprint.h"

#define OVERLAY_MAX_PLANES 8

struct SDL_VoutOverlay_Opaque {
    SDL_mutex *mutex;
    AVFrame *managed_frame;
    AVBufferRef *frame_buffer;
    AVBufferPool *buffer_pool; /* own buffers; more than one only while the display holds one */
    int planes;
    AVFrame *linked_frame;
    uint16_t pitches[OVERLAY_MAX_PLANES];
    uint8_t *pixels[OVERLAY_MAX_PLANES];
    int no_neon_warned;
    struct SwsContext *img_convert_ctx;
    int sws_flags;
    int prefer_es2; /* the output asked for "_ES2" when the overlay was made */
};

static const SDL_Class g_vout_overlay_ffmpeg_class = {
    .name = "FFmpegVoutOverlay",
};

static void fourcc_text(uint32_t fourcc, char out[5])
{
    memcpy(out, &fourcc, 4);
    out[4] = '\0';
}

static uint32_t fourcc_for_frame_format(int frame_format, int prefer_es2)
{
    if (frame_format == AV_PIX_FMT_NV12)
        return prefer_es2 ? SDL_FCC_I420 : SDL_FCC_NV12;
    if (frame_format == AV_PIX_FMT_YUV444P10LE)
        return SDL_FCC_I4AL;
    return SDL_FCC_I420;
}

/* Buffer format and plane count of a fourcc; -1 when it is unknown. */
static int buffer_format_of(uint32_t fourcc, int *planes)
{
    switch (fourcc) {
    case SDL_FCC_NV12:
        *planes = 2;
        return AV_PIX_FMT_NV12;
    case SDL_FCC_I4AL:
        *planes = 3;
        return AV_PIX_FMT_YUV444P10LE;
    case SDL_FCC_I420:
        *planes = 3;
        return AV_PIX_FMT_YUV420P;
    default:
        return -1;
    }
}

static void overlay_fill(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    for (int i = 0; i < OVERLAY_MAX_PLANES; ++i) {
        opaque->pixels[i] = frame->data[i];
        opaque->pitches[i] = (uint16_t)frame->linesize[i];
    }
}

/* Sets up the managed frame for a fourcc: geometry and line sizes, no buffer. */
static int overlay_setup_managed_frame(SDL_VoutOverlay *overlay, uint32_t fourcc)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    int planes = 0;
    int buffer_format = buffer_format_of(fourcc, &planes);
    if (buffer_format < 0)
        return -1;
    AVFrame *managed = opaque->managed_frame;
    av_frame_unref(managed);
    int buffer_width = FFALIGN(overlay->w, 16);
    managed->format = buffer_format;
    managed->width = buffer_width;
    managed->height = overlay->h;
    if (av_image_fill_linesizes(managed->linesize, buffer_format, buffer_width) < 0)
        return -1;
    overlay->format = fourcc;
    overlay->planes = planes;
    opaque->planes = planes;
    overlay_fill(overlay, managed);
    return 0;
}

static int overlay_lock(SDL_VoutOverlay *overlay)
{
    return SDL_LockMutex(overlay->opaque->mutex);
}

static int overlay_unlock(SDL_VoutOverlay *overlay)
{
    return SDL_UnlockMutex(overlay->opaque->mutex);
}

static void overlay_free_l(SDL_VoutOverlay *overlay)
{
    kv_printf("SDL_Overlay(ffmpeg): overlay_free_l(%p)\n", (void *)overlay);
    if (!overlay)
        return;
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    if (opaque) {
        sws_freeContext(opaque->img_convert_ctx);
        av_frame_free(&opaque->managed_frame);
        if (opaque->linked_frame) {
            av_frame_unref(opaque->linked_frame);
            av_frame_free(&opaque->linked_frame);
        }
        av_buffer_unref(&opaque->frame_buffer);
        /* Buffers the display still holds are freed when it lets them go. */
        av_buffer_pool_uninit(&opaque->buffer_pool);
        SDL_DestroyMutexP(&opaque->mutex);
        memset(opaque, 0, sizeof(*opaque));
        free(opaque);
    }
    memset(overlay, 0, sizeof(*overlay));
    free(overlay);
}

static AVFrame *opaque_obtain_managed_frame_buffer(SDL_VoutOverlay_Opaque *opaque)
{
    /* Reused while nobody else holds it: the display may still upload the
     * last picture converted into it. */
    if (opaque->frame_buffer && av_buffer_is_writable(opaque->frame_buffer))
        return opaque->managed_frame;
    av_buffer_unref(&opaque->frame_buffer);
    AVFrame *managed = opaque->managed_frame;
    /* The rows keep their pitch; the planes get the spare bytes the scaler
     * writes past a row's end. */
    if (av_image_fill_linesizes(managed->linesize, managed->format, managed->width) < 0)
        return NULL;
    if (!opaque->buffer_pool) {
        size_t size = kv_picture_size_lines(managed->format, managed->height, managed->linesize);
        if (!size)
            return NULL;
        opaque->buffer_pool = av_buffer_pool_init(size, av_buffer_allocz);
        if (!opaque->buffer_pool)
            return NULL;
    }
    AVBufferRef *buffer = av_buffer_pool_get(opaque->buffer_pool);
    if (!buffer)
        return NULL;
    if (kv_picture_fill_lines(managed->data, managed->linesize, buffer->data, managed->format,
                              managed->height) < 0) {
        av_buffer_unref(&buffer);
        return NULL;
    }
    opaque->frame_buffer = buffer;
    return managed;
}

/* Never faster than the scaler here: always declines. */
static int image_convert(int width, int height, int dst_format, uint8_t **dst_data, int *dst_linesize,
                         int src_format, const uint8_t **src_data, const int *src_linesize)
{
    (void)width; (void)height; (void)dst_format; (void)dst_data; (void)dst_linesize;
    (void)src_format; (void)src_data; (void)src_linesize;
    return -1;
}

/* Whether every plane's line size can be handed on as a 16-bit pitch: a
 * bottom-up picture (negative line sizes) or a huge one would wrap. */
static int pitches_can_hold(const int *linesize, uint8_t *const *data)
{
    for (int i = 0; i < OVERLAY_MAX_PLANES; ++i) {
        if (data[i] && (linesize[i] < 0 || linesize[i] > UINT16_MAX))
            return 0;
    }
    return 1;
}

SDL_VoutOverlay *SDL_VoutFFmpeg_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout)
{
    int prefer_es2 = vout && vout->overlay_format == SDL_FCC__ES2;
    uint32_t fourcc = fourcc_for_frame_format(frame_format, prefer_es2);
    char text[5];
    fourcc_text(fourcc, text);
    kv_printf("SDL_VoutFFmpeg_CreateOverlay(w=%d, h=%d, fmt=%.4s(0x%x, dp=%p)\n",
           width, height, text, fourcc, (void *)vout);

    SDL_VoutOverlay *overlay = (SDL_VoutOverlay *)calloc(1, sizeof(SDL_VoutOverlay));
    SDL_VoutOverlay_Opaque *opaque = (SDL_VoutOverlay_Opaque *)calloc(1, sizeof(SDL_VoutOverlay_Opaque));
    if (!overlay || !opaque) {
        kv_printf("overlay allocation failed\n");
        free(overlay);
        free(opaque);
        return NULL;
    }
    overlay->opaque = opaque;
    opaque->mutex = SDL_CreateMutex();
    if (!opaque->mutex) {
        kv_printf("overlay allocation failed\n");
        overlay_free_l(overlay);
        return NULL;
    }
    opaque->sws_flags = SWS_BILINEAR;
    opaque->prefer_es2 = prefer_es2;
    overlay->opaque_class = &g_vout_overlay_ffmpeg_class;
    overlay->format = fourcc;
    overlay->pitches = opaque->pitches;
    overlay->pixels = opaque->pixels;
    overlay->w = width;
    overlay->h = height;
    overlay->free_l = overlay_free_l;
    overlay->lock = overlay_lock;
    overlay->unlock = overlay_unlock;
    overlay->func_fill_frame = SDL_VoutFFmpeg_ConvertPicture;

    int planes = 0;
    if (buffer_format_of(fourcc, &planes) < 0) {
        kv_printf("SDL_VoutFFmpeg_CreateOverlay(...): unknown format %.4s(0x%x)\n", text, fourcc);
        overlay_free_l(overlay);
        return NULL;
    }

    opaque->managed_frame = av_frame_alloc();
    opaque->linked_frame = av_frame_alloc();
    if (!opaque->managed_frame || !opaque->linked_frame ||
        overlay_setup_managed_frame(overlay, fourcc) < 0) {
        kv_printf("overlay->opaque->frame allocation failed\n");
        overlay_free_l(overlay);
        return NULL;
    }
    return overlay;
}

/* The picture format changed under an overlay whose layout cannot take it:
 * rebuild the overlay for the new format instead of misreading the planes. */
static int overlay_reallocate_l(SDL_VoutOverlay *overlay, uint32_t fourcc)
{
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    sws_freeContext(opaque->img_convert_ctx);
    opaque->img_convert_ctx = NULL;
    av_buffer_unref(&opaque->frame_buffer);
    av_buffer_pool_uninit(&opaque->buffer_pool);
    opaque->no_neon_warned = 0;
    return overlay_setup_managed_frame(overlay, fourcc);
}

int SDL_VoutFFmpeg_ConvertPicture(SDL_VoutOverlay *overlay, const AVFrame *frame)
{
    assert(overlay && "overlay");
    if (!overlay || !frame)
        return -1;
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    av_frame_unref(opaque->linked_frame);
    /* The decoder gave the frame the stream's tags where it has none. */
    const kv_colour colour = kv_colour_of_frame(frame, NULL);

    if (overlay->format == SDL_FCC_NV12 && frame->format != AV_PIX_FMT_NV12) {
        if (overlay_reallocate_l(overlay, fourcc_for_frame_format(frame->format, opaque->prefer_es2)) < 0)
            return -1;
    }

    int use_linked = 0;
    int dst_format;
    switch (overlay->format) {
    case SDL_FCC_I420:
        dst_format = AV_PIX_FMT_YUV420P;
        use_linked = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P;
        break;
    case SDL_FCC_NV12:
        dst_format = AV_PIX_FMT_NV12;
        use_linked = 1;
        break;
    case SDL_FCC_I4AL:
        dst_format = AV_PIX_FMT_YUV444P10LE;
        use_linked = frame->format == AV_PIX_FMT_YUV444P10LE;
        break;
    default: {
        char text[5];
        fourcc_text(overlay->format, text);
        kv_printf("SDL_VoutFFmpeg_ConvertPicture: unexpected overlay format %s(%d)\n", text, (int)overlay->format);
        return -1;
    }
    }

    // Such frames are converted into the overlay's own rows, top-down.
    if (use_linked && !pitches_can_hold(frame->linesize, frame->data))
        use_linked = 0;

    if (use_linked) {
        if (av_frame_ref(opaque->linked_frame, frame) < 0)
            return -1;
        overlay_fill(overlay, opaque->linked_frame);
        overlay->colour = colour;
        return 0;
    }

    AVFrame *managed = opaque_obtain_managed_frame_buffer(opaque);
    if (!managed) {
        kv_printf("OOM in opaque_obtain_managed_frame_buffer\n");
        return -1;
    }
    if (!pitches_can_hold(managed->linesize, managed->data)) {
        kv_printf("SDL_VoutFFmpeg_ConvertPicture: overlay rows of %d bytes cannot be described\n",
                  managed->linesize[0]);
        return -1;
    }
    overlay_fill(overlay, managed);

    /* The buffer is sized for the overlay; a larger picture would overrun it. */
    if (frame->width <= 0 || frame->height <= 0 ||
        frame->width > managed->width || frame->height > managed->height) {
        kv_printf("SDL_VoutFFmpeg_ConvertPicture: frame %dx%d does not fit overlay %dx%d\n",
               frame->width, frame->height, overlay->w, overlay->h);
        return -1;
    }

    uint8_t *dst_data[OVERLAY_MAX_PLANES] = {0};
    int dst_linesize[OVERLAY_MAX_PLANES] = {0};
    for (int i = 0; i < overlay->planes && i < OVERLAY_MAX_PLANES; ++i) {
        dst_data[i] = overlay->pixels[i];
        dst_linesize[i] = overlay->pitches[i];
    }

    if (image_convert(frame->width, frame->height, dst_format, dst_data, dst_linesize,
                      frame->format, (const uint8_t **)frame->data, frame->linesize) < 0) {
        opaque->img_convert_ctx = sws_getCachedContext(opaque->img_convert_ctx,
                                                       frame->width, frame->height,
                                                       kv_colour_scaler_format(frame->format),
                                                       frame->width, frame->height, dst_format,
                                                       opaque->sws_flags, NULL, NULL, NULL);
        if (!opaque->img_convert_ctx) {
            kv_printf("sws_getCachedContext failed\n");
            return -1;
        }
        /* The converted picture keeps the source's matrix and range. */
        if (kv_colour_keep_through(opaque->img_convert_ctx, colour) < 0)
            kv_printf("SDL_VoutFFmpeg_ConvertPicture: the scaler cannot keep the picture's range\n");
        sws_scale(opaque->img_convert_ctx, (const uint8_t *const *)frame->data, frame->linesize,
                  0, frame->height, dst_data, dst_linesize);

        if (!opaque->no_neon_warned) {
            opaque->no_neon_warned = 1;
            kv_printf("non-neon image convert %s -> %s\n",
                   av_get_pix_fmt_name(frame->format), av_get_pix_fmt_name(dst_format));
        }
    }
    overlay->colour = colour;
    return 0;
}

int SDL_VoutHoldYUVOverlayPlanes(SDL_VoutOverlay *overlay, struct AVBufferRef **held, int max)
{
    if (!overlay || !held || max <= 0 || overlay->opaque_class != &g_vout_overlay_ffmpeg_class || !overlay->opaque)
        return -1;
    SDL_VoutOverlay_Opaque *opaque = overlay->opaque;
    AVBufferRef *const *owners = NULL;
    int count = 0;
    AVBufferRef *own[1] = {opaque->frame_buffer};
    if (opaque->linked_frame && opaque->linked_frame->buf[0] && opaque->pixels[0] == opaque->linked_frame->data[0]) {
        owners = opaque->linked_frame->buf;
        while (count < AV_NUM_DATA_POINTERS && owners[count])
            count++;
    } else if (opaque->frame_buffer && opaque->pixels[0] == opaque->managed_frame->data[0]) {
        owners = own;
        count = 1;
    }
    if (!owners || count > max)
        return -1;
    for (int i = 0; i < count; ++i) {
        held[i] = av_buffer_ref(owners[i]);
        if (!held[i]) {
            while (i-- > 0)
                av_buffer_unref(&held[i]);
            return -1;
        }
    }
    return count;
}
