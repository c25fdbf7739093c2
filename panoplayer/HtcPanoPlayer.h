// The desktop player with a headset mode: while it is on, the first picture
// of every frame a plugin hands over also goes to the headset renderer as
// planar YUV 4:2:0, with the matrix and range it is to be read with (the
// stream's; BT.601 studio range for converted RGBA pictures).
#pragma once

#include <cstdint>

#include "panoplayer/QtPanoPlayer.h"

class HtcQglRenderer;
struct SwsContext;

namespace KavoPanoPlayer {

class HtcPanoPlayer : public QtPanoPlayer {
public:
    HtcPanoPlayer();
    ~HtcPanoPlayer() override;

    void setRenderer(HtcQglRenderer* renderer) { renderer_ = renderer; }
    // 1 passes frames to the renderer; any other value stops it submitting.
    void setHtcMode(int mode);
    int htcMode() const { return htcMode_; }

    void onPluginFrames(PluginFrame* frames, int count) override;

    // Widest RGBA picture converted for the headset; wider ones are scaled down.
    static constexpr int kMaxConvertWidth = 6144;

private:
    HtcQglRenderer* renderer_ = nullptr;
    int htcMode_ = 0;
    // The conversion of the last RGBA frame, kept while the size stays.
    uint8_t* convertBuffer_ = nullptr;  // kv_picture_alloc block, planes below
    uint8_t* convertPlanes_[4] = {};
    int convertStrides_[4] = {};
    int convertWidth_ = 0, convertHeight_ = 0;
    int sourceWidth_ = 0, sourceHeight_ = 0;
    SwsContext* scaler_ = nullptr;
};

}  // namespace KavoPanoPlayer
