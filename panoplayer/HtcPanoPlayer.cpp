/*
 * Passes the first picture of a plugin delivery on to the headset renderer once the base player
 * has handled it. Planar 4:2:0 pictures go as borrowed plane pointers; RGBA ones are first scaled
 * and converted into a buffer that is kept from frame to frame. The renderer copies the planes
 * during updateFrame, so the pointers need to hold just for that call.
 */
#include "panoplayer/HtcPanoPlayer.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>

#include "panoplayer/HtcQglRenderer.h"
#include "base/Logger.h"
#include "platform/kv_picture.h"

namespace KavoPanoPlayer {

HtcPanoPlayer::HtcPanoPlayer() = default;

HtcPanoPlayer::~HtcPanoPlayer()
{
    kv_picture_free(convertBuffer_);
    sws_freeContext(scaler_);
}

void HtcPanoPlayer::setHtcMode(int mode)
{
    htcMode_ = mode;
    // The mode reaches the renderer only when setRenderer came first. Turning it off blocks until
    // a submission under way has ended.
    if (renderer_)
        renderer_->setSubmitting(mode == 1);
}

void HtcPanoPlayer::onPluginFrames(PluginFrame* frames, int count)
{
    // The base class comes first and unconditionally, so the desktop view gets its frames whatever
    // the headset mode is.
    PanoPlayer::onPluginFrames(frames, count);
    if (htcMode_ != 1 || !renderer_ || !frames || count < 1)
        return;
    const PluginFrame& f = frames[0];
    HeadsetFrame record{};
    if (f.pixelFormat == RENDER_PIXEL_FORMAT_I420 || f.pixelFormat == RENDER_PIXEL_FORMAT_YV12) {
        if (f.planeCount < 3)
            return;
        // YV12 carries V before U.
        const int u = f.pixelFormat == RENDER_PIXEL_FORMAT_YV12 ? 2 : 1, v = 3 - u;
        record.data[0] = f.data[0], record.linesize[0] = f.lineSize[0];
        record.data[1] = f.data[u], record.linesize[1] = f.lineSize[u];
        record.data[2] = f.data[v], record.linesize[2] = f.lineSize[v];
        record.width = f.width;
        record.height = f.height;
        // The stream's matrix and range, as the view reads them.
        record.colour = mediaColour();
    } else if (f.pixelFormat == RENDER_PIXEL_FORMAT_RGBA) {
        if (!f.data[0] || f.width < 2 || f.height < 2)
            return;
        // The height follows the width to keep the picture's shape: 8192x4096 becomes 6144x3072,
        // while 4096x2048 keeps its size.
        const float r = static_cast<float>(f.height * 1.0 / f.width);
        const int w = f.width < kMaxConvertWidth ? f.width : kMaxConvertWidth;
        const int h = static_cast<int>(static_cast<float>(w) * r);
        if (h < 2)
            return;
        // The source size is compared too, since different sources can share a target: 8192x4096
        // and 7168x3584 both give 6144x3072 but need different scalers.
        if (w != convertWidth_ || h != convertHeight_ || f.width != sourceWidth_ || f.height != sourceHeight_) {
            kv_picture_free(convertBuffer_);
            convertBuffer_ = nullptr;
            if (kv_picture_alloc(convertPlanes_, convertStrides_, AV_PIX_FMT_YUV420P, w, h) == 0)
                convertBuffer_ = convertPlanes_[0];
            // swscale reuses the old context if the parameters match and otherwise frees it, so
            // the returned pointer must replace the member.
            scaler_ = sws_getCachedContext(scaler_, f.width, f.height, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_YUV420P,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!convertBuffer_ || !scaler_) {
                Logger::errorf("headset: no conversion of %dx%d RGBA", f.width, f.height);
                kv_picture_free(convertBuffer_);
                convertBuffer_ = nullptr;
                // Zeroed sizes match no later frame, so the next RGBA frame tries the allocation
                // again.
                convertWidth_ = convertHeight_ = sourceWidth_ = sourceHeight_ = 0;
                return;
            }
            // BT.601 studio range written, and said so in the record.
            sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_ITU601), 1,
                                     sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
            convertWidth_ = w, convertHeight_ = h;
            sourceWidth_ = f.width, sourceHeight_ = f.height;
        }
        uint8_t* const* planes = convertPlanes_;
        const int* strides = convertStrides_;
        const uint8_t* src[4] = {f.data[0], nullptr, nullptr, nullptr};
        // Photo frames leave the row length unset: their rows are packed.
        const int srcStride[4] = {f.lineSize[0] > 0 ? f.lineSize[0] : f.width * 4, 0, 0, 0};
        // Writes into the member buffer, which the next RGBA frame overwrites.
        sws_scale(scaler_, src, srcStride, 0, f.height, planes, strides);
        for (int i = 0; i < 3; ++i)
            record.data[i] = planes[i], record.linesize[i] = strides[i];
        record.width = w;
        record.height = h;
        record.colour = kv_colour{KV_COLOUR_BT601, 0};
    } else {
        // Two-plane and packed layouts would be misread as three planes.
        return;
    }
    renderer_->updateFrame(&record);
}

}  // namespace KavoPanoPlayer
