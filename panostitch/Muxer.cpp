#include "panostitch/Muxer.h"

#include "panostitch/capture.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace KavoMedia {

int MuxerBase::setMediaFormat(const MediaFormat& format) {
    if (format.mime == "video/avc") mediaFormat = format;
    return 0;
}

// ---- video

namespace {

// Three picture slots between the render thread and the encoder thread.
// A slot's buffer is allocated on its first use and reused after.
class PictureRing {
public:
    enum { kSlots = 3 };
    struct Item {
        uint8_t* pixels = nullptr;
        bool end = false;  // no picture: the writer has finished
    };

    ~PictureRing() {
        for (Item& it : items) std::free(it.pixels);
    }

    // The slot to fill next, or null once aborted. Waits while all are full.
    Item* waitWrite() {
        std::unique_lock<std::mutex> l(lock);
        cond.wait(l, [&] { return size < kSlots || aborted; });
        return aborted ? nullptr : &items[writeIndex];
    }
    void advanceWrite() {
        std::lock_guard<std::mutex> l(lock);
        if (aborted) return;
        writeIndex = (writeIndex + 1) % kSlots;
        ++size;
        cond.notify_all();
    }
    // The oldest filled slot, or null once aborted.
    Item* waitRead() {
        std::unique_lock<std::mutex> l(lock);
        cond.wait(l, [&] { return size > 0 || aborted; });
        return aborted ? nullptr : &items[readIndex];
    }
    void advanceRead() {
        std::lock_guard<std::mutex> l(lock);
        readIndex = (readIndex + 1) % kSlots;
        --size;
        cond.notify_all();
    }
    // Queued pictures are dropped and every waiter wakes.
    void abort() {
        std::lock_guard<std::mutex> l(lock);
        aborted = true;
        cond.notify_all();
    }
    bool isAborted() {
        std::lock_guard<std::mutex> l(lock);
        return aborted;
    }

private:
    std::mutex lock;
    std::condition_variable cond;
    Item items[kSlots];
    int size = 0;
    int writeIndex = 0;
    int readIndex = 0;
    bool aborted = false;
};

}  // namespace

class FfmpegMuxerPrivate {
public:
    FfmpegMuxerPrivate(std::string path, std::string encoder)
        : outputPath(std::move(path)), encoder(encoder.empty() ? "libx264" : std::move(encoder)) {}
    virtual ~FfmpegMuxerPrivate() { stop(); }

    void start(const MediaFormat& format, IMuxerListener* listener);
    void stop();
    void write(const void* rgba);
    void* pictureBuffer();
    PictureRing::Item* freeSlot();
    void encodeLoop();

    std::string outputPath;
    IMuxerListener* listener = nullptr;
    MediaFormat format;
    capture_context capture{};
    std::thread encoderThread;
    std::mutex lock;  // one producer at a time: writes, the end marker, the failure stop
    std::string encoder;
    bool stopping = false;
    bool started = false;
    size_t pictureSize = 0;
    PictureRing ring;
};

void FfmpegMuxerPrivate::start(const MediaFormat& fmt, IMuxerListener* l) {
    std::lock_guard<std::mutex> guard(lock);
    if (started) return;
    stopping = false;
    listener = l;
    format = fmt;
    pictureSize = static_cast<size_t>(format.width > 0 ? format.width : 0) *
                  static_cast<size_t>(format.height > 0 ? format.height : 0) * 4;

    capture = capture_context();
    capture.input_width = capture.output_width = format.width;
    capture.input_height = capture.output_height = format.height;
    capture.scale_width = format.width;
    capture.scale_height = format.height;
    capture.bitrate = format.bitrate;
    capture.fps = format.fps;
    std::snprintf(capture.url, sizeof capture.url, "%s", outputPath.c_str());
    std::snprintf(capture.format_name, sizeof capture.format_name, "%s", "mp4");
    std::snprintf(capture.encoder, sizeof capture.encoder, "%s", encoder.c_str());
    capture.input_pixel_format = AV_PIX_FMT_RGBA;
    // A path cut to the buffer would name another file: refuse it whole.
    const bool pathFits = outputPath.size() < sizeof capture.url;
    if (pictureSize == 0 || !pathFits || !capture_open(&capture, CAPTURE_PROFILE_PLAYER)) {
        if (listener) listener->onMuxerState(MUXER_STATE_FAILED);
        return;
    }
    encoderThread = std::thread([this] { encodeLoop(); });
    if (listener) listener->onMuxerState(MUXER_STATE_STARTED);
    started = true;
}

