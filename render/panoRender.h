// The render object: one render model, the camera state, the shared tween
// slots, the gesture hand-over with the host and automatic rotation.
// Angles are degrees at the calls and radians inside.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "render/models/panoRenderModel.h"
#include "render/panoRenderTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct panoTween;
struct panoViewModeRow;

// The view block: what the host reads and writes through the input callback.
typedef struct panoRenderViewState {
    float pitch, yaw, bank;  // radians
    float fov;               // degrees
    float zoom, panX, panY;  // mode 6
    uint8_t touching, pinching;
} panoRenderViewState;

typedef void (*panoRenderInputCallback)(void* user, panoRenderViewState* view, float* angleOffsets,
                                        bool flatZoomMode, float* pendingPinch, float* pendingYaw,
                                        float* pendingPitch);

enum { PANO_RENDER_TWEEN_SLOTS = 5 };

// Whole seconds since the epoch for the idle timer of automatic rotation.
typedef int64_t (*panoRenderClock)(void* user);

typedef struct panoRender {
    panoRenderModel* model;
    int32_t kind;
    panoRenderInputCallback* inputCallback;  // heap cell
    panoRenderViewState view;
    void* inputUser;
    uint8_t viewModeChanged;
    int32_t pendingViewMode;
    struct panoTween* tweens[PANO_RENDER_TWEEN_SLOTS];
    float angleOffsets[3];
    uint8_t modeTransition, flatReset, bounceRunning, fovTween, pitchTween, yawTween, flingTween, panXTween,
        panYTween, zoomTween;
    float settledZoom;
    float lastPitch;
    int32_t gestureEasing;
    float transitionSeconds;
    uint8_t geometryDirty;
    uint8_t freeView;
    float autoRotationDelay;
    uint8_t autoRotation;
    int64_t idleStart, idleNow;
    float idleSeconds;
    float autoRotationStep;
    uint8_t autoRotationLevelPitch;
    float pendingPinch, pendingPitch, pendingYaw;
    float eyeTarget;
    int32_t bgraSwap;
    // Idle clock of this object; NULL reads the system clock.
    panoRenderClock clock;
    void* clockUser;
    // Every fragment of the model is opaque: draws at full alpha need no blending.
    uint8_t opaque;
    // Draws into a colour-only target of the library: no depth or stencil to clear.
    uint8_t colourOnlyTarget;
    // The row (panoViewModes.h) of the model's view mode, and that mode:
    // picked again whenever the model's mode changes.
    const struct panoViewModeRow* viewRow;
    int32_t viewRowMode;
} panoRender;

panoRender* panoRender_create(int kind);
void panoRender_free(panoRender* render);
// Builds the model for the source; false on a NULL argument or when the
// source has no model (unknown device model, no memory).
bool panoRender_setup(panoRender* render, const panoRenderSource* source, const panoRenderViewParam* view);
void panoRender_setViewport(panoRender* render, int width, int height);
void panoRender_draw(panoRender* render, float alpha);

// The GL-free part of a frame: pending mode, flat geometry, input callback,
// limits, gestures, automatic rotation, tweens, then the camera matrices of
// the current mode. False when nothing is to be drawn (no model, zero viewport).
bool panoRender_step(panoRender* render);

void panoRender_setView(panoRender* render, float fov, float yawDeg, float pitchDeg, float nearPlane, float eyeZ);
void panoRender_getView(const panoRender* render, float* fov, float* yawDeg, float* pitchDeg);
void panoRender_setRoll(panoRender* render, float degrees);
void panoRender_setFreeView(panoRender* render, bool freeView);
void panoRender_setFovUnlimited(panoRender* render, bool unlimited);
void panoRender_setInputCallback(panoRender* render, void* user, const panoRenderInputCallback* callback);
void panoRender_setBgraSwap(panoRender* render, int swap);
void panoRender_setOpaque(panoRender* render, bool opaque);
void panoRender_setColourOnlyTarget(panoRender* render, bool colourOnly);
void panoRender_setWeightMap(panoRender* render, const uint8_t* pixels, int width, int height, int index);
panoRenderViewState* panoRender_viewState(panoRender* render);

// Limits, gestures and animations.
void panoRender_startTweens(panoRender* render, int easing, float seconds, const float from[], const float to[],
                            int count);
void panoRender_animateFov(panoRender* render, float delta, float seconds);
void panoRender_applySoftLimits(panoRender* render, int mode);
void panoRender_applyGestures(panoRender* render, bool flatZoom, int mode);
void panoRender_applyLimits(panoRender* render, int mode, bool flatZoom);
void panoRender_advanceTweens(panoRender* render);

// Automatic rotation and view-mode changes.
void panoRender_setAutoRotation(panoRender* render, bool enable, float stepDegrees);
void panoRender_setAutoRotationDelay(panoRender* render, float seconds);
void panoRender_setAutoRotationLevelPitch(panoRender* render, bool level);
void panoRender_autoRotate(panoRender* render);
// Whether the camera moves without new input: a mode change or new geometry
// still to apply, a running animation or bounce-back, automatic rotation, or
// gesture targets not yet taken.
bool panoRender_isMoving(const panoRender* render);
// Replaces the idle clock of this object (NULL: the system clock again).
void panoRender_setClock(panoRender* render, panoRenderClock clock, void* user);
// The idle clock's current time in whole seconds.
int64_t panoRender_now(const panoRender* render);
void panoRender_setViewMode(panoRender* render, int mode);
void panoRender_switchViewMode(panoRender* render, int mode, float seconds, int easing);

// Screen and sphere mapping of the last drawn frame.
void panoRender_screenToSphere(panoRender* render, float x, float y, float out[2]);
void panoRender_screenToSphereLeftEye(panoRender* render, float x, float y, float out[2]);
void panoRender_screenToSphereRightEye(panoRender* render, float x, float y, float out[2]);
void panoRender_sphereToScreen(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                               float out[2]);
void panoRender_sphereToScreenLeftEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                      float out[2]);
void panoRender_sphereToScreenRightEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                       float out[2]);

#ifdef __cplusplus
}
#endif
