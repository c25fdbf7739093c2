// Gestures, limits, inertia, automatic rotation, view-mode transitions and
// the screen/sphere mapping, driven through the render object's GL-free
// per-frame step. Expected values come from the gesture rules worked out by
// hand (scale factors, easing formulas, pinhole geometry), not from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "tests/render/model_record.h"
#include "render/panoRender.h"
#include "render/models/panoRenderModel.h"
#include "render/panoTween.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Minus 2 to the power 31, which a float holds exactly, so the tests can compare with EXPECT_EQ.
// Both coordinates take this value when a direction falls outside the surface.
constexpr float kOut = -2147483648.0f;
// NaN never compares equal, not even to itself, so users of this marker have to test it with
// std::isnan.
const float kSkip = NAN;

double rad(double deg) { return deg * kPi / 180.0; }

// Quart out (the gesture curve) and quad out (the main window's mode switch).
double quartOut(double t, double d, double b, double e) { const double u = t / d - 1; return -(e - b) * (u * u * u * u - 1) + b; }
// At half time the curve has covered three quarters of the way: quadOut(30, 60, 65, 125) has u =
// 0.5 and gives 60 * 0.75 + 65 = 110.
double quadOut(double t, double d, double b, double e) { const double u = t / d; return -(e - b) * u * (u - 2) + b; }

struct Object {
    explicit Object(int mode, int w = 320, int h = 160, int layout = PANO_SOURCE_LAYOUT_SPHERE)
    {
        r = panoRender_create(2);
        r->model = kvrender::makeModel(mode, layout);
        // Fixed so that the eye distances can be worked out by hand: the outside view starts at
        // -1.5 * 2 = -3 and its far limit is -3 * 2 = -6.
        r->model->modelRadius = 2.0f;
        r->view.fov = r->model->viewParam.fov;
        r->view.zoom = 1.0f;
        if (mode == VIEW_MODE_OUTSIDE)
            r->model->eyeZ = -1.5f * r->model->modelRadius;
        panoRender_setViewport(r, w, h);
        // The clock reads the member now, which stands still until a test changes it, so nothing
        // here depends on how fast the test runs.
        panoRender_setClock(r, readClock, &now);
    }
    ~Object() { panoRender_free(r); }
    // The render object keeps the address of now and is freed in the destructor. A copy would read
    // the clock of another Object and free the same render object twice.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // A failed ASSERT returns from this helper, not from the test that called it, so the test goes
    // on with fewer frames drawn.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(panoRender_step(r));
    }
    // True while any animation or its flag is active. Tests use it to show that a gesture has run
    // out, or that one never started.
    bool anyGroup() const
    {
        return r->modeTransition || r->flatReset || r->bounceRunning || r->fovTween || r->pitchTween ||
               r->yawTween || r->flingTween || r->panXTween || r->panYTween || r->zoomTween;
    }
    static int64_t readClock(void* user) { return *static_cast<int64_t*>(user); }

    panoRender* r;
    int64_t now = 1000;
};

// ---------------------------------------------------------------------------
// Scenario runner: mode, start view and pending gestures -> view after N frames.

struct View {
    float fov, yaw, pitch, zoom, panX, panY, eyeZ;
};

struct Scenario {
    const char* name;
    int mode;
    View start;  // eyeZ kSkip: the object's default
    float pinch, flingYaw, flingPitch;
    int frames;
    View expect;  // kSkip: not checked
    bool settled;  // no animation group left running
};

// Scale of a two-direction fling in mode 1 at fov 65: 0.4 x 65/65 x 65/125.
constexpr double kBoth1 = 0.4 * 65.0 / 125.0;
// One-direction fling in mode 1 at fov 65: 0.6 x 65/65 x 65/125.
constexpr double kOne1 = 0.6 * 65.0 / 125.0;

