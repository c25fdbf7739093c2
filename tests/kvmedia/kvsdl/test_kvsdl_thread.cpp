// Locks, condition waits, named threads, delays and the speed samplers.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <time.h>

#include "kvmedia/kvsdl/kvsdl_mutex.h"
#include "kvmedia/kvsdl/kvsdl_thread.h"
#include "kvmedia/kvsdl/kvsdl_timer.h"
#include "tests/common/wait_for.h"

namespace {

int64_t monoMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string threadComm(int tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// Injected tick for the samplers.
std::atomic<int64_t> g_tick{0};
int64_t fakeTick() { return g_tick.load(); }

struct TickGuard {
    explicit TickGuard(int64_t start) { g_tick = start; SDL_SetTickSource(fakeTick); }
    ~TickGuard() { SDL_SetTickSource(nullptr); }
};

}  // namespace

TEST(KvsdlCond, DeadlineCarriesIntoNextSecondExactly)
{
    struct Case { long sec; long usec; uint32_t ms; long wantSec; long wantNsec; };
    const Case cases[] = {
        {10, 1000, 999, 11, 0},               // exactly one second of nanoseconds: carried
        {10, 999999, 1, 11, 999000},          // carry with remainder
        {10, 0, 2500, 12, 500000000},         // whole seconds from the milliseconds
        {10, 500000, 0, 10, 500000000},       // no wait at all
        {0, 999999, 999, 1, 998999000},       // largest sum below two seconds
    };
    for (const Case& c : cases) {
        timeval now{};
        now.tv_sec = c.sec;
        now.tv_usec = c.usec;
        timespec deadline{};
        SDL_CondDeadline(&now, c.ms, &deadline);
        EXPECT_EQ(deadline.tv_sec, c.wantSec) << c.sec << "s " << c.usec << "us + " << c.ms << "ms";
        EXPECT_EQ(deadline.tv_nsec, c.wantNsec) << c.sec << "s " << c.usec << "us + " << c.ms << "ms";
        EXPECT_LT(deadline.tv_nsec, 1000000000L);
    }
}

TEST(KvsdlCond, WaitTimeoutTimesOutAfterTheDelay)
{
    SDL_mutex* mutex = SDL_CreateMutex();
    SDL_cond* cond = SDL_CreateCond();
    ASSERT_TRUE(mutex && cond);

    SDL_LockMutex(mutex);
    int64_t start = monoMs();
    int ret = SDL_CondWaitTimeout(cond, mutex, 50);
    int64_t elapsed = monoMs() - start;
    SDL_UnlockMutex(mutex);

    EXPECT_EQ(ret, SDL_MUTEX_TIMEDOUT);
    EXPECT_GE(elapsed, 49);
    EXPECT_LT(elapsed, 1000);

    SDL_DestroyCondP(&cond);
    SDL_DestroyMutexP(&mutex);
    EXPECT_EQ(cond, nullptr);
    EXPECT_EQ(mutex, nullptr);
}

namespace {
struct SignalState {
    SDL_mutex* mutex;
    SDL_cond* cond;
    bool ready;
};

int signalLater(void* data)
{
    auto* s = static_cast<SignalState*>(data);
    SDL_Delay(20);  // real time: the signal comes late on purpose
    SDL_LockMutex(s->mutex);
    s->ready = true;
    SDL_CondSignal(s->cond);
    SDL_UnlockMutex(s->mutex);
    return 7;
}
}  // namespace

TEST(KvsdlCond, WaitTimeoutAnswersZeroWhenSignalled)
{
    SignalState s{SDL_CreateMutex(), SDL_CreateCond(), false};
    SDL_Thread thread;
    SDL_LockMutex(s.mutex);
    ASSERT_NE(SDL_CreateThreadEx(&thread, signalLater, &s, "kv_signal"), nullptr);
    int ret = 0;
    int64_t start = monoMs();
    while (!s.ready && ret == 0)
        ret = SDL_CondWaitTimeout(s.cond, s.mutex, 5000);
    int64_t elapsed = monoMs() - start;
    SDL_UnlockMutex(s.mutex);

    EXPECT_EQ(ret, 0);
    EXPECT_TRUE(s.ready);
    EXPECT_LT(elapsed, 4000);
    int status = 0;
    SDL_WaitThread(&thread, &status);
    EXPECT_EQ(status, 7);
    SDL_DestroyCond(s.cond);
    SDL_DestroyMutex(s.mutex);
}

namespace {
struct NameProbe {
    std::atomic<int> tid{0};
    std::atomic<bool> release{false};
};

int holdThread(void* data)
{
    auto* p = static_cast<NameProbe*>(data);
    p->tid = SDL_ThreadID();
    kvtest::waitFor([p] { return p->release.load(); });  // held until the test has looked
    return 3;
}
}  // namespace

TEST(KvsdlThread, NamesAreVisibleInProcAndCutTo15Characters)
{
    struct Case { const char* name; const char* comm; };
    const Case cases[] = {
        {"ff_aout_win", "ff_aout_win"},
        {"a_thread_name_longer_than_fifteen", "a_thread_name_l"},
    };
    for (const Case& c : cases) {
        NameProbe probe;
        SDL_Thread thread;
        ASSERT_EQ(SDL_CreateThreadEx(&thread, holdThread, &probe, c.name), &thread);
        EXPECT_STREQ(thread.name, std::string(c.name).substr(0, 31).c_str());
        const bool started = kvtest::waitFor([&] { return probe.tid != 0; });
        // The name is set by the thread itself right after it starts.
        std::string comm;
        if (started)
            kvtest::waitFor([&] { return (comm = threadComm(probe.tid)) == c.comm; });
        EXPECT_TRUE(started) << c.name << ": the thread never ran";
        EXPECT_EQ(comm, c.comm);
        EXPECT_NE(probe.tid.load(), SDL_ThreadID());
        probe.release = true;
        int status = 0;
        SDL_WaitThread(&thread, &status);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(thread.retval, 3);
    }
}

TEST(KvsdlThread, ErrorTextPriorityAndEnvironment)
{
    ASSERT_NE(SDL_GetError(), nullptr);
    EXPECT_STREQ(SDL_GetError(), "");
    EXPECT_EQ(SDL_getenv("SDL_AUDIO_CHANNELS"), nullptr);
    // Under the normal scheduler there is nothing to change, and no failure.
    EXPECT_EQ(SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH), 0);
    EXPECT_EQ(SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW), 0);
}

