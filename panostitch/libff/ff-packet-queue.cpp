/*
 * Hands packets from one thread to another through a linked list guarded by a mutex, with a
 * condition that takers wait on while the list is empty. Taken nodes move to a spare list that
 * later appends draw from. Flush and drain markers travel in the same list as media, so a taker
 * meets them in order. Setup must come first, and release last, once no thread uses the queue;
 * cancel is what gets a blocked taker out.
 */
#include "panostitch/libff/ff-packet-queue.h"

#include "panostitch/libff/ff-sync.h"
#include "panostitch/libff/ff-clock.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstring>

// Recognised by their data pointer alone.
static const char kFlushData[] = "FLUSH";
static const char kDrainData[] = "DRAIN";

bool packet_queue_setup(packet_queue *q) {
    std::memset(q, 0, sizeof *q);
    if (!ff_mutex_cond_init(&q->mutex, &q->cond)) return false;
    // The markers keep size 0 and no buffer, so they add nothing to total_size, and unreferencing
    // one frees nothing.
    q->flush_packet.packet.data = reinterpret_cast<uint8_t *>(const_cast<char *>(kFlushData));
    q->drain_packet.packet.data = reinterpret_cast<uint8_t *>(const_cast<char *>(kDrainData));
    return true;
}

// Nodes go back to the spare list when taken: a packet costs no node of
// its own once the queue has held as many as it ever holds.
int packet_queue_append(packet_queue *q, const queued_packet *packet) {
    pthread_mutex_lock(&q->mutex);
    packet_queue_node *node = q->spare;
    if (node) {
        q->spare = node->next;
    } else {
        // The allocation runs unlocked so that it holds up no taker. The list may change
        // meanwhile, so its ends are read only after locking again.
        pthread_mutex_unlock(&q->mutex);
        node = static_cast<packet_queue_node *>(av_malloc(sizeof(packet_queue_node)));
        if (!node) return -1;
        pthread_mutex_lock(&q->mutex);
    }
    // A plain struct copy takes no new reference: the caller's buffer reference and clock pointer
    // now belong to the queue. After a return of -1 they are still the caller's.
    node->item = *packet;
    node->next = nullptr;
    if (q->last)
        q->last->next = node;
    else
        q->first = node;
    q->last = node;
    ff_store(q->count, q->count + 1);
    ff_store(q->total_size, q->total_size + node->item.packet.size);
    pthread_cond_signal(&q->cond);
    pthread_mutex_unlock(&q->mutex);
    return 1;
}

int packet_queue_append_flush(packet_queue *q) {
    return packet_queue_append(q, &q->flush_packet);
}

int packet_queue_append_drain(packet_queue *q) {
    return packet_queue_append(q, &q->drain_packet);
}

// Returns 1 with an item, 0 if the list is empty and block is false, -1 if a blocking call finds
// it empty and cancelled. Packets queued before a cancel can therefore still be taken.
int packet_queue_take(packet_queue *q, queued_packet *out, bool block) {
    pthread_mutex_lock(&q->mutex);
    while (!q->first) {
        if (!block) {
            pthread_mutex_unlock(&q->mutex);
            return 0;
        }
        if (ff_load(q->abort)) {
            pthread_mutex_unlock(&q->mutex);
            return -1;
        }
        pthread_cond_wait(&q->cond, &q->mutex);
    }
    packet_queue_node *node = q->first;
    q->first = node->next;
    // Otherwise the next append would link its node behind one that is already on the spare list.
    if (!q->first) q->last = nullptr;
    ff_store(q->count, q->count - 1);
    ff_store(q->total_size, q->total_size - node->item.packet.size);
    *out = node->item;
    node->next = q->spare;
    q->spare = node;
    pthread_mutex_unlock(&q->mutex);
    return 1;
}

// Drops everything waiting, markers included. The nodes are freed, not spared, and abort keeps its
// value.
void packet_queue_flush(packet_queue *q) {
    pthread_mutex_lock(&q->mutex);
    packet_queue_node *node = q->first;
    while (node) {
        packet_queue_node *next = node->next;
        av_packet_unref(&node->item.packet);
        ff_media_clock_release(&node->item.clock);
        av_free(node);
        node = next;
    }
    q->first = q->last = nullptr;
    ff_store(q->count, 0);
    ff_store(q->total_size, 0);
    pthread_mutex_unlock(&q->mutex);
}

// Setting abort under the mutex means a taker cannot miss it between its check and its wait.
void packet_queue_cancel(packet_queue *q) {
    pthread_mutex_lock(&q->mutex);
    ff_store(q->abort, true);
    pthread_cond_broadcast(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}

void packet_queue_release(packet_queue *q) {
    packet_queue_flush(q);
    pthread_mutex_lock(&q->mutex);
    while (packet_queue_node *node = q->spare) {
        q->spare = node->next;
        av_free(node);
    }
    pthread_mutex_unlock(&q->mutex);
    pthread_mutex_destroy(&q->mutex);
    pthread_cond_destroy(&q->cond);
    av_packet_unref(&q->flush_packet.packet);
    av_packet_unref(&q->drain_packet.packet);
}

int packet_queue_count(const packet_queue *q) {
    return ff_load(q->count);
}

int packet_queue_total_size(const packet_queue *q) {
    return ff_load(q->total_size);
}

bool packet_is_flush(const queued_packet *packet) {
    return packet->packet.data == reinterpret_cast<const uint8_t *>(kFlushData);
}

bool packet_is_drain(const queued_packet *packet) {
    return packet->packet.data == reinterpret_cast<const uint8_t *>(kDrainData);
}