// Frame counts follow the animations: 30 for a pinch or bounce, 24 for a fling, 15 for a pan in
// mode 6. A mode 1 yaw fling of 1 from 0.2 ends at 0.2 + 0.312 = 0.512. In the outside view a
// pinch of 50 moves the eye by (65 - 50) / 30 = 0.5, from -3 to -2.5. The dropped pitch fling
// needs 25 frames, one to drop the pitch and 24 for the yaw, which is scaled twice: 0.5 * 0.208 *
// 0.312 = 0.032.
const Scenario kScenarios[] = {
    {"pinch past the upper limit ends at the limit", 1, {65, 0, 0, 1, 0, 0, kSkip}, 100, 0, 0, 30,
     {90, 0, 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"pinch past the lower limit ends at the limit", 1, {65, 0, 0, 1, 0, 0, kSkip}, 10, 0, 0, 30,
     {40, 0, 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"pinch equal to the current fov is consumed, starts nothing", 1, {90, 0, 0, 1, 0, 0, kSkip}, 120, 0, 0, 1,
     {90, 0, 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"fisheye pinch within its own range", 2, {125, 0, 0, 1, 0, 0, kSkip}, 20, 0, 0, 30,
     {45, 0, 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"little planet pinch clamped to planetFovMax", 7, {125, 0, 0, 1, 0, 0, kSkip}, 200, 0, 0, 30,
     {150, 0, 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"curved pinch clamped to curvedFovMax", 8, {45, 0, 0, 1, 0, 0, kSkip}, 170, 0, 0, 30,
     {120, 0, 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"yaw fling, mode 1 scaled by 0.6 fov/persFov fov/planetFov", 1, {65, 0.2f, 0, 1, 0, 0, kSkip}, 0, 1.0f, 0,
     24, {65, static_cast<float>(0.2 + kOne1), 0, kSkip, kSkip, kSkip, kSkip}, true},
    {"pitch fling, mode 1", 1, {65, 0, 0.1f, 1, 0, 0, kSkip}, 0, 0, 0.5f, 24,
     {65, 0, static_cast<float>(0.1 + 0.5 * kOne1), kSkip, kSkip, kSkip, kSkip}, true},
    {"two-direction fling, mode 1", 1, {65, 0, 0, 1, 0, 0, kSkip}, 0, 1.0f, 0.5f, 24,
     {65, static_cast<float>(kBoth1), static_cast<float>(0.5 * kBoth1), kSkip, kSkip, kSkip, kSkip}, true},
    {"two-direction fling, fisheye x 1.3", 2, {125, 0, 0.2f, 1, 0, 0, kSkip}, 0, 0.5f, 0.2f, 24,
     {125, 0.65f, 0.46f, kSkip, kSkip, kSkip, kSkip}, true},
    {"two-direction fling, outside view x 1.5 / x 3", 9, {65, 0, 0, 1, 0, 0, kSkip}, 0, 0.2f, 0.1f, 24,
     {65, 0.3f, 0.3f, kSkip, kSkip, kSkip, kSkip}, true},
    {"pitch fling past pitchMax dropped, its yaw applied the next frame", 1, {65, 0, 1.5f, 1, 0, 0, kSkip}, 0,
     0.5f, 0.5f, 25, {65, static_cast<float>(0.5 * kBoth1 * kOne1), 1.5f, kSkip, kSkip, kSkip, kSkip}, true},
    {"pitch-only fling past pitchMin dropped", 1, {65, 0, -1.5f, 1, 0, 0, kSkip}, 0, 0, -1.0f, 30,
     {65, 0, -1.5f, kSkip, kSkip, kSkip, kSkip}, true},
    {"outside view: pinch moves the eye, fov stays 65", 9, {65, 0, 0, 1, 0, 0, -3.0f}, 50, 0, 0, 30,
     {65, 0, 0, kSkip, kSkip, kSkip, -2.5f}, true},
    {"outside view: pinch out moves the eye back", 9, {65, 0, 0, 1, 0, 0, -3.0f}, 80, 0, 0, 30,
     {65, 0, 0, kSkip, kSkip, kSkip, -3.5f}, true},
    {"outside view: eye target kept at the near limit", 9, {65, 0, 0, 1, 0, 0, -0.2f}, 20, 0, 0, 30,
     {65, 0, 0, kSkip, kSkip, kSkip, -0.0001f}, true},
    {"outside view: pinch with the eye already at its limit moves nothing", 9, {65, 0, 0, 1, 0, 0, -0.0001f}, 50,
     0, 0, 30, {65, 0, 0, kSkip, kSkip, kSkip, -0.0001f}, true},
    {"mode 6 at zoom 1 ignores pans and returns to 0", 6, {65, 0, 0, 1, 0.3f, -0.2f, kSkip}, 0, 0.5f, 0.4f, 30,
     {kSkip, kSkip, kSkip, 1, 0, 0, kSkip}, true},
    {"mode 6 below zoom 1 pans return to 0", 6, {65, 0, 0, 0.9f, 0.1f, 0, kSkip}, 0, 0.5f, 0, 30,
     {kSkip, kSkip, kSkip, 0.9f, 0, 0, kSkip}, true},
    {"mode 6 pan within the zoomed picture", 6, {65, 0, 0, 2, 0, 0, kSkip}, 0, 0.8f, -0.6f, 15,
     {kSkip, kSkip, kSkip, 2, 0.8f, -0.6f, kSkip}, true},
    {"mode 6 pan target clamped to zoom - 1", 6, {65, 0, 0, 2, 0, 0, kSkip}, 0, 1.5f, 0, 15,
     {kSkip, kSkip, kSkip, 2, 1.0f, 0, kSkip}, true},
    {"mode 6 pan target nearer the centre than the pan is ignored", 6, {65, 0, 0, 2, 0.5f, 0, kSkip}, 0, 0.2f, 0,
     15, {kSkip, kSkip, kSkip, 2, 0.5f, 0, kSkip}, true},
    {"mode 6 pan beyond the zoomed picture bounces to its edge", 6, {65, 0, 0, 2, 1.5f, -1.25f, kSkip}, 0, 0, 0, 30,
     {kSkip, kSkip, kSkip, 2, 1.0f, -1.0f, kSkip}, true},
};

TEST(RenderGestures, ScenarioTable)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        Object o(s.mode);
        panoRenderViewState* v = &o.r->view;
        v->fov = s.start.fov;
        v->yaw = s.start.yaw;
        v->pitch = s.start.pitch;
        v->zoom = s.start.zoom;
        v->panX = s.start.panX;
        v->panY = s.start.panY;
        // A row that leaves eyeZ out keeps the distance the constructor chose for the mode.
        if (!std::isnan(s.start.eyeZ))
            o.r->model->eyeZ = s.start.eyeZ;
        // The gestures go straight into the pending fields, as if the host had delivered them
        // before the first frame; no input callback is installed.
        o.r->pendingPinch = s.pinch;
        o.r->pendingYaw = s.flingYaw;
        o.r->pendingPitch = s.flingPitch;
        o.frames(s.frames);
        // got, want and names must keep the same order, since the loop pairs them by index.
        const float got[] = {v->fov, v->yaw, v->pitch, v->zoom, v->panX, v->panY, o.r->model->eyeZ};
        const float want[] = {s.expect.fov, s.expect.yaw, s.expect.pitch, s.expect.zoom,
                              s.expect.panX, s.expect.panY, s.expect.eyeZ};
        const char* names[] = {"fov", "yaw", "pitch", "zoom", "panX", "panY", "eyeZ"};
        for (int i = 0; i < 7; ++i) {
            if (!std::isnan(want[i]))
                EXPECT_NEAR(got[i], want[i], 1e-5) << names[i];
        }
        // A gesture is used up even when a limit cancels it. Were a value left here, the following
        // frames would apply it again.
        EXPECT_EQ(o.r->pendingPinch, 0.0f);
        EXPECT_EQ(o.r->pendingYaw, 0.0f);
        EXPECT_EQ(o.r->pendingPitch, 0.0f);
        if (s.settled)
            EXPECT_FALSE(o.anyGroup());
    }
}

TEST(RenderGestures, PinchFollowsTheQuartOutCurveForThirtyFrames)
{
    Object o(1);
    o.r->pendingPinch = 100;
    // A pinch of 100 is cut to 90, and the curve runs from 65 to 90 over 30 frames. Frame 15 gives
    // 65 + 25 * (1 - 0.0625) = 88.44. The flag drops on the last animated frame itself, not on the
    // one after.
    for (int k = 1; k <= 30; ++k) {
        o.frames(1);
        ASSERT_NEAR(o.r->view.fov, quartOut(k, 30, 65, 90), 1e-4) << k;
        EXPECT_EQ(o.r->fovTween, k < 30 ? 1 : 0) << k;
    }
    // The host asks once for a narrower view.
    const panoRenderInputCallback cb = [](void* user, panoRenderViewState*, float*, bool, float* pinch, float*,
                                          float*) {
        // The counter rises on each call but the pinch is written on the first alone, so one
        // gesture has to carry all 30 frames. The callback still runs on every frame, unlike
        // during a bounce.
        if ((*static_cast<int*>(user))++ == 0)
            *pinch = 65;
    };
    int calls = 0;
    panoRender_setInputCallback(o.r, &calls, &cb);
    o.frames(30);
    EXPECT_EQ(calls, 30);
    EXPECT_NEAR(o.r->view.fov, 65, 1e-4) << "the host's pinch arrives through the callback";
}

TEST(RenderGestures, AnimateFov)
{
    Object o(1);
    // The first number is a change, not a target: 65 + 20 = 85. Half a second at 30 frames a
    // second makes 15 frames.
    panoRender_animateFov(o.r, 20, 0.5f);
    EXPECT_EQ(o.r->fovTween, 1);
    o.frames(14);
    // One frame before the end the curve is still 0.0004 short of 85, which the tolerance of
    // 0.0001 can tell from a tween that finished early.
    EXPECT_NEAR(o.r->view.fov, quartOut(14, 15, 65, 85), 1e-4);
    o.frames(1);
    EXPECT_FLOAT_EQ(o.r->view.fov, 85);
    EXPECT_EQ(o.r->fovTween, 0);
    // Under 1/30 s: no frames, the end value on the next frame.
    panoRender_animateFov(o.r, -10, 0.01f);
    o.frames(1);
    EXPECT_FLOAT_EQ(o.r->view.fov, 75);
    EXPECT_EQ(o.r->fovTween, 0);
}

TEST(RenderGestures, PitchFlingPastTheLimitKeepsItsYawForTheNextFrame)
{
    Object o(1);
    // The scaled fling would end at 1.5 + 0.5 * 0.208 = 1.604, past the quarter turn of 1.571, so
    // the pitch part is dropped. The yaw part stays pending as 0.104 and is scaled once more, by
    // 0.312, when it starts alone in the next frame.
    o.r->view.pitch = 1.5f;
    o.r->pendingYaw = 0.5f;
    o.r->pendingPitch = 0.5f;
    o.frames(1);
    EXPECT_FALSE(o.anyGroup());
    EXPECT_EQ(o.r->pendingPitch, 0.0f);
    EXPECT_NEAR(o.r->pendingYaw, 0.5 * kBoth1, 1e-6) << "waits, scaled, for the next frame";
    EXPECT_FLOAT_EQ(o.r->view.yaw, 0.0f);
    o.frames(1);
    EXPECT_EQ(o.r->yawTween, 1);
    EXPECT_EQ(o.r->pendingYaw, 0.0f);
    EXPECT_NEAR(o.r->view.yaw, quartOut(1, 24, 0, 0.5 * kBoth1 * kOne1), 1e-6);
}

// A fling followed within its 24 frames by a pinch: the pinch takes the
// slots over, and the fling must not later write the pinch's degrees into yaw.
TEST(RenderGestures, FlingThenPinchKeepsYawContinuous)
{
    for (int mode : {1, 2, 8}) {
        SCOPED_TRACE(mode);
        Object o(mode);
        o.r->pendingYaw = 1.0f;
        // Five of the fling's 24 frames have run when the pinch arrives, so the yaw is still in
        // motion at that point.
        o.frames(5);
        const float yawAtPinch = o.r->view.yaw;
        EXPECT_GT(yawAtPinch, 0.0f);
        o.r->pendingPinch = o.r->view.fov - 10;
        float previous = yawAtPinch;
        // Ninety frames outlast both the 19 frames the fling had left and the pinch's 30. The yaw
        // must hold still from the first of them, which shows that the fling stopped rather than
        // ran on beside the pinch.
        for (int k = 0; k < 90; ++k) {
            o.frames(1);
            ASSERT_NEAR(o.r->view.yaw, previous, 1e-6) << "frame " << k;
            previous = o.r->view.yaw;
        }
        EXPECT_FALSE(o.anyGroup());
    }
}

TEST(RenderGestures, FlatPinchAnimatesOverTheZoomTween)
{
    // One wheel step or pinch (the host never sets `pinching`) runs the
    // whole 0.5 s zoom curve, 15 frames, one step per frame.
    Object o(6);
    o.r->view.zoom = 1.0f;
    // In mode 6 the pending pinch is a zoom factor, not a field of view in degrees.
    o.r->pendingPinch = 5.0f;  // clamped to zoomMax 3
    for (int i = 1; i <= 15; ++i) {
        o.frames(1);
        EXPECT_NEAR(o.r->view.zoom, quartOut(i, 15, 1, 3), 1e-5) << "frame " << i;
    }
    EXPECT_FALSE(o.r->zoomTween);
    o.frames(5);
    EXPECT_NEAR(o.r->view.zoom, 3.0f, 1e-5);

    // A second step while the first runs starts again from where it is.
    Object twice(6);
    twice.r->view.zoom = 1.0f;
    twice.r->pendingPinch = 2.0f;
    twice.frames(5);
    // After 5 of 15 frames the zoom stands at 1 + (1 - 0.1975) = 1.80. The second pinch then gets
    // 15 full frames from there, not the 10 the first had left.
    const double mid = quartOut(5, 15, 1, 2);
    EXPECT_NEAR(twice.r->view.zoom, mid, 1e-5);
    twice.r->pendingPinch = 3.0f;
    twice.frames(15);
    EXPECT_NEAR(twice.r->view.zoom, 3.0f, 1e-5);

    Object held(6);
    // With the pinching flag set the zoom must still reach its target within the same 15 frames.
    held.r->view.pinching = 1;
    held.r->pendingPinch = 2.0f;
    held.frames(15);
    EXPECT_NEAR(held.r->view.zoom, 2.0f, 1e-5);
}

TEST(RenderLimits, SoftLimitsByMode)
{
    // The soft limits lie outside the hard ones: mode 1 allows 25 to 105 here against 40 to 90
    // after a frame, and mode 6 zooms to 4 against 3. Modes 3 and 5 have no soft limit, so 200 and
    // 0 pass through unchanged.
    const struct {
        int mode;
        float value, limited;  // fov, or zoom in mode 6
    } cases[] = {
        {1, 200, 105}, {1, 0, 25},  {2, 200, 140}, {2, 0, 30},   {7, 200, 160},   {7, 0, 30},
        {8, 200, 135}, {8, 0, 10},  {6, 10, 4},    {6, 0, 0.6f}, {3, 200, 200},   {5, 0, 0},
    };
    for (const auto& c : cases) {
        Object o(c.mode);
        if (c.mode == 6)
            o.r->view.zoom = c.value;
        else
            o.r->view.fov = c.value;
        panoRender_applySoftLimits(o.r, c.mode);
        EXPECT_NEAR(c.mode == 6 ? o.r->view.zoom : o.r->view.fov, c.limited, 1e-5) << c.mode << " " << c.value;
    }
    // Outside view: fov held at 65, the difference moves the eye by 1/30 per degree.
    Object out(9);
    // The excess of 95 - 65 = 30 degrees becomes 30 / 30 = 1 unit, which takes the eye from -1 to
    // -2.
    out.r->view.fov = 95;
    out.r->model->eyeZ = -1.0f;
    panoRender_applySoftLimits(out.r, 9);
    EXPECT_FLOAT_EQ(out.r->view.fov, 65);
    EXPECT_FLOAT_EQ(out.r->model->eyeZ, -2.0f);
}

TEST(RenderLimits, HardLimitsAfterOneFrame)
{
    // Values set directly, without a gesture, are cut in a single frame and not eased back. Modes
    // 3 and 5, which the soft limits leave alone, are held to 90 here.
    const struct {
        int mode;
        float fov, expect;
    } cases[] = {{1, 100, 90}, {1, 30, 40}, {2, 140, 130}, {7, 20, 45}, {8, 130, 120}, {5, 100, 90}, {3, 100, 90}};
    for (const auto& c : cases) {
        Object o(c.mode);
        o.r->view.fov = c.fov;
        o.frames(1);
        EXPECT_FLOAT_EQ(o.r->view.fov, c.expect) << c.mode << " " << c.fov;
    }
    Object flat(6);
    // A zoom of 3.8 lies within the soft limit of 4 but above the hard limit of 3. The settled
    // zoom has to follow the cut value.
    flat.r->view.zoom = 3.8f;
    flat.frames(1);
    EXPECT_FLOAT_EQ(flat.r->view.zoom, 3.0f);
    EXPECT_FLOAT_EQ(flat.r->settledZoom, 3.0f);

    Object outside(9);
    // The eye stays on the negative side of the centre: 1 is pulled to just below zero, and -9 to
    // the far limit.
    outside.r->model->eyeZ = 1.0f;
    outside.frames(1);
    EXPECT_FLOAT_EQ(outside.r->model->eyeZ, -0.0001f);
    outside.r->model->eyeZ = -9.0f;
    outside.frames(1);
    EXPECT_FLOAT_EQ(outside.r->model->eyeZ, -6.0f) << "3 x modelRadius";

    // Switched off by freeView and by fovUnlimited.
    Object free(1);
    panoRender_setFreeView(free.r, true);
    free.r->view.fov = 120;
    free.frames(1);
    EXPECT_FLOAT_EQ(free.r->view.fov, 120);
    Object unlimited(1);
    panoRender_setFovUnlimited(unlimited.r, true);
    unlimited.r->view.fov = 120;
    unlimited.frames(1);
    EXPECT_FLOAT_EQ(unlimited.r->view.fov, 120);
}

TEST(RenderLimits, UpperPitchLimitDuringATransitionLowerOnlyAfter)
{
    // The outside-view transition moves eye, near plane and fov only, so the
    // pitch shows what the limits do while it runs.
    for (float start : {1.2f, -1.2f}) {
        Object o(1);
        // Limits of 45 degrees are about 0.785 rad, so a start at 1.2 or -1.2 is already past one
        // of them.
        o.r->model->viewParam.pitchMin = -45;
        o.r->model->viewParam.pitchMax = 45;
        const float limit = static_cast<float>(rad(start > 0 ? 45 : -45));
        o.r->view.pitch = start;
        panoRender_switchViewMode(o.r, VIEW_MODE_OUTSIDE, 1.0f, PANO_EASING_QUAD_OUT);
        o.frames(1);
        if (start > 0) {
            EXPECT_FLOAT_EQ(o.r->view.pitch, limit) << "upper limit at once";
        } else {
            // With the frame above this makes 30, the whole one-second transition. The pitch has
            // not moved although the transition has just ended; the next frame is the first to
            // apply the lower limit.
            o.frames(29);
            EXPECT_FLOAT_EQ(o.r->view.pitch, start) << "lower limit waits";
            EXPECT_EQ(o.r->modeTransition, 0);
            o.frames(1);
            EXPECT_FLOAT_EQ(o.r->view.pitch, limit) << "lower limit after the transition";
        }
    }
    // Mode 6 never applies the lower limit.
    Object flat(6);
    flat.r->view.pitch = -2.0f;
    flat.frames(3);
    EXPECT_FLOAT_EQ(flat.r->view.pitch, -2.0f);
    flat.r->view.pitch = 2.0f;
    flat.frames(1);
    EXPECT_FLOAT_EQ(flat.r->view.pitch, static_cast<float>(rad(90)));
}

TEST(RenderLimits, BounceBackWaitsForNoInput)
{
    Object o(6);
    int calls = 0;
    const panoRenderInputCallback cb = [](void* user, panoRenderViewState*, float*, bool, float*, float*, float*) {
        ++*static_cast<int*>(user);
    };
    panoRender_setInputCallback(o.r, &calls, &cb);
    // At zoom 1.5 the pan may reach 0.5 either way, so -0.9 bounces to -0.5. The vertical pan is
    // within its range and starts no tween of its own.
    o.r->view.zoom = 1.5f;
    o.r->view.panX = -0.9f;
    o.frames(1);
    // The input is asked once in the frame that starts the bounce, then not again until the bounce
    // is over. A host that drags during the bounce therefore cannot pull against it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(o.r->bounceRunning, 1);
    EXPECT_EQ(o.r->panXTween, 1);
    EXPECT_EQ(o.r->panYTween, 0);
    EXPECT_NEAR(o.r->view.panX, quartOut(1, 30, -0.9, -0.5), 1e-6);
    o.frames(29);
    EXPECT_EQ(calls, 1) << "no input while bouncing";
    EXPECT_FLOAT_EQ(o.r->view.panX, -0.5f);
    EXPECT_EQ(o.r->bounceRunning, 0);
    o.frames(1);
    EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------------------------
// Automatic rotation with the object's clock replaced.

TEST(RenderAutoRotation, DelayZeroStartsOnTheFirstUntouchedFrame)
{
    Object o(1);
    // The speed is in degrees per frame. The clock never moves in this test, so ten untouched
    // frames give 6 degrees and show that the rotation follows frames, not time.
    panoRender_setAutoRotation(o.r, true, 0.6f);
    o.r->view.touching = 1;
    o.frames(3);
    EXPECT_FLOAT_EQ(o.r->view.yaw, 0.0f);
    o.r->view.touching = 0;
    o.frames(1);
    EXPECT_NEAR(o.r->view.yaw, rad(0.6), 1e-6);
    o.frames(9);
    EXPECT_NEAR(o.r->view.yaw, rad(6.0), 1e-5) << "one step per drawn frame, within one second";
}

TEST(RenderAutoRotation, DelayCountsSecondBoundaries)
{
    Object o(1);
    panoRender_setAutoRotation(o.r, true, 1.0f);
    // Idle time grows by one when the clock's second changes, however many frames are drawn in
    // between. At 1001 it is 1, short of the delay of 2; at 1002 it reaches 2 and the same frame
    // already turns by one degree.
    panoRender_setAutoRotationDelay(o.r, 2.0f);
    o.frames(5);
    EXPECT_FLOAT_EQ(o.r->view.yaw, 0.0f);
    o.now = 1001;
    o.frames(5);
    EXPECT_FLOAT_EQ(o.r->view.yaw, 0.0f);
    EXPECT_FLOAT_EQ(o.r->idleSeconds, 1.0f);
    o.now = 1002;
    o.frames(1);
    EXPECT_NEAR(o.r->view.yaw, rad(1.0), 1e-6);
    o.frames(2);
    EXPECT_NEAR(o.r->view.yaw, rad(3.0), 1e-6);
    // A touch restarts the idle time.
    o.r->view.touching = 1;
    // The touch is seen in a frame at 1002 and sets the idle time back. At 1003 it is 1 again, so
    // the yaw stays at 3 degrees.
    o.frames(1);
    o.r->view.touching = 0;
    o.now = 1003;
    o.frames(3);
    EXPECT_NEAR(o.r->view.yaw, rad(3.0), 1e-6);
    EXPECT_FLOAT_EQ(o.r->idleSeconds, 1.0f);
}

TEST(RenderAutoRotation, LevelPitchStopsAtTheFirstPitchWithinATenth)
{
    const double step = rad(0.6);
    // From 0.5 rad: k = ceil(0.4 / step) steps to reach 0.1 or below.
    const int k = static_cast<int>(std::ceil(0.4 / step));
    const struct {
        float start, end;
    } cases[] = {{0.5f, static_cast<float>(0.5 - k * step)},
                 {-0.5f, static_cast<float>(-0.5 + k * step)},
                 {0.05f, 0.05f},
                 {-0.1f, -0.1f}};
    for (const auto& c : cases) {
        Object o(1);
        panoRender_setAutoRotation(o.r, true, -0.6f);  // the pitch moves by |step| either way
        panoRender_setAutoRotationLevelPitch(o.r, true);
        o.r->view.pitch = c.start;
        o.frames(k - 1);
        if (std::fabs(c.start) > 0.1f)
            EXPECT_GT(std::fabs(o.r->view.pitch), 0.1f) << c.start;
        o.frames(20);
        EXPECT_NEAR(o.r->view.pitch, c.end, 1e-5) << c.start;
        // Levelling stops but the rotation does not: the yaw has moved in all k - 1 + 20 = 58
        // frames, backwards because the speed is negative.
        EXPECT_NEAR(o.r->view.yaw, -(k + 19) * step, 1e-4);
    }
}

TEST(RenderAutoRotation, DefaultClockIsTheSystemClock)
{
    // Made without the Object helper, which would replace the clock. This test has to free the
    // render object itself.
    panoRender* r = panoRender_create(2);
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    const int64_t now = panoRender_now(r);
    // Reading the system time on both sides of the call brackets the result, so a second that
    // ticks over in between does not fail the test.
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    int64_t fixed = 42;
    panoRender_setClock(r, [](void* u) { return *static_cast<int64_t*>(u); }, &fixed);
    EXPECT_EQ(panoRender_now(r), 42);
    panoRender_setClock(r, nullptr, nullptr);
    EXPECT_GE(panoRender_now(r), before);
    panoRender_free(r);
}

// ---------------------------------------------------------------------------
// View-mode transitions.

TEST(RenderTransitions, TwoSecondSwitchTakesSixtyFrames)
{
    Object o(1);
    o.frames(1);
    // Two seconds at 30 frames a second make 60. Halfway, the quad-out curve has done three
    // quarters: the fov is 110 and the eye is at -0.9.
    panoRender_switchViewMode(o.r, VIEW_MODE_FISHEYE, 2.0f, PANO_EASING_QUAD_OUT);
    o.frames(30);
    EXPECT_EQ(o.r->model->viewParam.viewMode, VIEW_MODE_FISHEYE) << "in force while animating";
    EXPECT_NEAR(o.r->view.fov, quadOut(30, 60, 65, 125), 1e-4);
    EXPECT_NEAR(o.r->model->eyeZ, quadOut(30, 60, 0, -1.2), 1e-5);
    // Element 14 of a column-major matrix is the z translation, so this shows the animated eye
    // reaching the matrix and not just the field.
    EXPECT_NEAR(o.r->model->viewMatrix[14], o.r->model->eyeZ, 1e-6) << "the animated eye is drawn";
    o.frames(29);
    EXPECT_EQ(o.r->modeTransition, 1);
    o.frames(1);
    EXPECT_EQ(o.r->modeTransition, 0);
    EXPECT_FLOAT_EQ(o.r->view.fov, 125);
    EXPECT_FLOAT_EQ(o.r->model->eyeZ, -1.2f);
    EXPECT_FLOAT_EQ(o.r->model->nearPlane, 0.34f);
}

TEST(RenderTransitions, ShortOrZeroDurationKeepsThePreviousOne)
{
    Object o(1);
    // One object runs through the rows, so their order matters. 0 s takes the 30 frames in force
    // at the start, 2 s sets 60, 0.05 s is too short and keeps those 60, and 0.1 s is accepted as
    // 3 frames.
    const struct {
        int mode;
        float seconds;
        int frames;
    } steps[] = {{2, 0.0f, 30}, {8, 2.0f, 60}, {1, 0.05f, 60}, {2, 0.1f, 3}};
    for (const auto& s : steps) {
        panoRender_switchViewMode(o.r, s.mode, s.seconds, PANO_EASING_LINEAR);
        o.frames(s.frames - 1);
        EXPECT_EQ(o.r->modeTransition, 1) << s.mode << " " << s.seconds;
        o.frames(1);
        EXPECT_EQ(o.r->modeTransition, 0) << s.mode << " " << s.seconds;
    }
}

TEST(RenderTransitions, LittlePlanetAndBackRestoresThePitch)
{
    Object o(1);
    o.r->view.pitch = 0.3f;
    o.frames(1);
    panoRender_switchViewMode(o.r, VIEW_MODE_LITTLE_PLANET, 1.0f, PANO_EASING_QUAD_OUT);
    o.frames(30);
    EXPECT_NEAR(o.r->view.pitch, -1.5707964f, 1e-6);
    EXPECT_FLOAT_EQ(o.r->view.fov, 125);
    EXPECT_FLOAT_EQ(o.r->model->eyeZ, -0.999f);
    EXPECT_FLOAT_EQ(o.r->model->nearPlane, 0.001f);
    // Further frames in the new mode must not overwrite the stored pitch with the planet's -90
    // degrees, or the way back would have nothing to restore.
    o.frames(10);
    EXPECT_FLOAT_EQ(o.r->lastPitch, 0.3f);
    panoRender_switchViewMode(o.r, VIEW_MODE_PERS, 1.0f, PANO_EASING_QUAD_OUT);
    o.frames(30);
    EXPECT_NEAR(o.r->view.pitch, 0.3f, 1e-6);
    EXPECT_FLOAT_EQ(o.r->view.fov, 65);
    EXPECT_FLOAT_EQ(o.r->model->eyeZ, 0.0f);
    EXPECT_FLOAT_EQ(o.r->model->nearPlane, 0.1f);
}

TEST(RenderTransitions, TwoEyeAndFlatModesChangeAtOnce)
{
    for (int mode : {3, 4, 5}) {
        Object o(1);
        o.r->view.fov = 85;
        o.r->view.pitch = 0.4f;
        // The two seconds asked for have no effect in these modes: the fov is 70 and the pitch 0
        // before a frame is drawn, with no tween running.
        panoRender_switchViewMode(o.r, mode, 2.0f, PANO_EASING_QUAD_OUT);
        EXPECT_FLOAT_EQ(o.r->view.fov, 70) << mode;
        EXPECT_FLOAT_EQ(o.r->view.pitch, 0.0f) << mode;
        EXPECT_FALSE(o.anyGroup()) << mode;
        o.frames(1);
        EXPECT_EQ(o.r->model->viewParam.viewMode, mode);
        EXPECT_FLOAT_EQ(o.r->view.fov, 70) << mode;
    }
}

TEST(RenderTransitions, FlatZoomEntryAndOutsideView)
{
    Object o(1);
    int calls = 0;
    const panoRenderInputCallback cb = [](void* user, panoRenderViewState*, float*, bool, float*, float*, float*) {
        ++*static_cast<int*>(user);
    };
    panoRender_setInputCallback(o.r, &calls, &cb);
    panoRender_switchViewMode(o.r, VIEW_MODE_ORIGINAL_ZOOM, 1.0f, PANO_EASING_LINEAR);
    // Entering mode 6 has its own animation and flag in place of the general transition. The zoom
    // of 0.8 after 15 frames and 1.0 after 30 lie on a straight line that starts at 0.6.
    EXPECT_EQ(o.r->flatReset, 1);
    EXPECT_EQ(o.r->modeTransition, 0);
    o.frames(15);
    EXPECT_NEAR(o.r->view.zoom, 0.8f, 1e-6);
    o.frames(15);
    EXPECT_NEAR(o.r->view.zoom, 1.0f, 1e-6);
    EXPECT_EQ(calls, 0) << "no input during the entry animation";
    o.frames(1);
    EXPECT_EQ(calls, 1);

    Object out(1);
    panoRender_switchViewMode(out.r, VIEW_MODE_OUTSIDE, 1.0f, PANO_EASING_LINEAR);
    out.frames(30);
    EXPECT_FLOAT_EQ(out.r->model->eyeZ, -3.0f) << "1.5 x modelRadius away";
    EXPECT_FLOAT_EQ(out.r->model->nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(out.r->view.fov, 65);

    // Cube sources have no flat picture.
    Object cube(1, 320, 160, PANO_SOURCE_LAYOUT_CUBE);
    panoRender_switchViewMode(cube.r, VIEW_MODE_ORIGINAL_ZOOM, 1.0f, PANO_EASING_LINEAR);
    // The switch is refused and the requested mode stays what it was. The call with a null object
    // after it has to return without doing anything.
    EXPECT_EQ(cube.r->pendingViewMode, VIEW_MODE_PERS);
    panoRender_switchViewMode(nullptr, 1, 1.0f, 0);
}

TEST(RenderTransitions, SwitchDuringAFlingTakesTheSlotsOver)
{
    Object o(1);
    o.r->pendingYaw = 2.0f;
    // Three of the fling's 24 frames have run. The 60 frames after the switch outlast both the
    // rest of the fling and the 30 of the transition, so a late write to the yaw would show.
    o.frames(3);
    const float yaw = o.r->view.yaw;
    panoRender_switchViewMode(o.r, VIEW_MODE_CURVED, 1.0f, PANO_EASING_LINEAR);
    o.frames(60);
    EXPECT_FLOAT_EQ(o.r->view.yaw, yaw) << "the fling stops; the transition keeps the yaw";
    EXPECT_FLOAT_EQ(o.r->view.fov, 45);
    EXPECT_FALSE(o.anyGroup());
}

// ---------------------------------------------------------------------------
// Screen and sphere mapping of the last frame.

// Window x of a direction `yawDeg` left/right of the default camera (pitch 0):
// a pinhole at the centre with the horizontal scale f / aspect.
double pinholeX(double yawDeg, double fovDeg, int w, int h)
{
    // The field of view is vertical, so the horizontal scale is divided by the aspect. For 20
    // degrees at fov 65 on 320 x 160: f = 1.570, f / aspect = 0.785, times tan 20 = 0.286, which
    // gives x = 160 * 1.286 = 205.7.
    const double f = 1.0 / std::tan(rad(fovDeg) / 2);
    const double aspect = static_cast<double>(w) / h;
    return w / 2.0 * (1 + f / aspect * std::tan(rad(yawDeg)));
}

TEST(RenderMapping, DefaultCameraAnchors)
{
    Object o(1);
    // The mapping works from the camera of the last frame, so one has to be drawn first.
    o.frames(1);
    float s[2] = {0, 0};
    // Screen rows count from the top and window rows from the bottom: row 79 of 160 is 159 - 79 =
    // 80. The result is in radians, while sphereToScreen takes degrees.
    panoRender_screenToSphere(o.r, 160, 79, s);  // window (160, 80): the centre
    EXPECT_NEAR(s[0], 3 * kPi / 2, 1e-5);
    EXPECT_NEAR(s[1], kPi / 2, 1e-5);

    float w[2];
    panoRender_sphereToScreen(o.r, 0, 0, 0, 0, w);
    EXPECT_NEAR(w[0], 160, 1e-3);
    EXPECT_NEAR(w[1], 79, 1e-3);

    // Off-centre: pinhole positions; a positive pitch lands below the centre,
    // half the vertical field of view near the bottom row.
    panoRender_sphereToScreen(o.r, 20, 0, 0, 0, w);
    EXPECT_NEAR(w[0], pinholeX(20, 65, 320, 160), 1e-2);
    EXPECT_NEAR(w[1], 79, 1e-3);
    panoRender_sphereToScreen(o.r, 0, 32.4f, 0, 0, w);
    EXPECT_NEAR(w[0], 160, 1e-3);
    // 32.4 degrees is just inside the half field of 32.5, so the window row is 0.3 and the screen
    // row about 158.7.
    const double winY = 80 * (1 - std::tan(rad(32.4)) / std::tan(rad(32.5)));
    EXPECT_NEAR(w[1], 159 - winY, 1e-2);
    EXPECT_GT(w[1], 158);

    // Behind the camera and at right angles: outside.
    for (float yaw : {180.0f, 90.0f, -90.0f}) {
        // Margins of 1000 pixels must not let these through: a direction behind the camera or
        // square to it has no place on the image plane, however wide the margin.
        panoRender_sphereToScreen(o.r, yaw, 0, 1000, 1000, w);
        EXPECT_EQ(w[0], kOut) << yaw;
        EXPECT_EQ(w[1], kOut) << yaw;
    }
}

TEST(RenderMapping, MarginsAdmitPointsJustOutside)
{
    Object o(1);
    o.frames(1);
    // Horizontal half field of view of a 2:1 surface at a vertical 65.
    const double half = std::atan(2 * std::tan(rad(32.5))) * 180 / kPi;
    const double beyond = half + 2;  // a little past the right edge
    const double x = pinholeX(beyond, 65, 320, 160);
    ASSERT_GT(x, 320);
    ASSERT_LT(x, 340);
    float w[2];
    panoRender_sphereToScreen(o.r, static_cast<float>(beyond), 0, 0, 0, w);
    EXPECT_EQ(w[0], kOut);
    panoRender_sphereToScreen(o.r, static_cast<float>(beyond), 0, 20, 0, w);
    EXPECT_NEAR(w[0], x, 1e-2);
    EXPECT_NEAR(w[1], 79, 1e-3);
    // Left of the surface: a negative x is returned.
    panoRender_sphereToScreen(o.r, static_cast<float>(-beyond), 0, 20, 0, w);
    EXPECT_NEAR(w[0], 320 - x, 1e-2);
    EXPECT_LT(w[0], 0);
    // Below the bottom edge within the vertical margin.
    panoRender_sphereToScreen(o.r, 0, 34, 0, 0, w);
    EXPECT_EQ(w[1], kOut);
    panoRender_sphereToScreen(o.r, 0, 34, 0, 20, w);
    EXPECT_GT(w[1], 159);
}

TEST(RenderMapping, FlatModesAndMissingObjectAreOutside)
{
    for (int mode : {5, 6}) {
        Object o(mode);
        o.frames(1);
        // Starts at 1 so that a call which wrote nothing would be noticed.
        float w[2] = {1, 1};
        panoRender_sphereToScreen(o.r, 0, 0, 100, 100, w);
        EXPECT_EQ(w[0], kOut) << mode;
        EXPECT_EQ(w[1], kOut) << mode;
    }
    float w[2] = {1, 1};
    panoRender_sphereToScreen(nullptr, 0, 0, 0, 0, w);
    EXPECT_EQ(w[0], kOut);
    // The two directions fail differently: sphereToScreen writes the outside value, while
    // screenToSphere leaves the caller's numbers alone, so the 7 must survive both a null object
    // and an empty viewport.
    float s[2] = {7, 7};
    panoRender_screenToSphere(nullptr, 1, 1, s);
    EXPECT_EQ(s[0], 7);
    // A zero viewport has no window to map.
    Object none(1, 0, 0);
    panoRender_screenToSphere(none.r, 1, 1, s);
    EXPECT_EQ(s[0], 7);
    panoRender_sphereToScreen(none.r, 0, 0, 0, 0, w);
    EXPECT_EQ(w[0], kOut);
}

TEST(RenderMapping, FollowsTheLastDrawnCamera)
{
    Object o(1);
    o.r->view.yaw = static_cast<float>(rad(30));
    o.frames(1);
    float w[2];
    // Turning the view by 30 degrees brings the direction -30 to the centre, so the view yaw and
    // the sphere yaw run in opposite senses. Direction 0 then appears 30 degrees to the right, at
    // about x = 232.5.
    panoRender_sphereToScreen(o.r, -30, 0, 0, 0, w);
    EXPECT_NEAR(w[0], 160, 1e-3);
    EXPECT_NEAR(w[1], 79, 1e-3);
    panoRender_sphereToScreen(o.r, 0, 0, 0, 0, w);
    EXPECT_NEAR(w[0], pinholeX(30, 65, 320, 160), 1e-2);
    // Not yet drawn: the mapping keeps the previous frame's camera.
    o.r->view.yaw = 0;
    panoRender_sphereToScreen(o.r, -30, 0, 0, 0, w);
    EXPECT_NEAR(w[0], 160, 1e-3);
}

TEST(RenderMapping, EyeVariantsUseTheSideBySideHalves)
{
    // In mode 3 the 400 pixels are split into two halves of 200, with centres at 100 and 300. The
    // middle row is 199 - 100 = 99.
    Object o(3, 400, 200);
    o.frames(1);
    float w[2];
    panoRender_sphereToScreenLeftEye(o.r, 0, 0, 0, 0, w);
    EXPECT_NEAR(w[0], 100, 1e-3);
    EXPECT_NEAR(w[1], 99, 1e-3);
    // The right eye's half spans 200-400; its centre is inside.
    panoRender_sphereToScreenRightEye(o.r, 0, 0, 0, 0, w);
    EXPECT_NEAR(w[0], 300, 1e-3);
    EXPECT_NEAR(w[1], 99, 1e-3);
    float s[2];
    // The x passed in counts across the whole surface, not from the start of the eye's half, so
    // the right eye's centre is 300 in both directions of the mapping.
    panoRender_screenToSphereRightEye(o.r, 300, 99, s);
    EXPECT_NEAR(s[0], 3 * kPi / 2, 1e-5);
    EXPECT_NEAR(s[1], kPi / 2, 1e-5);
    panoRender_screenToSphereLeftEye(o.r, 100, 99, s);
    EXPECT_NEAR(s[0], 3 * kPi / 2, 1e-5);
}

}  // namespace
