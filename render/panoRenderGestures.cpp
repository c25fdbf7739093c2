// Gestures of the render object: the host's pending pinch, yaw and pitch
// become animations of the field of view, the camera or the flat view's
// zoom and pans.
#include <math.h>

#include "render/panoRenderMotion.h"

using kvmotion::clampUpperFirst;
using kvmotion::FovLimits;
using kvmotion::gestureFovLimits;
using kvmotion::radians;
using kvmotion::startGroup;
using kvmotion::startOne;
using kvmotion::startPans;

namespace {

// Animation lengths in seconds (frames = seconds x 30).
const float kPinchSeconds = 1.0f;
const float kFlingSeconds = 0.8f;
const float kFlatSeconds = 0.5f;

// fov / reference; a reference of 0 (a broken view record) leaves the
// distance unscaled instead of turning the camera into NaN.
float ratio(float fov, float reference)
{
    return reference != 0.0f ? fov / reference : 1.0f;
}

// A pan target is used only when the current pan lies strictly inside it.
bool panUsable(float target, float current)
{
    const float a = fabsf(target);
    return a > current && current > -a;
}

// Distance scaling of a one-direction fling (pitch or yaw).
float singleFlingScale(const panoRender* render, int mode, bool yaw)
{
    const panoRenderViewParam* p = &render->model->viewParam;
    const float fov = render->view.fov;
    switch (mode) {
    case VIEW_MODE_PERS:
        return 0.6f * ratio(fov, p->persFov) * ratio(fov, p->planetFov);
    case VIEW_MODE_FISHEYE:
    case VIEW_MODE_CURVED:
        return ratio(fov, p->fisheyeFov);
    case VIEW_MODE_LITTLE_PLANET:
        return ratio(fov, p->planetFov);
    case VIEW_MODE_OUTSIDE:
        return yaw ? 1.5f : 3.0f;
    default:
        return 1.0f;
    }
}

void applySphereGestures(panoRender* render, int mode)
{
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;

    if (render->fovTween) {
        render->pendingPitch = 0.0f;
        render->pendingYaw = 0.0f;
    }

    if (render->pendingPinch != 0.0f) {
        float t = render->pendingPinch;
        if (const FovLimits* limits = gestureFovLimits(mode))
            t = clampUpperFirst(t, p->*limits->min, p->*limits->max);
        if (mode == VIEW_MODE_PERS || mode == VIEW_MODE_OUTSIDE) {
            float e = (v->fov - t) / 30.0f + model->eyeZ;
            if (e > -0.0001f)
                e = -0.0001f;
            if (e < -3.0f * model->modelRadius)
                e = -3.0f * model->modelRadius;
            render->eyeTarget = e;
        }
        if (mode == VIEW_MODE_OUTSIDE) {
            // The outside view keeps its field of view: a pinch only moves
            // the eye (slot 0 drives eyeZ in this mode, never fov).
            if (model->eyeZ != render->eyeTarget && startOne(render, kPinchSeconds, model->eyeZ, render->eyeTarget))
                render->fovTween = 1;
        } else if (v->fov != t) {
            if (startOne(render, kPinchSeconds, v->fov, t))
                render->fovTween = 1;
        }
        render->pendingPinch = 0.0f;
        return;
    }

    const float pitchMin = radians(p->pitchMin);
    const float pitchMax = radians(p->pitchMax);

    if (render->pendingYaw != 0.0f && render->pendingPitch != 0.0f) {
        float sy = 1.0f, sp = 1.0f;
        switch (mode) {
        case VIEW_MODE_PERS:
            sy = sp = 0.4f * ratio(v->fov, p->persFov) * ratio(v->fov, p->planetFov);
            break;
        case VIEW_MODE_FISHEYE:
        case VIEW_MODE_CURVED:
            sy = sp = ratio(v->fov, p->fisheyeFov) * 1.3f;
            break;
        case VIEW_MODE_LITTLE_PLANET:
            sy = sp = ratio(v->fov, p->planetFov);
            break;
        case VIEW_MODE_OUTSIDE:
            sy = 1.5f;
            sp = 3.0f;
            break;
        default:  // 3-6
            sy = sp = 0.6f * ratio(v->fov, p->persFov);
            break;
        }
        render->pendingYaw *= sy;
        render->pendingPitch *= sp;
        const float pitchTo = v->pitch + render->pendingPitch;
        if (pitchTo < pitchMin || pitchTo > pitchMax) {
            // The yaw part waits for the next frame.
            render->pendingPitch = 0.0f;
            return;
        }
        const float from[2] = {v->yaw, v->pitch};
        const float to[2] = {v->yaw + render->pendingYaw, pitchTo};
        if (startGroup(render, render->gestureEasing, kFlingSeconds, from, to, 2))
            render->flingTween = 1;
        render->pendingYaw = 0.0f;
        render->pendingPitch = 0.0f;
        return;
    }

    if (render->pendingPitch != 0.0f) {
        render->pendingPitch *= singleFlingScale(render, mode, false);
        const float pitchTo = v->pitch + render->pendingPitch;
        if (pitchTo >= pitchMin && pitchTo <= pitchMax && startOne(render, kFlingSeconds, v->pitch, pitchTo))
            render->pitchTween = 1;
        render->pendingPitch = 0.0f;
        return;
    }

    if (render->pendingYaw != 0.0f) {
        render->pendingYaw *= singleFlingScale(render, mode, true);
        if (startOne(render, kFlingSeconds, v->yaw, v->yaw + render->pendingYaw))
            render->yawTween = 1;
        render->pendingYaw = 0.0f;
    }
}

// Mode 6: pendingPinch is a target zoom, pendingYaw / pendingPitch are
// target pans in x / y.
void applyFlatGestures(panoRender* render)
{
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;

    if (render->zoomTween || v->zoom <= 1.0f) {
        render->pendingYaw = 0.0f;
        render->pendingPitch = 0.0f;
    }

    if (render->pendingPinch != 0.0f) {
        const float t = clampUpperFirst(render->pendingPinch, p->zoomMin, p->zoomMax);
        if (v->zoom != t && startOne(render, kFlatSeconds, v->zoom, t))
            render->zoomTween = 1;
        render->pendingPinch = 0.0f;
        return;
    }

    const float rx = v->zoom - 1.0f;
    const float ry = rx * model->planeHalfHeight;
    const bool hasX = render->pendingYaw != 0.0f;
    const bool hasY = render->pendingPitch != 0.0f;
    const float tx = clampUpperFirst(render->pendingYaw, -rx, rx);
    const float ty = clampUpperFirst(render->pendingPitch, -ry, ry);
    const bool useX = hasX && panUsable(tx, v->panX);
    const bool useY = hasY && panUsable(ty, v->panY);

    startPans(render, kFlatSeconds, useX, useY, tx, ty);
    render->pendingYaw = 0.0f;
    render->pendingPitch = 0.0f;
}

}  // namespace

extern "C" {

void panoRender_applyGestures(panoRender* render, bool flatZoom, int mode)
{
    if (!render || !render->model)
        return;
    if (flatZoom)
        applyFlatGestures(render);
    else
        applySphereGestures(render, mode);
}

}  // extern "C"
