/*
 * Reads clocks, sleeps, and measures event rates, throughput and elapsed time. SDL_GetTickHR is
 * the common time base in milliseconds: both samplers and the profiler take their time from it, so
 * a source set with SDL_SetTickSource drives them all, while the sleeps and the wall clock stay on
 * the system clocks. Measuring state lives in the caller's records and is changed without a lock,
 * so one record must not be updated by two threads at once.
 */
#define _GNU_SOURCE
#include "kvmedia/kvsdl/kvsdl_timer.h"
#include "kvmedia/kvsdl/kvprint.h"

#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* NULL, the initial value, selects the real clock. Atomic because the source may be swapped while
   other threads read ticks. */
static _Atomic(SDL_TickSource) g_tick_source;

int kvsdl_gettimeofday(struct timeval *tv, void *tz)
{
    (void)tz;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (tv) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return 0;
}

int kvsdl_usleep(uint64_t usec)
{
    struct timespec ts;
    /* Split so that tv_nsec stays below one second, as clock_nanosleep demands: 1500000 gives 1 s
       and 500000000 ns. */
    ts.tv_sec = (time_t)(usec / 1000000);
    ts.tv_nsec = (long)(usec % 1000000) * 1000;
    /* clock_nanosleep returns the error number itself and does not set errno, so the loop tests
       ret. */
    int ret;
    /* Relative sleep; an interruption resumes with the time left. */
    while ((ret = clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts)) == EINTR) {
    }
    return ret == 0 ? 0 : -1;
}

void SDL_Delay(uint32_t ms)
{
    /* Widened before multiplying; in 32 bits anything above 4294967 ms would wrap to a short
       sleep. */
    kvsdl_usleep((uint64_t)ms * 1000);
}

