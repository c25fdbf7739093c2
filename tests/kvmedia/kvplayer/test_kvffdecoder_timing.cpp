// What a host sees of a clip's time: the first picture handed over is the
// clip's first and the time starts when the host has it on screen; a seek
// lands on its target with picture, sound and time together; a failed read
// is logged as text. The clip has one key picture in 10 s and tells each
// picture by its luma.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvmedia/kvplayer/kv_msg_codes.h"
#include "player_session.h"

using namespace kvplayertest;

namespace {

const int kFps = 20;
const int kPictures = 200;  // 10 s
const int kFrameMs = 1000 / kFps;

// A host that records each picture it is handed: which one (luma 16 + n),
// the position the player gave out at that moment, and when.
class Host {
public:
    struct Shown {
        int index;
        int positionMs;
        Clock::time_point at;
    };

    Host()
    {
        globalSetUp();
        dec = kvFfDecoder_create();
        EXPECT_NE(dec, nullptr);
        kvFfDecoderCallbacks cbs = { &Host::onFrame, &Host::onMessage };
        kvFfDecoder_setCallbacks(dec, this, &cbs);
    }
    ~Host()
    {
        if (dec)
            kvFfDecoder_release(dec);
    }

    static int onFrame(void *opaque, kvFfDecoderFrame *f)
    {
        Host *h = static_cast<Host *>(opaque);
        {
            // A host that is slow to take a picture: the hand-over waits
            // until the test lets it go.
            std::unique_lock<std::mutex> lock(h->mutex);
            if (h->holdNext) {
                h->holdNext = false;
                h->holding = true;
                h->cond.notify_all();
                h->cond.wait(lock, [&] { return !h->holding; });
            }
        }
        int index = -1;
        if (f->format == KV_FRAME_FORMAT_YUV420P && f->pixels[0])
            index = f->pixels[0][(f->height / 2) * f->linesizes[0] + f->width / 2] - 16;
        const int position = kvFfDecoder_getCurrentPosition(h->dec);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->shown.push_back({ index, position, Clock::now() });
        h->cond.notify_all();
        return 0;
    }
    static void onMessage(void *opaque, int what, int, int)
    {
        Host *h = static_cast<Host *>(opaque);
        std::lock_guard<std::mutex> lock(h->mutex);
        h->messages.push_back(what);
        h->cond.notify_all();
    }

    template <class Pred>
    bool waitUntil(Pred pred, double seconds = 60)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return pred(); });
    }
    bool waitPictures(size_t n)
    {
        return waitUntil([&] { return shown.size() >= n; });
    }
    std::vector<Shown> pictures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    bool open(const std::string &clip)
    {
        return kvFfDecoder_setDataSource(dec, clip.c_str()) == 0 && kvFfDecoder_prepare(dec) == 0;
    }

    // Holds the next picture's hand-over until letGo().
    void holdNextPicture()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdNext = true;
    }
    bool waitHolding()
    {
        return waitUntil([&] { return holding; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        cond.notify_all();
    }

    kvFfDecoder *dec = nullptr;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Shown> shown;
    std::vector<int> messages;
    bool holdNext = false;
    bool holding = false;
};

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

// A host that reports its first picture on screen holds the time until it
// does, however long that takes; one that never reports holds it only for
// the bound it asked for. Either way no picture is skipped.
TEST(KvFfDecoderFirstPicture, TimeStartsWhenTheHostHasItOnScreen)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/onekey.mp4");
    const struct {
        const char *name;
        int waitMs;    // the bound given to the core
        int reportMs;  // when the host reports, -1 never
    } cases[] = {
        { "reported after a slow set-up", 30000, 2000 },
        { "never reported", 2000, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        ASSERT_EQ(kvFfDecoder_setPictureShownWait(h.dec, c.waitMs), 0);
        ASSERT_TRUE(h.open(clip));
        ASSERT_TRUE(h.waitPictures(1));
        const Clock::time_point handed = h.pictures()[0].at;
        std::thread view;
        if (c.reportMs >= 0) {
            view = std::thread([&] {
                // The view's render set-up, which the core must wait out.
                const auto setUp = std::chrono::milliseconds(c.reportMs);
                std::this_thread::sleep_for(setUp);  // real time: on purpose, a slow view is the scenario, not a wait
                kvFfDecoder_pictureShown(h.dec);
            });
        }
        ASSERT_TRUE(h.waitPictures(4));
        if (view.joinable())
            view.join();
        const std::vector<Host::Shown> p = h.pictures();
        const int hold = c.reportMs >= 0 ? c.reportMs : c.waitMs;
        EXPECT_EQ(p[0].index, 0);
        // Nothing moved while the host had the first picture...
        EXPECT_GE(msBetween(handed, p[1].at), hold * 0.9);
        // ...the report, not the bound, let it go on...
        if (c.reportMs >= 0)
            EXPECT_LT(msBetween(handed, p[1].at), c.waitMs * 0.6);
        // ...and the clip went on from its start.
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(p[i].index, i);
            EXPECT_LE(p[i].positionMs, 3 * kFrameMs) << "picture " << i;
        }
        EXPECT_EQ(kvFfDecoder_stop(h.dec), 0);
    }
}

