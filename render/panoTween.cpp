/*
 * Moves values from a start to an end over a counted number of frames, with the curve between them
 * chosen by an easing code. A tween is set up, started, then advanced once per frame; each advance
 * steps the frame, copies it into the easing record as its time and evaluates the curve. Time
 * passes only through these calls, so a duration in seconds holds only when advances come 30 times
 * a second. Setup must come before start, because it clears the running flag.
 */
#include "render/panoTween.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Sets how far the back curves overshoot: about a tenth of the change.
const float kBackS = 1.70158f;
const double kTwoPi = 2.0 * M_PI;

float fpow2(float e) { return static_cast<float>(pow(2.0, static_cast<double>(e))); }
float fsqrt(float a) { return static_cast<float>(sqrt(static_cast<double>(a))); }

// Four parabolas of the same steepness, each shifted to its own low point. Halfway, u is 0.5, the
// second piece applies, and 7.5625 * 0.04545² + 0.75 gives about 0.766 of the change.
float bounceOut(float t, float b, float c, float d)
{
    float u = t / d;
    if (u < 0.36363637f) {
        return c * (7.5625f * u * u) + b;
    }
    if (u < 0.72727275f) {
        u -= 0.54545456f;
        return c * (7.5625f * u * u + 0.75f) + b;
    }
    if (static_cast<double>(u) < 0.9090909090909091) {
        u -= 0.8181818f;
        return c * (7.5625f * u * u + 0.9375f) + b;
    }
    u -= 0.95454544f;
    return c * (7.5625f * u * u + 0.984375f) + b;
}

float bounceIn(float t, float b, float c, float d)
{
    // The out curve played backwards and turned over. It runs from 0 so that b is added once,
    // here.
    return c - bounceOut(d - t, 0.0f, c, d) + b;
}

// Angle of the elastic wave: u * d is a time in frames, p the period and s the phase shift in
// frames. With s a quarter of p, the sine is -1 at u = 0, which makes the curves meet their end
// values there.
float elasticSin(float u, float d, float s, float p)
{
    return static_cast<float>(sin(static_cast<double>(u * d - s) * kTwoPi / static_cast<double>(p)));
}

}  // namespace