static int64_t real_tick(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int64_t SDL_GetTickHR(void)
{
    /* Loaded once, so the pointer tested is also the one called, even if the source changes in
       between. */
    SDL_TickSource source = atomic_load(&g_tick_source);
    return source ? source() : real_tick();
}

void SDL_SetTickSource(SDL_TickSource source)
{
    atomic_store(&g_tick_source, source);
}

void SDL_SpeedSamplerReset(SDL_SpeedSampler *sampler)
{
    memset(sampler, 0, sizeof(*sampler));
    sampler->capacity = SDL_SPEED_SAMPLER_CAPACITY;
}

float SDL_SpeedSamplerAdd(SDL_SpeedSampler *sampler, int enable_log, const char *log_tag)
{
    int64_t now = SDL_GetTickHR();
    /* A record that was merely zeroed gets its capacity here, which also keeps the modulo below
       from dividing by zero. */
    if (sampler->capacity <= 0 || sampler->capacity > SDL_SPEED_SAMPLER_CAPACITY)
        sampler->capacity = SDL_SPEED_SAMPLER_CAPACITY;
    sampler->samples[sampler->next_index] = now;
    sampler->next_index = (sampler->next_index + 1) % sampler->capacity;
    /* The count stops at capacity - 1; from then on each add moves the oldest index forward. With
       capacity 10 the rate covers 9 ticks, or 8 intervals: ticks 40 ms apart give 8 * 1000 / 320 =
       25 per second. */
    if (sampler->count + 1 < sampler->capacity)
        sampler->count++;
    else
        sampler->first_index = (sampler->first_index + 1) % sampler->capacity;

    if (sampler->count < 2)
        return 0;

    int64_t span = now - sampler->samples[sampler->first_index];
    /* Ticks within one millisecond, or a clock that went back, give no usable span. */
    if (span <= 0)
        return 0;
    float rate = (float)(sampler->count - 1) * 1000.0f / (float)span;

    /* Logs when more than 1000 ms have passed since the last line; the second test lets logging
       resume after the clock jumped back. */
    if (enable_log && (now - sampler->last_log_time > 1000 || now < sampler->last_log_time)) {
        sampler->last_log_time = now;
        kv_printf("%s: %.2f\n", log_tag ? log_tag : "N/A", rate);
    }
    return rate;
}

void SDL_SpeedSampler2Reset(SDL_SpeedSampler2 *sampler, int sample_range)
{
    memset(sampler, 0, sizeof(*sampler));
    sampler->sample_range = sample_range;
    sampler->last_profile_tick = SDL_GetTickHR();
}

int64_t SDL_SpeedSampler2Add(SDL_SpeedSampler2 *sampler, int quantity)
{
    if (quantity < 0)
        return 0;
    int64_t range = sampler->sample_range;
    int64_t now = SDL_GetTickHR();
    int64_t elapsed = llabs(now - sampler->last_profile_tick);
    int64_t duration;
    int64_t total;
    /* Inside the range the old quantity is carried on and scaled down to the window. With range
       1000, 500 units over 800 ms plus 400 units after 400 ms make 900 over 1200 ms, kept as 750
       over 1000 ms. After a longer gap the history is dropped and the new quantity counts over the
       full range. */
    if (elapsed < range) {
        duration = sampler->last_profile_duration + elapsed;
        total = sampler->last_profile_quantity + quantity;
        if (duration > range) {
            total = total * range / duration;
            duration = range;
        }
    } else {
        duration = range;
        total = quantity;
    }
    sampler->last_profile_tick = now;
    sampler->last_profile_duration = duration;
    sampler->last_profile_quantity = total;
    /* With no time elapsed yet the quantity is kept for the next add and the previous speed is
       returned. */
    if (duration > 0)
        sampler->last_profile_speed = total * 1000 / duration;
    return sampler->last_profile_speed;
}

int64_t SDL_SpeedSampler2GetSpeed(SDL_SpeedSampler2 *sampler)
{
    int64_t range = sampler->sample_range;
    int64_t now = SDL_GetTickHR();
    int64_t elapsed = llabs(now - sampler->last_profile_tick);
    if (elapsed >= range)
        return 0;
    /* The speed fades without new data and the record stays unchanged: 750 units over 1000 ms,
       asked 250 ms later with range 1000, become 600 per second. */
    int64_t duration = sampler->last_profile_duration + elapsed;
    int64_t total = sampler->last_profile_quantity;
    if (duration > range) {
        total = total * range / duration;
        duration = range;
    }
    if (duration <= 0)
        return 0;
    return total * 1000 / duration;
}

void SDL_ProfilerReset(SDL_Profiler *profiler, int max_sample)
{
    memset(profiler, 0, sizeof(*profiler));
    /* A negative value selects 3; 0 turns the statistics off, and SDL_ProfilerEnd then just
       returns the elapsed time. */
    profiler->max_sample = max_sample < 0 ? 3 : max_sample;
}

void SDL_ProfilerBegin(SDL_Profiler *profiler)
{
    profiler->begin_time = SDL_GetTickHR();
}

int64_t SDL_ProfilerEnd(SDL_Profiler *profiler)
{
    int64_t delta = SDL_GetTickHR() - profiler->begin_time;
    if (profiler->max_sample > 0) {
        profiler->total_elapsed += delta;
        profiler->total_counter += 1;
        profiler->sample_elapsed += delta;
        profiler->sample_counter += 1;
        /* Approximates a sliding window without storing samples: once full, the previous average
           stands in for the oldest one. With max_sample 3, times 10, 20, 30 average 20; a
           following 40 gives 100 - 20 = 80, average 26. */
        if (profiler->sample_counter > profiler->max_sample) {
            profiler->sample_elapsed -= profiler->average_elapsed;
            profiler->sample_counter = profiler->max_sample;
        }
        if (profiler->sample_counter > 0)
            profiler->average_elapsed = profiler->sample_elapsed / profiler->sample_counter;
        if (profiler->sample_elapsed > 0)
            profiler->sample_per_seconds = profiler->sample_counter * 1000.0f / profiler->sample_elapsed;
    }
    return delta;
}
