/* The decoder wrapper over the player object. */
#include "kvmedia/kvplayer/kvFfDecoder.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <libavutil/avstring.h>
#include <libavutil/buffer.h>

#include "kvmedia/kvplayer/kv_pipeline_desktop.h"
#include "kvmedia/kvplayer/kvplayer.h"
#include "kvmedia/kvsdl/kvprint.h"

// Wraps one media player in a handle of plain calls and turns its output into two callbacks.
// Creating a handle builds the player, then its video output, then its pipeline; most later calls
// check the handle and pass on to the player. Pictures arrive through a display hook that fills
// one reused frame record, while messages arrive through a loop that reads the player's queue and
// calls a process-wide function pointer. Callbacks should be set before the loop starts, since the
// loop reads its opaque pointer once. Release ends playback, hook and loop before it frees the
// memory they use.
#define SDL_FCC_RV24_CODE SDL_FOURCC('R', 'V', '2', '4')

// The handle owns one reference to the player and both heap records. The opaque pointer and the
// contents of the callbacks record are written under the video output's mutex, because the display
// hook reads them from another thread.
struct kvFfDecoder {
    KvMediaPlayer *player;
    void *opaque;
    kvFfDecoderCallbacks *callbacks;
    // One record serves all pictures of this handle and is overwritten for each, so a callback
    // that needs the values later must copy them.
    kvFfDecoderFrame *frame;
};

typedef int (*kvFfDecoder_InjectCallback)(void *opaque, int what, void *data, size_t data_size);

// Shared by the whole process: the latest kvFfDecoder_setCallbacks on any handle decides which
// function the loops call, while the opaque pointer passed to it still comes from each loop's own
// player.
static kvFfDecoder_MessageCallback g_message_callback;
static kvFfDecoder_InjectCallback g_user_inject_callback;

#define CHECK_HANDLE(d, failure)                       \
    do {                                               \
        if (!(d) || !(d)->player) {                    \
            kv_printf("KvMediaPlayer is NULL.\n");     \
            return failure;                            \
        }                                              \
    } while (0)

/* ---- process-wide ---- */

static int inject_forwarder(void *opaque, int what, void *data, size_t data_size)
{
    kvFfDecoder_InjectCallback cb = __atomic_load_n(&g_user_inject_callback, __ATOMIC_ACQUIRE);
    return cb ? cb(opaque, what, data, data_size) : 0;
}

int kvFfDecoder_globalInit(void)
{
    kvmp_global_init();
    kvmp_global_set_inject_callback(inject_forwarder);
    return 0;
}

int kvFfDecoder_globalUninit(void)
{
    kvmp_global_uninit();
    return 0;
}

int kvFfDecoder_setLogCallback(kvFfDecoder_LogCallback cb)
{
    kvmp_global_set_log_callback(cb);
    return 0;
}

int kvFfDecoder_setLogLevel(int level)
{
    kvmp_global_set_log_level(level);
    return 0;
}

/* ---- the message loop ---- */

