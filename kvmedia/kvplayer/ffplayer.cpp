// The player core's record: creation, options, properties and the small
// operations the player object calls with its mutex held.
#include "kvmedia/kvplayer/ffplayer.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

extern "C" {
#include <libavutil/avassert.h>
#include <libavutil/avstring.h>
#include <libavutil/mathematics.h>
}

#include "kvmedia/kvplayer/kv_ffmpeg_utils.h"
#include "kvmedia/kvsdl/kvprint.h"

// The stream-opening module defines these; the record's own operations only
// need them when a medium is open, so builds of the decoding parts alone link.
extern "C" void stream_close(FFPlayer *ffp) __attribute__((weak));
// An undefined weak function has a null address, so calls to these two test the name first and
// skip the step when it is not linked in.
extern "C" int ffp_seek_to_l(FFPlayer *ffp, int msec) __attribute__((weak));

// One callback serves every player in the process; the inject_opaque passed to it tells the
// players apart. It is atomic because it can be replaced while another thread is delivering an
// event.
static std::atomic<ffp_inject_callback> s_inject_callback{nullptr};

void ffp_global_set_inject_callback(ffp_inject_callback cb)
{
    // Storing null turns forwarding off: app_func_event then still updates the statistics but
    // returns 0.
    s_inject_callback.store(cb);
}

/* Fields that have a named option get their defaults only from the option
 * table (ffp_options.c): ffp_create applies it after this reset. */
static void ffp_reset_internal(FFPlayer *ffp)
{
    // Frees the strings held by option fields and nulls them, so the av_freep calls below cannot
    // free one twice. On the first call from ffp_create the class pointer is still zero, so no
    // options are found.
    av_opt_free(ffp);

    av_dict_free(&ffp->format_opts);
    av_dict_free(&ffp->codec_opts);
    av_dict_free(&ffp->sws_dict);
    av_dict_free(&ffp->player_opts);
    av_dict_free(&ffp->swr_opts);
    av_dict_free(&ffp->swr_preset_opts);

    av_freep(&ffp->input_filename);
    av_freep(&ffp->audio_codec_name);
    av_freep(&ffp->video_codec_name);
    av_freep(&ffp->video_codec_info);
    av_freep(&ffp->audio_codec_info);

    // The stream is forgotten here, not closed, so whoever resets a used record must have closed
    // it before.
    ffp->is = NULL;
    memset(ffp->wanted_stream_spec, 0, sizeof(ffp->wanted_stream_spec));
    ffp->seek_by_bytes = -1;
    ffp->show_status = 0;
    ffp->av_sync_type = AV_SYNC_AUDIO_MASTER;
    // AV_NOPTS_VALUE marks "not set", since 0 would be a valid start time.
    ffp->start_time = AV_NOPTS_VALUE;
    ffp->duration = AV_NOPTS_VALUE;
    ffp->genpts = 0;
    ffp->lowres = 0;
    ffp->decoder_reorder_pts = -1;
    ffp->autoexit = 0;
    ffp->show_mode = FFP_SHOW_MODE_NONE;
    ffp->rdftspeed = 0.02;
    ffp->autorotate = 1;
    ffp->find_stream_info = 1;

    ffp->audio_callback_time = 0;
    // These four pointers are dropped without being freed. ffp_destroy_ffplayer releases the
    // objects first; a reset done earlier would leak them.
    ffp->aout = NULL;
    ffp->vout = NULL;
    ffp->pipeline = NULL;
    ffp->node_vdec = NULL;
    ffp->sar_num = 0;
    ffp->sar_den = 0;

    ffp->last_error = 0;
    ffp->prepared = 0;
    ffp->auto_resume = 0;
    ffp->error = 0;
    ffp->error_count = 0;
    FFP_ASTORE(ffp->first_video_frame_rendered, 0);
    ffp->first_audio_frame_rendered = 0;

    ffp->playable_duration_ms = 0;
    ffp->preset_5_1_center_mix_level = 0.0;

    // Null on the first reset, because ffp_create makes the metadata afterwards.
    if (ffp->meta)
        kvmeta_reset(ffp->meta);

    SDL_SpeedSamplerReset(&ffp->vfps_sampler);
    SDL_SpeedSamplerReset(&ffp->vdps_sampler);

    ffp->pf_playback_rate = 1.0f;
    ffp->pf_playback_rate_changed = 0;

    // Cleared before the context is closed: app_func_event returns at once when it finds no
    // opaque, so a late event does not reach the user's callback.
    ffp->inject_opaque = NULL;
    kvapp_closep(&ffp->app_ctx);

    // The queue itself must exist at this point, so ffp_create initialises it before the reset and
    // ffp_destroy_ffplayer destroys it after.
    msg_queue_flush(&ffp->msg_queue);

    memset(&ffp->stat, 0, sizeof(ffp->stat));
    SDL_SpeedSampler2Reset(&ffp->stat.tcp_read_sampler, 2000);

    ffp->dcc.high_water_mark_in_bytes = DEFAULT_HIGH_WATER_MARK_IN_BYTES;
    ffp->dcc.current_high_water_mark_in_ms = DEFAULT_FIRST_HIGH_WATER_MARK_IN_MS;

    ffp->video_no_key_frames = 0;
    ffp->video_bytes = 0;
    ffp->show_statistics = 0;
    ffp->gop_length = GOP_LENGTH_UNKNOWN;
    ffp->skip_frames = 0;
    ffp->packets_since_key = 0;
}

