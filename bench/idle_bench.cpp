// What an idle player costs: a still 16000 x 8000 photo, and a paused
// 3840 x 1920 clip, each in a 1920 x 1080 GLSurfaceWidget driven by
// QtPanoPlayer. Once the picture is on screen (and the clip paused), the
// process's CPU time is read from /proc/self/stat over a fixed window and
// printed as a share of one core, beside the goal (under 10%) and beside the
// same scene repainted on every timer tick, as the widget used to do. Run
// under X (Xvfb):
//
//   idle_bench [--seconds N] [--photo file.jpg] [--clip file.mp4]
//
// Without --photo / --clip the media are made with ffmpeg in the temp folder (kept).
#include "panoplayer/DecoderKind.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "panoplayer/QtPanoPlayer.h"
#include "panoplayer/VideoPlugin.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace KavoPanoPlayer;

namespace {

constexpr double kGoalPercent = 10.0;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User and system time of the whole process, in clock ticks (fields 14 and 15).
long long processTicks() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');  // the command name may hold spaces
    std::istringstream rest(close == std::string::npos ? std::string() : text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

template <typename F>
bool pumpUntil(F done, double limitMs = 120000) {
    const double end = nowMs() + limitMs;
    while (!done()) {
        if (nowMs() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

// CPU share of one core while the event loop runs for `seconds` of real time.
double idlePercent(int seconds) {
    const long long before = processTicks();
    const double start = nowMs();
    // A real-time measurement window (CPU time per wall time), in the event
    // loop itself: the loop sleeps whenever nothing is due.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wallS = (nowMs() - start) / 1000.0;
    return 100.0 * double(processTicks() - before) / double(sysconf(_SC_CLK_TCK)) / wallS;
}

struct Host : IPanoPlayerPluginListener, IPanoPlayerListener {
    std::mutex m;
    std::vector<int> statuses;
    bool loaded = false;
    void onPanoPlayerLoading() override {}
    void onPanoPlayerLoaded() override {
        std::lock_guard<std::mutex> lock(m);
        loaded = true;
    }
    void onPanoPlayerError(int) override {}
    void onPanoPlayerPluginStatusChanged(int status, std::string) override {
        std::lock_guard<std::mutex> lock(m);
        statuses.push_back(status);
    }
    void onPanoPlayerPluginProgress(int, int, int) override {}
    void onPanoPlayerPluginFps(int*) override {}
    bool has(int status) {
        std::lock_guard<std::mutex> lock(m);
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    bool isLoaded() {
        std::lock_guard<std::mutex> lock(m);
        return loaded;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(m);
        statuses.clear();
        loaded = false;
    }
};

bool makeMedium(const std::string& path, const std::string& ffmpegArguments) {
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    std::printf("making %s ...\n", path.c_str());
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + ffmpegArguments + " " + path;
    return std::system(cmd.c_str()) == 0;
}

PanoPlayerOption request(int type, const std::string& source) {
    PanoPlayerOption o;
    o.viewParams.viewMode = VIEW_MODE_PERS;
    o.pluginParams.pluginType = type;
    o.pluginParams.sources = {source};
    o.pluginParams.noFade = true;
    return o;
}

// Both figures of one idle scene: as the widget draws now, and repainting on
// every tick of its timer (the way it used to).
void measure(const char* scene, GLSurfaceWidget& widget, int seconds) {
    const double rests = idlePercent(seconds);
    QMetaObject::Connection always =
        QObject::connect(widget.timer(), &QTimer::timeout, &widget, [&widget] { widget.update(); });
    const double repainting = idlePercent(seconds);
    QObject::disconnect(always);
    std::printf("%-28s %6.1f%% of a core   (goal < %.0f%%; repainting every tick: %.1f%%)\n", scene, rests,
                kGoalPercent, repainting);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    std::string photo = "/tmp/kv_idle_bench_16000x8000.jpg";
    std::string clip = "/tmp/kv_idle_bench_3840x1920_30.mp4";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--photo" && i + 1 < argc) photo = argv[++i];
        else if (a == "--clip" && i + 1 < argc) clip = argv[++i];
    }
    if (!makeMedium(photo, "-f lavfi -i testsrc2=s=1600x800 -frames:v 1 -vf scale=16000:8000 -q:v 3") ||
        !makeMedium(clip, "-f lavfi -i testsrc2=s=3840x1920:r=30:d=20 -c:v libx264 -preset veryfast -crf 23 "
                          "-pix_fmt yuv420p")) {
        std::fprintf(stderr, "cannot make the media (ffmpeg with libx264 needed)\n");
        return 1;
    }

    QApplication app(argc, argv);
    QtPanoPlayer player;
    Host host;
    player.setPanoPlayerPluginListener(&host);
    player.setPanoPlayerListener(&host);
    GLSurfaceWidget widget(&player);
    widget.resize(1920, 1080);
    widget.show();
    if (!pumpUntil([&] { return widget.isValid() && widget.timer(); })) return 1;

    player.play(request(PluginType_PHOTO, photo), {});
    if (!pumpUntil([&] { return host.isLoaded() && !player.hasNewFrame() && widget.framesDrawn() > 0; })) {
        std::fprintf(stderr, "the photo never showed\n");
        return 1;
    }
    measure("still photo 16000x8000:", widget, seconds);

    host.reset();
    player.play(request(PluginType_VIDEO, clip), {PluginOption(kOptionHwDecoder, decoderKindWord(DecoderKind::Soft), PluginOptionCategory_CODEC)});
    if (!pumpUntil([&] { return host.has(PanoPluginStatus_PLAYING) && host.isLoaded(); })) {
        std::fprintf(stderr, "the clip never played\n");
        return 1;
    }
    const double playingSince = nowMs();
    pumpUntil([&] { return nowMs() - playingSince >= 1000; });  // a second of playing before the pause
    auto* video = dynamic_cast<VideoPlugin*>(player.getPlugin());
    if (!video) return 1;
    video->pause();
    if (!pumpUntil([&] { return host.has(PanoPluginStatus_PAUSE); })) {
        std::fprintf(stderr, "the clip never paused\n");
        return 1;
    }
    measure("paused clip 3840x1920:", widget, seconds);
    widget.stop();
    return 0;
}