extern "C" {

int panoTween_secondsToFrames(float seconds)
{
    const double frames = static_cast<double>(seconds) * 30.0;
    // Written as a negation so that NaN also yields 0. Fractions are dropped below: 0.5 s gives 15
    // frames, 0.03 s gives none.
    if (!(frames > 0.0)) {
        return 0;
    }
    // Converting a double beyond int's range is undefined, so long durations are capped first.
    if (frames >= 2147483647.0) {
        return 2147483647;
    }
    return static_cast<int>(frames);
}

float panoEasing_ease(const panoEasing* e)
{
    const float t = e->time, b = e->begin, c = e->change, d = e->duration;
    // An unknown code yields 0 whatever begin and change are, even for a tween without frames, as
    // this test comes first.
    if (e->easing < 0 || e->easing >= PANO_EASING_COUNT) {
        return 0.0f;
    }
    if (d == 0.0f) {
        // A tween without frames is at its end at once.
        return b + c;
    }
    float u;
    switch (e->easing) {
    case PANO_EASING_BACK_IN:
        u = t / d;
        return c * u * u * ((kBackS + 1.0f) * u - kBackS) + b;
    case PANO_EASING_BACK_OUT:
        u = t / d - 1.0f;
        return c * (u * u * ((kBackS + 1.0f) * u + kBackS) + 1.0f) + b;
    case PANO_EASING_BACK_IN_OUT: {
        const float s = kBackS * 1.525f;
        // The in-out curves count in half durations, so u runs from 0 to 2 and 1 is the midpoint.
        // Subtracting 2 makes the second half run from -1 to 0: with d = 30 and t = 20, u goes
        // from 1.333 to -0.667.
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return c / 2.0f * (u * u * ((s + 1.0f) * u - s)) + b;
        }
        u -= 2.0f;
        return c / 2.0f * (u * u * ((s + 1.0f) * u + s) + 2.0f) + b;
    }
    case PANO_EASING_BOUNCE_IN:
        return bounceIn(t, b, c, d);
    case PANO_EASING_BOUNCE_OUT:
        return bounceOut(t, b, c, d);
    case PANO_EASING_BOUNCE_IN_OUT:
        // Each half plays a whole bounce at double speed and half height; the second starts from c
        // / 2.
        if (t < d / 2.0f) {
            return bounceIn(t * 2.0f, 0.0f, c, d) * 0.5f + b;
        }
        return bounceOut(t * 2.0f - d, 0.0f, c, d) * 0.5f + c * 0.5f + b;
    case PANO_EASING_CIRC_IN:
        u = t / d;
        // The root needs a time within the duration, or the result is NaN; panoTween_step caps the
        // frame at the end.
        return -c * (fsqrt(1.0f - u * u) - 1.0f) + b;
    case PANO_EASING_CIRC_OUT:
        u = t / d - 1.0f;
        return c * fsqrt(1.0f - u * u) + b;
    case PANO_EASING_CIRC_IN_OUT:
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return -c / 2.0f * (fsqrt(1.0f - u * u) - 1.0f) + b;
        }
        u -= 2.0f;
        return c / 2.0f * (fsqrt(1.0f - u * u) + 1.0f) + b;
    case PANO_EASING_CUBIC_IN:
        u = t / d;
        return c * u * u * u + b;
    case PANO_EASING_CUBIC_OUT:
        u = t / d - 1.0f;
        return c * (u * u * u + 1.0f) + b;
    case PANO_EASING_CUBIC_IN_OUT:
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return c / 2.0f * u * u * u + b;
        }
        u -= 2.0f;
        return c / 2.0f * (u * u * u + 2.0f) + b;
    case PANO_EASING_ELASTIC_IN: {
        // The power of two shrinks but never reaches 0, so the formula would miss the exact start
        // by a small part of c. The elastic curves return both ends directly.
        if (t == 0.0f) {
            return b;
        }
        u = t / d;
        if (u == 1.0f) {
            return b + c;
        }
        const float p = 0.3f * d;
        const float s = p / 4.0f;
        u -= 1.0f;
        return -(c * fpow2(10.0f * u) * elasticSin(u, d, s, p)) + b;
    }
    case PANO_EASING_ELASTIC_OUT: {
        if (t == 0.0f) {
            return b;
        }
        u = t / d;
        if (u == 1.0f) {
            return b + c;
        }
        const float p = 0.3f * d;
        const float s = p / 4.0f;
        return c * fpow2(-10.0f * u) * elasticSin(u, d, s, p) + c + b;
    }
    case PANO_EASING_ELASTIC_IN_OUT: {
        if (t == 0.0f) {
            return b;
        }
        u = t / (d / 2.0f);
        if (u == 2.0f) {
            return b + c;
        }
        const float p = 0.45f * d;
        const float s = p / 4.0f;
        // Centred on the midpoint, where the sine is -1 and both halves give b + c / 2.
        const float v = u - 1.0f;
        if (u < 1.0f) {
            return -0.5f * c * fpow2(10.0f * v) * elasticSin(v, d, s, p) + b;
        }
        return 0.5f * c * fpow2(-10.0f * v) * elasticSin(v, d, s, p) + c + b;
    }
    case PANO_EASING_EXPO_IN:
        // Without this the curve would start at b + c / 1024. The end needs no test, since the
        // power is 1 there.
        if (t == 0.0f) {
            return b;
        }
        return c * fpow2(10.0f * (t / d - 1.0f)) + b;
    case PANO_EASING_EXPO_OUT:
        if (t == d) {
            return b + c;
        }
        return c * (1.0f - fpow2(-10.0f * t / d)) + b;
    case PANO_EASING_EXPO_IN_OUT:
        if (t == 0.0f) {
            return b;
        }
        if (t == d) {
            return b + c;
        }
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return c / 2.0f * fpow2(10.0f * (u - 1.0f)) + b;
        }
        return c / 2.0f * (2.0f - fpow2(-10.0f * (u - 1.0f))) + b;
    case PANO_EASING_LINEAR:
    case PANO_EASING_LINEAR_IN:
    case PANO_EASING_LINEAR_OUT:
        return c * t / d + b;
    case PANO_EASING_QUAD_IN:
        u = t / d;
        return c * u * u + b;
    case PANO_EASING_QUAD_OUT:
        u = t / d;
        return -c * u * (u - 2.0f) + b;
    case PANO_EASING_QUAD_IN_OUT:
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return c / 2.0f * u * u + b;
        }
        // Shifted by 1, not 2: this formula expects 0 to 1 in the second half, giving c / 2 at 0
        // and c at 1.
        u -= 1.0f;
        return -c / 2.0f * (u * (u - 2.0f) - 1.0f) + b;
    case PANO_EASING_QUART_IN:
        u = t / d;
        return c * u * u * u * u + b;
    case PANO_EASING_QUART_OUT:
        u = t / d - 1.0f;
        // An even power loses the sign of u, hence the negated form, unlike the cubic and quintic
        // curves.
        return -c * (u * u * u * u - 1.0f) + b;
    case PANO_EASING_QUART_IN_OUT:
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return c / 2.0f * u * u * u * u + b;
        }
        u -= 2.0f;
        return -c / 2.0f * (u * u * u * u - 2.0f) + b;
    case PANO_EASING_QUINT_IN:
        u = t / d;
        return c * u * u * u * u * u + b;
    case PANO_EASING_QUINT_OUT:
        u = t / d - 1.0f;
        return c * (u * u * u * u * u + 1.0f) + b;
    case PANO_EASING_QUINT_IN_OUT:
        u = t / (d / 2.0f);
        if (u < 1.0f) {
            return c / 2.0f * u * u * u * u * u + b;
        }
        u -= 2.0f;
        return c / 2.0f * (u * u * u * u * u + 2.0f) + b;
    case PANO_EASING_SINE_IN:
        return -c * static_cast<float>(cos(static_cast<double>(t / d) * (M_PI / 2.0))) + c + b;
    case PANO_EASING_SINE_OUT:
        return c * static_cast<float>(sin(static_cast<double>(t / d) * (M_PI / 2.0))) + b;
    case PANO_EASING_SINE_IN_OUT:
        return -c / 2.0f * (static_cast<float>(cos(M_PI * static_cast<double>(t) / static_cast<double>(d))) - 1.0f) + b;
    default:
        return 0.0f;
    }
}

