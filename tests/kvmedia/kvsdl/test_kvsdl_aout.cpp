// Audio output on the null sound device, the mixer and the sound layer itself.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kv_dsound.h"
#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "kvmedia/kvsdl/kvsdl_timer.h"
#include "tests/common/wait_for.h"

namespace {

// Scope guard for the backend choice, which the sound layer keeps outside any one device. The
// destructor puts the automatic choice back even when a failed ASSERT leaves the test early, so
// the next test does not inherit the null device.
struct NullDevice {
    NullDevice() { kvds_set_backend(KVDS_BACKEND_NULL); }
    ~NullDevice() { kvds_set_backend(KVDS_BACKEND_AUTO); }
};

// Written by the device thread through the callback and polled by the test thread, hence the
// atomics. It must outlive the open output, which holds its address as userdata.
struct Feed {
    std::atomic<int> calls{0};
    std::atomic<int> lastLen{0};
};

// Fills the chunk with 0x55, a byte that differs from the silence value 0 of signed 16-bit audio,
// so a look into the ring can tell fed chunks from silent ones.
void fillPattern(void* user, uint8_t* stream, int len)
{
    auto* feed = static_cast<Feed*>(user);
    feed->calls++;
    feed->lastLen = len;
    memset(stream, 0x55, size_t(len));
}

// A frame is 2 channels of 2 bytes, so the default 2048 samples make chunks of 8192 bytes, or
// about 42.7 ms; 512 samples make 2048 bytes, or about 10.7 ms. The size field stays 0 here and is
// worked out by the open.
SDL_AudioSpec stereo48k(SDL_AudioCallback callback, void* user, uint16_t samples = 2048)
{
    SDL_AudioSpec spec{};
    spec.freq = 48000;
    spec.format = AUDIO_S16LSB;
    spec.channels = 2;
    spec.samples = samples;
    spec.callback = callback;
    spec.userdata = user;
    return spec;
}

SDL_AudioSpec stereo48k(Feed* feed) { return stereo48k(fillPattern, feed); }

// A null-device clock that counts how often the device is asked the time:
// each look at the play cursor reads it.
std::atomic<long> g_clockReads{0};
int64_t countingClock(void*)
{
    g_clockReads++;
    // The device's own clock (the monotonic one), so the cursor does not jump.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Walks the kernel's list of this process's threads and compares each name. A thread that ends
// between the listing and the read yields an empty name and simply does not match. The kernel
// keeps at most 15 characters, so a longer name would never be found.
bool threadNamed(const std::string& name)
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(in, comm);
        if (comm == name)
            found = true;
    }
    closedir(dir);
    return found;
}

}  // namespace

TEST(KvsdlAudioSpec, ChunkSizeAndSilence)
{
    struct Case { SDL_AudioFormat fmt; uint8_t ch; uint16_t samples; uint32_t size; uint8_t silence; };
    // The size is samples times channels times bytes per sample, for example 1000 * 6 * 2 = 12000.
    // Unsigned 8-bit audio is centred on 0x80, so that is its silence; the signed formats rest at
    // 0.
    const Case cases[] = {
        {AUDIO_S16LSB, 2, 2048, 8192, 0},
        {AUDIO_U8, 1, 1024, 1024, 0x80},
        {AUDIO_SIGNED8, 2, 512, 1024, 0},
        {AUDIO_S16MSB, 6, 1000, 12000, 0},
    };
    for (const Case& c : cases) {
        SDL_AudioSpec spec{};
        spec.format = c.fmt;
        spec.channels = c.ch;
        spec.samples = c.samples;
        SDL_CalculateAudioSpec(&spec);
        EXPECT_EQ(spec.size, c.size) << std::hex << c.fmt;
        EXPECT_EQ(spec.silence, c.silence) << std::hex << c.fmt;
    }
}

