// Tween slots that move one float along one of 33 easing curves, one frame
// per drawn frame (seconds x 30, truncated).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PANO_EASING_BACK_IN = 0,
    PANO_EASING_BACK_OUT = 1,
    PANO_EASING_BACK_IN_OUT = 2,
    PANO_EASING_BOUNCE_IN = 3,
    PANO_EASING_BOUNCE_OUT = 4,
    PANO_EASING_BOUNCE_IN_OUT = 5,
    PANO_EASING_CIRC_IN = 6,
    PANO_EASING_CIRC_OUT = 7,
    PANO_EASING_CIRC_IN_OUT = 8,
    PANO_EASING_CUBIC_IN = 9,
    PANO_EASING_CUBIC_OUT = 10,
    PANO_EASING_CUBIC_IN_OUT = 11,
    PANO_EASING_ELASTIC_IN = 12,
    PANO_EASING_ELASTIC_OUT = 13,
    PANO_EASING_ELASTIC_IN_OUT = 14,
    PANO_EASING_EXPO_IN = 15,
    PANO_EASING_EXPO_OUT = 16,
    PANO_EASING_EXPO_IN_OUT = 17,
    PANO_EASING_LINEAR = 18,
    PANO_EASING_LINEAR_IN = 19,
    PANO_EASING_LINEAR_OUT = 20,
    PANO_EASING_QUAD_IN = 21,
    PANO_EASING_QUAD_OUT = 22,
    PANO_EASING_QUAD_IN_OUT = 23,
    PANO_EASING_QUART_IN = 24,
    PANO_EASING_QUART_OUT = 25,
    PANO_EASING_QUART_IN_OUT = 26,
    PANO_EASING_QUINT_IN = 27,
    PANO_EASING_QUINT_OUT = 28,
    PANO_EASING_QUINT_IN_OUT = 29,
    PANO_EASING_SINE_IN = 30,
    PANO_EASING_SINE_OUT = 31,
    PANO_EASING_SINE_IN_OUT = 32,
    PANO_EASING_COUNT = 33,
};

// Arguments of one curve: b, t, d, c and the curve index.
typedef struct panoEasing {
    float begin;
    float time;
    float duration;
    float change;
    int32_t easing;
} panoEasing;

typedef struct panoTween {
    int32_t running;    // 1 while playing; added to frame at every step
    float frame;
    float frames;
    int32_t loopMode;   // 0 stop at the end, 1 rewind and stop, other: hold
    float value;
    float progress;
    float from;
    float delta;
    panoEasing ease;     // the curve's arguments
} panoTween;

// Frames of an animation of `seconds` (truncated).
int panoTween_secondsToFrames(float seconds);

void panoTween_setup(panoTween* tween, int frames, float from, float to, int easing);
void panoTween_start(panoTween* tween);
void panoTween_stop(panoTween* tween);
void panoTween_reset(panoTween* tween);
void panoTween_step(panoTween* tween);
void panoTween_advance(panoTween* tween);
bool panoTween_isFinished(const panoTween* tween);
void panoTween_startAll(panoTween* tweens[], int frames, const float from[], const float to[], int easing,
                        int count);
void panoTween_advanceAll(panoTween* tweens[], int count);
void panoTween_resetAll(panoTween* tweens[], int count);

// Curve `easing` at (t, b, c, d); 0 for an index outside 0-32. A duration
// of 0 yields the end value b + c.
float panoEasing_ease(const panoEasing* e);

// Seconds of the system's monotonic clock.
double panoTween_clockSeconds(void);

#ifdef __cplusplus
}
#endif
