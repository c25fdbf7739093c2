/* The desktop video output: every displayed overlay goes to a hook. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvmedia/kvsdl/kvsdl_vout.h"
#include "kvmedia/kvsdl/kvprint.h"

/* The pair is written and read under the output's mutex, so a hook is not called with the userdata
   of another. */
struct SDL_Vout_Opaque {
    void *userdata;
    SDL_VoutDisplayHook display_hook;
};

/* Creation holds the same mutex as display, so it waits while a hook is running on this output. */
static SDL_VoutOverlay *func_create_overlay(int width, int height, int frame_format, SDL_Vout *vout)
{
    SDL_LockMutex(vout->mutex);
    SDL_VoutOverlay *overlay = SDL_VoutFFmpeg_CreateOverlay(width, height, frame_format, vout);
    SDL_UnlockMutex(vout->mutex);
    return overlay;
}

/* Also cleans up a half-built output for SDL_Vout_CreateWin. The mutex is destroyed here, so no
   other thread may still be using the output. */
static void func_free_l(SDL_Vout *vout)
{
    if (!vout)
        return;
    SDL_DestroyMutexP(&vout->mutex);
    free(vout->opaque);
    memset(vout, 0, sizeof(*vout));
    free(vout);
}

static int func_display_overlay_l(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    if (!overlay) {
        kv_printf("func_display_overlay_l: NULL overlay");
        kv_printf("\n");
        return -1;
    }
    if (overlay->w <= 0 || overlay->h <= 0) {
        kv_printf("func_display_overlay_l: invalid overlay dimensions(%d, %d)", overlay->w, overlay->h);
        kv_printf("\n");
        return -1;
    }
    SDL_Vout_Opaque *opaque = vout->opaque;
    /* The hook's result is dropped: a valid overlay gives 0 with or without a hook. */
    if (opaque->display_hook)
        opaque->display_hook(opaque->userdata, overlay);
    return 0;
}

static int func_display_overlay(SDL_Vout *vout, SDL_VoutOverlay *overlay)
{
    SDL_LockMutex(vout->mutex);
    int ret = func_display_overlay_l(vout, overlay);
    SDL_UnlockMutex(vout->mutex);
    return ret;
}

SDL_Vout *SDL_Vout_CreateWin(void)
{
    SDL_Vout *vout = (SDL_Vout *)calloc(1, sizeof(SDL_Vout));
    if (!vout)
        return NULL;
    vout->opaque = (SDL_Vout_Opaque *)calloc(1, sizeof(SDL_Vout_Opaque));
    vout->mutex = SDL_CreateMutex();
    /* Both allocations are tried before one common check; calloc left the members NULL, so
       func_free_l can tell what exists. */
    if (!vout->opaque || !vout->mutex) {
        func_free_l(vout);
        return NULL;
    }
    vout->overlay_format = SDL_FCC_RV32;
    vout->create_overlay = func_create_overlay;
    vout->free_l = func_free_l;
    vout->display_overlay = func_display_overlay;
    return vout;
}

void SDL_Vout_SetDisplayHook(void *userdata, SDL_Vout *vout, SDL_VoutDisplayHook hook)
{
    if (!vout)
        return;
    /* Taking the mutex waits for a running hook to finish, so afterwards no other thread is still
       using the old userdata. A NULL hook turns display into a successful no-op. */
    SDL_LockMutex(vout->mutex);
    vout->opaque->userdata = userdata;
    vout->opaque->display_hook = hook;
    SDL_UnlockMutex(vout->mutex);
}
