// What the window's view shows of a video against the clip's time: the first
// picture drawn is the clip's first however late the view draws it, a seek
// with the arrow keys shows the target, a one-picture video keeps its
// picture, and phone clips with a display matrix stand upright. Every frame
// the view draws is read at its centre as it is drawn; clips tell their
// second by a flat colour.
#include "panoplayer/GLSurfaceWidget.h"
#include "panoplayer/QtPanoPlayer.h"
#include "panoplayer/VideoPlugin.h"
#include "render/panoRenderTypes.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/mainwindow/TimeText.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/ui/mainwindow/notice_counter.h"
#include "tests/ui/mainwindow/window_pixels.h"
#include "tests/ui/mainwindow/window_test_main.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QFileInfo>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Access = MainWindowTestAccess;

// How long the player holds the clip's time for the view's first draw.
const int kPlayerWaitMs = KavoPanoPlayer::VideoPlugin::kFirstPictureWaitMs;

std::string g_home;

// The colour of each second of colours_onekey.mp4, from the fixture's list.
std::vector<Rgb> secondColours() {
    std::vector<Rgb> colours;
    std::ifstream in(kvtest::fixtureDir() + "/mainwindow/colours.txt");
    std::string word;
    while (in >> word) {
        const unsigned long v = std::stoul(word, nullptr, 16);
        colours.push_back({int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
    }
    return colours;
}

// Which second a colour is (-1 black, -2 none of them).
int secondOf(const Rgb& c, const std::vector<Rgb>& colours) {
    if (c.r < 24 && c.g < 24 && c.b < 24) return -1;
    for (size_t i = 0; i < colours.size(); ++i)
        if (near(c, colours[i], 30)) return int(i);
    return -2;
}

// Reads the centre of every frame the view draws, at the end of its draw.
class DrawnFrames : public KavoPanoPlayer::FrameHook {
public:
    struct Drawn {
        qint64 ms;  // since the recorder was made
        Rgb centre;
        // The clip's time last reported when the draw began (the picture is
        // taken then) and when it ended (-1 none, or not watched).
        long clipMsBegin, clipMs;
    };
    void onBeginFrame() override { beginClip = clipClock ? clipClock->load() : -1; }
    void onUploadFrames(const KavoPanoPlayer::PluginFrame*, int) override {
        ++uploads;
        uploading = true;
    }
    explicit DrawnFrames(KavoPanoPlayer::GLSurfaceWidget* view) : view(view) { clock.start(); }
    ~DrawnFrames() override { delete pixel; }
    // The view's framebuffer is multisampled: its centre is resolved into a
    // one-pixel framebuffer of our own and read from there.
    void onEndFrame() override {
        QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
        if (!pixel) pixel = new QOpenGLFramebufferObject(1, 1);
        const qreal ratio = view->devicePixelRatioF();
        const int x = int(view->width() * ratio) / 2, y = int(view->height() * ratio) / 2;
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, view->defaultFramebufferObject());
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pixel->handle());
        gl->glBlitFramebuffer(x, y, x + 1, y + 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, pixel->handle());
        unsigned char px[4] = {0, 0, 0, 0};
        gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebufferObject());
        frames.push_back({clock.elapsed(), {px[0], px[1], px[2]}, beginClip, clipClock ? clipClock->load() : -1});
        // The view (the GL thread) stays in the draw that uploaded a picture
        // until the player has done what the test waits for; once.
        if (uploading && holdAfterUpload) {
            const std::function<bool()> done = std::move(holdAfterUpload);
            holdAfterUpload = nullptr;
            held = kvtest::waitFor(done);
        }
        uploading = false;
    }
    // Index of the first frame from `from` on that shows second `second` or later (-1 none).
    int firstAtOrAfter(int second, size_t from, const std::vector<Rgb>& colours) const {
        for (size_t i = from; i < frames.size(); ++i)
            if (secondOf(frames[i].centre, colours) >= second) return int(i);
        return -1;
    }
    std::string describe(const std::vector<Rgb>& colours, size_t from = 0) const {
        std::ostringstream os;
        int last = -3;
        for (size_t i = from; i < frames.size(); ++i) {
            const int s = secondOf(frames[i].centre, colours);
            if (s != last) os << " [" << frames[i].ms << " ms: " << (s == -1 ? "black" : s == -2 ? "?" : std::to_string(s)) << "]";
            last = s;
        }
        return os.str();
    }

    KavoPanoPlayer::GLSurfaceWidget* view;
    QOpenGLFramebufferObject* pixel = nullptr;
    QElapsedTimer clock;
    std::vector<Drawn> frames;
    const std::atomic<long>* clipClock = nullptr;
    long beginClip = -1;
    int uploads = 0;  // draws that uploaded a picture
    bool uploading = false;
    std::function<bool()> holdAfterUpload;  // GL thread only
    bool held = false;                      // the last hold ended with its condition met
};

