/*
 * Picks a plugin by request type, creates it on first use and hands out the same object until the
 * player is destroyed. Makers are looked up by type, cached plugins by name. A running video
 * plugin is stopped before the next plugin is chosen, but stays in the cache for reuse.
 */
#include "panoplayer/QtPanoPlayer.h"

#include "platform/kv_apppaths.h"

#include <QDebug>

namespace KavoPanoPlayer {

QtPanoPlayer::QtPanoPlayer() : QtPanoPlayer(2) {}

QtPanoPlayer::QtPanoPlayer(int rendererKind) : PanoPlayer(rendererKind) { installDefaultPluginMakers(); }

QtPanoPlayer::~QtPanoPlayer()
{
    // No frame of a plugin may stay in the exchange once the plugin is gone.
    detachPluginFrames();
    for (auto& entry : plugins_)
        delete entry.second;
    plugins_.clear();
}

std::string QtPanoPlayer::pluginName(int pluginType)
{
    switch (pluginType) {
    case PluginType_CUBE:
        return "cube_plugin";
    case PluginType_VIDEO:
        return "video_plugin";
    case PluginType_PHOTO:
    case PluginType_MESH_PHOTO:
        return "sphere_plugin";
    default:
        return "";
    }
}

std::string QtPanoPlayer::imageCacheFolder()
{
    return kvplatform::imageCacheDir().toStdString();
}

void QtPanoPlayer::setPluginMaker(int pluginType, PluginMaker maker) { makers_[pluginType] = std::move(maker); }

bool QtPanoPlayer::stopVideoPlugin(Plugin* plugin)
{
    if (!plugin)
        return false;
    auto it = makers_.find(PluginType_VIDEO);
    if (it == makers_.end() || !it->second.stop)
        return false;
    const PluginMaker& video = it->second;
    if (video.owns ? !video.owns(plugin) : plugin->getName() != pluginName(PluginType_VIDEO))
        return false;
    // The exchange lets go of the plugin's frames before its decoder goes.
    detachPluginFrames();
    return video.stop(plugin);
}

Plugin* QtPanoPlayer::createPlugin(PanoPlayerOption option, std::vector<PluginOption>)
{
    // Comes before the type is checked, so even a request that ends in null stops the current
    // video.
    stopVideoPlugin(getPlugin());
    const int type = option.pluginParams.pluginType;
    const std::string name = pluginName(type);
    if (name.empty())
        return nullptr;
    // Both photo types share one name: a mesh photo request after a photo one gets the object the
    // photo maker created, and no create function runs.
    auto cached = plugins_.find(name);
    if (cached != plugins_.end())
        return cached->second;
    auto maker = makers_.find(type);
    Plugin* plugin = maker != makers_.end() && maker->second.create ? maker->second.create() : nullptr;
    // A null result is not cached, so the next request of this type tries its maker again.
    if (plugin)
        plugins_[name] = plugin;
    return plugin;
}

void QtPanoPlayer::stop()
{
    if (stopVideoPlugin(getPlugin()))
        qDebug("stop the video plugin!");
}

}  // namespace KavoPanoPlayer
