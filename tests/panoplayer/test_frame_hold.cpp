// A picture the video plugin hands to the player stays what it was until the
// view has uploaded it: the view's upload is held (a hook in the draw path)
// while the decoder runs ahead, and every picture uploaded is compared, pixel
// for pixel, with FFmpeg's own decode of the picture that was handed over.
// The clips' pictures are flat and each tells its number by its colour.
#include "panoplayer/GLOffscreenSurface.h"
#include "panoplayer/PanoPlayer.h"
#include "panoplayer/VideoPlugin.h"
#include "render/panoRenderTypes.h"
#include "tests/common/test_support.h"
#include "tests/common/wait_for.h"
#include "tests/panoplayer/player_gl_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace KavoPanoPlayer;

namespace {

const int kWidth = 320, kHeight = 160;
// Every third upload is held this long: a view slower than the clip.
const std::chrono::milliseconds kHold{120};

// FFmpeg's decode of a clip as 4:2:0 pictures, one after another.
struct Reference {
    std::vector<std::vector<uint8_t>> pictures;
    std::map<int, int> byLuma;  // first luma sample -> picture number

    bool load(const std::string& clip, const kvtest::TempDir& dir) {
        const std::string raw = dir.file("reference.yuv");
        if (kvtest::run("ffmpeg -nostdin -loglevel error -y -i " + kvtest::shellQuote(clip) +
                        " -f rawvideo -pix_fmt yuv420p " + kvtest::shellQuote(raw)) != 0)
            return false;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t size = size_t(kWidth) * kHeight * 3 / 2;
        for (size_t at = 0; at + size <= all.size(); at += size) {
            byLuma[all[at]] = int(pictures.size());
            pictures.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
        }
        return !pictures.empty() && byLuma.size() == pictures.size();
    }

    // The number of the picture a frame shows by its first luma sample, or -1.
    int numberOf(const PluginFrame& f) const {
        if (!f.data[0]) return -1;
        const auto it = byLuma.find(f.data[0][0]);
        return it == byLuma.end() ? -1 : it->second;
    }

    // "" when the frame's three planes are picture n's, else where they differ.
    std::string differences(const PluginFrame& f, int n) const {
        if (n < 0 || n >= int(pictures.size())) return "no picture of the clip";
        if (f.pixelFormat != RENDER_PIXEL_FORMAT_I420 || f.planeCount < 3 || f.width != kWidth || f.height != kHeight)
            return "not a 320x160 I420 frame";
        const uint8_t* want = pictures[size_t(n)].data();
        for (int p = 0; p < 3; ++p) {
            const int w = p == 0 ? kWidth : kWidth / 2, h = p == 0 ? kHeight : kHeight / 2;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int got = f.data[p][size_t(y) * size_t(f.lineSize[p]) + size_t(x)];
                    if (got != want[size_t(y) * size_t(w) + size_t(x)]) {
                        std::ostringstream os;
                        os << "plane " << p << " (" << x << ", " << y << ") is " << got << ", picture " << n << " has "
                           << int(want[size_t(y) * size_t(w) + size_t(x)]);
                        return os.str();
                    }
                }
            want += size_t(w) * size_t(h);
        }
        return "";
    }
};

// A player whose video plugin plays the clip; notes the number of every
// picture it is handed, by its first plane, as it was at the hand-over.
class HandOverPlayer : public PanoPlayer {
public:
    explicit HandOverPlayer(const Reference& ref) : ref(ref) {}
    ~HandOverPlayer() override {
        detachPluginFrames();
        video.release();
    }
    Plugin* createPlugin(PanoPlayerOption, std::vector<PluginOption>) override { return &video; }
    void onPluginFrames(PluginFrame* frames, int count) override {
        if (frames && count > 0 && frames[0].data[0]) {
            const int n = ref.numberOf(frames[0]);
            std::lock_guard<std::mutex> lock(m);
            handed[frames[0].data[0]] = n;
            if (n < 0 || !ref.differences(frames[0], n).empty()) ++badHandOvers;
        }
        PanoPlayer::onPluginFrames(frames, count);
    }
    int handedNumber(const uint8_t* planes) {
        std::lock_guard<std::mutex> lock(m);
        const auto it = handed.find(planes);
        return it == handed.end() ? -1 : it->second;
    }

    const Reference& ref;
    VideoPlugin video;
    std::mutex m;
    std::map<const uint8_t*, int> handed;
    int badHandOvers = 0;
};

