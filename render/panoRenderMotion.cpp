// Camera motion of the render object: tween slots, gestures, limits with
// bounce-back, inertia, automatic rotation, view-mode transitions and the
// screen/sphere mapping of the last drawn frame.
//
// The five tween slots are shared by every animation. A flag group says
// which fields the slots drive; starting a group takes the slots over and
// clears every other group's flags, so an older group can never write the
// new group's values (degrees of a field of view, say) into its own field.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "render/panoMatrix.h"
#include "render/panoRender.h"
#include "render/panoTween.h"

namespace {

const double kPi = 3.14159265358979323846;
const float kOutside = -2147483648.0f;

// Animation lengths in seconds (frames = seconds x 30).
const float kPinchSeconds = 1.0f;
const float kFlingSeconds = 0.8f;
const float kFlatSeconds = 0.5f;
const float kBounceSeconds = 1.0f;

float radians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * kPi / 180.0);
}

// Upper bound tested first, as the limits are written.
float clampUpperFirst(float v, float lo, float hi)
{
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

// fov / reference; a reference of 0 (a broken view record) leaves the
// distance unscaled instead of turning the camera into NaN.
float ratio(float fov, float reference)
{
    return reference != 0.0f ? fov / reference : 1.0f;
}

bool makeSlots(panoRender* render, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!render->tweens[i])
            render->tweens[i] = static_cast<panoTween*>(calloc(1, sizeof(panoTween)));
        if (!render->tweens[i])
            return false;
    }
    return true;
}

// The fields a tween slot can drive, in fieldOf's order.
enum class Field : uint8_t { kFov, kYaw, kPitch, kZoom, kPanX, kPanY, kEyeZ, kNearPlane };

float* fieldOf(panoRender* render, Field field)
{
    panoRenderViewState* v = &render->view;
    panoRenderModel* m = render->model;
    float* const fields[] = {&v->fov, &v->yaw, &v->pitch, &v->zoom, &v->panX, &v->panY, &m->eyeZ, &m->nearPlane};
    return fields[static_cast<int>(field)];
}

// One group of animations: while all its flags are set, slot i drives
// fields[i], or outsideFields[i] in the outside view when it has its own.
struct TweenGroup {
    uint8_t panoRender::*flags[2];  // the second may be null
    int count;
    Field fields[PANO_RENDER_TWEEN_SLOTS];
    int outsideCount;  // 0: the outside view drives the same fields
    Field outsideFields[PANO_RENDER_TWEEN_SLOTS];
};

// In priority order: the first group whose flags are all set advances, the
// others wait. A bounce-back runs one of the pan groups and ends with it.
const TweenGroup kTweenGroups[] = {
    {{&panoRender::flatReset, nullptr}, 3, {Field::kZoom, Field::kPanX, Field::kPanY}, 0, {}},
    {{&panoRender::modeTransition, nullptr},
     5,
     {Field::kFov, Field::kYaw, Field::kPitch, Field::kEyeZ, Field::kNearPlane},
     3,
     {Field::kEyeZ, Field::kNearPlane, Field::kFov}},
    // The outside view keeps its field of view: a pinch moves the eye.
    {{&panoRender::fovTween, nullptr}, 1, {Field::kFov}, 1, {Field::kEyeZ}},
    {{&panoRender::yawTween, nullptr}, 1, {Field::kYaw}, 0, {}},
    {{&panoRender::flingTween, nullptr}, 2, {Field::kYaw, Field::kPitch}, 0, {}},
    {{&panoRender::pitchTween, nullptr}, 1, {Field::kPitch}, 0, {}},
    {{&panoRender::panXTween, &panoRender::panYTween}, 2, {Field::kPanX, Field::kPanY}, 0, {}},
    {{&panoRender::panXTween, nullptr}, 1, {Field::kPanX}, 0, {}},
    {{&panoRender::panYTween, nullptr}, 1, {Field::kPanY}, 0, {}},
    {{&panoRender::zoomTween, nullptr}, 1, {Field::kZoom}, 0, {}},
};

