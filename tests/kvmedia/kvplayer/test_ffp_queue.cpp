// Packet queues (limit drops, serials, flush markers, abort) and frame queues
// (keep-last ring, waits that end on abort).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvmedia/kvplayer/ffplayer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Drives the player's packet and frame queues directly, with no demuxer or decoder, and compares
// both what comes out and the counters behind it. Packets carry a tag in their first byte, so
// `drain` can turn a queue's contents into a list of ints. Starting a queue leaves a flush marker
// in it, which many tests drain first so that it does not shift their counts. Blocking calls run
// on a second thread that has to be released by a put, a consumed frame or an abort before the
// join. Captured log lines are shared state under `g_log_mutex`.
std::mutex g_log_mutex;
std::vector<std::string> g_warnings;

void capture_log(void *, int level, const char *fmt, va_list vl)
{
    // Exact match, so errors and more severe levels are left out as well as chatter.
    if (level != AV_LOG_WARNING)
        return;
    char buf[512];
    vsnprintf(buf, sizeof(buf), fmt, vl);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_warnings.push_back(buf);
}

// The constructor only initialises; each test calls `packet_queue_start` itself, because the state
// before it is under test too. The destructor also covers tests that an ASSERT leaves early.
struct Queue {
    PacketQueue q;
    Queue() { EXPECT_EQ(packet_queue_init(&q), 0); }
    ~Queue() { packet_queue_destroy(&q); }
};

// A data packet of `size` bytes whose first byte is `tag`.
AVPacket *make_packet(int tag, int size = 100, int64_t duration = 10, int flags = 0)
{
    AVPacket *pkt = av_packet_alloc();
    EXPECT_EQ(av_new_packet(pkt, size), 0);
    memset(pkt->data, 0, size);
    // Needs `size` of at least 1. The tag is cut to a byte, so it reads back as 0 to 255 and
    // cannot collide with the -1 and -2 of `drain`.
    pkt->data[0] = (uint8_t)tag;
    pkt->duration = duration;
    pkt->flags = flags;
    pkt->stream_index = 0;
    return pkt;
}

// Frees its packet whether the put is accepted or refused, so the return value is all the caller
// has to handle.
int put_tagged(PacketQueue *q, int tag, int size = 100, int64_t duration = 10)
{
    AVPacket *pkt = make_packet(tag, size, duration);
    int ret = packet_queue_put(q, pkt);
    av_packet_free(&pkt);
    return ret;
}

// What the queue yields, in order: tag of a data packet, -1 flush, -2 empty (end) packet.
std::vector<int> drain(PacketQueue *q, std::vector<int> *serials = nullptr)
{
    std::vector<int> out;
    AVPacket *pkt = av_packet_alloc();
    int serial = 0;
    // Non-blocking: 0 (running but empty) and -1 (aborted or not started) both end the loop, so an
    // aborted queue also drains to an empty list.
    while (packet_queue_get(q, pkt, 0, &serial) == 1) {
        // Has to come first: the marker is known by its data pointer, and the tests below would
        // take it for a data or end packet.
        if (ffp_is_flush_packet(pkt))
            out.push_back(-1);
        else if (!pkt->data)
            out.push_back(-2);
        else
            out.push_back(pkt->data[0]);
        if (serials)
            serials->push_back(serial);
        // The same packet is reused for the next get, so its payload is released here.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return out;
}

}  // namespace

TEST(PacketQueue, NewQueueRefusesUntilStartedThenHoldsTheFlushMarker)
{
    Queue Q;
    PacketQueue *q = &Q.q;
    AVPacket *pkt = make_packet(1);
    EXPECT_EQ(packet_queue_put(q, pkt), -1);
    EXPECT_EQ(pkt->data, nullptr);  // a refused packet is released
    av_packet_free(&pkt);
    AVPacket *out = av_packet_alloc();
    EXPECT_EQ(packet_queue_get(q, out, 0, NULL), -1);

    packet_queue_start(q);
    EXPECT_EQ(q->serial, 1);
    EXPECT_EQ(q->nb_packets, 1);
    // `size` counts the node as well as the payload; the marker adds no payload bytes.
    EXPECT_EQ(q->size, (int)sizeof(PacketNode));
    int serial = 0;
    ASSERT_EQ(packet_queue_get(q, out, 0, &serial), 1);
    EXPECT_TRUE(ffp_is_flush_packet(out));
    EXPECT_EQ(serial, 1);
    // 0 means empty but running, unlike the -1 before the start.
    EXPECT_EQ(packet_queue_get(q, out, 0, &serial), 0);
    av_packet_unref(out);
    EXPECT_FALSE(ffp_is_flush_packet(out));
    EXPECT_FALSE(ffp_is_flush_packet(NULL));
    av_packet_free(&out);
}