// Returns a player with default options and no medium, or NULL when memory runs out. It is
// released with ffp_destroy_p.
FFPlayer *ffp_create(void)
{
    av_log(NULL, AV_LOG_INFO, "av_version_info: %s\n", av_version_info());
    av_log(NULL, AV_LOG_INFO, "kv_version_info: %s\n", KV_VERSION_INFO);

    // The memory must be zeroed: the reset below frees every dictionary and string pointer it
    // finds, which is harmless on null but not on garbage.
    FFPlayer *ffp = (FFPlayer *)av_mallocz(sizeof(FFPlayer));
    if (!ffp)
        return NULL;

    msg_queue_init(&ffp->msg_queue);
    ffp->af_mutex = SDL_CreateMutex();
    ffp->vf_mutex = SDL_CreateMutex();

    ffp_reset_internal(ffp);
    // The class has to be in place before av_opt_set_defaults, which finds the option table
    // through it. The defaults come last so that the reset does not overwrite them.
    ffp->av_class = ffp_get_class();
    ffp->meta = kvmeta_create();

    av_opt_set_defaults(ffp);
    return ffp;
}

void ffp_destroy_ffplayer(FFPlayer *ffp)
{
    if (!ffp)
        return;

    // Normally ffp_wait_stop_l has already closed the stream. If not, it is closed here, before
    // the outputs and the decoder node are freed, so that they are not taken away from an open
    // stream.
    if (ffp->is) {
        av_log(NULL, AV_LOG_WARNING, "ffp_destroy_ffplayer: force stream_close()");
        if (stream_close)
            stream_close(ffp);
        ffp->is = NULL;
    }

    SDL_VoutFreeP(&ffp->vout);
    SDL_AoutFreeP(&ffp->aout);
    ffpipenode_free_p(&ffp->node_vdec);
    ffpipeline_free_p(&ffp->pipeline);
    kvmeta_destroy_p(&ffp->meta);
    // Frees the dictionaries, strings and application context that are left. It must follow the
    // releases above, whose pointers it nulls, and precede the destruction of the message queue,
    // which it flushes.
    ffp_reset_internal(ffp);

    SDL_DestroyMutexP(&ffp->af_mutex);
    SDL_DestroyMutexP(&ffp->vf_mutex);

    msg_queue_destroy(&ffp->msg_queue);
    av_free(ffp);
}

// Also clears the caller's pointer, so a second call with the same variable does nothing.
void ffp_destroy_p(FFPlayer **pffp)
{
    if (!pffp)
        return;
    ffp_destroy_ffplayer(*pffp);
    *pffp = NULL;
}

// Gives the address of the dictionary field, not the dictionary, because av_dict_set may allocate
// or replace it. An unknown category is logged and gives NULL, and the setters below then drop the
// option.
AVDictionary **ffp_get_opt_dict(FFPlayer *ffp, int opt_category)
{
    av_assert0(ffp);
    switch (opt_category) {
    case FFP_OPT_CATEGORY_FORMAT: return &ffp->format_opts;
    case FFP_OPT_CATEGORY_CODEC:  return &ffp->codec_opts;
    case FFP_OPT_CATEGORY_SWS:    return &ffp->sws_dict;
    case FFP_OPT_CATEGORY_PLAYER: return &ffp->player_opts;
    case FFP_OPT_CATEGORY_SWR:    return &ffp->swr_opts;
    default:
        av_log(ffp, AV_LOG_ERROR, "unknown option category %d\n", opt_category);
        return NULL;
    }
}