bool groupRunning(const panoRender* render, const TweenGroup& group)
{
    for (uint8_t panoRender::*flag : group.flags) {
        if (flag && !(render->*flag))
            return false;
    }
    return true;
}

void endGroup(panoRender* render, const TweenGroup& group)
{
    for (uint8_t panoRender::*flag : group.flags) {
        if (flag)
            render->*flag = 0;
    }
    render->bounceRunning = 0;
}

// Clears every group's flags: the caller is about to own the slots.
void claimSlots(panoRender* render)
{
    for (const TweenGroup& group : kTweenGroups)
        endGroup(render, group);
}

// Takes the slots over and starts count of them; false (nothing started,
// no flag to set) when the slots cannot be made.
bool startGroup(panoRender* render, int easing, float seconds, const float from[], const float to[], int count)
{
    if (!makeSlots(render, count))
        return false;
    claimSlots(render);
    panoRender_startTweens(render, easing, seconds, from, to, count);
    return true;
}

bool startOne(panoRender* render, float seconds, float from, float to)
{
    return startGroup(render, render->gestureEasing, seconds, &from, &to, 1);
}

// Starts the pan group of the axes asked for (both, x or y) towards toX,
// toY; false when none is asked for or the slots cannot be made.
bool startPans(panoRender* render, float seconds, bool x, bool y, float toX, float toY)
{
    const panoRenderViewState* v = &render->view;
    float from[2], to[2];
    int count = 0;
    if (x) {
        from[count] = v->panX;
        to[count++] = toX;
    }
    if (y) {
        from[count] = v->panY;
        to[count++] = toY;
    }
    if (count == 0 || !startGroup(render, render->gestureEasing, seconds, from, to, count))
        return false;
    render->panXTween = x ? 1 : 0;
    render->panYTween = y ? 1 : 0;
    return true;
}

// Advances slot i and writes its value into *field; a missing slot leaves
// the field alone.
void advanceInto(panoRender* render, int i, float* field)
{
    panoTween* tween = render->tweens[i];
    if (!tween)
        return;
    panoTween_advance(tween);
    *field = tween->value;
}

// A group ends on the frame its slot 0 reaches its last frame; a group
// without slots (flags set by hand) ends at once.
bool slotZeroDone(const panoRender* render)
{
    return !render->tweens[0] || panoTween_isFinished(render->tweens[0]);
}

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
        switch (mode) {
        case VIEW_MODE_PERS:
            t = clampUpperFirst(t, p->persFovMin, p->persFovMax);
            break;
        case VIEW_MODE_FISHEYE:
            t = clampUpperFirst(t, p->fisheyeFovMin, p->fisheyeFovMax);
            break;
        case VIEW_MODE_LITTLE_PLANET:
            t = clampUpperFirst(t, p->planetFovMin, p->planetFovMax);
            break;
        case VIEW_MODE_CURVED:
            t = clampUpperFirst(t, p->curvedFovMin, p->curvedFovMax);
            break;
        default:
            break;
        }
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

void startBounce(panoRender* render, bool x, bool y, float toX, float toY)
{
    if (startPans(render, kBounceSeconds, x, y, toX, toY))
        render->bounceRunning = 1;
}

// Window coordinates of one camera: viewport and projection x camera with
// the eye offsets (elements 13 and 14) negated.
enum Eye { kFull, kLeft, kRight };

bool windowCamera(const panoRender* render, Eye eye, int32_t viewport[4], float m[16])
{
    if (!render || !render->model)
        return false;
    const panoRenderModel* model = render->model;
    const int w = model->viewPortWidth, h = model->viewPortHeight;
    const float* camera = model->viewMatrix;
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = w;
    viewport[3] = h;
    if (eye == kLeft) {
        viewport[2] = w / 2;
        camera = model->leftEyeViewMatrix;
    } else if (eye == kRight) {
        viewport[0] = w / 2;
        viewport[2] = w / 2;
        camera = model->rightEyeViewMatrix;
    }
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return false;
    float k[16];
    memcpy(k, camera, sizeof(k));
    k[13] = -k[13];
    k[14] = -k[14];
    panoMatrix_multiply(m, 0, model->projectionMatrix, 0, k, 0);
    return true;
}

