/*
 * Wraps pthread mutexes and condition variables in heap objects that the caller creates and
 * destroys. Timed waits turn a relative time into an absolute deadline on the monotonic clock,
 * which is also the clock each condition variable is created with. The macro has to come before
 * the first system header to have effect.
 */
#define _GNU_SOURCE
#include "kvmedia/kvsdl/kvsdl_mutex.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

SDL_mutex *SDL_CreateMutex(void)
{
    SDL_mutex *mutex = (SDL_mutex *)calloc(1, sizeof(SDL_mutex));
    if (!mutex)
        return NULL;
    if (pthread_mutex_init(&mutex->id, NULL) != 0) {
        free(mutex);
        return NULL;
    }
    return mutex;
}

void SDL_DestroyMutex(SDL_mutex *mutex)
{
    if (mutex) {
        pthread_mutex_destroy(&mutex->id);
        free(mutex);
    }
}

/* Clears the caller's pointer too, so a second call with the same address does nothing. */
void SDL_DestroyMutexP(SDL_mutex **mutex)
{
    if (mutex) {
        SDL_DestroyMutex(*mutex);
        *mutex = NULL;
    }
}

int SDL_LockMutex(SDL_mutex *mutex)
{
    /* With NDEBUG the assert vanishes and the check below returns -1 instead. */
    assert(mutex);
    if (!mutex)
        return -1;
    return pthread_mutex_lock(&mutex->id);
}

int SDL_UnlockMutex(SDL_mutex *mutex)
{
    assert(mutex);
    if (!mutex)
        return -1;
    return pthread_mutex_unlock(&mutex->id);
}

SDL_cond *SDL_CreateCond(void)
{
    SDL_cond *cond = (SDL_cond *)calloc(1, sizeof(SDL_cond));
    if (!cond)
        return NULL;
    /* Timed waits run on the monotonic clock so that setting the wall clock
     * neither stretches nor cuts them. */
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) {
        free(cond);
        return NULL;
    }
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int ret = pthread_cond_init(&cond->id, &attr);
    pthread_condattr_destroy(&attr);
    if (ret != 0) {
        free(cond);
        return NULL;
    }
    return cond;
}

void SDL_DestroyCond(SDL_cond *cond)
{
    if (cond) {
        pthread_cond_destroy(&cond->id);
        free(cond);
    }
}

void SDL_DestroyCondP(SDL_cond **cond)
{
    if (cond) {
        SDL_DestroyCond(*cond);
        *cond = NULL;
    }
}

int SDL_CondSignal(SDL_cond *cond)
{
    assert(cond);
    if (!cond)
        return -1;
    return pthread_cond_signal(&cond->id);
}

int SDL_CondBroadcast(SDL_cond *cond)
{
    assert(cond);
    if (!cond)
        return -1;
    return pthread_cond_broadcast(&cond->id);
}

/* The caller must hold the mutex; it is released while waiting and held again on return. Wakeups
   can be spurious, so recheck the awaited condition in a loop. */
int SDL_CondWait(SDL_cond *cond, SDL_mutex *mutex)
{
    assert(cond);
    assert(mutex);
    if (!cond || !mutex)
        return -1;
    return pthread_cond_wait(&cond->id, &mutex->id);
}

void SDL_CondDeadline(const struct timeval *now, uint32_t ms, struct timespec *deadline)
{
    int64_t sec = (int64_t)(ms / 1000) + (int64_t)now->tv_sec;
    int64_t nsec = (int64_t)(ms % 1000) * 1000000 + (int64_t)now->tv_usec * 1000;
    /* One carry is enough while tv_usec is below 1000000, as both parts are then under a second.
       From 10 s 900000 us, 1250 ms gives 11 s and 1150000000 ns, which becomes 12 s and 150000000
       ns. */
    if (nsec >= 1000000000) {
        sec += 1;
        nsec -= 1000000000;
    }
    deadline->tv_sec = (time_t)sec;
    deadline->tv_nsec = (long)nsec;
}

int SDL_CondWaitTimeout(SDL_cond *cond, SDL_mutex *mutex, uint32_t ms)
{
    assert(cond);
    assert(mutex);
    if (!cond || !mutex)
        return -1;

    struct timespec mono;
    /* Must be the clock set in SDL_CreateCond, or the deadline would be measured against a
       different time base. */
    clock_gettime(CLOCK_MONOTONIC, &mono);
    struct timeval now;
    now.tv_sec = mono.tv_sec;
    now.tv_usec = mono.tv_nsec / 1000;
    struct timespec deadline;
    SDL_CondDeadline(&now, ms, &deadline);

    int ret;
    do {
        /* The deadline is absolute, so a retry does not lengthen the total wait. */
        ret = pthread_cond_timedwait(&cond->id, &mutex->id, &deadline);
    } while (ret == EINTR);

    if (ret == 0)
        return 0;
    if (ret == ETIMEDOUT)
        return SDL_MUTEX_TIMEDOUT;
    return -1;
}
