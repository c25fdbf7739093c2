// Fixed ring of reusable items between one writer and one reader thread.
#pragma once

#include <pthread.h>

struct ff_frame_ring {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    void **slots;
    int item_size;
    int capacity;
    int size; // under mutex
    int write_index;
    int read_index;
    bool abort;
    bool writer_done; // under mutex: nothing more will be written
};

bool ff_frame_ring_init(ff_frame_ring *q, int item_size, int capacity);
void ff_frame_ring_abort(ff_frame_ring *q);
void ff_frame_ring_free(ff_frame_ring *q);
void ff_frame_ring_wait_write(ff_frame_ring *q);
// Waits for an item to read: false once the writer is done and the ring is
// empty, or the ring was aborted.
bool ff_frame_ring_wait_read(ff_frame_ring *q);
// The writer will write no more; wakes a waiting reader.
void ff_frame_ring_end_writing(ff_frame_ring *q);
int ff_frame_ring_size(ff_frame_ring *q);
// The item at the write / read index, allocated zeroed on first use (NULL when that fails).
void *ff_frame_ring_peek_write(ff_frame_ring *q);
void *ff_frame_ring_peek_read(ff_frame_ring *q);
void ff_frame_ring_advance_write(ff_frame_ring *q, void *item);
void ff_frame_ring_advance_read(ff_frame_ring *q);
