// Packet and frame queues between the core's threads.
#include "kvmedia/kvplayer/ffp_queue.h"

#include <string.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

#include "kvmedia/kvsdl/kvsdl_thread.h"

// Only the address of this byte has a meaning; its value is not read. Being unique in the program,
// the address cannot equal the data pointer of a real packet.
static const uint8_t s_flush_marker = 0;

// Lets other code build or recognise a flush packet without seeing the marker variable itself.
const uint8_t *ffp_flush_packet_data(void)
{
    return &s_flush_marker;
}

// Compares the pointer, not the contents, so a packet whose first byte is 0 does not match. NULL
// gives 0, and so does a blank packet with NULL data, which means end of stream instead.
int ffp_is_flush_packet(const AVPacket *pkt)
{
    return pkt && pkt->data == &s_flush_marker;
}

// The amount a node adds to the queue's size. Put adds it and get or drop subtracts it, so it must
// be computed while the packet is still in the node; after a move or unref the payload would count
// as 0 and the total would drift upwards.
static int node_payload_size(const PacketNode *node)
{
    // The node's own size is counted so that empty packets and flush nodes also weigh something: a
    // 1000-byte packet counts 1000 plus one node.
    return (node->kind == PACKET_NODE_DATA ? node->pkt->size : 0) + (int)sizeof(PacketNode);
}

// Tells whether the limit may discard this node.
static int node_droppable(const PacketNode *node)
{
    // A flush marker or an end-of-stream packet carries state the decoder needs.
    return node->kind == PACKET_NODE_DATA && node->pkt->data && node->pkt->size > 0;
}

// Mutex held. Puts an unlinked node at the head of the free list for the next put, which saves
// allocations. It overwrites node->next, so callers walking a list must read that first.
static void node_recycle(PacketQueue *q, PacketNode *node)
{
    // Releases the payload but keeps the AVPacket itself, which stays with the node.
    av_packet_unref(node->pkt);
    node->kind = PACKET_NODE_DATA;
    node->next = q->recycle_pkt;
    q->recycle_pkt = node;
}

/* Mutex held. `src` is moved in (NULL: an empty end-of-stream packet). */
static int packet_queue_put_private(PacketQueue *q, AVPacket *src, int kind, int stream_index)
{
    // On refusal `src` has not been touched; packet_queue_put_kind releases it.
    if (q->abort_request)
        return -1;

    PacketNode *node = q->recycle_pkt;
    if (node) {
        q->recycle_pkt = node->next;
        q->recycle_count++;
    } else {
        node = (PacketNode *)av_mallocz(sizeof(PacketNode));
        if (!node)
            return -1;
        node->pkt = av_packet_alloc();
        // A node never enters a list without its packet, so the half-built one is freed.
        if (!node->pkt) {
            av_free(node);
            return -1;
        }
        q->alloc_count++;
    }

    node->next = NULL;
    node->kind = kind;
    if (kind == PACKET_NODE_FLUSH) {
        // Raised before the node is stamped below, so the marker already carries the new serial:
        // with serial 4, the flush and the packets after it get 5, while those still queued keep
        // 4.
        FFP_ASTORE(q->serial, q->serial + 1);
    } else if (src) {
        av_packet_move_ref(node->pkt, src);
    } else {
        // The packet stays blank, with NULL data and size 0, which tells a decoder to drain; only
        // the stream index is filled in.
        node->pkt->stream_index = stream_index;
    }
    node->serial = q->serial;

    if (!q->last_pkt)
        q->first_pkt = node;
    else
        q->last_pkt->next = node;
    q->last_pkt = node;
    FFP_ASTORE(q->nb_packets, q->nb_packets + 1);
    av_log(NULL, AV_LOG_DEBUG, "queue name %d nb_packets size %d \n",
           kind == PACKET_NODE_DATA ? node->pkt->stream_index : -1, q->nb_packets);
    FFP_ASTORE(q->size, q->size + node_payload_size(node));
    if (kind == PACKET_NODE_DATA)
        FFP_ASTORE(q->duration, q->duration + node->pkt->duration);
    // Signalled with the mutex held, so a consumer that has just found the queue empty is already
    // waiting and cannot miss it.
    SDL_CondSignal(q->cond);
    return 0;
}

