// Stitches a two-lens clip through libtorvane.so in this process, through
// the Converter program as the export dialog starts it, and through ffmpeg's
// v360 filter and libx264 (same preset and bit rate), all on the same cores
// with the same thread count, and prints wall time against the clip's
// duration, frames in and out, CPU time, page faults per frame and peak
// memory of each,
// and (plain builds) the allocations a picture costs once the run is under
// way: in the library's run from its own progress, in the Converter's from
// a second run on the clip's first two seconds (the difference between the
// two runs over the difference in pictures). Needs a display (xvfb-run) and
// ffmpeg.
//
//   torvane_bench [--only=library|converter|ffmpeg] [--size=WxH] [--cores=N] [clip.mp4]
// Without a clip it makes one: 10 s of WxH (default 960x480, small enough
// for a software GL driver to stitch faster than real time), 30 fps, AAC,
// from a smooth pattern through v360 (190-degree lenses), in a temporary
// folder. --cores=N (default 4) keeps this process and its children on N
// cores, and ffmpeg gets N threads for decoding, filtering and encoding, as
// FFmpeg's own choice gives the library and the Converter on N cores.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Torvane.h"
#include "lens/lensModels.h"
#include "torvane/TorvaneModes.h"
#include "torvane/exportMemory.h"

extern char** environ;

#ifdef KV_ALLOC_COUNT_LIB
extern "C" void kv_alloc_counts(long* calls, long* large);
#endif

namespace {

// The text of v360's dual fisheye picture of a W x H clip: two circles of
// radius H / 2 side by side, the right one turned half a turn.
std::string calibrationFor(int w, int h)
{
    const int r = h / 2;
    char text[160];
    std::snprintf(text, sizeof text, "2_%d_%d_%d_0_0_0_%d_%d_%d_180_0_0_%d_%d_0_0_190_190", r, r, r, r, 3 * r, r, w, h);
    return text;
}

// Keeps this process (and the children it starts) on its first n allowed
// cores; the number it could keep.
int keepToCores(int n)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return 0;
    }
    cpu_set_t kept;
    CPU_ZERO(&kept);
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < n; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &kept);
            ++count;
        }
    }
    return sched_setaffinity(0, sizeof kept, &kept) == 0 ? count : 0;
}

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

double durationOf(const std::string& path, const char* stream = nullptr)
{
    const std::string select = stream ? std::string(" -select_streams ") + stream + " -show_entries stream=duration"
                                      : " -show_entries format=duration";
    return std::atof(capture("ffprobe -v error" + select + " -of default=nw=1:nk=1 '" + path + "'").c_str());
}

void report(const char* who, double wall, double clip, int in, int out, double cpu, long rssKb, long faults)
{
    std::printf("%-34s wall %6.2f s for %5.2f s of clip (%.2fx real time), frames in %d out %d, "
                "CPU %6.1f ms/frame, peak RSS %ld MB, page faults %.0f/frame\n",
                who, wall, clip, clip / wall, in, out, in > 0 ? cpu * 1000.0 / in : 0.0, rssKb / 1024,
                in > 0 ? static_cast<double>(faults) / in : 0.0);
}

// What one child program cost: wall time, CPU time and peak memory of that
// child alone (wait4), and its exit status.
struct ChildRun {
    int status = -1;
    double wall = 0.0;
    double cpu = 0.0;
    long rssKb = 0;
    long faults = 0;  // minor and major page faults
};

// Runs argv[0] (found on PATH) with standard output and error into files,
// with `extraEnv` ("NAME=value") added to this process's environment.
ChildRun runTimed(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                  const std::vector<std::string>& extraEnv = {})
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        env.push_back(*e);
    }
    for (const std::string& e : extraEnv) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run;
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) {
        std::fprintf(stderr, "torvane_bench: cannot start %s: %s\n", argv[0], std::strerror(rc));
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.rssKb = usage.ru_maxrss;
    run.faults = usage.ru_minflt + usage.ru_majflt;
    return run;
}

// The last "Export_Progress" value in a Converter's standard error, -1 when none.
int lastProgress(const std::string& errFile)
{
    int last = -1;
    if (FILE* f = std::fopen(errFile.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "Export_Progress ", 16) == 0) {
                last = std::atoi(line + 16);
            }
        }
        std::fclose(f);
    }
    return last;
}

// Allocator calls of a whole run, as the preloaded counter wrote them.
struct AllocTotals {
    long calls = -1;
    long large = -1;
};

