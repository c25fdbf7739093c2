/* Counts the calls to the C allocator of the process it is loaded into:
 * linked into a program, or preloaded (LD_PRELOAD) into one that is not.
 * Calls of 64 KiB or more are counted apart: those are the ones that fault
 * in fresh pages. With KV_ALLOC_COUNT_FILE set, the totals are written
 * there ("<calls> <large calls>") when the process ends. Not for sanitizer
 * builds, whose runtime owns the allocator. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

enum { KV_LARGE_ALLOCATION = 64 * 1024 };

static long allCalls;
static long largeCalls;

static void note(size_t size)
{
    __atomic_add_fetch(&allCalls, 1, __ATOMIC_RELAXED);
    if (size >= KV_LARGE_ALLOCATION) {
        __atomic_add_fetch(&largeCalls, 1, __ATOMIC_RELAXED);
    }
}

__attribute__((visibility("default"))) void kv_alloc_counts(long* calls, long* large)
{
    *calls = __atomic_load_n(&allCalls, __ATOMIC_RELAXED);
    *large = __atomic_load_n(&largeCalls, __ATOMIC_RELAXED);
}

__attribute__((visibility("default"))) void* malloc(size_t size)
{
    note(size);
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    note(count * size);
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* p, size_t size)
{
    note(size);
    return __libc_realloc(p, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size)
{
    note(size);
    void* p = __libc_memalign(alignment, size);
    if (!p) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size)
{
    note(size);
    return __libc_memalign(alignment, size);
}

__attribute__((destructor)) static void writeTotals(void)
{
    const char* path = getenv("KV_ALLOC_COUNT_FILE");
    if (!path || !*path) {
        return;
    }
    FILE* f = fopen(path, "w");
    if (f) {
        fprintf(f, "%ld %ld\n", allCalls, largeCalls);
        fclose(f);
    }
}