TEST(PacketQueue, AccountsBytesAndDurationAndRecyclesNodes)
{
    Queue Q;
    PacketQueue *q = &Q.q;
    packet_queue_start(q);
    drain(q);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(put_tagged(q, i, 100 + i, 10), 0);
    EXPECT_EQ(q->nb_packets, 5);
    // Payloads are 100 + 101 + 102 + 103 + 104 = 510 bytes, plus one node each.
    EXPECT_EQ(q->size, 510 + 5 * (int)sizeof(PacketNode));
    EXPECT_EQ(q->duration, 50);
    EXPECT_EQ(drain(q), (std::vector<int>{ 0, 1, 2, 3, 4 }));
    EXPECT_EQ(q->size, 0);
    EXPECT_EQ(q->duration, 0);
    int allocated = q->alloc_count;
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(put_tagged(q, i), 0);
    EXPECT_EQ(q->alloc_count, allocated);  // steady state allocates no nodes
    // At least, not exactly: the node of the drained flush marker can be reused too.
    EXPECT_GE(q->recycle_count, 5);
}

TEST(PacketQueue, PacketLimitDropsTheOldestQuarter)
{
    struct Case { int limit; int puts; std::vector<int> kept; std::vector<std::string> logs; };
    // With limit 3 the quarter is 3 / 4 = 0, yet one packet still goes: the fourth put drops tag 0
    // at count 2 and brings the count back to 3. Limit 0 means no limit.
    const Case cases[] = {
        // The eleventh put drops the two oldest (10 / 4), logging the counts 9 and 8.
        { 10, 11, { 2, 3, 4, 5, 6, 7, 8, 9, 10 },
          { "packet delete firstptk 9 \n", "packet delete firstptk 8 \n" } },
        { 3, 4, { 1, 2, 3 }, { "packet delete firstptk 2 \n" } },
        { 0, 12, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, {} },
    };
    av_log_set_callback(capture_log);
    for (const Case &c : cases) {
        {
            // Held only for the clear: the puts below log through `capture_log`, which takes this
            // same non-recursive mutex and would deadlock.
            std::lock_guard<std::mutex> lock(g_log_mutex);
            g_warnings.clear();
        }
        Queue Q;
        PacketQueue *q = &Q.q;
        packet_queue_start(q);
        drain(q);
        q->limit_packets = c.limit;
        for (int i = 0; i < c.puts; i++)
            ASSERT_EQ(put_tagged(q, i, 100, 10), 0);
        EXPECT_EQ(q->nb_packets, (int)c.kept.size());
        EXPECT_EQ(q->size, (int)c.kept.size() * (100 + (int)sizeof(PacketNode)));
        EXPECT_EQ(q->duration, (int64_t)c.kept.size() * 10);
        EXPECT_EQ(drain(q), c.kept) << "limit " << c.limit;
        std::lock_guard<std::mutex> lock(g_log_mutex);
        EXPECT_EQ(g_warnings, c.logs) << "limit " << c.limit;
    }
    av_log_set_callback(av_log_default_callback);
}

TEST(PacketQueue, PacketLimitNeverDropsFlushOrEndPackets)
{
    Queue Q;
    PacketQueue *q = &Q.q;
    packet_queue_start(q);            // flush marker at the head
    // The marker counts towards the limit: marker, end packet, 1 and 2 make 4, so putting 3 drops
    // 4 / 4 = 1 packet, the oldest with data.
    q->limit_packets = 4;
    ASSERT_EQ(packet_queue_put_nullpacket(q, 0), 0);
    ASSERT_EQ(put_tagged(q, 1), 0);
    ASSERT_EQ(put_tagged(q, 2), 0);
    // Full (4): one data packet goes, the flush and end packets stay in place.
    ASSERT_EQ(put_tagged(q, 3), 0);
    EXPECT_EQ(drain(q), (std::vector<int>{ -1, -2, 2, 3 }));

    // A queue holding only markers drops nothing and still takes the put.
    ASSERT_EQ(packet_queue_put_flush(q), 0);
    ASSERT_EQ(packet_queue_put_nullpacket(q, 0), 0);
    ASSERT_EQ(packet_queue_put_flush(q), 0);
    ASSERT_EQ(packet_queue_put_nullpacket(q, 0), 0);
    // The fifth packet against a limit of 4: the limit gives way when nothing can be dropped.
    ASSERT_EQ(put_tagged(q, 9), 0);
    EXPECT_EQ(drain(q), (std::vector<int>{ -1, -2, -1, -2, 9 }));
}