static int kvFfDecoder_messageLoop(KvMediaPlayer *mp)
{
    // Read once, before the first message: a later kvFfDecoder_setCallbacks changes the function
    // called below but not the opaque pointer this loop hands to it.
    void *opaque = kvmp_get_opaque(mp);
    for (;;) {
        Message msg;
        int retval = kvmp_get_msg(mp, &msg, 1);
        // A negative result is the way out of the loop; it comes once the queue has been aborted.
        if (retval < 0)
            break;
        assert(retval > 0);

        // Parameters start at zero and are copied only in the cases that define them, so a
        // callback sees 0, 0 for a message such as FFP_MSG_PREPARED even if the queue entry
        // carried other values.
        int forward = 1;
        int param1 = 0;
        int param2 = 0;
        switch (msg.what) {
        case FFP_MSG_FLUSH:
            kv_printf("FFP_MSG_FLUSH:\n");
            break;
        case FFP_MSG_ERROR:
            kv_printf("FFP_MSG_ERROR: %d\n", msg.param1);
            param1 = msg.param1;
            break;
        case FFP_MSG_PREPARED:
            kv_printf("FFP_MSG_PREPARED.\n");
            break;
        case FFP_MSG_COMPLETED:
            kv_printf("FFP_MSG_COMPLETED.\n");
            break;
        case FFP_MSG_VIDEO_SIZE_CHANGED:
            kv_printf("FFP_MSG_VIDEO_SIZE_CHANGED: %d, %d\n", msg.param1, msg.param2);
            param1 = msg.param1;
            param2 = msg.param2;
            break;
        case FFP_MSG_SAR_CHANGED:
            kv_printf("FFP_MSG_SAR_CHANGED: %d, %d\n", msg.param1, msg.param2);
            param1 = msg.param1;
            param2 = msg.param2;
            break;
        case FFP_MSG_VIDEO_RENDERING_START:
            kv_printf("FFP_MSG_VIDEO_RENDERING_START.\n");
            break;
        case FFP_MSG_AUDIO_RENDERING_START:
            kv_printf("FFP_MSG_AUDIO_RENDERING_START.\n");
            break;
        case FFP_MSG_VIDEO_ROTATION_CHANGED:
            kv_printf("FFP_MSG_VIDEO_ROTATION_CHANGED: %d\n", msg.param1);
            param1 = msg.param1;
            break;
        case FFP_MSG_BUFFERING_START:
            kv_printf("FFP_MSG_BUFFERING_START.\n");
            break;
        case FFP_MSG_BUFFERING_END:
            kv_printf("FFP_MSG_BUFFERING_END:\n");
            break;
        // Forwarded with both values but not printed, unlike the other buffering messages.
        case FFP_MSG_BUFFERING_UPDATE:
            param1 = msg.param1;
            param2 = msg.param2;
            break;
        case FFP_MSG_SEEK_COMPLETE:
            kv_printf("FFP_MSG_SEEK_COMPLETE:\n");
            break;
        // Only the fact of a change is forwarded, with 0, 0; the receiver has to ask for the state
        // itself.
        case FFP_MSG_PLAYBACK_STATE_CHANGED:
            break;
        case FFP_MSG_VIDEO_DECODE_FPS:
        case FFP_MSG_VIDEO_GOP_SIZE:
            param1 = msg.param1;
            break;
        // A message not listed above stays inside the wrapper. A new message needs its own case
        // here before users can receive it.
        default:
            forward = 0;
            break;
        }
        // Loaded anew for each message, so a replaced or cleared callback takes effect with the
        // next one. The acquire pairs with the release store in kvFfDecoder_setCallbacks.
        kvFfDecoder_MessageCallback cb = __atomic_load_n(&g_message_callback, __ATOMIC_ACQUIRE);
        if (forward && cb)
            cb(opaque, msg.what, param1, param2);
    }
    // The loop has its own reference to the player and gives it up last, after its final use of
    // the queue.
    kvmp_dec_ref_p(&mp);
    kv_printf("message_loop exit.\n");
    return 0;
}

/* ---- pictures ---- */

static int32_t frame_format_of(uint32_t fourcc)
{
    // Any fourcc without a case is reported as YUV420P, so a new overlay format with another
    // layout must be added here or its planes will be misread.
    switch (fourcc) {
    case SDL_FCC_NV12:      return KV_FRAME_FORMAT_NV12;
    case SDL_FCC_RV24_CODE: return KV_FRAME_FORMAT_RGB24;
    case SDL_FCC_I4AL:      return KV_FRAME_FORMAT_YUV444P10LE;
    default:                return KV_FRAME_FORMAT_YUV420P;
    }
}