// Stands between the player and the window: notes, on the player's threads,
// when the player handed the medium's first picture (its prepared report
// comes with that picture) and the clip's latest time, and passes every
// report on to the window.
class PlayerReports : public KavoPanoPlayer::IPanoPlayerPluginListener {
public:
    PlayerReports(MainWindow* window, const QElapsedTimer& clock) : window(window), clock(clock) {
        Access::player(*window)->setPanoPlayerPluginListener(this);
    }
    void onPanoPlayerPluginStatusChanged(int status, std::string text) override {
        qint64 none = -1;
        if (status == KavoPanoPlayer::PanoPluginStatus_PREPARED) prepared.compare_exchange_strong(none, clock.elapsed());
        if (status == KavoPanoPlayer::PanoPluginStatus_FINISH) ++finished;
        window->onPanoPlayerPluginStatusChanged(status, std::move(text));
    }
    void onPanoPlayerPluginProgress(int position, int zero, int duration) override {
        positionMs = position;
        window->onPanoPlayerPluginProgress(position, zero, duration);
    }
    void onPanoPlayerPluginFps(int* counts) override { window->onPanoPlayerPluginFps(counts); }

    KavoPanoPlayer::IPanoPlayerPluginListener* window;
    const QElapsedTimer& clock;
    std::atomic<qint64> prepared{-1};  // ms on the clock, -1 not yet
    std::atomic<long> positionMs{-1};  // -1 none reported yet
    std::atomic<int> finished{0};      // ends of the clip reported
};

class WindowTiming : public ::testing::Test {
protected:
    void SetUp() override {
        window = showStillWindow(g_home);
        ASSERT_TRUE(window);
        frames = std::make_unique<DrawnFrames>(Access::panoramaView(*window));
        reports = std::make_unique<PlayerReports>(window.get(), frames->clock);
        Access::player(*window)->setFrameHook(frames.get());
    }
    // The player and its threads end with the window: the reports go after it.
    void TearDown() override {
        if (window) Access::player(*window)->setFrameHook(nullptr);
        closeWindow(window);
        reports.reset();
    }
    // The view's first set-up (its shaders built by the software renderer)
    // costs seconds more than any later one: on a busy machine it alone can
    // outlast the player's wait for the first draw. A grey clip is opened and
    // drawn first, so a test's own clip gets a set-up as cheap as a user's
    // second one. Afterwards the drawn frames and reports start afresh.
    void warmUpTheView() {
        const std::string grey = warm.file("grey.mp4");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x505050:s=640x320:r=25:d=30 "
                              "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " + kvtest::shellQuote(grey)),
                  0);
        window->openFromCommandLine(QString::fromStdString(grey), 0);
        ASSERT_TRUE(waitUntil([&] {
            return std::any_of(frames->frames.begin(), frames->frames.end(),
                               [](const DrawnFrames::Drawn& f) { return near(f.centre, Rgb{0x50, 0x50, 0x50}, 12); });
        })) << "the grey clip was not drawn";
        frames->frames.clear();
        reports->prepared = -1;
        reports->positionMs = -1;
    }
    void save(const std::string& name) {
        Access::panoramaView(*window)->grabFramebuffer().save(QString::fromStdString(kvtest::outputDir() + "/" + name + ".png"));
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DrawnFrames> frames;
    std::unique_ptr<PlayerReports> reports;
    kvtest::TempDir warm;
};

