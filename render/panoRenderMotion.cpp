// Camera motion of the render object: the tween slots and the animations
// they run, automatic rotation and view-mode transitions. Gestures, limits
// and the screen/sphere mapping have files of their own.
//
// The five tween slots are shared by every animation. A flag group says
// which fields the slots drive; starting a group takes the slots over and
// clears every other group's flags, so an older group can never write the
// new group's values (degrees of a field of view, say) into its own field.
#include "render/panoRenderMotion.h"

#include <math.h>
#include <stdlib.h>
#include <time.h>

#include "render/panoTween.h"

using kvmotion::radians;
using kvmotion::startGroup;

namespace {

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

}  // namespace

namespace kvmotion {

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

}  // namespace kvmotion

namespace {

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

}  // extern "C"
