// The stitch engine behind PanoStitch: decoded frames go to an offscreen
// capturing player, each drawn picture is read back and handed to the muxer.
#pragma once

#include "panostitch/MediaDecoder.h"
#include "panostitch/Muxer.h"
#include "panostitch/PanoStitch.h"
#include "panoplayer/PixelPanoPlayer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace KavoPanoPlayer {
class GlfwSurface;
}

namespace KavoPanoStitch {

class PanoStitchPrivate : public KavoPanoPlayer::ICapturePixelListener,
                          public KavoMedia::IDecoderListener,
                          public KavoMedia::IMuxerListener {
public:
    PanoStitchPrivate();
    ~PanoStitchPrivate() override;
    PanoStitchPrivate(const PanoStitchPrivate&) = delete;
    PanoStitchPrivate& operator=(const PanoStitchPrivate&) = delete;

    void setListener(IPanoStitchListener* listener) { this->listener = listener; }
    // Takes both; replaces (and deletes) earlier ones.
    void attach(KavoMedia::DecoderBase* decoder, KavoMedia::MuxerBase* muxer);
    void startVideo(StitchParam param);
    void startImage(StitchParam param);
    void stop();
    bool hasStarted() const { return started; }

    void onCapturePixel() override;
    void onDecoderState(int decoderId, int state, std::string message) override;
    void onFrame(int decoderId, const KavoMedia::DecoderFrame* frames, int count) override;
    void onProgress(int decoderId, int64_t current, int64_t total) override;
    void onMuxerState(int state) override;

    // Render pixel format and plane count of a decoder format code.
    static void renderFormatOf(int decoderFormat, int* renderFormat, int* planeCount);
    // Device model of the render set-up for a stitch view mode (a layout code).
    static int deviceModelOf(int viewMode);
    // The longest the engine waits for the render thread to draw one frame.
    static constexpr int kDrawWaitMs = 20000;

private:
    void start(StitchParam param, bool isVideo);
    void prepared();
    void ended();
    // Reports the stitch's one result; later ones are dropped.
    void report(int state, const std::string& message);
    // Waits until every pushed frame was captured; false when the render thread stalled.
    bool waitAllCaptured(std::unique_lock<std::mutex>& lock);

    StitchParam* param;
    IPanoStitchListener* listener = nullptr;
    KavoPanoPlayer::GlfwSurface* surface;
    KavoPanoPlayer::CapturePixelPanoPlayer* player;
    KavoPanoPlayer::PixelPlugin* pixelPlugin;
    std::vector<uint8_t> picture;  // RGBA read-back when the muxer has no room of its own
    KavoMedia::DecoderBase* decoder = nullptr;
    KavoMedia::MuxerBase* muxer = nullptr;
    KavoPanoPlayer::PluginFrame frames[4];
    int planeCount = 0;
    bool isVideo = false;
    bool started = false;
    bool surfaceRunning = false;

    std::mutex lock;
    std::condition_variable cond;
    int64_t pushed = 0;    // frames handed to the player
    int64_t captured = 0;  // of them, drawn and read back
    bool endHandled = false;
    bool resultReported = false;
    int lastPercent = -1;
};

}  // namespace KavoPanoStitch
