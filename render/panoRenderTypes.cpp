/*
 * Sets up a view record in one pass: the setter clears it, writes limits and defaults, then asks
 * the other function for the starting field of view. That function reads the record, so the
 * defaults and view mode must already be stored.
 */
#include "render/panoRenderTypes.h"

#include <cstring>

extern "C" {

float panoRenderViewParam_initialFov(const panoRenderViewParam* view, float fixedFov)
{
    // Only an exact 0 means no fixed value; a negative one is returned unchanged.
    if (fixedFov != 0.0f) {
        return fixedFov;
    }
    switch (view->viewMode) {
    case VIEW_MODE_FISHEYE:
        return view->fisheyeFov;
    case VIEW_MODE_LITTLE_PLANET:
        return view->planetFov;
    case VIEW_MODE_CURVED:
        return view->curvedFov;
    // The remaining modes share the perspective default: with the values set below,
    // VIEW_MODE_OUTSIDE starts at 65.
    default:
        return view->persFov;
    }
}

void panoRenderViewParam_setDefaults(panoRenderViewParam* view, int viewMode, float fixedFov)
{
    // Carried across the clear, which would otherwise zero the caller's framebuffer.
    const uint32_t framebuffer = view->returnFramebuffer;
    memset(view, 0, sizeof(*view));
    view->returnFramebuffer = framebuffer;
    view->yawMin = -180.0f;
    view->yawMax = 180.0f;
    view->pitchMin = -90.0f;
    view->pitchMax = 90.0f;
    view->vrFovMax = 90.0f;
    view->persFov = 65.0f;
    view->persFovMin = 40.0f;
    view->persFovMax = 90.0f;
    view->curvedFov = 45.0f;
    view->curvedFovMin = 20.0f;
    view->curvedFovMax = 120.0f;
    view->planetFov = 125.0f;
    view->planetFovMax = 150.0f;
    view->planetFovMin = 45.0f;
    view->fisheyeFov = 125.0f;
    view->fisheyeFovMax = 130.0f;
    view->fisheyeFovMin = 45.0f;
    view->zoom = 1.0f;
    view->zoomMax = 3.0f;
    view->zoomMin = 0.8f;
    view->viewMode = viewMode;
    view->fov = panoRenderViewParam_initialFov(view, fixedFov);
}

}  // extern "C"
