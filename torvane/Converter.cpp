// The export converter: stitches one video or photo through libtorvane.so.
//   Converter <kind> <input> <output> <srcW> <srcW/2> <width> <height>
//             <calibration> <layout> <Mbps> <title> <fps>
// kind "video" or "image"; layout the export's lens layout code
// (LENS_LAYOUT_CODE_*): "1" two lenses, "0" one lens, "3" none;
// an empty calibration uses the medium's own. Slots 3, 4 and 11 are not
// needed: each picture keeps its own time from the input. Progress goes to
// standard error as "Export_Progress <percent>" whenever the whole percent
// rises, counted in the input's pictures; 100 comes only when the output is
// written whole.
// A caller that publishes the result itself (the player, which tags it
// first) hands an open regular file in KAVOPLAY_OUTPUT_FD: the output goes
// into that file and nothing is written at the output path, whose name only
// gives the photo's format. Without it, the output appears at its path only
// when whole: a video is written into an unnamed file in the same folder, a
// photo is encoded in memory and written the same way, so a failed or killed
// run leaves the path as it was.
// Exit codes: 0 done, 2 bad arguments (an output that is the input among
// them, a handed descriptor that is no writable file), 3 the stitch failed
// (a failed write, no picture written, an input that ended early, no usable
// lens calibration, or a failed step such as an output size that cannot be
// made or would not fit the machine's memory, named on standard error), 4 the
// output could not be put in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Torvane.h"
#include "base/StagedFile.h"
#include "lens/lensModels.h"
#include "torvane/TorvaneModes.h"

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

// The layout slot holds the export's layout code in plain decimal; Torvane
// takes it as its own mode number. Four lenses have a code but no mode.
bool readLayout(const std::string& text, int* mode)
{
    errno = 0;
    char* end = nullptr;
    const long code = std::strtol(text.c_str(), &end, 10);
    lensModelKind lens;
    if (errno != 0 || end == text.c_str() || *end != '\0' || std::to_string(code) != text ||
        code != static_cast<int32_t>(code) || !lensModelKind_ofLayoutCode(static_cast<int32_t>(code), &lens)) {
        return false;
    }
    *mode = torvane::modeOf(lens);
    return *mode >= 0;
}

int badArguments(const char* why)
{
    std::fprintf(stderr, "Converter: %s\n", why);
    std::fprintf(stderr,
                 "usage: Converter video|image <input> <output> <srcW> <srcW/2> <width> <height> <calibration> "
                 "1|0|3 <Mbps> <title> <fps>\n");
    return kBadArguments;
}

// Whole percents, rising only.
class Progress {
public:
    void report(int percent)
    {
        percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        int last = last_.load();
        if (percent > last && last_.compare_exchange_strong(last, percent)) {
            std::fprintf(stderr, "Export_Progress %d\n", percent);
            std::fflush(stderr);
        }
    }

private:
    std::atomic<int> last_{-1};
};

// The same file by any name: symbolic and hard links included.
bool sameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The descriptor named in KAVOPLAY_OUTPUT_FD: -1 when none is named, -2 when
// the text names no open regular file that can be written.
int handedOutput()
{
    const char* text = std::getenv("KAVOPLAY_OUTPUT_FD");
    if (!text) {
        return -1;
    }
    errno = 0;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    struct stat st {};
    if (errno != 0 || end == text || *end != '\0' || fd < 3 || fd > INT_MAX || ::fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
        return -2;
    }
    const int mode = ::fcntl(static_cast<int>(fd), F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
        return -2;
    }
    return static_cast<int>(fd);
}

bool isFile(const char* path, int fd)
{
    struct stat sa {}, sb {};
    return ::stat(path, &sa) == 0 && ::fstat(fd, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The whole file at `path` into the handed file, which holds nothing else
// afterwards; every byte on disk before it counts as written.
bool copyInto(const char* path, int fd)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (in >= 0) {
            ::close(in);
        }
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t at = 0; ok && at < n;) {
            const ssize_t w = ::write(fd, buffer.data() + at, static_cast<size_t>(n - at));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            ok = w > 0;
            at += w > 0 ? w : 0;
        }
        if (!ok) {
            break;
        }
    }
    ::close(in);
    return ok && ::fsync(fd) == 0;
}

