// Torvane: offline stitching of a two-lens or one-lens camera's video (to an
// H.264 MP4 with AAC sound, or to an FLV stream without sound at an
// "rtmp://" address) or photo (to an image file) into an equirectangular
// picture. The host owns the object, writes its members, hands over a
// delegate, calls InitGLES2 once and then one Stitch or StitchImage.
// std::string and std::function cross this boundary: build the host with
// the same compiler and standard library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#define TORVANE_API __attribute__((visibility("default")))

class TorvaneEngine;

// Four callbacks; an empty member is skipped.
struct VideoStitchDelegate {
    // After every stitched video frame: (work done, work in all): the
    // pictures stitched and the video stream's pictures; where the input
    // does not count its pictures, the picture's time from the stream's
    // start and the stream's length, in microseconds. On the Stitch thread.
    std::function<void(int64_t, int64_t)> videoStitchState;
    // Once, when the input has ended and the output is closed; on a library
    // thread, before Stitch returns.
    std::function<void()> videoStitchEnd;
    // (-1, "open file fail") when the input yields no video or the photo
    // cannot be read, on the calling thread; (-2, ...) when the output
    // cannot be written whole or holds no picture (on a library thread,
    // before videoStitchEnd), or its path is too long for a video output;
    // (-4, ...) when the size asked for is larger than the GL driver can
    // draw, or its buffers would not fit the machine's available memory
    // (nothing is written); (-5, ...) when the input ended early: a read
    // kept failing, or the frames stop far short of the length the input
    // states (before videoStitchEnd); (-6, ...) when a lens mode has no
    // usable calibration (nothing is drawn; the run ends).
    // A file output is made as fast as the input decodes, each picture and
    // its sound at their own times; an "rtmp://" output goes out in real time.
    std::function<void(int, std::string)> videoStitchError;
    // Mode 2 only, when the calibration has no usable radius: (picture of
    // blue-green-red bytes, width, height, 3, 256-byte text buffer). The
    // delegate writes a NUL-terminated "5_" text into the buffer.
    std::function<void(uint8_t*, int, int, int, char*)> videoStitchCalibration;
};

class TORVANE_API Torvane {
public:
    Torvane();
    ~Torvane();
    // Copies every member, the engine and delegate pointers included: only
    // one of the two objects may be destroyed after an engine exists.
    Torvane& operator=(const Torvane& other);

    // Takes ownership (deleted with the engine).
    void SetDelegate(VideoStitchDelegate* delegate);
    // Creates the engine, its hidden window and GL context; ends the process
    // with exit code 1 when no window can be made (e.g. no display).
    void InitGLES2();
    // Stitches the whole input; returns when it has ended or failed to open.
    void Stitch();
    // Stitches one photo into output_path (format from its extension).
    void StitchImage();

    const char* input_path;
    const char* output_path;
    int pano_width;
    int pano_height;
    int view_width;
    int view_height;
    int mode;  // 0 two lenses, 1 no lens correction, 2 one fisheye lens
    const char* calibration;  // NULL: the input's "original_format" metadata
    int reserved;
    int bitrate;  // kbit/s
    TorvaneEngine* engine;
    const char* title;
    VideoStitchDelegate* delegate;
};

extern "C++" TORVANE_API int fnTorvane();
extern TORVANE_API int nTorvane;
