// The plugin classes the Qt player's factory creates for each request type.
#include "QtPanoPlayer.h"

namespace KavoPanoPlayer {

void QtPanoPlayer::installDefaultPluginMakers()
{
    // Video (2): new VideoPlugin, stopped with its stop() then release() when
    // the plugin's run-time type is exactly VideoPlugin.
    // Photo and mesh photo (1, 3): new ImagePlugin(imageCacheFolder()).
    // Cube (0): new CubePlugin.
    // The plugin classes join here as they arrive; until then a type without
    // a maker gets no plugin.
}

}  // namespace KavoPanoPlayer
