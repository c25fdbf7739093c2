// Players fed by their host through a pixel plugin, and one that reads each
// drawn picture back for the host (the stitch pipeline's offscreen player).
#pragma once

#include <cstdint>

#include "panoplayer/PanoPlayer.h"
#include "panoplayer/PixelPlugin.h"

namespace KavoPanoPlayer {

// Told after each picture the capturing player drew, on its render thread
// with the player's exchange lock held: read the picture, do not call back
// into the player's locked operations.
class ICapturePixelListener {
public:
    virtual ~ICapturePixelListener() = default;
    virtual void onCapturePixel() = 0;
};

class PixelPanoPlayer : public PanoPlayer {
public:
    PixelPanoPlayer();
    ~PixelPanoPlayer() override;

    // Every request is served by the one pixel plugin.
    Plugin* createPlugin(PanoPlayerOption option, std::vector<PluginOption> options) override;
    virtual PixelPlugin* getPixelPlugin();

private:
    PixelPlugin* pixelPlugin_;
};

class CapturePixelPanoPlayer : public PixelPanoPlayer {
public:
    CapturePixelPanoPlayer();
    ~CapturePixelPanoPlayer() override;

    void setCaptureListener(ICapturePixelListener* listener) { captureListener_ = listener; }
    void onFrameDrawn() override;

    // Render thread, context current: width x height RGBA bytes from the
    // framebuffer bound for reading, rows bottom to top. Asynchronous reads
    // go through two pixel-pack buffers and return the picture of the
    // previous asynchronous read (the first one returns its own picture).
    void readPixels(int width, int height, void* rgba, bool async);
    using PanoPlayer::readPixels;

    // Render thread: also deletes the pack buffers of this context.
    void releaseGL() override;

private:
    ICapturePixelListener* captureListener_ = nullptr;
    uint32_t* packBuffers_;      // two GL buffer names, 0 until the first asynchronous read
    int32_t readByteCount_ = 0;  // size of each pack buffer
    int32_t packIndex_ = 0;      // the buffer the next read goes into
    bool packFilled_ = false;    // the other buffer holds a picture
};

}  // namespace KavoPanoPlayer
