// Photo plugins: decode the request's picture (or the six faces of a cube) to
// RGBA on an image loader's thread and hand it to the player as frames.
#pragma once

#include "panoplayer/PixelPlugin.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KavoPanoPlayer {

class ImageLoader;
struct DecodedImage;

class FfmpegImagePlugin : public PixelPlugin {
public:
    // `cacheFolder` is where "http://" pictures are looked up; ends with "/".
    explicit FfmpegImagePlugin(std::string cacheFolder);
    ~FfmpegImagePlugin() override;

    void prepare(PanoPlayerOption option) override;
    std::string getName() override;

    void loadImages(PluginParams params);

    static void onImageLoaded(void* userData, std::string path, int index, DecodedImage* image, bool ok);

    enum { kFrameSlots = 7, kCubeFaces = 6 };

private:
    struct Load;
    struct Stopper;

    void imageLoaded(const Load& load, const std::string& path, int index, DecodedImage* image, bool ok);
    // Keeps a replaced picture until the player holds its successor.
    void retire(PluginFrame& frame);
    void freeRetired();
    void startStopper(Load* load);
    void joinStoppers(bool all);

    // One lock for the results of every loader of this plugin: a late result
    // of a stopped loader never runs beside one of the current loader.
    std::mutex mutex;
    std::atomic<uint64_t> generation{0};  // the current load's number
    uint64_t preparedGeneration = 0;      // the load whose first result was a picture
    uint64_t failedGeneration = 0;        // the load whose first result failed (reported as an error)
    PluginFrame frames[kFrameSlots];
    std::vector<uint8_t*> retired;
    Load* load = nullptr;  // the current load; owned
    std::vector<std::unique_ptr<Stopper>> stoppers;
    std::string cacheFolder;
};

// The photo plugin the Qt player creates for photo requests.
class ImagePlugin : public FfmpegImagePlugin {
public:
    explicit ImagePlugin(std::string cacheFolder) : FfmpegImagePlugin(std::move(cacheFolder)) {}
    void prepare(PanoPlayerOption option) override { FfmpegImagePlugin::prepare(std::move(option)); }
    std::string getName() override { return "sphere_plugin"; }
};

// What the Qt player creates for cube requests: it loads nothing.
class CubePlugin : public Plugin {
public:
    void prepare(PanoPlayerOption) override {}
    std::vector<PluginMediaInfo> getMediaInfo() override { return {}; }
    std::string getName() override { return "cube_plugin"; }
};

}  // namespace KavoPanoPlayer
