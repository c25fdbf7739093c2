// Capture module speed: 300 pictures of 3840x1920 RGBA encoded to H.264 in an
// MP4 through the capture module, beside "ffmpeg -f rawvideo ... -c:v libx264"
// with the same preset, GOP, thread count and bitrate on the same pictures
// (a handful of distinct testsrc2 pictures, repeated). Both profiles.
//
// The machine is shared, so the two sides take turns for a few rounds and the
// best round of each counts.
//
//   capture_bench [frames] [player|stitch|both] [rounds]
#include "panostitch/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kWidth = 3840, kHeight = 1920, kFps = 30, kBitrate = 20000, kDistinct = 8;
// One picture is 3840 * 1920 * 4 = 29,491,200 bytes, so the eight distinct ones take 225 MiB in
// memory and as much on disk.
const size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Pairs a capture profile with ffmpeg arguments meant to request the same encoding. The two are
// matched by hand: a change to a profile's settings must be repeated in its argument string, or
// the ratio compares different work.
struct Profile {
    const char *name;
    capture_profile profile;
    const char *ffmpeg_args; // the same encoder settings the profile uses
};

// Returns the seconds from before capture_open until after capture_close, or -1 when opening
// fails. Including the close counts whatever work is left to finish the file, just as ffmpeg's
// time runs until its process exits.
double run_capture(const Profile &p, const std::vector<uint8_t> &frames, int count, const std::string &out) {
    capture_context ctx{};
    std::snprintf(ctx.url, sizeof ctx.url, "%s", out.c_str());
    std::snprintf(ctx.format_name, sizeof ctx.format_name, "mp4");
    ctx.input_width = ctx.output_width = kWidth;
    ctx.input_height = ctx.output_height = kHeight;
    ctx.bitrate = kBitrate;
    ctx.fps = kFps;
    ctx.input_pixel_format = AV_PIX_FMT_RGBA;
    const auto t0 = std::chrono::steady_clock::now();
    if (!capture_open(&ctx, p.profile)) {
        std::fprintf(stderr, "capture_open failed\n");
        return -1.0;
    }
    capture_video_frame f{};
    // Bytes per row without padding, 3840 * 4 = 15360, matching the raw file's layout.
    f.linesize[0] = kWidth * 4;
    for (int i = 0; i < count; ++i) {
        // Steps through the eight pictures in a circle, so picture 8 uses the data of picture 0.
        // The cast only satisfies the field's non-const type.
        f.data[0] = const_cast<uint8_t *>(frames.data()) + (i % kDistinct) * kFrameBytes;
        // Timestamps start at 1 and rise by one per picture, even when the picture data repeats.
        f.timestamp = static_cast<uint64_t>(i + 1);
        receive_video(&ctx.output, &f);
    }
    capture_close(&ctx);
    return seconds_since(t0);
}

// Returns the wall time of a whole ffmpeg run, process start included, or -1 on a nonzero status.
// The raw file holds only eight pictures, so it is looped without end and -frames:v stops the run
// at the wanted count. Size, frame rate and bitrate come from the constants run_capture uses.
double run_ffmpeg(const Profile &p, const std::string &raw, int count, const std::string &out) {
    const std::string cmd =
        "ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
        " -framerate " + std::to_string(kFps) + " -stream_loop -1 -i '" + raw + "' -frames:v " +
        std::to_string(count) +
        " -vf scale=out_range=pc:out_color_matrix=bt709:flags=bicubic -pix_fmt yuv420p"
        " -color_range pc -colorspace bt709 -c:v libx264 " +
        p.ffmpeg_args + " -b:v " + std::to_string(kBitrate) + "k -an '" + out + "'";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", cmd.c_str());
        return -1.0;
    }
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    const std::string which = argc > 2 ? argv[2] : "both";
    // At least one round, since otherwise no time would be measured.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    av_log_set_level(AV_LOG_FATAL);

    // A writable array, because mkdtemp replaces the X characters in place.
    char dir_template[] = "/tmp/capture_bench.XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    const std::string dir = dir_template;
    const std::string raw = dir + "/frames.rgba";

    // The same pictures for both sides: testsrc2, kept in memory for ours and
    // read from the page cache by ffmpeg.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + ":rate=30 -frames:v " + std::to_string(kDistinct) +
                             " -pix_fmt rgba -f rawvideo '" + raw + "'";
    if (std::system(make.c_str()) != 0) return 1;
    std::vector<uint8_t> frames(kFrameBytes * kDistinct);
    std::ifstream in(raw, std::ios::binary);
    // A short read fails too, so a raw file with fewer than eight pictures ends the run here.
    if (!in.read(reinterpret_cast<char *>(frames.data()), static_cast<std::streamsize>(frames.size()))) return 1;

    const Profile profiles[] = {
        {"player (ultrafast, main, GOP 5, 2 threads)", CAPTURE_PROFILE_PLAYER,
         "-preset ultrafast -profile:v main -g 5 -threads 2"},
        {"stitch (veryfast, GOP 120, automatic threads)", CAPTURE_PROFILE_STITCH, "-preset veryfast -g 120"},
    };
    std::printf("capture_bench: %d frames of %dx%d RGBA, %d kbit/s, best of %d rounds\n", count, kWidth, kHeight,
                kBitrate, rounds);
    for (const Profile &p : profiles) {
        // Compares only as many characters as the argument has, so "stitch" matches the name
        // "stitch (veryfast, ...)".
        if (which != "both" && which != std::string(p.name).substr(0, which.size())) continue;
        // Larger than any plausible run, so the first round replaces both values.
        double ours = 1e9, theirs = 1e9;
        for (int r = 0; r < rounds; ++r) {
            const double a = run_capture(p, frames, count, dir + "/capture.mp4");
            const double b = run_ffmpeg(p, raw, count, dir + "/ffmpeg.mp4");
            // A failed side gives -1, which must not reach the minimum below, where it would win
            // as the best time.
            if (a <= 0 || b <= 0) return 1;
            ours = std::min(ours, a);
            theirs = std::min(theirs, b);
        }
        // Speed comes from the shortest time: 300 pictures in 10 s are 30 fps. A ratio above 1
        // means the capture module was faster.
        const double ours_fps = count / ours, theirs_fps = count / theirs;
        std::printf("%s\n  capture module: %7.2f fps (%.2f s)\n  ffmpeg libx264: %7.2f fps (%.2f s)\n"
                    "  ratio capture/ffmpeg: %.3f\n",
                    p.name, ours_fps, ours, theirs_fps, theirs, ours_fps / theirs_fps);
    }
    // The files go first because rmdir removes only an empty folder.
    std::remove((dir + "/capture.mp4").c_str());
    std::remove((dir + "/ffmpeg.mp4").c_str());
    std::remove(raw.c_str());
    rmdir(dir.c_str());
    return 0;
}
