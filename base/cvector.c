/*
 * Stores equal-sized elements back to back in one heap block, found by multiplying an index by the
 * element size. Adding an element first makes room by doubling a full block; removing one may
 * halve a large, sparse block. Both go through realloc, which may move the storage, so iterators,
 * being plain pointers into the block, must be fetched again after such a call. Nothing here
 * locks, so threads sharing a vector need their own mutual exclusion.
 */
#include "base/cvector.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Shown in the range and empty-vector messages.
#define CVECTOR_SOURCE "..\\..\\..\\render\\utils\\cvector.c"
#define CVECTOR_FUNC "unknown"

static void rangeWarning(int line)
{
    fprintf(stderr, "var(iter) warng out of range, at file:%s func:%s line:%d!!\n", CVECTOR_SOURCE, CVECTOR_FUNC,
            line);
}

// The byte size of n elements, or 0 when it would overflow size_t.
static size_t byteSize(const cvector* v, size_t n)
{
    // Capacity and element size are both 32-bit, so with a 64-bit size_t the product of the two
    // fits; the test matters where size_t is 32 bits wide. A result of 0 can only mean overflow as
    // long as n and the element size are nonzero.
    if (v->elementSize != 0 && n > SIZE_MAX / v->elementSize) {
        return 0;
    }
    return n * v->elementSize;
}

// The end position is outside, so nothing is in range in an empty vector. Only the bounds are
// tested, not that the pointer sits on an element boundary.
static int inRange(const cvector* v, const void* it)
{
    const uint8_t* p = (const uint8_t*)it;
    return p >= v->data && p < v->data + (size_t)v->count * v->elementSize;
}

// Doubles the room when full; 0 on success, -1 when the room cannot grow
// (the vector is then unchanged).
static int growIfFull(cvector* v)
{
    if (v->count < v->capacity) {
        return 0;
    }
    // Beyond this, doubling would wrap the 32-bit capacity.
    if (v->capacity > UINT32_MAX / 2) {
        return -1;
    }
    uint32_t capacity = v->capacity * 2;
    size_t bytes = byteSize(v, capacity);
    if (bytes == 0) {
        return -1;
    }
    // The result goes to a local first: when realloc fails the old block is still valid and
    // v->data must keep owning it.
    uint8_t* data = (uint8_t*)realloc(v->data, bytes);
    if (!data) {
        return -1;
    }
    v->data = data;
    v->capacity = capacity;
    return 0;
}

// Halves the room of a large, mostly empty vector; -1 when that fails
// (the vector keeps its old room).
static int shrinkIfSparse(cvector* v)
{
    // With a capacity of 1024, 256 elements halve the room to 512, while 257 leave it alone. After
    // halving, the block is at most half full, so the next push does not have to grow it straight
    // back.
    if (v->capacity < CVECTOR_SHRINK_MIN || v->count > v->capacity / 4) {
        return 0;
    }
    uint32_t capacity = v->capacity / 2;
    // No overflow test is needed, since this is half of a size that was already allocated.
    uint8_t* data = (uint8_t*)realloc(v->data, byteSize(v, capacity));
    if (!data) {
        return -1;
    }
    v->data = data;
    v->capacity = capacity;
    return 0;
}

cvector* cvector_new(size_t elementSize)
{
    // The size is kept in 32 bits, so a larger one is refused instead of being truncated.
    if (elementSize == 0 || elementSize > UINT32_MAX) {
        return NULL;
    }
    cvector* v = (cvector*)calloc(1, sizeof(cvector));
    if (!v) {
        return NULL;
    }
    v->elementSize = (uint32_t)elementSize;
    v->capacity = CVECTOR_INITIAL_CAPACITY;
    size_t bytes = byteSize(v, v->capacity);
    v->data = bytes ? (uint8_t*)malloc(bytes) : NULL;
    if (!v->data) {
        free(v);
        return NULL;
    }
    return v;
}

void cvector_free(cvector* v)
{
    if (!v) {
        return;
    }
    free(v->data);
    free(v);
}

uint32_t cvector_count(const cvector* v)
{
    return v->count;
}

citerator cvector_begin(const cvector* v)
{
    return v->data;
}

citerator cvector_end(const cvector* v)
{
    return v->data + (size_t)v->count * v->elementSize;
}

citerator cvector_next(const cvector* v, citerator it)
{
    return (uint8_t*)it + v->elementSize;
}

// The element must lie outside the vector's own block, because growing may release that block
// before the copy is made.
int cvector_push(cvector* v, const void* element)
{
    if (growIfFull(v) != 0) {
        return CVECTOR_EPUSH;
    }
    memcpy(v->data + (size_t)v->count * v->elementSize, element, v->elementSize);
    v->count++;
    return 0;
}

int cvector_pop(cvector* v, void* out)
{
    if (v->count == 0) {
        return CVECTOR_EPOP;
    }
    // Lowering the count first makes it the index of the last element. The copy must come before
    // the shrink, which may move the block.
    v->count--;
    memcpy(out, v->data + (size_t)v->count * v->elementSize, v->elementSize);
    return shrinkIfSparse(v) == 0 ? 0 : CVECTOR_EPOP;
}

