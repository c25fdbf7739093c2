#include "panoplayer/VideoPlugin.h"

#include "panoplayer/DecoderKind.h"

#include "base/Logger.h"
#include "kvmedia/kvplayer/kvFfDecoder.h"
#include "kvmedia/kvplayer/kv_msg_codes.h"
#include "render/panoRenderTypes.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace KavoPanoPlayer {

namespace {

// The kind is kept as the word the request gave: it goes out again in the
// decoder-changed event, and a word outside the vocabulary decodes in software.
bool isKind(const std::string& word, DecoderKind kind) { return decoderKindOf(word) == kind; }
std::string wordOf(DecoderKind kind) { return decoderKindWord(kind); }
const char kPreparedText[] = "video plugin prepared!";
// Pictures wider or taller than this go to the software decoder.
const int kHardwareSizeLimit = 4096;
const int kProgressEvery = 10;
// Pictures the player may hold at once: it keeps one, the rest is slack.
const int kHolds = 4;

int onDecoderFrame(void* opaque, kvFfDecoderFrame* frame);
void onDecoderMessage(void* opaque, int what, int param1, int param2);

int onDecoderLog(void*, int level, const char* format, va_list args) {
    char line[1024];
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) return 0;
    // FFmpeg ends most messages with a line end of its own and sends some
    // bare ones: the logger ends every line itself, so a message with
    // nothing but line ends or blanks would only add empty lines.
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r' || line[len - 1] == ' ')) --len;
    if (len == 0) return 0;
    line[len] = '\0';
    switch (level) {
    case 3: Logger::debugf("%s", line); break;
    case 4: Logger::infof("%s", line); break;
    case 5: Logger::warnf("%s", line); break;
    case 6: Logger::errorf("%s", line); break;
    case 7: Logger::fatalf("%s", line); break;
    default: Logger::infof("%s", line); break;
    }
    return 0;
}

// The render pixel format of a decoded picture, or -1 when the renderer
// cannot draw it.
int renderFormatOf(int frameFormat) {
    switch (frameFormat) {
    case KV_FRAME_FORMAT_YUV420P: return RENDER_PIXEL_FORMAT_I420;
    case KV_FRAME_FORMAT_NV12: return RENDER_PIXEL_FORMAT_NV12;
    default: return -1;
    }
}

}  // namespace

class VideoPluginPrivate;

// What a decoder's callbacks get as their opaque pointer: callbacks of a
// decoder that is no longer the current one are recognised and dropped.
struct DecoderSession {
    VideoPluginPrivate* owner;
    kvFfDecoder* decoder;
    int tag;                     // carried by its frames through the player
    bool drawnReported = false;  // under the plugin's mutex
};

class VideoPluginPrivate {
public:
    explicit VideoPluginPrivate(VideoPlugin* plugin) : q(plugin) {}

    VideoPlugin* q;

    // Guards the decoder swap and every use of the decoder. It is never held
    // while a decoder is stopped or released: those join the decoder's
    // threads, whose callbacks may come back into the plugin.
    std::mutex mutex;
    std::condition_variable idle;  // signalled when `uses` or `fallbacks` drops
    kvFfDecoder* decoder = nullptr;
    DecoderSession* current = nullptr;
    std::vector<std::unique_ptr<DecoderSession>> sessions;  // freed once their decoders are gone
    int uses = 0;       // calls into `decoder` running without the mutex
    int fallbacks = 0;  // decoder swaps in progress on a message thread
    uint64_t generation = 0;  // moves on at every prepare and release
    int nextTag = 0;
    std::string decoderKind = wordOf(kDefaultDecoderKind);
    bool fallbackDone = false;
    int pixelFormat = RENDER_PIXEL_FORMAT_NV12;
    std::string source;
    bool closed = true;
    int logLevel = 3;

    // The picture side, on the core's video-output thread.
    std::mutex frameMutex;
    const DecoderSession* frameSession = nullptr;
    PluginFrame frame{};
    int frameCount = 0;
    // The next picture reports the position: after a seek the bar must not
    // keep a time from before it, even when a pause leaves one picture.
    bool progressDue = false;
    bool firstFrameSeen = false;
    int32_t lineSizes[3] = {0, 0, 0};
    kv_colour colour = {KV_COLOUR_BT601, 0};  // of the session's first picture
    bool formatRefusalLogged = false;