TEST(KvsdlMixer, ScalesAndSaturates)
{
    // Signed 16-bit, little- and big-endian.
    int16_t dst[4] = {32767, -32768, 1000, -1000};
    // The first two sums leave the 16-bit range and must stop at its ends: 32767 + 32767 would
    // wrap to -2 if it were not clamped. The last two fit and are plain sums, 2000 and -997.
    const int16_t src[4] = {32767, -32768, 1000, 3};
    SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src), AUDIO_S16LSB,
                       sizeof(dst), SDL_MIX_MAXVOLUME);
    EXPECT_EQ(dst[0], 32767);
    EXPECT_EQ(dst[1], -32768);
    EXPECT_EQ(dst[2], 2000);
    EXPECT_EQ(dst[3], -997);

    int16_t half[2] = {100, 100};
    // The negative twin catches scaling by a shift: -1001 * 64 / 128 is -500.5, which division
    // cuts to -500 but an arithmetic shift would round down to -501.
    const int16_t hsrc[2] = {1001, -1001};
    SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(half), reinterpret_cast<const uint8_t*>(hsrc), AUDIO_S16LSB,
                       sizeof(half), 64);
    EXPECT_EQ(half[0], 100 + 500);  // 1001 * 64 / 128 truncates toward zero
    EXPECT_EQ(half[1], 100 - 500);

    // 32752 + 32 = 32784 is above 32767. Each sample has to be read and written high byte first;
    // swapped bytes would give quite another sum.
    uint8_t be[2] = {0x7f, 0xf0};        // 32752
    const uint8_t bsrc[2] = {0x00, 0x20}; // 32
    SDL_MixAudioFormat(be, bsrc, AUDIO_S16MSB, 2, SDL_MIX_MAXVOLUME);
    EXPECT_EQ(be[0], 0x7f);
    EXPECT_EQ(be[1], 0xff);  // 32767, saturated in big-endian order

    uint8_t u16[2] = {0x00, 0xff};  // 0xff00 little-endian
    // The source is 0x1000. The two values are added as they stand, with no midpoint taken off:
    // 0xff00 + 0x1000 = 0x10f00, which is held at 0xffff.
    const uint8_t usrc[2] = {0x00, 0x10};
    SDL_MixAudioFormat(u16, usrc, AUDIO_U16LSB, 2, SDL_MIX_MAXVOLUME);
    EXPECT_EQ(u16[0], 0xff);
    EXPECT_EQ(u16[1], 0xff);

    int8_t s8[2] = {120, -120};
    const int8_t s8src[2] = {100, -100};
    SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(s8), reinterpret_cast<const uint8_t*>(s8src), AUDIO_SIGNED8, 2,
                       SDL_MIX_MAXVOLUME);
    EXPECT_EQ(s8[0], 127);
    EXPECT_EQ(s8[1], -128);

    // Here the midpoint 128 is taken off the sum: 128 + 138 - 128 = 138. The ends are uneven: 250
    // + 250 - 128 = 372 stops at 254, not 255, while 10 + 0 - 128 stops at 0.
    uint8_t u8[3] = {128, 250, 10};
    const uint8_t u8src[3] = {138, 250, 0};
    SDL_MixAudioFormat(u8, u8src, AUDIO_U8, 3, SDL_MIX_MAXVOLUME);
    EXPECT_EQ(u8[0], 138);
    EXPECT_EQ(u8[1], 254);
    EXPECT_EQ(u8[2], 0);

    // Volume 0 leaves the destination alone.
    int16_t keep[1] = {5};
    const int16_t ksrc[1] = {1000};
    SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(keep), reinterpret_cast<const uint8_t*>(ksrc), AUDIO_S16LSB, 2, 0);
    EXPECT_EQ(keep[0], 5);

    // An unknown format is reported on standard output rather than by a return value, so the text
    // is captured. The flush pushes out what stdio still buffers before the capture is read.
    testing::internal::CaptureStdout();
    SDL_MixAudioFormat(u8, u8src, 0x8020, 3, SDL_MIX_MAXVOLUME);
    fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("SDL_MixAudioFormat(): unknown audio format"),
              std::string::npos);
}

