// The plugin classes the Qt player's factory creates for each request type.
#include "panoplayer/QtPanoPlayer.h"

#include "panoplayer/FfmpegImagePlugin.h"
#include "panoplayer/VideoPlugin.h"

#include <typeinfo>

namespace KavoPanoPlayer {

void QtPanoPlayer::installDefaultPluginMakers()
{
    // Only a plugin that is exactly the video plugin is stopped and released.
    const auto stopVideo = [](Plugin* plugin) {
        if (!plugin || typeid(*plugin) != typeid(VideoPlugin))
            return false;
        auto* video = static_cast<VideoPlugin*>(plugin);
        video->stop();
        video->release();
        return true;
    };
    setPluginMaker(PluginType_VIDEO, {[] { return static_cast<Plugin*>(new VideoPlugin); }, stopVideo});
    // The loader appends cache file names to the folder as they are.
    const PluginMaker photo{[] { return static_cast<Plugin*>(new ImagePlugin(imageCacheFolder() + "/")); }, nullptr};
    setPluginMaker(PluginType_PHOTO, photo);
    setPluginMaker(PluginType_MESH_PHOTO, photo);
    setPluginMaker(PluginType_CUBE, {[] { return static_cast<Plugin*>(new CubePlugin); }, nullptr});
}

}  // namespace KavoPanoPlayer
