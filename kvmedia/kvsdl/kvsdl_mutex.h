/* Mutexes and condition variables of the playback core. */
#ifndef KVSDL_MUTEX_H
#define KVSDL_MUTEX_H

#include <pthread.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SDL_MUTEX_TIMEDOUT 1
#define SDL_MUTEX_MAXWAIT  (~(uint32_t)0)

typedef struct SDL_mutex {
    pthread_mutex_t id;
} SDL_mutex;

typedef struct SDL_cond {
    pthread_cond_t id;
} SDL_cond;

SDL_mutex *SDL_CreateMutex(void);
void       SDL_DestroyMutex(SDL_mutex *mutex);
void       SDL_DestroyMutexP(SDL_mutex **mutex);
int        SDL_LockMutex(SDL_mutex *mutex);
int        SDL_UnlockMutex(SDL_mutex *mutex);

SDL_cond  *SDL_CreateCond(void);
void       SDL_DestroyCond(SDL_cond *cond);
void       SDL_DestroyCondP(SDL_cond **cond);
int        SDL_CondSignal(SDL_cond *cond);
int        SDL_CondBroadcast(SDL_cond *cond);
int        SDL_CondWait(SDL_cond *cond, SDL_mutex *mutex);
/* 0 when woken, SDL_MUTEX_TIMEDOUT (1) when the time ran out, -1 on error. */
int        SDL_CondWaitTimeout(SDL_cond *cond, SDL_mutex *mutex, uint32_t ms);

/* Absolute deadline `ms` milliseconds after `now` (seconds, microseconds);
 * nanoseconds always stay below one second. */
void       SDL_CondDeadline(const struct timeval *now, uint32_t ms, struct timespec *deadline);

#ifdef __cplusplus
}
#endif

#endif