// A view whose first draw comes late (its render set-up on a busy machine)
// shows the clip's first second first, and for the whole second: the clip's
// time waits for the first draw. The view is kept from drawing for 1.5 s
// after the player handed its first picture, well inside the player's wait.
TEST_F(WindowTiming, TheFirstPictureDrawnIsTheClipsFirst) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_onekey.mp4");
    const std::vector<Rgb> colours = secondColours();
    ASSERT_EQ(colours.size(), 12u);
    warmUpTheView();
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    // No events on this thread: the view draws nothing until the picture is
    // handed over, and then for 1.5 s more.
    ASSERT_TRUE(kvtest::waitFor([&] { return reports->prepared >= 0; })) << "the player handed no picture";
    QThread::msleep(1500);  // real time: on purpose, a view late by 1.5 s is the scenario, not a wait
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(1, 0, colours) >= 0; }))
        << "drawn:" << frames->describe(colours);
    const int first = frames->firstAtOrAfter(0, 0, colours);
    ASSERT_GE(first, 0);
    // The point needs the picture drawn inside the player's wait: held
    // 1.5 s into it, only a (second) set-up and draw taking 8 s more come
    // past it.
    ASSERT_LT(frames->frames[first].ms - reports->prepared, kPlayerWaitMs)
        << "first picture drawn past the player's wait, the time ran on:" << frames->describe(colours);
    EXPECT_EQ(secondOf(frames->frames[first].centre, colours), 0) << "drawn:" << frames->describe(colours);
    const int second = frames->firstAtOrAfter(1, 0, colours);
    // Second 0 stays on screen for its second, less a little and less one
    // draw: the player hears of the draw before the picture is read here
    // at its end (on a busy machine a draw takes a few hundred ms).
    const qint64 drawPace = frames->frames[first + 1].ms - frames->frames[first].ms;
    EXPECT_GE(frames->frames[second].ms - frames->frames[first].ms, 800 - drawPace)
        << "drawn:" << frames->describe(colours);
    std::printf("picture handed at %lld ms, first drawn at %lld ms\n", (long long)reports->prepared.load(),
                (long long)frames->frames[first].ms);
    save("window_timing_first_picture");
}

// Every picture the view draws while the clip plays is whole and of its
// time: each is one second's colour (a picture torn between two seconds, the
// luma of one with the chroma of another, is none of them), and once a
// second has been drawn no earlier one comes back (a later second's picture
// drawn inside the current second would).
TEST_F(WindowTiming, EveryPictureDrawnIsWholeAndOfItsSecond) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_onekey.mp4");
    const std::vector<Rgb> colours = secondColours();
    ASSERT_EQ(colours.size(), 12u);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(6, 0, colours) >= 0; }))
        << "drawn:" << frames->describe(colours);
    save("window_timing_whole_pictures");
    const int first = frames->firstAtOrAfter(0, 0, colours);
    ASSERT_GE(first, 0);
    int latest = 0;
    for (size_t i = size_t(first); i < frames->frames.size(); ++i) {
        const int s = secondOf(frames->frames[i].centre, colours);
        ASSERT_GE(s, 0) << "frame drawn at " << frames->frames[i].ms << " ms shows " << frames->frames[i].centre
                        << ", no second's colour; drawn:" << frames->describe(colours);
        ASSERT_GE(s, latest) << "second " << s << " drawn at " << frames->frames[i].ms << " ms after second "
                             << latest << "; drawn:" << frames->describe(colours);
        latest = s;
    }
    std::printf("%zu frames drawn from second 0 to %d:%s\n", frames->frames.size() - size_t(first), latest,
                frames->describe(colours).c_str());
}

// Past the player's wait (no draw at all for longer than it) the clip's time
// runs on without the view; the first picture the view then draws is the
// one the clock has reached, not the clip's first second kept back. The
// view is kept from drawing until the clock reports 2.5 s.
TEST_F(WindowTiming, AFirstDrawPastThePlayersWaitShowsTheClocksPicture) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_onekey.mp4");
    const std::vector<Rgb> colours = secondColours();
    ASSERT_EQ(colours.size(), 12u);
    warmUpTheView();
    frames->clipClock = &reports->positionMs;
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(kvtest::waitFor([&] { return reports->prepared >= 0; })) << "the player handed no picture";
    const qint64 prepared = reports->prepared;
    ASSERT_TRUE(kvtest::waitFor([&] { return reports->positionMs >= 2500; }, kPlayerWaitMs * 1ms + kvtest::kWaitDeadline))
        << "the clip's time did not run on without the view: at " << reports->positionMs << " ms";
    const qint64 released = frames->clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(0, 0, colours) >= 0; })) << "drawn:" << frames->describe(colours);
    const int first = frames->firstAtOrAfter(0, 0, colours);
    const long clockFrom = frames->frames[first].clipMsBegin, clockTo = frames->frames[first].clipMs;
    const int shown = secondOf(frames->frames[first].centre, colours);
    // The clock is reported every few pictures, and a draw on a busy machine
    // takes a while: the picture drawn is a second the clock showed while it
    // was drawn (or next to it), never the clip's first.
    const std::string trace = "clock at " + std::to_string(clockFrom) + "-" + std::to_string(clockTo) +
                              " ms, drawn:" + frames->describe(colours);
    EXPECT_GE(shown, 2) << trace;
    EXPECT_GE(shown, int(clockFrom / 1000) - 1) << trace;
    EXPECT_LE(shown, int(clockTo / 1000) + 1) << trace;
    std::printf("picture handed at %lld ms, clock at 2.5 s at %lld ms, second %d drawn first at %lld ms (clock %ld-%ld ms)\n",
                (long long)prepared, (long long)released, shown, (long long)frames->frames[first].ms, clockFrom, clockTo);
    save("window_timing_past_the_wait");
}

