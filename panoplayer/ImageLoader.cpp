/*
 * Runs one decoding thread per loader and passes each result to the callback. start stores the
 * request and creates the thread; run copies the request, then decodes path by path without the
 * lock and takes it again to report. The mutex guards the shared state, and a null userData is the
 * stop signal between stop and run. Because callbacks run under that mutex, stop waits for one in
 * progress, and a callback must not call start or stop on its loader.
 */
#include "panoplayer/ImageLoader.h"

#include "base/Logger.h"
#include "platform/kv_picture.h"
#include "panoplayer/Md5.h"

#include <pthread.h>

#include <cstdlib>

namespace KavoPanoPlayer {

class ImageLoaderPrivate {
public:
    ImageLoaderPrivate() { pthread_mutex_init(&mutex, nullptr); }
    ~ImageLoaderPrivate() { pthread_mutex_destroy(&mutex); }

    pthread_mutex_t mutex;
    pthread_t thread{};
    ImageLoadRequest request;
    ImageLoadCallback callback = nullptr;
    // True from a successful start until stop, even if the thread has finished its list by itself,
    // so that stop still joins it.
    bool running = false;
    // Stays true after stop, which is what limits a loader to one run.
    bool started = false;
    void* userData = nullptr;
};

namespace {

const char kUrlScheme[] = "http://";

class Lock {
public:
    explicit Lock(pthread_mutex_t* m) : m_(m) { pthread_mutex_lock(m_); }
    ~Lock() { pthread_mutex_unlock(m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t* m_;
};

// From the last "." to the end; empty without a dot.
std::string extensionOf(const std::string& s) {
    const size_t dot = s.rfind('.');
    return dot == std::string::npos ? std::string() : s.substr(dot);
}

}  // namespace

ImageLoader::ImageLoader(std::string folder) : d(new ImageLoaderPrivate), cacheFolder(std::move(folder)) {}

ImageLoader::~ImageLoader() {
    stop();
    delete d;
}

std::string ImageLoader::cachePathFor(const std::string& url) const {
    const std::string ext = extensionOf(url);
    // The extension is taken from the URL as it stands; a "/" in it would
    // name a file in another folder.
    if (ext.find('/') != std::string::npos) return std::string();
    // The digest gives a fixed 32-digit name whatever characters the URL holds. A URL ending in
    // "a.b/c" has the extension ".b/c" and is refused above.
    return cacheFolder + Md5(url).toHexString() + ext;
}

// userData must not be null, since run takes null for a stop and ends without calling back.
void ImageLoader::start(ImageLoadRequest request, void* userData, ImageLoadCallback callback) {
    Lock lock(&d->mutex);
    if (d->started) {
        Logger::errorf("ImageLoader: started twice");
        return;
    }
    d->callback = callback;
    d->request = std::move(request);
    d->userData = userData;
    // The lock is still held, so the new thread waits at its first lock in run until the flags
    // below are set. After a failed creation started remains false and start may be tried again.
    if (pthread_create(&d->thread, nullptr, &ImageLoader::loaderThread, this) != 0) {
        Logger::errorf("ImageLoader: cannot create the loader thread");
        d->userData = nullptr;
        return;
    }
    d->started = true;
    d->running = true;
}

void ImageLoader::stop() {
    pthread_mutex_lock(&d->mutex);
    if (!d->running) {
        pthread_mutex_unlock(&d->mutex);
        return;
    }
    d->userData = nullptr;
    d->running = false;
    pthread_mutex_unlock(&d->mutex);
    // Joined without the lock, because the thread needs it once more to notice the stop. A decode
    // in progress is finished first.
    pthread_join(d->thread, nullptr);
}

void* ImageLoader::loaderThread(void* arg) {
    pthread_setname_np(pthread_self(), "image_loader");
    static_cast<ImageLoader*>(arg)->run();
    return nullptr;
}

void ImageLoader::run() {
    std::vector<std::string> paths;
    std::vector<int> maxWidths;
    {
        Lock lock(&d->mutex);
        paths = d->request.paths;
        maxWidths = d->request.maxWidths;
    }
    ImageDecoder decoder;
    ExifModelReader exif;
    DecodedImage image;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string s = paths[i];
        bool ok = false;
        if (maxWidths.empty()) {
            Logger::errorf("ImageLoader: no width limit for %s", s.c_str());
        } else if (s.compare(0, sizeof kUrlScheme - 1, kUrlScheme) == 0) {
            const std::string cachePath = cachePathFor(s);
            if (cachePath.empty()) {
                Logger::errorf("ImageLoader: refused URL %s", s.c_str());
            } else {
                ok = decoder.fetchAndDecodeImage(s, cachePath, maxWidths[0], &image, IMAGE_FORMAT_RGBA);
                // From here the cache file stands for the URL, both for the EXIF reader and in the
                // callback; a refused URL is reported as it came.
                s = cachePath;
            }
        } else {
            ok = decoder.decodeImage(s, maxWidths[0], &image, IMAGE_FORMAT_RGBA);
        }
        if (ok && image.isJpeg == 1) image.cameraModel = exif.readCameraModel(s);

        bool stopped;
        {
            Lock lock(&d->mutex);
            stopped = d->userData == nullptr;
            // Failed paths are reported too, with ok false.
            if (!stopped && d->callback) d->callback(d->userData, s, int(i), &image, ok);
        }
        // Whatever the receiver did not take is not kept for the next path.
        kv_picture_free(image.pixels);
        image.pixels = nullptr;
        if (stopped) break;
    }
}

}  // namespace KavoPanoPlayer