// Seeks on a clip whose only key picture is the first: the picture shown
// after the seek is the target's (decoded up to it), the time given out with
// it agrees within a few pictures, and playback goes on from there.
TEST(KvFfDecoderSeek, LandsOnTheTargetWithPictureAndTimeTogether)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/onekey.mp4");
    const struct {
        const char *name;
        int seekAtPicture;  // seek once this picture was handed over
        int targetMs;
        bool loading;       // the host has not shown its first picture yet
    } cases[] = {
        { "forward", 20, 7000, false },
        { "backward", 110, 2000, false },
        { "while loading", 0, 5000, true },
        { "into the last picture", 10, 9990, false },
    };
    // A few pictures: on a loaded machine under the thread checker the
    // pictures after the target can reach the host in a burst just after the
    // clock restarted at it (4 pictures seen).
    const int slack = 5 * kFrameMs;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        if (c.loading)
            kvFfDecoder_setPictureShownWait(h.dec, 30000);
        ASSERT_TRUE(h.open(clip));
        ASSERT_TRUE(h.waitUntil([&] { return !h.shown.empty() && h.shown.back().index >= c.seekAtPicture; }));
        const size_t before = h.pictures().size();
        const int lastBefore = h.pictures().back().index;
        ASSERT_EQ(kvFfDecoder_seekTo(h.dec, c.targetMs), 0);
        if (c.loading) {
            // The seek is under way (its completion is posted) before the
            // host has its first picture on screen.
            ASSERT_TRUE(h.waitUntil([&] {
                return std::count(h.messages.begin(), h.messages.end(), FFP_MSG_SEEK_COMPLETE) > 0;
            }));
            kvFfDecoder_pictureShown(h.dec);
        }
        const int target = std::min(c.targetMs / kFrameMs, kPictures - 1);
        ASSERT_TRUE(h.waitUntil([&] {
            for (size_t i = before; i < h.shown.size(); ++i)
                if (h.shown[i].index >= target - 1)
                    return h.shown.size() >= i + 5 || h.shown[i].index >= kPictures - 1;
            return false;
        })) << "no picture at the target";
        const std::vector<Host::Shown> p = h.pictures();
        size_t at = before;
        while (p[at].index < target - 1)
            ++at;
        // Between the seek and the target only the pictures already on
        // their way (a few of the old run) may come.
        for (size_t i = before; i < at; ++i)
            EXPECT_TRUE(p[i].index > lastBefore && p[i].index <= lastBefore + 4)
                << "picture " << p[i].index << " after the seek to " << c.targetMs;
        EXPECT_LE(p[at].index, target + 1);
        // From the target on, time and picture agree and go forward.
        for (size_t i = at; i < p.size() && i < at + 5; ++i) {
            EXPECT_NEAR(p[i].positionMs, p[i].index * kFrameMs, slack) << "picture " << p[i].index;
            if (i > at)
                EXPECT_GT(p[i].index, p[i - 1].index);
        }
        EXPECT_EQ(kvFfDecoder_stop(h.dec), 0);
    }
}

