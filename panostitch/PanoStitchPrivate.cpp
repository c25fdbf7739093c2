#include "panostitch/PanoStitchPrivate.h"

#include "lens/lensModels.h"
#include "panoplayer/GLOffscreenSurface.h"
#include "panoplayer/PanoPlayerOption.h"
#include "render/panoRenderTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace KavoPanoStitch {

using namespace KavoPanoPlayer;

PanoStitchPrivate::PanoStitchPrivate()
    : param(new StitchParam), player(new CapturePixelPanoPlayer), pixelPlugin(nullptr) {
    player->setCaptureListener(this);
    pixelPlugin = player->getPixelPlugin();
    surface = new GlfwSurface(player);
    std::memset(frames, 0, sizeof frames);
}

PanoStitchPrivate::~PanoStitchPrivate() {
    delete decoder;  // ends and joins its threads; no frame arrives after this
    decoder = nullptr;
    // The render thread may be reading a picture back into the muxer's
    // queue: it ends before the muxer does.
    surface->stop();
    if (muxer) muxer->stop();
    if (isVideo && muxer) std::remove(muxer->outputPath().c_str());
    delete muxer;
    delete surface;
    delete player;
    delete param;
}

void PanoStitchPrivate::attach(KavoMedia::DecoderBase* newDecoder, KavoMedia::MuxerBase* newMuxer) {
    if (decoder != newDecoder) delete decoder;
    if (muxer != newMuxer) delete muxer;
    decoder = newDecoder;
    muxer = newMuxer;
    if (decoder) decoder->setListener(this);
    if (muxer) muxer->setListener(this);
}

void PanoStitchPrivate::startVideo(StitchParam p) { start(std::move(p), true); }

void PanoStitchPrivate::startImage(StitchParam p) { start(std::move(p), false); }

void PanoStitchPrivate::start(StitchParam p, bool video) {
    if (started) return;
    started = true;
    isVideo = video;
    *param = std::move(p);
    picture.assign(static_cast<size_t>(std::max(param->width, 0)) * std::max(param->height, 0) * 4, 0);
    surfaceRunning = param->width > 0 && param->height > 0 && surface->start(param->width, param->height, false);
    if (!surfaceRunning) {
        report(PANO_STITCH_ERROR, "render error");
        return;
    }
    if (decoder) {
        decoder->setSource(param->source, std::string());
        decoder->start();
    }
}

void PanoStitchPrivate::stop() {
    if (decoder) decoder->stop();
}

void PanoStitchPrivate::renderFormatOf(int code, int* renderFormat, int* count) {
    switch (code) {
    case KavoMedia::DECODER_FORMAT_RGBA: *renderFormat = 0; *count = 1; break;
    case KavoMedia::DECODER_FORMAT_I420: *renderFormat = 6; *count = 3; break;
    case KavoMedia::DECODER_FORMAT_NV12: *renderFormat = 8; *count = 2; break;
    case KavoMedia::DECODER_FORMAT_NV21: *renderFormat = 9; *count = 2; break;
    case KavoMedia::DECODER_FORMAT_YUV422: *renderFormat = 10; *count = 1; break;
    default: *renderFormat = 6; *count = 0; break;
    }
}

int PanoStitchPrivate::deviceModelOf(int viewMode) {
    // A number that is no layout code: the source is already equirectangular.
    lensModelKind kind = LENS_MODEL_EQUIRECT;
    lensModelKind_ofLayoutCode(viewMode, &kind);
    return lensModel_ofKind(kind)->deviceModel;
}

void PanoStitchPrivate::onDecoderState(int, int state, std::string) {
    switch (state) {
    case KavoMedia::DECODER_STATE_OPEN_FAILED:
        report(PANO_STITCH_ERROR, "decoder error!");
        break;
    case KavoMedia::DECODER_STATE_PREPARED:
        prepared();
        break;
    case KavoMedia::DECODER_STATE_END:
        ended();
        break;
    default:
        break;
    }
}

void PanoStitchPrivate::prepared() {
    const std::vector<KavoMedia::DecoderMediaInfo> infos = decoder->getMediaInfo();
    if (infos.empty()) {
        report(PANO_STITCH_ERROR, "decoder error");
        return;
    }
    const KavoMedia::DecoderMediaInfo& record = infos.front();
    PluginMediaInfo info;
    info.width = record.width;
    info.height = record.height;
    int renderFormat = 0;
    renderFormatOf(record.format, &renderFormat, &planeCount);
    info.pixelFormat = renderFormat;
    info.colour = record.colour;
    for (int i = 0; i < planeCount && i < 3; ++i) info.lineSizes[i] = record.lineSize[i];

    if (muxer) {
        KavoMedia::MediaFormat format;
        format.mime = "video/avc";
        format.width = param->width;
        format.height = param->height;
        format.bitrate = param->bitrate;
        format.fps = param->fps != 0 ? param->fps : static_cast<int>(record.fps + 0.5f);
        format.extra = param->formatExtra;
        muxer->setMediaFormat(format);
        muxer->start();
    }

    PanoPlayerOption option;
    option.viewParams.yaw = 0.0f;
    option.viewParams.pitch = 0.0f;
    panoRenderViewParam defaults;
    panoRenderViewParam_setDefaults(&defaults, VIEW_MODE_PERS, 0.0f);
    option.viewParams.fov = defaults.fov;
    option.viewParams.viewMode = VIEW_MODE_ORIGINAL_ZOOM;
    option.pluginParams.pluginType = PluginType_VIDEO;
    option.pluginParams.sources.push_back(std::string());
    option.pluginParams.deviceModel = deviceModelOf(param->viewMode);
    option.pluginParams.calibration = !param->lensText.empty() ? param->lensText : std::string(record.originalFormat);
    option.pluginParams.flipInput = true;
    option.pluginParams.swapRedBlue = false;
    option.pluginParams.noFade = true;
    // Each pushed frame waits until the one before it was drawn.
    std::vector<PluginOption> options{PluginOption(kOptionBlockFrame, "true", PluginOptionCategory_PLAYER)};
    player->play(option, options);

    pixelPlugin->setMediaInfo({info});
    pixelPlugin->notifyStatus(PluginEvent_PREPARED, std::string());
}