/* Mutex held: drop the oldest data packets to make room under the limit. */
static void packet_queue_enforce_limit(PacketQueue *q)
{
    // Runs before the new packet is added. With a limit of 200, the put that finds 200 packets
    // drops 50 and leaves 151 after adding its own.
    if (q->limit_packets <= 0 || q->nb_packets < q->limit_packets)
        return;
    // Dropping a quarter at once avoids doing this on every put; a limit below 4 would give 0,
    // hence the minimum of one.
    int to_drop = q->limit_packets / 4;
    if (to_drop < 1)
        to_drop = 1;

    // The last node that was kept, needed to unlink from the middle of the list. Kept markers can
    // leave fewer droppable nodes than wanted, so the count may stay at or above the limit.
    PacketNode *prev = NULL;
    PacketNode *node = q->first_pkt;
    while (node && to_drop > 0) {
        PacketNode *next = node->next;
        if (!node_droppable(node)) {
            prev = node;
            node = next;
            continue;
        }
        if (prev)
            prev->next = next;
        else
            q->first_pkt = next;
        // When the tail goes, the last kept node becomes the tail, or NULL if none is left.
        if (q->last_pkt == node)
            q->last_pkt = prev;
        FFP_ASTORE(q->nb_packets, q->nb_packets - 1);
        av_log(NULL, AV_LOG_WARNING, "packet delete firstptk %d \n", q->nb_packets);
        FFP_ASTORE(q->size, q->size - node_payload_size(node));
        if (node->pkt->duration > 0)
            FFP_ASTORE(q->duration, q->duration - node->pkt->duration);
        node_recycle(q, node);
        to_drop--;
        node = next;
    }
}

// Limit and insertion share one lock, so no consumer sees the state between them. On failure the
// packet is released here, so the caller never keeps a reference either way.
static int packet_queue_put_kind(PacketQueue *q, AVPacket *pkt, int kind, int stream_index)
{
    SDL_LockMutex(q->mutex);
    packet_queue_enforce_limit(q);
    int ret = packet_queue_put_private(q, pkt, kind, stream_index);
    SDL_UnlockMutex(q->mutex);
    if (ret < 0 && pkt)
        av_packet_unref(pkt);
    return ret;
}

// A NULL packet is queued as an end-of-stream packet with stream index -1.
int packet_queue_put(PacketQueue *q, AVPacket *pkt)
{
    if (ffp_is_flush_packet(pkt)) {
        // The marker itself is never owned by anyone; only blank the caller's view.
        int ret = packet_queue_put_kind(q, NULL, PACKET_NODE_FLUSH, -1);
        pkt->data = NULL;
        pkt->size = 0;
        return ret;
    }
    return packet_queue_put_kind(q, pkt, PACKET_NODE_DATA, pkt ? pkt->stream_index : -1);
}

// Raises the serial but removes nothing; a seek calls packet_queue_flush first to discard the old
// packets.
int packet_queue_put_flush(PacketQueue *q)
{
    return packet_queue_put_kind(q, NULL, PACKET_NODE_FLUSH, -1);
}

int packet_queue_put_nullpacket(PacketQueue *q, int stream_index)
{
    return packet_queue_put_kind(q, NULL, PACKET_NODE_DATA, stream_index);
}

