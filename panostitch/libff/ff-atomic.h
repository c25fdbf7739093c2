// Flags and counters that one thread writes and others poll.
#pragma once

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
