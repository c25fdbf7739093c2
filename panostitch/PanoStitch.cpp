/*
 * Forwards control to one PanoStitchPrivate, which runs the stitch. Each start first builds a
 * decoder and muxer for a video or a still, attaches them, then passes the parameters on. The
 * private object owns both from then on.
 */
#include "panostitch/PanoStitch.h"

#include "panostitch/MediaDecoder.h"
#include "panostitch/Muxer.h"
#include "panostitch/PanoStitchPrivate.h"

namespace KavoPanoStitch {

PanoStitch::PanoStitch() : d(new PanoStitchPrivate) {}

PanoStitch::~PanoStitch() {
    stop();
    delete d;
}

void PanoStitch::setListener(IPanoStitchListener* l) {
    listener = l;
    d->setListener(l);
}

void PanoStitch::startVideo(StitchParam param) {
    // Tested before prepare, since attach deletes the decoder and muxer already in place, even
    // while they are running.
    if (d->hasStarted()) return;
    prepare(param, true);
    d->startVideo(std::move(param));
}

void PanoStitch::startImage(StitchParam param) {
    if (d->hasStarted()) return;
    prepare(param, false);
    d->startImage(std::move(param));
}

void PanoStitch::stop() { d->stop(); }

void PanoStitch::prepare(StitchParam param, bool isVideo) {
    KavoMedia::DecoderBase* decoder = createDecoder(param, isVideo);
    KavoMedia::MuxerBase* muxer = createMuxer(param, isVideo);
    d->attach(decoder, muxer);
}

KavoMedia::DecoderBase* PanoStitch::createDecoder(StitchParam, bool isVideo) {
    if (isVideo) return new KavoMedia::FfmpegDecoder();
    return new KavoMedia::ImageFfmpegDecoder();
}

KavoMedia::MuxerBase* PanoStitch::createMuxer(StitchParam param, bool isVideo) {
    if (!isVideo) return new KavoMedia::ImageFfmpegMuxer(param.output);
    // The encoded pictures wait in a file of their own until the remux.
    const std::string temporary = stitchUtils_tempFile(".MP4");
    // A null muxer does not stop the start: the source is still decoded and drawn, and "muxer
    // error" is reported at its end.
    if (temporary.empty()) return nullptr;
    return new KavoMedia::FfmpegMuxer(temporary, "libx264");
}

}  // namespace KavoPanoStitch
