// Limits of the render object: the soft limits a gesture may stretch, the
// hard limits of every frame, and the bounce-back of the flat view's pans.
#include <math.h>

#include "render/panoRenderMotion.h"

using kvmotion::clampUpperFirst;
using kvmotion::FovLimits;
using kvmotion::fovLimits;
using kvmotion::gestureFovLimits;
using kvmotion::radians;
using kvmotion::startPans;

namespace {

const float kBounceSeconds = 1.0f;  // frames = seconds x 30

void keepPansWithinZoom(panoRender* render)
{
    panoRenderViewState* v = &render->view;
    if (v->zoom >= 1.0f) {
        const float rx = v->zoom - 1.0f;
        const float ry = rx * render->model->planeHalfHeight;
        v->panX = clampUpperFirst(v->panX, -rx, rx);
        v->panY = clampUpperFirst(v->panY, -ry, ry);
    } else {
        v->panX = 0.0f;
        v->panY = 0.0f;
    }
    render->settledZoom = v->zoom;
}

void startBounce(panoRender* render, bool x, bool y, float toX, float toY)
{
    if (startPans(render, kBounceSeconds, x, y, toX, toY))
        render->bounceRunning = 1;
}

}  // namespace

namespace kvmotion {

namespace {

const FovLimits kFovLimits[] = {
    {VIEW_MODE_PERS, &panoRenderViewParam::persFovMin, &panoRenderViewParam::persFovMax, true, 15.0f, 15.0f},
    {VIEW_MODE_FISHEYE, &panoRenderViewParam::fisheyeFovMin, &panoRenderViewParam::fisheyeFovMax, true, 15.0f, 10.0f},
    {VIEW_MODE_LITTLE_PLANET, &panoRenderViewParam::planetFovMin, &panoRenderViewParam::planetFovMax, true, 15.0f,
     10.0f},
    {VIEW_MODE_CURVED, &panoRenderViewParam::curvedFovMin, &panoRenderViewParam::curvedFovMax, true, 10.0f, 15.0f},
    {VIEW_MODE_VR_SIDE_BY_SIDE, &panoRenderViewParam::persFovMin, &panoRenderViewParam::persFovMax, false, 0, 0},
    {VIEW_MODE_VR_TOP_BOTTOM, &panoRenderViewParam::persFovMin, &panoRenderViewParam::persFovMax, false, 0, 0},
    {VIEW_MODE_ORIGINAL, &panoRenderViewParam::persFovMin, &panoRenderViewParam::persFovMax, false, 0, 0},
};

}  // namespace

const FovLimits* fovLimits(int mode)
{
    for (const FovLimits& limits : kFovLimits) {
        if (limits.mode == mode)
            return &limits;
    }
    return nullptr;
}

const FovLimits* gestureFovLimits(int mode)
{
    const FovLimits* limits = fovLimits(mode);
    return limits && limits->gestures ? limits : nullptr;
}

}  // namespace kvmotion

extern "C" {

void panoRender_applySoftLimits(panoRender* render, int mode)
{
    if (!render || !render->model)
        return;
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;
    if (const FovLimits* limits = gestureFovLimits(mode)) {
        v->fov = clampUpperFirst(v->fov, p->*limits->min - limits->stretchBelow,
                                 p->*limits->max + limits->stretchAbove);
        return;
    }
    switch (mode) {
    case VIEW_MODE_ORIGINAL_ZOOM:
        v->zoom = clampUpperFirst(v->zoom, p->zoomMin - 0.2f, p->zoomMax + 1.0f);
        break;
    case VIEW_MODE_OUTSIDE: {
        // The outside view holds 65 degrees; a wider or narrower view moves the eye.
        const float d = v->fov - 65.0f;
        v->fov = 65.0f;
        model->eyeZ -= d / 30.0f;
        break;
    }
    default:
        break;
    }
}

void panoRender_applyLimits(panoRender* render, int mode, bool flatZoom)
{
    (void)flatZoom;
    if (!render || !render->model)
        return;
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;

    if (!v->pinching) {
        if (!render->modeTransition && !render->bounceRunning && mode != VIEW_MODE_ORIGINAL_ZOOM) {
            if (const FovLimits* limits = fovLimits(mode)) {
                v->fov = clampUpperFirst(v->fov, p->*limits->min, p->*limits->max);
            } else if (mode == VIEW_MODE_OUTSIDE) {
                if (model->eyeZ > -0.0001f)
                    model->eyeZ = -0.0001f;
                if (model->eyeZ < -3.0f * model->modelRadius)
                    model->eyeZ = -3.0f * model->modelRadius;
            }
        }
        if (mode == VIEW_MODE_ORIGINAL_ZOOM && !render->bounceRunning && !render->flatReset) {
            if (v->zoom > p->zoomMax) {
                v->zoom = p->zoomMax;
                render->settledZoom = v->zoom;
            } else if (v->zoom < p->zoomMin) {
                v->zoom = p->zoomMin;
                render->settledZoom = v->zoom;
            }
        }
    }

    if (render->zoomTween)
        keepPansWithinZoom(render);

    if (mode == VIEW_MODE_ORIGINAL_ZOOM && !render->bounceRunning && !render->flatReset) {
        if (v->zoom >= 1.0f && render->settledZoom == v->zoom) {
            const float rx = v->zoom - 1.0f;
            const float ry = rx * model->planeHalfHeight;
            const bool outX = fabsf(v->panX) > rx;
            const bool outY = fabsf(v->panY) > ry;
            startBounce(render, outX, outY, copysignf(rx, v->panX), copysignf(ry, v->panY));
        } else if (v->zoom < 1.0f && (v->panX != 0.0f || v->panY != 0.0f)) {
            startBounce(render, true, true, 0.0f, 0.0f);
        }
    }

    const float pitchMax = radians(p->pitchMax);
    const float pitchMin = radians(p->pitchMin);
    if (v->pitch > pitchMax) {
        v->pitch = pitchMax;
    } else if (v->pitch < pitchMin && !render->pitchTween && !render->modeTransition && !render->bounceRunning &&
               mode != VIEW_MODE_ORIGINAL_ZOOM) {
        v->pitch = pitchMin;
    }
}

}  // extern "C"