// A pause that comes after the core carried out a seek but before the
// target's picture was handed over: the target's picture still comes, the
// player then stays paused on it, and its time is the target's.
TEST(KvFfDecoderSeek, APauseBeforeTheTargetsPictureStillShowsIt)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/onekey.mp4");
    const int targetMs = 6000;
    const int target = targetMs / kFrameMs;
    Host h;
    ASSERT_TRUE(h.open(clip));
    ASSERT_TRUE(h.waitUntil([&] { return !h.shown.empty() && h.shown.back().index >= 10; }));
    // The view is busy with a picture of the old run while the seek is
    // carried out and the pause arrives.
    h.holdNextPicture();
    ASSERT_TRUE(h.waitHolding());
    ASSERT_EQ(kvFfDecoder_seekTo(h.dec, targetMs), 0);
    ASSERT_TRUE(h.waitUntil([&] {
        return std::count(h.messages.begin(), h.messages.end(), FFP_MSG_SEEK_COMPLETE) > 0;
    }));
    ASSERT_EQ(kvFfDecoder_pause(h.dec), 0);
    ASSERT_TRUE(kvtest::waitFor([&] { return !kvFfDecoder_isPlaying(h.dec); }));
    const size_t before = h.pictures().size() + 1;  // the held one comes next
    h.letGo();

    ASSERT_TRUE(h.waitUntil([&] {
        for (size_t i = before; i < h.shown.size(); ++i)
            if (h.shown[i].index >= target - 1)
                return true;
        return false;
    })) << "the target's picture never came while paused";
    // Paused on it: nothing after it within a while (a negative check).
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // real time: on purpose, nothing may come meanwhile
    const std::vector<Host::Shown> p = h.pictures();
    ASSERT_GT(p.size(), before);
    const Host::Shown &last = p.back();
    EXPECT_GE(last.index, target - 1);
    // A pause that lands between the target's hand-over and its display may
    // let one more picture through.
    EXPECT_LE(last.index, target + 1) << "played on past the target while paused";
    EXPECT_FALSE(kvFfDecoder_isPlaying(h.dec));
    EXPECT_NEAR(kvFfDecoder_getCurrentPosition(h.dec), last.index * kFrameMs, 2 * kFrameMs);
    EXPECT_EQ(kvFfDecoder_stop(h.dec), 0);
}

namespace {

// A loopback HTTP server for one file that sends half of it and then
// stalls, the connection left open.
const char *kStallingServer = R"PY(
import http.server, os, sys, time
path, port_file = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'video/mp4')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data[:len(data) // 2])
        self.wfile.flush()
        time.sleep(600)
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(s.server_address[1]))
os.rename(port_file + '.tmp', port_file)
s.serve_forever()
)PY";

}  // namespace

// An HTTP source that stalls ends the read with the player's time-out, and
// the failed read is logged with its code as text: no byte of the line is
// outside printable ASCII (the code's tag bytes are).
TEST(KvFfDecoderReadError, StalledHttpReadIsLoggedAsText)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/onekey.mp4");
    kvtest::TempDir dir;
    const std::string script = dir.file("server.py");
    const std::string portFile = dir.file("port");
    std::ofstream(script) << kStallingServer;
    Server server({ "python3", script, clip, portFile });
    int port = 0;
    ASSERT_TRUE(kvtest::waitFor([&] {
        std::ifstream in(portFile);
        return bool(in >> port);
    }));
    PrintLog::get().clear();
    Host h;
    kvFfDecoder_setOption(h.dec, OPT_CATEGORY_FORMAT, "read_timeout", "2000000");
    ASSERT_TRUE(h.open("http://127.0.0.1:" + std::to_string(port) + "/clip.mp4"));
    ASSERT_TRUE(kvtest::waitFor([] { return PrintLog::get().containsPart("av_read_frame error"); }))
        << "the failed read was not logged";
    std::string line;
    {
        std::lock_guard<std::mutex> lock(PrintLog::get().mutex);
        for (const std::string &l : PrintLog::get().lines)
            if (l.find("av_read_frame error") != std::string::npos)
                line = l;
    }
    EXPECT_NE(line.find("(EXIT): AVERROR_EXIT"), std::string::npos) << line;
    for (unsigned char ch : line)
        EXPECT_TRUE((ch >= 0x20 && ch < 0x7f) || ch == '\n') << "byte " << int(ch) << " in: " << line;
    kvFfDecoder_stop(h.dec);
}

