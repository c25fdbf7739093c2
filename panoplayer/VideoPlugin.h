// Plays video files and streams through the playback core's decoder wrapper,
// falling back from the hardware decoders to the software one when a decoder
// cannot handle the medium.
#pragma once

#include "panoplayer/Plugin.h"

namespace KavoPanoPlayer {

class VideoPluginPrivate;

class VideoPlugin : public Plugin {
public:
    VideoPlugin();
    ~VideoPlugin() override;

    void prepare(PanoPlayerOption option) override;
    void release() override;
    std::vector<PluginMediaInfo> getMediaInfo() override;
    std::string getName() override;
    // The first picture of an open on screen: its playback time starts now.
    void onFramesDrawn(int tag) override;
    // A picture the player keeps stays alive and unchanged until it lets it
    // go, however far the decoder runs ahead meanwhile. Taken during the
    // hand-over only (the player stores the frames, then calls this).
    void refPluginFrames(PluginFrame* frames, int count) override;
    void unRefPluginFrames(PluginFrame* frames, int count) override;

    // Longest hold of the playback time for a player that reports drawing
    // and never reports the first picture (a view that is not shown).
    static constexpr int kFirstPictureWaitMs = 10000;

    // Playback controls; without an open decoder they do nothing.
    void start();
    void pause();
    void stop();
    void seekTo(int ms);
    void setVolume(float volume);
    float getVolume();
    bool isPlaying();
    // Milliseconds from the medium's start by the player's clock (a seek's
    // target until its picture shows); -1 without an open decoder.
    int getCurrentPosition();
    void setSkipFrames(int count);

private:
    VideoPluginPrivate* d;
};

}  // namespace KavoPanoPlayer
