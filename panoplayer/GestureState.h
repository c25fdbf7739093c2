// Mouse drags and wheel turns turned into the camera changes that the render
// library pulls once per frame through the player's input callback.
// GL-free; the GL host widget owns one and feeds it its mouse events.
#pragma once

#include <cstdint>
#include <functional>

#include "render/panoRender.h"

namespace KavoPanoPlayer {

struct GestureState {
    using Clock = std::function<int64_t()>;  // milliseconds, monotonic

    static constexpr double kYawPerPixel = 0.002;    // radians
    static constexpr double kPitchPerPixel = 0.001;  // radians
    static constexpr double kMaxDelta = 3.0;         // radians per move
    static constexpr int kEdgeWidth = 5;             // pixels at the right edge that start no drag
    static constexpr int kWheelBurstMs = 150;

    GestureState();
    void setClock(Clock clock) { clock_ = std::move(clock); }
    int64_t now() const { return clock_(); }

    void press(int x, int y, bool leftButton, int widgetWidth);
    void move(int x, int y, bool onlyLeftButton);
    void release();
    void wheel(int delta);  // eighths of a degree, 120 a notch
    // The hand-over of one frame; true when the sphere view changed hands
    // (the host then reports the new yaw and pitch).
    bool apply(panoRenderViewState* view, bool flatZoomMode, float* pendingPinch, float* pendingYaw,
               float* pendingPitch);
    // A drag, wheel step or fling waits for the next frame.
    bool pending() const {
        return yawDelta != 0 || pitchDelta != 0 || wheelPending || flingYaw != 0 || flingPitch != 0;
    }

    int lastX = 0, lastY = 0;
    double yawDelta = 0, pitchDelta = 0;
    double dragDx = 0, dragDy = 0;
    bool edgePress = false;
    double wheelStep = 0;
    bool wheelPending = false;
    float flingPitch = 0, flingYaw = 0;
    int64_t pressTime = 0, releaseTime = 0;
    bool dragged = false;
    int pressX = 0, pressY = 0;
    int wheelIntervalMs = 0;
    int wheelCount = 0;

private:
    Clock clock_;
};

}  // namespace KavoPanoPlayer