// Turns the overlay into the frame record and hands it to the user. Nothing is copied but the
// description: the plane pointers still point into the overlay's memory.
static int overlay_hook(void *userdata, SDL_VoutOverlay *overlay)
{
    kvFfDecoder *d = (kvFfDecoder *)userdata;
    kvFfDecoderFrame *frame = d->frame;
    frame->format = frame_format_of(overlay->format);
    frame->width = overlay->w;
    frame->height = overlay->h;
    frame->planes = overlay->planes;
    frame->colour = overlay->colour;
    // Fills all eight slots whatever the plane count, so the overlay's arrays must have that many
    // entries. A missing array gives zeros or NULLs, which also wipes values left by the previous
    // picture.
    for (int i = 0; i < KV_FRAME_MAX_PLANES; i++) {
        frame->linesizes[i] = overlay->pitches ? overlay->pitches[i] : 0;
        frame->pixels[i] = overlay->pixels ? overlay->pixels[i] : NULL;
    }
    // Lets kvFfDecoderHold_take find the overlay. It is cleared again after the callback, so a
    // take on the kept record between pictures fails instead of reaching an overlay that may be
    // gone.
    frame->picture = overlay;
    if (d->callbacks->frame_callback)
        d->callbacks->frame_callback(d->opaque, frame);
    frame->picture = NULL;
    return 0;
}

/* ---- holds on pictures ---- */

struct kvFfDecoderHold {
    // The first `count` entries each own a buffer reference; with count 0 the hold is empty.
    AVBufferRef *planes[KV_FRAME_MAX_PLANES];
    int count;
};

kvFfDecoderHold *kvFfDecoderHold_create(void)
{
    // Zeroed memory is already a valid empty hold, so it can be released or freed before any take.
    // NULL when memory runs out.
    return (kvFfDecoderHold *)calloc(1, sizeof(kvFfDecoderHold));
}

void kvFfDecoderHold_release(kvFfDecoderHold *hold)
{
    if (!hold)
        return;
    // Dropping a reference frees the plane's buffer only if no one else still refers to it.
    for (int i = 0; i < hold->count; i++)
        av_buffer_unref(&hold->planes[i]);
    // Makes a second release do nothing.
    hold->count = 0;
}

void kvFfDecoderHold_free(kvFfDecoderHold **hold)
{
    if (!hold || !*hold)
        return;
    kvFfDecoderHold_release(*hold);
    free(*hold);
    *hold = NULL;
}

int kvFfDecoderHold_take(kvFfDecoderHold *hold, const kvFfDecoderFrame *frame)
{
    if (!hold)
        return -1;
    // Done before the checks below, so a failed take leaves the hold empty rather than still
    // holding the earlier picture.
    kvFfDecoderHold_release(hold);
    if (!frame || !frame->picture)
        return -1;
    int n = SDL_VoutHoldYUVOverlayPlanes((SDL_VoutOverlay *)frame->picture, hold->planes, KV_FRAME_MAX_PLANES);
    if (n <= 0)
        return -1;
    // Set only after success, so release never walks entries that were not filled.
    hold->count = n;
    return 0;
}

/* ---- per handle ---- */

kvFfDecoder *kvFfDecoder_create(void)
{
    // The loop function is handed over here, at creation. From this point each failure must go
    // through `fail`, which drops the player reference.
    KvMediaPlayer *mp = kvmp_create(kvFfDecoder_messageLoop);
    if (!mp)
        return NULL;
    FFPlayer *ffp = kvmp_get_ffplayer(mp);
    ffp->vout = SDL_Vout_CreateWin();
    if (!ffp->vout)
        goto fail;
    kv_printf("create vout success.\n");
    ffp->pipeline = ffpipeline_create_from_win(ffp);
    if (!ffp->pipeline)
        goto fail;
    kv_printf("create pipeline success.\n");

    kvFfDecoder *d = (kvFfDecoder *)calloc(1, sizeof(kvFfDecoder));
    if (!d)
        goto fail;
    d->frame = (kvFfDecoderFrame *)calloc(1, sizeof(kvFfDecoderFrame));
    d->callbacks = (kvFfDecoderCallbacks *)calloc(1, sizeof(kvFfDecoderCallbacks));
    // One of the two may have succeeded; free accepts NULL, so both can be freed without checking
    // which.
    if (!d->frame || !d->callbacks) {
        free(d->frame);
        free(d->callbacks);
        free(d);
        goto fail;
    }
    // Assigned last, once nothing more can fail, so a handle that leaves this function has a
    // player, a frame record and a callbacks record.
    d->player = mp;
    return d;

fail:
    kvmp_dec_ref_p(&mp);
    return NULL;
}