void panoTween_setup(panoTween* tween, int frames, float from, float to, int easing)
{
    if (!tween) {
        return;
    }
    if (frames < 0) {
        frames = 0;
    }
    // Also clears the frame, the running flag and loopMode, so a loop mode has to be set after
    // this call.
    memset(tween, 0, sizeof(*tween));
    tween->frames = static_cast<float>(frames);
    tween->from = from;
    // Lets the start value be read before the first advance.
    tween->value = from;
    tween->ease.begin = from;
    tween->delta = to - from;
    tween->ease.change = to - from;
    tween->ease.time = 0.0f;
    tween->ease.duration = static_cast<float>(frames);
    tween->ease.easing = easing;
    if (frames == 0) {
        // Nothing to animate: the end value holds from the start.
        tween->value = panoEasing_ease(&tween->ease);
        tween->progress = 1.0f;
    }
}

void panoTween_start(panoTween* tween)
{
    if (tween) {
        tween->running = 1;
    }
}

void panoTween_stop(panoTween* tween)
{
    if (tween) {
        tween->running = 0;
    }
}

// Stops and rewinds, but value and progress keep their last results until the next advance.
void panoTween_reset(panoTween* tween)
{
    if (tween) {
        tween->running = 0;
        tween->frame = 0.0f;
    }
}

void panoTween_step(panoTween* tween)
{
    if (!tween) {
        return;
    }
    // Adds 1 while running and 0 when stopped, so a stopped tween can still be advanced without
    // moving.
    tween->frame += static_cast<float>(tween->running);
    // True only past the end. With 3 frames, the third step reaches 3 and leaves the tween
    // running; the fourth is held at 3 and stops it. Loop mode 1 rewinds to 0 and stops instead,
    // and values other than 0 and 1 stay at the end, still running.
    if (tween->frame > tween->frames) {
        tween->frame = tween->frames;
        if (tween->loopMode == 0) {
            tween->running = 0;
        } else if (tween->loopMode == 1) {
            tween->frame = 0.0f;
            tween->running = 0;
        }
    }
}

void panoTween_advance(panoTween* tween)
{
    if (!tween) {
        return;
    }
    // Stepping comes first, so the first advance already shows frame 1: a linear tween from 0 to
    // 90 over 3 frames gives 30, 60, 90.
    panoTween_step(tween);
    tween->progress = tween->frames != 0.0f ? tween->frame / tween->frames : 1.0f;
    tween->ease.time = tween->frame;
    tween->value = panoEasing_ease(&tween->ease);
}

bool panoTween_isFinished(const panoTween* tween)
{
    // Exact comparison works because the step caps the frame at this same number. A tween without
    // frames is finished before any advance.
    return tween != NULL && tween->frame == tween->frames;
}

// Every tween gets the same frame count, so a set advanced together finishes together. The arrays
// must hold count entries; null tweens are skipped.
void panoTween_startAll(panoTween* tweens[], int frames, const float from[], const float to[], int easing, int count)
{
    for (int i = 0; i < count; ++i) {
        panoTween_setup(tweens[i], frames, from[i], to[i], easing);
        panoTween_start(tweens[i]);
    }
}

void panoTween_advanceAll(panoTween* tweens[], int count)
{
    for (int i = 0; i < count; ++i) {
        panoTween_advance(tweens[i]);
    }
}

void panoTween_resetAll(panoTween* tweens[], int count)
{
    for (int i = 0; i < count; ++i) {
        panoTween_reset(tweens[i]);
    }
}

double panoTween_clockSeconds(void)
{
    struct timespec ts;
    // Monotonic time is unaffected by changes to the wall clock. Its origin is arbitrary, so only
    // differences between two readings have meaning.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // extern "C"
