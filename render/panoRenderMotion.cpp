// Camera motion of the render object: the tween slots and the animations
// they run, automatic rotation and view-mode transitions. Gestures, limits
// and the screen/sphere mapping have files of their own.
//
// The five tween slots are shared by every animation. A group's flags say
// which fields the slots drive; callers start a group by name, which takes
// the slots over and clears every other group's flags, so an older group
// can never write the new group's values (degrees of a field of view, say)
// into its own field.
#include "render/panoRenderMotion.h"

#include <math.h>
#include <stdlib.h>
#include <time.h>

#include "render/panoTween.h"

using kvmotion::currentRow;
using kvmotion::radians;
using kvmotion::startGroup;
using kvmotion::TweenGroup;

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
struct GroupFields {
    uint8_t panoRender::*flags[2];  // the second may be null
    int count;
    Field fields[PANO_RENDER_TWEEN_SLOTS];
    int outsideCount;  // 0: the outside view drives the same fields
    Field outsideFields[PANO_RENDER_TWEEN_SLOTS];
};

// By TweenGroup, in priority order: the first group whose flags are all set
// advances, the others wait. A bounce-back runs one of the pan groups and
// ends with it.
const GroupFields kTweenGroups[] = {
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
static_assert(sizeof kTweenGroups / sizeof kTweenGroups[0] == size_t(TweenGroup::kZoom) + 1, "one row per group");

const GroupFields& fieldsOf(TweenGroup group)
{
    return kTweenGroups[static_cast<int>(group)];
}

void setFlags(panoRender* render, const GroupFields& group, uint8_t on)
{
    for (uint8_t panoRender::*flag : group.flags) {
        if (flag)
            render->*flag = on;
    }
}

bool groupRunning(const panoRender* render, const GroupFields& group)
{
    for (uint8_t panoRender::*flag : group.flags) {
        if (flag && !(render->*flag))
            return false;
    }
    return true;
}

void endGroup(panoRender* render, const GroupFields& group)
{
    setFlags(render, group, 0);
    render->bounceRunning = 0;
}

// Clears every group's flags: the caller is about to own the slots.
void claimSlots(panoRender* render)
{
    for (const GroupFields& group : kTweenGroups)
        endGroup(render, group);
}

}  // namespace

namespace kvmotion {

const panoViewModeRow& currentRow(panoRender* render)
{
    const int mode = render->model->viewParam.viewMode;
    if (!render->viewRow || render->viewRowMode != mode) {
        render->viewRow = &kvview::viewModeRow(mode);
        render->viewRowMode = mode;
    }
    return *render->viewRow;
}

bool startGroup(panoRender* render, TweenGroup group, int easing, float seconds, const float from[],
                const float to[], int count)
{
    if (!makeSlots(render, count))
        return false;
    claimSlots(render);
    panoRender_startTweens(render, easing, seconds, from, to, count);
    setFlags(render, fieldsOf(group), 1);
    return true;
}

bool startGesture(panoRender* render, TweenGroup group, float seconds, float from, float to)
{
    return startGroup(render, group, render->gestureEasing, seconds, &from, &to, 1);
}

bool startPans(panoRender* render, float seconds, bool x, bool y, float toX, float toY, bool bounce)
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
    const TweenGroup group = x && y ? TweenGroup::kPans : (x ? TweenGroup::kPanX : TweenGroup::kPanY);
    if (count == 0 || !startGroup(render, group, render->gestureEasing, seconds, from, to, count))
        return false;
    if (bounce)
        render->bounceRunning = 1;
    return true;
}

void holdGroup(panoRender* render, TweenGroup group)
{
    setFlags(render, fieldsOf(group), 1);
}

void endSwitches(panoRender* render)
{
    setFlags(render, fieldsOf(TweenGroup::kModeSwitch), 0);
    setFlags(render, fieldsOf(TweenGroup::kFlatEntry), 0);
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
// without slots (one held without starting) ends at once.
bool slotZeroDone(const panoRender* render)
{
    return !render->tweens[0] || panoTween_isFinished(render->tweens[0]);
}

// Where the flat view's entry starts: 0.6 of the full picture.
const float kFlatEntryZoom = 0.6f;

// The mode a request shows on this object's source: a cube has no flat picture.
int shownMode(const panoRender* render, int mode)
{
    const panoRenderModel* model = render->model;
    return model && model->sourceLayout == PANO_SOURCE_LAYOUT_CUBE ? kvview::modeWithoutFlatPicture(mode) : mode;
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
    startGroup(render, TweenGroup::kFov, render->gestureEasing, seconds, &from, &to, 1);
}

void panoRender_advanceTweens(panoRender* render)
{
    if (!render || !render->model)
        return;
    const bool outside = currentRow(render).outside;
    for (const GroupFields& group : kTweenGroups) {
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

bool panoRender_isMoving(const panoRender* render)
{
    if (!render || !render->model)
        return false;
    const panoRender& r = *render;
    return r.viewModeChanged || r.geometryDirty || r.modeTransition || r.flatReset || r.bounceRunning || r.fovTween ||
           r.pitchTween || r.yawTween || r.flingTween || r.panXTween || r.panYTween || r.zoomTween || r.autoRotation ||
           r.pendingPinch != 0.0f || r.pendingYaw != 0.0f || r.pendingPitch != 0.0f || r.view.pinching;
}

void panoRender_setViewMode(panoRender* render, int mode)
{
    if (!render)
        return;
    render->pendingViewMode = shownMode(render, mode);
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
    mode = shownMode(render, mode);
    render->pendingViewMode = mode;
    render->viewModeChanged = 1;
    if (seconds != 0.0f && seconds >= 0.1f)
        render->transitionSeconds = seconds;
    panoRenderModel* model = render->model;
    if (!model)
        return;  // nothing to animate yet: the mode applies at the next draw

    const panoViewModeRow& row = kvview::viewModeRow(mode);
    panoRenderViewState* v = &render->view;
    const float duration = render->transitionSeconds;
    switch (row.switchTo) {
    case kvview::Switch::kCamera: {
        const float pitchBack = render->lastPitch != v->pitch ? render->lastPitch : v->pitch;
        float to[5] = {model->viewParam.*row.fov->value, v->yaw, pitchBack, row.eyeZ, row.nearPlane};
        if (row.looksDown) {
            render->lastPitch = v->pitch;
            to[2] = -1.5707964f;
        }
        const float from[5] = {v->fov, v->yaw, v->pitch, model->eyeZ, model->nearPlane};
        startGroup(render, TweenGroup::kModeSwitch, easing, duration, from, to, 5);
        break;
    }
    case kvview::Switch::kOutside: {
        const float from[3] = {model->eyeZ, model->nearPlane, v->fov};
        const float to[3] = {row.eyeFor(model->modelRadius), row.nearPlane, row.heldFov};
        startGroup(render, TweenGroup::kModeSwitch, easing, duration, from, to, 3);
        break;
    }
    case kvview::Switch::kFlatEntry: {
        const float from[3] = {kFlatEntryZoom, 0.0f, 0.0f};
        const float to[3] = {1.0f, 0.0f, 0.0f};
        startGroup(render, TweenGroup::kFlatEntry, easing, duration, from, to, 3);
        break;
    }
    case kvview::Switch::kAtOnce:
        v->fov = row.switchFov;
        v->pitch = 0.0f;
        kvmotion::endSwitches(render);
        break;
    case kvview::Switch::kNone:
        // No camera of its own to move to: the mode applies without animation.
        kvmotion::endSwitches(render);
        break;
    }
}

}  // extern "C"