TEST(KvsdlDirectSoundVolume, AttenuationInHundredthsOfADecibel)
{
    struct Case { float volume; long att; };
    // The values follow 5000 * log10(volume / 100), cut toward zero and never below -10000: 50
    // gives -1505.1, so -1505, and 80 gives -484.6, so -484. For 0.0001 the formula gives -30000,
    // which the floor raises to -10000; zero and negative volumes, which have no logarithm, get
    // the floor too.
    const Case cases[] = {{0, -10000}, {-3, -10000}, {0.0001f, -10000}, {10, -5000}, {50, -1505}, {80, -484}, {100, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SDL_AoutDirectSound_VolumeToAttenuation(c.volume), c.att) << c.volume;
}

TEST(KvsdlAout, CreatingTheOutputNeedsNoSoundCard)
{
    // Even when the real device is demanded, creation touches no device.
    kvds_set_backend(KVDS_BACKEND_ALSA);
    SDL_Aout* aout = SDL_AoutDirectSound_Create();
    // Back to the automatic choice before the first ASSERT, which could otherwise leave the test
    // with ALSA still forced.
    kvds_set_backend(KVDS_BACKEND_AUTO);
    ASSERT_NE(aout, nullptr);
    EXPECT_STREQ(aout->opaque_class->name, "DirectSound");
    EXPECT_EQ(SDL_AoutGetAudioPerSecondCallBacks(aout), 30);
    EXPECT_EQ(SDL_AoutGetAudioSessionId(aout), 0);
    SDL_AoutSetDefaultLatencySeconds(aout, 0.34);
    EXPECT_DOUBLE_EQ(SDL_AoutGetLatencySeconds(aout), 0.34);
    SDL_AoutFlushAudio(aout);          // not provided: nothing
    SDL_AoutSetPlaybackRate(aout, 1.5f);
    long att = 0;
    EXPECT_EQ(SDL_AoutDirectSound_GetDeviceVolume(aout, &att), -1);  // no device yet
    SDL_AoutFreeP(&aout);
    EXPECT_EQ(aout, nullptr);

    // Missing outputs are tolerated.
    EXPECT_EQ(SDL_AoutOpenAudio(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SDL_AoutGetLatencySeconds(nullptr), 0.0);
    EXPECT_EQ(SDL_AoutGetAudioPerSecondCallBacks(nullptr), 30);
    EXPECT_EQ(SDL_AoutGetAudioSpec(nullptr), nullptr);
    SDL_AoutPauseAudio(nullptr, 1);
    SDL_AoutCloseAudio(nullptr);
    SDL_AoutFree(nullptr);
}

TEST(KvsdlAout, PlaysChunksInRealTimeOnTheNullDevice)
{
    NullDevice null;
    Feed feed;
    SDL_Aout* aout = SDL_AoutDirectSound_Create();
    ASSERT_NE(aout, nullptr);
    SDL_AudioSpec desired = stereo48k(&feed);
    SDL_AudioSpec obtained{};
    ASSERT_EQ(SDL_AoutOpenAudio(aout, &desired, &obtained), 0);
    EXPECT_EQ(obtained.size, 8192u);
    EXPECT_EQ(obtained.freq, 48000);
    EXPECT_EQ(obtained.channels, 2);
    EXPECT_EQ(obtained.format, AUDIO_S16LSB);
    ASSERT_NE(SDL_AoutGetAudioSpec(aout), nullptr);
    EXPECT_EQ(SDL_AoutGetAudioSpec(aout)->size, 8192u);

    // Larger than the device ring on purpose: the call answers the number of bytes it copied, so
    // 65536 is the ring's real size, 8 chunks of 8192.
    std::vector<uint8_t> ring(1 << 20);
    EXPECT_EQ(SDL_AoutDirectSound_PeekBuffer(aout, ring.data(), uint32_t(ring.size())), 65536);

    // Opened paused: silence and no callback.
    SDL_Delay(150);  // negative check: no callback while opened paused
    EXPECT_EQ(feed.calls.load(), 0);

    SDL_AoutPauseAudio(aout, 0);
    // The count and the time are read side by side at both ends, and the rate is divided by the
    // measured span, so a delay that oversleeps does not distort it.
    int64_t t0 = SDL_GetTickHR();
    int c0 = feed.calls.load();
    SDL_Delay(2000);  // real time: the span the callbacks per second are counted over
    int c1 = feed.calls.load();
    int64_t t1 = SDL_GetTickHR();
    double perSecond = (c1 - c0) * 1000.0 / double(t1 - t0);
    // 48000 / 2048 is about 23.4 callbacks per second; 15 percent either way accepts roughly 19.9
    // to 27. Over two seconds that is some 47 callbacks, so one chunk more or less at the edges
    // matters little.
    EXPECT_NEAR(perSecond, 48000.0 / 2048.0, 48000.0 / 2048.0 * 0.15);
    EXPECT_EQ(feed.lastLen.load(), 8192);
    int n = SDL_AoutDirectSound_PeekBuffer(aout, ring.data(), uint32_t(ring.size()));
    ASSERT_EQ(n, 65536);
    // More than half of the ring, over 4 of its 8 chunks, must hold the pattern.
    EXPECT_GT(std::count(ring.begin(), ring.begin() + n, 0x55), 8192 * 4);

    // Paused: not one more callback, and the ring fills with silence.
    SDL_AoutPauseAudio(aout, 1);
    // Read only after the pause call has returned. The equality checked below therefore requires
    // that no callback starts from this point on, not merely from the next chunk.
    int paused = feed.calls.load();
    // The device thread overwrites the ring chunk by chunk; its 8 chunks take
    // about 350 ms of play time, longer when the machine is loaded.
    const bool silent = kvtest::waitFor([&] {
        n = SDL_AoutDirectSound_PeekBuffer(aout, ring.data(), uint32_t(ring.size()));
        return n == 65536 && std::count(ring.begin(), ring.begin() + n, 0) == 65536;
    });
    EXPECT_TRUE(silent) << "ring not silent while paused";
    EXPECT_EQ(feed.calls.load(), paused);
    // Paused with a silent ring the device thread rests: it no longer looks
    // at the play cursor (it did every millisecond).
    kvds_set_null_clock(countingClock, nullptr);
    // The counting clock goes in only once the ring is silent, and the difference is taken from
    // here, so reads made while the ring was still being cleared do not count. A thread polling
    // every millisecond would add about 1000 in the span below, against the 4 allowed.
    const long readsBefore = g_clockReads.load();
    SDL_Delay(1000);  // real time: the span the cursor reads are counted over
    EXPECT_LE(g_clockReads.load() - readsBefore, 4) << "cursor reads while paused";
    // Playing again wakes it at once.
    SDL_AoutPauseAudio(aout, 0);
    EXPECT_TRUE(kvtest::waitFor([&] { return feed.calls.load() >= paused + 3; }));
    SDL_AoutPauseAudio(aout, 1);
    paused = feed.calls.load();

    kvds_set_null_clock(nullptr, nullptr);

    // Close joins the device thread.
    EXPECT_TRUE(threadNamed("ff_aout_win"));
    SDL_AoutCloseAudio(aout);
    // The thread was seen just before the close, so its absence now is the work of the close.
    // There is no wait here: the thread must already be gone when the call returns.
    EXPECT_FALSE(threadNamed("ff_aout_win"));
    int closed = feed.calls.load();
    SDL_Delay(100);  // negative check: no callback after the close
    EXPECT_EQ(feed.calls.load(), closed);
    long att = 0;
    EXPECT_EQ(SDL_AoutDirectSound_GetDeviceVolume(aout, &att), -1) << "device still open after close";

    // The output can be opened again after a close; a second open while running is refused.
    ASSERT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), 0);
    // The refusal must not disturb the output that is already open: the same one is started next
    // and has to deliver three more chunks. The feed's count runs on across opens, so it is
    // compared with the value at the close.
    EXPECT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), -1);
    SDL_AoutPauseAudio(aout, 0);
    kvtest::waitFor([&] { return feed.calls.load() >= closed + 3; });
    EXPECT_GE(feed.calls.load(), closed + 3);
    // Freeing ends the device thread before feed, which that thread writes to, goes out of scope.
    SDL_AoutFreeP(&aout);
}