    // Holds on the pictures the player keeps, made once and reused. Taken
    // by the player inside the hand-over (on the output thread, with its
    // exchange lock held), released by it on any thread.
    struct Held {
        kvFfDecoderHold* hold = nullptr;
        const uint8_t* planes = nullptr;  // the held picture's first plane; null: free
    };
    std::mutex holdMutex;
    Held holds[kHolds];
    const kvFfDecoderFrame* handing = nullptr;  // the picture being handed over
    bool holdFailureLogged = false;

    // Progress reports are read and passed on one at a time, in the order
    // read. From a pause to the next start (or open) the position reported
    // at the pause is the last: the core pauses a moment after it is asked,
    // and a picture in hand-over meanwhile would report time moving on.
    std::mutex progressMutex;
    bool progressHeld = false;

    ~VideoPluginPrivate() {
        for (Held& h : holds) kvFfDecoderHold_free(&h.hold);
    }

    void notify(int event, const std::string& text) {
        if (PluginListener* l = q->getListener()) l->onPluginStatus(event, text);
    }

    // Runs `call` on the current decoder outside the mutex; false without one.
    template <typename Call>
    bool withDecoder(Call call) {
        kvFfDecoder* dec;
        {
            std::lock_guard<std::mutex> lock(mutex);
            dec = decoder;
            if (!dec) return false;
            ++uses;
        }
        call(dec);
        std::lock_guard<std::mutex> lock(mutex);
        --uses;
        idle.notify_all();
        return true;
    }

    // Takes the current decoder out of use (mutex held); the caller then
    // stops and releases it without the mutex.
    kvFfDecoder* detachLocked(std::unique_lock<std::mutex>& lock) {
        kvFfDecoder* dec = decoder;
        decoder = nullptr;
        current = nullptr;
        {
            std::lock_guard<std::mutex> frameLock(frameMutex);
            frameSession = nullptr;
        }
        idle.wait(lock, [&] { return uses == 0; });
        return dec;
    }

    static bool tooLargeForHardware(kvFfDecoder* dec) {
        kvFfDecoderMediaInfo info;
        kvFfDecoder_getMediaInfo(dec, &info);
        return info.width > kHardwareSizeLimit || info.height > kHardwareSizeLimit;
    }

    // Opens `source` with a fresh decoder of the given kind (mutex held).
    // The decoder-changed event goes out first, without the mutex.
    void openLocked(std::unique_lock<std::mutex>& lock, const std::string& kind) {
        const uint64_t gen = generation;
        kvFfDecoder* dec = kvFfDecoder_create();
        if (!dec) {
            Logger::errorf("video plugin: cannot create a decoder");
            return;
        }
        lock.unlock();
        notify(PluginEvent_DECODER_CHANGED, kind);
        lock.lock();
        if (gen != generation || closed) {
            // Released or re-prepared meanwhile.
            lock.unlock();
            kvFfDecoder_release(dec);
            lock.lock();
            return;
        }
        sessions.emplace_back(new DecoderSession{this, dec, ++nextTag});
        DecoderSession* session = sessions.back().get();
        {
            std::lock_guard<std::mutex> frameLock(frameMutex);
            frameSession = session;
            firstFrameSeen = false;
            frameCount = 0;
            formatRefusalLogged = false;
        }
        const kvFfDecoderCallbacks callbacks = {onDecoderFrame, onDecoderMessage};
        kvFfDecoder_setCallbacks(dec, session, &callbacks);
        const char* codecName = nullptr;
        if (isKind(kind, DecoderKind::Cuda)) {
            codecName = "h264_cuvid";
            pixelFormat = RENDER_PIXEL_FORMAT_NV12;
        } else if (isKind(kind, DecoderKind::Qsv)) {
            codecName = "h264_qsv";
            pixelFormat = RENDER_PIXEL_FORMAT_NV12;
        } else if (isKind(kind, DecoderKind::Vda)) {
            codecName = "h264_vda";
            pixelFormat = RENDER_PIXEL_FORMAT_PACKED422;
        } else {
            pixelFormat = RENDER_PIXEL_FORMAT_I420;
        }
        if (codecName) kvFfDecoder_setVideoCodecName(dec, codecName);
        kvFfDecoder_setDataSource(dec, source.c_str());
        const std::vector<PluginOption> options = q->getOptions();
        for (const PluginOption& o : options) {
            if (o.key == kOptionLogLevel) {
                logLevel = std::atoi(o.value.c_str());
                break;
            }
        }
        for (const PluginOption& o : options)
            if (optionGoesToCore(o))
                kvFfDecoder_setOption(dec, coreOptionCategory(o.category), o.key.c_str(), o.value.c_str());
        kvFfDecoder_setLogLevel(3);
        kvFfDecoder_setLogCallback(onDecoderLog);
        // Playback time starts when the player has the first picture on
        // screen, however long its render set-up takes.
        if (q->drawReports()) kvFfDecoder_setPictureShownWait(dec, VideoPlugin::kFirstPictureWaitMs);
        {
            std::lock_guard<std::mutex> progressLock(progressMutex);
            progressHeld = false;
        }
        decoder = dec;
        current = session;
        decoderKind = kind;
        kvFfDecoder_prepare(dec);
        kvFfDecoder_start(dec);
    }

