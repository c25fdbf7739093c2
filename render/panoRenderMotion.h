// Shared by the camera-motion files of the render object: the tween slots
// (panoRenderMotion.cpp) that gestures (panoRenderGestures.cpp) and the
// bounce-back of the limits (panoRenderLimits.cpp) start, and small maths.
#pragma once

#include "render/panoRender.h"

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

// The field-of-view limits of the view modes that have them: the fields of
// the view record, and for the modes gestures aim at (a pinch stays inside
// the limits) how far a gesture may stretch past them.
struct FovLimits {
    int mode;
    float panoRenderViewParam::*min;
    float panoRenderViewParam::*max;
    bool gestures;
    float stretchBelow, stretchAbove;
};

// The limits of a mode; null for modes without field-of-view limits.
const FovLimits* fovLimits(int mode);
// The limits a gesture aims inside in a mode; null where it aims freely.
const FovLimits* gestureFovLimits(int mode);

// Takes the slots over and starts count of them; false (nothing started,
// no flag to set) when the slots cannot be made.
bool startGroup(panoRender* render, int easing, float seconds, const float from[], const float to[], int count);
// One slot with the gesture easing.
bool startOne(panoRender* render, float seconds, float from, float to);
// Starts the pan group of the axes asked for (both, x or y) towards toX,
// toY with the gesture easing; false when none is asked for or the slots
// cannot be made.
bool startPans(panoRender* render, float seconds, bool x, bool y, float toX, float toY);

}  // namespace kvmotion
