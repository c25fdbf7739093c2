// The packet queue, the frame ring, clock references and the refresh timer.
#include "panostitch/libff/ff-circular-queue.h"
#include "panostitch/libff/ff-clock.h"
#include "panostitch/libff/ff-packet-queue.h"
#include "panostitch/libff/ff-timer.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The tests hand the buffer over with the append and unreference only what they take back out. A
// failed allocation is an EXPECT because ASSERT needs a function that returns nothing.
queued_packet payload(int size, int64_t sequence) {
    queued_packet qp{};
    EXPECT_EQ(av_new_packet(&qp.packet, size), 0);
    qp.sequence = sequence;
    return qp;
}

class PacketQueue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(packet_queue_setup(&q)); }
    void TearDown() override { packet_queue_release(&q); }
    packet_queue q;
};

TEST_F(PacketQueue, KeepsOrderAndCountsPacketsAndPayloadBytes) {
    for (int i = 0; i < 3; ++i) {
        // Sizes 100, 200 and 300 differ, so a swapped packet shows, and they add up to the 600
        // bytes checked below.
        queued_packet qp = payload(100 * (i + 1), i);
        ASSERT_EQ(packet_queue_append(&q, &qp), 1);
    }
    EXPECT_EQ(packet_queue_count(&q), 3);
    EXPECT_EQ(packet_queue_total_size(&q), 600);
    for (int i = 0; i < 3; ++i) {
        queued_packet out{};
        // With false the call returns at once: 1 when it handed out a packet, 0 when the queue is
        // empty.
        ASSERT_EQ(packet_queue_take(&q, &out, false), 1);
        EXPECT_EQ(out.sequence, i);
        EXPECT_EQ(out.packet.size, 100 * (i + 1));
        // A taken packet belongs to the taker, so its buffer is released here and not by the
        // queue.
        av_packet_unref(&out.packet);
    }
    EXPECT_EQ(packet_queue_count(&q), 0);
    EXPECT_EQ(packet_queue_total_size(&q), 0);
    queued_packet out{};
    EXPECT_EQ(packet_queue_take(&q, &out, false), 0) << "empty, not blocking";
}

TEST_F(PacketQueue, FlushAndDrainPacketsAreKnownByTheirDataAlone) {
    ASSERT_EQ(packet_queue_append_flush(&q), 1);
    ASSERT_EQ(packet_queue_append_drain(&q), 1);
    queued_packet a = payload(8, 0);
    ASSERT_EQ(packet_queue_append(&q, &a), 1);
    queued_packet out{};
    ASSERT_EQ(packet_queue_take(&q, &out, false), 1);
    EXPECT_TRUE(packet_is_flush(&out));
    EXPECT_FALSE(packet_is_drain(&out));
    ASSERT_EQ(packet_queue_take(&q, &out, false), 1);
    EXPECT_TRUE(packet_is_drain(&out));
    ASSERT_EQ(packet_queue_take(&q, &out, false), 1);
    EXPECT_FALSE(packet_is_flush(&out) || packet_is_drain(&out));
    // Only this third packet carries a buffer the test allocated. The two markers before it are
    // simply overwritten in `out`.
    av_packet_unref(&out.packet);
}

TEST_F(PacketQueue, BlockedReaderWakesForAPacketAndReturnsMinusOneOnceCancelled) {
    // 99 is a value neither take is expected to return, so it stands for "not back yet" in the
    // loop below.
    std::atomic<int> first{99}, second{99};
    std::thread reader([&] {
        queued_packet out{};
        first = packet_queue_take(&q, &out, true);
        // The same `out` is used for the next take, so its buffer has to go first.
        av_packet_unref(&out.packet);
        second = packet_queue_take(&q, &out, true);
    });
    queued_packet qp = payload(4, 7);
    ASSERT_EQ(packet_queue_append(&q, &qp), 1);
    while (first == 99) std::this_thread::yield();
    EXPECT_EQ(first, 1);
    // Cancelling only after the first take has returned keeps that take from seeing the cancel
    // instead of its packet. The second take may be blocked already or start later; both ways it
    // must give -1.
    packet_queue_cancel(&q);
    reader.join();
    EXPECT_EQ(second, -1);
}

