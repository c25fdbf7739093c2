/* Named threads of the playback core. */
#ifndef KVSDL_THREAD_H
#define KVSDL_THREAD_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SDL_THREAD_PRIORITY_LOW = 0,
    SDL_THREAD_PRIORITY_NORMAL = 1,
    SDL_THREAD_PRIORITY_HIGH = 2
} SDL_ThreadPriority;

/* Embedded in its owner and passed by pointer. */
typedef struct SDL_Thread {
    pthread_t id;
    int (*func)(void *data);
    void *data;
    char name[32];
    int retval;
} SDL_Thread;

/* Fills the record and starts the thread; the record, or NULL when it cannot start. */
SDL_Thread *SDL_CreateThreadEx(SDL_Thread *thread, int (*fn)(void *), void *data, const char *name);
/* Joins; stores the thread function's result in *status when given. */
void        SDL_WaitThread(SDL_Thread *thread, int *status);
void        SDL_DetachThread(SDL_Thread *thread);
/* For the calling thread; 0 on success, -1 on failure. */
int         SDL_SetThreadPriority(SDL_ThreadPriority priority);
/* This layer keeps no error text: always "". */
const char *SDL_GetError(void);
/* No environment variable overrides anything: always NULL. */
const char *SDL_getenv(const char *name);
/* Kernel id of the calling thread. */
int         SDL_ThreadID(void);

#ifdef __cplusplus
}
#endif

#endif