// Right pressed at second 1 or 2 of a clip with a single key picture seeks
// 5 s on from the player's time: the first picture drawn after the old run
// is the target's second, and the bar's time goes on from there.
TEST_F(WindowTiming, RightShowsTheTargetSecond) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_onekey.mp4");
    const std::vector<Rgb> colours = secondColours();
    ASSERT_EQ(colours.size(), 12u);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(1, 0, colours) >= 0; }))
        << "drawn:" << frames->describe(colours);
    const int pressedAt = secondOf(frames->frames.back().centre, colours);
    ASSERT_TRUE(pressedAt == 1 || pressedAt == 2) << "drawn:" << frames->describe(colours);
    const size_t before = frames->frames.size();
    // The step goes from the player's clock, read around the key; the
    // slider's last progress position may be ten pictures older.
    KavoPanoPlayer::VideoPlugin* plugin = Access::videoPlugin(*window);
    ASSERT_NE(plugin, nullptr);
    QElapsedTimer keyTime;
    keyTime.start();
    const qint64 clockBefore = plugin->getCurrentPosition();
    QTest::keyClick(window.get(), Qt::Key_Right);
    const qint64 keyMs = keyTime.elapsed();
    const qint64 targetMs = Access::progressSlider(*window)->position;
    EXPECT_GE(targetMs, clockBefore + 5000);
    EXPECT_LE(targetMs, clockBefore + 5000 + keyMs + 1);
    const int target = int(targetMs / 1000);
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(target, before, colours) >= 0; }))
        << "drawn after Right to " << targetMs << " ms:" << frames->describe(colours, before);
    const int landed = frames->firstAtOrAfter(target, before, colours);
    // Between the key and the target only the old run may show (its second
    // and the next), never the clip's start or anything short of the target.
    for (int i = int(before); i < landed; ++i) {
        const int s = secondOf(frames->frames[i].centre, colours);
        if (s != pressedAt && s != pressedAt + 1) {
            ADD_FAILURE() << "drawn after Right to " << targetMs << " ms:" << frames->describe(colours, before);
            break;
        }
    }
    EXPECT_EQ(secondOf(frames->frames[landed].centre, colours), target)
        << "drawn after Right to " << targetMs << " ms:" << frames->describe(colours, before);
    std::printf("Right at second %d (bar at %lld ms): second %d drawn %lld ms after the key\n", pressedAt,
                (long long)(targetMs - 5000), secondOf(frames->frames[landed].centre, colours),
                (long long)(frames->frames[landed].ms - frames->frames[before - 1].ms));
    // The bar's time goes on from the target with the picture.
    ASSERT_TRUE(waitUntil([&] {
        const int shown = secondOf(frames->frames.back().centre, colours);
        const qint64 pos = Access::progressSlider(*window)->position;
        return shown > target && pos >= targetMs && pos >= shown * 1000 - 500 && pos <= (shown + 1) * 1000 + 500;
    })) << "bar at " << Access::progressSlider(*window)->position << " ms, drawn:" << frames->describe(colours, before);
    save("window_timing_after_right");
}

