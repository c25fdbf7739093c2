// Gestures of the render object: the host's pending pinch, yaw and pitch
// become animations of the field of view, the camera or the flat view's
// zoom and pans.
#include <math.h>

#include "render/panoRenderMotion.h"

using kvmotion::clampUpperFirst;
using kvmotion::radians;
using kvmotion::startGesture;
using kvmotion::startGroup;
using kvmotion::startPans;
using kvmotion::TweenGroup;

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

// A fling's scale on one axis: the axis factor, then times fov / field for
// each field the mode names (in that order).
float flingScale(const panoRender* render, float factor, const kvview::FlingScale& scale)
{
    const panoRenderViewParam* p = &render->model->viewParam;
    for (kvview::ViewField field : scale.over) {
        if (field)
            factor *= ratio(render->view.fov, p->*field);
    }
    return factor;
}

void applySphereGestures(panoRender* render, const panoViewModeRow& row)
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
        if (row.gesturesAimInside && !row.zooms())
            t = clampUpperFirst(t, p->*row.limits->min, p->*row.limits->max);
        if (row.pinchAimsEye) {
            float e = (v->fov - t) / 30.0f + model->eyeZ;
            if (e > -0.0001f)
                e = -0.0001f;
            if (e < -3.0f * model->modelRadius)
                e = -3.0f * model->modelRadius;
            render->eyeTarget = e;
        }
        if (row.outside) {
            // The outside view keeps its field of view: a pinch only moves
            // the eye (slot 0 drives eyeZ in this mode, never fov).
            if (model->eyeZ != render->eyeTarget)
                startGesture(render, TweenGroup::kFov, kPinchSeconds, model->eyeZ, render->eyeTarget);
        } else if (v->fov != t) {
            startGesture(render, TweenGroup::kFov, kPinchSeconds, v->fov, t);
        }
        render->pendingPinch = 0.0f;
        return;
    }

    const float pitchMin = radians(p->pitchMin);
    const float pitchMax = radians(p->pitchMax);

    if (render->pendingYaw != 0.0f && render->pendingPitch != 0.0f) {
        render->pendingYaw *= flingScale(render, row.fling.yaw, row.fling);
        render->pendingPitch *= flingScale(render, row.fling.pitch, row.fling);
        const float pitchTo = v->pitch + render->pendingPitch;
        if (pitchTo < pitchMin || pitchTo > pitchMax) {
            // The yaw part waits for the next frame.
            render->pendingPitch = 0.0f;
            return;
        }
        const float from[2] = {v->yaw, v->pitch};
        const float to[2] = {v->yaw + render->pendingYaw, pitchTo};
        startGroup(render, TweenGroup::kFling, render->gestureEasing, kFlingSeconds, from, to, 2);
        render->pendingYaw = 0.0f;
        render->pendingPitch = 0.0f;
        return;
    }

    if (render->pendingPitch != 0.0f) {
        render->pendingPitch *= flingScale(render, row.singleFling.pitch, row.singleFling);
        const float pitchTo = v->pitch + render->pendingPitch;
        if (pitchTo >= pitchMin && pitchTo <= pitchMax)
            startGesture(render, TweenGroup::kPitch, kFlingSeconds, v->pitch, pitchTo);
        render->pendingPitch = 0.0f;
        return;
    }

    if (render->pendingYaw != 0.0f) {
        render->pendingYaw *= flingScale(render, row.singleFling.yaw, row.singleFling);
        startGesture(render, TweenGroup::kYaw, kFlingSeconds, v->yaw, v->yaw + render->pendingYaw);
        render->pendingYaw = 0.0f;
    }
}

// The plane view: pendingPinch is a target zoom, pendingYaw / pendingPitch
// are target pans in x / y.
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
        if (v->zoom != t)
            startGesture(render, TweenGroup::kZoom, kFlatSeconds, v->zoom, t);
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

    startPans(render, kFlatSeconds, useX, useY, tx, ty, false);
    render->pendingYaw = 0.0f;
    render->pendingPitch = 0.0f;
}

}  // namespace

namespace kvmotion {

void applyGestures(panoRender* render, const panoViewModeRow& row, bool flatZoom)
{
    if (flatZoom)
        applyFlatGestures(render);
    else
        applySphereGestures(render, row);
}

}  // namespace kvmotion

extern "C" {

void panoRender_applyGestures(panoRender* render, bool flatZoom, int mode)
{
    if (!render || !render->model)
        return;
    kvmotion::applyGestures(render, kvview::viewModeRow(mode), flatZoom);
}

}  // extern "C"
