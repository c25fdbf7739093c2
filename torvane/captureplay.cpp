/*
 * Joins a media source to an encoder output. Decoded pictures pass through frameBridge to the
 * owner's callback, which hands its result back through countAndPushFrame or
 * captureplay_push_planes; sound goes through soundBridge to the output, resampled where needed. A
 * watcher thread waits until both streams have ended, then runs the owner's end callback, which
 * may itself close the record. The video and audio locks keep the bridges out while the output is
 * opened or closed. captureplay_open comes first, then captureplay_close, then captureplay_free
 * for the read-back buffer.
 */
#include "torvane/captureplay.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>

#include "panostitch/libff/ff-sync.h"

extern "C" {
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

namespace {

void defaultLog(void*, int level, const char* format, va_list args)
{
    // FFmpeg leaves the level check to a custom callback; a larger number is a less severe
    // message.
    if (level > av_log_get_level()) {
        return;
    }
    char line[1024];
    int prefix = 1;
    av_log_format_line(nullptr, level, format, args, line, sizeof line, &prefix);
    std::printf("%s\n", line);
}

bool isOpen(const captureplay_record* cp)
{
    return ff_load(cp->open);
}

// Sets one of the end flags and wakes the end watcher.
void markEnded(captureplay_record* cp, bool* flag)
{
    // Changing the flag under end_lock keeps the watcher from testing it, missing the broadcast
    // and then sleeping on.
    pthread_mutex_lock(&cp->end_lock);
    ff_store(*flag, true);
    pthread_cond_broadcast(&cp->end_changed);
    pthread_mutex_unlock(&cp->end_lock);
}

bool frameBridge(capture_frame* frame, int, void* opaque)
{
    auto* cp = static_cast<captureplay_record*>(opaque);
    if (!cp) {
        return false;
    }
    // A null frame marks the end of the video. It is handled before video_lock is taken, so the
    // end is recorded even while captureplay_open still holds that lock.
    if (!frame) {
        markEnded(cp, &cp->video_ended);
        return false;
    }
    // Held by captureplay_open until the output is ready: early frames wait.
    pthread_mutex_lock(&cp->video_lock);
    av_log(nullptr, AV_LOG_WARNING, "Capture_ReadVideoCallbackProc  frame index %lld \n",
           static_cast<long long>(frame->sequence));
    // A frame that waited through a failed open, or that comes after the close cleared the flag,
    // is passed over here. The callback runs with video_lock held, so captureplay_close cannot
    // close the output under a picture being drawn.
    if (isOpen(cp) && cp->frame_callback) {
        cp->frame_callback(frame, cp->user_data);
    }
    pthread_mutex_unlock(&cp->video_lock);
    return true;
}

bool sameInput(const audio_resampler& rs, const mediasource_audio_frame* f)
{
    return rs.in_format == f->format && rs.in_rate == f->sample_rate &&
           av_channel_layout_compare(&rs.in_layout, f->layout) == 0;
}

// Compares the number of channels, not their layout. With the targets set in captureplay_open,
// planar float stereo at 44100 Hz passes unconverted, while the same sound at 48000 Hz goes to the
// resampler.
bool matchesTarget(const captureplay_record* cp, const mediasource_audio_frame* f)
{
    return f->format == cp->target_format && f->sample_rate == cp->target_rate &&
           f->layout->nb_channels == cp->target_channels;
}

// Sound in the encoder's format reaches it; anything else is converted, or
// dropped when it cannot be.
bool soundBridge(mediasource_audio_frame* frame, int, void* opaque)
{
    auto* cp = static_cast<captureplay_record*>(opaque);
    if (!cp) {
        return false;
    }
    if (!frame) {
        markEnded(cp, &cp->audio_ended);
        return false;
    }
    pthread_mutex_lock(&cp->audio_lock);
    if (!isOpen(cp)) {
        pthread_mutex_unlock(&cp->audio_lock);
        return false;
    }
    capture_audio_frame out{};
    bool ok = true;
    if (matchesTarget(cp, frame)) {
        // Only the plane pointers are copied: the samples still belong to the source's frame.
        std::memcpy(out.data, frame->data, sizeof out.data);
        out.frames = static_cast<uint32_t>(frame->frames);
        out.timestamp = static_cast<uint64_t>(frame->timestamp);
    } else {
        audio_resampler& rs = cp->resampler;
        // A change of format, rate or layout in mid-stream rebuilds the resampler. After a failed
        // creation working stays false, so the next frame tries again.
        if (!rs.working || !sameInput(rs, frame)) {
            audio_resampler_free(&rs);
            if (!audio_resampler_create(&rs, frame->layout, frame->format, frame->sample_rate, cp->target_channels,
                                        cp->target_format, cp->target_rate)) {
                av_log(nullptr, AV_LOG_ERROR, "audio_input_init: Failed to create resampler\n");
            }
        }
        ok = rs.working &&
             audio_resampler_resample(&rs, frame, &out, cp->target_channels, cp->target_format, cp->target_rate);
        if (!ok) {
            av_log(nullptr, AV_LOG_ERROR, "audio_resampler_resample_audio_output Failed: sound dropped\n");
        }
    }
    // A conversion can succeed with no samples to give, because the resampler may hold them back
    // for the next call.
    if (ok && out.frames > 0) {
        capture_receive_audio(&cp->capture, &out);
    }
    pthread_mutex_unlock(&cp->audio_lock);
    return ok;
}

void* endWatcher(void* opaque)
{
    auto* cp = static_cast<captureplay_record*>(opaque);
    pthread_mutex_lock(&cp->end_lock);
    while (!(ff_load(cp->video_ended) && ff_load(cp->audio_ended))) {
        pthread_cond_wait(&cp->end_changed, &cp->end_lock);
    }
    // Released before the callback, which may call captureplay_close on this same thread; that
    // takes end_lock again and later destroys it.
    pthread_mutex_unlock(&cp->end_lock);
    av_usleep(1000);
    // captureplay_close raises both end flags too, so waking does not prove that the input ended.
    // When another thread is closing, the end callback must not run.
    if (ff_load(cp->closing)) {
        return nullptr;
    }
    av_log(nullptr, AV_LOG_ERROR, "Capture_ReadVideoCallbackProc Start <<< \n");
    if (cp->end_callback) {
        cp->end_callback(cp->user_data);
    }
    av_log(nullptr, AV_LOG_ERROR, "Capture_ReadVideoCallbackProc End >>> \n");
    av_log(nullptr, AV_LOG_ERROR, "video stitch end\n");
    return nullptr;
}

// A width below 1 is the sign of failure that TorvaneEngine::stitch tests for.
mediasource_info failedInfo()
{
    mediasource_info info{};
    info.width = -1;
    info.height = -1;
    return info;
}

// locks_ready makes a second call do nothing, and lets a later captureplay_open create the locks
// anew.
void destroyLocks(captureplay_record* cp)
{
    if (cp->locks_ready) {
        pthread_mutex_destroy(&cp->video_lock);
        pthread_mutex_destroy(&cp->audio_lock);
        pthread_cond_destroy(&cp->end_changed);
        pthread_mutex_destroy(&cp->end_lock);
        cp->locks_ready = false;
    }
}

}  // namespace

// Returns the source's description, with a width below 1 on failure. If the output cannot be
// opened, everything is released here and output_failed is set. If the source cannot be opened,
// the record still counts as open, so captureplay_close has to follow.
mediasource_info captureplay_open(captureplay_record* cp)
{
    cp->frame_counter = 0;
    cp->output_failed = false;
    // The flags are reset before mediasource_open, since the bridges may be called from then on.
    ff_store(cp->open, false);
    ff_store(cp->audio_ended, false);
    ff_store(cp->video_ended, false);
    ff_store(cp->closing, false);
    cp->source.input = cp->input;
    cp->source.user_data = cp;
    cp->source.video_callback = frameBridge;
    cp->source.audio_callback = soundBridge;
    // A file is written as fast as it can be made; a live stream goes out
    // at its own pace.
    cp->source.paced = std::strncmp(cp->capture.url, "rtmp://", 7) == 0 || std::strncmp(cp->capture.url, "RTMP://", 7) == 0;
    cp->target_rate = 44100;
    cp->target_format = AV_SAMPLE_FMT_FLTP;
    cp->target_channels = 2;

    if (!cp->locks_ready) {
        // locks_ready is set once all four objects exist, so each failure here has to destroy
        // those already made.
        if (pthread_mutex_init(&cp->video_lock, nullptr) != 0) {
            return failedInfo();
        }
        if (pthread_mutex_init(&cp->audio_lock, nullptr) != 0) {
            pthread_mutex_destroy(&cp->video_lock);
            return failedInfo();
        }
        if (pthread_mutex_init(&cp->end_lock, nullptr) != 0) {
            pthread_mutex_destroy(&cp->audio_lock);
            pthread_mutex_destroy(&cp->video_lock);
            return failedInfo();
        }
        if (pthread_cond_init(&cp->end_changed, nullptr) != 0) {
            pthread_mutex_destroy(&cp->end_lock);
            pthread_mutex_destroy(&cp->audio_lock);
            pthread_mutex_destroy(&cp->video_lock);
            return failedInfo();
        }
        cp->locks_ready = true;
    }
    // FFmpeg has one log level and one callback per process, so this replaces what was set before,
    // for other users of the library too.
    if (cp->log_level != 0) {
        av_log_set_level(cp->log_level);
        av_log_set_callback(cp->log_callback);
    } else {
        av_log_set_level(AV_LOG_DEBUG);
        av_log_set_callback(defaultLog);
    }

    // The first frames wait in the bridges until the output is open.
    pthread_mutex_lock(&cp->video_lock);
    pthread_mutex_lock(&cp->audio_lock);
    mediasource_info info = mediasource_open(&cp->source);
    if (info.width > 0) {
        cp->capture.scale_width = info.width;
        cp->capture.scale_height = info.height;
        if (cp->input_is_decoded) {
            // Decoded planes are not drawn to a view size, so the encoder's input takes the
            // source's size; convertPlainFrame skips frames that differ from it.
            cp->capture.input_width = info.width;
            cp->capture.input_height = info.height;
        }
        if (info.frame_rate > 0) {
            // Without a stated rate the caller's fps stays, which is 30 from TorvaneEngine::setUp.
            cp->capture.fps = info.frame_rate;
        }
        // The exact rate (30000/1001 is not 30): the picture keeps pace with
        // the sound however long the video.
        cp->capture.frame_rate = info.exact_frame_rate;
        // Each picture and each piece of sound keeps its own time.
        cp->capture.timed = true;
        cp->capture.time_base = info.time_base;
        // The watcher waits for both flags, so missing sound counts as ended from the start.
        if (!info.has_audio) {
            ff_store(cp->audio_ended, true);
        }
        // Matches the GL_BGRA read-back in pushFramebuffer.
        cp->capture.input_pixel_format = AV_PIX_FMT_BGRA;
        // The drawn pictures are the source's colours read with its matrix
        // and range: its primaries and transfer still hold.
        cp->capture.keep_source_primaries = true;
        cp->capture.source_primaries = info.color_primaries;
        cp->capture.source_trc = info.color_trc;
        if (cp->input_is_decoded) {
            // The decoded planes go to the encoder as they are, with the
            // source's levels and colours.
            capture_context& c = cp->capture;
            c.input_pixel_format = AV_PIX_FMT_YUV420P;
            c.keep_source_colour = true;
            c.source_range = info.color_range;
            c.source_space = info.color_space;
            c.source_primaries = info.color_primaries;
            c.source_trc = info.color_trc;
        }
        if (!capture_open(&cp->capture, CAPTURE_PROFILE_STITCH)) {
            cp->output_failed = true;
            // Both locks are released before the source is closed, as its threads may be waiting
            // in a bridge. They then find open still false and drop their data.
            pthread_mutex_unlock(&cp->audio_lock);
            pthread_mutex_unlock(&cp->video_lock);
            capture_close(&cp->capture);
            mediasource_close(&cp->source);
            destroyLocks(cp);
            return failedInfo();
        }
    }
    // Raised while both locks are held, so the frames that waited see an open record.
    ff_store(cp->open, true);
    pthread_mutex_unlock(&cp->audio_lock);
    pthread_mutex_unlock(&cp->video_lock);
    if (pthread_create(&cp->watcher, nullptr, endWatcher, cp) == 0) {
        cp->watcher_running = true;
    }
    return info;
}

void captureplay_close(captureplay_record* cp)
{
    // The end callback runs on the watcher thread, and a thread cannot join itself. A close made
    // there leaves the join to a later call from another thread.
    const bool onWatcher = cp->watcher_running && pthread_equal(pthread_self(), cp->watcher);
    bool wasOpen = true;
    // The exchange lets just one caller do the teardown. When endFrameCallBack has closed on the
    // watcher, the later call from stitch finds open false and only joins the thread.
    if (!__atomic_compare_exchange_n(&cp->open, &wasOpen, false, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        // Closed already (by the end watcher): only its thread is left to reap.
        if (!onWatcher && cp->watcher_running) {
            pthread_join(cp->watcher, nullptr);
            cp->watcher_running = false;
        }
        return;
    }
    av_log(nullptr, AV_LOG_ERROR, "captureplay_close start \n");
    if (!onWatcher) {
        // Must come before the end flags are raised, or the watcher could wake, see closing unset
        // and report an end.
        ff_store(cp->closing, true);
    }
    markEnded(cp, &cp->video_ended);
    markEnded(cp, &cp->audio_ended);
    if (!onWatcher && cp->watcher_running) {
        pthread_join(cp->watcher, nullptr);
        cp->watcher_running = false;
    }
    // No sound conversion is running past this point.
    pthread_mutex_lock(&cp->audio_lock);
    // Taking the lock waits out a running soundBridge call; later ones see open false and return.
    pthread_mutex_unlock(&cp->audio_lock);
    pthread_mutex_lock(&cp->video_lock);
    capture_close(&cp->capture);
    pthread_mutex_unlock(&cp->video_lock);
    // The source goes before the resampler and the locks, because its callbacks use both.
    mediasource_close(&cp->source);
    audio_resampler_free(&cp->resampler);
    destroyLocks(cp);
}

// The read-back buffer outlives captureplay_close and is released here. Works on a zeroed record
// and may be repeated, as TorvaneEngine does in setUp and its destructor.
void captureplay_free(captureplay_record* cp)
{
    audio_resampler_free(&cp->resampler);
    av_freep(&cp->readback);
    cp->readback_size = 0;
}

void captureplay_push_picture(captureplay_record* cp, uint8_t* bgra, int linesize, int64_t timestamp)
{
    capture_video_frame frame{};
    frame.data[0] = bgra;
    frame.linesize[0] = linesize;
    frame.timestamp = static_cast<uint64_t>(timestamp);
    receive_video(&cp->capture.output, &frame);
}

void captureplay_push_planes(captureplay_record* cp, const capture_frame* f)
{
    capture_video_frame frame{};
    for (int i = 0; i < 3; ++i) {
        frame.data[i] = f->data[i];
        frame.linesize[i] = f->linesize[i];
    }
    frame.timestamp = static_cast<uint64_t>(f->timestamp);
    frame.source = f->source;
    receive_video(&cp->capture.output, &frame);
}

// Needs the GL context current on the calling thread. The buffer is kept from frame to frame and
// replaced when the size changes: 1920 x 1080 takes 8294400 bytes.
bool pushFramebuffer(captureplay_record* cp, int64_t timestamp)
{
    const int w = cp->capture.input_width;
    const int h = cp->capture.input_height;
    const size_t size = static_cast<size_t>(w) * h * 4;
    if (cp->readback_size != size) {
        av_freep(&cp->readback);
        // Zeroed first, so after a failed allocation the next frame tries again instead of using a
        // null buffer.
        cp->readback_size = 0;
        cp->readback = static_cast<uint8_t*>(av_malloc(size));
        if (!cp->readback) {
            return false;
        }
        cp->readback_size = size;
    }
    // The renderer draws the picture's top row at the framebuffer's first
    // row, so the read-back is already in the encoder's order.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Rows of w * 4 bytes are multiples of the pack alignment, so no padding is added and the
    // linesize below is exact.
    glReadPixels(cp->capture.readback_x, cp->capture.readback_y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, cp->readback);
    captureplay_push_picture(cp, cp->readback, w * 4, timestamp);
    return true;
}

void countAndPushFrame(captureplay_record* cp, int64_t timestamp)
{
    // Every drawn frame is encoded, the first one too: the picture starts
    // with the sound.
    ++cp->frame_counter;
    pushFramebuffer(cp, timestamp);
}

bool audio_resampler_create(audio_resampler* rs, const AVChannelLayout* layout, AVSampleFormat format, int rate,
                            int targetChannels, AVSampleFormat targetFormat, int targetRate)
{
    // Clears without freeing: a resampler in use must go through audio_resampler_free first, as
    // soundBridge does.
    std::memset(rs, 0, sizeof *rs);
    AVChannelLayout target{};
    av_channel_layout_default(&target, targetChannels);
    int ret = swr_alloc_set_opts2(&rs->swr, &target, targetFormat, targetRate, const_cast<AVChannelLayout*>(layout), format, rate, 0, nullptr);
    av_channel_layout_uninit(&target);
    if (ret < 0 || !rs->swr) {
        av_log(nullptr, AV_LOG_ERROR, "swr_alloc_set_opts failed\n");
        swr_free(&rs->swr);
        return false;
    }
    ret = swr_init(rs->swr);
    if (ret < 0) {
        av_log(nullptr, AV_LOG_ERROR, "avresample_open failed: error code %d\n", ret);
        swr_free(&rs->swr);
        return false;
    }
    // A copy of its own, since sameInput compares it with later frames.
    av_channel_layout_copy(&rs->in_layout, layout);
    rs->in_format = format;
    rs->in_rate = rate;
    rs->working = true;
    return true;
}

bool audio_resampler_resample(audio_resampler* rs, mediasource_audio_frame* frame, capture_audio_frame* out,
                              int targetChannels, AVSampleFormat targetFormat, int targetRate)
{
    // Room for the samples held back plus the new ones, rounded up: 1024 samples at 48000 Hz with
    // no delay become 940.8 at 44100 Hz, so 941.
    const int64_t delay = swr_get_delay(rs->swr, rs->in_rate);
    const int samples =
        static_cast<int>(av_rescale_rnd(delay + frame->frames, targetRate, rs->in_rate, AV_ROUND_UP));
    // Taken before the conversion, because the output begins with samples held from earlier frames
    // and its time must move back by their length. With 480 samples held at 48000 Hz that is
    // 10000000 ns.
    const int64_t delayNs = swr_get_delay(rs->swr, 1000000000);
    if (samples > rs->capacity) {
        if (rs->output) {
            av_freep(&rs->output[0]);
        }
        av_freep(&rs->output);
        // If the allocation below fails, a capacity of 0 makes the next call allocate again.
        rs->capacity = 0;
        if (av_samples_alloc_array_and_samples(&rs->output, nullptr, targetChannels, samples, targetFormat, 0) < 0) {
            return false;
        }
        rs->capacity = samples;
    }
    const int converted = swr_convert(rs->swr, rs->output, samples, const_cast<const uint8_t**>(frame->data),
                                      frame->frames);
    if (converted < 0) {
        av_log(nullptr, AV_LOG_ERROR, "swr_convert failed: %d\n", converted);
        return false;
    }
    // Packed formats keep all channels in one plane. The pointers lead into rs->output, which the
    // next call overwrites or frees, so the caller must use them before that.
    const int planes = av_sample_fmt_is_planar(targetFormat) ? targetChannels : 1;
    for (int i = 0; i < planes && i < 8; ++i) {
        out->data[i] = rs->output[i];
    }
    out->frames = static_cast<uint32_t>(converted);
    out->timestamp = static_cast<uint64_t>(frame->timestamp - delayNs);
    return true;
}

// Frees the sample block, then the pointer array. The pointers end up null, so captureplay_free
// may follow captureplay_close.
void audio_resampler_free(audio_resampler* rs)
{
    swr_free(&rs->swr);
    if (rs->output) {
        av_freep(&rs->output[0]);
    }
    av_freep(&rs->output);
    av_channel_layout_uninit(&rs->in_layout);
    rs->capacity = 0;
    rs->working = false;
}