// Right, then Space 0.3 s later, as a user pauses right after a seek: the
// target's picture comes to the view while paused, the time shown agrees
// with it, and nothing plays on. The clip has a single key picture and
// grainy pictures, so reaching a target past second 9 means decoding some
// 250 pictures, which outlasts the 0.3 s: the pause comes after the seek was
// carried out and before its picture.
TEST_F(WindowTiming, APauseRightAfterASeekShowsTheTarget) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_grainy_onekey.mp4");
    const std::vector<Rgb> colours = secondColours();
    ASSERT_EQ(colours.size(), 12u);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(5, 0, colours) >= 0; }))
        << "drawn:" << frames->describe(colours);
    KavoPanoPlayer::VideoPlugin* plugin = Access::videoPlugin(*window);
    ASSERT_NE(plugin, nullptr);
    const size_t before = frames->frames.size();
    QTest::keyClick(window.get(), Qt::Key_Right);
    const qint64 targetMs = Access::progressSlider(*window)->position;
    const int target = int(targetMs / 1000);
    ASSERT_LE(target, 11);
    QElapsedTimer sincePause;
    QTest::qWait(300);  // real time: the user's 0.3 s between the two keys is the scenario
    const bool drawnBeforePause = frames->firstAtOrAfter(target, before, colours) >= 0;
    QTest::keyClick(window.get(), Qt::Key_Space);
    sincePause.start();
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(target, before, colours) >= 0; }))
        << "paused 0.3 s after Right to " << targetMs << " ms; drawn:" << frames->describe(colours, before);
    const qint64 shownAfterMs = sincePause.elapsed();
    EXPECT_FALSE(plugin->isPlaying());
    // Paused there: nothing later comes within a second (a negative check).
    QTest::qWait(1000);  // real time: nothing may be drawn of a later second meanwhile
    const int landed = frames->firstAtOrAfter(target, before, colours);
    EXPECT_EQ(secondOf(frames->frames[landed].centre, colours), target) << frames->describe(colours, before);
    EXPECT_EQ(secondOf(frames->frames.back().centre, colours), target) << frames->describe(colours, before);
    EXPECT_EQ(frames->firstAtOrAfter(target + 1, before, colours), -1) << frames->describe(colours, before);
    // The bar's time is the picture's: the target's second.
    EXPECT_EQ(Access::timeLabel(*window)->text(), formatPlayTime(qint64(target) * 1000));
    EXPECT_EQ(plugin->getCurrentPosition() / 1000, target);
    std::printf("Right to %lld ms, Space 0.3 s later: the target %s drawn before the pause, on the view %lld ms after "
                "the pause\n",
                (long long)targetMs, drawnBeforePause ? "was" : "was not", (long long)shownAfterMs);
    // Should the target already be on the view before the pause (a fast
    // machine), the checks above still hold the view and the label at the
    // target while paused; the race itself is made to happen in the core's
    // own test (KvFfDecoderSeek.APauseBeforeTheTargetsPictureStillShowsIt).
    save("window_timing_paused_after_seek");
}

// The colour clip with its timestamps starting at 1000 s: its length is its
// twelve seconds of media, the bar is scaled to them, and a click at three
// quarters of the bar shows the ninth second with the time to match.
TEST_F(WindowTiming, ALateStartingClipIsMeasuredFromItsStart) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_late_start.mp4");
    const std::vector<Rgb> colours = secondColours();
    ASSERT_EQ(colours.size(), 12u);
    // The clip's length by FFmpeg: from its earliest stream start to its latest stream end.
    std::string probed;
    ASSERT_EQ(kvtest::run("ffprobe -v error -show_entries stream=start_time,duration -of csv=p=0 " +
                              kvtest::shellQuote(clip), &probed),
              0);
    double start = 1e18, end = -1e18;
    std::istringstream rows(probed);
    for (std::string row; std::getline(rows, row);) {
        double s = 0, d = 0;
        char comma = 0;
        std::istringstream(row) >> s >> comma >> d;
        start = std::min(start, s);
        end = std::max(end, s + d);
    }
    const qint64 lengthMs = qint64((end - start) * 1000);
    ASSERT_GT(start, 999.0);
    ASSERT_NEAR(lengthMs, 12000, 100);

    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(1, 0, colours) >= 0; }))
        << "drawn:" << frames->describe(colours);
    ProgressSlider* slider = Access::progressSlider(*window);
    ASSERT_TRUE(waitUntil([&] { return slider->maximum() > 0; }));
    EXPECT_NEAR(slider->maximum(), lengthMs, 50);
    EXPECT_EQ(Access::lengthLabel(*window)->text(), formatPlayTime(lengthMs));
    // The time shown while it plays stays within the clip.
    EXPECT_LE(slider->position, lengthMs);

    // A click at three quarters of the slider's groove, the bar held up.
    Access::bottomBar(*window)->show();
    Access::bottomBarTimer(*window)->stop();
    ASSERT_TRUE(kvtest::waitForExposed(slider));
    const int inset = ProgressSlider::kGrooveInset;
    const QPoint at(inset + (slider->width() - 2 * inset) * 3 / 4, slider->height() / 2);
    const size_t before = frames->frames.size();
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return slider->value() > 0 && std::abs(slider->value() - 9000) < 400; }))
        << "slider at " << slider->value();
    const int target = slider->value() / 1000;
    ASSERT_TRUE(waitUntil([&] { return frames->firstAtOrAfter(target, before, colours) >= 0; }))
        << "drawn after the click at " << slider->value() << " ms:" << frames->describe(colours, before);
    const int landed = frames->firstAtOrAfter(target, before, colours);
    EXPECT_EQ(secondOf(frames->frames[landed].centre, colours), target) << frames->describe(colours, before);
    // The bar's time goes on from there with the picture.
    ASSERT_TRUE(waitUntil([&] {
        const int shown = secondOf(frames->frames.back().centre, colours);
        return shown > target && slider->position >= shown * 1000 - 500 && slider->position <= (shown + 1) * 1000 + 500;
    })) << "bar at " << slider->position << " ms, drawn:" << frames->describe(colours, before);
    save("window_timing_late_start");
}