AllocTotals readTotals(const std::string& path)
{
    AllocTotals t;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (std::fscanf(f, "%ld %ld", &t.calls, &t.large) != 2) {
            t = AllocTotals();
        }
        std::fclose(f);
    }
    return t;
}

void reportAllocations(double calls, double large)
{
    std::printf("%-34s allocations per picture %.1f (%.1f of 64 KiB or more)\n", "", calls, large);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string only;
    std::string given;
    int width = 960, height = 480, cores = 4;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
            usage = usage || std::sscanf(argv[i] + 7, "%dx%d", &width, &height) != 2 || width < 64 ||
                    height * 2 != width || height % 2 != 0;
        } else if (std::strncmp(argv[i], "--cores=", 8) == 0) {
            cores = std::atoi(argv[i] + 8);
            usage = usage || cores < 1;
        } else {
            given = argv[i];
        }
    }
    if (usage || (!only.empty() && only != "library" && only != "converter" && only != "ffmpeg")) {
        std::fprintf(stderr,
                     "usage: torvane_bench [--only=library|converter|ffmpeg] [--size=WxH] [--cores=N] [clip.mp4]\n");
        return 2;
    }
    cores = keepToCores(cores);
    if (cores < 1) {
        std::fprintf(stderr, "torvane_bench: cannot keep to the cores asked for\n");
        return 1;
    }
    const std::string threads = std::to_string(cores);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string calibration = calibrationFor(width, height);
    std::printf("on %d cores; ffmpeg with -threads %d -filter_threads %d\n", cores, cores, cores);
    const auto wanted = [&only](const char* what) { return only.empty() || only == what; };
    char dirTemplate[] = "/tmp/torvane_bench.XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string tmp = dir;
    const std::string clip = given.empty() ? tmp + "/dfe.mp4" : given;
    if (given.empty()) {
        std::printf("making the 10 s %s 30 fps clip...\n", size.c_str());
        const std::string pattern = tmp + "/pattern.png";
        const std::string lon = "((X+0.5)/W*2*PI-PI)", lat = "((Y+0.5)/H*PI-PI/2)";
        const std::string geq = "geq=r='128+90*cos(" + lat + ")*sin(" + lon + ")+30*sin(9*" + lon + ")':g='128+90*cos(" +
                                lat + ")*cos(" + lon + ")+30*cos(7*" + lat + ")':b='128+90*sin(" + lat + ")'";
        const std::string make =
            "ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=" + size + ":d=1,format=gbrp -vf \"" + geq +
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

    const int clipFrames = framesOf(clip);
    std::string sound;
    const auto noteSound = [&sound](const char* who, const std::string& file) {
        char line[96];
        std::snprintf(line, sizeof line, " %s %.2f s,", who, durationOf(file, "a"));
        sound += line;
    };

    // The Converter as the export dialog starts it: the twelve slots of a
    // two-lens video at the clip's own size and 20 Mbps. Its log lines on
    // standard output go to a file, as the dialog never reads them.
    if (wanted("converter")) {
        const std::string converted = tmp + "/converter.mp4";
        const std::string w = std::to_string(width), h = std::to_string(height);
        const std::string layout = std::to_string(lensModelKind_layoutCode(LENS_MODEL_DUAL));
        const auto converterArgs = [&](const std::string& input, const std::string& output) {
            return std::vector<std::string>{CONVERTER_EXE, "video", input, output, w, h, w, h, calibration, layout,
                                            "20", "bench", "30"};
        };
        std::vector<std::string> counting;
#ifdef KV_ALLOC_COUNT_LIB
        counting = {std::string("LD_PRELOAD=") + KV_ALLOC_COUNT_LIB, "KV_ALLOC_COUNT_FILE=" + tmp + "/converter.allocs"};
#endif
        const ChildRun run =
            runTimed(converterArgs(clip, converted), tmp + "/converter.out", tmp + "/converter.err", counting);
        if (run.status != 0) {
            std::fprintf(stderr, "torvane_bench: Converter exit %d\n", run.status);
        }
        report("Converter (the export's program)", run.wall, clipSeconds, clipFrames, framesOf(converted), run.cpu,
               run.rssKb, run.faults);
        std::printf("%-34s last progress line %d%%, exit %d\n", "", lastProgress(tmp + "/converter.err"),
                    run.status);
        // The figure the Converter refuses a size by, against what it took.
        std::printf("%-34s memory estimate %llu MB (peak RSS %ld MB)\n", "",
                    static_cast<unsigned long long>(
                        torvane::exportMemoryNeed(width, height, static_cast<int64_t>(width) * height, true,
                                                               torvane::usableCores()) >> 20),
                    run.rssKb / 1024);
        noteSound("Converter", converted);
#ifdef KV_ALLOC_COUNT_LIB
        // The same run on the first two seconds: what start-up and the end
        // cost falls out of the difference.
        const AllocTotals whole = readTotals(tmp + "/converter.allocs");
        const std::string shortClip = tmp + "/short.mp4", shortOut = tmp + "/short-out.mp4";
        counting.back() = "KV_ALLOC_COUNT_FILE=" + tmp + "/short.allocs";
        const bool cut = std::system(("ffmpeg -nostdin -v error -y -i '" + clip + "' -t 2 -c copy '" + shortClip + "'")
                                         .c_str()) == 0;
        const ChildRun shortRun =
            cut ? runTimed(converterArgs(shortClip, shortOut), "/dev/null", "/dev/null", counting) : ChildRun();
        const AllocTotals part = readTotals(tmp + "/short.allocs");
        const int pictures = framesOf(converted) - framesOf(shortOut);
        if (shortRun.status == 0 && whole.calls >= 0 && part.calls >= 0 && pictures > 0) {
            reportAllocations(static_cast<double>(whole.calls - part.calls) / pictures,
                              static_cast<double>(whole.large - part.large) / pictures);
        } else {
            std::printf("%-34s allocations not counted (the short run failed)\n", "");
        }
#else
        std::printf("%-34s allocations not counted (sanitizer build)\n", "");
#endif
    }

    // ffmpeg: the same projection on the CPU, the same encoder settings.
    if (wanted("ffmpeg")) {
        const std::string theirs = tmp + "/ffmpeg.mp4";
        const ChildRun run = runTimed({"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", threads, "-i", clip,
                                       "-filter_threads", threads, "-vf", "v360=dfisheye:e:ih_fov=190:iv_fov=190",
                                       "-c:v", "libx264", "-threads", threads, "-preset", "veryfast", "-b:v", "20M",
                                       "-g", "120", "-c:a", "aac", "-ar", "44100", "-ac", "2", theirs},
                                      "/dev/null", tmp + "/ffmpeg.err");
        if (run.status != 0) {
            std::fprintf(stderr, "torvane_bench: ffmpeg failed\n");
        }
        report("ffmpeg v360=dfisheye:e + libx264", run.wall, clipSeconds, clipFrames, framesOf(theirs), run.cpu,
               run.rssKb, run.faults);
        noteSound("ffmpeg", theirs);
    }
    // libtorvane.so in this process, last: the programs above are started
    // while this process is still small, so their peak memory is their own.
    if (wanted("library")) {
        std::atomic<int> framesIn{0};
        // From the 30th picture on (start-up done) to the last one.
        long firstCalls = 0, firstLarge = 0, lastCalls = 0, lastLarge = 0;
        int lastPicture = 0;
        auto* delegate = new VideoStitchDelegate();
        delegate->videoStitchState = [&](int64_t, int64_t) {
            const int n = ++framesIn;
#ifdef KV_ALLOC_COUNT_LIB
            if (n == 30) {
                kv_alloc_counts(&firstCalls, &firstLarge);
            } else if (n > 30) {
                kv_alloc_counts(&lastCalls, &lastLarge);
                lastPicture = n;
            }
#endif
        };
        const std::string ours = tmp + "/torvane.mp4";
        rusage before{}, after{};
        double wall = 0.0;
        {
            Torvane t;
            t.input_path = clip.c_str();
            t.output_path = ours.c_str();
            t.pano_width = t.view_width = width;
            t.pano_height = t.view_height = height;
            t.mode = torvane::modeOf(LENS_MODEL_DUAL);
            t.calibration = calibration.c_str();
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
               after.ru_maxrss, after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt);
        noteSound("libtorvane", ours);
        if (lastPicture > 30) {
            reportAllocations(static_cast<double>(lastCalls - firstCalls) / (lastPicture - 30),
                              static_cast<double>(lastLarge - firstLarge) / (lastPicture - 30));
        } else {
            std::printf("%-34s allocations not counted%s\n", "",
#ifdef KV_ALLOC_COUNT_LIB
                        " (fewer than 31 pictures)"
#else
                        " (sanitizer build)"
#endif
            );
        }
    }

    std::printf("sound kept:%s of %.2f s\n", sound.c_str(), clipSeconds);
    std::printf("goal: the Converter runs faster than real time (above 1x) with every frame in\n");
    std::system(("rm -rf '" + tmp + "'").c_str());
    return 0;
}
