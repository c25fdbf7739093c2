// Decodes a list of image files into packed RGBA pictures on a thread of its
// own and reports each result through a callback. "http://" sources are read
// from a download cache named by the MD5 digest of the URL.
#pragma once

#include "panoplayer/ImageDecoder.h"

#include <string>
#include <vector>

namespace KavoPanoPlayer {

struct ImageLoadRequest {
    std::vector<std::string> paths;
    // Only the first element is used: the width limit of every path.
    std::vector<int> maxWidths;
};

// Runs on the loader thread with the loader's lock held. `path` is the file
// that was decoded (the cache file for a URL), `index` its position in the
// request. The record is reused for the next path; a receiver that keeps the
// picture takes `image->pixels` and sets it to null, otherwise the loader
// frees it.
typedef void (*ImageLoadCallback)(void* userData, std::string path, int index, DecodedImage* image, bool ok);

class ImageLoaderPrivate;

class ImageLoader {
public:
    // `cacheFolder` is prefixed to cache file names as it is: end it with "/".
    explicit ImageLoader(std::string cacheFolder);
    // Stops the thread first when it still runs.
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Stores the request and starts the loader thread; a loader starts once.
    void start(ImageLoadRequest request, void* userData, ImageLoadCallback callback);
    // No callback starts after this; returns when the thread has ended.
    void stop();

    // The cache file a "http://" URL is read from, or "" when the URL's
    // extension would lead out of the cache folder.
    std::string cachePathFor(const std::string& url) const;

private:
    static void* loaderThread(void* arg);
    void run();

    ImageLoaderPrivate* d;
    std::string cacheFolder;
};

}  // namespace KavoPanoPlayer
