/* Video output and overlays (picture buffers handed to the display). */
#ifndef KVSDL_VOUT_H
#define KVSDL_VOUT_H

#include <stdint.h>

#include "kvmedia/kvsdl/kvsdl_objclass.h"
#include "kvmedia/kvsdl/kvsdl_formats.h"
#include "kvmedia/kvsdl/kvsdl_mutex.h"
#include "platform/kv_colour.h"

#ifdef __cplusplus
extern "C" {
#endif

struct AVFrame;
struct AVBufferRef;

typedef struct SDL_VoutOverlay_Opaque SDL_VoutOverlay_Opaque;
typedef struct SDL_VoutOverlay SDL_VoutOverlay;

struct SDL_VoutOverlay {
    int32_t w;
    int32_t h;
    uint32_t format;      /* SDL_FCC_I420, SDL_FCC_NV12 or SDL_FCC_I4AL */
    int32_t planes;
    uint16_t *pitches;    /* 8 entries, inside the private record */
    uint8_t **pixels;     /* 8 entries, inside the private record */
    int32_t is_private;
    const SDL_Class *opaque_class;
    SDL_VoutOverlay_Opaque *opaque;
    kv_colour colour;     /* of the picture last filled in, which keeps its source's */

    void (*free_l)(SDL_VoutOverlay *overlay);
    int  (*lock)(SDL_VoutOverlay *overlay);
    int  (*unlock)(SDL_VoutOverlay *overlay);
    void (*unref)(SDL_VoutOverlay *overlay);
    int  (*func_fill_frame)(SDL_VoutOverlay *overlay, const struct AVFrame *frame);
};

typedef struct SDL_Vout_Opaque SDL_Vout_Opaque;
typedef struct SDL_Vout SDL_Vout;

struct SDL_Vout {
    SDL_mutex *mutex;
    SDL_Vout_Opaque *opaque;
    SDL_VoutOverlay *(*create_overlay)(int width, int height, int frame_format, SDL_Vout *vout);
    void (*free_l)(SDL_Vout *vout);
    int  (*display_overlay)(SDL_Vout *vout, SDL_VoutOverlay *overlay);
    uint32_t overlay_format;
};

/* Called on the display step with the output's mutex held. */
typedef int (*SDL_VoutDisplayHook)(void *userdata, SDL_VoutOverlay *overlay);

void SDL_VoutFree(SDL_Vout *vout);
void SDL_VoutFreeP(SDL_Vout **pvout);
int  SDL_VoutDisplayYUVOverlay(SDL_Vout *vout, SDL_VoutOverlay *overlay);
int  SDL_VoutSetOverlayFormat(SDL_Vout *vout, uint32_t overlay_format);

SDL_VoutOverlay *SDL_Vout_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout);
int  SDL_VoutFillFrameYUVOverlay(SDL_VoutOverlay *overlay, const struct AVFrame *frame);
int  SDL_VoutLockYUVOverlay(SDL_VoutOverlay *overlay);
int  SDL_VoutUnlockYUVOverlay(SDL_VoutOverlay *overlay);
void SDL_VoutUnrefYUVOverlay(SDL_VoutOverlay *overlay);
void SDL_VoutFreeYUVOverlay(SDL_VoutOverlay *overlay);

/* The desktop output: its display step hands each overlay to a hook. */
SDL_Vout *SDL_Vout_CreateWin(void);
void SDL_Vout_SetDisplayHook(void *userdata, SDL_Vout *vout, SDL_VoutDisplayHook hook);

/* FFmpeg overlays ("FFmpegVoutOverlay"): link decoded planes or convert into an own buffer. */
SDL_VoutOverlay *SDL_VoutFFmpeg_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout);
int  SDL_VoutFFmpeg_ConvertPicture(SDL_VoutOverlay *overlay, const struct AVFrame *frame);

/* During the display of an FFmpeg overlay: references on the buffers behind
 * its planes, stored in held[0..n-1]; n, or -1 (nothing taken). While the
 * caller keeps them, the planes stay alive and unchanged whatever the player
 * does with the overlay; av_buffer_unref on each lets them go, on any thread,
 * after the overlay is gone too. */
int  SDL_VoutHoldYUVOverlayPlanes(SDL_VoutOverlay *overlay, struct AVBufferRef **held, int max);

#ifdef __cplusplus
}
#endif

#endif
