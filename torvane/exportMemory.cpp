#include "torvane/exportMemory.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace torvane {

namespace {

// The stitch profile's encoder (x264 "veryfast"): 10 pictures of
// look-ahead, 3 B-frames, 1 reference, and 3/2 frame threads per core.
constexpr int kLookahead = 10;
constexpr int kBFrames = 3;
constexpr int kReferences = 1;
constexpr int kMaxEncoderThreads = 128;
// One encoder picture: luma with its three half-pel planes (4 bytes a
// pixel), 4:2:0 chroma, the quarter-size look-ahead planes and the padding
// and per-block tables around them; measured, 6.75 bytes a pixel.
constexpr double kEncoderPictureBytes = 6.75;
// Libraries, GL driver, decoder and sound: the part that does not grow with the size.
constexpr uint64_t kFixedBytes = 256ull << 20;

}  // namespace

uint64_t exportMemoryNeed(int width, int height, int64_t sourcePixels, bool video, int cores)
{
    const double pixels = static_cast<double>(std::max(width, 0)) * std::max(height, 0);
    const double source = static_cast<double>(std::max<int64_t>(sourcePixels, 0));
    // Framebuffer and read-back, 4 bytes a pixel each.
    double bytes = pixels * 8.0;
    if (video) {
        const int threads = std::min(std::max(cores, 1) * 3 / 2, kMaxEncoderThreads);
        const int inFlight = threads + kLookahead + kBFrames + kReferences + 1;
        // The 4:2:0 picture handed to the encoder, then its own pictures.
        bytes += pixels * 1.5 + pixels * kEncoderPictureBytes * inFlight;
        // Decoded source pictures waiting and the lens textures.
        bytes += source * 1.5 * 8;
    } else {
        // The drawn picture as BGR and its encoded file; the source as read
        // (BGR) and as 4:2:0 planes.
        bytes += pixels * 4.0 + source * 4.5;
    }
    return kFixedBytes + static_cast<uint64_t>(bytes);
}

uint64_t availableMemoryOf(const std::string& meminfo)
{
    std::istringstream lines(meminfo);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) {
            return static_cast<uint64_t>(kb) * 1024;
        }
    }
    return 0;
}

uint64_t availableMemory()
{
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    return availableMemoryOf(text.str());
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

std::string memoryRefusal(int width, int height, uint64_t need, uint64_t available)
{
    // Unknown available memory refuses nothing.
    if (available == 0 || need <= available) {
        return std::string();
    }
    char why[200];
    std::snprintf(why, sizeof why,
                  "output size %d x %d needs about %llu MB of memory, but only %llu MB are available", width, height,
                  static_cast<unsigned long long>(need >> 20), static_cast<unsigned long long>(available >> 20));
    return why;
}

}  // namespace torvane
