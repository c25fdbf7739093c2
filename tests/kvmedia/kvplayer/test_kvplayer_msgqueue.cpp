// The player core's message queue: ordering, removal, recycling, abort.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kvmedia/kvplayer/kv_msg_queue.h"
#include "tests/common/wait_for.h"

namespace {

// Pairs init with destroy. Init alone leaves the queue refusing puts and gets, so a test that
// wants messages through calls msg_queue_start itself.
struct Queue {
    MessageQueue q;
    Queue() { msg_queue_init(&q); }
    ~Queue() { msg_queue_destroy(&q); }
};

// Takes messages out without blocking and returns their codes in order. A get answers 1 for a
// message, 0 for an empty queue and -1 for an aborted one, so the loop ends on both of the latter.
std::vector<int> drain(MessageQueue* q)
{
    std::vector<int> whats;
    Message m;
    while (msg_queue_get(q, &m, 0) == 1)
        whats.push_back(m.what);
    return whats;
}

// Walks the list of spent nodes without taking the queue's lock, so it may be called only while no
// other thread uses the queue.
int recycleLength(const MessageQueue& q)
{
    int n = 0;
    for (Message* m = q.recycle_msg; m; m = m->next)
        ++n;
    return n;
}

}  // namespace

TEST(MsgQueue, RefusesEverythingUntilStarted)
{
    Queue w;
    Message m{};
    EXPECT_EQ(msg_queue_get(&w.q, &m, 1), -1);  // blocking get returns at once
    EXPECT_EQ(msg_queue_put_simple(&w.q, FFP_REQ_START, 0, 0), -1);
    EXPECT_EQ(w.q.nb_messages, 0);

    // Starting puts a FFP_MSG_FLUSH into the queue by itself. It is the first message a consumer
    // sees, and the counts in the tests below include it.
    msg_queue_start(&w.q);
    ASSERT_EQ(msg_queue_get(&w.q, &m, 0), 1);
    EXPECT_EQ(m.what, FFP_MSG_FLUSH);
    EXPECT_EQ(msg_queue_get(&w.q, &m, 0), 0);
}

TEST(MsgQueue, KeepsOrderAndParameters)
{
    Queue w;
    msg_queue_start(&w.q);
    msg_queue_put_simple1(&w.q, FFP_MSG_PREPARED);
    msg_queue_put_simple2(&w.q, FFP_MSG_VIDEO_ROTATION_CHANGED, 90);
    msg_queue_put_simple3(&w.q, FFP_MSG_VIDEO_SIZE_CHANGED, 1920, 1080);
    Message full{FFP_MSG_SEEK_COMPLETE, 5000, -1, nullptr};
    msg_queue_put(&w.q, &full);
    // Four puts and the flush from the start make five.
    EXPECT_EQ(w.q.nb_messages, 5);

    const Message want[] = {{FFP_MSG_FLUSH, 0, 0, nullptr},
                            {FFP_MSG_PREPARED, 0, 0, nullptr},
                            {FFP_MSG_VIDEO_ROTATION_CHANGED, 90, 0, nullptr},
                            {FFP_MSG_VIDEO_SIZE_CHANGED, 1920, 1080, nullptr},
                            {FFP_MSG_SEEK_COMPLETE, 5000, -1, nullptr}};
    for (const Message& w2 : want) {
        Message m{};
        ASSERT_EQ(msg_queue_get(&w.q, &m, 0), 1);
        EXPECT_EQ(m.what, w2.what);
        EXPECT_EQ(m.param1, w2.param1);
        EXPECT_EQ(m.param2, w2.param2);
        // A message handed out carries no link, so the consumer holds no pointer into the queue's
        // own list.
        EXPECT_EQ(m.next, nullptr);
    }
    EXPECT_EQ(w.q.nb_messages, 0);
    EXPECT_EQ(w.q.first_msg, nullptr);
    EXPECT_EQ(w.q.last_msg, nullptr);
}

TEST(MsgQueue, RemoveKeepsTheQueueConsistent)
{
    // The codes put into the queue, and those that must remain in the same order once the seeks
    // are removed.
    struct Case {
        std::vector<int> queued;
        std::vector<int> left;
    };
    const Case cases[] = {
        // two seeks, the second at the tail: the last pointer must move back
        {{FFP_REQ_SEEK, FFP_REQ_START, FFP_REQ_SEEK}, {FFP_REQ_START}},
        {{FFP_REQ_SEEK, FFP_REQ_SEEK}, {}},
        {{FFP_REQ_START, FFP_REQ_SEEK, FFP_REQ_PAUSE, FFP_REQ_SEEK, FFP_REQ_START}, {FFP_REQ_START, FFP_REQ_PAUSE, FFP_REQ_START}},
        {{FFP_REQ_PAUSE}, {FFP_REQ_PAUSE}},
    };
    for (const Case& c : cases) {
        Queue w;
        msg_queue_start(&w.q);
        Message flush{};
        // Takes the flush out first, so that the expected lists hold just what the case itself
        // queued.
        msg_queue_get(&w.q, &flush, 0);
        for (int what : c.queued)
            msg_queue_put_simple(&w.q, what, 0, 0);
        msg_queue_remove(&w.q, FFP_REQ_SEEK);
        EXPECT_EQ(w.q.nb_messages, int(c.left.size()));
        // With nothing left, both ends must be null. A stale last pointer would make the next put
        // link its node behind one that is no longer in the queue, and the message would be lost.
        if (c.left.empty()) {
            EXPECT_EQ(w.q.first_msg, nullptr);
            EXPECT_EQ(w.q.last_msg, nullptr);
        } else {
            ASSERT_NE(w.q.last_msg, nullptr);
            EXPECT_EQ(w.q.last_msg->what, c.left.back());
            EXPECT_EQ(w.q.last_msg->next, nullptr);
        }
        // A following put appends at the true end.
        msg_queue_put_simple(&w.q, FFP_MSG_COMPLETED, 0, 0);
        std::vector<int> want = c.left;
        want.push_back(FFP_MSG_COMPLETED);
        EXPECT_EQ(drain(&w.q), want);
        EXPECT_EQ(w.q.nb_messages, 0);
    }
}

