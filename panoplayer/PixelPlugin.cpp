/*
 * Relays the host's calls straight to the listener on the calling thread, without a queue, and
 * drops them while no listener is set; the media list instead waits under a mutex until it is
 * read.
 */
#include "panoplayer/PixelPlugin.h"

#include <cstring>

namespace KavoPanoPlayer {

PixelPlugin::PixelPlugin() { std::memset(reserved_, 0, sizeof(reserved_)); }

PixelPlugin::~PixelPlugin() = default;

void PixelPlugin::prepare(PanoPlayerOption option) { setOption(std::move(option)); }

std::vector<PluginMediaInfo> PixelPlugin::getMediaInfo()
{
    std::lock_guard<std::mutex> lock(mediaMutex_);
    return mediaInfos_;
}

std::string PixelPlugin::getName() { return "pixel_plugin"; }

void PixelPlugin::setMediaInfo(std::vector<PluginMediaInfo> infos)
{
    std::lock_guard<std::mutex> lock(mediaMutex_);
    mediaInfos_ = std::move(infos);
}

void PixelPlugin::notifyStatus(int event, std::string text)
{
    // The pointer is read once, so the null test and the call use the same listener even if
    // another thread replaces it.
    if (PluginListener* l = getListener())
        l->onPluginStatus(event, std::move(text));
}

void PixelPlugin::pushFrames(PluginFrame* frames, int count)
{
    if (PluginListener* l = getListener())
        l->onPluginFrames(frames, count);
}

void PixelPlugin::notifyProgress(int a, int b, int c)
{
    if (PluginListener* l = getListener())
        l->onPluginProgress(a, b, c);
}

}  // namespace KavoPanoPlayer
