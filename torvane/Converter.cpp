// The export converter: stitches one video or photo through libtorvane.so.
//   Converter <kind> <input> <output> <srcW> <srcW/2> <width> <height>
//             <calibration> <layout> <Mbps> <title> <fps>
// kind "video" or "image"; layout "1" two lenses, "0" one lens, "3" none;
// an empty calibration uses the medium's own. Slots 3, 4 and 11 are not
// needed: the frame rate follows the input. Progress goes to standard error
// as "Export_Progress <percent>" whenever the whole percent changes.
// Exit codes: 0 done, 2 bad arguments, 3 the stitch failed (the failed step,
// e.g. an output size the encoder refuses, on standard error), 4 no output.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Torvane.h"

namespace {

enum { kDone = 0, kBadArguments = 2, kStitchFailed = 3, kNoOutput = 4 };

bool readPositive(const char* text, int* out)
{
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v <= 0 || v > INT_MAX / 1000) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool readLayout(const std::string& code, int* mode)
{
    if (code == "1") {
        *mode = 0;
    } else if (code == "0") {
        *mode = 2;
    } else if (code == "3") {
        *mode = 1;
    } else {
        return false;
    }
    return true;
}

int badArguments(const char* why)
{
    std::fprintf(stderr, "Converter: %s\n", why);
    std::fprintf(stderr,
                 "usage: Converter video|image <input> <output> <srcW> <srcW/2> <width> <height> <calibration> "
                 "1|0|3 <Mbps> <title> <fps>\n");
    return kBadArguments;
}

class Progress {
public:
    void report(int percent)
    {
        percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        int last = last_.load();
        if (percent != last && last_.compare_exchange_strong(last, percent)) {
            std::fprintf(stderr, "Export_Progress %d\n", percent);
            std::fflush(stderr);
        }
    }

private:
    std::atomic<int> last_{-1};
};

bool fileHasData(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 13) {
        return badArguments("twelve arguments expected");
    }
    const std::string kind = argv[1];
    if (kind != "video" && kind != "image") {
        return badArguments("kind must be \"video\" or \"image\"");
    }
    int width = 0, height = 0, mbps = 0, mode = 0;
    if (!readPositive(argv[6], &width) || !readPositive(argv[7], &height)) {
        return badArguments("width and height must be positive integers");
    }
    if (!readLayout(argv[9], &mode)) {
        return badArguments("layout must be 1, 0 or 3");
    }
    if (!readPositive(argv[10], &mbps)) {
        return badArguments("bit rate must be a positive integer (Mbps)");
    }
    if (!*argv[2] || !*argv[3]) {
        return badArguments("input and output paths must not be empty");
    }

    Progress progress;
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    auto* delegate = new VideoStitchDelegate();
    delegate->videoStitchState = [&progress](int64_t position, int64_t duration) {
        if (duration > 0 && position >= 0 && position <= duration) {
            progress.report(static_cast<int>(position * 100 / duration));
        }
    };
    delegate->videoStitchEnd = [&ended] { ended = true; };
    delegate->videoStitchError = [&failed](int code, std::string text) {
        std::fprintf(stderr, "Converter: stitch error %d: %s\n", code, text.c_str());
        failed = true;
    };

    Torvane torvane;
    torvane.input_path = argv[2];
    torvane.output_path = argv[3];
    torvane.pano_width = torvane.view_width = width;
    torvane.pano_height = torvane.view_height = height;
    torvane.mode = mode;
    torvane.calibration = *argv[8] ? argv[8] : nullptr;
    torvane.bitrate = mbps * 1000;
    torvane.title = argv[11];
    torvane.SetDelegate(delegate);
    torvane.InitGLES2();

    if (kind == "video") {
        torvane.Stitch();
    } else {
        torvane.StitchImage();
    }
    if (failed || (kind == "video" && !ended)) {
        return kStitchFailed;
    }
    const bool stream = std::strncmp(argv[3], "rtmp://", 7) == 0 || std::strncmp(argv[3], "RTMP://", 7) == 0;
    if (!stream && !fileHasData(argv[3])) {
        std::fprintf(stderr, "Converter: no output at %s\n", argv[3]);
        return kNoOutput;
    }
    progress.report(100);
    return kDone;
}