void ffp_set_option(FFPlayer *ffp, int opt_category, const char *name, const char *value)
{
    if (!ffp)
        return;
    // With flags 0 the dictionary copies name and value, replaces an earlier entry of the same
    // name, and removes the entry when value is NULL. Nothing reaches the player's fields until
    // ffp_apply_player_options runs.
    AVDictionary **dict = ffp_get_opt_dict(ffp, opt_category);
    if (dict)
        av_dict_set(dict, name, value, 0);
}

void ffp_set_option_int(FFPlayer *ffp, int opt_category, const char *name, int64_t value)
{
    if (!ffp)
        return;
    AVDictionary **dict = ffp_get_opt_dict(ffp, opt_category);
    if (dict)
        av_dict_set_int(dict, name, value, 0);
}

// Moves the collected player options into the record's fields. Entries naming no option stay in
// player_opts for the caller to inspect; applied and refused ones leave it. With one good, one
// unknown and one out-of-range entry, the first is set, the second remains and the result is
// AVERROR(EINVAL).
int ffp_apply_player_options(FFPlayer *ffp)
{
    AVDictionary *rest = NULL;
    const AVDictionaryEntry *e = NULL;
    int refused = 0;
    while ((e = av_dict_get(ffp->player_opts, "", e, AV_DICT_IGNORE_SUFFIX))) {
        // A CONST entry in the table is a named value for some other option and has no field to
        // set, so it is treated like an unknown name.
        const AVOption *o = av_opt_find(ffp, e->key, NULL, 0, 0);
        if (!o || o->type == AV_OPT_TYPE_CONST) {
            av_dict_set(&rest, e->key, e->value, 0);
            continue;
        }
        int ret = av_opt_set(ffp, e->key, e->value, 0);
        if (ret < 0) {
            // The option class refuses the value (out of range, not a number).
            av_log(ffp, AV_LOG_ERROR, "Error setting option %s to value %s.\n", e->key, e->value);
            // A refused value does not stop the loop: the remaining options are still applied, and
            // the failure is reported once at the end.
            refused++;
        }
    }
    // The old dictionary can be freed only after the walk, since e points into it. rest holds its
    // own copies.
    av_dict_free(&ffp->player_opts);
    ffp->player_opts = rest;
    return refused ? AVERROR(EINVAL) : 0;
}

int ffp_start_l(FFPlayer *ffp)
{
    av_assert0(ffp);
    if (!ffp->is)
        return FFP_ERROR_NO_MEDIUM;
    ffp_toggle_pause(ffp, 0);
    return 0;
}

int ffp_pause_l(FFPlayer *ffp)
{
    av_assert0(ffp);
    if (!ffp->is)
        return FFP_ERROR_NO_MEDIUM;
    ffp_toggle_pause(ffp, 1);
    return 0;
}

// Asks for playback from msec, in milliseconds. Buffering is switched on before the seek is
// requested, and auto_resume is set ahead of both. The result is 0 whenever a medium is open,
// whatever the seek call returns.
int ffp_start_from_l(FFPlayer *ffp, int msec)
{
    av_assert0(ffp);
    if (!ffp->is)
        return FFP_ERROR_NO_MEDIUM;
    ffp->auto_resume = 1;
    ffp_toggle_buffering(ffp, 1);
    if (ffp_seek_to_l)
        ffp_seek_to_l(ffp, msec);
    return 0;
}

int ffp_is_paused_l(FFPlayer *ffp)
{
    av_assert0(ffp);
    // With no medium nothing is playing, which callers see as paused.
    if (!ffp->is)
        return 1;
    return FFP_ALOAD(ffp->is->paused);
}

// Only signals the stop: it raises abort_request and aborts the message queue, then returns
// without waiting. Closing the stream is left to ffp_wait_stop_l. The queue is aborted even with
// no medium open, which releases a reader of messages.
int ffp_stop_l(FFPlayer *ffp)
{
    av_assert0(ffp);
    FFP_ASTORE(ffp->gop_length, GOP_LENGTH_UNKNOWN);
    FFP_ASTORE(ffp->skip_frames, 0);
    FFP_ASTORE(ffp->packets_since_key, 0);
    if (ffp->is)
        FFP_ASTORE(ffp->is->abort_request, 1);
    msg_queue_abort(&ffp->msg_queue);
    return 0;
}

