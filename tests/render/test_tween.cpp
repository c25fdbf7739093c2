// Tween slots and the 33 easing curves.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "render/panoTween.h"

namespace {

// Tests the easing curves as plain functions, then the tween slots that play them frame by frame.
// This helper takes time, start, change and duration, and reorders them to fit the panoEasing
// fields, so a curve runs from b at t = 0 to b + c at t = d. Tweens are given an end value instead
// of a change: they are set up with a frame count, started, then advanced once per frame, after
// which value, frame, running and progress are read.
float ease(int index, float t, float b, float c, float d)
{
    panoEasing e{b, t, d, c, index};
    return panoEasing_ease(&e);
}

}  // namespace

TEST(Easing, EveryCurveStartsAndEnds)
{
    const float b = 2.0f, c = 5.0f, d = 10.0f;
    for (int i = 0; i < PANO_EASING_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(b, ease(i, 0, b, c, d), 1e-4);
        EXPECT_NEAR(b + c, ease(i, d, b, c, d), 1e-4);
        // Downward changes too.
        EXPECT_NEAR(7.0f, ease(i, 0, 7, -3, 4), 1e-4);
        // Start 7 with change -3 over 4 must end at 7 - 3 = 4.
        EXPECT_NEAR(4.0f, ease(i, 4, 7, -3, 4), 1e-4);
    }
}

TEST(Easing, InteriorAnchors)
{
    const float b = 1.0f, c = 4.0f, d = 8.0f;
    // Half way, u = 0.5 and 1 - 0.5^2 = 0.75, so the value is 1 + 0.75 * 4 = 4.
    EXPECT_FLOAT_EQ(b + 0.75f * c, ease(PANO_EASING_QUAD_OUT, d / 2, b, c, d));
    EXPECT_FLOAT_EQ(b + 0.25f * c, ease(PANO_EASING_QUAD_IN, d / 2, b, c, d));
    for (int i : {18, 19, 20}) EXPECT_FLOAT_EQ(b + 0.5f * c, ease(i, d / 2, b, c, d));
    EXPECT_FLOAT_EQ(b + 0.125f * c, ease(PANO_EASING_CUBIC_IN, d / 2, b, c, d));
    EXPECT_FLOAT_EQ(b + 0.875f * c, ease(PANO_EASING_CUBIC_OUT, d / 2, b, c, d));
    EXPECT_FLOAT_EQ(b + 0.9375f * c, ease(PANO_EASING_QUART_OUT, d / 2, b, c, d));
    EXPECT_NEAR(b + 0.5f * c, ease(PANO_EASING_SINE_IN_OUT, d / 2, b, c, d), 1e-6);
    EXPECT_NEAR(b + c * std::sin(M_PI / 4), ease(PANO_EASING_SINE_OUT, d / 2, b, c, d), 1e-5);
    // 2^(10 * (0.5 - 1)) = 2^-5 = 1/32, giving 1 + 4/32 = 1.125.
    EXPECT_NEAR(b + c / 32.0f, ease(PANO_EASING_EXPO_IN, d / 2, b, c, d), 1e-6);
    EXPECT_NEAR(b + c * (1 - std::sqrt(0.75)), ease(PANO_EASING_CIRC_IN, d / 2, b, c, d), 1e-5);
    // Bounce out at u = 1 / 2.75 joins its first and second arcs at c.
    EXPECT_NEAR(b + c, ease(PANO_EASING_BOUNCE_OUT, d / 2.75f, b, c, d), 1e-4);
    // u = 1.5 / 2.75 is the low point of the second arc, at 0.75 of the change: 1 + 3 = 4.
    EXPECT_NEAR(b + c * 0.75f, ease(PANO_EASING_BOUNCE_OUT, d * 1.5f / 2.75f, b, c, d), 1e-4);
    // In-out curves pass the middle at half way.
    for (int i : {2, 5, 8, 11, 14, 17, 23, 26, 29, 32}) EXPECT_NEAR(b + 0.5f * c, ease(i, d / 2, b, c, d), 1e-4) << i;
    // Back in dips below the start first.
    EXPECT_LT(ease(PANO_EASING_BACK_IN, d / 4, b, c, d), b);
}

TEST(Easing, OutOfRangeIndexYieldsZero)
{
    // 33 is the first index past the last curve and -1 the one before the first. The result is 0,
    // not the start value 2.
    for (int index : {-1, 33, 1000}) {
        for (float t : {0.0f, 3.0f, 10.0f}) EXPECT_EQ(0.0f, ease(index, t, 2, 5, 10));
    }
    panoTween tw;
    panoTween_setup(&tw, 5, 3, 9, 33);
    panoTween_start(&tw);
    // Six advances over five frames, so the step that stops the tween is covered too.
    for (int i = 0; i < 6; ++i) {
        panoTween_advance(&tw);
        EXPECT_EQ(0.0f, tw.value);
    }
}

