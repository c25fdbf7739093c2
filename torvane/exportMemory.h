// What an export of a given size holds in memory at its peak, and what the
// machine can give it: a size that cannot fit is refused before any work
// instead of driving the machine into swap or the out-of-memory killer.
#pragma once

#include <cstdint>
#include <string>

namespace torvane {

// Bytes held at the peak of a stitch to a width x height picture, from the
// buffers the run allocates: the GL framebuffer and its read-back, the
// encoder's input picture and the frames the H.264 encoder keeps in flight
// (its frame threads, look-ahead, B-frames and reference, with their
// half-pel planes) for a video; the framebuffer, read-back, picture and
// encoded file for a photo. `sourcePixels` is the source picture's size.
uint64_t exportMemoryNeed(int width, int height, int64_t sourcePixels, bool video, int cores);

// "MemAvailable" of a /proc/meminfo text, in bytes; 0 when it is not there.
uint64_t availableMemoryOf(const std::string& meminfo);
// The machine's available memory now (0: unknown).
uint64_t availableMemory();
// The processors this process may run on (what the encoder counts).
int usableCores();

// Empty when the export fits; otherwise why it does not, for the user.
std::string memoryRefusal(int width, int height, uint64_t need, uint64_t available);

}  // namespace torvane
