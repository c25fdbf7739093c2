// FFmpeg utility routines: cut a clip by time without re-encoding, copy a
// file into a new container with metadata entries set, decode the first
// key frame of a file or stream under a read time-out, and decode
// thumbnails at a list of times or at a fixed interval. Each routine opens,
// works and closes within one call and prints its diagnostics on standard
// output or standard error. Not reentrant: the time-out window and the
// thumbnail flags are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

// Times for ffmpegUtils_videoGetThumbByTimes (caller-owned).
struct ThumbTimes {
    int32_t mode;    // 1 interval (times[0] is the interval), 0 list
    int64_t* times;  // milliseconds in; microseconds on return
    int32_t count;   // entries of times; set by the routine in interval mode
};

enum : int32_t {
    THUMB_MODE_LIST = 0,
    THUMB_MODE_INTERVAL = 1,
};

// One thumbnail: context, the tag of this time, the requested time in ms,
// width, height, pixels (owned by the routine, overwritten by the next
// thumbnail) and their size in bytes.
typedef void (*ThumbCallback)(int32_t context, int32_t tag, int64_t timeMs, int32_t width, int32_t height,
                              uint8_t* pixels, int32_t size);

char* ffmpegUtils_errorText(char* buffer, size_t size, int error);
double ffmpegUtils_ratio(int32_t numerator, int32_t denominator);
// Interrupt callback of the key-frame read: 1 once the window is 3 s old.
int ffmpegUtils_readTimeoutCallback(void* unused);

// Copies the packets of [startMs, endMs] (by presentation time) into the output.
bool ffmpegUtils_videoCut(const char* inputPath, const char* outputPath, int32_t startMs, int32_t endMs);
int ffmpegUtils_executeCmd();
// 0 on success, 1 on failure. MP4/MOV outputs keep keys of their own
// (written as metadata-item keys).
int ffmpegUtils_remuxWithMetadata(const char* inputPath, const char* outputPath, const char* const* keys,
                                  const char* const* values, int count);

// Decodes up to the first key frame into an RGBA buffer (4 bytes a pixel,
// rows packed) of *width x *height, -1 meaning the stream's own size; the
// sizes used are written back. The buffer (av_malloc) is the caller's, to
// be freed with av_free, whenever *pixels was set. The whole call gives up
// after 3 s.
bool ffmpegUtils_getKeyFrameBitmap(const char* address, uint8_t** pixels, int32_t unused, int32_t* width,
                                   int32_t* height);
// The same, with the address copied into a 128-byte buffer first (a longer
// address is refused).
bool ffmpegUtils_getBitmap(const char* address, uint8_t** pixels, int32_t unused, int32_t* width, int32_t* height);

// Thumbnails of at most maxWidth x maxHeight (-1: no limit; each side is
// capped on its own) in the given AVPixelFormat, one callback each. In
// interval mode times->times is replaced by a new array (av_malloc, the
// caller's afterwards) and count set; an interval of 0 or less is refused,
// and a medium of 2^31 microseconds (35.8 minutes) or more gets count 0 and
// no thumbnails.
// tags may be null (the index is passed instead); otherwise it must hold an
// entry for every delivered time, which maxCount bounds. False when opening
// failed or a packet read failed; thumbnails delivered before then stand.
bool ffmpegUtils_videoGetThumbByTimes(const char* address, int32_t maxWidth, int32_t maxHeight, int32_t pixelFormat,
                                      ThumbTimes* times, const int32_t* tags, int32_t maxCount, int32_t context,
                                      ThumbCallback callback);
bool ffmpegUtils_isThumbFinished();
bool ffmpegUtils_isThumbRunning();
// 0 cancels a running thumbnail job at its next check.
void ffmpegUtils_setThumbRunning(int32_t value);