int ffp_wait_stop_l(FFPlayer *ffp)
{
    av_assert0(ffp);
    if (ffp->is) {
        // The abort flag goes up before the close. Without a medium this function does nothing, so
        // the message queue is not aborted by it then.
        ffp_stop_l(ffp);
        if (stream_close)
            stream_close(ffp);
        ffp->is = NULL;
    }
    return 0;
}

void ffp_position_restart(StreamState *is)
{
    if (!is || !is->position_mutex)
        return;
    SDL_LockMutex(is->position_mutex);
    // The new generation makes a reading already under way give up its claim on the floor, and
    // INT64_MIN lets the next reading through however far back the seek went. Both change under
    // one lock, so a reader never sees one without the other.
    is->position_generation++;
    is->position_floor = INT64_MIN;
    SDL_UnlockMutex(is->position_mutex);
}

/* The master clock may step back a little between two readings (the audio
 * clock is re-anchored on the device's latency at every callback): what is
 * reported stays at the highest value given out since the last seek. A
 * reading taken across a seek is passed on as it is and sets nothing. */
static int64_t position_forward_only(StreamState *is, int generation, int64_t pos)
{
    if (!is->position_mutex)
        return pos;
    SDL_LockMutex(is->position_mutex);
    // Example: with the floor at 5000, a reading of 4980 is returned as 5000, and a later 5040 is
    // returned and becomes the floor. After a restart a reading of 1200 is accepted as it is.
    if (generation == is->position_generation) {
        if (pos < is->position_floor)
            pos = is->position_floor;
        else
            is->position_floor = pos;
    }
    SDL_UnlockMutex(is->position_mutex);
    return pos;
}

// A seek asked of the core that its read thread has not carried out yet.
int ffp_seek_pending_l(FFPlayer *ffp)
{
    return ffp && ffp->is && FFP_ALOAD(ffp->is->seek_req);
}

// Gives the playing position in milliseconds from the start of the medium, 0 before one is open.
// The steps are clock or seek target, shift by the start time, limit to the duration, then the
// forward-only rule.
int64_t ffp_get_current_position_l(FFPlayer *ffp)
{
    if (!ffp || !ffp->is)
        return 0;
    StreamState *is = ffp->is;
    // The read thread publishes the demuxer once it is fully opened.
    AVFormatContext *ic = FFP_ALOAD(is->ic);
    if (!ic)
        return 0;
    int64_t start_time = ic->start_time;
    int64_t start_diff = 0;
    // Converts microseconds to milliseconds: a start time of 1400000 gives 1400, so a clock at 5.0
    // s is later reported as 3600.
    if (start_time > 0 && start_time != AV_NOPTS_VALUE)
        start_diff = av_rescale(start_time, 1000, AV_TIME_BASE);

    // The generation must be read before the clock. If a seek restarts the position after this
    // point, the numbers differ at the end and the old reading cannot become the new floor.
    int generation = 0;
    if (is->position_mutex) {
        SDL_LockMutex(is->position_mutex);
        generation = is->position_generation;
        SDL_UnlockMutex(is->position_mutex);
    }
    int64_t pos;
    double pos_clock = ffp_get_master_clock(is);
    // Until a picture shows where a seek went, time stands there.
    const int seek_serial = FFP_ALOAD(is->seek_video_serial);
    // A NaN clock has no time to give, so the seek target stands in. The second test holds the
    // target only while the video queue's serial is still the one noted for the seek; 0 means none
    // was noted. seek_pos is on the stream's own timeline, so the start shift below applies to it
    // too.
    if (isnan(pos_clock) ||
        (seek_serial != 0 && seek_serial == packet_queue_serial(&is->videoq) && ffp_waiting_for_first_picture(ffp)))
        pos = av_rescale(ffp_load_int64(&is->seek_pos), 1000, AV_TIME_BASE);
    else
        pos = (int64_t)(pos_clock * 1000);

    // With no_time_adjust set, the stream's own timestamp is reported. Otherwise a time before the
    // start gives 0, not a negative position.
    if (!ffp->no_time_adjust)
        pos = (pos < 0 || pos < start_diff) ? 0 : pos - start_diff;
    // The clocks run on past the last sample until the end is noticed (and
    // past the readable data of a damaged file): time shown stays within the
    // medium's length.
    int64_t duration = ffp_get_duration_l(ffp);
    if (duration > 0 && pos > duration)
        pos = duration;
    // The floor is applied last, so it is kept in the same shifted and limited milliseconds that
    // callers receive.
    return position_forward_only(is, generation, pos);
}