bool PanoStitchPrivate::waitAllCaptured(std::unique_lock<std::mutex>& l) {
    // The render thread draws at least every few tens of milliseconds while
    // a frame waits; only a stalled GL stack makes this give up.
    while (captured < pushed) {
        const int64_t before = captured;
        if (!cond.wait_for(l, std::chrono::milliseconds(kDrawWaitMs), [&] { return captured != before; }))
            return false;
    }
    return true;
}

void PanoStitchPrivate::onFrame(int, const KavoMedia::DecoderFrame* records, int count) {
    {
        std::unique_lock<std::mutex> l(lock);
        if (endHandled) return;
        // One frame at a time: the player keeps only the newest one, so the
        // next waits until this one is in the output.
        if (!waitAllCaptured(l)) {
            l.unlock();
            report(PANO_STITCH_ERROR, "render error");
            return;
        }
    }
    count = std::min(count, 1);
    // The decoder keeps the planes until its next frame has been handed on,
    // and this frame is drawn before then: they go to the player as they are.
    for (int i = 0; i < count; ++i) {
        const KavoMedia::DecoderFrame& r = records[i];
        PluginFrame& f = frames[i];
        f.planeCount = std::min(planeCount, r.planeCount);
        for (int p = 0; p < f.planeCount; ++p) f.data[p] = r.data[p];
    }
    pixelPlugin->pushFrames(frames, count);
    std::lock_guard<std::mutex> l(lock);
    ++pushed;
}

void PanoStitchPrivate::onProgress(int, int64_t current, int64_t total) {
    int percent = 0;
    if (total > 0 && current > 0) percent = static_cast<int>(std::clamp<int64_t>(current * 100 / total, 0, 100));
    {
        std::lock_guard<std::mutex> l(lock);
        if (percent <= lastPercent) return;
        lastPercent = percent;
    }
    if (listener) listener->onPanoStitchProgress(percent);
}

void PanoStitchPrivate::onCapturePixel() {
    {
        std::lock_guard<std::mutex> l(lock);
        // A redraw of a picture already written (the player draws again
        // while it waits for the next frame).
        if (captured >= pushed) return;
    }
    surface->blitFramebuffer();
    // Read straight into the muxer's queue where it has room for it.
    void* into = muxer ? muxer->pictureBuffer() : nullptr;
    uint8_t* target = into ? static_cast<uint8_t*>(into) : picture.data();
    player->readPixels(param->width, param->height, target, false);
    if (muxer) muxer->write(target);
    std::lock_guard<std::mutex> l(lock);
    ++captured;
    cond.notify_all();
}

void PanoStitchPrivate::ended() {
    bool drawn;
    {
        std::unique_lock<std::mutex> l(lock);
        if (endHandled) return;
        endHandled = true;
        drawn = waitAllCaptured(l);
    }
    if (surfaceRunning) pixelPlugin->notifyStatus(PluginEvent_COMPLETED, std::string());
    surface->stop();
    surfaceRunning = false;
    if (!drawn) report(PANO_STITCH_ERROR, "render error");
    if (muxer) {
        // A started video muxer reports its end (and the remux runs) before stop returns.
        muxer->stop();
        if (isVideo) std::remove(muxer->outputPath().c_str());
        delete muxer;
        muxer = nullptr;
    }
    // No muxer said how it ended: without a picture the source gave nothing,
    // with pictures there was nothing to write them to.
    int64_t frames;
    {
        std::lock_guard<std::mutex> l(lock);
        frames = pushed;
    }
    report(PANO_STITCH_ERROR, frames == 0 ? "decoder error" : "muxer error");
}

void PanoStitchPrivate::onMuxerState(int state) {
    if (state == KavoMedia::MUXER_STATE_FAILED) {
        report(PANO_STITCH_ERROR, "muxer error");
        return;
    }
    if (state != KavoMedia::MUXER_STATE_FINISHED) return;
    if (isVideo) {
        const bool remuxed =
            stitchUtils_remux(param->source.c_str(), muxer->outputPath().c_str(), param->output.c_str());
        std::remove(muxer->outputPath().c_str());
        if (!remuxed) {
            report(PANO_STITCH_ERROR, "remux error");
            return;
        }
    }
    report(PANO_STITCH_FINISHED, std::string());
}

void PanoStitchPrivate::report(int state, const std::string& message) {
    {
        std::lock_guard<std::mutex> l(lock);
        if (resultReported) return;
        resultReported = true;
    }
    if (listener) listener->onPanoStitchStateChanged(state, message);
}

}  // namespace KavoPanoStitch
