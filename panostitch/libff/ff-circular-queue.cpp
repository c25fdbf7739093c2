/*
 * Hands items from a writer thread to a reader thread through a circular array of pointers. Each
 * side waits for its turn, peeks at its slot, works on the item and then advances; the change of
 * size under the mutex is what passes the slot over. Each index is moved by its own side alone, so
 * it needs no lock.
 */
#include "panostitch/libff/ff-circular-queue.h"

#include "panostitch/libff/ff-sync.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstring>

bool ff_frame_ring_init(ff_frame_ring *q, int item_size, int capacity) {
    std::memset(q, 0, sizeof *q);
    if (capacity < 1 || item_size < 1) return false;
    q->item_size = item_size;
    q->capacity = capacity;
    q->slots = static_cast<void **>(av_calloc(capacity, sizeof(void *)));
    if (!q->slots) return false;
    if (!ff_mutex_cond_init(&q->mutex, &q->cond)) {
        av_freep(&q->slots);
        return false;
    }
    return true;
}

void ff_frame_ring_abort(ff_frame_ring *q) {
    pthread_mutex_lock(&q->mutex);
    ff_store(q->abort, true);
    pthread_cond_broadcast(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}

// Frees the pointer array, not the items in it. Both threads must have left the ring by then,
// since the mutex and condition go too.
void ff_frame_ring_free(ff_frame_ring *q) {
    ff_frame_ring_abort(q);
    av_freep(&q->slots);
    pthread_mutex_destroy(&q->mutex);
    pthread_cond_destroy(&q->cond);
}

// Returns on abort as well as on room without telling which, so the caller has to look at abort
// itself.
void ff_frame_ring_wait_write(ff_frame_ring *q) {
    pthread_mutex_lock(&q->mutex);
    while (q->size >= q->capacity && !ff_load(q->abort)) pthread_cond_wait(&q->cond, &q->mutex);
    pthread_mutex_unlock(&q->mutex);
}

bool ff_frame_ring_wait_read(ff_frame_ring *q) {
    pthread_mutex_lock(&q->mutex);
    while (q->size == 0 && !q->writer_done && !ff_load(q->abort)) pthread_cond_wait(&q->cond, &q->mutex);
    // Items left after the writer is done are still handed out, but an abort wins over queued
    // items.
    const bool item = q->size > 0 && !ff_load(q->abort);
    pthread_mutex_unlock(&q->mutex);
    return item;
}

void ff_frame_ring_end_writing(ff_frame_ring *q) {
    pthread_mutex_lock(&q->mutex);
    q->writer_done = true;
    pthread_cond_broadcast(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}

int ff_frame_ring_size(ff_frame_ring *q) {
    pthread_mutex_lock(&q->mutex);
    const int size = q->size;
    pthread_mutex_unlock(&q->mutex);
    return size;
}

static void *peek(ff_frame_ring *q, int index) {
    if (!q->slots[index]) q->slots[index] = av_mallocz(q->item_size);
    return q->slots[index];
}

void *ff_frame_ring_peek_write(ff_frame_ring *q) {
    return peek(q, q->write_index);
}

void *ff_frame_ring_peek_read(ff_frame_ring *q) {
    return peek(q, q->read_index);
}

void ff_frame_ring_advance_write(ff_frame_ring *q, void *item) {
    q->slots[q->write_index] = item;
    // With capacity 3 the index goes from 2 to (2 + 1) % 3 = 0.
    q->write_index = (q->write_index + 1) % q->capacity;
    pthread_mutex_lock(&q->mutex);
    ++q->size;
    // A reader that delivers without a timer waits for it.
    pthread_cond_broadcast(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}

void ff_frame_ring_advance_read(ff_frame_ring *q) {
    q->read_index = (q->read_index + 1) % q->capacity;
    pthread_mutex_lock(&q->mutex);
    --q->size;
    pthread_cond_signal(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}