// What the view shows of media with more video than the played stream: a
// clip with a cover picture and one with a second, smaller video stream. The
// view shows the first stream's picture (FFmpeg's decode of it gives the
// colour), the window knows its size, never the other stream's.
TEST_F(WindowTiming, OtherVideoStreamsDoNotDecideThePicture) {
    for (const char* name : {"mainwindow/cover_art.mp4", "mainwindow/two_sizes.mp4"}) {
        SCOPED_TRACE(name);
        KV_REQUIRE_FIXTURE(clip, name);
        kvtest::TempDir dir;
        const std::string png = dir.file("played.png");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -i " + kvtest::shellQuote(clip) +
                              " -map 0:v:0 -frames:v 1 " + kvtest::shellQuote(png)),
                  0);
        const QImage played = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(played.isNull());
        const Rgb want = meanAround(played, played.width() / 2, played.height() / 2);

        LoadedWatch loaded(*window);
        NoticeCounter notices;
        const size_t before = frames->frames.size();
        window->openFromCommandLine(QString::fromStdString(clip), 0);
        ASSERT_TRUE(waitUntil([&] { return loaded.seen() || notices.count() > 0; }));
        EXPECT_EQ(notices.count(), 0) << notices.text().toStdString();
        EXPECT_EQ(Access::pluginMediaInfo(*window).width, played.width());
        EXPECT_EQ(Access::pluginMediaInfo(*window).height, played.height());
        EXPECT_TRUE(waitUntil([&] {
            return frames->frames.size() > before && near(frames->frames.back().centre, want, 30);
        })) << "view centre " << (frames->frames.size() > before ? frames->frames.back().centre : Rgb{}) << ", FFmpeg "
            << want;
        save(std::string("window_timing_") + QFileInfo(name).baseName().toStdString());
    }
}

// Phone clips whose display matrix turns the picture: the flat view shows
// them as FFmpeg turns them (its automatic rotation decodes the expectation),
// with the turned picture's proportions.
TEST_F(WindowTiming, RotatedClipsAreShownUpright) {
    for (int turn : {0, 90, 180, 270}) {
        SCOPED_TRACE(turn);
        const std::string name = "mainwindow/phone_" + std::to_string(turn) + ".mp4";
        KV_REQUIRE_FIXTURE(clip, name);
        kvtest::TempDir dir;
        const std::string png = dir.file("upright.png");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -i " + kvtest::shellQuote(clip) +
                              " -frames:v 1 " + kvtest::shellQuote(png)),
                  0);
        const QImage upright = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(upright.isNull());
        ASSERT_EQ(upright.width() > upright.height(), turn % 180 == 0);

        QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
        window->openFromCommandLine(QString::fromStdString(clip), 0);
        ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
        // A picture that is not 2:1 opens in the flat view.
        EXPECT_TRUE(waitUntil([&] { return Access::viewMode(*window) == VIEW_MODE_ORIGINAL; }));
        const QImage shot = grabViewPicture(window.get());
        shot.save(QString::fromStdString(kvtest::outputDir() + "/window_timing_phone_" + std::to_string(turn) + ".png"));
        ASSERT_FALSE(isBlack(shot));

        // The picture fills the view one way and is centred the other.
        const double aspect = double(upright.width()) / upright.height();
        double w = shot.width(), h = shot.height();
        if (w / h > aspect)
            w = h * aspect;
        else
            h = w / aspect;
        const double x0 = (shot.width() - w) / 2, y0 = (shot.height() - h) / 2;
        for (double fx : {0.25, 0.75})
            for (double fy : {0.25, 0.75}) {
                const Rgb want = meanAround(upright, int(upright.width() * fx), int(upright.height() * fy));
                const Rgb got = meanAround(shot, int(x0 + w * fx), int(y0 + h * fy));
                EXPECT_TRUE(near(got, want, 30)) << "at (" << fx << ", " << fy << "): view " << got << ", FFmpeg " << want;
            }
        // Just outside the picture's long sides: the view's black border.
        if (turn % 180 != 0) {
            EXPECT_TRUE(near(meanAround(shot, int(x0) - 12, shot.height() / 2), Rgb{0, 0, 0}, 16));
            EXPECT_TRUE(near(meanAround(shot, int(x0 + w) + 12, shot.height() / 2), Rgb{0, 0, 0}, 16));
        }
    }
}

