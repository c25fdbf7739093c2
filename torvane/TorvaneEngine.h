// The engine behind Torvane: a hidden GL window, the offline renderer and
// capture play, and the hand-off of each decoded frame from libff's video
// timer thread to the thread that runs Stitch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "torvane/captureplay.h"
#include "torvane/re_opengl.h"

struct GLFWwindow;
namespace cv {
class Mat;
}
struct VideoStitchDelegate;

class TorvaneEngine {
public:
    TorvaneEngine();
    ~TorvaneEngine();
    TorvaneEngine(const TorvaneEngine&) = delete;
    TorvaneEngine& operator=(const TorvaneEngine&) = delete;

    void setUp();
    void stitch();
    void stitchImage();

    // Entries of the media source's threads.
    void setFrameCallBack(capture_frame* frame);
    void endFrameCallBack();
    void requestCalibration(uint8_t* picture, int width, int height, int bytesPerPixel, char* text);

    // Where the log goes: $USERPROFILE or $HOME, then the fixed tail.
    static std::string logFilePath();

    const char* input_path = nullptr;
    const char* output_path = nullptr;
    int pano_width = 0;
    int pano_height = 0;
    int view_width = 0;
    int view_height = 0;
    lensModelKind mode = LENS_MODEL_DUAL;  // the lens form of Torvane::mode
    const char* calibration = nullptr;
    int bitrate = 0;
    const char* title = nullptr;
    VideoStitchDelegate* video_delegate_ = nullptr;

private:
    void stitchOneFrame(capture_frame* frame);
    void convertPlainFrame(const capture_frame* frame);
    bool writePhoto(const cv::Mat& picture);
    bool refuseSize(bool video);
    void workDone(const capture_frame* frame, int64_t* done, int64_t* total) const;
    void reportError(int code, const char* text);
    std::string inputShortfall() const;
    // A lens form that can draw: its calibration was read (always, without lens).
    bool lensUsable() const;
    void reportLensMissing();

    std::unique_ptr<re_opengl_renderer> renderer;
    captureplay_record cp_{};
    mediasource_info mediaInfo{};
    GLFWwindow* window = nullptr;
    bool outputFits = true;  // the output path fits the capture's URL buffer
    std::string sizeRefused;  // why the asked size cannot be drawn; empty when it can
    std::mutex lock;
    std::condition_variable condNonEmpty_;
    std::condition_variable condConsumed_;
    capture_frame* currentFrame = nullptr;
    int64_t picturesDone = 0;  // pictures stitched in this run
    bool frameReady = false;
    bool frameConsumed = false;
    std::atomic<bool> stopRequested{false};
};

// FFmpeg's log lines without a component context go to the logger.
void forwardFfmpegLog(void* context, int level, const char* format, va_list args);