void screenToSphere(panoRender* render, Eye eye, float x, float y, float out[2])
{
    int32_t vp[4];
    float m[16];
    if (!out || !windowCamera(render, eye, vp, m))
        return;
    const float win[3] = {x, static_cast<float>(vp[3]) - 1.0f - y, 0.7f};
    float p[3] = {0.0f, 0.0f, 0.0f};
    panoMatrix_unproject(win, m, vp, p);
    panoMatrix_vectorToAngles(p, out);
}

void sphereToScreen(panoRender* render, Eye eye, float yawDeg, float pitchDeg, int marginX, int marginY,
                    float out[2])
{
    if (!out)
        return;
    out[0] = kOutside;
    out[1] = kOutside;
    int32_t vp[4];
    float m[16];
    if (!windowCamera(render, eye, vp, m))
        return;
    const int mode = render->model->viewParam.viewMode;
    if (mode == VIEW_MODE_ORIGINAL || mode == VIEW_MODE_ORIGINAL_ZOOM)
        return;
    const float angles[2] = {
        static_cast<float>(static_cast<double>(yawDeg) * kPi / 180.0 + kPi / 2.0),
        static_cast<float>(static_cast<double>(pitchDeg) * kPi / 180.0),
    };
    float v[3];
    panoMatrix_anglesToVector(angles, v);
    float win[3];
    if (!panoMatrix_project(v, m, vp, win))
        return;
    // Measured from the viewport's own origin, so the right eye's half
    // passes as a whole.
    const float left = static_cast<float>(vp[0]), bottom = static_cast<float>(vp[1]);
    const bool inside = win[1] >= bottom - static_cast<float>(marginY) &&
                        win[0] >= left - static_cast<float>(marginX) &&
                        win[0] <= left + static_cast<float>(vp[2]) + static_cast<float>(marginX) &&
                        win[1] <= bottom + static_cast<float>(vp[3]) + static_cast<float>(marginY) &&
                        win[2] >= 1.0f && win[2] < 2.0f;
    if (!inside)
        return;
    out[0] = win[0];
    out[1] = static_cast<float>(vp[3]) - 1.0f - win[1];
}

}  // namespace