/* Where the played streams end, in microseconds; INT64_MIN when none says. */
static int64_t played_streams_end(StreamState *is)
{
    int64_t end = INT64_MIN;
    AVStream *streams[2] = { FFP_ALOAD(is->video_st), FFP_ALOAD(is->audio_st) };
    for (AVStream *st : streams) {
        // A stream without a known start or a positive duration cannot say where it ends and is
        // left out. When this holds for both, the caller falls back on the container's duration.
        if (!st || st->start_time == AV_NOPTS_VALUE || st->duration == AV_NOPTS_VALUE || st->duration <= 0)
            continue;
        // The streams may use different time bases, so ends are compared in microseconds and the
        // later one wins. In a 1/90000 base, start 90000 plus duration 1080000 gives 13000000.
        end = FFMAX(end, av_rescale_q(st->start_time + st->duration, st->time_base, AV_TIME_BASE_Q));
    }
    return end;
}

int64_t ffp_get_duration_l(FFPlayer *ffp)
{
    if (!ffp || !ffp->is)
        return 0;
    StreamState *is = ffp->is;
    AVFormatContext *ic = FFP_ALOAD(is->ic);
    if (!ic)
        return 0;
    // Measured from the start the position counts from. Some demuxers count
    // their duration from time 0 however late the timestamps start (an MP4
    // whose first picture is at 1000 s says 1012 s for 12 s of media): the
    // played streams' own end tells the length.
    int64_t duration_us = ic->duration;
    const int64_t end = played_streams_end(is);
    if (end != INT64_MIN) {
        // An unknown or negative start counts as 0, exactly as in ffp_get_current_position_l. The
        // two must agree, or the limit applied there would cut the position at the wrong place.
        const int64_t start = (ic->start_time != AV_NOPTS_VALUE && ic->start_time > 0) ? ic->start_time : 0;
        duration_us = end - start;
    }
    int64_t duration = av_rescale(duration_us, 1000, AV_TIME_BASE);
    // An unknown container duration is AV_NOPTS_VALUE, a large negative number, so it ends up here
    // as 0. Callers read 0 as "length not known".
    return duration < 0 ? 0 : duration;
}

int64_t ffp_get_playable_duration_l(FFPlayer *ffp)
{
    if (!ffp)
        return 0;
    return ffp_load_int64(&ffp->playable_duration_ms);
}

int ffp_get_loop(FFPlayer *ffp)
{
    if (!ffp)
        return 1;
    return ffp->loop;
}

void ffp_set_loop(FFPlayer *ffp, int loop)
{
    if (ffp)
        ffp->loop = loop;
}

KvMediaMeta *ffp_get_meta_l(FFPlayer *ffp)
{
    return ffp ? ffp->meta : NULL;
}

float ffp_get_property_float(FFPlayer *ffp, int id, float default_value)
{
    if (!ffp)
        return default_value;
    // Other threads write these figures while the user reads them, hence the atomic loads. An id
    // not listed gives the caller's default.
    switch (id) {
    case FFP_PROP_FLOAT_VIDEO_DECODE_FRAMES_PER_SECOND: return ffp_load_float(&ffp->stat.vdps);
    case FFP_PROP_FLOAT_VIDEO_OUTPUT_FRAMES_PER_SECOND: return ffp_load_float(&ffp->stat.vfps);
    case FFP_PROP_FLOAT_PLAYBACK_RATE:                  return ffp_load_float(&ffp->pf_playback_rate);
    case FFP_PROP_FLOAT_AVDELAY:                        return ffp_load_float(&ffp->stat.avdelay);
    case FFP_PROP_FLOAT_AVDIFF:                         return ffp_load_float(&ffp->stat.avdiff);
    default:                                            return default_value;
    }
}

void ffp_set_property_float(FFPlayer *ffp, int id, float value)
{
    if (ffp && id == FFP_PROP_FLOAT_PLAYBACK_RATE)
        ffp_set_playback_rate(ffp, value);
}

