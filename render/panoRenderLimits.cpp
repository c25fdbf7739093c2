// Limits of the render object: the soft limits a gesture may stretch, the
// hard limits of every frame, and the bounce-back of the flat view's pans.
#include <math.h>

#include "render/panoRenderMotion.h"

using kvmotion::clampUpperFirst;
using kvmotion::radians;
using kvmotion::startPans;

namespace {

// Keeps the field of view, eye distance, zoom, pans and pitch in range, with the mode's row
// choosing which of them apply. The soft pass allows some stretch past the ends, and the hard pass
// removes it once no pinch is held. Pans left outside the zoomed plane are animated back instead
// of cut off. The passes share the view state and the render's animation flags, which decide when
// a clamp must wait.
const float kBounceSeconds = 1.0f;  // frames = seconds x 30

// The pan range grows with zoom: at zoom 3 and a half height of 0.5, x may reach 2 and y may reach
// 1.
void keepPansWithinZoom(panoRender* render)
{
    panoRenderViewState* v = &render->view;
    if (v->zoom >= 1.0f) {
        const float rx = v->zoom - 1.0f;
        const float ry = rx * render->model->planeHalfHeight;
        v->panX = clampUpperFirst(v->panX, -rx, rx);
        v->panY = clampUpperFirst(v->panY, -ry, ry);
    } else {
        // Below zoom 1 the range would turn negative, so the plane is centred instead.
        v->panX = 0.0f;
        v->panY = 0.0f;
    }
    render->settledZoom = v->zoom;
}

// The final true sets a bounce apart from the pans of a flat gesture, which pass false.
void startBounce(panoRender* render, bool x, bool y, float toX, float toY)
{
    startPans(render, kBounceSeconds, x, y, toX, toY, true);
}

}  // namespace

namespace kvmotion {

void applySoftLimits(panoRender* render, const panoViewModeRow& row)
{
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;
    if (row.gesturesAimInside) {
        float& value = row.zooms() ? v->zoom : v->fov;
        // With limits 30 to 100 and stretches of 5 and 10, values from 25 to 110 pass. A row that
        // aims inside must therefore have limits.
        value = clampUpperFirst(value, p->*row.limits->min - row.stretchBelow, p->*row.limits->max + row.stretchAbove);
    } else if (row.outside) {
        // The outside view holds its field of view; a wider or narrower view moves the eye.
        const float d = v->fov - row.heldFov;
        v->fov = row.heldFov;
        // Excess view angle becomes eye movement: a held 60 and a new 75 move the eye back by 0.5.
        model->eyeZ -= d / 30.0f;
    }
}

void applyLimits(panoRender* render, const panoViewModeRow& row)
{
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;
    const bool zooms = row.zooms();

    // A held pinch keeps its stretch; the first call after release can clamp it.
    if (!v->pinching) {
        if (!render->modeTransition && !render->bounceRunning && !zooms) {
            if (row.limits) {
                v->fov = clampUpperFirst(v->fov, p->*row.limits->min, p->*row.limits->max);
            } else if (row.outside) {
                // The eye stays strictly behind the centre, at most three radii away: with radius
                // 1, 0 becomes -0.0001 and -5 becomes -3.
                if (model->eyeZ > -0.0001f)
                    model->eyeZ = -0.0001f;
                if (model->eyeZ < -3.0f * model->modelRadius)
                    model->eyeZ = -3.0f * model->modelRadius;
            }
        }
        if (zooms && !render->bounceRunning && !render->flatReset) {
            if (v->zoom > p->zoomMax) {
                v->zoom = p->zoomMax;
                // Recording the clamped zoom as settled lets the pan check below start a bounce in
                // this same call.
                render->settledZoom = v->zoom;
            } else if (v->zoom < p->zoomMin) {
                v->zoom = p->zoomMin;
                render->settledZoom = v->zoom;
            }
        }
    }

    if (render->zoomTween)
        keepPansWithinZoom(render);

    if (zooms && !render->bounceRunning && !render->flatReset) {
        // Exact comparison works with these copied values; a zoom still changing differs and holds
        // the bounce back. At zoom 2, a panX of -1.4 is sent to -1, keeping its side.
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
               !zooms) {
        v->pitch = pitchMin;
    }
}

}  // namespace kvmotion

extern "C" {

void panoRender_applySoftLimits(panoRender* render, int mode)
{
    if (render && render->model)
        kvmotion::applySoftLimits(render, kvview::viewModeRow(mode));
}

// flatZoom has no effect, because the mode's row already tells whether the view zooms.
void panoRender_applyLimits(panoRender* render, int mode, bool flatZoom)
{
    (void)flatZoom;
    if (render && render->model)
        kvmotion::applyLimits(render, kvview::viewModeRow(mode));
}

}  // extern "C"
