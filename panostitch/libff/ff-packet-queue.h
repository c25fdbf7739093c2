// Queue of demuxed (or encoded) packets between two threads. Besides media
// packets it carries clock packets, the flush packet and the drain packet
// that marks the end of a stream.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

#include <pthread.h>

#include <cstdint>

struct ff_media_clock;

struct queued_packet {
    AVPacket packet;
    ff_media_clock *clock; // NULL for ordinary packets
    int64_t sequence;
};

struct packet_queue_node {
    queued_packet item;
    packet_queue_node *next;
};

struct packet_queue {
    packet_queue_node *first;
    packet_queue_node *last;
    packet_queue_node *spare; // taken nodes, reused by later appends
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    queued_packet flush_packet;
    queued_packet drain_packet;
    int count;      // written under mutex, readable atomically
    int total_size; // payload bytes, same
    bool abort;
};

bool packet_queue_setup(packet_queue *q);
int packet_queue_append(packet_queue *q, const queued_packet *packet);
int packet_queue_append_flush(packet_queue *q);
int packet_queue_append_drain(packet_queue *q);
int packet_queue_take(packet_queue *q, queued_packet *out, bool block);
void packet_queue_flush(packet_queue *q);
void packet_queue_cancel(packet_queue *q);
void packet_queue_release(packet_queue *q);
int packet_queue_count(const packet_queue *q);
int packet_queue_total_size(const packet_queue *q);
bool packet_is_flush(const queued_packet *packet);
bool packet_is_drain(const queued_packet *packet);
