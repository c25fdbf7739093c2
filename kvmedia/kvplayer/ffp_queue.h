/* Packet queues (demuxer -> decoder) and frame queues (decoder -> display or
 * audio callback). A serial number, raised by every flush packet, lets each
 * consumer drop what was queued before a seek. */
#ifndef FFP_QUEUE_H
#define FFP_QUEUE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#ifdef __cplusplus
}
#endif

#include "kvmedia/kvsdl/kvsdl_mutex.h"
#include "kvmedia/kvsdl/kvsdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a node carries: a demuxed packet or the flush marker of a seek. */
enum {
    PACKET_NODE_DATA = 0,
    PACKET_NODE_FLUSH = 1
};

typedef struct PacketNode {
    AVPacket *pkt;            /* owned, kept with the node when it is recycled */
    struct PacketNode *next;
    int serial;
    int kind;                 /* PACKET_NODE_DATA or PACKET_NODE_FLUSH */
} PacketNode;

typedef struct PacketQueue {
    PacketNode *first_pkt;
    PacketNode *last_pkt;
    int nb_packets;
    int size;                 /* payload bytes plus one node per packet */
    int64_t duration;         /* in the stream's time base */
    int abort_request;
    int serial;
    SDL_mutex *mutex;
    SDL_cond *cond;
    PacketNode *recycle_pkt;
    int recycle_count;
    int alloc_count;
    int limit_packets;        /* cap on queued packets, 0 = none */
    int is_buffer_indicator;
} PacketQueue;

#define FRAME_QUEUE_SIZE 16
#define VIDEO_PICTURE_QUEUE_SIZE_DEFAULT 3
#define SAMPLE_QUEUE_SIZE 9

typedef struct QueuedFrame {
    AVFrame *frame;
    int serial;
    double pts;               /* seconds; NAN when the frame has none */
    double duration;          /* seconds */
    int64_t pos;              /* byte position, -1 when unknown */
    SDL_VoutOverlay *bmp;     /* pictures only */
    int allocated;
    int reallocate;
    int width;
    int height;
    AVRational sar;
} QueuedFrame;

typedef struct FrameQueue {
    QueuedFrame queue[FRAME_QUEUE_SIZE];
    int rindex;
    int windex;
    int size;
    int max_size;
    int keep_last;
    int rindex_shown;
    SDL_mutex *mutex;
    SDL_cond *cond;
    PacketQueue *pktq;
} FrameQueue;

/* Fields that other threads read without the queue's mutex (abort flag,
 * serial, counts) are written under the mutex with atomic stores and read with
 * atomic loads, so a reader never takes a second lock. */
#define FFP_ALOAD(x)      __atomic_load_n(&(x), __ATOMIC_ACQUIRE)
#define FFP_ASTORE(x, v)  __atomic_store_n(&(x), (v), __ATOMIC_RELEASE)

/* Statistics and clock values that one thread writes and others read: each
 * value is read whole, though several may come from different moments. */
static inline double ffp_load_double(const double *p) { double v; __atomic_load(p, &v, __ATOMIC_RELAXED); return v; }
static inline void ffp_store_double(double *p, double v) { __atomic_store(p, &v, __ATOMIC_RELAXED); }
static inline float ffp_load_float(const float *p) { float v; __atomic_load(p, &v, __ATOMIC_RELAXED); return v; }
static inline void ffp_store_float(float *p, float v) { __atomic_store(p, &v, __ATOMIC_RELAXED); }
static inline int64_t ffp_load_int64(const int64_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline void ffp_store_int64(int64_t *p, int64_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

static inline int packet_queue_aborted(PacketQueue *q) { return FFP_ALOAD(q->abort_request); }
static inline int packet_queue_serial(PacketQueue *q) { return FFP_ALOAD(q->serial); }
static inline int packet_queue_nb_packets(PacketQueue *q) { return FFP_ALOAD(q->nb_packets); }
static inline int packet_queue_size(PacketQueue *q) { return FFP_ALOAD(q->size); }
static inline int64_t packet_queue_duration(PacketQueue *q) { return FFP_ALOAD(q->duration); }

/* The flush marker: a packet whose data pointer is this address. It is never
 * freed; a packet taken from a queue carries it when the node was a flush. */
const uint8_t *ffp_flush_packet_data(void);
int  ffp_is_flush_packet(const AVPacket *pkt);

int  packet_queue_init(PacketQueue *q);
void packet_queue_start(PacketQueue *q);
/* Takes over the packet's reference (the caller's packet is left blank);
 * passing a flush-marked packet queues a flush. 0, or -1 when aborted or out
 * of memory (the packet is then released). */
int  packet_queue_put(PacketQueue *q, AVPacket *pkt);
int  packet_queue_put_flush(PacketQueue *q);
int  packet_queue_put_nullpacket(PacketQueue *q, int stream_index);
/* 1 got a packet, 0 empty and not blocking, -1 aborted. The packet is moved
 * into `pkt`; a flush node comes out as a packet for which
 * ffp_is_flush_packet() is true. */
int  packet_queue_get(PacketQueue *q, AVPacket *pkt, int block, int *serial);
void packet_queue_flush(PacketQueue *q);
void packet_queue_abort(PacketQueue *q);
void packet_queue_destroy(PacketQueue *q);

int  frame_queue_init(FrameQueue *f, PacketQueue *pktq, int max_size, int keep_last);
void frame_queue_destroy(FrameQueue *f);
void frame_queue_signal(FrameQueue *f);
QueuedFrame *frame_queue_peek(FrameQueue *f);
QueuedFrame *frame_queue_peek_next(FrameQueue *f);
QueuedFrame *frame_queue_peek_last(FrameQueue *f);
QueuedFrame *frame_queue_peek_writable(FrameQueue *f);
QueuedFrame *frame_queue_peek_readable(FrameQueue *f);
void frame_queue_push(FrameQueue *f);
void frame_queue_next(FrameQueue *f);
int  frame_queue_nb_remaining(FrameQueue *f);

#ifdef __cplusplus
}
#endif

#endif
