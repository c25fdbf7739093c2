#include "panoplayer/FfmpegImagePlugin.h"
#include "base/Logger.h"
#include "panoplayer/QtPanoPlayer.h"
#include "panoplayer/VideoPlugin.h"
#include "tests/panoplayer/recording_listener.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"
#include "tests/common/thread_count.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>
#include <typeinfo>

using namespace KavoPanoPlayer;
using kvtest::RecordingListener;

namespace {

PanoPlayerOption videoRequest(const std::string& path) {
    PanoPlayerOption o;
    o.pluginParams.pluginType = PluginType_VIDEO;
    o.pluginParams.sources.push_back(path);
    return o;
}

// What the player does before prepare.
void prepareLikeThePlayer(VideoPlugin& plugin, RecordingListener& listener, const std::string& path,
                          std::vector<PluginOption> options = {}) {
    plugin.setMaxTextureSize(8192);
    options.emplace_back("log_level", "1", PluginOptionCategory_PLAYER);
    plugin.setOptions(options);
    plugin.setListener(&listener);
    plugin.prepare(videoRequest(path));
}

TEST(VideoPlugin, FallsBackFromCudaToQsvToSoftwareAndPlaysToTheEnd) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    // Limited-range BT.601 luma and chroma of the clip's colour (48, 128, 192).
    const double r = 48, g = 128, b = 192;
    const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
    const double u = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
    const double v = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
    RecordingListener listener;
    std::vector<RecordingListener::Frame> frames;
    listener.onFrames = [&](PluginFrame* f, int) {
        RecordingListener::Frame rec{f->width, f->height, f->planeCount, f->pixelFormat, {}, {}};
        for (int p = 0; p < f->planeCount && p < 4; ++p) {
            rec.lineSize[p] = f->lineSize[p];
            const int rows = p == 0 ? f->height : f->height / 2;
            const int cols = p == 0 ? f->width : f->width / 2;
            const uint8_t* row = f->data[p] + size_t(rows / 2) * f->lineSize[p];
            rec.firstRow[p].assign(row, row + cols);
        }
        frames.push_back(rec);
    };
    VideoPlugin plugin;
    EXPECT_EQ(plugin.getName(), "video_plugin");
    prepareLikeThePlayer(plugin, listener, clip);
    ASSERT_TRUE(listener.waitForEvent(PluginEvent_COMPLETED)) << "no completion";
    EXPECT_EQ(listener.texts(PluginEvent_DECODER_CHANGED), (std::vector<std::string>{"cuda", "qsv", "soft"}));
    EXPECT_EQ(listener.texts(PluginEvent_PREPARED), std::vector<std::string>{"video plugin prepared!"});
    EXPECT_GT(listener.firstIndex(PluginEvent_PREPARED), listener.lastIndex(PluginEvent_DECODER_CHANGED));
    EXPECT_GT(listener.lastIndex(PluginEvent_COMPLETED), listener.firstIndex(PluginEvent_PREPARED));
    EXPECT_EQ(listener.count(PluginEvent_ERROR), 0u);

    const std::vector<PluginMediaInfo> infos = plugin.getMediaInfo();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].width, 320);
    EXPECT_EQ(infos[0].height, 160);
    EXPECT_EQ(infos[0].pixelFormat, RENDER_PIXEL_FORMAT_I420);  // from the software decoder
    EXPECT_FLOAT_EQ(infos[0].fps, 30.0f);
    EXPECT_GE(infos[0].lineSizes[0], 320);
    EXPECT_GE(infos[0].lineSizes[1], 160);
    EXPECT_NEAR(infos[0].duration, 2000, 50);
    EXPECT_EQ(infos[0].calibration, "");

    std::lock_guard<std::mutex> lock(listener.m);
    // Pictures shown may be fewer than 60 when the machine is slow; progress
    // follows the pictures shown: the first, then every tenth.
    ASSERT_GE(listener.frameCalls, 10);
    ASSERT_EQ(listener.progressAt.size(), size_t((listener.frameCalls + 9) / 10));
    for (size_t i = 0; i < listener.progressAt.size(); ++i) {
        EXPECT_EQ(listener.progressAt[i], int(1 + 10 * i));
        EXPECT_EQ(listener.progressZero[i], 0);
    }
    EXPECT_NEAR(listener.lastDuration, 2000, 50);
    EXPECT_GT(listener.lastPosition, 1000);
    ASSERT_FALSE(frames.empty());
    const RecordingListener::Frame& f = frames.back();
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 160);
    EXPECT_EQ(f.pixelFormat, RENDER_PIXEL_FORMAT_I420);
    EXPECT_EQ(f.planeCount, 3);
    for (int x = 0; x < 320; x += 53) EXPECT_NEAR(f.firstRow[0][x], y, 3) << x;
    for (int x = 0; x < 160; x += 31) {
        EXPECT_NEAR(f.firstRow[1][x], u, 3) << x;
        EXPECT_NEAR(f.firstRow[2][x], v, 3) << x;
    }
}

