// Plays a 3840 x 1920, 30 fps H.264 clip through QtPanoPlayer in a 1920 x 1080
// GLSurfaceWidget for 10 s and prints pictures decoded (handed over by the
// video plugin), drawn and dropped (replaced before a repaint took them), GUI-
// thread milliseconds per repaint, CPU milliseconds per decoded picture, peak
// RSS, and the view-change latency: from a synthetic drag to the first drawn
// picture with the turned view. Run under X (Xvfb):
//
//   play_bench [--clip file.mp4] [--seconds N] [--decoder-threads N]
//
// --decoder-threads passes the codec option "threads" (default: the core's "auto").
// Without --clip the clip is made with ffmpeg in the temp folder (kept).
#include "panoplayer/DecoderKind.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "panoplayer/QtPanoPlayer.h"
#include "render/panoRenderTypes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace KavoPanoPlayer;

namespace {

// Steady clock, so a change of the system time cannot bend a measured interval. Only differences
// between two readings mean anything.
double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds user and system time of the whole process, all threads together, so over an interval it can
// grow faster than the wall clock. With 2 s user, 1 s system and 500000 + 250000 microseconds the
// result is 3000 + 750 = 3750 ms.
double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is a high-water mark since the
// process started, so set-up counts too and the value never falls.
long peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Counts what the plugin hands over and what the widget's repaints take.
class CountingPlayer : public QtPanoPlayer {
public:
    void onPluginFrames(PluginFrame* frames, int count) override {
        {
            std::lock_guard<std::mutex> lock(m);
            ++decoded;
            // A picture still pending here was not taken by a repaint before this one replaced it.
            // Two hand-overs with no repaint between them give decoded 2, dropped 1.
            if (pending) ++dropped;
            pending = true;
        }
        // Called with the lock released, so the counters' mutex is never held through the base
        // class's work.
        QtPanoPlayer::onPluginFrames(frames, count);
    }
    void onDrawFrame() override {
        bool fresh;
        {
            std::lock_guard<std::mutex> lock(m);
            // The flag is taken and cleared before the base class draws, so a picture handed over
            // during the draw is left for the next repaint to count.
            fresh = pending;
            pending = false;
        }
        const double t0 = nowMs();
        QtPanoPlayer::onDrawFrame();
        const double spent = nowMs() - t0;
        // The lock is taken again only after `spent` is fixed, so waiting for it does not add to
        // the paint time.
        std::lock_guard<std::mutex> lock(m);
        if (counting) {
            ++repaints;
            paintMs += spent;
            if (fresh) ++drawn;
        }
        // Runs on every repaint, counting or not, because the drag is measured after the counting
        // window has closed. The yaw is read after the draw, so it belongs to the picture just
        // painted.
        float fov = 0, yaw = 0, pitch = 0;
        getView(&fov, &yaw, &pitch);
        lastYaw = yaw;
        ++paintSerial;
    }
    // Guards all the fields below; main() also takes it whenever it reads or resets them.
    std::mutex m;
    bool pending = false, counting = false;
    int decoded = 0, dropped = 0, drawn = 0, repaints = 0, paintSerial = 0;
    double paintMs = 0;
    float lastYaw = 0;
};

struct Host : IPanoPlayerPluginListener {
    std::mutex m;
    // Latches: once set it stays set, which is enough for the single clip played here.
    bool prepared = false;
    void onPanoPlayerPluginStatusChanged(int status, std::string) override {
        std::lock_guard<std::mutex> lock(m);
        if (status == PanoPluginStatus_PREPARED) prepared = true;
    }
    void onPanoPlayerPluginProgress(int, int, int) override {}
    void onPanoPlayerPluginFps(int*) override {}
};

// Polls `done` between short bursts of event handling, so it has to run on the GUI thread. `done`
// is tested before the clock, so a condition that already holds succeeds even with no time left.
// It is called without any lock and must take those it needs. With a condition that is never true
// it serves as a timed wait that keeps the widget painting.
template <typename F>
bool pumpUntil(F done, double limitMs) {
    const double end = nowMs() + limitMs;
    while (!done()) {
        if (nowMs() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

// sendEvent delivers at once, so the widget's handler has run when this returns and the event can
// live on the stack. `button` is the one that caused the event and `buttons` those held after it:
// a move has no button but Left held, a release has Left but none held.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
    std::string clip;
    int seconds = 10;
    std::string decoderThreads;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--clip" && i + 1 < argc) clip = argv[++i];
        else if (a == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--decoder-threads" && i + 1 < argc) decoderThreads = argv[++i];
    }
    if (clip.empty()) {
        clip = "/tmp/kv_play_bench_3840x1920_30.mp4";
        // Opening the file is only a test that it exists; a clip found here is used as it is.
        if (FILE* f = std::fopen(clip.c_str(), "rb")) {
            std::fclose(f);
        } else {
            std::printf("making %s ...\n", clip.c_str());
            // Four seconds more than the measured window, 14 s for the default 10, so that the
            // clip does not end while the pictures are being counted.
            const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=3840x1920:r=30:d=" +
                                    std::to_string(seconds + 4) +
                                    " -c:v libx264 -preset veryfast -crf 23 -g 30 -pix_fmt yuv420p " + clip;
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "cannot make the clip (ffmpeg with libx264 needed)\n");
                return 1;
            }
        }
    }

    QApplication app(argc, argv);
    // Declared before the widget, which holds a pointer to it, so that it is destroyed after the
    // widget.
    CountingPlayer player;
    Host host;
    player.setPanoPlayerPluginListener(&host);
    GLSurfaceWidget widget(&player);
    widget.resize(1920, 1080);
    widget.show();
    pumpUntil([&] { return widget.isValid(); }, 10000);

    PanoPlayerOption o;
    o.viewParams.viewMode = VIEW_MODE_PERS;
    o.pluginParams.pluginType = PluginType_VIDEO;
    o.pluginParams.sources.push_back(clip);
    o.pluginParams.noFade = true;
    std::vector<PluginOption> options = {{kOptionHwDecoder, decoderKindWord(DecoderKind::Soft), PluginOptionCategory_CODEC}};
    // Added only when asked for, so that without the argument the player's own default applies.
    if (!decoderThreads.empty()) options.emplace_back("threads", decoderThreads, PluginOptionCategory_CODEC);
    player.play(o, options);
    if (!pumpUntil([&] { std::lock_guard<std::mutex> l(host.m); return host.prepared; }, 30000)) {
        std::fprintf(stderr, "the clip was not prepared\n");
        return 1;
    }
    pumpUntil([] { return false; }, 500);  // settle after the set-up

    {
        // Only decoded and dropped need zeroing, as they have been counting since the clip began.
        // The other totals grow only while `counting` is set and are still zero.
        std::lock_guard<std::mutex> l(player.m);
        player.counting = true;
        player.decoded = player.dropped = 0;
    }
    const double cpu0 = cpuMs(), t0 = nowMs();
    pumpUntil([] { return false; }, seconds * 1000.0);
    const double cpu1 = cpuMs(), wall = nowMs() - t0;
    int decoded, drawn, dropped, repaints;
    double paintMs;
    {
        // Copied out before the drag, since decoded and dropped go on counting while the latency
        // is measured.
        std::lock_guard<std::mutex> l(player.m);
        player.counting = false;
        decoded = player.decoded;
        drawn = player.drawn;
        dropped = player.dropped;
        repaints = player.repaints;
        paintMs = player.paintMs;
    }

    // A drag of 200 pixels to the left; the yaw changes on the first repaint
    // that hands the gesture to the renderer.
    float yawBefore;
    int serialBefore;
    {
        // Both values are read under one lock, so they come from the same repaint.
        std::lock_guard<std::mutex> l(player.m);
        yawBefore = player.lastYaw;
        serialBefore = player.paintSerial;
    }
    const QPoint start(960, 540);
    sendMouse(&widget, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Taken after the press and before the move, so the latency covers the handling of the move
    // but not of the press.
    const double dragAt = nowMs();
    sendMouse(&widget, QEvent::MouseMove, start - QPoint(200, 0), Qt::NoButton, Qt::LeftButton);
    // Stays negative when the turned view is not seen in time, which selects the other message at
    // the end.
    double latency = -1;
    int redraws = 0;
    pumpUntil(
        [&] {
            std::lock_guard<std::mutex> l(player.m);
            // lastYaw changes only at the end of a repaint, so a difference means that the turned
            // view has been drawn, not just that the gesture was received. The polling step adds a
            // little to the latency, about half a millisecond of sleep.
            if (std::fabs(player.lastYaw - yawBefore) > 0.01f) {
                latency = nowMs() - dragAt;
                // If the serial was 412 before the drag and is 413 now, this gives 1: the very
                // next repaint showed the turn.
                redraws = player.paintSerial - serialBefore;
                return true;
            }
            return false;
        },
        5000);
    sendMouse(&widget, QEvent::MouseButtonRelease, start - QPoint(200, 0), Qt::LeftButton, Qt::NoButton);
    widget.stop();

    std::printf("play_bench: %s, %d s in a 1920x1080 widget, decoder threads %s\n", clip.c_str(), seconds,
                decoderThreads.empty() ? "auto" : decoderThreads.c_str());
    // Divides by the measured wall time and not by `seconds`, as the wait can run slightly over:
    // 300 pictures in 10000 ms give 30.0.
    std::printf("  pictures decoded  %d (%.1f per second; the clip has 30)\n", decoded, decoded * 1000.0 / wall);
    std::printf("  pictures drawn    %d\n", drawn);
    std::printf("  pictures dropped  %d   (goal: 0)\n", dropped);
    std::printf("  repaints          %d, %.2f ms GUI thread each\n", repaints, repaints ? paintMs / repaints : 0.0);
    // All CPU time of the window is shared among the decoded pictures, so painting is included
    // with decoding: 6000 ms over 300 pictures is 20.0 ms.
    std::printf("  CPU per picture   %.1f ms (all threads)\n", decoded ? (cpu1 - cpu0) / decoded : 0.0);
    std::printf("  peak RSS          %ld MB   (goal: under 350)\n", peakRssMb());
    if (latency >= 0)
        std::printf("  view change       %.1f ms after the drag, on repaint %d after it   (goal: the next)\n", latency,
                    redraws);
    else
        std::printf("  view change       not seen within 5 s\n");
    return 0;
}