TEST(KvsdlAout, VolumeReachesTheDeviceAtTheNextChunk)
{
    NullDevice null;
    Feed feed;
    SDL_Aout* aout = SDL_AoutDirectSound_Create();
    // The output is never started in this test, so the volume has to reach the device even though
    // no callback runs.
    SDL_AudioSpec desired = stereo48k(fillPattern, &feed, 512);  // short chunks keep the test quick
    ASSERT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), 0);

    struct Case { float volume; long att; };
    // Neighbouring values differ, and the first is not the device's initial 0, so a reading left
    // over from the case before cannot pass. For the same reason att starts at 1, a value the
    // device never accepts as a volume.
    const Case cases[] = {{0, -10000}, {50, -1505}, {100, 0}, {10, -5000}};
    for (const Case& c : cases) {
        SDL_AoutSetStereoVolume(aout, c.volume, 100.0f);  // the right volume is not used
        long att = 1;
        kvtest::waitFor([&] {
            SDL_AoutDirectSound_GetDeviceVolume(aout, &att);
            return att == c.att;
        });
        EXPECT_EQ(att, c.att) << c.volume;
    }
    SDL_AoutFree(aout);  // free closes and joins too
}

// The player's sound callback applies a new playback rate from inside the
// device thread, which already holds the output's mutex.
TEST(KvsdlAout, RateChangeFromTheCallbackKeepsTheDeviceRunning)
{
    NullDevice null;
    struct RateFeed {
        SDL_Aout* aout = nullptr;
        std::atomic<int> calls{0};
    } feed;
    SDL_Aout* aout = SDL_AoutDirectSound_Create();
    ASSERT_NE(aout, nullptr);
    // Must be set before the open, because the callback reaches the output through this field.
    feed.aout = aout;
    auto callback = [](void* user, uint8_t* stream, int len) {
        auto* f = static_cast<RateFeed*>(user);
        // The count goes up before the rate call. If that call blocks on the mutex, the count
        // stays at 1 and the wait for 4 below gives up, which is how the stall is noticed.
        if (f->calls++ == 0)
            SDL_AoutSetPlaybackRate(f->aout, 1.5f);
        memset(stream, 0, size_t(len));
    };
    SDL_AudioSpec desired = stereo48k(callback, &feed, 512);
    ASSERT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), 0);
    SDL_AoutPauseAudio(aout, 0);
    if (!kvtest::waitFor([&] { return feed.calls.load() >= 4; })) {
        // The device thread is stuck on its own mutex: closing would hang.
        fprintf(stderr, "device thread stalled after a rate change from the callback\n");
        // Leaves without running destructors or exit handlers, and the stuck thread goes with the
        // process. The status 1 marks the whole run as failed.
        std::_Exit(1);
    }
    // The rate can still be set from outside while the device runs.
    SDL_AoutSetPlaybackRate(aout, 1.0f);
    int before = feed.calls.load();
    kvtest::waitFor([&] { return feed.calls.load() >= before + 2; });
    EXPECT_GE(feed.calls.load(), before + 2);
    SDL_AoutFreeP(&aout);
}

