// Writers of stitched RGBA pictures: an H.264 video through the capture
// module on an encoder thread, or one JPEG still; and the routines that
// finish a stitch (sound remux, JPEG encoding, picture conversion).
#pragma once

#include <string>

namespace KavoMedia {

class MediaFormat {
public:
    virtual ~MediaFormat() = default;
    std::string mime;
    int width = 0;
    int height = 0;
    int bitrate = 0;  // kbit/s
    int fps = 0;
    int extra = 0;
};

// States of IMuxerListener::onMuxerState.
enum MuxerState { MUXER_STATE_STARTED = 0, MUXER_STATE_FINISHED = 1, MUXER_STATE_FAILED = 2 };

class IMuxerListener {
public:
    virtual ~IMuxerListener() = default;
    virtual void onMuxerState(int state) = 0;
};

class MuxerBase {
public:
    explicit MuxerBase(std::string outputPath) : path(std::move(outputPath)) {}
    virtual ~MuxerBase() = default;
    MuxerBase(const MuxerBase&) = delete;
    MuxerBase& operator=(const MuxerBase&) = delete;

    virtual void start() = 0;
    virtual void stop() = 0;
    // An RGBA picture of the format's width x height x 4 bytes, top row first.
    virtual void write(const void* rgba) = 0;
    // Room for the next picture, to be filled and handed to write() (which
    // then copies nothing); null when the muxer has none to give.
    virtual void* pictureBuffer() { return nullptr; }

    // Only a "video/avc" format is taken; others leave the previous one.
    int setMediaFormat(const MediaFormat& format);
    void setListener(IMuxerListener* listener) { this->listener = listener; }
    const std::string& outputPath() const { return path; }

protected:
    IMuxerListener* listener = nullptr;
    MediaFormat mediaFormat;
    std::string path;
};

class BufferInfo {
public:
    virtual ~BufferInfo() = default;
    int flags = 2;
    int offset = 0;
    int size = 0;
    int presentationTime = 0;
};

class FfmpegMuxerPrivate;

// Encodes on its own thread, fed through a ring of three pictures; `write`
// blocks while three wait. `stop` encodes what is still queued, closes the
// file and reports state 1 from the encoder thread before it returns.
class FfmpegMuxer : public MuxerBase {
public:
    FfmpegMuxer(std::string outputPath, std::string encoder);
    ~FfmpegMuxer() override;

    void start() override;
    void stop() override;
    void write(const void* rgba) override;
    // The queue's next free picture (waits while all three are taken).
    void* pictureBuffer() override;

private:
    FfmpegMuxerPrivate* d;
};

// Writes the first picture it gets as a JPEG; later ones are ignored.
class ImageFfmpegMuxer : public MuxerBase {
public:
    explicit ImageFfmpegMuxer(std::string outputPath);
    ~ImageFfmpegMuxer() override;

    void start() override;
    void stop() override;
    void write(const void* rgba) override;

private:
    struct Impl;
    Impl* d;
};

}  // namespace KavoMedia

// The pictures of `pictureSource` and the first audio stream of `soundSource`
// into `output` (container by its name), interleaved by time, without
// re-encoding. False when anything failed.
bool stitchUtils_remux(const char* soundSource, const char* pictureSource, const char* output);
// An RGBA picture (top row first) as a full-range JPEG file.
bool stitchUtils_saveJpeg(const void* rgba, int width, int height, const char* path);
// Scales between two tightly packed pictures (FFmpeg pixel formats).
bool stitchUtils_convertPicture(int srcFormat, const void* src, int srcWidth, int srcHeight, int dstFormat,
                                void* dst, int dstWidth, int dstHeight);
// A new, empty file with a name of its own in the system's temporary folder,
// ending in `suffix`; "" when none could be made. The caller removes it.
std::string stitchUtils_tempFile(const char* suffix);