void FfmpegMuxerPrivate::encodeLoop() {
    for (;;) {
        PictureRing::Item* item = ring.waitRead();
        if (!item || item->end) break;
        capture_video_frame frame{};
        frame.data[0] = item->pixels;
        frame.linesize[0] = format.width * 4;
        receive_video(&capture.output, &frame);
        ring.advanceRead();
    }
    const bool closed = capture_close(&capture);
    if (listener) listener->onMuxerState(closed && !ring.isAborted() ? MUXER_STATE_FINISHED : MUXER_STATE_FAILED);
}

// The slot to fill next, its buffer made on first use; null once stopped or
// aborted (lock held).
PictureRing::Item* FfmpegMuxerPrivate::freeSlot() {
    if (stopping || !started) return nullptr;
    PictureRing::Item* item = ring.waitWrite();
    if (!item) return nullptr;
    if (!item->pixels) {
        item->pixels = static_cast<uint8_t*>(std::calloc(1, pictureSize));
        if (!item->pixels) {
            // Nothing more can be kept: the encoder leaves at once and reports the failure.
            stopping = true;
            ring.abort();
            return nullptr;
        }
    }
    return item;
}

void* FfmpegMuxerPrivate::pictureBuffer() {
    std::lock_guard<std::mutex> guard(lock);
    PictureRing::Item* item = freeSlot();
    return item ? item->pixels : nullptr;
}

void FfmpegMuxerPrivate::write(const void* rgba) {
    std::lock_guard<std::mutex> guard(lock);
    PictureRing::Item* item = freeSlot();
    if (!item) return;
    // A picture drawn straight into the slot is there already.
    if (item->pixels != rgba) std::memcpy(item->pixels, rgba, pictureSize);
    ring.advanceWrite();
}

void FfmpegMuxerPrivate::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!started) return;
        if (!stopping) {
            stopping = true;
            // Behind the pictures still queued, so they are encoded too.
            if (PictureRing::Item* item = ring.waitWrite()) {
                item->end = true;
                ring.advanceWrite();
            }
        }
        started = false;
    }
    if (encoderThread.joinable() && encoderThread.get_id() != std::this_thread::get_id()) encoderThread.join();
    capture_close(&capture);
}

FfmpegMuxer::FfmpegMuxer(std::string outputPath, std::string encoder)
    : MuxerBase(outputPath), d(new FfmpegMuxerPrivate(std::move(outputPath), std::move(encoder))) {}

FfmpegMuxer::~FfmpegMuxer() { delete d; }

void FfmpegMuxer::start() {
    if (d) d->start(mediaFormat, listener);
}

void FfmpegMuxer::stop() {
    if (d) d->stop();
}

void FfmpegMuxer::write(const void* rgba) {
    if (d) d->write(rgba);
}

void* FfmpegMuxer::pictureBuffer() { return d ? d->pictureBuffer() : nullptr; }

// ---- still

struct ImageFfmpegMuxer::Impl {
    MediaFormat format;
    IMuxerListener* listener = nullptr;
    bool done = false;
    std::string outputPath;
};

ImageFfmpegMuxer::ImageFfmpegMuxer(std::string outputPath) : MuxerBase(outputPath), d(new Impl) {
    d->outputPath = std::move(outputPath);
}

ImageFfmpegMuxer::~ImageFfmpegMuxer() { delete d; }

void ImageFfmpegMuxer::start() {
    d->format = mediaFormat;
    d->listener = listener;
    d->done = false;
}

void ImageFfmpegMuxer::stop() {}

void ImageFfmpegMuxer::write(const void* rgba) {
    if (d->done) return;
    if (d->listener) d->listener->onMuxerState(MUXER_STATE_STARTED);
    const bool ok = stitchUtils_saveJpeg(rgba, d->format.width, d->format.height, d->outputPath.c_str());
    d->done = true;
    if (d->listener) d->listener->onMuxerState(ok ? MUXER_STATE_FINISHED : MUXER_STATE_FAILED);
}

}  // namespace KavoMedia
