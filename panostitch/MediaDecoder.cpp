/*
 * Decodes media sources into DecoderFrame pictures and reports them to an IDecoderListener. For
 * video, start() launches a worker that opens a demuxer, which calls back into videoFrame; there a
 * picture is passed on by reference or converted to I420 first. The first picture of a run brings
 * the stream facts and PREPARED ahead of its onFrame, and stop() joins the worker, frees the
 * demuxer and reports END. Stills go through an ImageLoader, whose callback reports a loaded
 * picture and END in a row. Sources must be set before start(), and for video the listener too.
 */
#include "panostitch/MediaDecoder.h"

#include "panoplayer/ImageLoader.h"
#include "panostitch/libff/ff-demuxer.h"
#include "platform/kv_picture.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace KavoMedia {

void DecoderBase::setSource(std::string source, std::string format) {
    setSources(std::vector<std::string>{std::move(source)}, std::move(format));
}

void DecoderBase::setSources(std::vector<std::string> sources, std::string format) {
    this->sources = std::move(sources);
    inputFormat = std::move(format);
}

// ---- video

class FfmpegDecoderPrivate {
public:
    virtual ~FfmpegDecoderPrivate();

    void run();
    static bool onVideoFrame(ff_frame* item, void* opaque);
    bool videoFrame(ff_frame* item);
    // Pictures of other formats become I420 in one of two buffers, used in
    // turn and reused while the size holds, with the source's matrix and range.
    bool convertToI420(const AVFrame* frame, kv_colour colour, int set);
    void releaseHeld();
    void readStreamInfo();
    void joinWorker() {
        if (worker.joinable()) worker.join();
    }

    DecoderFrame frame;
    IDecoderListener* listener = nullptr;
    int decoderId = 0;
    bool prepared = false;
    DecoderMediaInfo media;
    std::atomic<bool> stopped{false};
    std::string source;
    std::string inputFormat;
    // Written by the worker, so stop() joins that thread before looking at it. It stays set after
    // a failed open, and a new start() is ignored until stop() has cleared it.
    ff_demuxer* demuxer = nullptr;
    std::thread worker;

    SwsContext* scaler = nullptr;
    uint8_t* converted[2][4] = {};
    int convertedLines[2][4] = {};
    int convertedWidth[2] = {0, 0};
    int convertedHeight[2] = {0, 0};
    // The pictures handed on last and before: references that keep their
    // planes until the listener is done with them, used in turn.
    AVFrame* held[2] = {nullptr, nullptr};
    int heldNext = 0;
};

FfmpegDecoderPrivate::~FfmpegDecoderPrivate() {
    // The worker may still be setting demuxer, and the demuxer's callback uses the scaler and the
    // buffers, so each user ends before what it uses is freed.
    joinWorker();
    if (demuxer) ff_demuxer_free(demuxer);
    sws_freeContext(scaler);
    for (auto& set : converted) av_freep(&set[0]);
    for (AVFrame*& f : held) av_frame_free(&f);
}

void FfmpegDecoderPrivate::releaseHeld() {
    for (AVFrame* f : held)
        if (f) av_frame_unref(f);
}

void FfmpegDecoderPrivate::run() {
    ff_demuxer* created = ff_demuxer_create();
    if (created) {
        created->options.is_hw_decoding = false;
        created->options.audio_frame_queue_size = 1;
        created->options.video_frame_queue_size = 1;
        ff_demuxer_bind_callbacks(&created->video_callbacks, onVideoFrame, nullptr, nullptr, nullptr, nullptr,
                                  this);
    }
    media = DecoderMediaInfo();
    // The refresh thread may deliver the first picture before open returns:
    // the stream facts are read there, from the opened input.
    demuxer = created;
    // Success reports nothing yet, as PREPARED waits for the first picture. A failed open leaves
    // demuxer for stop() or the destructor to free; a failed create ends in the same report.
    if (created && ff_demuxer_open(created, source.c_str(), inputFormat.c_str())) return;
    if (listener) listener->onDecoderState(decoderId, DECODER_STATE_OPEN_FAILED, std::string());
}

void FfmpegDecoderPrivate::readStreamInfo() {
    AVFormatContext* fc = demuxer->format_context;
    if (!fc) return;
    int videoIndex = 0;
    // The loop does not break, so the last video stream wins; with none, stream 0 supplies the
    // frame rate.
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoIndex = static_cast<int>(i);
    media.duration = fc->duration == AV_NOPTS_VALUE ? 0 : fc->duration;
    if (fc->nb_streams > 0) {
        const AVRational rate = fc->streams[videoIndex]->avg_frame_rate;
        // A zero denominator would divide by zero and counts as an unknown rate, 0; 30000/1001
        // gives about 29.97.
        media.fps = rate.den ? static_cast<float>(rate.num * 1.0 / rate.den) : 0.0f;
    }
    const AVDictionaryEntry* tag = av_dict_get(fc->metadata, "original_format", nullptr, AV_DICT_MATCH_CASE);
    if (tag && tag->value) {
        std::strncpy(media.originalFormat, tag->value, sizeof media.originalFormat - 1);
        media.originalFormat[sizeof media.originalFormat - 1] = '\0';
    }
}

