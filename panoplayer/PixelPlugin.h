// A plugin without media of its own: its host pushes frames, media
// descriptions and status through it to the player, on the host's thread.
#pragma once

#include <mutex>

#include "panoplayer/Plugin.h"

namespace KavoPanoPlayer {

class PixelPlugin : public Plugin {
public:
    PixelPlugin();
    ~PixelPlugin() override;

    void prepare(PanoPlayerOption option) override;
    std::vector<PluginMediaInfo> getMediaInfo() override;
    std::string getName() override;

    void setMediaInfo(std::vector<PluginMediaInfo> infos);
    void notifyStatus(int event, std::string text);
    // The planes stay the host's: they must stay readable and unchanged
    // until its next push (or the play's end), which the player takes only
    // once it has finished uploading these.
    void pushFrames(PluginFrame* frames, int count);
    void notifyProgress(int a, int b, int c);

protected:
    std::mutex mediaMutex_;  // the host sets the list while the player reads it
    std::vector<PluginMediaInfo> mediaInfos_;
    PluginFrame reserved_[4];
};

}  // namespace KavoPanoPlayer