TEST(KvsdlTimer, DelaySleepsWithoutBurningTheProcessor)
{
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    int64_t start = monoMs();
    SDL_Delay(120);  // real time: the delay under test
    int64_t elapsed = monoMs() - start;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1000.0 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    EXPECT_GE(elapsed, 119);
    EXPECT_LT(cpuMs, 30.0) << "the delay spun instead of sleeping";

    start = monoMs();
    for (int i = 0; i < 20; ++i)
        kvsdl_usleep(1000);  // real time: the sleep under test
    EXPECT_GE(monoMs() - start, 19);
}

TEST(KvsdlTimer, TickGrowsByAThousandPerSecond)
{
    // Each tick read between two clock reads: a busy machine may stop the
    // test between any two of them, which only widens the bracket.
    int64_t before0 = monoMs();
    int64_t t0 = SDL_GetTickHR();
    int64_t after0 = monoMs();
    SDL_Delay(300);  // real time: the span the tick is measured over
    int64_t before1 = monoMs();
    int64_t t1 = SDL_GetTickHR();
    int64_t after1 = monoMs();
    EXPECT_GE(t1 - t0, before1 - after0 - 2);
    EXPECT_LE(t1 - t0, after1 - before0 + 2);
    EXPECT_GT(t0, 0);

    timeval tv{};
    EXPECT_EQ(kvsdl_gettimeofday(&tv, nullptr), 0);
    EXPECT_GT(tv.tv_sec, 1600000000);  // a wall-clock date, not an uptime
    EXPECT_LT(tv.tv_usec, 1000000);
}

