// One thread that calls a callback at scheduled wall-clock times.
#pragma once

#include <pthread.h>

#include <cstdint>

typedef void (*ff_timer_callback)(void *opaque);

struct ff_refresh_timer {
    ff_timer_callback callback;
    void *opaque;
    pthread_mutex_t mutex; // recursive
    pthread_mutexattr_t mutexattr;
    pthread_cond_t cond;
    pthread_t timer_thread;
    int64_t next_wake; // microseconds of wall time
    bool needs_wake;
    bool abort;
};

bool ff_refresh_timer_create(ff_refresh_timer *timer, ff_timer_callback callback, void *opaque);
void ff_refresh_timer_wake_after(ff_refresh_timer *timer, unsigned int millis);
void ff_refresh_timer_release(ff_refresh_timer *timer);