TEST(Tween, ThreeFrameLinear)
{
    panoTween tw;
    panoTween_setup(&tw, 3, 0.0f, 10.0f, PANO_EASING_LINEAR);
    EXPECT_EQ(0.0f, tw.value);
    EXPECT_FALSE(panoTween_isFinished(&tw));
    panoTween_start(&tw);
    const float expected[] = {10.0f / 3, 20.0f / 3, 10.0f};
    for (int i = 0; i < 3; ++i) {
        panoTween_advance(&tw);
        EXPECT_NEAR(expected[i], tw.value, 1e-5);
        // Finished turns true on the third advance while running stays 1; the two flags change one
        // step apart.
        EXPECT_EQ(i == 2, panoTween_isFinished(&tw));
        EXPECT_EQ(1, tw.running);
    }
    EXPECT_FLOAT_EQ(1.0f, tw.progress);
    panoTween_advance(&tw);  // stops on the step after its last frame
    EXPECT_EQ(0, tw.running);
    EXPECT_EQ(10.0f, tw.value);
    EXPECT_TRUE(panoTween_isFinished(&tw));
    panoTween_advance(&tw);
    EXPECT_EQ(10.0f, tw.value);
}

TEST(Tween, BackOutOvershoots)
{
    panoTween tw;
    panoTween_setup(&tw, 10, 0.0f, 1.0f, PANO_EASING_BACK_OUT);
    panoTween_start(&tw);
    // Tracks the peak because the final value alone would also suit a curve that never passes its
    // target.
    float highest = 0;
    for (int i = 0; i < 10; ++i) {
        panoTween_advance(&tw);
        highest = std::max(highest, tw.value);
    }
    EXPECT_GT(highest, 1.05f);
    EXPECT_NEAR(1.0f, tw.value, 1e-6);
}

TEST(Tween, ZeroFramesEndsAtOnce)
{
    // 0.02 s * 30 = 0.6 frames becomes 0, so the count is cut down, not rounded; 0.5 s gives 15.
    EXPECT_EQ(0, panoTween_secondsToFrames(0.02f));  // under 1/30 s
    EXPECT_EQ(15, panoTween_secondsToFrames(0.5f));
    EXPECT_EQ(0, panoTween_secondsToFrames(-1.0f));
    for (int index : {PANO_EASING_LINEAR, PANO_EASING_QUAD_OUT, PANO_EASING_ELASTIC_OUT, PANO_EASING_QUART_OUT}) {
        panoTween tw;
        panoTween_setup(&tw, 0, 4.0f, -6.0f, index);
        EXPECT_EQ(-6.0f, tw.value);
        EXPECT_TRUE(panoTween_isFinished(&tw));
        panoTween_start(&tw);
        panoTween_advance(&tw);
        EXPECT_EQ(-6.0f, tw.value) << index;
        // With a length of 0 frames, dividing by the length would make progress infinite or NaN.
        EXPECT_TRUE(std::isfinite(tw.progress));
        EXPECT_EQ(0, tw.running);
    }
}

TEST(Tween, LoopModesAndNull)
{
    panoTween tw;
    panoTween_setup(&tw, 2, 0, 1, PANO_EASING_LINEAR);
    tw.loopMode = 1;  // rewind and stop
    panoTween_start(&tw);
    // Two steps reach frame 2; the third passes the end, which rewinds to 0 and stops.
    for (int i = 0; i < 3; ++i) panoTween_step(&tw);
    EXPECT_EQ(0.0f, tw.frame);
    EXPECT_EQ(0, tw.running);

    panoTween_setup(&tw, 2, 0, 1, PANO_EASING_LINEAR);
    tw.loopMode = 2;  // hold at the end, still running
    panoTween_start(&tw);
    // Three advances more than the tween has frames: frame must stay at 2, not count on.
    for (int i = 0; i < 5; ++i) panoTween_advance(&tw);
    EXPECT_EQ(2.0f, tw.frame);
    EXPECT_EQ(1, tw.running);
    EXPECT_EQ(1.0f, tw.value);

    panoTween_reset(&tw);
    EXPECT_EQ(0, tw.running);
    EXPECT_EQ(0.0f, tw.frame);

    // The null calls pass by returning at all; a null tween also counts as not finished.
    panoTween_start(nullptr);
    panoTween_stop(nullptr);
    panoTween_reset(nullptr);
    EXPECT_FALSE(panoTween_isFinished(nullptr));
}

TEST(Tween, AllSlotsTogether)
{
    panoTween a, b;
    panoTween* slots[] = {&a, &b};
    const float from[] = {0, 10};
    const float to[] = {4, 2};
    panoTween_startAll(slots, 4, from, to, PANO_EASING_LINEAR, 2);
    EXPECT_EQ(1, a.running);
    EXPECT_EQ(1, b.running);
    panoTween_advanceAll(slots, 2);
    // One of four frames done: 0 + 4/4 = 1 here, and 10 - 8/4 = 8 for the other slot.
    EXPECT_FLOAT_EQ(1.0f, a.value);
    EXPECT_FLOAT_EQ(8.0f, b.value);
    panoTween_resetAll(slots, 2);
    EXPECT_EQ(0, a.running);
    EXPECT_EQ(0.0f, b.frame);
    const double t0 = panoTween_clockSeconds();
    EXPECT_GE(panoTween_clockSeconds(), t0);
}