/* The mutex and condition of a queue; both or neither. */
static int create_queue_lock(SDL_mutex **mutex, SDL_cond **cond)
{
    *mutex = SDL_CreateMutex();
    if (!*mutex) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateMutex(): %s\n", SDL_GetError());
        return AVERROR(ENOMEM);
    }
    *cond = SDL_CreateCond();
    if (!*cond) {
        av_log(NULL, AV_LOG_FATAL, "SDL_CreateCond(): %s\n", SDL_GetError());
        SDL_DestroyMutexP(mutex);
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Clears the whole struct, so it must not run on a queue in use. The queue starts out aborted:
// puts and gets return -1 until packet_queue_start.
int packet_queue_init(PacketQueue *q)
{
    memset(q, 0, sizeof(*q));
    int ret = create_queue_lock(&q->mutex, &q->cond);
    if (ret < 0)
        return ret;
    q->abort_request = 1;
    return 0;
}

void packet_queue_start(PacketQueue *q)
{
    SDL_LockMutex(q->mutex);
    // Cleared before the put, which would otherwise refuse the flush. That flush gives a fresh
    // queue serial 1, so serial 0 never belongs to a queued packet.
    FFP_ASTORE(q->abort_request, 0);
    packet_queue_put_private(q, NULL, PACKET_NODE_FLUSH, -1);
    SDL_UnlockMutex(q->mutex);
}

// `pkt` must be an initialised packet, since its old contents are released before the new ones
// arrive. `serial` may be NULL.
int packet_queue_get(PacketQueue *q, AVPacket *pkt, int block, int *serial)
{
    int ret;
    SDL_LockMutex(q->mutex);
    for (;;) {
        // Tested before the list, so an abort wins even when packets are still queued.
        if (q->abort_request) {
            ret = -1;
            break;
        }
        PacketNode *node = q->first_pkt;
        if (node) {
            q->first_pkt = node->next;
            // Without this, the next put would link its node behind one that is already on the
            // free list.
            if (!q->first_pkt)
                q->last_pkt = NULL;
            FFP_ASTORE(q->nb_packets, q->nb_packets - 1);
            if (q->first_pkt) {
                const PacketNode *n = q->first_pkt;
                av_log(NULL, AV_LOG_DEBUG, "packet name %d packet queue remain %d \n",
                       n->kind == PACKET_NODE_DATA ? n->pkt->stream_index : -1, q->nb_packets);
            }
            FFP_ASTORE(q->size, q->size - node_payload_size(node));
            av_packet_unref(pkt);
            if (node->kind == PACKET_NODE_FLUSH) {
                // The cast is needed because AVPacket's data is not const; the byte must not be
                // written. The packet has no buffer reference, so unreferencing it later leaves
                // the marker alone.
                pkt->data = (uint8_t *)&s_flush_marker;
            } else {
                FFP_ASTORE(q->duration, q->duration - node->pkt->duration);
                av_packet_move_ref(pkt, node->pkt);
            }
            // The node's serial, not the queue's current one: a consumer compares the two to
            // detect packets from before a flush.
            if (serial)
                FFP_ASTORE(*serial, node->serial);
            node_recycle(q, node);
            ret = 1;
            break;
        } else if (!block) {
            ret = 0;
            break;
        } else {
            // Releases the mutex while waiting; the loop then checks abort and list again, which
            // also covers spurious wake-ups.
            SDL_CondWait(q->cond, q->mutex);
        }
    }
    SDL_UnlockMutex(q->mutex);
    return ret;
}

// Empties the queue without changing the serial, so consumers learn of the break only through a
// flush put afterwards.
void packet_queue_flush(PacketQueue *q)
{
    SDL_LockMutex(q->mutex);
    PacketNode *node = q->first_pkt;
    while (node) {
        PacketNode *next = node->next;
        node_recycle(q, node);
        node = next;
    }
    q->first_pkt = NULL;
    q->last_pkt = NULL;
    FFP_ASTORE(q->nb_packets, 0);
    FFP_ASTORE(q->size, 0);
    FFP_ASTORE(q->duration, (int64_t)0);
    SDL_UnlockMutex(q->mutex);
    av_log(NULL, AV_LOG_DEBUG, "packet_queue_flush nb_packets null");
}

// Makes a blocked get return -1. Queued packets stay until a flush or destroy.
void packet_queue_abort(PacketQueue *q)
{
    SDL_LockMutex(q->mutex);
    FFP_ASTORE(q->abort_request, 1);
    SDL_CondSignal(q->cond);
    SDL_UnlockMutex(q->mutex);
}

void packet_queue_destroy(PacketQueue *q)
{
    // A queue that was zeroed but never got its mutex has nothing to release.
    if (!q->mutex)
        return;
    // Moves the queued nodes to the free list, so the loop below frees both kinds. No other thread
    // may use the queue by now.
    packet_queue_flush(q);
    SDL_LockMutex(q->mutex);
    while (q->recycle_pkt) {
        PacketNode *node = q->recycle_pkt;
        q->recycle_pkt = node->next;
        av_packet_free(&node->pkt);
        av_freep(&node);
    }
    SDL_UnlockMutex(q->mutex);
    SDL_DestroyMutexP(&q->mutex);
    SDL_DestroyCondP(&q->cond);
}

/* ---- frame queue ---- */

static void frame_queue_unref_item(QueuedFrame *vp)
{
    // Drops the picture or sample buffers but keeps the AVFrame itself for the slot's next use.
    av_frame_unref(vp->frame);
    SDL_VoutUnrefYUVOverlay(vp->bmp);
}

// `pktq` is kept by pointer: its abort flag ends the waits here, so it must outlive this queue.
// `max_size` must be at least 1, as the ring indexes are taken modulo it, and is capped at the
// array's size.
int frame_queue_init(FrameQueue *f, PacketQueue *pktq, int max_size, int keep_last)
{
    memset(f, 0, sizeof(*f));
    int ret = create_queue_lock(&f->mutex, &f->cond);
    if (ret < 0)
        return ret;
    f->pktq = pktq;
    f->max_size = FFMIN(max_size, FRAME_QUEUE_SIZE);
    f->keep_last = !!keep_last;
    for (int i = 0; i < f->max_size; i++) {
        f->queue[i].frame = av_frame_alloc();
        if (!f->queue[i].frame) {
            // Slots not reached yet are still zero, so destroying a partly filled queue works.
            frame_queue_destroy(f);
            return AVERROR(ENOMEM);
        }
    }
    return 0;
}

void frame_queue_destroy(FrameQueue *f)
{
    for (int i = 0; i < f->max_size; i++) {
        QueuedFrame *vp = &f->queue[i];
        if (vp->frame)
            frame_queue_unref_item(vp);
        av_frame_free(&vp->frame);
        SDL_VoutFreeYUVOverlay(vp->bmp);
        vp->bmp = NULL;
    }
    SDL_DestroyMutexP(&f->mutex);
    SDL_DestroyCondP(&f->cond);
}

// Wakes a waiter so that it re-reads the packet queue's abort flag; abort that queue first, or the
// waiter goes back to sleep.
void frame_queue_signal(FrameQueue *f)
{
    SDL_LockMutex(f->mutex);
    SDL_CondSignal(f->cond);
    SDL_UnlockMutex(f->mutex);
}

// The next frame to show, past a kept one: with 3 slots, rindex 2 and rindex_shown 1 it is slot 0.
// Neither this nor the next two check for emptiness; callers ask frame_queue_nb_remaining first.
QueuedFrame *frame_queue_peek(FrameQueue *f)
{
    return &f->queue[(f->rindex + f->rindex_shown) % f->max_size];
}

QueuedFrame *frame_queue_peek_next(FrameQueue *f)
{
    return &f->queue[(f->rindex + f->rindex_shown + 1) % f->max_size];
}

// The kept, already shown frame once rindex_shown is 1; before that, the same slot as
// frame_queue_peek.
QueuedFrame *frame_queue_peek_last(FrameQueue *f)
{
    return &f->queue[f->rindex];
}

static int pktq_aborted(FrameQueue *f)
{
    return packet_queue_aborted(f->pktq);
}

// Waits for a free slot, or returns NULL on abort. The slot is not reserved: the single producer
// fills it and then calls frame_queue_push. A kept frame counts in size and so occupies one slot.
QueuedFrame *frame_queue_peek_writable(FrameQueue *f)
{
    SDL_LockMutex(f->mutex);
    while (f->size >= f->max_size && !pktq_aborted(f))
        SDL_CondWait(f->cond, f->mutex);
    SDL_UnlockMutex(f->mutex);
    if (pktq_aborted(f))
        return NULL;
    return &f->queue[f->windex];
}

QueuedFrame *frame_queue_peek_readable(FrameQueue *f)
{
    SDL_LockMutex(f->mutex);
    // A kept frame alone does not count: size 1 with rindex_shown 1 gives 0 and waits.
    while (f->size - f->rindex_shown <= 0 && !pktq_aborted(f))
        SDL_CondWait(f->cond, f->mutex);
    SDL_UnlockMutex(f->mutex);
    if (pktq_aborted(f))
        return NULL;
    return &f->queue[(f->rindex + f->rindex_shown) % f->max_size];
}

// Publishes the slot from frame_queue_peek_writable; it must be filled before, since raising size
// lets the consumer read it.
void frame_queue_push(FrameQueue *f)
{
    if (++f->windex == f->max_size)
        f->windex = 0;
    SDL_LockMutex(f->mutex);
    f->size++;
    SDL_CondSignal(f->cond);
    SDL_UnlockMutex(f->mutex);
}

// With keep_last, the first call only marks the frame as shown. From size 2 and rindex 0, it
// leaves 1 remaining; the second call frees slot 0, moves rindex to 1 and leaves 0 remaining, with
// slot 1 now the kept frame.
void frame_queue_next(FrameQueue *f)
{
    if (f->keep_last && !f->rindex_shown) {
        // Under the mutex: other threads count what is left.
        SDL_LockMutex(f->mutex);
        f->rindex_shown = 1;
        SDL_UnlockMutex(f->mutex);
        return;
    }
    // Released before size drops, because after that the producer may refill the slot.
    frame_queue_unref_item(&f->queue[f->rindex]);
    if (++f->rindex == f->max_size)
        f->rindex = 0;
    SDL_LockMutex(f->mutex);
    f->size--;
    SDL_CondSignal(f->cond);
    SDL_UnlockMutex(f->mutex);
}

int frame_queue_nb_remaining(FrameQueue *f)
{
    SDL_LockMutex(f->mutex);
    // Frames not yet shown; both fields are read under one lock so that they belong together.
    int n = f->size - f->rindex_shown;
    SDL_UnlockMutex(f->mutex);
    return n;
}
