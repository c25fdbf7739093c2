// Decoder pipeline: the remembered volume, the audio output it makes and the video node.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kvmedia/kvplayer/kv_pipeline_desktop.h"
#include "kvmedia/kvplayer/kv_pipenode_video.h"
#include "kvmedia/kvplayer/ffplayer.h"
#include "platform/kv_dsound.h"
#include "tests/common/wait_for.h"

namespace {

// Gives a test its own player and destroys it on every way out. The tests hang the pipeline, the
// audio output and the video node on it and do not free those themselves.
struct Player {
    FFPlayer* ffp = ffp_create();
    ~Player() { ffp_destroy_p(&ffp); }
};

// The device's attenuation once it is `want` (the device thread applies a
// volume at its next chunk), or the last one read when it never got there.
long waitForAttenuation(SDL_Aout* aout, long want)
{
    // DirectSound attenuations are hundredths of a decibel from -10000 up to 0, so a starting
    // value of 1 cannot pass for one that was read.
    long att = 1;
    kvtest::waitFor([&] {
        SDL_AoutDirectSound_GetDeviceVolume(aout, &att);
        return att == want;
    });
    return att;
}

// Zero bytes are silence in signed 16-bit samples; the tests look at the volume and not at the
// sound.
void silence(void*, uint8_t* stream, int len) { memset(stream, 0, size_t(len)); }

// 512 frames at 48000 Hz last about 10.7 ms. A volume that waits for the next chunk therefore
// takes effect soon, and the polling stays short.
SDL_AudioSpec shortChunks()
{
    SDL_AudioSpec spec{};
    spec.freq = 48000;
    spec.format = AUDIO_S16LSB;
    spec.channels = 2;
    spec.samples = 512;
    spec.callback = silence;
    return spec;
}

}  // namespace

TEST(FFPipeline, VolumeIsRememberedUntilAnOutputExists)
{
    // The backend is chosen before any output is made. The choice is not tied to a player, so the
    // end of the test sets it back to automatic for the tests that follow.
    kvds_set_backend(KVDS_BACKEND_NULL);
    Player p;
    ASSERT_NE(p.ffp, nullptr);

    testing::internal::CaptureStdout();
    FFPipeline* pipeline = ffpipeline_create_from_win(p.ffp);
    // Pushes what stdio still buffers into the capture before it is read.
    fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ffpipeline_create_from_win()\n"), std::string::npos);
    ASSERT_NE(pipeline, nullptr);
    p.ffp->pipeline = pipeline;
    EXPECT_STREQ(pipeline->opaque_class->name, "ffpipeline_win_media");

    // Before any audio output exists.
    EXPECT_FLOAT_EQ(ffpipeline_get_volume(pipeline), 50.0f);
    ffpipeline_set_volume(pipeline, 80.0f, 80.0f);
    EXPECT_FLOAT_EQ(ffpipeline_get_volume(pipeline), 80.0f);
    EXPECT_EQ(p.ffp->aout, nullptr);

    // The audio stream opens later: its output starts at the remembered volume.
    p.ffp->aout = ffpipeline_open_audio_output(pipeline, p.ffp);
    ASSERT_NE(p.ffp->aout, nullptr);
    SDL_AudioSpec spec = shortChunks();
    ASSERT_EQ(SDL_AoutOpenAudio(p.ffp->aout, &spec, nullptr), 0);
    // The expected values fit 5000 * log10(volume / 100), cut toward zero: 80 gives 5000 * -0.0969
    // = -484, and 10 gives 5000 * -1 = -5000. Zero has no logarithm and maps to DirectSound's
    // minimum of -10000.
    EXPECT_EQ(waitForAttenuation(p.ffp->aout, -484), -484);

    // With an output present a new volume reaches it at once.
    ffpipeline_set_volume(pipeline, 10.0f, 10.0f);
    EXPECT_EQ(waitForAttenuation(p.ffp->aout, -5000), -5000);
    ffpipeline_set_volume(pipeline, 0.0f, 0.0f);
    EXPECT_EQ(waitForAttenuation(p.ffp->aout, -10000), -10000);

    // A second output (the stream reopened) again starts at the last volume.
    SDL_Aout* second = ffpipeline_open_audio_output(pipeline, p.ffp);
    ASSERT_EQ(SDL_AoutOpenAudio(second, &spec, nullptr), 0);
    EXPECT_EQ(waitForAttenuation(second, -10000), -10000);
    // This output was not stored in the player, so the test has to free it itself.
    SDL_AoutFreeP(&second);
    kvds_set_backend(KVDS_BACKEND_AUTO);
}