TEST(VideoPlugin, DecoderOrderBySizeAndChoice) {
    struct Case {
        const char* file;
        const char* choice;  // "kavo_hw_decoder", or null
        std::vector<std::string> kinds;
    } cases[] = {
        {"wide4100.mp4", nullptr, {"cuda", "soft"}},  // above the limit: no Quick Sync
        {"wide4096.mp4", nullptr, {"cuda", "qsv", "soft"}},
        {"clip.mp4", "qsv", {"qsv", "soft"}},
        {"clip.mp4", "vda", {"vda", "soft"}},
        {"clip.mp4", "soft", {"soft"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.choice ? c.choice : "-"));
        KV_REQUIRE_FIXTURE(path, std::string("panoplayer/") + c.file);
        RecordingListener listener;
        VideoPlugin plugin;
        std::vector<PluginOption> options;
        if (c.choice) options.emplace_back("kavo_hw_decoder", c.choice, PluginOptionCategory_CODEC);
        prepareLikeThePlayer(plugin, listener, path, options);
        ASSERT_TRUE(listener.waitForEvent(PluginEvent_PREPARED));
        EXPECT_EQ(listener.texts(PluginEvent_DECODER_CHANGED), c.kinds);
        plugin.release();
    }
}

TEST(VideoPlugin, AReusedPluginKeepsTheLastDecoderChoice) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    RecordingListener first, second;  // outlive the plugin
    VideoPlugin plugin;
    prepareLikeThePlayer(plugin, first, clip, {{"kavo_hw_decoder", "soft", PluginOptionCategory_CODEC}});
    ASSERT_TRUE(first.waitForEvent(PluginEvent_PREPARED));
    plugin.stop();
    plugin.release();
    // The same key in another category is no decoder choice.
    prepareLikeThePlayer(plugin, second, clip, {{"kavo_hw_decoder", "cuda", PluginOptionCategory_PLAYER}});
    ASSERT_TRUE(second.waitForEvent(PluginEvent_PREPARED));
    EXPECT_EQ(second.texts(PluginEvent_DECODER_CHANGED), std::vector<std::string>{"soft"});
}

TEST(VideoPlugin, SoftwareDecoderFailureEndsWithAnError) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    RecordingListener listener;
    VideoPlugin plugin;
    // A codec option no decoder accepts makes every decoder refuse to open.
    prepareLikeThePlayer(plugin, listener, clip, {{"threads", "many", PluginOptionCategory_CODEC}});
    ASSERT_TRUE(listener.waitForEvent(PluginEvent_ERROR));
    EXPECT_EQ(listener.texts(PluginEvent_DECODER_CHANGED), (std::vector<std::string>{"cuda", "qsv", "soft"}));
    EXPECT_EQ(listener.count(PluginEvent_PREPARED), 0u);
    EXPECT_FALSE(plugin.isPlaying());  // nothing left open
    EXPECT_EQ(plugin.getMediaInfo()[0].width, 0);
}