namespace {

// A loopback TCP server that sends one file's first two thirds, and the rest
// once a "go" file appears (a plain byte stream: no HTTP, whose pictures
// the core shows as they come).
const char *kPausingServer = R"PY(
import os, socket, sys, time
path, port_file, go_file = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(path, 'rb').read()
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(1)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
c, _ = s.accept()
c.sendall(data[:len(data) * 2 // 3])
while not os.path.exists(go_file):
    time.sleep(0.01)
c.sendall(data[len(data) * 2 // 3:])
c.close()
time.sleep(600)
)PY";

}  // namespace

// Pictures that come late (here: the source stops for a while, as a busy
// machine stops a slow decoder) are not shown after their time: the clock
// waits for them instead of running on and rushing through them once they
// come. The clip has no sound, so nothing else holds the clock back.
TEST(KvFfDecoderLatePictures, TimeWaitsForPicturesThatComeLate)
{
    KV_REQUIRE_FIXTURE(clip, "kvffdecoder/onekey.mp4");
    kvtest::TempDir dir;
    const std::string stream = dir.file("video.ts");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -i " + kvtest::shellQuote(clip) +
                          " -an -c:v copy -f mpegts " + kvtest::shellQuote(stream)),
              0);
    const std::string script = dir.file("server.py"), portFile = dir.file("port"), go = dir.file("go");
    std::ofstream(script) << kPausingServer;
    Server server({ "python3", script, stream, portFile, go });
    int port = 0;
    ASSERT_TRUE(kvtest::waitFor([&] {
        std::ifstream in(portFile);
        return bool(in >> port);
    }));
    const int stallMs = 1500;
    Host h;
    // The stream's description from its first second: the rest comes later.
    kvFfDecoder_setOption(h.dec, OPT_CATEGORY_FORMAT, "analyzeduration", "1000000");
    ASSERT_TRUE(h.open("tcp://127.0.0.1:" + std::to_string(port)));
    // Played up to the end of what came: no new picture for a while.
    size_t seen = 0;
    Clock::time_point last = Clock::now();
    ASSERT_TRUE(kvtest::waitFor([&] {
        const size_t n = h.pictures().size();
        if (n != seen) {
            seen = n;
            last = Clock::now();
        }
        return n > 0 && msBetween(last, Clock::now()) >= 500;
    })) << "the pictures of the first part did not end";
    const int stalledAfter = h.pictures().back().index;
    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));  // real time: on purpose, the stall is the scenario
    std::ofstream(go) << "go";
    ASSERT_TRUE(h.waitUntil([&] {
        return std::count(h.messages.begin(), h.messages.end(), FFP_MSG_COMPLETED) > 0;
    })) << "the clip did not end; the stall came after picture " << stalledAfter;
    const std::vector<Host::Shown> p = h.pictures();
    ASSERT_GT(stalledAfter, 20);
    ASSERT_LT(stalledAfter, kPictures - 20) << "the source did not stop inside the clip";
    // Every picture comes with the time of its own, the ones after the stall too.
    int worst = 0, worstIndex = -1;
    for (const Host::Shown &s : p) {
        const int ahead = s.positionMs - s.index * kFrameMs;
        if (s.index >= 0 && ahead > worst) {
            worst = ahead;
            worstIndex = s.index;
        }
    }
    EXPECT_LT(worst, stallMs / 3) << "picture " << worstIndex << " came " << worst
                                  << " ms after its time; the stall came after picture " << stalledAfter;
    EXPECT_EQ(p.back().index, kPictures - 1);
    std::printf("stall after picture %d: the latest picture came %d ms after its time (picture %d)\n", stalledAfter,
                worst, worstIndex);
    kvFfDecoder_stop(h.dec);
}
