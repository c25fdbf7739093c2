#include "panoplayer/PixelPanoPlayer.h"

#include <GL/glew.h>

#include <cstring>

namespace KavoPanoPlayer {

PixelPanoPlayer::PixelPanoPlayer() : PanoPlayer(2), pixelPlugin_(new PixelPlugin()) {}

PixelPanoPlayer::~PixelPanoPlayer() { delete pixelPlugin_; }

Plugin* PixelPanoPlayer::createPlugin(PanoPlayerOption, std::vector<PluginOption>) { return pixelPlugin_; }

PixelPlugin* PixelPanoPlayer::getPixelPlugin() { return pixelPlugin_; }

CapturePixelPanoPlayer::CapturePixelPanoPlayer() : packBuffers_(new uint32_t[2]{0, 0}) {}

// The pack buffers die with the render thread's context (releaseGL on that
// thread deletes them first); only the names are left to free here.
CapturePixelPanoPlayer::~CapturePixelPanoPlayer() { delete[] packBuffers_; }

void CapturePixelPanoPlayer::onFrameDrawn()
{
    if (captureListener_)
        captureListener_->onCapturePixel();
}

void CapturePixelPanoPlayer::readPixels(int width, int height, void* rgba, bool async)
{
    if (width <= 0 || height <= 0 || !rgba)
        return;
    if (!async) {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return;
    }
    const int32_t bytes = width * height * 4;
    if (packBuffers_[0] == 0 || bytes != readByteCount_) {
        // A new size: buffers of that size, and nothing read into them yet.
        if (packBuffers_[0] == 0)
            glGenBuffers(2, packBuffers_);
        for (int i = 0; i < 2; ++i) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[i]);
            glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        }
        readByteCount_ = bytes;
        packFilled_ = false;
    }
    packIndex_ = (packIndex_ + 1) % 2;
    const int other = (packIndex_ + 1) % 2;
    // A framebuffer object reads from its colour attachment; only the window's own one has a front buffer.
    GLint readFbo = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    if (readFbo == 0)
        glReadBuffer(GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_[packIndex_]);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The first read has no earlier picture: it waits for its own.
    const GLuint source = packFilled_ ? packBuffers_[other] : packBuffers_[packIndex_];
    glBindBuffer(GL_PIXEL_PACK_BUFFER, source);
    if (const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)) {
        std::memcpy(rgba, mapped, static_cast<size_t>(readByteCount_));
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    packFilled_ = true;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void CapturePixelPanoPlayer::releaseGL()
{
    if (packBuffers_[0]) {
        glDeleteBuffers(2, packBuffers_);
        packBuffers_[0] = packBuffers_[1] = 0;
        readByteCount_ = 0;
        packFilled_ = false;
    }
    PixelPanoPlayer::releaseGL();
}

}  // namespace KavoPanoPlayer
