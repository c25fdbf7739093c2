// The render context: the one object through which the player engine drives
// the panorama render library. GL thread only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "render/panoRender.h"
#include "render/panoRenderTypes.h"
#include "render/renderCompatibility.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gives a host a plain C interface to panorama drawing, with all state held in one
// panoRenderContext. The host creates a context, passes it a setup and a view record, then draws
// by handing over a plane table and saying whether the picture is new. Between draws it can move
// the camera, change the view mode or convert between window and sphere positions on the same
// context. The canvas type is only forward declared, so includers can pass its pointer around but
// not reach its fields.
struct canvasRender;

// Side of the offscreen equirectangular output texture.
enum { PANO_OUTPUT_WIDTH = 4096, PANO_OUTPUT_HEIGHT = 2048 };

typedef void (*panoRenderDrawCallback)(void* user);

// Both hooks share one user pointer, since the context keeps a single callbackUser beside the
// pair.
typedef struct panoRenderDrawCallbacks {
    panoRenderDrawCallback beforeDraw;
    panoRenderDrawCallback afterDraw;
} panoRenderDrawCallbacks;

// The full layout is visible to includers, so a changed field means rebuilding everything that
// uses this header.
typedef struct panoRenderContext {
    renderCompatibility* converter;
    panoRender* sourceRender;
    panoRender* outputRender;
    panoRender* activeRender;
    uint32_t inputTexture;
    // At 4096 x 2048, a full turn across the width and a half turn down the height both give about
    // 11.4 texels per degree.
    uint32_t outputTexture;
    uint32_t converterFramebuffer;
    uint32_t targetFramebuffer;
    renderCompatibilityResult converterResult;
    int32_t viewportWidth, viewportHeight;
    uint8_t offscreenOutput;
    int32_t fadeCounter;
    void* callbackUser;
    panoRenderDrawCallback beforeDraw, afterDraw;
    struct canvasRender* canvas;
    uint8_t noFade;
    // The source model samples the converter's plane textures itself.
    uint8_t directInput;
    // The offscreen output no longer shows the latest frame or weight maps.
    uint8_t outputStale;
} panoRenderContext;

panoRenderContext* panoRenderContext_create(void);
void panoRenderContext_free(panoRenderContext* ctx);
// The setup is read-only but the view record is not const, so don't count on it staying unchanged.
// Check the result before drawing.
bool panoRenderContext_setup(panoRenderContext* ctx, const panoRenderSetupParam* setup, panoRenderViewParam* view);
// newFrame separates a fresh picture from a redraw of the old one, which a running fade-in or a
// self-moving camera still needs.
void panoRenderContext_draw(panoRenderContext* ctx, const panoRenderPlaneTable* planes, bool newFrame);
// Whether the next draw would differ from the last one without a new frame:
// the fade-in still running, or the camera moving by itself.
bool panoRenderContext_isAnimating(const panoRenderContext* ctx);
void panoRenderContext_setViewport(panoRenderContext* ctx, int width, int height);
// In OpenGL, name 0 stands for the default framebuffer.
void panoRenderContext_setFramebuffer(panoRenderContext* ctx, uint32_t framebuffer);
// Neither a row stride nor a pixel format is passed, so the caller must already use the layout the
// renderer expects.
void panoRenderContext_setWeightMap(panoRenderContext* ctx, const uint8_t* pixels, int width, int height, int index);
void panoRenderContext_switchViewMode(panoRenderContext* ctx, int mode, float seconds, int easing);
void panoRenderContext_setViewMode(panoRenderContext* ctx, int mode);
void panoRenderContext_animateFov(panoRenderContext* ctx, float delta, float seconds, int unused);
// Angles are given in degrees here, while the view state keeps pitch in radians: 90 becomes about
// 1.571.
void panoRenderContext_setView(panoRenderContext* ctx, float fov, float yawDeg, float pitchDeg, float nearPlane,
                               float eyeZ);
void panoRenderContext_getView(panoRenderContext* ctx, float* fov, float* yawDeg, float* pitchDeg);
void panoRenderContext_setRoll(panoRenderContext* ctx, float degrees);
void panoRenderContext_setFreeView(panoRenderContext* ctx, bool freeView);
void panoRenderContext_setFovUnlimited(panoRenderContext* ctx, bool unlimited);
void panoRenderContext_setAutoRotation(panoRenderContext* ctx, bool enable, float stepDegrees);
void panoRenderContext_setAutoRotationDelay(panoRenderContext* ctx, float seconds);
void panoRenderContext_setAutoRotationLevelPitch(panoRenderContext* ctx, bool level);
// Fill out beforehand: panoRender_screenToSphere leaves it untouched when there is no model or the
// viewport is empty.
void panoRenderContext_screenToSphere(panoRenderContext* ctx, float x, float y, float out[2]);
void panoRenderContext_screenToSphereLeftEye(panoRenderContext* ctx, float x, float y, float out[2]);
void panoRenderContext_screenToSphereRightEye(panoRenderContext* ctx, float x, float y, float out[2]);
// panoRender_sphereToScreen reports a hidden point as -2147483648 in both elements, so test for
// that before using the position.
void panoRenderContext_sphereToScreen(panoRenderContext* ctx, float yawDeg, float pitchDeg, int marginX, int marginY,
                                      float out[2]);
void panoRenderContext_sphereToScreenLeftEye(panoRenderContext* ctx, float yawDeg, float pitchDeg, int marginX,
                                             int marginY, float out[2]);
void panoRenderContext_sphereToScreenRightEye(panoRenderContext* ctx, float yawDeg, float pitchDeg, int marginX,
                                              int marginY, float out[2]);
struct canvasRender* panoRenderContext_getCanvas(panoRenderContext* ctx);
void panoRenderContext_getOutputSize(panoRenderContext* ctx, int out[2]);
panoRenderViewState* panoRenderContext_getViewState(panoRenderContext* ctx);
void panoRenderContext_setDrawCallbacks(panoRenderContext* ctx, void* user, const panoRenderDrawCallbacks* callbacks);
void panoRenderContext_setInputCallback(panoRenderContext* ctx, void* user, const panoRenderInputCallback* callback);
void panoRenderContext_setTextureCallback(panoRenderContext* ctx, void* user,
                                          const renderCompatibilityTextureCallback* callback);

#ifdef __cplusplus
}
#endif
