// The player of the desktop host: creates the plugin of each request by
// medium type, keeps one plugin per name for reuse, and stops the video
// plugin when asked.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "panoplayer/PanoPlayer.h"

namespace KavoPanoPlayer {

class QtPanoPlayer : public PanoPlayer {
public:
    // How the factory makes and stops the plugin of one request type.
    struct PluginMaker {
        PluginMaker() = default;
        PluginMaker(std::function<Plugin*()> c, std::function<bool(Plugin*)> s = nullptr,
                    std::function<bool(Plugin*)> o = nullptr)
            : create(std::move(c)), stop(std::move(s)), owns(std::move(o))
        {
        }

        std::function<Plugin*()> create;
        // Stops and releases a running plugin of this kind; false when the
        // plugin is not of this kind (nothing done).
        std::function<bool(Plugin*)> stop;
        // Whether a plugin is of this kind; without it, its cache name tells.
        std::function<bool(Plugin*)> owns;
    };

    QtPanoPlayer();
    explicit QtPanoPlayer(int rendererKind);
    ~QtPanoPlayer() override;

    void stop() override;
    Plugin* createPlugin(PanoPlayerOption option, std::vector<PluginOption> options) override;
    void onFrameDrawn() override {}

    // Cache name of a request type: 0 "cube_plugin", 2 "video_plugin", 1 and 3 "sphere_plugin", else "".
    static std::string pluginName(int pluginType);
    // Folder of the photo plugin's download cache.
    static std::string imageCacheFolder();

    // Replaces the maker of a request type (the defaults come from installDefaultPluginMakers).
    void setPluginMaker(int pluginType, PluginMaker maker);
    const std::map<std::string, Plugin*>& plugins() const { return plugins_; }

private:
    // The one place that names the plugin classes of the requests.
    void installDefaultPluginMakers();
    // Stops and releases the current plugin when it is the video plugin.
    bool stopVideoPlugin(Plugin* plugin);

    std::map<std::string, Plugin*> plugins_;
    std::map<int, PluginMaker> makers_;
};

}  // namespace KavoPanoPlayer