int kvFfDecoder_release(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    KvMediaPlayer *mp = d->player;
    // Stop first: the message loop holds a reference until its queue is
    // aborted, and the medium's threads must end before the handle goes.
    int state = kvmp_get_state(mp);
    // In these states there is no running playback to stop, so the call is skipped.
    if (state != MP_STATE_IDLE && state != MP_STATE_INITIALIZED && state != MP_STATE_STOPPED &&
        state != MP_STATE_ERROR && state != MP_STATE_END)
        kvmp_stop(mp);
    kvmp_shutdown(mp);
    FFPlayer *ffp = kvmp_get_ffplayer(mp);
    // The hook's user data is this handle. It is removed before the handle and its frame record
    // are freed, or a late picture would write into freed memory.
    if (ffp && ffp->vout)
        SDL_Vout_SetDisplayHook(NULL, ffp->vout, NULL);
    // The wait comes before the reference is dropped and the memory is freed, so no message
    // callback is running for this handle once release returns.
    kvmp_wait_msg_thread(mp);
    kvmp_dec_ref_p(&d->player);
    free(d->frame);
    free(d->callbacks);
    free(d);
    return 0;
}

// Installs, replaces or, with NULL callbacks, clears both callbacks. The struct's contents are
// copied, so the caller's may go out of scope.
int kvFfDecoder_setCallbacks(kvFfDecoder *d, void *opaque, const kvFfDecoderCallbacks *callbacks)
{
    CHECK_HANDLE(d, -1);
    FFPlayer *ffp = kvmp_get_ffplayer(d->player);
    kvmp_set_opaque(d->player, opaque);
    // The display hook reads these under the output's mutex.
    if (ffp->vout)
        SDL_LockMutex(ffp->vout->mutex);
    // The opaque pointer and the frame callback change under one lock, so a picture never meets a
    // new function with an old opaque pointer.
    d->opaque = opaque;
    d->callbacks->frame_callback = callbacks ? callbacks->frame_callback : NULL;
    d->callbacks->message_callback = callbacks ? callbacks->message_callback : NULL;
    if (ffp->vout)
        SDL_UnlockMutex(ffp->vout->mutex);
    __atomic_store_n(&g_message_callback, d->callbacks->message_callback, __ATOMIC_RELEASE);
    // The hook stays installed even when there is no frame callback; overlay_hook then fills the
    // record and calls no one.
    SDL_Vout_SetDisplayHook(d, ffp->vout, overlay_hook);
    return 0;
}

int kvFfDecoder_setDataSource(kvFfDecoder *d, const char *path)
{
    CHECK_HANDLE(d, -1);
    if (!path || kvmp_set_data_source(d->player, path) != 0) {
        // A NULL path is refused before it reaches the player, and is replaced in the log because
        // %s must not be given NULL.
        kv_printf("setDataSource failed: path %s.\n", path ? path : "(null)");
        return -1;
    }
    kv_printf("setDataSource success: path %s.\n", path);
    return 0;
}

int kvFfDecoder_setVideoCodecName(kvFfDecoder *d, const char *name)
{
    CHECK_HANDLE(d, -1);
    // NULL keeps the current choice and still counts as success.
    if (name)
        kvmp_set_video_codec_name(d->player, name);
    return 0;
}