TEST(MsgQueue, FlushRecyclesNodesForLaterPuts)
{
    Queue w;
    msg_queue_start(&w.q);
    for (int i = 0; i < 5; ++i)
        msg_queue_put_simple(&w.q, FFP_MSG_BUFFERING_UPDATE, i, 0);
    // Five updates and the flush from the start needed six nodes.
    EXPECT_EQ(w.q.alloc_count, 6);
    msg_queue_flush(&w.q);
    EXPECT_EQ(w.q.nb_messages, 0);
    EXPECT_EQ(w.q.first_msg, nullptr);
    EXPECT_EQ(w.q.last_msg, nullptr);
    EXPECT_EQ(recycleLength(w.q), 6);

    // Six puts use up the six recycled nodes without a new allocation; the seventh finds the list
    // empty and has to allocate.
    for (int i = 0; i < 6; ++i)
        msg_queue_put_simple(&w.q, FFP_MSG_BUFFERING_UPDATE, i, 0);
    EXPECT_EQ(w.q.alloc_count, 6) << "nodes were allocated although recycled ones were free";
    EXPECT_EQ(w.q.recycle_count, 6);
    EXPECT_EQ(recycleLength(w.q), 0);
    msg_queue_put_simple(&w.q, FFP_MSG_BUFFERING_UPDATE, 6, 0);
    EXPECT_EQ(w.q.alloc_count, 7);

    // A spent message goes back to the recycle list too.
    Message m{};
    // The flush message was thrown out with the rest, so the oldest entry is the update with
    // param1 0.
    ASSERT_EQ(msg_queue_get(&w.q, &m, 0), 1);
    EXPECT_EQ(m.param1, 0);
    EXPECT_EQ(recycleLength(w.q), 1);
}

TEST(MsgQueue, BlockingGetWakesForAPutAndForAbort)
{
    Queue w;
    msg_queue_start(&w.q);
    Message m{};
    // Takes the flush, so that the consumer's first blocking get finds an empty queue and really
    // has to wait.
    msg_queue_get(&w.q, &m, 0);

    // Records how far the consumer came: 0 while it waits, FFP_REQ_PAUSE after the put, and ten
    // times that once the second get has answered -1. This works because FFP_REQ_PAUSE is not 0.
    std::atomic<int> got{0};
    std::thread consumer([&] {
        Message in{};
        if (msg_queue_get(&w.q, &in, 1) == 1)
            got = in.what;
        int last = msg_queue_get(&w.q, &in, 1);
        if (last == -1)
            got = got * 10;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // negative check: the get stays blocked
    EXPECT_EQ(got.load(), 0);
    msg_queue_put_simple(&w.q, FFP_REQ_PAUSE, 0, 0);
    // The abort must come after the message was taken, however late the
    // consumer runs on a loaded machine.
    EXPECT_TRUE(kvtest::waitFor([&] { return got.load() != 0; }));
    msg_queue_abort(&w.q);
    // The multiplication happens in the consumer after the abort, so the final value may be read
    // only after the join.
    consumer.join();
    EXPECT_EQ(got.load(), FFP_REQ_PAUSE * 10);

    // Aborted: puts are refused, remove does nothing, gets answer -1.
    EXPECT_EQ(msg_queue_put_simple(&w.q, FFP_REQ_START, 0, 0), -1);
    EXPECT_EQ(msg_queue_get(&w.q, &m, 0), -1);
    // The restart queues a new flush, and the seek makes two messages. The abort leaves them in
    // place and the remove that follows takes nothing out, hence the count of 2.
    msg_queue_start(&w.q);
    msg_queue_put_simple(&w.q, FFP_REQ_SEEK, 1, 0);
    msg_queue_abort(&w.q);
    msg_queue_remove(&w.q, FFP_REQ_SEEK);
    EXPECT_EQ(w.q.nb_messages, 2);
}

TEST(MsgQueue, ManyPostersOneConsumer)
{
    Queue w;
    msg_queue_start(&w.q);
    const int perThread = 500;
    std::vector<std::thread> posters;
    // Each poster sends its own index in param1 and a running number in param2. The order between
    // posters is open, but within one poster the numbers must rise.
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                msg_queue_put_simple(&w.q, FFP_MSG_VIDEO_DECODE_FPS, t, i);
        });
    int received = 0;
    // Starting at -1 lets number 0 pass the check, which also catches a message delivered twice,
    // since an equal number counts as out of order.
    int lastSeen[4] = {-1, -1, -1, -1};
    bool ordered = true;
    Message m{};
    msg_queue_get(&w.q, &m, 1);  // the flush
    // The count is tested before the get: after 4 * 500 = 2000 messages nothing more is posted,
    // and another blocking get would wait forever.
    while (received < 4 * perThread && msg_queue_get(&w.q, &m, 1) == 1) {
        if (m.param2 <= lastSeen[m.param1])
            ordered = false;
        lastSeen[m.param1] = m.param2;
        ++received;
    }
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(received, 4 * perThread);
    EXPECT_TRUE(ordered) << "messages of one poster arrived out of order";
}
