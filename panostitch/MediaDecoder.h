// Decoders that turn a stitch source into decoded pictures: a video through
// libff, a still through the engine's image loader. Each reports its state,
// every picture and (video) its progress to one listener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kv_colour.h"

namespace KavoMedia {

// Format codes of the frame and media records.
enum DecoderFormat {
    DECODER_FORMAT_RGBA = 0,     // one plane
    DECODER_FORMAT_I420 = 1,     // three planes
    DECODER_FORMAT_NV12 = 2,     // two planes
    DECODER_FORMAT_NV21 = 3,     // two planes
    DECODER_FORMAT_YUV422 = 4,   // one packed plane
};

// States of IDecoderListener::onDecoderState.
enum DecoderState {
    DECODER_STATE_PREPARED = 0,   // first picture decoded, media information ready
    DECODER_STATE_END = 5,        // source ended, or the decoder was stopped
    DECODER_STATE_OPEN_FAILED = 6,
};

struct DecoderFrame {
    uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int lineSize[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    int planeCount = 0;
    int format = 0;
    int reserved = 0;
};

struct DecoderMediaInfo {
    int width = 0;
    int height = 0;
    int format = 0;
    int lineSize[3] = {0, 0, 0};
    int reserved0 = 0;
    float fps = 0.0f;
    int64_t duration = 0;  // microseconds
    int reserved1 = 0;
    int reserved2 = 0;
    char originalFormat[1000] = {};
    // Matrix and range of YUV pictures (the first picture's).
    kv_colour colour = {KV_COLOUR_BT601, 0};
};

class IDecoderListener {
public:
    virtual ~IDecoderListener() = default;
    // `message` is always empty.
    virtual void onDecoderState(int decoderId, int state, std::string message) = 0;
    // The records are valid during the call only. The planes stay readable
    // and unchanged until the decoder's next onFrame call has returned (or
    // the decoder is stopped or destroyed), so that a listener can hand them
    // on without copying them.
    virtual void onFrame(int decoderId, const DecoderFrame* frames, int count) = 0;
    // Microseconds: the picture's decoding time and the source's duration.
    virtual void onProgress(int decoderId, int64_t current, int64_t total) = 0;
};

class DecoderBase {
public:
    explicit DecoderBase(int decoderId = 0) : decoderId(decoderId) {}
    virtual ~DecoderBase() = default;
    DecoderBase(const DecoderBase&) = delete;
    DecoderBase& operator=(const DecoderBase&) = delete;

    virtual void start() {}
    virtual void pause() {}
    virtual void stop() {}
    virtual std::vector<DecoderMediaInfo> getMediaInfo() { return {}; }

    void setSource(std::string source, std::string format);
    void setSources(std::vector<std::string> sources, std::string format);
    void setListener(IDecoderListener* listener) { this->listener = listener; }

protected:
    std::vector<std::string> sources;
    std::string inputFormat;
    int decoderId;
    IDecoderListener* listener = nullptr;
};

class FfmpegDecoderPrivate;

// Plays a video file or URL at its own pace; pictures arrive on libff's
// refresh thread. Formats other than I420, NV12 and RGBA come as I420. The
// decoded pictures are handed on by reference, never copied.
class FfmpegDecoder : public DecoderBase {
public:
    explicit FfmpegDecoder(int decoderId = 0);
    ~FfmpegDecoder() override;

    void start() override;
    void pause() override;
    // Ends the worker and every libff thread, then reports state 5 on the
    // caller's thread (when the source had opened).
    void stop() override;
    std::vector<DecoderMediaInfo> getMediaInfo() override;

private:
    FfmpegDecoderPrivate* d;
};

class ImageFfmpegDecoder : public DecoderBase {
public:
    explicit ImageFfmpegDecoder(int decoderId = 0);
    ~ImageFfmpegDecoder() override;

    void start() override;
    std::vector<DecoderMediaInfo> getMediaInfo() override;

private:
    struct Impl;
    Impl* d;
};

}  // namespace KavoMedia