TEST(FFPipeline, VideoNodeRunsTheCoreDecoderAndHasNoFlush)
{
    Player p;
    p.ffp->pipeline = ffpipeline_create_from_win(p.ffp);
    FFPipenode* node = ffpipeline_open_video_decoder(p.ffp->pipeline, p.ffp);
    ASSERT_NE(node, nullptr);
    p.ffp->node_vdec = node;
    // A node without a flush function answers 0, so callers can flush without asking whether the
    // node supports it.
    EXPECT_EQ(ffpipenode_flush(node), 0);
    EXPECT_EQ(node->func_flush, nullptr);
    EXPECT_NE(node->func_run_sync, nullptr);
    EXPECT_NE(node->mutex, nullptr);
    EXPECT_EQ(p.ffp->stat.vdec_type, 1);
    ASSERT_NE(p.ffp->video_codec_info, nullptr);
    // A search backwards from position 0 can match only at the start, which makes this a prefix
    // test. The decoder's name after the comma is left open.
    EXPECT_EQ(std::string(p.ffp->video_codec_info).rfind("avcodec, ", 0), 0u) << p.ffp->video_codec_info;
}

namespace {
// Shared by the node and pipeline callbacks, which are plain function pointers and cannot carry a
// counter of their own. The test sets it to 0 before use.
int g_destroyed = 0;
void countDestroy(FFPipenode*) { ++g_destroyed; }
void countPipelineDestroy(FFPipeline*) { ++g_destroyed; }
// Reads its answer from the node's opaque block, so a result of 17 shows that the wrapper passed
// on the right node.
int runReturns(FFPipenode* node) { return *static_cast<int*>(node->opaque); }
int flushReturns(FFPipenode*) { return 5; }
}  // namespace

TEST(FFPipeline, NodesAndPipelinesFreeWhatTheyOwn)
{
    g_destroyed = 0;
    FFPipenode* node = ffpipenode_alloc(sizeof(int));
    ASSERT_NE(node, nullptr);
    *static_cast<int*>(node->opaque) = 17;
    node->func_run_sync = runReturns;
    node->func_destroy = countDestroy;
    EXPECT_EQ(ffpipenode_run_sync(node), 17);
    node->func_flush = flushReturns;
    EXPECT_EQ(ffpipenode_flush(node), 5);
    ffpipenode_free_p(&node);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(g_destroyed, 1);
    // The pointer is already null, so this second free must not call the destroy function again.
    // The total of 2 further down confirms it: one call for the node and one for the pipeline.
    ffpipenode_free_p(&node);
    EXPECT_EQ(ffpipenode_flush(nullptr), 0);

    static const SDL_Class cls = {"test_pipeline"};
    FFPipeline* pipeline = ffpipeline_alloc(&cls, 64);
    ASSERT_NE(pipeline, nullptr);
    pipeline->func_destroy = countPipelineDestroy;
    // The open functions were not set on this pipeline, so both wrappers answer null instead of
    // calling through an empty pointer.
    EXPECT_EQ(ffpipeline_open_video_decoder(pipeline, nullptr), nullptr);
    EXPECT_EQ(ffpipeline_open_audio_output(pipeline, nullptr), nullptr);
    ffpipeline_free_p(&pipeline);
    EXPECT_EQ(pipeline, nullptr);
    EXPECT_EQ(g_destroyed, 2);

    // Without a pipeline the volume reads as -1, which lies outside the range from 0 to 100 used
    // above.
    EXPECT_FLOAT_EQ(ffpipeline_get_volume(nullptr), -1.0f);
    ffpipeline_set_volume(nullptr, 1, 1);
}