int64_t ffp_get_property_int64(FFPlayer *ffp, int id, int64_t default_value)
{
    if (!ffp)
        return default_value;
    switch (id) {
    case FFP_PROP_INT64_SELECTED_VIDEO_STREAM:
        // The stream index lives in the stream state, so without an open medium the default is
        // returned.
        return ffp->is ? ffp->is->video_stream : default_value;
    case FFP_PROP_INT64_SELECTED_AUDIO_STREAM:
        return ffp->is ? ffp->is->audio_stream : default_value;
    case FFP_PROP_INT64_VIDEO_DECODER:           return ffp_load_int64(&ffp->stat.vdec_type);
    // Constant, unlike the video decoder type, which is read from the statistics.
    case FFP_PROP_INT64_AUDIO_DECODER:           return FFP_PROPV_DECODER_AVCODEC;
    case FFP_PROP_INT64_VIDEO_CACHED_DURATION:   return ffp_load_int64(&ffp->stat.video_cache.duration);
    case FFP_PROP_INT64_AUDIO_CACHED_DURATION:   return ffp_load_int64(&ffp->stat.audio_cache.duration);
    case FFP_PROP_INT64_VIDEO_CACHED_BYTES:      return ffp_load_int64(&ffp->stat.video_cache.bytes);
    case FFP_PROP_INT64_AUDIO_CACHED_BYTES:      return ffp_load_int64(&ffp->stat.audio_cache.bytes);
    case FFP_PROP_INT64_VIDEO_CACHED_PACKETS:    return ffp_load_int64(&ffp->stat.video_cache.packets);
    case FFP_PROP_INT64_AUDIO_CACHED_PACKETS:    return ffp_load_int64(&ffp->stat.audio_cache.packets);
    case FFP_PROP_INT64_BIT_RATE:                return ffp_load_int64(&ffp->stat.bit_rate);
    // Computed from the bytes that app_func_event feeds into the sampler.
    case FFP_PROP_INT64_TCP_SPEED:               return SDL_SpeedSampler2GetSpeed(&ffp->stat.tcp_read_sampler);
    case FFP_PROP_INT64_ASYNC_STATISTIC_BUF_BACKWARDS: return ffp_load_int64(&ffp->stat.buf_backwards);
    case FFP_PROP_INT64_ASYNC_STATISTIC_BUF_FORWARDS:  return ffp_load_int64(&ffp->stat.buf_forwards);
    case FFP_PROP_INT64_ASYNC_STATISTIC_BUF_CAPACITY:  return ffp_load_int64(&ffp->stat.buf_capacity);
    case FFP_PROP_INT64_LATEST_SEEK_LOAD_DURATION:
        return ffp_load_int64(&ffp->stat.latest_seek_load_duration);
    default:                                     return default_value;
    }
}

void ffp_set_property_int64(FFPlayer *ffp, int id, int64_t value)
{
    (void)ffp;
    (void)id;
    (void)value;
}

void ffp_set_playback_rate(FFPlayer *ffp, float rate)
{
    if (!ffp)
        return;
    // The rate is stored before the flag, so a thread that sees the flag set can already load the
    // new rate.
    ffp_store_float(&ffp->pf_playback_rate, rate);
    FFP_ASTORE(ffp->pf_playback_rate_changed, 1);
}

/* The read thread replaces a codec text while the user may be copying it:
 * both sides hold the text's own mutex. */
static int copy_codec_info(SDL_mutex *mutex, char *const *info, char **codec_info)
{
    // Having nowhere to put the copy is the one error. A missing player or a text not set yet
    // gives 0 with a NULL result, so callers must test the pointer as well.
    if (!codec_info)
        return -1;
    *codec_info = NULL;
    if (!info)
        return 0;
    if (mutex)
        SDL_LockMutex(mutex);
    // The copy is made under the lock because store_codec_info frees the old text once it has
    // swapped it out. The caller owns the copy and frees it with av_free.
    if (*info)
        *codec_info = av_strdup(*info);
    if (mutex)
        SDL_UnlockMutex(mutex);
    return 0;
}