    // On the message thread of `session`: replace its decoder by one of the
    // next kind, or end with an error when there is none.
    void fallBack(const DecoderSession* session, bool notSupported) {
        std::unique_lock<std::mutex> lock(mutex);
        if (session != current || closed) return;
        std::string next;
        if (notSupported) {
            fallbackDone = true;
            if (isKind(decoderKind, DecoderKind::Soft)) {
                next.clear();  // nothing left to fall back to
            } else {
                next = wordOf(isKind(decoderKind, DecoderKind::Cuda) ? DecoderKind::Qsv : DecoderKind::Soft);
                if (tooLargeForHardware(decoder)) next = wordOf(DecoderKind::Soft);
            }
        } else {
            if (fallbackDone || isKind(decoderKind, DecoderKind::Soft) || !tooLargeForHardware(decoder)) return;
            next = wordOf(DecoderKind::Soft);
        }
        ++fallbacks;
        const uint64_t gen = generation;
        kvFfDecoder* old = detachLocked(lock);
        lock.unlock();
        kvFfDecoder_pause(old);
        kvFfDecoder_stop(old);
        kvFfDecoder_release(old);
        if (next.empty()) {
            Logger::errorf("video plugin: the software decoder cannot play %s", source.c_str());
            notify(PluginEvent_ERROR, "");
        }
        lock.lock();
        if (!next.empty() && gen == generation && !closed) openLocked(lock, next);
        --fallbacks;
        idle.notify_all();
    }

    // A message of a decoder that is still the current one.
    bool isCurrent(const DecoderSession* session) {
        std::lock_guard<std::mutex> lock(mutex);
        return session == current;
    }
};