// The hidden name of a video written but not yet in place (only where the
// file system has no unnamed files), for the signal handler.
const char* volatile gUnfinished = nullptr;

void removeUnfinished(int sig)
{
    if (const char* path = gUnfinished) {
        ::unlink(path);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// The stitcher ends the process itself when it has no display.
void removeUnfinishedAtExit()
{
    if (const char* path = gUnfinished) {
        ::unlink(path);
    }
}

void removeOnStop(const StagedFile& staged)
{
    if (!staged.named()) {
        return;
    }
    gUnfinished = staged.path().c_str();
    std::atexit(removeUnfinishedAtExit);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        ::signal(sig, removeUnfinished);
    }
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
    // Writing the output would destroy the input it is read from.
    if (sameFile(argv[2], argv[3])) {
        return badArguments("the output is the input file");
    }
    const int handed = handedOutput();
    if (handed == -2) {
        return badArguments("KAVOPLAY_OUTPUT_FD must name an open file that can be written");
    }
    if (handed >= 0 && isFile(argv[2], handed)) {
        return badArguments("the output is the input file");
    }

    // A video is staged here, or written into the handed file; a photo is
    // encoded whole in memory and staged by the stitcher as it is written,
    // beside the output under a hidden name when it goes into a handed file
    // (the name's extension gives the format).
    const bool stream = std::strncmp(argv[3], "rtmp://", 7) == 0 || std::strncmp(argv[3], "RTMP://", 7) == 0;
    const bool staging = !stream && (kind == "video" || handed >= 0);
    StagedFile staged;
    std::string handedPath;
    if (handed >= 0 && kind == "video") {
        if (::ftruncate(handed, 0) != 0) {
            std::fprintf(stderr, "Converter: cannot write the handed output: %s\n", std::strerror(errno));
            return kNoOutput;
        }
        handedPath = "/proc/self/fd/" + std::to_string(handed);
    } else if (staging) {
        if (!staged.open(argv[3], handed < 0)) {
            std::fprintf(stderr, "Converter: %s\n", staged.error().c_str());
            return kNoOutput;
        }
        removeOnStop(staged);
    }

    Progress progress;
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    auto* delegate = new VideoStitchDelegate();
    // The share of the input's pictures done; more pictures than the input
    // counted hold the bar just short of the end, which comes with the
    // output written.
    delegate->videoStitchState = [&progress](int64_t done, int64_t total) {
        if (total > 0 && done >= 0) {
            progress.report(static_cast<int>(std::min<int64_t>(done * 100 / total, 99)));
        }
    };
    delegate->videoStitchEnd = [&ended] { ended = true; };
    delegate->videoStitchError = [&failed](int code, std::string text) {
        std::fprintf(stderr, "Converter: stitch error %d: %s\n", code, text.c_str());
        failed = true;
    };

    Torvane torvane;
    torvane.input_path = argv[2];
    torvane.output_path = !handedPath.empty() ? handedPath.c_str() : (staging ? staged.path().c_str() : argv[3]);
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
    if (handed >= 0) {
        // The caller publishes: the output goes no further than its file.
        const bool written = kind == "video" ? ::fsync(handed) == 0 : copyInto(staged.path().c_str(), handed);
        staged.discard();
        gUnfinished = nullptr;
        if (!written) {
            std::fprintf(stderr, "Converter: cannot write the handed output: %s\n", std::strerror(errno));
            return kNoOutput;
        }
        progress.report(100);
        return kDone;
    }
    if (staging) {
        const bool published = staged.publish();
        gUnfinished = nullptr;
        if (!published) {
            std::fprintf(stderr, "Converter: %s\nConverter: no output at %s\n", staged.error().c_str(), argv[3]);
            return kNoOutput;
        }
    }
    progress.report(100);
    return kDone;
}
