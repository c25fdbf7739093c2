#include "torvane/TorvaneEngine.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "base/Logger.h"
#include "Torvane.h"
#include "platform/kv_picture.h"
#include "platform/kv_userpaths.h"
#include "base/StagedFile.h"
#include "torvane/exportMemory.h"

namespace {

const size_t kLogMaxBytes = 8u << 20;
const size_t kLogKeepBytes = 4u << 20;

std::mutex gWindowLock;  // GLFW's set-up belongs to one thread at a time

void glfwError(int, const char* description)
{
    av_log(nullptr, AV_LOG_ERROR, "Error: %s\n", description);
}

// Creates every folder above the file at path.
bool makeFolders(const std::string& path)
{
    for (size_t at = 1; at != std::string::npos && at < path.size(); at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

void frameEntry(capture_frame* frame, void* opaque)
{
    static_cast<TorvaneEngine*>(opaque)->setFrameCallBack(frame);
}

void endEntry(void* opaque)
{
    static_cast<TorvaneEngine*>(opaque)->endFrameCallBack();
}

void calibrationEntry(void* opaque, uint8_t* picture, int width, int height, int bpp, char* text)
{
    static_cast<TorvaneEngine*>(opaque)->requestCalibration(picture, width, height, bpp, text);
}

// False when the text did not fit and was cut.
bool copyText(char* out, size_t size, const char* text)
{
    const int n = std::snprintf(out, size, "%s", text ? text : "");
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

void forwardFfmpegLog(void* context, int level, const char* format, va_list args)
{
    static int printPrefix = 1;
    char line[1024];
    av_log_format_line(context, level, format, args, line, sizeof line, &printPrefix);
    if (line[0] == '[') {
        return;
    }
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) {
        line[--n] = '\0';
    }
    Logger::debugf("%s", line);
}

std::string TorvaneEngine::logFilePath()
{
    const char* profile = std::getenv("USERPROFILE");
    if (!profile || !*profile) {
        profile = std::getenv("HOME");
    }
    return std::string(profile ? profile : ".") + kvplatform::kTorvaneLogBelowHome;
}

TorvaneEngine::TorvaneEngine() : renderer(new re_opengl_renderer())
{
    const std::string path = logFilePath();
    makeFolders(path);
    // Every run appends at debug level: keep the last few megabytes only.
    Logger::setSizeLimit(kLogMaxBytes, kLogKeepBytes);
    Logger::initialise(path);
    Logger::setLevel(LOG_LEVEL_DEBUG);
    av_log_set_callback(forwardFfmpegLog);
}

TorvaneEngine::~TorvaneEngine()
{
    captureplay_close(&cp_);
    captureplay_free(&cp_);
    if (window) {
        glfwMakeContextCurrent(window);
        freeRenderer(renderer.get());
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
        // GLFW stays initialised: terminating it unloads the GL driver,
        // which later engines of the process would load again.
    }
}

void TorvaneEngine::setUp()
{
    captureplay_close(&cp_);
    captureplay_free(&cp_);
    std::memset(renderer.get(), 0, sizeof(re_opengl_renderer));
    std::memset(&cp_, 0, sizeof cp_);

    cp_.input = input_path;
    cp_.user_data = this;
    cp_.frame_callback = frameEntry;
    cp_.end_callback = endEntry;
    capture_context& c = cp_.capture;
    c.fps = 30;
    c.input_width = view_width;
    c.input_height = view_height;
    c.output_width = pano_width;
    c.output_height = pano_height;
    c.bitrate = bitrate;
    outputFits = copyText(c.url, sizeof c.url, output_path);
    copyText(c.format_name, sizeof c.format_name, "mp4");
    copyText(c.title, sizeof c.title, title);
    c.readback_x = 0;
    c.readback_y = 0;
    cp_.input_is_decoded = mode == LENS_MODEL_EQUIRECT;
    cp_.log_level = 1;
    cp_.log_callback = forwardFfmpegLog;

    re_opengl_renderer* r = renderer.get();
    r->mode = mode;
    r->view_width = view_width;
    r->view_height = view_height;
    r->calibration.userData = this;
    r->calibration.callback = calibrationEntry;

    {
        std::lock_guard<std::mutex> guard(gWindowLock);
        glfwSetErrorCallback(glfwError);
        if (!glfwInit()) {
            std::exit(1);
        }
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(300, 200, "", nullptr, nullptr);
        if (!window) {
            glfwTerminate();
            std::exit(1);
        }
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError();  // GLEW's probe may leave one behind
    glfwSwapInterval(1);

    // A size this machine cannot draw is refused, never made smaller: the
    // output would not be what was asked for.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    sizeRefused.clear();
    if (r->view_width > maxSize || r->view_height > maxSize || pano_width > maxSize || pano_height > maxSize) {
        char why[160];
        std::snprintf(why, sizeof why, "output size %d x %d is larger than this machine can draw (%d x %d)",
                      pano_width, pano_height, static_cast<int>(maxSize), static_cast<int>(maxSize));
        sizeRefused = why;
        av_log(nullptr, AV_LOG_ERROR, "renderer.view_w %d view_h %d maxsize %d: refused\n", r->view_width,
               r->view_height, maxSize);
    }
    initRenderer(r);
    // Another thread may run the stitch.
    glfwMakeContextCurrent(nullptr);
}

void TorvaneEngine::reportError(int code, const char* text)
{
    if (video_delegate_ && video_delegate_->videoStitchError) {
        video_delegate_->videoStitchError(code, text);
    }
}

// A size the GL driver cannot draw, or whose buffers would not fit the
// machine's memory, is refused before any work.
bool TorvaneEngine::refuseSize(bool video)
{
    if (sizeRefused.empty()) {
        // The source is not open yet: it is taken as about its output's size.
        const int64_t source = static_cast<int64_t>(pano_width) * pano_height;
        const uint64_t need = torvane::exportMemoryNeed(pano_width, pano_height, source, video, torvane::usableCores());
        const uint64_t available = torvane::availableMemory();
        Logger::debugf("Torvane: %d x %d needs about %llu MB, %llu MB available", pano_width, pano_height,
                       static_cast<unsigned long long>(need >> 20), static_cast<unsigned long long>(available >> 20));
        sizeRefused = torvane::memoryRefusal(pano_width, pano_height, need, available);
        if (!sizeRefused.empty()) {
            av_log(nullptr, AV_LOG_ERROR, "%s: refused\n", sizeRefused.c_str());
        }
    }
    if (!sizeRefused.empty()) {
        reportError(-4, sizeRefused.c_str());
        return true;
    }
    return false;
}

void TorvaneEngine::stitch()
{
    Logger::debugf("Torvane::Stitch()");
    if (stopRequested) {
        // One engine serves one run; the earlier output stays as it is.
        Logger::debugf("Torvane::Stitch() :   already stitched, nothing to do");
        return;
    }
    if (refuseSize(true)) {
        return;
    }
    if (!outputFits) {
        // Cut to the buffer it would name another file.
        av_log(nullptr, AV_LOG_ERROR, "Stitch: output path too long (%zu bytes)\n", std::strlen(output_path));
        reportError(-2, "output path too long");
        return;
    }
    mediaInfo = captureplay_open(&cp_);
    Logger::debugf("Torvane::Stitch() :   captureplay_open(&cp_)");
    if (mediaInfo.width < 1) {
        captureplay_close(&cp_);
        if (cp_.output_failed) {
            // The input is fine: say what went wrong with the output.
            av_log(nullptr, AV_LOG_ERROR, "open output fail: %s\n", cp_.capture.failure);
            reportError(-3, (std::string("open output fail: ") + cp_.capture.failure).c_str());
        } else {
            reportError(-1, "open file fail");
        }
        return;
    }
    parseCalibration(renderer.get(), calibration ? calibration : mediaInfo.original_format);

    Logger::debugf("Torvane::Stitch() :   get in while!");
    for (;;) {
        std::unique_lock<std::mutex> lk(lock);
        while (!frameReady && !stopRequested) {
            Logger::debugf("Torvane::Stitch() :   condNonEmpty_.wait(lock);");
            condNonEmpty_.wait(lk);
        }
        if (stopRequested) {
            lk.unlock();
            condConsumed_.notify_all();
            Logger::debugf("Torvane::Stitch() :   start captureplay_close(&cp_);");
            captureplay_close(&cp_);
            Logger::debugf("Torvane::Stitch() :   end captureplay_close(&cp_);");
            if (glfwGetCurrentContext() == window) {
                glfwMakeContextCurrent(nullptr);
            }
            return;
        }
        Logger::debugf("Torvane::Stitch() :   end ;");
        frameReady = false;
        stitchOneFrame(currentFrame);
        if (!lensUsable()) {
            // Nothing was drawn: every picture would be black. The run ends
            // here as a failure.
            currentFrame = nullptr;
            stopRequested = true;
            lk.unlock();
            condConsumed_.notify_all();
            reportLensMissing();
            captureplay_close(&cp_);
            if (glfwGetCurrentContext() == window) {
                glfwMakeContextCurrent(nullptr);
            }
            return;
        }
        ++picturesDone;
        if (video_delegate_ && video_delegate_->videoStitchState) {
            int64_t done = 0, total = 0;
            workDone(currentFrame, &done, &total);
            video_delegate_->videoStitchState(done, total);
            Logger::debugf("video_delegate_->videoStitchState %lld, %lld", static_cast<long long>(done),
                           static_cast<long long>(total));
        }
        currentFrame = nullptr;
        frameConsumed = true;
        lk.unlock();
        condConsumed_.notify_all();
    }
}

// The work done against the work there is: the pictures stitched against
// the stream's pictures; where the container does not count them, the
// picture's time from the stream's own start against the stream's own
// length. Neither a late start, a container or sound longer than the
// pictures nor a pause in the timestamps moves the measure.
void TorvaneEngine::workDone(const capture_frame* frame, int64_t* done, int64_t* total) const
{
    if (mediaInfo.frame_count > 0) {
        *done = picturesDone;
        *total = mediaInfo.frame_count;
        return;
    }
    *done = frame->timestamp / 1000 - mediaInfo.video_start;
    *total = mediaInfo.video_duration > 0 ? mediaInfo.video_duration : mediaInfo.duration;
}

void TorvaneEngine::stitchOneFrame(capture_frame* frame)
{
    if (mode == LENS_MODEL_EQUIRECT) {
        convertPlainFrame(frame);
        return;
    }
    if (glfwGetCurrentContext() != window) {
        glfwMakeContextCurrent(window);
    }
    uploadFrame(renderer.get(), frame);
    if (!lensUsable()) {
        return;
    }
    drawFrame(renderer.get());
    countAndPushFrame(&cp_, frame->timestamp);
}

bool TorvaneEngine::lensUsable() const
{
    return mode == LENS_MODEL_EQUIRECT || renderer->calibrationUsable;
}

void TorvaneEngine::reportLensMissing()
{
    const char* why = renderer->calibration.rejected;
    const std::string text = std::string("no usable lens calibration") + (*why ? ": " : "") + why;
    av_log(nullptr, AV_LOG_ERROR, "Stitch: %s\n", text.c_str());
    reportError(-6, text.c_str());
}

// Mode 1: the decoded picture goes to the encoder unchanged. Its samples
// are not turned into RGB and back, so the output keeps the source's levels.
void TorvaneEngine::convertPlainFrame(const capture_frame* f)
{
    if (f->width != cp_.capture.input_width || f->height != cp_.capture.input_height) {
        av_log(nullptr, AV_LOG_ERROR, "frame %dx%d does not match the output's input %dx%d: skipped\n", f->width,
               f->height, cp_.capture.input_width, cp_.capture.input_height);
        return;
    }
    captureplay_push_planes(&cp_, f);
}

void TorvaneEngine::setFrameCallBack(capture_frame* frame)
{
    if (!frame) {
        Logger::debugf("Torvane::setFrameCallBack()");
        std::lock_guard<std::mutex> guard(lock);
        stopRequested = true;
        condNonEmpty_.notify_one();
        return;
    }
    std::unique_lock<std::mutex> lk(lock);
    if (stopRequested) {
        return;
    }
    currentFrame = frame;
    frameReady = true;
    frameConsumed = false;
    condNonEmpty_.notify_one();
    // The frame lives on this thread's stack: wait until it is stitched.
    condConsumed_.wait(lk, [this] { return frameConsumed || stopRequested.load(); });
    if (!frameConsumed) {
        currentFrame = nullptr;
        frameReady = false;
    }
}

// Why the input's end came too early: a read that kept failing, or a stream
// that ended far short of the length it states (a sample pointing past the
// end of the file reads as its end). Empty when the input was read whole.
std::string TorvaneEngine::inputShortfall() const
{
    char why[160] = "";
    if (const int error = mediasource_read_error(&cp_.source)) {
        char text[AV_ERROR_MAX_STRING_SIZE] = "";
        av_strerror(error, text, sizeof text);
        std::snprintf(why, sizeof why, "reading the input failed: %s", text);
        return why;
    }
    const char* stream = nullptr;
    int64_t reached = 0, length = 0;
    if (mediasource_ended_short(&cp_.source, &stream, &reached, &length)) {
        std::snprintf(why, sizeof why, "the input's %s ended at %.2f s of %.2f s", stream,
                      static_cast<double>(reached) / 1e9, static_cast<double>(length) / 1e9);
    }
    return why;
}

void TorvaneEngine::endFrameCallBack()
{
    Logger::debugf("Torvane::endFrameCallBack()");
    // Asked before the close frees the input.
    const std::string shortfall = inputShortfall();
    captureplay_close(&cp_);
    if (!shortfall.empty()) {
        av_log(nullptr, AV_LOG_ERROR, "Stitch: %s\n", shortfall.c_str());
        reportError(-5, shortfall.c_str());
    }
    // An output that failed to be written, or holds no picture, is no result.
    const ffmpeg_data& written = cp_.capture.output;
    if (written.write_failed || written.pictures_written < 1) {
        av_log(nullptr, AV_LOG_ERROR, "Stitch: output %s, %lld pictures written\n",
               written.write_failed ? "failed" : "complete", static_cast<long long>(written.pictures_written));
        reportError(-2, written.write_failed ? "write file fail" : "no picture written");
    }
    if (video_delegate_ && video_delegate_->videoStitchEnd) {
        video_delegate_->videoStitchEnd();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(lock);
    stopRequested = true;
    frameReady = true;
    frameConsumed = false;
    condNonEmpty_.notify_one();
}

void TorvaneEngine::requestCalibration(uint8_t* picture, int width, int height, int bytesPerPixel, char* text)
{
    if (video_delegate_ && video_delegate_->videoStitchCalibration) {
        video_delegate_->videoStitchCalibration(picture, width, height, bytesPerPixel, text);
    }
}

void TorvaneEngine::stitchImage()
{
    if (refuseSize(false)) {
        return;
    }
    cv::Mat photo;
    try {
        // The pixels as stored: the lens text describes the sensor's picture,
        // whatever turn an EXIF orientation tag asks a viewer for.
        photo = cv::imread(input_path ? input_path : "", cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
    } catch (const cv::Exception&) {
        photo.release();
    }
    if (photo.empty() || !photo.isContinuous()) {
        av_log(nullptr, AV_LOG_ERROR, "StitchImage: cannot read %s\n", input_path ? input_path : "(null)");
        reportError(-1, "open file fail");
        return;
    }
    const int w = photo.cols;
    const int h = photo.rows;
    uint8_t* planes[4] = {};
    int linesizes[4] = {};
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
    // Rows of exactly the picture's width (the lens calibration request hands
    // the luma rows on as a picture of that width); the planes keep the spare
    // bytes the scaler writes past a row's end.
    if (!sws || av_image_fill_linesizes(linesizes, AV_PIX_FMT_YUV420P, w) < 0 ||
        kv_picture_alloc_lines(planes, linesizes, AV_PIX_FMT_YUV420P, h) < 0) {
        sws_freeContext(sws);
        reportError(-1, "open file fail");
        return;
    }
    // The renderer reads studio-range BT.709: write what it reads.
    sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                             1 << 16, 1 << 16);
    const uint8_t* src[1] = {photo.data};
    const int srcStride[1] = {w * 3};
    sws_scale(sws, src, srcStride, 0, h, planes, linesizes);
    sws_freeContext(sws);

    capture_frame frame{};
    for (int i = 0; i < 3; ++i) {
        frame.data[i] = planes[i];
        frame.linesize[i] = linesizes[i];
    }
    frame.width = w;
    frame.height = h;
    frame.colour = kv_colour{KV_COLOUR_BT709, 0};
    currentFrame = &frame;

    re_opengl_renderer* r = renderer.get();
    parseCalibration(r, calibration);
    glfwMakeContextCurrent(window);
    uploadFrame(r, &frame);
    if (!lensUsable()) {
        glfwMakeContextCurrent(nullptr);
        currentFrame = nullptr;
        av_freep(&planes[0]);
        reportLensMissing();
        return;
    }
    drawFrame(r);

    cv::Mat out(pano_height > 0 ? pano_height : 1, pano_width > 0 ? pano_width : 1, CV_8UC3, cv::Scalar(0, 0, 0));
    const int readW = std::min(pano_width, r->view_width);
    const int readH = std::min(pano_height, r->view_height);
    if (readW > 0 && readH > 0 && r->framebuffer) {
        cv::Mat bgra(readH, readW, CV_8UC4);
        glBindFramebuffer(GL_FRAMEBUFFER, r->framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, readW, readH, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data);
        cv::cvtColor(bgra, out(cv::Rect(0, 0, readW, readH)), cv::COLOR_BGRA2BGR);
    }
    glfwMakeContextCurrent(nullptr);
    currentFrame = nullptr;
    av_freep(&planes[0]);

    if (!writePhoto(out)) {
        av_log(nullptr, AV_LOG_ERROR, "StitchImage: cannot write %s\n", output_path ? output_path : "(null)");
        reportError(-2, "write file fail");
    }
}

// Encoded whole in memory (the format from the output's extension), then
// written under no name and put in place: the path never holds part of it.
bool TorvaneEngine::writePhoto(const cv::Mat& picture)
{
    const std::string path = output_path ? output_path : "";
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return false;
    }
    std::vector<uint8_t> encoded;
    try {
        if (!cv::imencode(path.substr(dot), picture, encoded)) {
            return false;
        }
    } catch (const cv::Exception&) {
        return false;
    }
    StagedFile staged;
    if (!staged.open(path) || !staged.write(encoded.data(), encoded.size()) || !staged.publish()) {
        av_log(nullptr, AV_LOG_ERROR, "StitchImage: %s\n", staged.error().c_str());
        return false;
    }
    return true;
}