TEST(KvsdlAout, OpenFailuresReportTheirText)
{
    NullDevice null;
    Feed feed;
    struct Case { int channels; int samples; const char* text; };
    // No channels means a buffer of 0 bytes, refused for its size. Nine channels give chunks of
    // 1024 * 9 * 2 = 18432 bytes, a size within bounds, so that case gets as far as the format
    // check.
    const Case cases[] = {
        {0, 1024, "Sound buffer size must be between 1 and 33554431"},
        {9, 1024, "DirectSound CreateSoundBuffer: Unsupported audio format"},
    };
    for (const Case& c : cases) {
        SDL_Aout* aout = SDL_AoutDirectSound_Create();
        SDL_AudioSpec desired = stereo48k(&feed);
        desired.channels = uint8_t(c.channels);
        desired.samples = uint16_t(c.samples);
        testing::internal::CaptureStdout();
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), -1);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        // A failed open leaves the output usable for another try.
        desired.channels = 2;
        EXPECT_EQ(SDL_AoutOpenAudio(aout, &desired, nullptr), 0);
        SDL_AoutFreeP(&aout);
    }
    // The successful second opens start paused and are never resumed, so even they must not call
    // the feed.
    EXPECT_EQ(feed.calls.load(), 0);
}

// ---- the sound layer ----