int kvFfDecoder_setOption(kvFfDecoder *d, int category, const char *name, const char *value)
{
    CHECK_HANDLE(d, -1);
    kvmp_set_option(d->player, category, name, value);
    return 0;
}

int kvFfDecoder_setOptionInt(kvFfDecoder *d, int category, const char *name, int64_t value)
{
    CHECK_HANDLE(d, -1);
    kvmp_set_option_int(d->player, category, name, value);
    return 0;
}

int kvFfDecoder_setSkipFrames(kvFfDecoder *d, int count)
{
    CHECK_HANDLE(d, -1);
    kvmp_set_skip_frames(d->player, count);
    return 0;
}

int kvFfDecoder_setPictureShownWait(kvFfDecoder *d, int max_wait_ms)
{
    CHECK_HANDLE(d, -1);
    kvmp_set_first_picture_wait(d->player, max_wait_ms);
    return 0;
}

int kvFfDecoder_pictureShown(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    kvmp_first_picture_shown(d->player);
    return 0;
}

int kvFfDecoder_prepare(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    if (kvmp_prepare_async(d->player) != 0) {
        kv_printf("kvFfDecoder_prepare failed.\n");
        return -1;
    }
    kv_printf("kvFfDecoder_prepare success.\n");
    return 0;
}

int kvFfDecoder_start(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    if (kvmp_start(d->player) != 0) {
        kv_printf("kvFfDecoder_start failed.\n");
        return -1;
    }
    kv_printf("kvFfDecoder_start success.\n");
    return 0;
}

int kvFfDecoder_pause(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    if (kvmp_pause(d->player) != 0) {
        kv_printf("kvFfDecoder_pause failed.\n");
        return -1;
    }
    kv_printf("kvFfDecoder_pause success.\n");
    return 0;
}

int kvFfDecoder_stop(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    if (kvmp_stop(d->player) != 0) {
        kv_printf("kvFfDecoder_stop failed.\n");
        return -1;
    }
    kv_printf("kvFfDecoder_stop success.\n");
    kvmp_shutdown_l(d->player);
    return 0;
}

int kvFfDecoder_seekTo(kvFfDecoder *d, int msec)
{
    CHECK_HANDLE(d, -1);
    if (kvmp_seek_to(d->player, msec) != 0) {
        kv_printf("kvFfDecoder_seekTo failed.\n");
        return -1;
    }
    kv_printf("kvFfDecoder_seekTo success.\n");
    return 0;
}

bool kvFfDecoder_isPlaying(kvFfDecoder *d)
{
    // A bad handle reads as not playing, so callers cannot tell the two apart.
    CHECK_HANDLE(d, false);
    bool playing = kvmp_is_playing(d->player);
    kv_printf("kvFfDecoder is %s.\n", playing ? "playing" : "not playing");
    return playing;
}

int kvFfDecoder_getCurrentPosition(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    int position = (int)kvmp_get_current_position(d->player);
    kv_printf("current position %d\n", position);
    return position;
}

int kvFfDecoder_getDuration(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1);
    int duration = (int)kvmp_get_duration(d->player);
    kv_printf("duration long: %d\n", duration);
    return duration;
}

/* The value of a key, printed as it is read; NULL when missing. */
static const char *meta_value(KvMediaMeta *meta, const char *key)
{
    const char *value = kvmeta_get_string_l(meta, key);
    if (value)
        kv_printf("meta: %s\n", value);
    return value;
}

// Parses decimal text, so "1920" gives 1920. A missing key leaves the field as it was: zero after
// the memset in kvFfDecoder_getMediaInfo, or the value of an earlier child.
static void meta_int(KvMediaMeta *meta, const char *key, int32_t *field)
{
    const char *value = meta_value(meta, key);
    if (value)
        *field = (int32_t)strtol(value, NULL, 10);
}

