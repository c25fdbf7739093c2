// The timed task queue with an injected clock, and the two geometry helpers.
#include "tests/panoplayer/engine_test_support.h"

#include <gtest/gtest.h>

using namespace KavoPanoPlayer;
using kvengine::ManualContext;

namespace {

// Drives the queue by hand: the clock moves only when a test adds to clockMs, and tasks run only
// inside frame(), so due times are exact and nothing sleeps. Each task carries a pointer to an
// Item, whose id is appended to a Log when it runs, so the vector shows the order of running.
// Items and Logs must outlive the frames that use them.
struct Log {
    std::vector<int> ran;
};
// ctx and postDelay matter only to postAgain; record does not touch them.
struct Item {
    Log* log;
    int id;
    ManualContext* ctx = nullptr;
    int postDelay = 0;
};
void record(void* a)
{
    Item* it = static_cast<Item*>(a);
    it->log->ran.push_back(it->id);
}
// The Item's address is both the callback's argument and the owner that remove and removeAll
// match. With postDelayed the delay sets the time, so due stays 0.
Task task(Item* it, int64_t due = 0) { return Task{due, it, &record}; }

TEST(TaskQueue, DueTimesAndDelays)
{
    ManualContext ctx;
    Log log;
    Item neg{&log, 1}, zero{&log, 2}, later{&log, 3};
    ctx.postDelayed(task(&neg), -50);
    ctx.post(task(&zero, 0));  // due at once
    ctx.postDelayed(task(&later), 40);
    EXPECT_TRUE(ctx.hasDueTask());
    ctx.frame();
    EXPECT_EQ(log.ran, (std::vector<int>{2, 1}));  // due order: 0 before now-50
    // One millisecond short of the 40 ms delay; the next step lands exactly on it, which already
    // counts as due.
    ctx.clockMs += 39;
    EXPECT_FALSE(ctx.hasDueTask());  // pending, not yet due
    ctx.frame();
    EXPECT_EQ(log.ran.size(), 2u);
    ctx.clockMs += 1;
    EXPECT_TRUE(ctx.hasDueTask());
    ctx.frame();
    EXPECT_EQ(log.ran, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(ctx.pendingTasks(), 0u);
}

TEST(TaskQueue, EqualDueTimesRunInPostingOrder)
{
    ManualContext ctx;
    Log log;
    Item a{&log, 1}, b{&log, 2}, c{&log, 3}, d{&log, 4};
    // Posted as c, a, b, d so that neither posting order nor time alone gives 1, 2, 3, 4: the 10
    // ms pair goes first, and each pair keeps its posting order.
    ctx.postDelayed(task(&c), 20);
    ctx.postDelayed(task(&a), 10);
    ctx.postDelayed(task(&b), 10);
    ctx.postDelayed(task(&d), 20);
    ctx.clockMs += 20;
    ctx.frame();
    EXPECT_EQ(log.ran, (std::vector<int>{1, 2, 3, 4}));
}

void postAgain(void* a)
{
    Item* it = static_cast<Item*>(a);
    it->log->ran.push_back(it->id);
    // Static because the queue keeps the pointer until a later frame, after this function has
    // returned.
    static Item second{nullptr, 0};
    second = Item{it->log, it->id + 100};
    it->ctx->postDelayed(task(&second), it->postDelay);
}

TEST(TaskQueue, TaskPostedFromATaskRunsOnTheFollowingFrame)
{
    // Both delays are already due when posted, so only the queue's own rule puts the new task off
    // to the next frame.
    for (int delay : {0, -5}) {
        ManualContext ctx;
        Log log;
        Item first{&log, 1, &ctx, delay};
        ctx.post(Task{0, &first, &postAgain});
        ctx.frame();
        EXPECT_EQ(log.ran, std::vector<int>{1});
        ctx.frame();
        EXPECT_EQ(log.ran, (std::vector<int>{1, 101}));
    }
}

TEST(TaskQueue, RemoveByKeyAndByOwner)
{
    ManualContext ctx;
    Log log;
    Item a{&log, 1}, b{&log, 2}, c{&log, 3};
    ctx.post(task(&a, 5));
    ctx.post(task(&b, 7));
    ctx.post(task(&c, 5));
    ctx.remove(int64_t(6));  // matches none
    EXPECT_EQ(ctx.pendingTasks(), 3u);
    // Time and owner must both match: a, also at 5, stays.
    ctx.remove(int64_t(5), &c);  // only c's task at that time
    EXPECT_EQ(ctx.pendingTasks(), 2u);
    ctx.post(task(&c, 5));
    ctx.remove(int64_t(5));  // both at 5
    ctx.frame();
    EXPECT_EQ(log.ran, std::vector<int>{2});
    ctx.post(task(&a, 1));
    ctx.post(task(&a, 2));
    ctx.post(task(&b, 3));
    // Drops both of a's tasks whatever their times, so only b runs again.
    ctx.removeAll(&a);
    ctx.frame();
    EXPECT_EQ(log.ran, (std::vector<int>{2, 2}));
}

TEST(TaskQueue, DestructorDropsQueuedTasks)
{
    Log log;
    Item a{&log, 1};
    {
        ManualContext ctx;
        ctx.postDelayed(task(&a), 1000);
    }
    EXPECT_TRUE(log.ran.empty());
}

TEST(TaskQueue, DefaultClockIsMonotonic)
{
    const int64_t a = currentTimeMillis();
    const int64_t b = currentTimeMillis();
    // Not strictly less, since both reads can fall in the same millisecond.
    EXPECT_LE(a, b);
}

TEST(Geometry, SphereToEquirectAndRectToVertices)
{
    struct Row {
        float yaw, pitch, u, v;
    };
    // u is (yaw + 180) / 360 and v is (pitch + 90) / 180, so 90 and -45 give 0.75 and 0.25.
    const Row rows[] = {{-180, -90, 0, 0}, {180, 90, 1, 1}, {0, 0, 0.5f, 0.5f}, {90, -45, 0.75f, 0.25f}};
    for (const Row& r : rows) {
        float out[2];
        sphereToEquirect(r.yaw, r.pitch, out);
        EXPECT_FLOAT_EQ(out[0], r.u) << r.yaw;
        EXPECT_FLOAT_EQ(out[1], r.v) << r.pitch;
    }
    float q[8];
    rectToVertices(0, 0, 100, 100, 200, 200, q);
    const float want[8] = {-1, 1, -1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(q[i], want[i]) << i;
    // Odd view sizes use integer halves: hw = 50, hh = 25.
    rectToVertices(50, 25, 25, 10, 101, 51, q);
    // Left is 50/50 - 1 = 0, right 75/50 - 1 = 0.5, top 1 - 25/25 = 0, bottom 1 - 35/25 = -0.4.
    const float want2[8] = {0, 0, 0, -0.4f, 0.5f, 0, 0.5f, -0.4f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(q[i], want2[i]) << i;
}

}  // namespace