// Compares each upload with the picture handed over, holds every third one,
// and compares it again after the hold.
class UploadChecker : public FrameHook {
public:
    UploadChecker(HandOverPlayer& player, const Reference& ref) : player(player), ref(ref) {}
    void onUploadFrames(const PluginFrame* frames, int) override {
        const PluginFrame& f = frames[0];
        const int n = player.handedNumber(f.data[0]);
        const int upload = ++uploads;
        check(f, n, upload, "at the upload");
        if (upload % 3 == 0) {
            std::this_thread::sleep_for(kHold);  // real time: on purpose, the slow view is the scenario
            check(f, n, upload, "after the hold");
            ++held;
        }
        last = n;
    }
    void check(const PluginFrame& f, int n, int upload, const char* when) {
        const std::string diff = ref.differences(f, n);
        if (diff.empty()) return;
        std::lock_guard<std::mutex> lock(m);
        std::ostringstream os;
        os << "upload " << upload << " of picture " << n << ", " << when << ": " << diff;
        failures.push_back(os.str());
    }
    std::vector<std::string> failuresSoFar() {
        std::lock_guard<std::mutex> lock(m);
        return failures;
    }

    HandOverPlayer& player;
    const Reference& ref;
    std::atomic<int> uploads{0}, held{0}, last{-1};
    std::mutex m;
    std::vector<std::string> failures;
};

struct Case {
    const char* clip;
    bool blockMode;  // the player's blocking hand-over ("kavo_block_frame")
};

TEST(FrameHold, UploadedPicturesAreTheOnesHandedOver) {
    const Case cases[] = {
        {"panoplayer/numbered_yuv420p.mp4", false},  // decoded frames handed over as they are
        {"panoplayer/numbered_yuv422p.mp4", false},  // converted into the core's own buffers
        {"panoplayer/numbered_yuv420p.mp4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + (c.blockMode ? ", blocking hand-over" : ""));
        KV_REQUIRE_FIXTURE(clip, c.clip);
        kvtest::TempDir dir;
        Reference ref;
        ASSERT_TRUE(ref.load(clip, dir)) << "no reference decode";
        ASSERT_EQ(ref.pictures.size(), 90u);

        HandOverPlayer player(ref);
        kvengine::StatusHost host;
        player.setPanoPlayerPluginListener(&host);
        UploadChecker checker(player, ref);
        player.setFrameHook(&checker);
        GlfwSurface surface(&player);
        ASSERT_TRUE(surface.start(kWidth, kHeight, false)) << "no GL context";

        PanoPlayerOption o;
        o.viewParams.viewMode = VIEW_MODE_PERS;
        o.pluginParams.pluginType = PluginType_VIDEO;
        o.pluginParams.deviceModel = 0;
        o.pluginParams.noFade = true;
        o.pluginParams.sources.push_back(clip);
        player.play(o, {PluginOption(kOptionHwDecoder, "soft", PluginOptionCategory_CODEC),
                        PluginOption(kOptionBlockFrame, c.blockMode ? "true" : "false", PluginOptionCategory_PLAYER)});
        const bool ended = kvtest::waitFor([&] {
            return host.has(PanoPluginStatus_FINISH) || host.has(PanoPluginStatus_ERROR);
        });
        surface.stop();
        player.setFrameHook(nullptr);
        ASSERT_TRUE(ended) << "the clip did not end; " << checker.uploads << " uploads";
        EXPECT_FALSE(host.has(PanoPluginStatus_ERROR));
        EXPECT_EQ(player.badHandOvers, 0) << "pictures handed over that are none of the clip's";
        const std::vector<std::string> failures = checker.failuresSoFar();
        std::string shown;
        for (size_t i = 0; i < failures.size() && i < 5; ++i) shown += "\n  " + failures[i];
        EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checker.uploads << " uploads (" << checker.held
                                      << " held) were not the picture handed over:" << shown;
        // The holds happened while the clip played on: the uploads reach its later pictures.
        EXPECT_GE(checker.held, 5) << checker.uploads << " uploads";
        EXPECT_GE(checker.last, 60) << "the last picture uploaded";
        std::printf("%s%s: %d uploads, %d held, last picture %d\n", c.clip, c.blockMode ? " (blocking)" : "",
                    checker.uploads.load(), checker.held.load(), checker.last.load());
    }
}

}  // namespace