// Places the element before the one at the iterator. The end position is rejected, so appending,
// or filling an empty vector, is the job of cvector_push.
int cvector_insert(cvector* v, citerator it, const void* element)
{
    if (!inRange(v, it)) {
        rangeWarning(__LINE__);
        return CVECTOR_ERANGE;
    }
    // Work on the index: growing may move the storage.
    size_t index = (size_t)((uint8_t*)it - v->data) / v->elementSize;
    if (growIfFull(v) != 0) {
        return CVECTOR_EINSERT;
    }
    uint8_t* at = v->data + index * v->elementSize;
    // The ranges overlap, hence memmove. Inserting at index 2 of 5 elements moves the 3 from index
    // 2 onwards up by one.
    memmove(at + v->elementSize, at, (v->count - index) * v->elementSize);
    memcpy(at, element, v->elementSize);
    v->count++;
    return 0;
}

int cvector_insert_at(cvector* v, size_t index, const void* element)
{
    if (index < v->capacity) {
        return cvector_insert(v, v->data + index * v->elementSize, element);
    }
    // Behind the room: grow until index fits, zero the gap, store.
    if (index >= UINT32_MAX) {
        return CVECTOR_EINSERT;
    }
    // Cannot wrap, as index is below UINT32_MAX here.
    uint32_t count = (uint32_t)index + 1;
    // Held in 64 bits so that the doubling can pass UINT32_MAX and be caught below instead of
    // wrapping.
    uint64_t capacity = v->capacity ? v->capacity : 1;
    // The room ends up strictly larger than the count: from 256, index 256 gives 512, but index
    // 511 needs a count of 512 and so gives 1024.
    while (capacity <= count) {
        capacity *= 2;
    }
    if (capacity > UINT32_MAX) {
        return CVECTOR_EINSERT;
    }
    size_t bytes = byteSize(v, (size_t)capacity);
    if (bytes == 0) {
        return CVECTOR_EINSERT;
    }
    uint8_t* data = (uint8_t*)realloc(v->data, bytes);
    if (!data) {
        return CVECTOR_EINSERT;
    }
    v->data = data;
    v->capacity = (uint32_t)capacity;
    // Index is at least the old capacity and thus at least the count, so the subtraction cannot go
    // below zero.
    memset(v->data + (size_t)v->count * v->elementSize, 0, (index - v->count) * v->elementSize);
    memcpy(v->data + index * v->elementSize, element, v->elementSize);
    v->count = count;
    return 0;
}

int cvector_erase(cvector* v, citerator it)
{
    if (!inRange(v, it)) {
        rangeWarning(__LINE__);
        return CVECTOR_ERANGE;
    }
    uint8_t* at = (uint8_t*)it;
    uint8_t* end = v->data + (size_t)v->count * v->elementSize;
    // Closes the gap by moving down what follows the erased element; for the last element the
    // length is 0.
    memmove(at, at + v->elementSize, (size_t)(end - at) - v->elementSize);
    v->count--;
    return shrinkIfSparse(v) == 0 ? 0 : CVECTOR_EERASE;
}

int cvector_erase_at(cvector* v, size_t index)
{
    if (index >= v->count) {
        rangeWarning(__LINE__);
        return CVECTOR_ERANGE;
    }
    return cvector_erase(v, v->data + index * v->elementSize);
}

int cvector_index_of(const cvector* v, citerator it)
{
    if (!inRange(v, it)) {
        rangeWarning(__LINE__);
        return CVECTOR_ERANGE;
    }
    return (int)((size_t)((uint8_t*)it - v->data) / v->elementSize);
}

int cvector_get(const cvector* v, citerator it, void* out)
{
    if (!inRange(v, it)) {
        rangeWarning(__LINE__);
        return CVECTOR_ERANGE;
    }
    memcpy(out, it, v->elementSize);
    return 0;
}

int cvector_value(const cvector* v, citerator it, void* out)
{
    memcpy(out, it, v->elementSize);
    return 0;
}

int cvector_get_at(const cvector* v, size_t index, void* out)
{
    memcpy(out, v->data + index * v->elementSize, v->elementSize);
    return 0;
}

void cvector_info(const cvector* v)
{
    printf("\n\ntot :%s : %d\n", CVECTOR_FUNC, (int)v->capacity);
    printf("len :%s : %d\n", CVECTOR_FUNC, (int)v->count);
    printf("size:%s : %d\n\n", CVECTOR_FUNC, (int)v->elementSize);
}

void cvector_dump(const cvector* v)
{
    if (v->count == 0) {
        fprintf(stderr, "file:%s func:%s line:%d error, null length cvector!!\n", CVECTOR_SOURCE, CVECTOR_FUNC,
                __LINE__);
        return;
    }
    for (uint32_t i = 0; i < v->count; ++i) {
        int32_t first = 0;
        // Elements shorter than four bytes fill only part of the zeroed integer, and longer ones
        // show just their first four bytes.
        size_t n = v->elementSize < sizeof(first) ? v->elementSize : sizeof(first);
        memcpy(&first, v->data + (size_t)i * v->elementSize, n);
        printf("var:%d at:%d\n", (int)first, (int)i);
    }
}