// The playback core's lines reach the log one line each: FFmpeg's own line
// ends and its bare line-end messages leave no empty lines behind. (The log
// is process-wide; no other case here opens it.)
TEST(VideoPlugin, CoreLogLinesLeaveNoEmptyLines) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    kvtest::TempDir dir;
    const std::string log = dir.file("log.txt");
    ASSERT_TRUE(Logger::initialise(log));
    {
        RecordingListener listener;
        VideoPlugin plugin;
        prepareLikeThePlayer(plugin, listener, clip);
        ASSERT_TRUE(listener.waitForEvent(PluginEvent_COMPLETED));
        plugin.stop();
    }
    std::istringstream lines(kvtest::readFile(log));
    std::string line;
    int count = 0, fromFfmpeg = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_FALSE(line.empty()) << "empty line after line " << count - 1;
        // "[stamp] LEVEL - message": a message of its own.
        const size_t dash = line.find("] ");
        ASSERT_NE(dash, std::string::npos) << line;
        EXPECT_GT(line.size(), dash + 2 + 5 + 3) << "empty message: " << line;
        fromFfmpeg += line.find("Input #0") != std::string::npos;
    }
    EXPECT_GT(count, 10);
    EXPECT_GE(fromFfmpeg, 1);  // FFmpeg's stream description came through (once per decoder tried)
}

TEST(VideoPlugin, PictureFormatTheRendererCannotTakeIsNotDrawn) {
    KV_REQUIRE_FIXTURE(deep, "panoplayer/deep444.mp4");
    RecordingListener listener;
    VideoPlugin plugin;
    prepareLikeThePlayer(plugin, listener, deep, {{"kavo_hw_decoder", "soft", PluginOptionCategory_CODEC}});
    ASSERT_TRUE(listener.waitForEvent(PluginEvent_COMPLETED));
    EXPECT_EQ(listener.count(PluginEvent_PREPARED), 1u);
    std::lock_guard<std::mutex> lock(listener.m);
    EXPECT_EQ(listener.frameCalls, 0);
    EXPECT_FALSE(listener.progressAt.empty());
}

TEST(VideoPlugin, ControlsWithoutDecoderAndPause) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    RecordingListener listener;
    VideoPlugin plugin;
    plugin.setListener(&listener);
    EXPECT_EQ(plugin.getVolume(), 0.0f);
    EXPECT_FALSE(plugin.isPlaying());
    plugin.pause();  // no decoder: no event
    plugin.start();
    plugin.seekTo(100);
    plugin.stop();
    EXPECT_EQ(listener.count(PluginEvent_PAUSED), 0u);
    ASSERT_EQ(plugin.getMediaInfo().size(), 1u);
    EXPECT_EQ(plugin.getMediaInfo()[0].width, 0);

    prepareLikeThePlayer(plugin, listener, clip, {{"kavo_hw_decoder", "soft", PluginOptionCategory_CODEC}});
    ASSERT_TRUE(listener.waitForEvent(PluginEvent_PREPARED));
    plugin.pause();
    const int paused = listener.lastIndex(PluginEvent_PAUSED);
    ASSERT_GE(paused, 0);  // sent before pause returned
    EXPECT_EQ(listener.events[paused].thread, std::this_thread::get_id());
    plugin.start();
    ASSERT_TRUE(listener.waitForEvent(PluginEvent_COMPLETED));
}

// Holds the core's video-output thread in the hand-over of one picture
// until released.
class HoldingListener : public RecordingListener {
public:
    explicit HoldingListener(int holdAt) : holdAt(holdAt) {}
    void onPluginFrames(PluginFrame* frames, int count) override {
        int call;
        {
            std::lock_guard<std::mutex> lock(m);
            call = frameCalls + 1;
        }
        if (call == holdAt) {
            holding = true;
            kvtest::waitFor([this] { return released.load(); });
        }
        RecordingListener::onPluginFrames(frames, count);
    }
    void onPluginProgress(int position, int zero, int duration) override {
        RecordingListener::onPluginProgress(position, zero, duration);
        std::lock_guard<std::mutex> lock(m);
        positions.push_back(position);
    }
    std::vector<int> positions;  // under m
    const int holdAt;
    std::atomic<bool> holding{false}, released{false};
};

