/* The player's option class "FFPlayer": names, types, defaults and ranges of
 * the options that set fields of the record by name. */
#include <limits.h>
#include <stddef.h>

#include "kvmedia/kvplayer/ffplayer.h"

/* The library writes a value at the record's base address plus this offset, so the field's C type
   must match the option type beside it. Nested members such as dcc.min_frames work too, because
   offsetof accepts a member path. */
#define OPTION_OFFSET(x) offsetof(FFPlayer, x)
/* Expands to five positional initialisers of an AVOption: type, default, minimum, maximum and
   flags. It must therefore stand right after the offset and just before the unit. The field has to
   be a plain int. A value outside the range is refused by the option setter and the field keeps
   what it had. */
#define OPTION_INT(default__, min__, max__) \
    AV_OPT_TYPE_INT, { .i64 = default__ }, min__, max__, AV_OPT_FLAG_DECODING_PARAM
/* Same layout as OPTION_INT, but eight bytes are written, so the field must be an int64_t; using
   it on an int field would overwrite its neighbour. */
#define OPTION_INT64(default__, min__, max__) \
    AV_OPT_TYPE_INT64, { .i64 = default__ }, min__, max__, AV_OPT_FLAG_DECODING_PARAM
/* A named value rather than a field: its offset is 0 and nothing is ever stored through it. The
   unit string in its row ties it to the option with the same unit, so "overlay-format" can be set
   to "fcc-i420" as well as to a number. */
#define OPTION_CONST(default__) \
    AV_OPT_TYPE_CONST, { .i64 = default__ }, 0, 0, AV_OPT_FLAG_DECODING_PARAM
/* The field is a char pointer to a copy the option system allocates, so it is replaced through the
   option functions and released with av_opt_free. A NULL default leaves it unset, and the read
   thread then forces no input format. */
#define OPTION_STR(default__) \
    AV_OPT_TYPE_STRING, { .str = default__ }, 0, 0, AV_OPT_FLAG_DECODING_PARAM

/* Lookup walks the rows until one with a NULL name, so new rows go before the last one. Ranges
   guard what the core relies on: "max-buffer-size" and "min-frames" have their default as maximum
   and can only be lowered, and "video-pictq-size" stops at 16, the slots of a frame queue. "loop"
   counts plays: 3 plays three times, 1 once, and 0 repeats without end. "mediacodec" and
   "mediacodec-avc" write the same field, so the later setting wins and their defaults must stay
   equal. */
