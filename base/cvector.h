// Growable array of fixed-size elements, copied in and out as raw bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cvector {
    uint8_t* data;
    uint32_t count;
    uint32_t capacity;
    uint32_t elementSize;
} cvector;

// Error codes of the operations (0 is success).
enum {
    CVECTOR_ERANGE = -1,
    CVECTOR_EPUSH = 1,
    CVECTOR_EPOP = 2,
    CVECTOR_EINSERT = 3,
    CVECTOR_EERASE = 4,
    CVECTOR_INITIAL_CAPACITY = 256,
    CVECTOR_SHRINK_MIN = 1024,
};

typedef void* citerator;

// Room for 256 elements; NULL when allocation fails or elementSize is 0.
cvector* cvector_new(size_t elementSize);
void cvector_free(cvector* v);
uint32_t cvector_count(const cvector* v);
citerator cvector_begin(const cvector* v);
citerator cvector_end(const cvector* v);
citerator cvector_next(const cvector* v, citerator it);
int cvector_push(cvector* v, const void* element);
int cvector_pop(cvector* v, void* out);
int cvector_insert(cvector* v, citerator it, const void* element);
// index < room: as cvector_insert (so index >= count is out of range);
// index >= room: the vector grows to index + 1 elements, the gap zeroed.
int cvector_insert_at(cvector* v, size_t index, const void* element);
int cvector_erase(cvector* v, citerator it);
int cvector_erase_at(cvector* v, size_t index);
int cvector_index_of(const cvector* v, citerator it);
int cvector_get(const cvector* v, citerator it, void* out);
// No range test: the caller vouches for the position / index.
int cvector_value(const cvector* v, citerator it, void* out);
int cvector_get_at(const cvector* v, size_t index, void* out);
void cvector_info(const cvector* v);
void cvector_dump(const cvector* v);

#ifdef __cplusplus
}
#endif
