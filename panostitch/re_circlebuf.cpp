/*
 * Keeps a byte queue in one ring-shaped block that grows on demand. Pushes write at end_pos and
 * pops read from start_pos, both wrapping at capacity; size tells a full ring from an empty one,
 * as the positions are equal in both.
 */
#include "panostitch/capture.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

static bool circlebuf_reserve(re_circlebuf *cb, size_t capacity) {
    if (capacity <= cb->capacity) return true;
    auto *data = static_cast<uint8_t *>(av_realloc(cb->data, capacity));
    if (!data) return false;
    // A wrapped tail moves up to the end of the larger block.
    if (cb->size && cb->start_pos >= cb->end_pos) {
        const size_t tail = cb->capacity - cb->start_pos;
        // Growing from 8 to 16 with start 6 and end 2 moves bytes 6-7 to 14-15; start becomes 14
        // and end stays 2. The ranges may overlap, hence memmove.
        std::memmove(data + capacity - tail, data + cb->start_pos, tail);
        cb->start_pos = capacity - tail;
    }
    cb->data = data;
    cb->capacity = capacity;
    return true;
}

bool circlebuf_push_back(re_circlebuf *cb, const void *data, size_t size) {
    const size_t needed = cb->size + size;
    if (needed > cb->capacity && !circlebuf_reserve(cb, std::max(cb->capacity * 2, needed))) return false;
    const auto *in = static_cast<const uint8_t *>(data);
    const size_t first = std::min(size, cb->capacity - cb->end_pos);
    std::memcpy(cb->data + cb->end_pos, in, first);
    std::memcpy(cb->data, in + first, size - first);
    cb->end_pos = (cb->end_pos + size) % cb->capacity;
    cb->size += size;
    return true;
}

// All or nothing: asking for more than is stored changes nothing. A null data pointer discards the
// bytes.
bool circlebuf_pop_front(re_circlebuf *cb, void *data, size_t size) {
    if (size > cb->size) return false;
    auto *out = static_cast<uint8_t *>(data);
    const size_t first = std::min(size, cb->capacity - cb->start_pos);
    if (out) {
        std::memcpy(out, cb->data + cb->start_pos, first);
        std::memcpy(out + first, cb->data, size - first);
    }
    cb->start_pos = cb->capacity ? (cb->start_pos + size) % cb->capacity : 0;
    cb->size -= size;
    return true;
}

void circlebuf_free(re_circlebuf *cb) {
    av_freep(&cb->data);
    std::memset(cb, 0, sizeof *cb);
}