static const AVOption ffp_context_options[] = {
    { "an", "disable audio", OPTION_OFFSET(audio_disable), OPTION_INT(0, 0, 1), NULL },
    { "vn", "disable video", OPTION_OFFSET(video_disable), OPTION_INT(0, 0, 1), NULL },
    { "nodisp", "disable graphical display", OPTION_OFFSET(display_disable), OPTION_INT(0, 0, 1), NULL },
    { "fast", "non spec compliant optimizations", OPTION_OFFSET(fast), OPTION_INT(0, 0, 1), NULL },
    { "loop", "set number of times the playback shall be looped",
      OPTION_OFFSET(loop), OPTION_INT(1, INT_MIN, INT_MAX), NULL },
    { "infbuf", "don't limit the input buffer size (useful with realtime streams)",
      OPTION_OFFSET(infinite_buffer), OPTION_INT(0, 0, 1), NULL },
    { "framedrop", "drop frames when cpu is too slow", OPTION_OFFSET(framedrop), OPTION_INT(0, -1, 120), NULL },
    { "seek-at-start", "set offset of player should be seeked",
      OPTION_OFFSET(seek_at_start), OPTION_INT64(0, 0, INT_MAX), NULL },
    /* Kept in an integer field of its own: the visualisation interval is a
     * double in seconds and stays at its default. */
    { "rdftspeed", "rdft speed, in msecs", OPTION_OFFSET(rdftspeed_ms), OPTION_INT(0, 0, INT_MAX), NULL },
    { "max-fps", "drop frames in video whose fps is greater than max-fps",
      OPTION_OFFSET(max_fps), OPTION_INT(31, 0, 121), NULL },
    { "limit_packets", "limit_packets", OPTION_OFFSET(limit_packets), OPTION_INT(0, 0, 200), NULL },

    { "overlay-format", "fourcc of overlay format",
      OPTION_OFFSET(overlay_format), OPTION_INT(SDL_FCC_RV32, INT_MIN, INT_MAX), "overlay-format" },
    { "fcc-_es2", "", 0, OPTION_CONST(SDL_FOURCC('_', 'E', 'S', '2')), "overlay-format" },
    { "fcc-i420", "", 0, OPTION_CONST(SDL_FOURCC('I', '4', '2', '0')), "overlay-format" },
    { "fcc-yv12", "", 0, OPTION_CONST(SDL_FOURCC('Y', 'V', '1', '2')), "overlay-format" },
    { "fcc-rv16", "", 0, OPTION_CONST(SDL_FOURCC('R', 'V', '1', '6')), "overlay-format" },
    { "fcc-rv24", "", 0, OPTION_CONST(SDL_FOURCC('R', 'V', '2', '4')), "overlay-format" },
    { "fcc-rv32", "", 0, OPTION_CONST(SDL_FOURCC('R', 'V', '3', '2')), "overlay-format" },

    { "start-on-prepared", "automatically start playing on prepared",
      OPTION_OFFSET(start_on_prepared), OPTION_INT(1, 0, 1), NULL },
    { "video-pictq-size", "max picture queue frame count",
      OPTION_OFFSET(pictq_size), OPTION_INT(VIDEO_PICTURE_QUEUE_SIZE_DEFAULT, 3, 16), NULL },
    { "max-buffer-size", "max buffer size should be pre-read",
      OPTION_OFFSET(dcc.max_buffer_size), OPTION_INT(MAX_QUEUE_SIZE, 0, MAX_QUEUE_SIZE), NULL },
    { "min-frames", "minimal frames to stop pre-reading",
      OPTION_OFFSET(dcc.min_frames), OPTION_INT(DEFAULT_MIN_FRAMES, 5, DEFAULT_MIN_FRAMES), NULL },
    { "first-high-water-mark-ms", "first chance to wakeup read_thread",
      OPTION_OFFSET(dcc.first_high_water_mark_in_ms),
      OPTION_INT(DEFAULT_FIRST_HIGH_WATER_MARK_IN_MS, DEFAULT_FIRST_HIGH_WATER_MARK_IN_MS,
                 DEFAULT_LAST_HIGH_WATER_MARK_IN_MS), NULL },
    { "next-high-water-mark-ms", "second chance to wakeup read_thread",
      OPTION_OFFSET(dcc.next_high_water_mark_in_ms),
      OPTION_INT(DEFAULT_NEXT_HIGH_WATER_MARK_IN_MS, DEFAULT_FIRST_HIGH_WATER_MARK_IN_MS,
                 DEFAULT_LAST_HIGH_WATER_MARK_IN_MS), NULL },
    { "last-high-water-mark-ms", "last chance to wakeup read_thread",
      OPTION_OFFSET(dcc.last_high_water_mark_in_ms),
      OPTION_INT(DEFAULT_LAST_HIGH_WATER_MARK_IN_MS, DEFAULT_FIRST_HIGH_WATER_MARK_IN_MS,
                 DEFAULT_LAST_HIGH_WATER_MARK_IN_MS), NULL },
    { "packet-buffering", "pause output until enough packets have been read after stalling",
      OPTION_OFFSET(packet_buffering), OPTION_INT(1, 0, 1), NULL },
    { "sync-av-start", "synchronise a/v start time", OPTION_OFFSET(sync_av_start), OPTION_INT(1, 0, 1), NULL },
    { "iformat", "force format", OPTION_OFFSET(iformat_name), OPTION_STR(NULL), NULL },
    { "no-time-adjust", "return player's real time from the media stream instead of the adjusted time",
      OPTION_OFFSET(no_time_adjust), OPTION_INT(0, 0, 1), NULL },

    /* Platform decoder switches: accepted, nothing reads them. */
    { "videotoolbox", "VideoToolbox: enable", OPTION_OFFSET(videotoolbox), OPTION_INT(0, 0, 1), NULL },
    { "videotoolbox-max-frame-width", "VideoToolbox: max width of output frame",
      OPTION_OFFSET(vtb_max_frame_width), OPTION_INT(0, 0, INT_MAX), NULL },
    { "videotoolbox-async", "VideoToolbox: use kVTDecodeFrame_EnableAsynchronousDecompression()",
      OPTION_OFFSET(vtb_async), OPTION_INT(0, 0, 1), NULL },
    { "videotoolbox-wait-async", "VideoToolbox: call VTDecompressionSessionWaitForAsynchronousFrames()",
      OPTION_OFFSET(vtb_wait_async), OPTION_INT(1, 0, 1), NULL },
    { "mediacodec", "MediaCodec: enable H264 (deprecated by 'mediacodec-avc')",
      OPTION_OFFSET(mediacodec_avc), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-auto-rotate", "MediaCodec: auto rotate frame depending on meta",
      OPTION_OFFSET(mediacodec_auto_rotate), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-all-videos", "MediaCodec: enable all videos",
      OPTION_OFFSET(mediacodec_all_videos), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-avc", "MediaCodec: enable H264", OPTION_OFFSET(mediacodec_avc), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-hevc", "MediaCodec: enable HEVC", OPTION_OFFSET(mediacodec_hevc), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-mpeg2", "MediaCodec: enable MPEG2VIDEO", OPTION_OFFSET(mediacodec_mpeg2), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-mpeg4", "MediaCodec: enable MPEG4", OPTION_OFFSET(mediacodec_mpeg4), OPTION_INT(0, 0, 1), NULL },
    { "mediacodec-handle-resolution-change", "MediaCodec: handle resolution change automatically",
      OPTION_OFFSET(mediacodec_handle_resolution_change), OPTION_INT(0, 0, 1), NULL },
    { "opensles", "OpenSL ES: enable", OPTION_OFFSET(opensles), OPTION_INT(0, 0, 1), NULL },

    { NULL, NULL, 0, AV_OPT_TYPE_INT, { .i64 = 0 }, 0, 0, 0, NULL }
};

/* Called by the logging code to label a line when the record is passed as the log context, as in
   av_log(ffp, ...). The label does not depend on the record, so its fields may be in any state. */
static const char *ffp_context_to_name(void *ptr)
{
    (void)ptr;
    /* A string literal, so the caller has nothing to free. */
    return "FFPlayer";
}

/* Logging and option functions find this class through a pointer that must be the first member of
   the record they are given. The version tells libavutil which layout of AVClass this was built
   against. Members not named here are zero, so there are no child objects and no parent log
   context. */
static const AVClass ffp_context_class = {
    .class_name = "FFPlayer",
    .item_name = ffp_context_to_name,
    .option = ffp_context_options,
    .version = LIBAVUTIL_VERSION_INT,
};

/* Gives code outside this unit access to the static class, for the record's class pointer or for
   listing options without a record. */
const AVClass *ffp_get_class(void)
{
    /* One constant object with static lifetime serves all records; it must not be freed or
       changed. */
    return &ffp_context_class;
}
