/*
 * Forwards calls on outputs and overlays to the function pointers stored in them, so callers need
 * not know which implementation they hold. Each wrapper first checks the object and, where it
 * forwards, the pointer; a missing one yields -1 or NULL, or does nothing in the void functions.
 * No lock is taken here, so any locking is up to the implementation behind the pointer.
 */
#include "kvmedia/kvsdl/kvsdl_vout.h"

#include <stdlib.h>

void SDL_VoutFree(SDL_Vout *vout)
{
    if (!vout)
        return;
    /* An object without its own free_l must be a plain malloc'd block: nothing its members point
       to is released. */
    if (vout->free_l)
        vout->free_l(vout);
    else
        free(vout);
}

void SDL_VoutFreeP(SDL_Vout **pvout)
{
    if (!pvout)
        return;
    /* An already empty *pvout is fine, so calling this twice on the same variable is harmless. */
    SDL_VoutFree(*pvout);
    *pvout = NULL;
}

int SDL_VoutDisplayYUVOverlay(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    if (vout && overlay && vout->display_overlay)
        return vout->display_overlay(vout, overlay);
    return -1;
}

int SDL_VoutSetOverlayFormat(SDL_Vout *vout, uint32_t overlay_format)
{
    if (!vout)
        return -1;
    vout->overlay_format = overlay_format;
    return 0;
}

SDL_VoutOverlay *SDL_Vout_CreateOverlay(int width, int height, int frame_format, SDL_Vout *vout)
{
    if (vout && vout->create_overlay)
        return vout->create_overlay(width, height, frame_format, vout);
    return NULL;
}

int SDL_VoutFillFrameYUVOverlay(SDL_VoutOverlay *overlay, const struct AVFrame *frame)
{
    if (!overlay || !overlay->func_fill_frame)
        return -1;
    return overlay->func_fill_frame(overlay, frame);
}

int SDL_VoutLockYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (!overlay || !overlay->lock)
        return -1;
    return overlay->lock(overlay);
}

int SDL_VoutUnlockYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (!overlay || !overlay->unlock)
        return -1;
    return overlay->unlock(overlay);
}

void SDL_VoutUnrefYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (overlay && overlay->unref)
        overlay->unref(overlay);
}

void SDL_VoutFreeYUVOverlay(SDL_VoutOverlay *overlay)
{
    if (!overlay)
        return;
    if (overlay->free_l)
        overlay->free_l(overlay);
    else
        free(overlay);
}