TEST(PacketQueue, FlushKeepsTheSerialAndTheFlushMarkerRaisesIt)
{
    Queue Q;
    PacketQueue *q = &Q.q;
    packet_queue_start(q);
    drain(q);
    put_tagged(q, 1);
    put_tagged(q, 2);
    packet_queue_flush(q);
    EXPECT_EQ(q->serial, 1);
    EXPECT_EQ(q->nb_packets, 0);
    EXPECT_EQ(q->size, 0);
    EXPECT_EQ(q->duration, 0);
    EXPECT_EQ(q->abort_request, 0);

    // Putting the process-wide marker packet queues a flush.
    AVPacket *marker = av_packet_alloc();
    // Only the pointer is borrowed. The packet has no buffer reference, so freeing it leaves the
    // shared bytes alone.
    marker->data = (uint8_t *)ffp_flush_packet_data();
    ASSERT_EQ(packet_queue_put(q, marker), 0);
    av_packet_free(&marker);
    put_tagged(q, 3);
    ASSERT_EQ(packet_queue_put_flush(q), 0);
    put_tagged(q, 4);
    // 1 from the start, then one more for each of the two markers; the flush added nothing.
    EXPECT_EQ(q->serial, 3);
    std::vector<int> serials;
    EXPECT_EQ(drain(q, &serials), (std::vector<int>{ -1, 3, -1, 4 }));
    // A marker already carries the serial it raised, the same as the packets after it.
    EXPECT_EQ(serials, (std::vector<int>{ 2, 2, 3, 3 }));
}

