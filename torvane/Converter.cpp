// The export converter: stitches one video or photo through libtorvane.so.
//   Converter <kind> <input> <output> <srcW> <srcW/2> <width> <height>
//             <calibration> <layout> <Mbps> <title> <fps>
// kind "video" or "image"; layout "1" two lenses, "0" one lens, "3" none;
// an empty calibration uses the medium's own. Slots 3, 4 and 11 are not
// needed: the frame rate follows the input. Progress goes to standard error
// as "Export_Progress <percent>" whenever the whole percent changes.
// The output appears at its path only when it is whole: until then it is
// written under another name (or none) in the same folder, so a failed or
// killed run leaves the path as it was.
// Exit codes: 0 done, 2 bad arguments (an output that is the input among
// them), 3 the stitch failed (a failed write, no picture written, or a failed
// step such as an output size the encoder refuses, named on standard error),
// 4 the output could not be put in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

// The same file by any name: symbolic and hard links included.
bool sameFile(const char* a, const char* b)
{
    struct stat sa {}, sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The name of a file written but not yet in place, for the signal handler.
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

// Where the stitcher writes until the output is whole. A video goes into an
// unnamed file in the output's folder, which vanishes with the process
// however it ends; where the file system has no unnamed files, and for a
// photo (whose writer takes the format from the name), into a hidden name
// beside the output, removed on failure and on the usual stop signals.
class StagedOutput {
public:
    ~StagedOutput() { discard(); }

    bool open(const std::string& target, bool unnamed)
    {
        target_ = target;
        // The output replaces the file a link points at, not the link.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        struct stat st {};
        if (::stat(target_.c_str(), &st) == 0) {
            keepMode_ = true;
            mode_ = st.st_mode & 07777;
        }
        const size_t slash = target_.rfind('/');
        folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : target_.substr(0, slash));
        name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        if (unnamed) {
            fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = "/proc/self/fd/" + std::to_string(fd_);
                return setMode();
            }
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                std::fprintf(stderr, "Converter: cannot write in %s: %s\n", folder_.c_str(), std::strerror(errno));
                return false;
            }
        }
        // ".<name>.<random>.<extension>": the extension stays last.
        const size_t dot = name_.rfind('.');
        const std::string suffix = dot == std::string::npos || name_.size() - dot > kSuffixKept ? std::string()
                                                                                               : name_.substr(dot);
        std::string pattern = hiddenStem() + ".XXXXXX" + suffix;
        fd_ = ::mkostemps(&pattern[0], static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd_ < 0) {
            std::fprintf(stderr, "Converter: cannot write in %s: %s\n", folder_.c_str(), std::strerror(errno));
            return false;
        }
        path_ = pattern;
        named_ = true;
        gUnfinished = path_.c_str();
        std::atexit(removeUnfinishedAtExit);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            ::signal(sig, removeUnfinished);
        }
        return setMode();
    }

    // What the stitcher writes to.
    const std::string& path() const { return path_; }

    // Makes sure every byte is on disk, then puts the file at the output path.
    bool publish()
    {
        struct stat st {};
        if (::fsync(fd_) != 0 || ::fstat(fd_, &st) != 0) {
            std::fprintf(stderr, "Converter: the output could not be written whole: %s\n", std::strerror(errno));
            return false;
        }
        if (st.st_size <= 0) {
            std::fprintf(stderr, "Converter: the output is empty\n");
            return false;
        }
        if (named_) {
            if (::rename(path_.c_str(), target_.c_str()) != 0) {
                std::fprintf(stderr, "Converter: cannot put the output in place: %s\n", std::strerror(errno));
                return false;
            }
            gUnfinished = nullptr;
            named_ = false;
            return true;
        }
        // An unnamed file gets a free name first; renaming it then replaces
        // an earlier output in one step.
        std::random_device seed;
        std::mt19937 pick(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = hiddenStem() + "." + std::to_string(pick() % 1000000000u) + ".part";
            if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST) {
                    continue;
                }
                break;
            }
            if (::rename(name.c_str(), target_.c_str()) != 0) {
                const int why = errno;
                ::unlink(name.c_str());
                errno = why;
                break;
            }
            return true;
        }
        std::fprintf(stderr, "Converter: cannot put the output in place: %s\n", std::strerror(errno));
        return false;
    }

    void discard()
    {
        if (named_) {
            ::unlink(path_.c_str());
            gUnfinished = nullptr;
            named_ = false;
        }
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    // Enough of the output's name to tell what a leftover was, short enough
    // that the hidden name stays within the file system's limit.
    static constexpr size_t kNameKept = 200;
    static constexpr size_t kSuffixKept = 16;
    std::string hiddenStem() const { return folder_ + "/." + name_.substr(0, kNameKept); }

    // A replaced output keeps its permissions; a new one gets the usual ones.
    bool setMode()
    {
        if (!keepMode_) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode_ = 0666 & ~mask;
        }
        if (::fchmod(fd_, mode_) != 0) {
            std::fprintf(stderr, "Converter: cannot set the output's permissions: %s\n", std::strerror(errno));
        }
        return true;
    }

    std::string target_, folder_, name_, path_;
    int fd_ = -1;
    bool named_ = false;
    bool keepMode_ = false;
    mode_t mode_ = 0;
};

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

    const bool stream = std::strncmp(argv[3], "rtmp://", 7) == 0 || std::strncmp(argv[3], "RTMP://", 7) == 0;
    StagedOutput staged;
    if (!stream && !staged.open(argv[3], kind == "video")) {
        return kNoOutput;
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
    torvane.output_path = stream ? argv[3] : staged.path().c_str();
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
    if (!stream && !staged.publish()) {
        std::fprintf(stderr, "Converter: no output at %s\n", argv[3]);
        return kNoOutput;
    }
    progress.report(100);
    return kDone;
}
