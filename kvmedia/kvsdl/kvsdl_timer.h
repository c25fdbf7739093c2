/* Clocks, delays and small measuring tools of the playback core. */
#ifndef KVSDL_TIMER_H
#define KVSDL_TIMER_H

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wall-clock time as seconds and microseconds since 1970-01-01; 0. */
int      kvsdl_gettimeofday(struct timeval *tv, void *tz);
/* Sleeps (really, on the monotonic clock) for the given microseconds. */
int      kvsdl_usleep(uint64_t usec);
/* Sleeps for the given milliseconds. */
void     SDL_Delay(uint32_t ms);
/* Milliseconds of a monotonic clock; grows by 1000 a second and never wraps. */
int64_t  SDL_GetTickHR(void);

/* Replaces the clock behind SDL_GetTickHR (NULL restores the real one); for tests. */
typedef int64_t (*SDL_TickSource)(void);
void     SDL_SetTickSource(SDL_TickSource source);

#define SDL_SPEED_SAMPLER_CAPACITY 10

typedef struct SDL_SpeedSampler {
    int64_t samples[SDL_SPEED_SAMPLER_CAPACITY];
    int     capacity;
    int     count;
    int     first_index;
    int     next_index;
    int64_t last_log_time;
} SDL_SpeedSampler;

void  SDL_SpeedSamplerReset(SDL_SpeedSampler *sampler);
/* Samples per second over the last samples; 0 for the first one. */
float SDL_SpeedSamplerAdd(SDL_SpeedSampler *sampler, int enable_log, const char *log_tag);

typedef struct SDL_SpeedSampler2 {
    int64_t sample_range;
    int64_t last_profile_tick;
    int64_t last_profile_duration;
    int64_t last_profile_quantity;
    int64_t last_profile_speed;
} SDL_SpeedSampler2;

void    SDL_SpeedSampler2Reset(SDL_SpeedSampler2 *sampler, int sample_range);
int64_t SDL_SpeedSampler2Add(SDL_SpeedSampler2 *sampler, int quantity);
int64_t SDL_SpeedSampler2GetSpeed(SDL_SpeedSampler2 *sampler);

typedef struct SDL_Profiler {
    int64_t total_elapsed;
    int     total_counter;
    int64_t sample_elapsed;
    int     sample_counter;
    float   sample_per_seconds;
    int64_t average_elapsed;
    int64_t begin_time;
    int     max_sample;
} SDL_Profiler;

void    SDL_ProfilerReset(SDL_Profiler *profiler, int max_sample);
void    SDL_ProfilerBegin(SDL_Profiler *profiler);
int64_t SDL_ProfilerEnd(SDL_Profiler *profiler);

#ifdef __cplusplus
}
#endif

#endif