extern "C" {

void panoRender_startTweens(panoRender* render, int easing, float seconds, const float from[], const float to[],
                            int count)
{
    if (!render || !from || !to)
        return;
    if (count > PANO_RENDER_TWEEN_SLOTS)
        count = PANO_RENDER_TWEEN_SLOTS;
    if (!makeSlots(render, count))
        return;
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
    if (startGroup(render, render->gestureEasing, seconds, &from, &to, 1))
        render->fovTween = 1;
}

void panoRender_applySoftLimits(panoRender* render, int mode)
{
    if (!render || !render->model)
        return;
    panoRenderModel* model = render->model;
    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;
    switch (mode) {
    case VIEW_MODE_PERS:
        v->fov = clampUpperFirst(v->fov, p->persFovMin - 15.0f, p->persFovMax + 15.0f);
        break;
    case VIEW_MODE_FISHEYE:
        v->fov = clampUpperFirst(v->fov, p->fisheyeFovMin - 15.0f, p->fisheyeFovMax + 10.0f);
        break;
    case VIEW_MODE_ORIGINAL_ZOOM:
        v->zoom = clampUpperFirst(v->zoom, p->zoomMin - 0.2f, p->zoomMax + 1.0f);
        break;
    case VIEW_MODE_LITTLE_PLANET:
        v->fov = clampUpperFirst(v->fov, p->planetFovMin - 15.0f, p->planetFovMax + 10.0f);
        break;
    case VIEW_MODE_CURVED:
        v->fov = clampUpperFirst(v->fov, p->curvedFovMin - 10.0f, p->curvedFovMax + 15.0f);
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

void panoRender_applyGestures(panoRender* render, bool flatZoom, int mode)
{
    if (!render || !render->model)
        return;
    if (flatZoom)
        applyFlatGestures(render);
    else
        applySphereGestures(render, mode);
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
            switch (mode) {
            case VIEW_MODE_PERS:
            case VIEW_MODE_VR_SIDE_BY_SIDE:
            case VIEW_MODE_VR_TOP_BOTTOM:
            case VIEW_MODE_ORIGINAL:
                v->fov = clampUpperFirst(v->fov, p->persFovMin, p->persFovMax);
                break;
            case VIEW_MODE_FISHEYE:
                v->fov = clampUpperFirst(v->fov, p->fisheyeFovMin, p->fisheyeFovMax);
                break;
            case VIEW_MODE_LITTLE_PLANET:
                v->fov = clampUpperFirst(v->fov, p->planetFovMin, p->planetFovMax);
                break;
            case VIEW_MODE_CURVED:
                v->fov = clampUpperFirst(v->fov, p->curvedFovMin, p->curvedFovMax);
                break;
            case VIEW_MODE_OUTSIDE:
                if (model->eyeZ > -0.0001f)
                    model->eyeZ = -0.0001f;
                if (model->eyeZ < -3.0f * model->modelRadius)
                    model->eyeZ = -3.0f * model->modelRadius;
                break;
            default:
                break;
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

void panoRender_advanceTweens(panoRender* render)
{
    if (!render || !render->model)
        return;
    const bool outside = render->model->viewParam.viewMode == VIEW_MODE_OUTSIDE;
    for (const TweenGroup& group : kTweenGroups) {
        if (!groupRunning(render, group))
            continue;
        const bool own = outside && group.outsideCount > 0;
        const Field* fields = own ? group.outsideFields : group.fields;
        const int count = own ? group.outsideCount : group.count;
        for (int i = 0; i < count; ++i)
            advanceInto(render, i, fieldOf(render, fields[i]));
        if (slotZeroDone(render))
            endGroup(render, group);
        return;
    }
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

void panoRender_setClock(panoRender* render, panoRenderClock clock, void* user)
{
    if (!render)
        return;
    render->clock = clock;
    render->clockUser = user;
}

int64_t panoRender_now(const panoRender* render)
{
    if (render && render->clock)
        return render->clock(render->clockUser);
    return static_cast<int64_t>(time(NULL));
}

void panoRender_autoRotate(panoRender* render)
{
    if (!render)
        return;
    panoRenderViewState* v = &render->view;
    const int64_t now = panoRender_now(render);
    if (v->touching) {
        render->idleStart = 0;
        render->idleSeconds = 0.0f;
    } else {
        if (render->idleStart == 0)
            render->idleStart = now;
        render->idleNow = now;
        render->idleSeconds += static_cast<float>(render->idleNow - render->idleStart);
        if (render->idleSeconds >= render->autoRotationDelay) {
            v->yaw += radians(render->autoRotationStep);
            if (render->autoRotationLevelPitch && fabsf(v->pitch) > 0.1f) {
                const float step = radians(fabsf(render->autoRotationStep));
                if (v->pitch > 0.0f)
                    v->pitch -= step;
                else
                    v->pitch += step;
            }
        }
    }
    render->idleStart = now;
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

void panoRender_switchViewMode(panoRender* render, int mode, float seconds, int easing)
{
    if (!render)
        return;
    if (!makeSlots(render, PANO_RENDER_TWEEN_SLOTS)) {
        panoRender_setViewMode(render, mode);
        return;
    }
    panoRenderModel* model = render->model;
    if (model && model->sourceLayout == PANO_SOURCE_LAYOUT_CUBE &&
        (mode == VIEW_MODE_ORIGINAL || mode == VIEW_MODE_ORIGINAL_ZOOM))
        mode = VIEW_MODE_PERS;
    render->pendingViewMode = mode;
    render->viewModeChanged = 1;
    if (seconds != 0.0f && seconds >= 0.1f)
        render->transitionSeconds = seconds;
    if (!model)
        return;  // nothing to animate yet: the mode applies at the next draw

    const panoRenderViewParam* p = &model->viewParam;
    panoRenderViewState* v = &render->view;
    const float pitchBack = render->lastPitch != v->pitch ? render->lastPitch : v->pitch;
    const float duration = render->transitionSeconds;

    switch (mode) {
    case VIEW_MODE_PERS:
    case VIEW_MODE_FISHEYE:
    case VIEW_MODE_CURVED:
    case VIEW_MODE_LITTLE_PLANET: {
        float to[5] = {p->persFov, v->yaw, pitchBack, 0.0f, 0.1f};
        if (mode == VIEW_MODE_FISHEYE || mode == VIEW_MODE_CURVED) {
            to[0] = mode == VIEW_MODE_FISHEYE ? p->fisheyeFov : p->curvedFov;
            to[3] = -1.2f;
            to[4] = 0.34f;
        } else if (mode == VIEW_MODE_LITTLE_PLANET) {
            render->lastPitch = v->pitch;
            to[0] = p->planetFov;
            to[2] = -1.5707964f;
            to[3] = -0.999f;
            to[4] = 0.001f;
        }
        const float from[5] = {v->fov, v->yaw, v->pitch, model->eyeZ, model->nearPlane};
        claimSlots(render);
        panoRender_startTweens(render, easing, duration, from, to, 5);
        render->modeTransition = 1;
        break;
    }
    case VIEW_MODE_OUTSIDE: {
        const float from[3] = {model->eyeZ, model->nearPlane, v->fov};
        const float to[3] = {-1.5f * model->modelRadius, 0.1f, 65.0f};
        claimSlots(render);
        panoRender_startTweens(render, easing, duration, from, to, 3);
        render->modeTransition = 1;
        break;
    }
    case VIEW_MODE_ORIGINAL_ZOOM: {
        const float from[3] = {0.6f, 0.0f, 0.0f};
        const float to[3] = {1.0f, 0.0f, 0.0f};
        claimSlots(render);
        panoRender_startTweens(render, easing, duration, from, to, 3);
        render->flatReset = 1;
        break;
    }
    case VIEW_MODE_VR_SIDE_BY_SIDE:
    case VIEW_MODE_VR_TOP_BOTTOM:
    case VIEW_MODE_ORIGINAL:
        v->fov = 70.0f;
        v->pitch = 0.0f;
        render->modeTransition = 0;
        render->flatReset = 0;
        break;
    default:
        // No camera of its own to move to: the mode applies without animation.
        render->modeTransition = 0;
        render->flatReset = 0;
        break;
    }
}

void panoRender_screenToSphere(panoRender* render, float x, float y, float out[2])
{
    screenToSphere(render, kFull, x, y, out);
}

void panoRender_screenToSphereLeftEye(panoRender* render, float x, float y, float out[2])
{
    screenToSphere(render, kLeft, x, y, out);
}

void panoRender_screenToSphereRightEye(panoRender* render, float x, float y, float out[2])
{
    screenToSphere(render, kRight, x, y, out);
}

void panoRender_sphereToScreen(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                               float out[2])
{
    sphereToScreen(render, kFull, yawDeg, pitchDeg, marginX, marginY, out);
}

void panoRender_sphereToScreenLeftEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                      float out[2])
{
    sphereToScreen(render, kLeft, yawDeg, pitchDeg, marginX, marginY, out);
}

void panoRender_sphereToScreenRightEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                       float out[2])
{
    sphereToScreen(render, kRight, yawDeg, pitchDeg, marginX, marginY, out);
}

}  // extern "C"