// How many pixels of a run through (x, y) along one axis are near `colour`.
int runThrough(const QImage& image, int x, int y, bool horizontal, const Rgb& colour) {
    const int n = horizontal ? image.width() : image.height();
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += near(meanAround(image, horizontal ? i : x, horizontal ? y : i, 0), colour, 30);
    return count;
}

// A 2:1 panorama whose file carries a display matrix is a panorama all the
// same: the perspective view shows the picture as stored, its centre block
// with the proportions (in degrees) it has in the stored picture; turned a
// quarter it would come out four times as wide as tall.
TEST_F(WindowTiming, APanoramaWithADisplayMatrixIsNotTurned) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_turned.mp4");
    kvtest::TempDir dir;
    const std::string png = dir.file("stored.png");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -y -noautorotate -i " + kvtest::shellQuote(clip) +
                          " -frames:v 1 " + kvtest::shellQuote(png)),
              0);
    const QImage stored = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stored.width(), 2 * stored.height());
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return Access::viewMode(*window) == VIEW_MODE_PERS; }));
    const QImage shot = grabViewPicture(window.get());
    shot.save(QString::fromStdString(kvtest::outputDir() + "/window_timing_panorama_turned.png"));
    const Rgb block = meanAround(stored, stored.width() / 2, stored.height() / 2);
    const Rgb got = meanAround(shot, shot.width() / 2, shot.height() / 2);
    EXPECT_TRUE(near(got, block, 24)) << "view centre " << got << ", stored centre " << block;
    // Degrees per pixel: 360 across the stored picture, 180 down it.
    const double storedWide = runThrough(stored, stored.width() / 2, stored.height() / 2, true, block) * 360.0 / stored.width();
    const double storedTall = runThrough(stored, stored.width() / 2, stored.height() / 2, false, block) * 180.0 / stored.height();
    const int viewWide = runThrough(shot, shot.width() / 2, shot.height() / 2, true, block);
    const int viewTall = runThrough(shot, shot.width() / 2, shot.height() / 2, false, block);
    ASSERT_GT(storedTall, 0);
    ASSERT_GT(viewTall, 0);
    EXPECT_NEAR(double(viewWide) / viewTall, storedWide / storedTall, 0.25 * storedWide / storedTall)
        << "block in the view " << viewWide << " x " << viewTall << " px, stored " << storedWide << " x " << storedTall
        << " degrees";
}

// When each end of a clip and each open that follows reached the window.
struct Replays {
    explicit Replays(MainWindow* window) {
        clock.start();
        // Queued to an object of its own: calls still posted when this ends go with it.
        QObject::connect(window, &MainWindow::cyclePlay, &context, [this] { ends.push_back(clock.elapsed()); },
                         Qt::QueuedConnection);
        QObject::connect(window, &MainWindow::setFileMsgActionSig, &context,
                         [this] { opens.push_back(clock.elapsed()); }, Qt::QueuedConnection);
        QObject::connect(window, &MainWindow::setPlayUISig, &context,
                         [this](bool on) { if (on) starts.push_back(clock.elapsed()); }, Qt::QueuedConnection);
    }
    // The shortest time between two opens from the `from`-th on.
    qint64 shortestGap(size_t from = 0) const {
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (size_t i = from + 1; i < opens.size(); ++i) shortest = std::min(shortest, opens[i] - opens[i - 1]);
        return shortest;
    }
    std::string describe() const {
        std::ostringstream os;
        os << "opens at";
        for (qint64 t : opens) os << " " << t;
        os << " ms; ends at";
        for (qint64 t : ends) os << " " << t;
        os << " ms; starts at";
        for (qint64 t : starts) os << " " << t;
        os << " ms";
        return os.str();
    }
    QElapsedTimer clock;
    std::vector<qint64> ends, opens, starts;
    QObject context;  // last: gone first
};

