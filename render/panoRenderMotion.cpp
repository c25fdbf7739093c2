// Camera motion of the render object: tween slots, gestures, limits,
// automatic rotation, view-mode changes and the screen/sphere mapping.
//
// This file holds the basic forms the drawing needs today: tween start-up,
// field-of-view animation, immediate view-mode changes and the setters.
// Gesture rules, limits with bounce-back, inertia, animated mode transitions,
// idle rotation and the screen/sphere mapping are added in place of the
// placeholders below; panoRender_step already calls each at its point.
#include <stdlib.h>

#include "panoRender.h"
#include "panoTween.h"

extern "C" {

void panoRender_startTweens(panoRender* render, int easing, float seconds, const float from[], const float to[],
                            int count)
{
    if (!render || !from || !to)
        return;
    if (count > PANO_RENDER_TWEEN_SLOTS)
        count = PANO_RENDER_TWEEN_SLOTS;
    for (int i = 0; i < count; ++i) {
        if (!render->tweens[i])
            render->tweens[i] = static_cast<panoTween*>(calloc(1, sizeof(panoTween)));
        if (!render->tweens[i])
            return;
    }
    const int frames = panoTween_secondsToFrames(seconds);
    for (int i = 0; i < count; ++i) {
        panoTween_setup(render->tweens[i], frames, from[i], to[i], easing);
        panoTween_start(render->tweens[i]);
    }
}

void panoRender_animateFov(panoRender* render, float delta, float seconds)
{
    if (!render)
        return;
    const float from = render->view.fov;
    const float to = render->view.fov + delta;
    render->fovTween = 1;
    panoRender_startTweens(render, render->gestureEasing, seconds, &from, &to, 1);
}

// Placeholder: no soft limits yet.
void panoRender_applySoftLimits(panoRender* render, int mode)
{
    (void)render;
    (void)mode;
}

// Placeholder: gestures are consumed without moving the camera.
void panoRender_applyGestures(panoRender* render, bool flatZoom, int mode)
{
    (void)flatZoom;
    (void)mode;
    if (!render)
        return;
    render->pendingPinch = 0.0f;
    render->pendingYaw = 0.0f;
    render->pendingPitch = 0.0f;
}

// Placeholder: no hard limits or bounce-back yet.
void panoRender_applyLimits(panoRender* render, int mode, bool flatZoom)
{
    (void)render;
    (void)mode;
    (void)flatZoom;
}

// Placeholder: running tween groups are not advanced yet.
void panoRender_advanceTweens(panoRender* render)
{
    (void)render;
}

void panoRender_setAutoRotation(panoRender* render, bool enable, float stepDegrees)
{
    if (!render)
        return;
    render->autoRotation = enable ? 1 : 0;
    render->autoRotationStep = stepDegrees;
}

void panoRender_setAutoRotationDelay(panoRender* render, float seconds)
{
    if (render)
        render->autoRotationDelay = seconds;
}

void panoRender_setAutoRotationLevelPitch(panoRender* render, bool level)
{
    if (render)
        render->autoRotationLevelPitch = level ? 1 : 0;
}

// Placeholder: the idle rotation does not turn the camera yet.
void panoRender_autoRotate(panoRender* render)
{
    (void)render;
}

void panoRender_setViewMode(panoRender* render, int mode)
{
    if (!render)
        return;
    if (render->model && render->model->sourceLayout == PANO_SOURCE_LAYOUT_CUBE &&
        (mode == VIEW_MODE_ORIGINAL || mode == VIEW_MODE_ORIGINAL_ZOOM))
        mode = VIEW_MODE_PERS;
    render->pendingViewMode = mode;
    render->viewModeChanged = 1;
}

// Placeholder: the mode changes at the next frame without animation.
void panoRender_switchViewMode(panoRender* render, int mode, float seconds, int easing)
{
    (void)seconds;
    (void)easing;
    panoRender_setViewMode(render, mode);
}

// Placeholders of the screen/sphere mapping: nothing is written for a
// screen point, every sphere point is reported outside.
void panoRender_screenToSphere(panoRender* render, float x, float y, float out[2])
{
    (void)render;
    (void)x;
    (void)y;
    (void)out;
}

void panoRender_screenToSphereLeftEye(panoRender* render, float x, float y, float out[2])
{
    panoRender_screenToSphere(render, x, y, out);
}

void panoRender_screenToSphereRightEye(panoRender* render, float x, float y, float out[2])
{
    panoRender_screenToSphere(render, x, y, out);
}

void panoRender_sphereToScreen(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                               float out[2])
{
    (void)render;
    (void)yawDeg;
    (void)pitchDeg;
    (void)marginX;
    (void)marginY;
    if (out) {
        out[0] = -2147483648.0f;
        out[1] = -2147483648.0f;
    }
}

void panoRender_sphereToScreenLeftEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                      float out[2])
{
    panoRender_sphereToScreen(render, yawDeg, pitchDeg, marginX, marginY, out);
}

void panoRender_sphereToScreenRightEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                       float out[2])
{
    panoRender_sphereToScreen(render, yawDeg, pitchDeg, marginX, marginY, out);
}

}  // extern "C"
