// A player fed by a pixel plugin, and a picture whose colour tells where in
// the panorama each pixel comes from.
#pragma once

#include "panoplayer/PixelPlugin.h"
#include "panoplayer/QtPanoPlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvengine {

// A host that keeps every plugin status it is told and whether the medium loaded.
struct StatusHost : KavoPanoPlayer::IPanoPlayerPluginListener, KavoPanoPlayer::IPanoPlayerListener {
    std::mutex m;
    std::vector<int> statuses;
    std::atomic<bool> loaded{false};
    void onPanoPlayerLoading() override {}
    void onPanoPlayerLoaded() override { loaded = true; }
    void onPanoPlayerError(int) override {}
    void onPanoPlayerPluginStatusChanged(int status, std::string) override {
        std::lock_guard<std::mutex> lock(m);
        statuses.push_back(status);
    }
    void onPanoPlayerPluginProgress(int, int, int) override {}
    void onPanoPlayerPluginFps(int*) override {}
    bool has(int status) {
        std::lock_guard<std::mutex> lock(m);
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
};

// Red = 255 u, green = 255 v (equirectangular coordinates), blue = the given tag.
inline std::vector<uint8_t> gradientPicture(int w, int h, uint8_t blue)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(255.0 * (x + 0.5) / w));
            p[1] = static_cast<uint8_t>(std::lround(255.0 * (y + 0.5) / h));
            p[2] = blue;
            p[3] = 255;
        }
    return px;
}

inline std::vector<uint8_t> solidPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

inline KavoPanoPlayer::PluginMediaInfo rgbaInfo(int w, int h)
{
    KavoPanoPlayer::PluginMediaInfo info;
    info.width = w;
    info.height = h;
    info.pixelFormat = RENDER_PIXEL_FORMAT_RGBA;
    info.lineSizes[0] = w * 4;
    return info;
}

inline KavoPanoPlayer::PluginFrame rgbaFrame(uint8_t* pixels, int w, int h)
{
    KavoPanoPlayer::PluginFrame f{};
    f.data[0] = pixels;
    f.lineSize[0] = w * 4;
    f.width = w;
    f.height = h;
    f.planeCount = 1;
    f.pixelFormat = RENDER_PIXEL_FORMAT_RGBA;
    return f;
}

// A Qt player whose video requests are served by a pixel plugin the test feeds.
class FedPlayer : public KavoPanoPlayer::QtPanoPlayer {
public:
    KavoPanoPlayer::PixelPlugin* plugin = nullptr;
    int stops = 0;
    std::atomic<int> drawn{0};  // counted before the drawer signals the producer
    void onFrameDrawn() override { ++drawn; }
    FedPlayer()
    {
        PluginMaker maker;
        maker.create = [this] { return plugin = new KavoPanoPlayer::PixelPlugin(); };
        maker.stop = [this](KavoPanoPlayer::Plugin* p) { return p == plugin ? (++stops, p->release(), true) : false; };
        maker.owns = [this](KavoPanoPlayer::Plugin* p) { return p == plugin; };
        setPluginMaker(KavoPanoPlayer::PluginType_VIDEO, maker);
    }
    // A request as the main window builds it: equirectangular, perspective, no fade.
    static KavoPanoPlayer::PanoPlayerOption request(int viewMode = 1)
    {
        KavoPanoPlayer::PanoPlayerOption o;
        o.viewParams.viewMode = viewMode;
        o.pluginParams.pluginType = KavoPanoPlayer::PluginType_VIDEO;
        o.pluginParams.sources = {"fed"};
        o.pluginParams.deviceModel = 0;
        o.pluginParams.noFade = true;
        return o;
    }
    // Describes the picture, reports it prepared and pushes one frame.
    void feed(uint8_t* pixels, int w, int h, bool announce = true)
    {
        if (announce) {
            plugin->setMediaInfo({rgbaInfo(w, h)});
            plugin->notifyStatus(KavoPanoPlayer::PluginEvent_PREPARED, "video plugin prepared!");
        }
        KavoPanoPlayer::PluginFrame f = rgbaFrame(pixels, w, h);
        plugin->pushFrames(&f, 1);
    }
};

}  // namespace kvengine
