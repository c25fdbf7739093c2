// Stitches a two-lens clip through libtorvane.so and the same clip through
// ffmpeg's v360 filter and libx264 (same preset and bit rate), and prints
// wall time against the clip's duration, frames in and out, CPU time per
// frame and peak memory of each. Needs a display (xvfb-run) and ffmpeg.
//
//   torvane_bench [clip.mp4]
// Without a clip it makes one: 10 s, 3840x1920, 30 fps, AAC, from a smooth
// pattern through v360 (190-degree lenses), in a temporary folder.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Torvane.h"

namespace {

const char* kCalibration = "2_960_960_960_0_0_0_960_2880_960_180_0_0_3840_1920_0_0_190_190";

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

std::string capture(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

int framesOf(const std::string& path)
{
    return std::atoi(capture("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
                             "-of default=nw=1:nk=1 '" + path + "'")
                         .c_str());
}

double durationOf(const std::string& path)
{
    return std::atof(
        capture("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path + "'").c_str());
}

void report(const char* who, double wall, double clip, int in, int out, double cpu, long rssKb)
{
    std::printf("%-34s wall %6.2f s for %5.2f s of clip (%.2fx real time), frames in %d out %d, "
                "CPU %6.1f ms/frame, peak RSS %ld MB\n",
                who, wall, clip, clip / wall, in, out, in > 0 ? cpu * 1000.0 / in : 0.0, rssKb / 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    char dirTemplate[] = "/tmp/torvane_bench.XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string tmp = dir;
    std::string clip = argc > 1 ? argv[1] : tmp + "/dfe.mp4";
    if (argc <= 1) {
        std::printf("making the 10 s 3840x1920 30 fps clip...\n");
        const std::string pattern = tmp + "/pattern.png";
        const std::string lon = "((X+0.5)/W*2*PI-PI)", lat = "((Y+0.5)/H*PI-PI/2)";
        const std::string geq = "geq=r='128+90*cos(" + lat + ")*sin(" + lon + ")+30*sin(9*" + lon + ")':g='128+90*cos(" +
                                lat + ")*cos(" + lon + ")+30*cos(7*" + lat + ")':b='128+90*sin(" + lat + ")'";
        const std::string make =
            "ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=3840x1920:d=1,format=gbrp -vf \"" + geq +
            "\" -frames:v 1 '" + pattern + "' && ffmpeg -nostdin -v error -y -loop 1 -framerate 30 -i '" + pattern +
            "' -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -vf "
            "v360=e:dfisheye:h_fov=190:v_fov=190,format=yuv420p -c:v libx264 -preset veryfast -b:v 20M -c:a aac "
            "-ar 48000 -ac 2 -shortest '" + clip + "'";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "torvane_bench: could not make the clip\n");
            return 1;
        }
    }
    const double clipSeconds = durationOf(clip);

    // libtorvane.so in this process.
    std::atomic<int> framesIn{0};
    auto* delegate = new VideoStitchDelegate();
    delegate->videoStitchState = [&framesIn](int64_t, int64_t) { ++framesIn; };
    const std::string ours = tmp + "/torvane.mp4";
    rusage before{}, after{};
    double wall = 0.0;
    {
        Torvane t;
        t.input_path = clip.c_str();
        t.output_path = ours.c_str();
        t.pano_width = t.view_width = 3840;
        t.pano_height = t.view_height = 1920;
        t.mode = 0;
        t.calibration = kCalibration;
        t.bitrate = 20000;
        t.title = "bench";
        t.SetDelegate(delegate);
        t.InitGLES2();
        getrusage(RUSAGE_SELF, &before);
        const auto t0 = std::chrono::steady_clock::now();
        t.Stitch();
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        getrusage(RUSAGE_SELF, &after);
    }
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    report("libtorvane (GL draw, x264 veryfast)", wall, clipSeconds, framesIn, framesOf(ours), cpu,
           after.ru_maxrss);

    // ffmpeg: the same projection on the CPU, the same encoder settings.
    const std::string theirs = tmp + "/ffmpeg.mp4";
    const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + clip +
                            "' -vf v360=dfisheye:e:ih_fov=190:iv_fov=190 -c:v libx264 -preset veryfast -b:v 20M "
                            "-g 120 -c:a aac -ar 44100 -ac 2 '" + theirs + "'";
    rusage childrenBefore{};
    getrusage(RUSAGE_CHILDREN, &childrenBefore);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    const double ffWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    if (status != 0) {
        std::fprintf(stderr, "torvane_bench: ffmpeg failed\n");
    }
    const int clipFrames = framesOf(clip);
    report("ffmpeg v360=dfisheye:e + libx264", ffWall, clipSeconds, clipFrames, framesOf(theirs),
           seconds(children.ru_utime) - seconds(childrenBefore.ru_utime) + seconds(children.ru_stime) -
               seconds(childrenBefore.ru_stime),
           children.ru_maxrss);
    std::printf("goal: libtorvane keeps real time (wall <= clip duration) with every frame in\n");
    std::system(("rm -rf '" + tmp + "'").c_str());
    return 0;
}