/* Publishes a new codec text and frees the one it replaces. */
static void store_codec_info(SDL_mutex *mutex, char **info, char *text)
{
    if (mutex)
        SDL_LockMutex(mutex);
    // Takes ownership of text. The old string can be freed outside the lock: a copier holding the
    // mutex has finished before the swap, and a later one finds the new pointer.
    char *old = *info;
    *info = text;
    if (mutex)
        SDL_UnlockMutex(mutex);
    av_free(old);
}

// Joins the two names, so "avcodec" and "h264" become "avcodec, h264". A null part is left blank
// but the comma stays. The result is allocated and passes to store_codec_info.
static char *codec_info_text(const char *module, const char *codec)
{
    return av_asprintf("%s, %s", module ? module : "", codec ? codec : "");
}

int ffp_get_video_codec_info(FFPlayer *ffp, char **codec_info)
{
    // The video text is guarded by vf_mutex and the audio text by af_mutex. Getter and setter must
    // use the same one, or a copy could read a freed string.
    return copy_codec_info(ffp ? ffp->vf_mutex : NULL, ffp ? &ffp->video_codec_info : NULL, codec_info);
}

int ffp_get_audio_codec_info(FFPlayer *ffp, char **codec_info)
{
    return copy_codec_info(ffp ? ffp->af_mutex : NULL, ffp ? &ffp->audio_codec_info : NULL, codec_info);
}

void ffp_set_video_codec_info(FFPlayer *ffp, const char *module, const char *codec)
{
    if (!ffp)
        return;
    char *text = codec_info_text(module, codec);
    av_log(ffp, AV_LOG_INFO, "VideoCodec: %s\n", text);
    store_codec_info(ffp->vf_mutex, &ffp->video_codec_info, text);
}

void ffp_set_audio_codec_info(FFPlayer *ffp, const char *module, const char *codec)
{
    if (!ffp)
        return;
    char *text = codec_info_text(module, codec);
    av_log(ffp, AV_LOG_INFO, "AudioCodec: %s\n", text);
    store_codec_info(ffp->af_mutex, &ffp->audio_codec_info, text);
}

int ffp_set_video_codec_name(FFPlayer *ffp, const char *name)
{
    if (!ffp)
        return -1;
    // The old name is freed before the new one is copied, so name must not be the stored string
    // itself. Null simply clears the setting.
    av_freep(&ffp->video_codec_name);
    if (name)
        ffp->video_codec_name = av_strdup(name);
    return 0;
}

void ffp_set_skip_frames(FFPlayer *ffp, int skip_frames)
{
    if (ffp)
        FFP_ASTORE(ffp->skip_frames, skip_frames);
}

// Receives events from the I/O layer through the application context, whose opaque is the player.
// Statistics are taken from the two known events first, then the event goes on to the user's
// callback, whose result is returned. Without an inject_opaque neither happens.
static int app_func_event(KvAppContext *h, int message, void *data, size_t size)
{
    if (!h || !h->opaque || !data)
        return 0;
    FFPlayer *ffp = (FFPlayer *)h->opaque;
    if (!ffp->inject_opaque)
        return 0;

    // The size must match the structure before the untyped data is cast to it. An event with
    // another size is still forwarded, just not counted.
    if (message == KVAPP_EVENT_BYTES_READ && size == sizeof(KvAppBytesRead)) {
        const KvAppBytesRead *ev = (const KvAppBytesRead *)data;
        if (ev->bytes > 0)
            SDL_SpeedSampler2Add(&ffp->stat.tcp_read_sampler, ev->bytes);
    } else if (message == KVAPP_EVENT_STATISTIC && size == sizeof(KvAppStatistic)) {
        const KvAppStatistic *ev = (const KvAppStatistic *)data;
        ffp_store_int64(&ffp->stat.buf_backwards, ev->buf_backwards);
        ffp_store_int64(&ffp->stat.buf_forwards, ev->buf_forwards);
        ffp_store_int64(&ffp->stat.buf_capacity, ev->buf_capacity);
    }

    // Loaded once into a local, so a concurrent change to null cannot slip in between the test and
    // the call.
    ffp_inject_callback cb = s_inject_callback.load();
    return cb ? cb(ffp->inject_opaque, message, data, size) : 0;
}

