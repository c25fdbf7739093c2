// Shared by the camera-motion files of the render object: the tween groups
// (panoRenderMotion.cpp) that gestures (panoRenderGestures.cpp), the
// bounce-back of the limits (panoRenderLimits.cpp) and mode switches start,
// the current view mode's row, and small maths.
#pragma once

#include "render/panoRender.h"
#include "render/panoViewModes.h"

namespace kvmotion {

constexpr double kPi = 3.14159265358979323846;

inline float radians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * kPi / 180.0);
}

// Upper bound tested first, as the limits are written.
inline float clampUpperFirst(float v, float lo, float hi)
{
    if (v > hi)
        return hi;
    if (v < lo)
        return lo;
    return v;
}

// The row of the model's view mode, picked again only when the mode changed
// since the last call (a switch applied, or a record its owner wrote). The
// object must have a model.
const panoViewModeRow& currentRow(panoRender* render);

// The animations that share the tween slots, by what they move. Starting
// one takes the slots over: every other group's flags are cleared first.
enum class TweenGroup : uint8_t {
    kFlatEntry,   // zoom, pans: the flat view's entry
    kModeSwitch,  // fov, yaw, pitch, eye, near plane (outside: eye, near plane, fov)
    kFov,         // fov (outside: the eye)
    kYaw,
    kFling,       // yaw, pitch
    kPitch,
    kPans,        // panX, panY
    kPanX,
    kPanY,
    kZoom,
};

// Starts count slots of the group from from[] to to[] and sets its flags;
// false (nothing started, no flag set) when the slots cannot be made.
bool startGroup(panoRender* render, TweenGroup group, int easing, float seconds, const float from[],
                const float to[], int count);
// One slot of the group with the gesture easing.
bool startGesture(panoRender* render, TweenGroup group, float seconds, float from, float to);
// The pan group of the axes asked for (both, x or y) towards toX, toY with
// the gesture easing; a bounce-back also runs until that group ends. False
// when no axis is asked for or the slots cannot be made.
bool startPans(panoRender* render, float seconds, bool x, bool y, float toX, float toY, bool bounce);
// Marks the group running without new slots (a held pinch keeps the zoom group).
void holdGroup(panoRender* render, TweenGroup group);
// Ends a mode switch's animation and the flat view's entry; other groups run on.
void endSwitches(panoRender* render);

// Per-frame steps of a mode's row; the panoRender_apply* calls pick the
// row of the mode they are given.
void applySoftLimits(panoRender* render, const panoViewModeRow& row);
void applyGestures(panoRender* render, const panoViewModeRow& row, bool flatZoom);
void applyLimits(panoRender* render, const panoViewModeRow& row);

}  // namespace kvmotion