// A pause reports where it is, before its event, and the time reported
// then stays until the next start: a picture in hand-over while the core
// pauses (the picture whose progress report is due, the 11th, held there
// until the core has paused) reports nothing after the pause event.
// Reports go on after the start, and positions never go back.
TEST(VideoPlugin, APauseIsTheLastProgressUntilTheStart) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    HoldingListener listener(11);
    VideoPlugin plugin;
    prepareLikeThePlayer(plugin, listener, clip, {{"kavo_hw_decoder", "soft", PluginOptionCategory_CODEC}});
    ASSERT_TRUE(kvtest::waitFor([&] { return listener.holding.load(); })) << "the 11th picture was not handed over";
    size_t before;
    {
        std::lock_guard<std::mutex> lock(listener.m);
        before = listener.progressAt.size();
    }
    plugin.pause();
    size_t atPause;
    {
        std::lock_guard<std::mutex> lock(listener.m);
        atPause = listener.progressAt.size();
    }
    EXPECT_EQ(atPause, before + 1) << "the pause did not report where it is";
    ASSERT_TRUE(kvtest::waitFor([&] { return !plugin.isPlaying(); }));
    listener.released = true;
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 11; }));
    // The held picture's report would follow its hand-over at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // negative check: nothing may come
    {
        std::lock_guard<std::mutex> lock(listener.m);
        EXPECT_EQ(listener.progressAt.size(), atPause) << "progress reported while paused";
    }
    // Played on: the pictures after the held one report again.
    plugin.start();
    ASSERT_TRUE(listener.waitUntil([&] { return !listener.progressAt.empty() && listener.progressAt.back() >= 21; }))
        << "no progress after the start";
    plugin.pause();
    plugin.stop();
    std::lock_guard<std::mutex> lock(listener.m);
    for (size_t i = atPause; i < listener.progressAt.size(); ++i)
        EXPECT_GT(listener.progressAt[i], 11) << "report " << i << " after the pause, of the picture held across it";
    ASSERT_EQ(listener.positions.size(), listener.progressAt.size());
    EXPECT_GT(listener.positions[atPause - 1], 0);  // the pause came after a third of a second of play
    for (size_t i = 1; i < listener.positions.size(); ++i)
        EXPECT_GE(listener.positions[i], listener.positions[i - 1]) << "report " << i;
}

// A seek while paused shows the target's picture, and that picture
// reports where the player now stands: the label must not keep the time
// of the pause.
TEST(VideoPlugin, ASeekWhilePausedReportsWhereItLanded) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");  // 2 s, 30 pictures a second
    RecordingListener listener;
    VideoPlugin plugin;
    prepareLikeThePlayer(plugin, listener, clip, {{"kavo_hw_decoder", "soft", PluginOptionCategory_CODEC}});
    ASSERT_TRUE(listener.waitUntil([&] { return listener.frameCalls >= 3; })) << "the clip did not play";
    plugin.pause();
    ASSERT_TRUE(kvtest::waitFor([&] { return !plugin.isPlaying(); }));
    int pausedAt;
    {
        std::lock_guard<std::mutex> lock(listener.m);
        pausedAt = listener.lastPosition;
    }
    ASSERT_LT(pausedAt, 1000) << "the pause came too late for the seek to be told apart";
    plugin.seekTo(1500);
    EXPECT_TRUE(listener.waitUntil([&] { return listener.lastPosition >= 1400; }))
        << "the seek's picture did not report its position; the last report said " << listener.lastPosition
        << " ms (paused at " << pausedAt << " ms)";
    EXPECT_FALSE(plugin.isPlaying()) << "the seek started the paused player";
    plugin.stop();
}

TEST(VideoPlugin, RequestWithoutSourceIsAnError) {
    RecordingListener listener;
    VideoPlugin plugin;
    plugin.setListener(&listener);
    PanoPlayerOption empty;
    plugin.prepare(empty);
    EXPECT_EQ(listener.count(PluginEvent_ERROR), 1u);
    EXPECT_EQ(listener.count(PluginEvent_DECODER_CHANGED), 0u);
    plugin.release();
}

TEST(VideoPlugin, OpenCloseCyclesLeaveNoThreadBehind) {
    KV_REQUIRE_FIXTURE(clip, "panoplayer/clip.mp4");
    const int before = kvtest::threadCount();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        RecordingListener listener;
        VideoPlugin plugin;
        prepareLikeThePlayer(plugin, listener, clip);
        // Every other cycle closes while the decoders are still being swapped.
        if (i % 2 == 0) ASSERT_TRUE(listener.waitForEvent(PluginEvent_PREPARED));
        plugin.stop();
        plugin.release();
        plugin.release();  // a second release does nothing
    }
    EXPECT_EQ(kvtest::threadCount(), before);
}

}  // namespace

