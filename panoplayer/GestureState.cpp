/*
 * Turns mouse events into camera changes held in plain fields until the next frame. press, move,
 * release and wheel write yaw and pitch steps, a wheel step and, at release, a fling speed; apply
 * hands them to the view or to the pending targets and zeroes what it used. The calls share that
 * state without a lock, so they belong on one thread. A drag must run press, move, release, as its
 * distances and duration count from the press.
 */
#include "panoplayer/GestureState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace KavoPanoPlayer {

namespace {

// A steady clock is used so that a change of the system time cannot make a drag's duration
// negative.
int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The cap is reached at 1500 pixels in one yaw step and 3000 in one pitch step.
double clampDelta(double d) { return std::max(-GestureState::kMaxDelta, std::min(GestureState::kMaxDelta, d)); }

}  // namespace

GestureState::GestureState() : clock_(&steadyMs) {}

void GestureState::press(int x, int y, bool leftButton, int widgetWidth)
{
    pressTime = now();
    if (!leftButton)
        return;
    lastX = pressX = x;
    lastY = pressY = y;
    // In a widget 800 pixels wide, a press at x 796 or beyond counts as an edge press, and move
    // ignores it until release.
    if (x > widgetWidth - kEdgeWidth)
        edgePress = true;
}

void GestureState::move(int x, int y, bool onlyLeftButton)
{
    if (!onlyLeftButton || edgePress)
        return;
    dragDx = x - pressX;
    dragDy = y - pressY;
    // Steps count from the last move, while dragDx and dragDy count from the press. Moving 10
    // pixels right gives -0.02, which apply subtracts, so yaw grows by 0.02.
    yawDelta = clampDelta((lastX - x) * kYawPerPixel);
    pitchDelta = clampDelta((y - lastY) * kPitchPerPixel);
    dragged = true;
    lastX = x;
    lastY = y;
}

void GestureState::release()
{
    releaseTime = now();
    if (dragged) {
        double t = static_cast<double>(releaseTime - pressTime);
        if (t == 0)
            t = 1;
        // A fling needs both factors of an axis above zero. For yaw, 200 pixels in 100 ms give
        // log10(2000) = 3.30 and log10(2) = 0.30, a fling of about 0.99; the same distance in 200
        // ms makes the second factor negative and gives none. Pitch needs more than one pixel per
        // millisecond.
        double ax = std::log10(std::fabs(dragDx) * 10), ay = std::log10(std::fabs(dragDy) * 8);
        double bx = std::log10(std::fabs(dragDx * dragDx / std::pow(t, 2.5) * 5));
        double by = std::log10(std::fabs((dragDy / t) * (dragDy / t) * 1));
        if (dragDx == 0)
            ax = bx = 0;
        if (dragDy == 0)
            ay = by = 0;
        const double sx = dragDx >= 0 ? 1 : -1, sy = dragDy >= 0 ? 1 : -1;
        if (ax > 0 && ay > 0 && bx > 0 && by > 0) {
            flingYaw = static_cast<float>(sx * ax * bx);
            flingPitch = static_cast<float>(sy * 0.5 * ay * by);
        } else if (ax > 0 && bx > 0) {
            flingYaw = static_cast<float>(sx * ax * bx);
        } else if (ay > 0 && by > 0) {
            flingPitch = static_cast<float>(sy * 0.5 * ay * by);
        }
    }
    dragged = false;
    pitchDelta = yawDelta = wheelStep = 0;
    wheelPending = false;
    // A press at the edge ends with its release; later drags turn the view again.
    edgePress = false;
}

void GestureState::wheel(int delta)
{
    const int64_t t = now();
    if (wheelCount == 0)
        pressTime = t;
    releaseTime = t;
    wheelIntervalMs = static_cast<int>(t - pressTime);
    int step = delta / 8;
    // A turn of 360 arrives as 45 degrees: it counts as three notches and the step is cut to 15.
    if (std::abs(step) > 15) {
        wheelCount += std::abs(step) / 15;
        step = step > 0 ? 15 : -15;
    } else {
        wheelCount += 1;
    }
    wheelStep = step;
    // Once a burst has lasted 150 ms the count returns to 0, so the next turn restarts the timing;
    // apply treats 0 like a single notch.
    if (wheelIntervalMs >= kWheelBurstMs) {
        wheelCount = 0;
        wheelIntervalMs = 0;
    }
    wheelPending = true;
}

bool GestureState::apply(panoRenderViewState* view, bool flatZoomMode, float* pendingPinch, float* pendingYaw,
                         float* pendingPitch)
{
    if (flatZoomMode) {
        view->touching = 1;
        if (wheelPending) {
            *pendingPinch = static_cast<float>(view->zoom + wheelStep / 15 * 0.5);
            wheelStep = 0;
            wheelPending = false;
        }
        if (yawDelta != 0) {
            view->panX -= static_cast<float>(yawDelta);
            yawDelta = 0;
        }
        if (pitchDelta != 0) {
            view->panY -= static_cast<float>(pitchDelta);
            pitchDelta = 0;
        }
        // Here the fling becomes a target position measured from the present pan, unlike the
        // sphere branch, which hands over the bare fling value.
        if (flingYaw != 0 && flingPitch != 0) {
            *pendingYaw = view->panX + flingYaw * 0.6f;
            *pendingPitch = view->panY - flingPitch * 0.5f;
            flingYaw = flingPitch = 0;
        } else if (flingYaw != 0) {
            *pendingYaw = view->panX + flingYaw * 0.6f;
            flingYaw = 0;
        } else if (flingPitch != 0) {
            *pendingPitch = view->panY - flingPitch * 0.5f;
            flingPitch = 0;
        }
        return false;
    }
    const float pi = static_cast<float>(M_PI);
    view->panX = view->panY = 0;
    view->zoom = 1;
    // Must be read before the deltas below are zeroed.
    view->touching = pitchDelta != 0 || yawDelta != 0 || wheelPending;
    if (pitchDelta != 0) {
        view->pitch += static_cast<float>(pitchDelta);
        pitchDelta = 0;
    }
    view->pitch = std::max(-pi, std::min(pi, view->pitch));
    view->bank = 0;
    if (yawDelta != 0) {
        view->yaw -= static_cast<float>(yawDelta);
        yawDelta = 0;
    }
    // fmod keeps the sign, so yaw stays between minus and plus one full turn of 2 pi.
    view->yaw = std::fmod(view->yaw, 2 * pi);
    if (flingYaw != 0 && flingPitch != 0) {
        *pendingYaw = flingYaw;
        *pendingPitch = flingPitch;
        std::printf("yawadd= %f, ", flingYaw);
        flingYaw = flingPitch = 0;
    } else if (flingYaw != 0) {
        *pendingYaw = flingYaw;
        std::printf("yawadd= %f, ", flingYaw);
        flingYaw = 0;
    } else if (flingPitch != 0) {
        *pendingPitch = flingPitch;
        std::printf("pitchadd= %f, ", flingPitch);
        flingPitch = 0;
    }
    if (wheelPending) {
        // A single notch narrows the field of view by 7.5; three notches in a burst narrow it by 3
        // * 15 * 0.7 = 31.5.
        if (wheelCount == 0 || wheelCount == 1)
            *pendingPinch = static_cast<float>(view->fov - wheelStep * 0.5);
        else
            *pendingPinch = static_cast<float>(view->fov - wheelCount * wheelStep * static_cast<double>(0.7f));
        wheelStep = 0;
        wheelPending = false;
    }
    return true;
}

}  // namespace KavoPanoPlayer
