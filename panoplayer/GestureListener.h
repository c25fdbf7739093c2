// What the render library's per-frame input callback reaches: the host that
// turns mouse gestures into camera changes.
#pragma once

#include "render/panoRender.h"

namespace KavoPanoPlayer {

class IGestureListener {
public:
    virtual ~IGestureListener() = default;
    virtual void onGesture(panoRenderViewState* view, float* angleOffsets, bool flatZoomMode, float* pendingPinch,
                           float* pendingYaw, float* pendingPitch) = 0;
};

}  // namespace KavoPanoPlayer