namespace {

// A picture held as the player holds it (refPluginFrames during the
// hand-over) keeps its planes, unchanged, on another thread while the decoder
// plays the clip to its end and after the decoder is gone; letting it go
// frees it. Both clips: planes handed over as decoded, and converted ones.
TEST(VideoPlugin, AHeldPictureStaysWhileTheDecoderRunsOnAndAfterIt) {
    for (const char* name : {"panoplayer/numbered_yuv420p.mp4", "panoplayer/numbered_yuv422p.mp4"}) {
        SCOPED_TRACE(name);
        KV_REQUIRE_FIXTURE(clip, name);
        VideoPlugin plugin;
        RecordingListener listener;
        PluginFrame held{};
        std::vector<uint8_t> atHandOver[3];
        int heldLuma = -1;
        listener.onFrames = [&](PluginFrame* f, int) {
            // The sixth picture: the decoder has buffers in turn by then.
            if (heldLuma >= 0 || f->data[0][0] < 16 + 2 * 5) return;
            held = *f;
            for (int p = 0; p < 3; ++p) {
                const int rows = p == 0 ? f->height : f->height / 2, cols = p == 0 ? f->width : f->width / 2;
                for (int y = 0; y < rows; ++y)
                    atHandOver[p].insert(atHandOver[p].end(), f->data[p] + size_t(y) * size_t(f->lineSize[p]),
                                         f->data[p] + size_t(y) * size_t(f->lineSize[p]) + cols);
            }
            heldLuma = f->data[0][0];
            plugin.refPluginFrames(&held, 1);
        };
        prepareLikeThePlayer(plugin, listener, clip, {PluginOption(kOptionHwDecoder, "soft", PluginOptionCategory_CODEC)});
        ASSERT_TRUE(listener.waitForEvent(PluginEvent_COMPLETED)) << "no completion";
        const auto unchanged = [&] {
            std::string diff;
            for (int p = 0; p < 3 && diff.empty(); ++p) {
                const int rows = p == 0 ? held.height : held.height / 2, cols = p == 0 ? held.width : held.width / 2;
                for (int y = 0; y < rows && diff.empty(); ++y)
                    if (std::memcmp(held.data[p] + size_t(y) * size_t(held.lineSize[p]),
                                    atHandOver[p].data() + size_t(y) * size_t(cols), size_t(cols)) != 0)
                        diff = "plane " + std::to_string(p) + " row " + std::to_string(y);
            }
            return diff;
        };
        {
            std::lock_guard<std::mutex> lock(listener.m);
            ASSERT_GE(heldLuma, 0) << "no picture held";
            EXPECT_GE(listener.frameCalls, 30) << "the decoder did not run on";
        }
        EXPECT_EQ(unchanged(), "") << "after the decoder ran on";
        plugin.release();
        EXPECT_EQ(unchanged(), "") << "after the decoder was released";
        plugin.unRefPluginFrames(&held, 1);
    }
}

TEST(QtPlayerFactory, CreatesTheRealPluginsOncePerName) {
    QtPanoPlayer player;
    auto make = [&](int type) {
        PanoPlayerOption o;
        o.pluginParams.pluginType = type;
        return player.createPlugin(o, {});
    };
    Plugin* video = make(PluginType_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(typeid(*video) == typeid(VideoPlugin));
    EXPECT_EQ(video->getName(), "video_plugin");
    EXPECT_EQ(make(PluginType_VIDEO), video);
    Plugin* photo = make(PluginType_PHOTO);
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(typeid(*photo) == typeid(ImagePlugin));
    EXPECT_EQ(photo->getName(), "sphere_plugin");
    EXPECT_EQ(make(PluginType_MESH_PHOTO), photo);
    Plugin* cube = make(PluginType_CUBE);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getName(), "cube_plugin");
    EXPECT_TRUE(cube->getMediaInfo().empty());
    EXPECT_EQ(make(5), nullptr);
    EXPECT_EQ(player.plugins().size(), 3u);
}

}  // namespace
