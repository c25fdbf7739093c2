// Flags and counters that one thread writes and others poll, and the
// mutex-and-condition pairs the queues and clocks wait on.
#pragma once

#include <pthread.h>

#include <cstdint>

template <typename T>
static inline T ff_load(const T &v) {
    T out;
    __atomic_load(&v, &out, __ATOMIC_ACQUIRE);
    return out;
}

template <typename T>
static inline void ff_store(T &v, T value) {
    __atomic_store(&v, &value, __ATOMIC_RELEASE);
}

// Both or neither: false leaves nothing to destroy.
static inline bool ff_mutex_cond_init(pthread_mutex_t *mutex, pthread_cond_t *cond) {
    if (pthread_mutex_init(mutex, nullptr) != 0) return false;
    if (pthread_cond_init(cond, nullptr) != 0) {
        pthread_mutex_destroy(mutex);
        return false;
    }
    return true;
}