namespace {

void onDecoderMessage(void* opaque, int what, int param1, int param2) {
    auto* session = static_cast<DecoderSession*>(opaque);
    VideoPluginPrivate* d = session->owner;
    if (what == FFP_MSG_ERROR && param1 == FFP_ERROR_NOT_SUPPORT) {
        d->fallBack(session, true);
        return;
    }
    if (what == FFP_MSG_PREPARED) {
        d->fallBack(session, false);
        return;
    }
    if (!d->q->getListener() || !d->isCurrent(session)) return;
    char args[32];
    std::snprintf(args, sizeof args, "%d|%d", param1, param2);
    switch (what) {
    case FFP_MSG_ERROR: d->notify(PluginEvent_ERROR, ""); break;
    case FFP_MSG_COMPLETED: d->notify(PluginEvent_COMPLETED, ""); break;
    case FFP_MSG_SEEK_COMPLETE: d->notify(PluginEvent_SEEK_COMPLETE, ""); break;
    case FFP_MSG_PLAYBACK_STATE_CHANGED:
        // This thread is the decoder's own: it stays valid during the call.
        if (kvFfDecoder_isPlaying(session->decoder)) d->notify(PluginEvent_PLAYING, "");
        break;
    case FFP_MSG_VIDEO_DECODE_FPS: d->notify(PluginEvent_DECODE_FPS, args); break;
    case FFP_MSG_VIDEO_GOP_SIZE: d->notify(PluginEvent_GOP_SIZE, args); break;
    default: break;
    }
}

int onDecoderFrame(void* opaque, kvFfDecoderFrame* f) {
    auto* session = static_cast<DecoderSession*>(opaque);
    VideoPluginPrivate* d = session->owner;
    PluginListener* listener = d->q->getListener();
    if (!listener) return 0;
    bool first, drawable, progress, seeked;
    {
        std::lock_guard<std::mutex> lock(d->frameMutex);
        if (session != d->frameSession) return 0;
        first = !d->firstFrameSeen;
        if (first) {
            for (int i = 0; i < 3; ++i) d->lineSizes[i] = f->linesizes[i];
            d->colour = f->colour;
            d->firstFrameSeen = true;
        }
        PluginFrame& out = d->frame;
        for (int i = 0; i < 3; ++i) {
            out.data[i] = f->pixels[i];
            out.lineSize[i] = f->linesizes[i];
        }
        out.width = f->width;
        out.height = f->height;
        out.planeCount = f->planes;
        out.tag = session->tag;
        const int format = renderFormatOf(f->format);
        drawable = format >= 0;
        if (drawable) {
            out.pixelFormat = format;
        } else if (!d->formatRefusalLogged) {
            d->formatRefusalLogged = true;
            Logger::errorf("video plugin: pictures of frame format %d cannot be drawn", f->format);
        }
        seeked = d->progressDue;
        progress = d->frameCount % kProgressEvery == 0 || seeked;
        d->progressDue = false;
        if (progress) d->frameCount = 0;
        ++d->frameCount;
    }
    // The frame record is refilled only by this decoder's next picture, after
    // this call has returned.
    if (first) listener->onPluginStatus(PluginEvent_PREPARED, kPreparedText);
    if (drawable) {
        {
            std::lock_guard<std::mutex> lock(d->holdMutex);
            d->handing = f;
        }
        listener->onPluginFrames(&d->frame, 1);
        std::lock_guard<std::mutex> lock(d->holdMutex);
        d->handing = nullptr;
    } else if (first)
        kvFfDecoder_pictureShown(session->decoder);  // nothing will be drawn: no reason to hold the time
    if (progress) {
        std::lock_guard<std::mutex> lock(d->progressMutex);
        // A seek's picture is where a paused player now stands: it reports.
        if (!d->progressHeld || seeked) {
            const int position = kvFfDecoder_getCurrentPosition(session->decoder);
            const int duration = kvFfDecoder_getDuration(session->decoder);
            listener->onPluginProgress(position, 0, duration);
        }
    }
    return 0;
}

}  // namespace

VideoPlugin::VideoPlugin() : d(new VideoPluginPrivate(this)) {
    for (VideoPluginPrivate::Held& h : d->holds) h.hold = kvFfDecoderHold_create();
}

VideoPlugin::~VideoPlugin() {
    release();
    delete d;
}

std::string VideoPlugin::getName() { return "video_plugin"; }

void VideoPlugin::prepare(PanoPlayerOption option) {
    // A decoder still open from an earlier request goes first.
    release();
    setOption(option);
    std::unique_lock<std::mutex> lock(d->mutex);
    ++d->generation;
    d->fallbackDone = false;
    const std::vector<PluginOption> options = getOptions();
    for (const PluginOption& o : options)
        if (o.category == PluginOptionCategory_CODEC && o.key == kOptionHwDecoder) d->decoderKind = o.value;
    if (option.pluginParams.sources.empty()) {
        lock.unlock();
        Logger::errorf("video plugin: a request without source");
        d->notify(PluginEvent_ERROR, "");
        return;
    }
    d->source = option.pluginParams.sources[0];
    d->closed = false;
    kvFfDecoder_globalInit();
    d->openLocked(lock, d->decoderKind);
}

void VideoPlugin::release() {
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->closed) return;
    d->closed = true;
    ++d->generation;
    // A swap under way ends first; it sees `closed` and opens nothing.
    d->idle.wait(lock, [&] { return d->fallbacks == 0; });
    kvFfDecoder* dec = d->detachLocked(lock);
    lock.unlock();
    if (dec) kvFfDecoder_release(dec);
    kvFfDecoder_globalUninit();
    // Every decoder is gone and its threads joined: no callback can come.
    lock.lock();
    d->sessions.clear();
}

void VideoPlugin::onFramesDrawn(int tag) {
    std::lock_guard<std::mutex> lock(d->mutex);
    DecoderSession* session = d->current;
    if (!session || session->tag != tag || session->drawnReported || !d->decoder) return;
    session->drawnReported = true;
    kvFfDecoder_pictureShown(d->decoder);
}

