/*
 * Starts, joins and detaches pthreads described by a caller-owned SDL_Thread record, and sets the
 * priority of the calling thread. SDL_CreateThreadEx fills the record and hands its address to
 * SDL_RunThread, which takes the name, function and argument from it and writes the result back.
 * SDL_WaitThread picks that result up after the join. The record must therefore outlive the thread
 * function, detached or not, and a thread is either joined or detached, not both.
 */
#define _GNU_SOURCE
#include "kvmedia/kvsdl/kvsdl_thread.h"
#include "kvmedia/kvsdl/kvprint.h"

#include <assert.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void *SDL_RunThread(void *data)
{
    SDL_Thread *thread = (SDL_Thread *)data;
    kv_printf("SDL_RunThread: [%d] %s\n", SDL_ThreadID(), thread->name);
    /* The kernel keeps at most 15 characters of a thread name. */
    char short_name[16];
    snprintf(short_name, sizeof(short_name), "%.15s", thread->name);
    /* A longer name would be refused whole with ERANGE, not cut, hence the shortened copy. */
    pthread_setname_np(pthread_self(), short_name);
    thread->retval = thread->func(thread->data);
    return NULL;
}

SDL_Thread *SDL_CreateThreadEx(SDL_Thread *thread, int (*fn)(void *), void *data, const char *name)
{
    assert(thread);
    if (!thread)
        return NULL;
    /* Every field is set before pthread_create, because the new thread may read the record at
       once. */
    thread->func = fn;
    thread->data = data;
    thread->retval = 0;
    snprintf(thread->name, sizeof(thread->name), "%s", name ? name : "");
    if (pthread_create(&thread->id, NULL, SDL_RunThread, thread) != 0)
        return NULL;
    return thread;
}

void SDL_WaitThread(SDL_Thread *thread, int *status)
{
    assert(thread);
    if (!thread)
        return;
    /* Joining first guarantees that retval has been written before it is read. */
    pthread_join(thread->id, NULL);
    if (status)
        *status = thread->retval;
}

void SDL_DetachThread(SDL_Thread *thread)
{
    assert(thread);
    if (!thread)
        return;
    pthread_detach(thread->id);
}

int SDL_SetThreadPriority(SDL_ThreadPriority priority)
{
    struct sched_param sched;
    int policy;
    pthread_t thread = pthread_self();

    if (pthread_getschedparam(thread, &policy, &sched) != 0) {
        kv_printf("pthread_getschedparam() failed\n");
        return -1;
    }
    /* The normal time-sharing scheduler has no static priorities. */
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return 0;

    int min = sched_get_priority_min(policy);
    int max = sched_get_priority_max(policy);
    /* On Linux both real-time policies span 1 to 99, so low gives 1, high 99 and anything else 1 +
       98 / 2 = 50. */
    if (priority == SDL_THREAD_PRIORITY_LOW)
        sched.sched_priority = min;
    else if (priority == SDL_THREAD_PRIORITY_HIGH)
        sched.sched_priority = max;
    else
        sched.sched_priority = min + (max - min) / 2;

    if (pthread_setschedparam(thread, policy, &sched) != 0) {
        kv_printf("pthread_setschedparam() failed\n");
        return -1;
    }
    return 0;
}

const char *SDL_GetError(void)
{
    return "";
}

const char *SDL_getenv(const char *name)
{
    (void)name;
    return NULL;
}

int SDL_ThreadID(void)
{
    return (int)gettid();
}
