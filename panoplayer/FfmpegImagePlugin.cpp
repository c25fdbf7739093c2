#include "panoplayer/FfmpegImagePlugin.h"

#include "panoplayer/ImageLoader.h"
#include "base/Logger.h"
#include "platform/kv_picture.h"
#include "render/panoRenderTypes.h"

#include <cstdlib>
#include <cstring>

namespace KavoPanoPlayer {

namespace {

const char kPreparedText[] = "ffmpeg image plugin prepared!";
const char kFailedText[] = "ffmpeg image plugin: cannot decode ";
const char* const kFaceLetters[FfmpegImagePlugin::kCubeFaces] = {"f", "b", "l", "r", "u", "d"};

// The pattern with its first "%s" replaced by the text, as plain text.
std::string replaceFirstPlaceholder(const std::string& pattern, const char* text) {
    std::string s = pattern;
    const size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, text);
    return s;
}

}  // namespace

// What the loader of one load gets as its user data.
struct FfmpegImagePlugin::Load {
    FfmpegImagePlugin* plugin;
    uint64_t generation;
    bool cube;
    std::unique_ptr<ImageLoader> loader;
};

// A short-lived thread that stops and deletes a replaced loader.
struct FfmpegImagePlugin::Stopper {
    std::thread thread;
    std::atomic<bool> done{false};
};

FfmpegImagePlugin::FfmpegImagePlugin(std::string folder) : frames{}, cacheFolder(std::move(folder)) {}

FfmpegImagePlugin::~FfmpegImagePlugin() {
    if (load) {
        load->loader->stop();
        delete load;
        load = nullptr;
    }
    joinStoppers(true);
    for (PluginFrame& f : frames) {
        kv_picture_free(f.data[0]);
        f = PluginFrame{};
    }
    freeRetired();
}

std::string FfmpegImagePlugin::getName() { return "ffmpeg_image_plugin"; }

void FfmpegImagePlugin::prepare(PanoPlayerOption option) {
    PixelPlugin::prepare(option);
    loadImages(option.pluginParams);
}

void FfmpegImagePlugin::startStopper(Load* old) {
    auto stopper = std::make_unique<Stopper>();
    Stopper* s = stopper.get();
    s->thread = std::thread([old, s] {
        old->loader->stop();
        delete old;
        s->done = true;
    });
    stoppers.push_back(std::move(stopper));
}

void FfmpegImagePlugin::joinStoppers(bool all) {
    for (auto it = stoppers.begin(); it != stoppers.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = stoppers.erase(it);
        } else {
            ++it;
        }
    }
}

void FfmpegImagePlugin::loadImages(PluginParams params) {
    if (params.pluginType == PluginType_VIDEO) return;
    // Results of the previous load are dropped from here on; its loader is
    // stopped on a thread of its own so that this call does not wait.
    const uint64_t gen = ++generation;
    joinStoppers(false);
    if (load) {
        startStopper(load);
        load = nullptr;
    }
    notifyStatus(PluginEvent_COMPLETED, kPreparedText);

    ImageLoadRequest request;
    const bool cube = params.pluginType == PluginType_CUBE;
    const int maxWidth = getMaxTextureSize();
    if (cube) {
        if (params.sources.size() < 2 || params.sources[1].find("%s") == std::string::npos) {
            Logger::errorf("image plugin: a cube request needs a face pattern with %%s as its second source");
            notifyStatus(PluginEvent_ERROR, "");
            return;
        }
        for (const char* letter : kFaceLetters) {
            request.paths.push_back(replaceFirstPlaceholder(params.sources[1], letter));
            request.maxWidths.push_back(maxWidth);
        }
    } else {
        if (params.sources.empty()) {
            Logger::errorf("image plugin: a request without source");
            notifyStatus(PluginEvent_ERROR, "");
            return;
        }
        request.paths.push_back(params.sources[0]);
        request.maxWidths.push_back(maxWidth);
    }
    load = new Load{this, gen, cube, std::make_unique<ImageLoader>(cacheFolder)};
    load->loader->start(std::move(request), load, &FfmpegImagePlugin::onImageLoaded);
}

void FfmpegImagePlugin::onImageLoaded(void* userData, std::string path, int index, DecodedImage* image, bool ok) {
    const Load* l = static_cast<const Load*>(userData);
    l->plugin->imageLoaded(*l, path, index, image, ok);
}

void FfmpegImagePlugin::retire(PluginFrame& frame) {
    if (frame.data[0]) retired.push_back(frame.data[0]);
    frame = PluginFrame{};
}

void FfmpegImagePlugin::freeRetired() {
    for (uint8_t* p : retired) kv_picture_free(p);
    retired.clear();
}

void FfmpegImagePlugin::imageLoaded(const Load& l, const std::string& path, int index, DecodedImage* image,
                                    bool ok) {
    std::lock_guard<std::mutex> lock(mutex);
    // A load that was replaced, or one that has already failed.
    if (l.generation != generation || failedGeneration == l.generation) return;
    if (preparedGeneration != l.generation) {
        if (!ok) {
            // No picture will come: the host is told so, instead of a
            // prepared medium without one.
            failedGeneration = l.generation;
            Logger::errorf("image plugin: cannot decode %s", path.c_str());
            notifyStatus(PluginEvent_ERROR, std::string(kFailedText) + path);
            return;
        }
        PluginMediaInfo info;
        info.width = image->width;
        info.height = image->height;
        info.pixelFormat = RENDER_PIXEL_FORMAT_RGBA;
        // Bytes per row: the renderer reads rows at this stride.
        info.lineSizes[0] = image->width * 4;
        info.calibration = image->cameraModel;
        setMediaInfo({info});
        // The player may still draw the previous pictures: they go once it
        // holds the new ones.
        for (PluginFrame& f : frames) retire(f);
        preparedGeneration = l.generation;
        notifyStatus(PluginEvent_PREPARED, kPreparedText);
    }
    if (!ok || index < 0 || index >= kCubeFaces) return;
    PluginFrame& f = frames[l.cube ? index : 0];
    retire(f);
    f.data[0] = image->pixels;
    image->pixels = nullptr;  // ours now
    f.width = image->width;
    f.height = image->height;
    f.planeCount = 1;
    pushFrames(frames, l.cube ? int(kCubeFaces) : 1);
    // The player has replaced what it held by the frames just pushed.
    freeRetired();
}

}  // namespace KavoPanoPlayer