/* Copies at most size - 1 bytes and terminates: a long text is cut. */
static void meta_text(KvMediaMeta *meta, const char *key, char *field, size_t size)
{
    const char *value = meta_value(meta, key);
    if (value)
        av_strlcpy(field, value, size);
}

/* Whether child `index` is not the played stream of its type: the core
 * chose one (`played`, a stream index), and that stream's child is there
 * with the same type. Without a choice every child counts. */
static int other_than_played(KvMediaMeta *meta, int64_t played, uint32_t index, const char *type)
{
    // Covers both no choice (-1) and an index past the children, such as 5 with three children:
    // nothing is filtered out.
    if (played < 0 || played >= (int64_t)kvmeta_get_children_count_l(meta))
        return 0;
    KvMediaMeta *chosen = kvmeta_get_child_l(meta, (uint32_t)played);
    const char *chosen_type = chosen ? kvmeta_get_string_l(chosen, KVM_KEY_TYPE) : NULL;
    if (!chosen_type || strcmp(chosen_type, type) != 0)
        return 0;
    // With children 0 video, 1 audio, 2 video and played 0, asking for video gives 0 for index 0
    // and 1 for index 2, so the second video is skipped.
    return (int64_t)index != played;
}

int kvFfDecoder_getMediaInfo(kvFfDecoder *d, kvFfDecoderMediaInfo *info)
{
    CHECK_HANDLE(d, -1);
    if (!info)
        return -1;
    // A key that is missing from the metadata therefore reads as 0 or an empty string, and a
    // failure below leaves the record cleared.
    memset(info, 0, sizeof(*info));
    KvMediaMeta *meta = kvmp_get_meta_l(d->player);
    if (!meta) {
        kv_printf("KvMediaPlayer get meta error.\n");
        return -1;
    }

    // Held until the last field is filled: the strings and children used below belong to the
    // metadata and are parsed or copied before the unlock. A return added in between must unlock
    // first.
    kvmeta_lock(meta);
    const char *duration = meta_value(meta, KVM_KEY_DURATION_US);
    // Microseconds to milliseconds, cut rather than rounded: "12345678" gives 12345.
    if (duration)
        info->duration = (int32_t)(strtoll(duration, NULL, 10) / 1000);
    meta_text(meta, "comment", info->comment, sizeof(info->comment));
    meta_text(meta, "original_format", info->source_format, sizeof(info->source_format));
    meta_text(meta, "lens_param", info->lens_param, sizeof(info->lens_param));
    meta_text(meta, "device_sn", info->device_sn, sizeof(info->device_sn));
    meta_text(meta, "cdn_ip", info->cdn_ip, sizeof(info->cdn_ip));

    // One child per stream, in stream order. Once the core has chosen its
    // streams only those describe the medium: a cover picture or a second
    // video of another size must not give the played stream's size.
    uint32_t count = kvmeta_get_children_count_l(meta);
    // The default -1 means that no stream has been chosen. Then all children of a type are read in
    // turn, and a later one overwrites the keys it shares with an earlier one.
    const int64_t played_video = kvmeta_get_int64_l(meta, KVM_KEY_VIDEO_STREAM, -1);
    const int64_t played_audio = kvmeta_get_int64_l(meta, KVM_KEY_AUDIO_STREAM, -1);
    for (uint32_t i = 0; i < count; i++) {
        KvMediaMeta *child = kvmeta_get_child_l(meta, i);
        const char *type = child ? kvmeta_get_string_l(child, KVM_KEY_TYPE) : NULL;
        // A child without a type cannot be matched to either branch.
        if (!type)
            continue;
        if (!strcmp(type, KVM_VAL_TYPE__VIDEO) && !other_than_played(meta, played_video, i, KVM_VAL_TYPE__VIDEO)) {
            meta_text(child, KVM_KEY_CODEC_NAME, info->video_codec_name, sizeof(info->video_codec_name));
            meta_text(child, KVM_KEY_CODEC_LONG_NAME, info->video_codec_long_name,
                      sizeof(info->video_codec_long_name));
            meta_int(child, KVM_KEY_BITRATE, &info->video_bitrate);
            meta_int(child, KVM_KEY_WIDTH, &info->width);
            meta_int(child, KVM_KEY_HEIGHT, &info->height);
            meta_int(child, KVM_KEY_FPS_NUM, &info->fps_num);
            meta_int(child, KVM_KEY_FPS_DEN, &info->fps_den);
            meta_int(child, KVM_KEY_TBR_NUM, &info->tbr_num);
            meta_int(child, KVM_KEY_TBR_DEN, &info->tbr_den);
            meta_int(child, KVM_KEY_ROTATE, &info->rotation);
        } else if (!strcmp(type, KVM_VAL_TYPE__AUDIO) &&
                   !other_than_played(meta, played_audio, i, KVM_VAL_TYPE__AUDIO)) {
            meta_text(child, KVM_KEY_CODEC_NAME, info->audio_codec_name, sizeof(info->audio_codec_name));
            meta_text(child, KVM_KEY_CODEC_LONG_NAME, info->audio_codec_long_name,
                      sizeof(info->audio_codec_long_name));
            meta_int(child, KVM_KEY_BITRATE, &info->audio_bitrate);
            meta_int(child, KVM_KEY_SAMPLE_RATE, &info->sample_rate);
            meta_int(child, KVM_KEY_CHANNELS, &info->channels);
        }
    }
    kvmeta_unlock(meta);
    return 0;
}