void ffp_set_inject_opaque(FFPlayer *ffp, void *opaque)
{
    if (!ffp)
        return;
    ffp->inject_opaque = opaque;
    // An earlier context is closed first, so calling this again replaces it.
    kvapp_closep(&ffp->app_ctx);
    if (kvapp_create(&ffp->app_ctx, ffp) < 0 || !ffp->app_ctx)
        return;
    // The format options can carry only text or numbers, so the pointer travels as an integer. The
    // dictionary does not keep the context alive: it must stay open for as long as the I/O layer
    // uses this value.
    ffp_set_option_int(ffp, FFP_OPT_CATEGORY_FORMAT, "kvapplication", (int64_t)(intptr_t)ffp->app_ctx);
    ffp->app_ctx->func_on_app_event = app_func_event;
}

void ffp_set_overlay_format(FFPlayer *ffp, int chroma_fourcc)
{
    switch ((uint32_t)chroma_fourcc) {
    case SDL_FOURCC('I', '4', '2', '0'):
    case SDL_FOURCC('Y', 'V', '1', '2'):
    case SDL_FOURCC('R', 'V', '3', '2'):
    case SDL_FOURCC('_', 'E', 'S', '2'):
    case SDL_FOURCC('R', 'V', '2', '4'):
    case SDL_FOURCC('R', 'V', '1', '6'):
        ffp->overlay_format = (uint32_t)chroma_fourcc;
        break;
    // An unknown format is logged and the one set before stays in force.
    default:
        av_log(ffp, AV_LOG_ERROR, "ffp_set_overlay_format: unknown chroma fourcc: %d\n", chroma_fourcc);
        break;
    }
}

int ffp_rotate_degrees_from(double theta)
{
    // Rounding comes before the remainder, so 359.7 becomes 360 and then 0. The sign is dropped
    // and full turns are removed: -90 and 450 both give 90.
    int degrees = abs((int)(((int64_t)llround(fabs(theta))) % 360));
    switch (degrees) {
    case 0:
    case 90:
    case 180:
    case 270:
        return degrees;
    // The output turns pictures by quarter turns, so any other angle, such as 45, counts as no
    // rotation.
    default:
        kv_printf("Unknown rotate degress: %d\n", degrees);
        return 0;
    }
}

int ffp_get_video_rotate_degrees(FFPlayer *ffp)
{
    if (!ffp || !ffp->is || !ffp->is->video_st)
        return 0;
    return ffp_rotate_degrees_from(stream_rotation(ffp->is->video_st));
}

void ffp_io_stat_register(ffp_io_stat_cb cb)
{
    (void)cb;
}

void ffp_io_stat_complete_register(ffp_io_stat_complete_cb cb)
{
    (void)cb;
}

// The three notify functions post to the same queue; arguments not given are sent as 0.
void ffp_notify_msg1(FFPlayer *ffp, int what)
{
    msg_queue_put_simple3(&ffp->msg_queue, what, 0, 0);
}

void ffp_notify_msg2(FFPlayer *ffp, int what, int arg1)
{
    msg_queue_put_simple3(&ffp->msg_queue, what, arg1, 0);
}

void ffp_notify_msg3(FFPlayer *ffp, int what, int arg1, int arg2)
{
    msg_queue_put_simple3(&ffp->msg_queue, what, arg1, arg2);
}

void ffp_remove_msg(FFPlayer *ffp, int what)
{
    msg_queue_remove(&ffp->msg_queue, what);
}

/* ---- queue forwards ---- */

int ffp_packet_queue_init(PacketQueue *q) { return packet_queue_init(q); }
void ffp_packet_queue_start(PacketQueue *q) { packet_queue_start(q); }
int ffp_packet_queue_put(PacketQueue *q, AVPacket *pkt) { return packet_queue_put(q, pkt); }
int ffp_packet_queue_get(PacketQueue *q, AVPacket *pkt, int block, int *serial)
{
    return packet_queue_get(q, pkt, block, serial);
}
void ffp_packet_queue_flush(PacketQueue *q) { packet_queue_flush(q); }
void ffp_packet_queue_abort(PacketQueue *q) { packet_queue_abort(q); }
void ffp_packet_queue_destroy(PacketQueue *q) { packet_queue_destroy(q); }
// Goes with ffp_frame_queue_push: the slot returned here is filled first, and the push then makes
// it visible to the reader. A null result means there is no slot and nothing may be pushed.
QueuedFrame *ffp_frame_queue_peek_writable(FrameQueue *f) { return frame_queue_peek_writable(f); }
void ffp_frame_queue_push(FrameQueue *f) { frame_queue_push(f); }