void VideoPlugin::refPluginFrames(PluginFrame* frames, int count) {
    std::lock_guard<std::mutex> lock(d->holdMutex);
    const kvFfDecoderFrame* f = d->handing;
    for (int i = 0; frames && i < count; ++i) {
        const uint8_t* planes = frames[i].data[0];
        if (!planes) continue;
        VideoPluginPrivate::Held* free = nullptr;
        for (VideoPluginPrivate::Held& h : d->holds)
            if (!h.planes && h.hold && !free) free = &h;
        // Only the picture being handed over can be held.
        const bool held = f && f->pixels[0] == planes && free && kvFfDecoderHold_take(free->hold, f) == 0;
        if (held) {
            free->planes = planes;
        } else if (!d->holdFailureLogged) {
            d->holdFailureLogged = true;
            Logger::errorf("video plugin: a picture the player keeps cannot be held");
        }
    }
}

void VideoPlugin::unRefPluginFrames(PluginFrame* frames, int count) {
    std::lock_guard<std::mutex> lock(d->holdMutex);
    for (int i = 0; frames && i < count; ++i) {
        if (!frames[i].data[0]) continue;
        for (VideoPluginPrivate::Held& h : d->holds) {
            if (h.planes == frames[i].data[0]) {
                kvFfDecoderHold_release(h.hold);
                h.planes = nullptr;
                break;
            }
        }
    }
}

std::vector<PluginMediaInfo> VideoPlugin::getMediaInfo() {
    kvFfDecoderMediaInfo info{};
    d->withDecoder([&](kvFfDecoder* dec) { kvFfDecoder_getMediaInfo(dec, &info); });
    PluginMediaInfo m;
    m.kind = 0;
    m.width = info.width;
    m.height = info.height;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        m.pixelFormat = d->pixelFormat;
    }
    {
        std::lock_guard<std::mutex> lock(d->frameMutex);
        for (int i = 0; i < 3; ++i) m.lineSizes[i] = d->lineSizes[i];
        m.colour = d->colour;
    }
    m.videoBitrate = info.video_bitrate;
    m.fps = info.fps_den != 0 ? float(info.fps_num) / float(info.fps_den) : 0.0f;
    m.duration = info.duration;
    m.audioBitrate = info.audio_bitrate;
    m.sampleRate = info.sample_rate;
    m.channels = info.channels;
    m.rotation = info.rotation;
    return {m};
}

void VideoPlugin::start() {
    d->withDecoder([this](kvFfDecoder* dec) {
        {
            std::lock_guard<std::mutex> lock(d->progressMutex);
            d->progressHeld = false;
        }
        kvFfDecoder_start(dec);
    });
}

void VideoPlugin::pause() {
    const bool paused = d->withDecoder([this](kvFfDecoder* dec) {
        kvFfDecoder_pause(dec);
        // Where the pause is, as the last report before the pause event.
        std::lock_guard<std::mutex> lock(d->progressMutex);
        d->progressHeld = true;
        if (PluginListener* l = getListener())
            l->onPluginProgress(kvFfDecoder_getCurrentPosition(dec), 0, kvFfDecoder_getDuration(dec));
    });
    if (paused) d->notify(PluginEvent_PAUSED, "");
}

void VideoPlugin::stop() {
    d->withDecoder([](kvFfDecoder* dec) { kvFfDecoder_stop(dec); });
}

void VideoPlugin::seekTo(int ms) {
    d->withDecoder([ms](kvFfDecoder* dec) { kvFfDecoder_seekTo(dec, ms); });
    std::lock_guard<std::mutex> lock(d->frameMutex);
    d->progressDue = true;
}

void VideoPlugin::setVolume(float volume) {
    d->withDecoder([volume](kvFfDecoder* dec) { kvFfDecoder_setVolume(dec, volume); });
}

int VideoPlugin::getCurrentPosition() {
    int position = -1;
    d->withDecoder([&](kvFfDecoder* dec) { position = kvFfDecoder_getCurrentPosition(dec); });
    return position;
}

float VideoPlugin::getVolume() {
    float volume = 0.0f;
    d->withDecoder([&](kvFfDecoder* dec) { volume = kvFfDecoder_getVolume(dec); });
    return volume;
}

bool VideoPlugin::isPlaying() {
    bool playing = false;
    d->withDecoder([&](kvFfDecoder* dec) { playing = kvFfDecoder_isPlaying(dec); });
    return playing;
}

void VideoPlugin::setSkipFrames(int count) {
    d->withDecoder([count](kvFfDecoder* dec) { kvFfDecoder_setSkipFrames(dec, count); });
}

}  // namespace KavoPanoPlayer