float kvFfDecoder_getVolume(kvFfDecoder *d)
{
    CHECK_HANDLE(d, -1.0f);
    SDL_LockMutex(d->player->mutex);
    FFPlayer *ffp = kvmp_get_ffplayer(d->player);
    // -1.0 stands for no pipeline as well as for a bad handle. The player's mutex is held while
    // the pipeline is looked up and used.
    float volume = ffp->pipeline ? ffpipeline_get_volume(ffp->pipeline) : -1.0f;
    SDL_UnlockMutex(d->player->mutex);
    kv_printf("get volume: %f.\n", volume);
    return volume;
}

int kvFfDecoder_setVolume(kvFfDecoder *d, float volume)
{
    CHECK_HANDLE(d, -1);
    SDL_LockMutex(d->player->mutex);
    FFPlayer *ffp = kvmp_get_ffplayer(d->player);
    // The pipeline comes first, and the audio output is set directly only when there is none. Left
    // and right get the same value.
    if (ffp->pipeline)
        ffpipeline_set_volume(ffp->pipeline, volume, volume);
    else if (ffp->aout)
        SDL_AoutSetStereoVolume(ffp->aout, volume, volume);
    SDL_UnlockMutex(d->player->mutex);
    kv_printf("set volume: %f.\n", volume);
    return 0;
}

int kvFfDecoder_getAudioCodecInfo(kvFfDecoder *d, char **codec_info)
{
    // On a bad handle *codec_info is not written, so the caller should set it to NULL beforehand
    // if it frees it regardless.
    CHECK_HANDLE(d, -1);
    return kvmp_get_audio_codec_info(d->player, codec_info);
}

int kvFfDecoder_getVideoCodecInfo(kvFfDecoder *d, char **codec_info)
{
    CHECK_HANDLE(d, -1);
    return kvmp_get_video_codec_info(d->player, codec_info);
}

float kvFfDecoder_getPropertyFloat(kvFfDecoder *d, int id, float default_value)
{
    // A bad handle gives -1.0 and not default_value, which is used only once there is a player to
    // ask.
    CHECK_HANDLE(d, -1.0f);
    return kvmp_get_property_float(d->player, id, default_value);
}

int64_t kvFfDecoder_getPropertyLong(kvFfDecoder *d, int id, int64_t default_value)
{
    CHECK_HANDLE(d, -1);
    return kvmp_get_property_int64(d->player, id, default_value);
}