TEST_F(PacketQueue, FlushDropsPacketsAndTheirClockReferences) {
    ff_media_clock *clock = ff_media_clock_create();
    ASSERT_NE(clock, nullptr);
    ff_media_clock *mine = ff_media_clock_retain(clock);
    queued_packet cp{};
    // Creating the clock counts no holder: `mine` and this packet's reference make the 2 expected
    // after the appends. The packet has no payload, while the next one has a payload and no clock,
    // so the flush meets both kinds.
    cp.clock = ff_media_clock_retain(clock);
    ASSERT_EQ(packet_queue_append(&q, &cp), 1);
    queued_packet qp = payload(32, 1);
    ASSERT_EQ(packet_queue_append(&q, &qp), 1);
    EXPECT_EQ(__atomic_load_n(&clock->retain, __ATOMIC_ACQUIRE), 2);
    packet_queue_flush(&q);
    EXPECT_EQ(packet_queue_count(&q), 0);
    EXPECT_EQ(packet_queue_total_size(&q), 0);
    // The flush gave back the queued packet's reference, which leaves `mine` as the only holder.
    EXPECT_EQ(__atomic_load_n(&clock->retain, __ATOMIC_ACQUIRE), 1);
    ff_media_clock_release(&mine);
    EXPECT_EQ(mine, nullptr);
}

