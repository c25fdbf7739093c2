// The base of every media plugin and the interface through which a plugin
// reports to its player.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "panoplayer/PanoPlayerOption.h"

namespace KavoPanoPlayer {

class PluginListener {
public:
    virtual ~PluginListener() = default;
    virtual void onPluginStatus(int event, std::string text) = 0;
    virtual void onPluginFrames(PluginFrame* frames, int count) = 0;
    virtual void onPluginProgress(int positionMs, int zero, int durationMs) = 0;
};

// The player calls setMaxTextureSize, setOptions, setListener, then prepare.
class Plugin {
public:
    Plugin() = default;
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual void prepare(PanoPlayerOption option) = 0;
    virtual void release() {}
    virtual std::vector<PluginMediaInfo> getMediaInfo() = 0;
    // Bracket the time the player holds frames; a producer that frees a
    // buffer before the next frame is drawn needs them.
    virtual void unRefPluginFrames(PluginFrame* /*frames*/, int /*count*/) {}
    virtual void refPluginFrames(PluginFrame* /*frames*/, int /*count*/) {}
    // GL thread, for inputs of pixel format 15.
    virtual void uploadTexture(int /*inputIndex*/) {}
    // GL thread, after frames the plugin handed over with this tag were
    // first drawn; only when the player said it reports (setDrawReports).
    virtual void onFramesDrawn(int /*tag*/) {}
    virtual std::string getName() = 0;

    void setOption(PanoPlayerOption option) { option_ = std::move(option); }
    PanoPlayerOption* getOption() { return &option_; }
    void setOptions(std::vector<PluginOption> options) { options_ = std::move(options); }
    std::vector<PluginOption> getOptions() const { return options_; }
    void setMaxTextureSize(int size) { maxTextureSize_ = size; }
    int getMaxTextureSize() const { return maxTextureSize_; }
    void setListener(PluginListener* listener) { listener_ = listener; }
    PluginListener* getListener() const { return listener_; }
    // Set by a player that draws the frames it is handed and reports them
    // drawn, before prepare: a plugin may hold its clock for the first one.
    void setDrawReports(bool on) { drawReports_ = on; }
    bool drawReports() const { return drawReports_; }

protected:
    std::vector<PluginOption> options_;
    // Set by the player's thread, read by the plugin's threads.
    std::atomic<PluginListener*> listener_{nullptr};
    PanoPlayerOption option_;
    int maxTextureSize_ = 0;
    std::atomic<bool> drawReports_{false};
};

}  // namespace KavoPanoPlayer