TEST(PacketQueue, AbortWakesABlockedGetAndRefusesPuts)
{
    Queue Q;
    PacketQueue *q = &Q.q;
    packet_queue_start(q);
    drain(q);
    // 99 is no result of a get, so it shows that the call has not returned.
    std::atomic<int> result{ 99 };
    std::thread consumer([&] {
        AVPacket *pkt = av_packet_alloc();
        result = packet_queue_get(q, pkt, 1, NULL);
        av_packet_free(&pkt);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // negative check: the get stays blocked
    EXPECT_EQ(result.load(), 99);
    packet_queue_abort(q);
    consumer.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(put_tagged(q, 1), -1);
    EXPECT_EQ(packet_queue_put_flush(q), -1);
}

TEST(PacketQueue, BlockingGetReceivesAPacketPutFromAnotherThread)
{
    Queue Q;
    PacketQueue *q = &Q.q;
    packet_queue_start(q);
    drain(q);
    // Written by the consumer alone and read only after the join, so it needs no lock.
    std::vector<int> got;
    std::thread consumer([&] {
        AVPacket *pkt = av_packet_alloc();
        for (int i = 0; i < 50; i++) {
            if (packet_queue_get(q, pkt, 1, NULL) != 1)
                break;
            got.push_back(pkt->data[0]);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    });
    for (int i = 0; i < 50; i++)
        put_tagged(q, i);
    consumer.join();
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(got[i], i);
}

namespace {

// The packet queue is started before the frame queue is used, since frame waits end on an aborted
// packet queue and one not yet started refuses in the same way. Teardown runs in reverse, as the
// frame queue was given a pointer to `pq`.
struct Frames {
    PacketQueue pq;
    FrameQueue fq;
    Frames(int size, int keep_last)
    {
        EXPECT_EQ(packet_queue_init(&pq), 0);
        packet_queue_start(&pq);
        EXPECT_EQ(frame_queue_init(&fq, &pq, size, keep_last), 0);
    }
    ~Frames()
    {
        frame_queue_destroy(&fq);
        packet_queue_destroy(&pq);
    }
    // Takes the free slot, fills it, then publishes it. On a full ring it blocks, so a test may
    // push no more than `max_size` frames without consuming one.
    void push(double pts)
    {
        QueuedFrame *vp = frame_queue_peek_writable(&fq);
        ASSERT_NE(vp, nullptr);
        vp->pts = pts;
        frame_queue_push(&fq);
    }
};

}  // namespace

TEST(FrameQueue, KeepLastRingHoldsTheShownFrameUntilReplaced)
{
    Frames F(3, 1);
    FrameQueue *f = &F.fq;
    EXPECT_EQ(f->max_size, 3);
    F.push(1.0);
    F.push(2.0);
    F.push(3.0);
    EXPECT_EQ(frame_queue_nb_remaining(f), 3);
    EXPECT_DOUBLE_EQ(frame_queue_peek(f)->pts, 1.0);
    EXPECT_DOUBLE_EQ(frame_queue_peek_next(f)->pts, 2.0);

    // Showing the first frame keeps it as the last shown one.
    frame_queue_next(f);
    EXPECT_EQ(f->rindex_shown, 1);
    EXPECT_EQ(f->size, 3);
    EXPECT_EQ(frame_queue_nb_remaining(f), 2);
    EXPECT_DOUBLE_EQ(frame_queue_peek_last(f)->pts, 1.0);
    EXPECT_DOUBLE_EQ(frame_queue_peek(f)->pts, 2.0);

    // The next one replaces it: the ring frees one slot.
    frame_queue_next(f);
    EXPECT_EQ(f->size, 2);
    EXPECT_EQ(frame_queue_nb_remaining(f), 1);
    EXPECT_DOUBLE_EQ(frame_queue_peek_last(f)->pts, 2.0);
    EXPECT_DOUBLE_EQ(frame_queue_peek(f)->pts, 3.0);
    F.push(4.0);  // wraps to slot 0
    // Three pushes had brought the write index back to 0, so this one leaves it at 1.
    EXPECT_EQ(f->windex, 1);
    frame_queue_next(f);
    EXPECT_DOUBLE_EQ(frame_queue_peek(f)->pts, 4.0);
}

TEST(FrameQueue, WithoutKeepLastNextRetiresAtOnce)
{
    Frames F(20, 0);  // capped at 16 slots
    FrameQueue *f = &F.fq;
    EXPECT_EQ(f->max_size, 16);
    F.push(1.0);
    // No shown frame is kept, so the very first next already frees the slot.
    frame_queue_next(f);
    EXPECT_EQ(f->size, 0);
    EXPECT_EQ(frame_queue_nb_remaining(f), 0);
}

TEST(FrameQueue, WaitsEndWhenThePacketQueueIsAborted)
{
    // peek readable on an empty queue returns NULL once the packet queue aborts.
    {
        Frames F(3, 1);
        // 0 while waiting, 1 for a frame, 2 for NULL.
        std::atomic<int> state{ 0 };
        std::thread reader([&] {
            QueuedFrame *vp = frame_queue_peek_readable(&F.fq);
            state = vp ? 1 : 2;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // negative check: the reader stays blocked
        EXPECT_EQ(state.load(), 0);
        // Abort first, then signal: the reader waits on the frame queue, and once woken it must
        // find the abort already set or it would wait again.
        packet_queue_abort(&F.pq);
        frame_queue_signal(&F.fq);
        reader.join();
        EXPECT_EQ(state.load(), 2);
    }
    // peek writable on a full ring waits for the consumer, or for an abort.
    {
        // Without keep-last, so that the single next below frees a slot; with it, the first next
        // would free none.
        Frames F(3, 0);
        F.push(1.0);
        F.push(2.0);
        F.push(3.0);
        std::atomic<int> state{ 0 };
        std::thread writer([&] {
            QueuedFrame *vp = frame_queue_peek_writable(&F.fq);
            state = vp ? 1 : 2;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // negative check: the writer stays blocked
        EXPECT_EQ(state.load(), 0);
        frame_queue_next(&F.fq);
        writer.join();
        EXPECT_EQ(state.load(), 1);

        // The writer only peeked and never pushed, so the freed slot is still open; this push
        // takes it and fills the ring again.
        F.push(4.0);
        state = 0;
        std::thread writer2([&] { state = frame_queue_peek_writable(&F.fq) ? 1 : 2; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // negative check: the writer stays blocked
        EXPECT_EQ(state.load(), 0);
        packet_queue_abort(&F.pq);
        frame_queue_signal(&F.fq);
        writer2.join();
        EXPECT_EQ(state.load(), 2);
    }
}
