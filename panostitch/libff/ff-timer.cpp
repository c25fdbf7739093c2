/*
 * Runs a callback from a dedicated thread, which sleeps on a condition until the wall-clock time
 * in next_wake. Other threads move that time with ff_refresh_timer_wake_after, which signals the
 * condition so that the thread looks again. The mutex guards the schedule and the abort flag but
 * is not held during the callback. Release stops and joins the thread before it destroys what the
 * thread uses.
 */
#include "panostitch/libff/ff-timer.h"

#include "panostitch/libff/ff-sync.h"

extern "C" {
#include <libavutil/time.h>
}

#include <cerrno>
#include <cstring>

static void *timer_thread(void *opaque) {
    auto *timer = static_cast<ff_refresh_timer *>(opaque);
    for (;;) {
        pthread_mutex_lock(&timer->mutex);
        if (ff_load(timer->abort)) {
            pthread_mutex_unlock(&timer->mutex);
            break;
        }
        const int64_t now = av_gettime();
        if (now < timer->next_wake) {
            const int64_t wake = timer->next_wake;
            // The wait takes an absolute time in seconds and nanoseconds: a wake of 5250000
            // microseconds becomes 5 s and 250000000 ns.
            timespec ts{static_cast<time_t>(wake / 1000000), static_cast<long>((wake % 1000000) * 1000)};
            // Woken before the time (abort, an earlier wake, a spurious wake-up):
            // look at the schedule afresh instead of sleeping the rest.
            if (pthread_cond_timedwait(&timer->cond, &timer->mutex, &ts) != ETIMEDOUT) {
                pthread_mutex_unlock(&timer->mutex);
                continue;
            }
        }
        pthread_mutex_unlock(&timer->mutex);
        av_usleep(1000);

        pthread_mutex_lock(&timer->mutex);
        bool fire = false;
        // The mutex was free during the sleep, so abort and the schedule are read again.
        if (!ff_load(timer->abort) && (av_gettime() >= timer->next_wake || timer->needs_wake)) {
            timer->needs_wake = false;
            fire = true;
        }
        pthread_mutex_unlock(&timer->mutex);
        if (fire) timer->callback(timer->opaque);
    }
    return nullptr;
}

// The thread keeps the timer pointer, so the struct must stay in place until release. The callback
// must be ready before this call: next_wake starts at 0, which already counts as due. After false
// nothing is left to release.
bool ff_refresh_timer_create(ff_refresh_timer *timer, ff_timer_callback callback, void *opaque) {
    std::memset(timer, 0, sizeof *timer);
    timer->callback = callback;
    timer->opaque = opaque;
    if (pthread_mutexattr_init(&timer->mutexattr) != 0) return false;
    if (pthread_mutexattr_settype(&timer->mutexattr, PTHREAD_MUTEX_RECURSIVE) != 0 ||
        pthread_mutex_init(&timer->mutex, &timer->mutexattr) != 0) {
        pthread_mutexattr_destroy(&timer->mutexattr);
        return false;
    }
    if (pthread_cond_init(&timer->cond, nullptr) != 0) {
        pthread_mutex_destroy(&timer->mutex);
        pthread_mutexattr_destroy(&timer->mutexattr);
        return false;
    }
    if (pthread_create(&timer->timer_thread, nullptr, timer_thread, timer) != 0) {
        pthread_cond_destroy(&timer->cond);
        pthread_mutex_destroy(&timer->mutex);
        pthread_mutexattr_destroy(&timer->mutexattr);
        return false;
    }
    return true;
}

void ff_refresh_timer_wake_after(ff_refresh_timer *timer, unsigned int millis) {
    const int64_t now = av_gettime();
    const int64_t wake = now + static_cast<int64_t>(millis) * 1000;
    pthread_mutex_lock(&timer->mutex);
    timer->needs_wake = true;
    // The earlier of two pending wakes wins: with one due in 40 ms, asking for 100 ms changes
    // nothing, while 10 ms moves it forward. A time already past is replaced.
    if (wake < timer->next_wake || timer->next_wake < now) timer->next_wake = wake;
    pthread_cond_signal(&timer->cond);
    pthread_mutex_unlock(&timer->mutex);
}

// Must not be called from the callback, because it joins the thread that runs it. A callback in
// progress finishes first.
void ff_refresh_timer_release(ff_refresh_timer *timer) {
    if (!timer) return;
    pthread_mutex_lock(&timer->mutex);
    ff_store(timer->abort, true);
    pthread_cond_signal(&timer->cond);
    pthread_mutex_unlock(&timer->mutex);
    pthread_join(timer->timer_thread, nullptr);
    pthread_mutex_destroy(&timer->mutex);
    pthread_mutexattr_destroy(&timer->mutexattr);
    pthread_cond_destroy(&timer->cond);
}