TEST(KvsdlSpeedSampler, RateOverTheLastSamples)
{
    TickGuard tick(100000);
    SDL_SpeedSampler s;
    SDL_SpeedSamplerReset(&s);
    EXPECT_EQ(s.capacity, 10);

    EXPECT_FLOAT_EQ(SDL_SpeedSamplerAdd(&s, 0, "x"), 0.0f);
    g_tick += 40;
    EXPECT_FLOAT_EQ(SDL_SpeedSamplerAdd(&s, 0, "x"), 1000.0f / 40.0f);

    // Nine samples are kept: after many 10 ms steps the rate is 100 per second,
    // even when the early samples were far slower.
    for (int i = 0; i < 20; ++i) {
        g_tick += 10;
        SDL_SpeedSamplerAdd(&s, 0, nullptr);
    }
    EXPECT_EQ(s.count, 9);
    g_tick += 10;
    EXPECT_FLOAT_EQ(SDL_SpeedSamplerAdd(&s, 0, nullptr), 8 * 1000.0f / 80.0f);

    // The log line appears at most once a second, with "N/A" for a missing tag.
    testing::internal::CaptureStdout();
    g_tick += 1001;
    SDL_SpeedSamplerAdd(&s, 1, nullptr);
    g_tick += 10;
    SDL_SpeedSamplerAdd(&s, 1, "vfps");
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("N/A: "), std::string::npos) << out;
    EXPECT_EQ(out.find("vfps"), std::string::npos) << out;
}

TEST(KvsdlSpeedSampler2, WindowedQuantityPerSecond)
{
    TickGuard tick(5000);
    SDL_SpeedSampler2 s;
    SDL_SpeedSampler2Reset(&s, 2000);
    EXPECT_EQ(s.sample_range, 2000);
    EXPECT_EQ(s.last_profile_tick, 5000);

    EXPECT_EQ(SDL_SpeedSampler2Add(&s, -5), 0);  // ignored
    g_tick += 500;
    EXPECT_EQ(SDL_SpeedSampler2Add(&s, 1000), 2000);  // 1000 over 500 ms
    g_tick += 500;
    EXPECT_EQ(SDL_SpeedSampler2Add(&s, 1000), 2000);  // 2000 over 1000 ms
    g_tick += 1500;
    // 2500 ms > range: 3000 scaled to 2000 ms -> 2400 over 2000 ms.
    EXPECT_EQ(SDL_SpeedSampler2Add(&s, 1000), 1200);
    EXPECT_EQ(s.last_profile_duration, 2000);
    EXPECT_EQ(s.last_profile_quantity, 2400);

    // Reading later without new data: the window stretches and the speed falls.
    g_tick += 400;
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&s), 2400 * 2000 / 2400 * 1000 / 2000);
    g_tick += 2000;
    EXPECT_EQ(SDL_SpeedSampler2GetSpeed(&s), 0);

    // After a pause longer than the range only the new quantity counts.
    EXPECT_EQ(SDL_SpeedSampler2Add(&s, 600), 600 * 1000 / 2000);
    EXPECT_EQ(s.last_profile_quantity, 600);
}

TEST(KvsdlProfiler, KeepsAMovingAverage)
{
    TickGuard tick(0);
    SDL_Profiler p;
    SDL_ProfilerReset(&p, -1);
    EXPECT_EQ(p.max_sample, 3);
    const int64_t durations[] = {10, 20, 30, 40};
    for (int64_t d : durations) {
        SDL_ProfilerBegin(&p);
        g_tick += d;
        EXPECT_EQ(SDL_ProfilerEnd(&p), d);
    }
    EXPECT_EQ(p.total_elapsed, 100);
    EXPECT_EQ(p.total_counter, 4);
    EXPECT_EQ(p.sample_counter, 3);
    // 60 after three, average 20; the fourth: 100 - 20 = 80 over 3.
    EXPECT_EQ(p.sample_elapsed, 80);
    EXPECT_EQ(p.average_elapsed, 26);
    EXPECT_FLOAT_EQ(p.sample_per_seconds, 3 * 1000.0f / 80);
}