namespace {
// Time in nanoseconds that moves only when the test adds to it, which makes the cursor positions
// below exact instead of approximate.
std::atomic<int64_t> g_ns{0};
int64_t fakeClock(void*) { return g_ns.load(); }

WAVEFORMATEX s16Stereo48k()
{
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = 16;
    // The derived fields have to agree with the others: 2 channels * 16 bits / 8 = 4 bytes per
    // frame, and 48000 * 4 = 192000 bytes per second.
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 192000;
    return f;
}
}  // namespace

TEST(KvDsound, NullDeviceCursorFollowsItsClock)
{
    NullDevice null;
    // Starting away from 0 shows that the cursor counts from the moment of Play and not from the
    // clock's zero.
    g_ns = 1000000000;
    kvds_set_null_clock(fakeClock, nullptr);

    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_STREQ(kvds_device_backend(ds), "null");
    EXPECT_EQ(IDirectSound8_SetCooperativeLevel(ds, GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
    WAVEFORMATEX fmt = s16Stereo48k();
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME,
                      65536, 0, &fmt};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(IDirectSound8_CreateSoundBuffer(ds, &desc, &b, nullptr), DS_OK);
    EXPECT_EQ(IDirectSoundBuffer_SetFormat(b, &fmt), DS_OK);

    DWORD play = 1, write = 1, status = 9;
    EXPECT_EQ(IDirectSoundBuffer_GetCurrentPosition(b, &play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(IDirectSoundBuffer_GetStatus(b, &status), DS_OK);
    EXPECT_EQ(status, 0u);

    ASSERT_EQ(IDirectSoundBuffer_Play(b, 0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(IDirectSoundBuffer_GetStatus(b, &status), DS_OK);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    g_ns += 10000000;  // 10 ms = 1920 bytes
    IDirectSoundBuffer_GetCurrentPosition(b, &play, &write);
    EXPECT_EQ(play, 1920u);
    // The odd nanosecond puts the time just past a frame boundary; the cursor must drop the
    // fraction and stay on a whole 4-byte frame, at 67200 - 65536 = 1664.
    g_ns += 340000001;  // 350 ms in all = 67200 bytes, wrapped
    IDirectSoundBuffer_GetCurrentPosition(b, &play, &write);
    EXPECT_EQ(play, 67200u - 65536u);
    EXPECT_EQ(play % 4, 0u);

    EXPECT_EQ(IDirectSoundBuffer_Stop(b), DS_OK);
    // Half a second would be 96000 bytes of play. None of it may show, either now or after the
    // restart, which continues from 1664 and reaches 2624 after 5 ms.
    g_ns += 500000000;
    IDirectSoundBuffer_GetCurrentPosition(b, &play, &write);
    EXPECT_EQ(play, 67200u - 65536u) << "a stopped buffer keeps its cursor";
    IDirectSoundBuffer_Play(b, 0, 0, DSBPLAY_LOOPING);
    g_ns += 5000000;
    IDirectSoundBuffer_GetCurrentPosition(b, &play, &write);
    EXPECT_EQ(play, 67200u - 65536u + 960u);

    // A lock across the end of the ring comes back in two parts.
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The lock starts at 64536, so 1000 bytes reach the end of the ring and the other 3000
    // continue from its beginning. Unlock takes both parts back as they were handed out.
    ASSERT_EQ(IDirectSoundBuffer_Lock(b, 65536 - 1000, 4000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 3000u);
    EXPECT_NE(p2, nullptr);
    EXPECT_EQ(IDirectSoundBuffer_Unlock(b, p1, n1, p2, n2), DS_OK);
    // An offset past the 65536 bytes of the ring is refused, not wrapped round.
    EXPECT_EQ(IDirectSoundBuffer_Lock(b, 70000, 10, &p1, &n1, &p2, &n2, 0), E_INVALIDARG);

    LONG vol = 1;
    EXPECT_EQ(IDirectSoundBuffer_GetVolume(b, &vol), DS_OK);
    EXPECT_EQ(vol, 0);
    EXPECT_EQ(IDirectSoundBuffer_SetVolume(b, -1505), DS_OK);
    // The accepted range runs from -10000 to 0; 1 and -10001 lie just outside its two ends. A
    // refused value leaves the volume at -1505, as the read below shows.
    EXPECT_EQ(IDirectSoundBuffer_SetVolume(b, 1), E_INVALIDARG);
    EXPECT_EQ(IDirectSoundBuffer_SetVolume(b, -10001), E_INVALIDARG);
    IDirectSoundBuffer_GetVolume(b, &vol);
    EXPECT_EQ(vol, -1505);

    IDirectSoundBuffer_Stop(b);
    IDirectSoundBuffer_Release(b);
    IDirectSound8_Release(ds);
    kvds_set_null_clock(nullptr, nullptr);
}

TEST(KvDsound, RefusesBadBuffers)
{
    NullDevice null;
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX fmt = s16Stereo48k();
    IDirectSoundBuffer* b = nullptr;
    // 2 bytes are less than one 4-byte frame.
    DSBUFFERDESC tiny{sizeof(DSBUFFERDESC), 0, 2, 0, &fmt};
    EXPECT_EQ(IDirectSound8_CreateSoundBuffer(ds, &tiny, &b, nullptr), E_INVALIDARG);
    WAVEFORMATEX odd = fmt;
    // Two channels of 16 bits need 4 bytes per frame, so 3 contradicts the rest of the format.
    odd.nBlockAlign = 3;
    DSBUFFERDESC bad{sizeof(DSBUFFERDESC), 0, 4096, 0, &odd};
    EXPECT_EQ(IDirectSound8_CreateSoundBuffer(ds, &bad, &b, nullptr), DSERR_BADFORMAT);
    DSBUFFERDESC none{sizeof(DSBUFFERDESC), 0, 4096, 0, nullptr};
    EXPECT_EQ(IDirectSound8_CreateSoundBuffer(ds, &none, &b, nullptr), DSERR_BADFORMAT);
    // None of the three refusals may leave a buffer behind in the output pointer.
    EXPECT_EQ(b, nullptr);
    IDirectSound8_Release(ds);
}

TEST(KvDsound, AlsaIsChosenWhenTheDefaultDeviceOpens)
{
    // Independent probe of the machine's default playback device.
    snd_pcm_t* pcm = nullptr;
    // The expected outcome comes from ALSA itself, so the test holds on machines with and without
    // a sound card. Non-blocking mode makes a busy device fail at once instead of holding up the
    // open.
    bool haveCard = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0;
    if (pcm)
        snd_pcm_close(pcm);

    kvds_set_backend(KVDS_BACKEND_AUTO);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_STREQ(kvds_device_backend(ds), haveCard ? "alsa" : "null");
    IDirectSound8_Release(ds);

    kvds_set_backend(KVDS_BACKEND_ALSA);
    // The automatic choice falls back to the null device without a card, but an explicit demand
    // for ALSA must fail. The result is kept so that the backend can be reset before any ASSERT.
    HRESULT hr = DirectSoundCreate8(nullptr, &ds, nullptr);
    kvds_set_backend(KVDS_BACKEND_AUTO);
    if (haveCard) {
        ASSERT_EQ(hr, DS_OK);
        EXPECT_STREQ(kvds_device_backend(ds), "alsa");
        IDirectSound8_Release(ds);
    } else {
        EXPECT_EQ(hr, DSERR_NODRIVER);
    }
}