bool FfmpegDecoderPrivate::onVideoFrame(ff_frame* item, void* opaque) {
    return static_cast<FfmpegDecoderPrivate*>(opaque)->videoFrame(item);
}

bool FfmpegDecoderPrivate::convertToI420(const AVFrame* f, kv_colour colour, int set) {
    uint8_t** planes = converted[set];
    if (f->width != convertedWidth[set] || f->height != convertedHeight[set] || !planes[0]) {
        av_freep(&planes[0]);
        if (kv_picture_alloc(planes, convertedLines[set], AV_PIX_FMT_YUV420P, f->width, f->height) < 0) {
            // The zero size makes the next picture try the allocation again.
            convertedWidth[set] = convertedHeight[set] = 0;
            return false;
        }
        convertedWidth[set] = f->width;
        convertedHeight[set] = f->height;
    }
    // sws_getCachedContext returns the old context while the parameters match and otherwise frees
    // it and makes a new one, so its result has to replace scaler.
    scaler = sws_getCachedContext(scaler, f->width, f->height,
                                  static_cast<AVPixelFormat>(kv_colour_scaler_format(f->format)), f->width, f->height,
                                  AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    kv_colour_keep_through(scaler, colour);
    sws_scale(scaler, f->data, f->linesize, 0, f->height, planes, convertedLines[set]);
    return true;
}

bool FfmpegDecoderPrivate::videoFrame(ff_frame* item) {
    if (!item) {
        // A null item marks the end of the stream. Once stop() has set stopped it is passed over,
        // because stop() reports END itself.
        if (listener && !stopped.load()) listener->onDecoderState(decoderId, DECODER_STATE_END, std::string());
        return true;
    }
    const AVFrame* f = item->frame;
    const int set = heldNext;
    for (AVFrame*& h : held)
        if (!h && !(h = av_frame_alloc())) return true;
    frame.width = f->width;
    frame.height = f->height;
    const uint8_t* const* planes = f->data;
    bool convertedPicture = false;
    const int* lines = f->linesize;
    // The decoder gave the frame the stream's tags where it has none.
    const kv_colour colour = kv_colour_of_frame(f, nullptr);
    switch (f->format) {
    case AV_PIX_FMT_YUV420P:
        frame.format = DECODER_FORMAT_I420;
        frame.planeCount = 3;
        break;
    case AV_PIX_FMT_NV12:
        frame.format = DECODER_FORMAT_NV12;
        frame.planeCount = 2;
        break;
    case AV_PIX_FMT_RGBA:
        frame.format = DECODER_FORMAT_RGBA;
        frame.planeCount = 2;
        break;
    default:
        // A failed conversion drops only this picture: heldNext stays, and the picture before
        // keeps its planes.
        if (!convertToI420(f, colour, set)) return true;
        frame.format = DECODER_FORMAT_I420;
        frame.planeCount = 3;
        planes = converted[set];
        lines = convertedLines[set];
        convertedPicture = true;
        break;
    }
    // The decoder's own picture is kept by a reference, not copied: its
    // buffer goes back to the decoder once the listener is done with it.
    if (!convertedPicture && av_frame_ref(held[set], f) < 0) return true;
    // The record is reused, so planes the format lacks are cleared: NV12 after I420 ends with
    // data[2] null and lineSize[2] 0.
    for (int i = 0; i < 3; ++i) {
        frame.data[i] = i < frame.planeCount ? const_cast<uint8_t*>(planes[i]) : nullptr;
        frame.lineSize[i] = i < frame.planeCount ? lines[i] : 0;
    }
    // Only the first picture of a run fills media; a later change of size shows in frame alone.
    // PREPARED goes out once media is complete, so the listener can call getMediaInfo() from it.
    if (!prepared) {
        readStreamInfo();
        media.width = frame.width;
        media.height = frame.height;
        media.format = frame.format;
        media.colour = colour;
        for (int i = 0; i < 3; ++i) media.lineSize[i] = frame.lineSize[i];
        prepared = true;
        if (listener) listener->onDecoderState(decoderId, DECODER_STATE_PREPARED, std::string());
    }
    if (listener) {
        listener->onFrame(decoderId, &frame, 1);
        // Frames without a decoding time (the first ones after B-frames) count by their presentation time.
        const int64_t current =
            item->pkt_dts != AV_NOPTS_VALUE ? item->pkt_dts : static_cast<int64_t>(item->pts * 1000000.0);
        // A presentation time of 0.04 seconds counts as 40000, the microsecond scale of
        // media.duration.
        listener->onProgress(decoderId, current, media.duration);
    }
    // The picture before this one is no longer needed.
    av_frame_unref(held[1 - set]);
    // Pictures 1, 2 and 3 use sets 0, 1 and 0. Picture 1 stays held while onFrame runs for picture
    // 2, and its converted buffer is not overwritten before picture 3. The release above also
    // leaves the next held frame empty, as av_frame_ref needs it.
    heldNext = 1 - set;
    return true;
}

FfmpegDecoder::FfmpegDecoder(int decoderId) : DecoderBase(decoderId), d(new FfmpegDecoderPrivate) {}

FfmpegDecoder::~FfmpegDecoder() { delete d; }

void FfmpegDecoder::start() {
    // One run per decoder: a second start while the first is under way is ignored.
    if (sources.empty() || d->worker.joinable() || d->demuxer) return;
    // The run works on copies, so later changes to the decoder's listener or sources do not reach
    // it. They are taken before the thread starts, because run() reads them.
    d->listener = listener;
    d->decoderId = decoderId;
    d->source = sources.front();
    d->inputFormat = inputFormat;
    d->prepared = false;
    d->stopped = false;
    d->worker = std::thread([this] { d->run(); });
}

void FfmpegDecoder::pause() {}

void FfmpegDecoder::stop() {
    // Waits until the open has returned. A thread cannot join itself, so the listener must not
    // call stop() from the worker's OPEN_FAILED report.
    d->joinWorker();
    if (!d->demuxer) return;
    // Set before the demuxer is freed, so that an end of stream during the teardown does not add a
    // second END.
    d->stopped = true;
    ff_demuxer_free(d->demuxer);
    d->demuxer = nullptr;
    if (d->listener) d->listener->onDecoderState(d->decoderId, DECODER_STATE_END, std::string());
    // Comes after END, so the last picture's planes hold through that call.
    d->releaseHeld();
}

std::vector<DecoderMediaInfo> FfmpegDecoder::getMediaInfo() { return {d->media}; }

// ---- still

struct ImageFfmpegDecoder::Impl {
    // The listener is read through this when the load ends, so one set after start() still gets
    // the reports.
    ImageFfmpegDecoder* owner = nullptr;
    DecoderFrame frame;
    bool prepared = false;
    DecoderMediaInfo media;
    KavoPanoPlayer::ImageLoader loader{"./"};

    static void onLoaded(void* userData, std::string path, int index, KavoPanoPlayer::DecodedImage* image, bool ok);
};

void ImageFfmpegDecoder::Impl::onLoaded(void* userData, std::string, int, KavoPanoPlayer::DecodedImage* image,
                                        bool ok) {
    auto* self = static_cast<Impl*>(userData);
    IDecoderListener* listener = self->owner->listener;
    // The frame owns its pixels through data[0], so they last until the next load result or the
    // destructor. Resetting the record afterwards keeps a failed load from leaving a freed pointer
    // behind.
    kv_picture_free(self->frame.data[0]);
    self->frame = DecoderFrame();
    if (!ok || !image || !image->pixels) {
        if (listener) listener->onDecoderState(0, DECODER_STATE_OPEN_FAILED, std::string());
        return;
    }
    DecoderFrame& f = self->frame;
    f.width = image->width;
    f.height = image->height;
    switch (image->format) {
    case KavoPanoPlayer::IMAGE_FORMAT_RGBA:
        f.format = DECODER_FORMAT_RGBA;
        f.planeCount = 1;
        break;
    case KavoPanoPlayer::IMAGE_FORMAT_NV12:
        f.format = DECODER_FORMAT_NV12;
        f.planeCount = 2;
        break;
    default:
        f.format = DECODER_FORMAT_I420;
        f.planeCount = 3;
        break;
    }
    f.data[0] = image->pixels;
    // Ownership has moved to the frame; with the pointer cleared, the buffer has a single owner.
    image->pixels = nullptr;
    f.lineSize[0] = image->width * 4;
    if (!self->prepared) {
        self->media.width = f.width;
        self->media.height = f.height;
        self->media.format = f.format;
        std::strncpy(self->media.originalFormat, image->cameraModel.c_str(), sizeof self->media.originalFormat - 1);
        for (int i = 0; i < 3; ++i) self->media.lineSize[i] = f.lineSize[i];
        self->prepared = true;
        if (listener) listener->onDecoderState(0, DECODER_STATE_PREPARED, std::string());
    }
    if (listener) {
        listener->onFrame(0, &f, 1);
        listener->onDecoderState(0, DECODER_STATE_END, std::string());
    }
}

ImageFfmpegDecoder::ImageFfmpegDecoder(int decoderId) : DecoderBase(decoderId), d(new Impl) { d->owner = this; }

ImageFfmpegDecoder::~ImageFfmpegDecoder() {
    // The loader's callback writes d->frame, so loading is stopped before the pixels and d go.
    d->loader.stop();
    kv_picture_free(d->frame.data[0]);
    delete d;
}

void ImageFfmpegDecoder::start() {
    if (sources.empty()) return;
    // Cleared so that each load reports PREPARED again ahead of its picture.
    d->prepared = false;
    KavoPanoPlayer::ImageLoadRequest request;
    request.paths.push_back(sources.front());
    request.maxWidths.push_back(16000);
    d->loader.start(request, d, &Impl::onLoaded);
}

std::vector<DecoderMediaInfo> ImageFfmpegDecoder::getMediaInfo() { return {d->media}; }

}  // namespace KavoMedia
