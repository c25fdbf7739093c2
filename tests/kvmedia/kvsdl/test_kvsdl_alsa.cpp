// The ALSA backend of the sound layer, run against an ALSA configuration of
// our own whose default device writes raw samples to a file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/kv_dsound.h"
#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"

namespace {

std::atomic<int> g_calls{0};
void constantFeed(void*, uint8_t* stream, int len)
{
    auto* s = reinterpret_cast<int16_t*>(stream);
    for (int i = 0; i < len / 2; ++i)
        s[i] = 10000;
    g_calls++;
}

}  // namespace

TEST(KvDsoundAlsa, PlaysThroughAlsaWithSoftwareGain)
{
    kvtest::TempDir dir;
    const std::string raw = dir.file("out.raw");
    const std::string conf = dir.file("asound.conf");
    ASSERT_TRUE(kvtest::writeFile(conf,
        "pcm.kvsink { type null }\n"
        "pcm.!default { type file slave.pcm \"kvsink\" file \"" + raw + "\" format \"raw\" }\n"));
    // Read by ALSA on its first use in this process.
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    kvds_set_backend(KVDS_BACKEND_ALSA);

    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    EXPECT_STREQ(kvds_device_backend(ds), "alsa");
    IDirectSound8_Release(ds);

    SDL_Aout* aout = SDL_AoutDirectSound_Create();
    SDL_AudioSpec spec{};
    spec.freq = 48000;
    spec.format = AUDIO_S16LSB;
    spec.channels = 2;
    spec.samples = 1024;
    spec.callback = constantFeed;
    ASSERT_EQ(SDL_AoutOpenAudio(aout, &spec, nullptr), 0);
    SDL_AoutSetStereoVolume(aout, 50.0f, 50.0f);
    long att = 0;
    kvtest::waitFor([&] {
        SDL_AoutDirectSound_GetDeviceVolume(aout, &att);
        return att == -1505;
    });
    ASSERT_EQ(att, -1505);

    SDL_AoutPauseAudio(aout, 0);
    // The file sink takes samples as fast as they come: stop after a few chunks.
    kvtest::waitFor([] { return g_calls >= 6; });
    SDL_AoutFreeP(&aout);
    kvds_set_backend(KVDS_BACKEND_AUTO);
    EXPECT_GE(g_calls.load(), 6);

    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t v;
    while (samples.size() < (1u << 22) && in.read(reinterpret_cast<char*>(&v), sizeof(v)))
        samples.push_back(v);
    ASSERT_FALSE(samples.empty());
    const int16_t want = int16_t(std::lrint(10000 * std::pow(10.0, -1505 / 2000.0)));
    size_t loud = 0, other = 0;
    for (int16_t s : samples) {
        if (std::abs(s - want) <= 1)
            ++loud;
        else if (s != 0)
            ++other;
    }
    EXPECT_GT(loud, 1024u * 2) << "no attenuated samples reached ALSA";
    EXPECT_EQ(other, 0u) << "samples that are neither silence nor the attenuated feed";
}