// Processor time of the whole process so far (every thread), in seconds.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Videos of one or two pictures, and one picture standing for three seconds,
// end as soon as their last picture is shown. They then rest on it until
// the user acts: no new open (media information, decoder, play list) and
// next to no processor time. Play runs them again from their start, without
// an open, and they rest again. The view is held in the draw of the clip's
// first picture until the player has reported the end: the last picture
// and the end both come before the view's next draw, as on a busy machine.
TEST_F(WindowTiming, StillVideosRestOnTheirLastPicture) {
    struct Case {
        const char* clip;
        Rgb last;       // the colour of its last picture
        qint64 restMs;  // how long the rest is watched
        bool measureCpu;
    };
    const Case cases[] = {
        {"mainwindow/one_frame.mp4", {0xe0, 0x78, 0x20}, 10000, true},
        {"mainwindow/two_frames.mp4", {0x20, 0x80, 0xe0}, 3000, false},
        // Longer than its own length: a replay at its own pace would come in it.
        {"mainwindow/one_still_3s.mp4", {0x20, 0x80, 0xe0}, 4500, false},
    };
    NoticeCounter notices;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        KV_REQUIRE_FIXTURE(clip, c.clip);
        const size_t drawnBefore = frames->frames.size();
        Replays replays(window.get());
        const int finishedBefore = reports->finished;
        frames->held = false;
        frames->holdAfterUpload = [&] { return reports->finished > finishedBefore; };
        window->openFromCommandLine(QString::fromStdString(clip), 0);
        ASSERT_TRUE(waitUntil([&] { return notices.count() > 0 || (!replays.ends.empty() && !replays.opens.empty()); }))
            << "the video did not end: " << replays.describe();
        ASSERT_EQ(notices.count(), 0) << "notice: " << notices.text().toStdString();
        ASSERT_TRUE(frames->held) << "the view was not held until the end";
        EXPECT_TRUE(Access::restingAtEnd(*window));

        const size_t opens = replays.opens.size(), ends = replays.ends.size();
        QElapsedTimer rest;
        rest.start();
        const double cpuBefore = processCpuSeconds();
        // Real time: the rest is watched this long (nothing may happen in it, and its cost is measured).
        waitUntil([&] { return rest.elapsed() >= c.restMs; }, int(c.restMs) + 1000);
        const double cpuShare = (processCpuSeconds() - cpuBefore) / (double(rest.elapsed()) / 1000.0);
        EXPECT_EQ(replays.opens.size(), opens) << replays.describe();
        EXPECT_EQ(replays.ends.size(), ends) << replays.describe();
        EXPECT_EQ(notices.count(), 0) << "notice: " << notices.text().toStdString();
        ASSERT_NE(Access::videoPlugin(*window), nullptr);
        EXPECT_FALSE(Access::videoPlugin(*window)->isPlaying());
        if (c.measureCpu) {
            std::printf("%s: %.1f%% of a core over %lld ms of rest\n", c.clip, cpuShare * 100,
                        (long long)rest.elapsed());
            EXPECT_LT(cpuShare, 0.10);
        }
        // From the first draw of the last picture on, every frame drawn shows it.
        const auto shown = [&](const DrawnFrames::Drawn& f) { return near(f.centre, c.last, 30); };
        const auto first = std::find_if(frames->frames.begin() + long(drawnBefore), frames->frames.end(), shown);
        ASSERT_NE(first, frames->frames.end()) << "the last picture was never drawn";
        const auto other = std::find_if_not(first, frames->frames.end(), shown);
        EXPECT_TRUE(other == frames->frames.end())
            << "frame drawn at " << other->ms << " ms shows " << other->centre << "; " << replays.describe();
        save(std::string("window_timing_rest_") + QFileInfo(c.clip).baseName().toStdString());

        // Play: the clip runs again from its start, without an open, its
        // pictures reach the view again, and it rests again on the last.
        const int uploadsBefore = frames->uploads;
        QTest::keyClick(window.get(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return notices.count() > 0 || replays.ends.size() > ends; }))
            << "Play did not run the clip again: " << replays.describe();
        EXPECT_EQ(replays.opens.size(), opens) << replays.describe();
        EXPECT_TRUE(Access::restingAtEnd(*window));
        EXPECT_TRUE(waitUntil([&] { return frames->uploads > uploadsBefore; })) << "the replay reached the view with no picture";
        EXPECT_TRUE(waitUntil([&] { return shown(frames->frames.back()); })) << "last drawn " << frames->frames.back().centre;
    }
}

// A clip that plays to its end is opened again right after it: the rest
// above never holds back a clip that took its time.
TEST_F(WindowTiming, AClipPlayedToItsEndReplaysAtOnce) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_short.mp4");
    Replays replays(window.get());
    // Queued after the window's own handler: runs once the end has been
    // handled, and sees whether the clip was opened again or left resting.
    std::vector<bool> heldBack;
    QObject::connect(window.get(), &MainWindow::cyclePlay, &replays.context,
                     [&] { heldBack.push_back(Access::restingAtEnd(*window)); }, Qt::QueuedConnection);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitUntil([&] { return replays.ends.size() >= 2 && replays.opens.size() >= 3; })) << replays.describe();
    std::printf("one-second clip: %s\n", replays.describe().c_str());
    ASSERT_GE(heldBack.size(), 2u);
    for (size_t i = 0; i < heldBack.size(); ++i) EXPECT_FALSE(heldBack[i]) << "end " << i << "; " << replays.describe();
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