TEST(MediaClock, MovePassesTheReferenceAndTheLastReleaseFrees) {
    ff_media_clock *clock = ff_media_clock_create();
    ASSERT_NE(clock, nullptr);
    ff_media_clock *holder = ff_media_clock_retain(clock);
    // A move empties the holder and leaves the count at 1; a retain here would have made it 2.
    ff_media_clock *taken = ff_media_clock_move(&holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(taken, clock);
    EXPECT_EQ(__atomic_load_n(&clock->retain, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(ff_media_clock_start_time(clock), AV_NOPTS_VALUE) << "never started";
    ff_media_clock_release(&taken); // frees: AddressSanitizer sees a leak otherwise
    EXPECT_EQ(taken, nullptr);
}

TEST(MediaClock, MasterStartsItAndASlaveWaitingOnItGoesOn) {
    ff_media_clock *clock = ff_media_clock_create();
    ff_media_clock *master = ff_media_clock_retain(clock);
    ff_media_clock *slave = ff_media_clock_retain(clock);
    // With 1 here, the caller that passes 1 to the start acts as master and the one that passes 0
    // waits for it.
    clock->sync_type = 1;
    std::atomic<bool> slave_ok{false}, slave_back{false};
    std::thread t([&] {
        slave_ok = ff_media_clock_start(slave, 0, nullptr);
        slave_back = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // negative check: the slave waits for the master
    // The flag is also still false if the thread has not run yet, so a loaded machine cannot fail
    // this check.
    EXPECT_FALSE(slave_back);
    EXPECT_TRUE(ff_media_clock_start(master, 1, nullptr));
    t.join();
    EXPECT_TRUE(slave_ok);
    EXPECT_NE(ff_media_clock_start_time(clock), AV_NOPTS_VALUE);
    ff_media_clock_release(&slave);
    ff_media_clock_release(&master);
}

TEST(MediaClock, SlaveGivesUpWhenAbortedOrLastHolder) {
    ff_media_clock *clock = ff_media_clock_create();
    ff_media_clock *slave = ff_media_clock_retain(clock);
    ff_media_clock *other = ff_media_clock_retain(clock);
    clock->sync_type = 1;
    // Set before the call, so the slave returns at once although a second holder exists and no
    // master ever starts the clock.
    bool abort = true;
    EXPECT_FALSE(ff_media_clock_start(slave, 0, &abort));
    ff_media_clock_release(&other);
    // Now the slave holds the last reference: it releases it and gives up.
    EXPECT_FALSE(ff_media_clock_start(slave, 0, nullptr));
}

TEST(FrameRing, WrapsAroundAndTheWriterWaitsForRoom) {
    ff_frame_ring ring;
    // Five items pass through two slots, so the indexes wrap and the writer has to wait for the
    // reader.
    ASSERT_TRUE(ff_frame_ring_init(&ring, sizeof(int), 2));
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < 5; ++i) {
            ff_frame_ring_wait_write(&ring);
            int *item = static_cast<int *>(ff_frame_ring_peek_write(&ring));
            *item = i;
            // The item counts as written only from here on, so its value has to be stored before.
            ff_frame_ring_advance_write(&ring, item);
            ++written;
        }
    });
    for (int i = 0; i < 5; ++i) {
        while (ff_frame_ring_size(&ring) == 0) std::this_thread::yield();
        EXPECT_LE(ff_frame_ring_size(&ring), 2);
        // Read before the advance: afterwards the writer may fill this slot again. Nobody else
        // removes items, so the one seen by the loop above is still there.
        EXPECT_EQ(*static_cast<int *>(ff_frame_ring_peek_read(&ring)), i);
        ff_frame_ring_advance_read(&ring);
    }
    writer.join();
    EXPECT_EQ(written, 5);
    // The slot buffers are freed while `ring.slots` can still be read, and after the join, when
    // the writer no longer touches them.
    for (int i = 0; i < ring.capacity; ++i) av_free(ring.slots[i]);
    ff_frame_ring_free(&ring);
}

TEST(FrameRing, AbortReleasesAWaitingWriter) {
    ff_frame_ring ring;
    ASSERT_TRUE(ff_frame_ring_init(&ring, 8, 1));
    void *item = ff_frame_ring_peek_write(&ring);
    // One item fills a ring of capacity 1, so the writer's wait can end only through the abort,
    // whichever of the two comes first.
    ff_frame_ring_advance_write(&ring, item);
    std::thread writer([&] { ff_frame_ring_wait_write(&ring); });
    ff_frame_ring_abort(&ring);
    writer.join();
    av_free(item);
    ff_frame_ring_free(&ring);
}

struct TimerLog {
    std::atomic<int> fired{0};
    ff_refresh_timer *timer = nullptr;
    int rearm = 0;
    unsigned int rearm_ms = 2;

    // Waits, bounded generously for a loaded machine, until `count` calls came.
    void waitFor(int count) const {
        kvtest::waitFor([&] { return fired >= count; });
    }
};

void onTimer(void *opaque) {
    auto *log = static_cast<TimerLog *>(opaque);
    // Counting comes before the comparison: with `rearm` 5, calls 1 to 4 schedule another and the
    // fifth does not. With 0 nothing is scheduled.
    if (++log->fired < log->rearm) ff_refresh_timer_wake_after(log->timer, log->rearm_ms);
}

TEST(RefreshTimer, FiresWhenScheduledAndReleaseEndsItsThread) {
    TimerLog log;
    ff_refresh_timer timer;
    // The callback reads `timer` and `rearm` on the timer's thread, which may call it as soon as
    // it exists, so both are set before the create.
    log.timer = &timer;
    log.rearm = 5;
    ASSERT_TRUE(ff_refresh_timer_create(&timer, onTimer, &log));
    ff_refresh_timer_wake_after(&timer, 1);
    log.waitFor(5);
    EXPECT_GE(log.fired, 5);
    // The thread uses `log` and `timer`, both locals, so it has to end before they go out of
    // scope.
    ff_refresh_timer_release(&timer);
}

TEST(RefreshTimer, ReleaseDuringALongWaitReturnsWithoutWaitingItOut) {
    TimerLog log;
    ff_refresh_timer timer;
    log.timer = &timer;
    // The thread fires once at start (nothing scheduled yet) and the callback
    // schedules the next call an hour later. Scheduled from the timer thread
    // itself, so no request can arrive while that thread is between its wait
    // and its fire (such a request fires at once).
    log.rearm = 2;
    log.rearm_ms = 3600 * 1000;
    ASSERT_TRUE(ff_refresh_timer_create(&timer, onTimer, &log));
    log.waitFor(1);
    EXPECT_EQ(log.fired, 1);
    ff_refresh_timer_release(&timer); // a hang here would fail by time-out
    // The pending call is dropped and not fired early by the release, so the count stays at 1.
    EXPECT_EQ(log.fired, 1);
}

}  // namespace
