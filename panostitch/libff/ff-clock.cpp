/*
 * Keeps a reference-counted start time that several threads can share. A caller whose natural type
 * equals the clock's sync type starts it; callers of another type wait in ff_media_clock_start
 * until that has happened. The current time comes from the sync_clock callback, not from the
 * stored start time.
 */
#include "panostitch/libff/ff-clock.h"

#include "panostitch/libff/ff-sync.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

#include <new>

ff_media_clock *ff_media_clock_create() {
    ff_media_clock *clock = new (std::nothrow) ff_media_clock();
    if (!clock) return nullptr;
    if (!ff_mutex_cond_init(&clock->mutex, &clock->cond)) {
        delete clock;
        return nullptr;
    }
    return clock;
}

ff_media_clock *ff_media_clock_retain(ff_media_clock *clock) {
    __atomic_add_fetch(&clock->retain, 1, __ATOMIC_ACQ_REL);
    return clock;
}

void ff_media_clock_release(ff_media_clock **clock) {
    if (!clock || !*clock) return;
    ff_media_clock *c = *clock;
    *clock = nullptr;
    // Acquire-release order lets the thread that drops the last reference see the others' writes
    // before it destroys the clock.
    if (__atomic_sub_fetch(&c->retain, 1, __ATOMIC_ACQ_REL) == 0) {
        pthread_mutex_destroy(&c->mutex);
        pthread_cond_destroy(&c->cond);
        delete c;
    }
}

ff_media_clock *ff_media_clock_move(ff_media_clock **clock) {
    if (!clock || !*clock) return nullptr;
    // Retaining first keeps the count above zero: 1 goes to 2 and back to 1.
    ff_media_clock *c = ff_media_clock_retain(*clock);
    ff_media_clock_release(clock);
    return c;
}

double ff_media_clock_time(ff_media_clock *clock) {
    return clock->sync_clock(clock->opaque);
}

int64_t ff_media_clock_start_time(ff_media_clock *clock) {
    pthread_mutex_lock(&clock->mutex);
    const int64_t t = clock->started ? clock->start_time : AV_NOPTS_VALUE;
    pthread_mutex_unlock(&clock->mutex);
    return t;
}

bool ff_media_clock_start(ff_media_clock *clock, int natural_type, const bool *abort) {
    if (natural_type == clock->sync_type) {
        pthread_mutex_lock(&clock->mutex);
        // The first start sets the time; later ones leave it unchanged.
        if (!clock->started) {
            clock->start_time = av_gettime();
            clock->started = true;
        }
        pthread_cond_signal(&clock->cond);
        pthread_mutex_unlock(&clock->mutex);
        return true;
    }

    pthread_mutex_lock(&clock->mutex);
    bool started = clock->started;
    pthread_mutex_unlock(&clock->mutex);
    while (!started) {
        pthread_mutex_lock(&clock->mutex);
        // The deadline is absolute and 100 microseconds ahead: a wake of 5000250 becomes 5 s and
        // 250000 ns. The wait is short because the abort flag and the reference count are polled,
        // and a release does not signal the condition.
        const int64_t wake = av_gettime() + 100;
        timespec ts{static_cast<time_t>(wake / 1000000), static_cast<long>((wake % 1000000) * 1000)};
        pthread_cond_timedwait(&clock->cond, &clock->mutex, &ts);
        started = clock->started;
        pthread_mutex_unlock(&clock->mutex);
        if (started) break;
        // A count of 1 is the caller's own reference, so no other holder is left to start the
        // clock.
        const bool last = ff_load(clock->retain) == 1;
        if ((abort && ff_load(*abort)) || last) {
            av_log(nullptr, AV_LOG_ERROR,
                   "could not start slave clock as master clock was never started before being released or aborted\n");
            if (last) ff_media_clock_release(&clock);
            return false;
        }
    }
    return true;
}
