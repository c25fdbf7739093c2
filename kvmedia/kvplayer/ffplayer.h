/* The player core's record (FFPlayer), the state of an open medium
 * (StreamState), its options, clocks, buffering and decoding. */
#ifndef FFPLAYER_H
#define FFPLAYER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#ifdef __cplusplus
}
#endif

#include "kvmedia/kvplayer/kv_msg_codes.h"
#include "kvmedia/kvplayer/kv_msg_queue.h"
#include "kvmedia/kvplayer/kv_pipeline.h"
#include "kvmedia/kvplayer/kv_pipenode.h"
#include "kvmedia/kvplayer/ffp_queue.h"
#include "kvmedia/kvplayer/kvapplication.h"
#include "kvmedia/kvplayer/kvmeta.h"
#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "kvmedia/kvsdl/kvsdl_mutex.h"
#include "kvmedia/kvsdl/kvsdl_thread.h"
#include "kvmedia/kvsdl/kvsdl_timer.h"
#include "kvmedia/kvsdl/kvsdl_vout.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KV_VERSION_INFO "k0.8.0"

/* Result of operations that need an open medium when none is open. */
#define FFP_ERROR_NO_MEDIUM (-4)

/* Show modes. */
#define FFP_SHOW_MODE_NONE  (-1)
#define FFP_SHOW_MODE_VIDEO 0
#define FFP_SHOW_MODE_RDFT  2

/* Option categories (the dictionaries of the player). */
#define FFP_OPT_CATEGORY_FORMAT 1
#define FFP_OPT_CATEGORY_CODEC  2
#define FFP_OPT_CATEGORY_SWS    3
#define FFP_OPT_CATEGORY_PLAYER 4
#define FFP_OPT_CATEGORY_SWR    5

/* Float properties. */
#define FFP_PROP_FLOAT_VIDEO_DECODE_FRAMES_PER_SECOND 10001
#define FFP_PROP_FLOAT_VIDEO_OUTPUT_FRAMES_PER_SECOND 10002
#define FFP_PROP_FLOAT_PLAYBACK_RATE                  10003
#define FFP_PROP_FLOAT_AVDELAY                        10004
#define FFP_PROP_FLOAT_AVDIFF                         10005

/* Int64 properties. */
#define FFP_PROP_INT64_SELECTED_VIDEO_STREAM          20001
#define FFP_PROP_INT64_SELECTED_AUDIO_STREAM          20002
#define FFP_PROP_INT64_VIDEO_DECODER                  20003
#define FFP_PROP_INT64_AUDIO_DECODER                  20004
#define FFP_PROP_INT64_VIDEO_CACHED_DURATION          20005
#define FFP_PROP_INT64_AUDIO_CACHED_DURATION          20006
#define FFP_PROP_INT64_VIDEO_CACHED_BYTES             20007
#define FFP_PROP_INT64_AUDIO_CACHED_BYTES             20008
#define FFP_PROP_INT64_VIDEO_CACHED_PACKETS           20009
#define FFP_PROP_INT64_AUDIO_CACHED_PACKETS           20010
#define FFP_PROP_INT64_BIT_RATE                       20100
#define FFP_PROP_INT64_TCP_SPEED                      20200
#define FFP_PROP_INT64_ASYNC_STATISTIC_BUF_BACKWARDS  20201
#define FFP_PROP_INT64_ASYNC_STATISTIC_BUF_FORWARDS   20202
#define FFP_PROP_INT64_ASYNC_STATISTIC_BUF_CAPACITY   20203
#define FFP_PROP_INT64_LATEST_SEEK_LOAD_DURATION      20300

#define FFP_PROPV_DECODER_AVCODEC 1

/* Master clock choices. */
#define AV_SYNC_AUDIO_MASTER    0
#define AV_SYNC_VIDEO_MASTER    1
#define AV_SYNC_EXTERNAL_CLOCK  2

/* Timing constants (seconds unless noted). */
#define AV_SYNC_THRESHOLD_MIN            0.04
#define AV_SYNC_THRESHOLD_MAX            0.1
#define AV_SYNC_FRAMEDUP_THRESHOLD       0.15
#define AV_NOSYNC_THRESHOLD              100.0
#define EXTERNAL_CLOCK_MIN_FRAMES        2
#define EXTERNAL_CLOCK_MAX_FRAMES        10
#define EXTERNAL_CLOCK_SPEED_MIN         0.900
#define EXTERNAL_CLOCK_SPEED_MAX         1.010
#define EXTERNAL_CLOCK_SPEED_STEP        0.001
#define AUDIO_DIFF_AVG_NB                20
#define SAMPLE_CORRECTION_PERCENT_MAX    10
#define AUDIO_MIN_BUFFER_SIZE            512     /* sample frames */
#define AUDIO_SILENCE_CHUNK              512     /* bytes */
#define SAMPLE_ARRAY_SIZE                (8 * 65536)
#define GOP_LENGTH_UNKNOWN               300

/* Buffering defaults. */
#define DEFAULT_MIN_FRAMES               50000
#define MAX_QUEUE_SIZE                   (15 * 1024 * 1024)
#define DEFAULT_HIGH_WATER_MARK_IN_BYTES (256 * 1024)
#define DEFAULT_FIRST_HIGH_WATER_MARK_IN_MS 100
#define DEFAULT_NEXT_HIGH_WATER_MARK_IN_MS  1000
#define DEFAULT_LAST_HIGH_WATER_MARK_IN_MS  5000
#define BUFFERING_CHECK_PER_MILLISECONDS    50

typedef struct CacheStatistic {
    int64_t duration;   /* ms */
    int64_t bytes;
    int64_t packets;
} CacheStatistic;

typedef struct PlayerStatistics {
    int64_t vdec_type;
    float vfps;                 /* output frame rate */
    float vdps;                 /* decode frame rate */
    float avdelay;              /* last target delay, s */
    float avdiff;               /* last clock difference, s */
    int64_t bit_rate;
    CacheStatistic video_cache;
    CacheStatistic audio_cache;
    int64_t buf_backwards;
    int64_t buf_forwards;
    int64_t buf_capacity;
    SDL_SpeedSampler2 tcp_read_sampler;
    int64_t latest_seek_load_duration;  /* ms */
} PlayerStatistics;

typedef struct BufferingControl {
    int min_frames;
    int max_buffer_size;
    int high_water_mark_in_bytes;
    int first_high_water_mark_in_ms;
    int next_high_water_mark_in_ms;
    int last_high_water_mark_in_ms;
    int current_high_water_mark_in_ms;
} BufferingControl;

typedef struct SyncClock {
    double pts;
    double pts_drift;
    double last_updated;
    double speed;
    int serial;
    int paused;
    int *queue_serial;
} SyncClock;

typedef struct AudioFormatParams {
    int freq;
    int channels;
    AVChannelLayout ch_layout;
    enum AVSampleFormat fmt;
    int frame_size;
    int bytes_per_sec;
} AudioFormatParams;

typedef struct StreamDecoder {
    AVPacket *pkt;              /* the packet being decoded, owned */
    PacketQueue *queue;
    AVCodecContext *avctx;
    int pkt_serial;
    int finished;               /* serial drained to its end, 0 = not finished */
    int packet_pending;         /* the packet still waits to be accepted by the codec */
    int may_receive;            /* the codec may hold output of the current serial */
    int draining;               /* the end of the stream went into the codec */
    int receive_errors;         /* failed pictures taken in a row */
    SDL_cond *empty_queue_cond;
    int64_t start_pts;
    AVRational start_pts_tb;
    int64_t next_pts;
    AVRational next_pts_tb;
    SDL_Thread *decoder_tid;
    SDL_Thread _decoder_tid;
    SDL_Profiler decode_profiler;
    int64_t first_frame_decoded_time;   /* ms */
    int first_frame_decoded;
} StreamDecoder;

/* Flags that several threads touch (abort_request, paused, step, the
 * decoders' first_frame_decoded, finished and pkt_serial, the clocks' serial
 * and paused) go through FFP_ALOAD / FFP_ASTORE; clock values and statistics
 * through the ffp_load_* / ffp_store_* helpers. */
typedef struct StreamState {
    /* threads */
    SDL_Thread *read_tid;
    SDL_Thread _read_tid;
    const AVInputFormat *iformat;
    int abort_request;
    int force_refresh;
    int paused;
    int last_paused;
    int queue_attachments_req;
    int seek_req;
    int seek_flags;
    int64_t seek_pos;
    int64_t seek_rel;
    AVFormatContext *ic;
    int realtime;

    /* clocks */
    SyncClock audclk;
    SyncClock vidclk;
    SyncClock extclk;

    /* queues */
    FrameQueue pictq;
    FrameQueue sampq;

    StreamDecoder auddec;
    StreamDecoder viddec;

    /* audio */
    int audio_stream;
    int av_sync_type;
    double audio_clock;
    int audio_clock_serial;
    double audio_diff_cum;
    double audio_diff_avg_coef;
    double audio_diff_threshold;
    int audio_diff_avg_count;
    AVStream *audio_st;
    PacketQueue audioq;
    int audio_hw_buf_size;
    uint8_t *audio_buf;
    uint8_t *audio_buf1;
    unsigned int audio_buf_size;
    unsigned int audio_buf1_size;
    int audio_buf_index;
    int audio_write_buf_size;
    int audio_volume;
    int muted;
    AudioFormatParams audio_src;
    AudioFormatParams audio_tgt;
    struct SwrContext *swr_ctx;
    int16_t sample_array[SAMPLE_ARRAY_SIZE];
    int sample_array_index;

    /* video */
    int frame_drops_early;
    int frame_drops_late;
    int continuous_frame_drops_early;
    int show_mode;
    double last_vis_time;
    double frame_timer;
    double max_frame_duration;
    int video_stream;
    AVStream *video_st;
    PacketQueue videoq;

    int eof;
    char *filename;
    int xleft, ytop;
    int step;
    int last_video_stream, last_audio_stream;

    SDL_cond *continue_read_thread;
    SDL_mutex *play_mutex;          /* guards pause, step and buffering flags */
    SDL_cond *resumed;              /* with play_mutex: the pause ended or the stream closes */
    SDL_Thread *video_refresh_tid;
    SDL_Thread _video_refresh_tid;

    int buffering_on;
    int pause_req;
    PacketQueue *buffer_indicator_queue;
    /* The decoder has not made the next picture by its time: the clocks
     * (and the sound) wait for it instead of running on without pictures.
     * Written by the refresh thread under play_mutex. */
    int pictures_late;
    int pictures_late_serial;           /* the video serial it waits in; refresh thread only */

    int latest_seek_load_serial;
    int64_t latest_seek_load_start_at;  /* wall clock, us */

    int64_t read_start_time;            /* wall clock, us */
    int read_timeout_enabled;
    int64_t read_timeout;               /* us */

    int video_fps_too_high;

    /* Set by the audio decoder when it refuses the stream; the read thread
     * then closes the audio stream. */
    int audio_refused;

    /* The position reported while playing never goes back between seeks:
     * the highest one given out since the last seek, under its own mutex. */
    SDL_mutex *position_mutex;
    int position_generation;            /* raised by every seek */
    int64_t position_floor;             /* ms; INT64_MIN right after a seek */

    /* The first picture of the medium when the host reports it on screen
     * (FFPlayer.first_picture_wait_ms): handed over, clocks not started. */
    int first_picture_pending;
    double first_picture_pts;
    int first_picture_serial;
    int64_t first_picture_handed_at;    /* us, ffp_time_now_us */
    int first_picture_reported;
    int64_t first_picture_report_time;  /* us, ffp_time_now_us */

    /* A time seek lands on its target: pictures and samples of its serials
     * that end before the target are decoded and dropped, and the sound
     * waits for the first picture of the video serial. 0: none. */
    int seek_video_serial;
    int seek_audio_serial;
    double seek_target;                 /* s, stream time */
} StreamState;

typedef struct FFPlayer {
    const AVClass *av_class;

    StreamState *is;

    AVDictionary *format_opts;
    AVDictionary *codec_opts;
    AVDictionary *sws_dict;
    AVDictionary *player_opts;
    AVDictionary *swr_opts;
    AVDictionary *swr_preset_opts;

    char *input_filename;
    int audio_disable;
    int video_disable;
    const char *wanted_stream_spec[AVMEDIA_TYPE_NB];
    int seek_by_bytes;
    int display_disable;
    int show_status;
    int av_sync_type;
    int64_t start_time;
    int64_t duration;
    int fast;
    int genpts;
    int lowres;
    int decoder_reorder_pts;
    int autoexit;
    int loop;
    int framedrop;
    int64_t seek_at_start;
    int infinite_buffer;
    int show_mode;
    char *audio_codec_name;
    char *video_codec_name;
    double rdftspeed;           /* visualisation interval, s */
    int rdftspeed_ms;           /* "rdftspeed" lands here; nothing reads it */
    int autorotate;
    int find_stream_info;

    int64_t audio_callback_time;    /* us */

    SDL_Aout *aout;
    SDL_Vout *vout;
    FFPipeline *pipeline;
    FFPipenode *node_vdec;
    int sar_num;
    int sar_den;

    char *video_codec_info;
    char *audio_codec_info;
    uint32_t overlay_format;

    int last_error;
    int prepared;
    int auto_resume;
    int error;
    int error_count;
    int start_on_prepared;
    int first_video_frame_rendered;
    int first_audio_frame_rendered;
    /* Above 0 the host reports when the first picture is on screen
     * (ffp_first_picture_shown) and the clocks start then, or after this
     * many milliseconds without a report; 0: when the output took it. */
    int first_picture_wait_ms;
    int sync_av_start;

    MessageQueue msg_queue;

    int64_t playable_duration_ms;

    int packet_buffering;
    int pictq_size;
    int max_fps;
    int limit_packets;

    int videotoolbox;
    int vtb_max_frame_width;
    int vtb_async;
    int vtb_wait_async;
    int mediacodec_all_videos;
    int mediacodec_avc;
    int mediacodec_hevc;
    int mediacodec_mpeg2;
    int mediacodec_mpeg4;
    int mediacodec_handle_resolution_change;
    int mediacodec_auto_rotate;
    int opensles;

    char *iformat_name;
    int no_time_adjust;
    double preset_5_1_center_mix_level;

    KvMediaMeta *meta;

    SDL_SpeedSampler vfps_sampler;
    SDL_SpeedSampler vdps_sampler;

    SDL_mutex *vf_mutex;   /* guards video_codec_info */
    SDL_mutex *af_mutex;   /* guards audio_codec_info */

    float pf_playback_rate;
    int pf_playback_rate_changed;

    void *inject_opaque;
    PlayerStatistics stat;
    BufferingControl dcc;

    KvAppContext *app_ctx;

    int video_no_key_frames;        /* non-key video packets this second */
    int64_t video_bytes;            /* video packet bytes this second */
    int show_statistics;
    int gop_length;
    int skip_frames;
    int packets_since_key;
} FFPlayer;

/* ---- the record, options and properties ---- */

FFPlayer *ffp_create(void);
void  ffp_destroy_ffplayer(FFPlayer *ffp);
void  ffp_destroy_p(FFPlayer **pffp);
/* The option class "FFPlayer". */
const AVClass *ffp_get_class(void);

AVDictionary **ffp_get_opt_dict(FFPlayer *ffp, int opt_category);
void  ffp_set_option(FFPlayer *ffp, int opt_category, const char *name, const char *value);
void  ffp_set_option_int(FFPlayer *ffp, int opt_category, const char *name, int64_t value);
/* Applies the player dictionary to the record (once, when preparing);
 * matched entries leave it, refused values are logged and dropped, foreign
 * keys such as "kavo_show_statistics" stay. */
int   ffp_apply_player_options(FFPlayer *ffp);

int   ffp_start_l(FFPlayer *ffp);
int   ffp_pause_l(FFPlayer *ffp);
int   ffp_start_from_l(FFPlayer *ffp, int msec);
int   ffp_is_paused_l(FFPlayer *ffp);
int   ffp_stop_l(FFPlayer *ffp);
int   ffp_wait_stop_l(FFPlayer *ffp);

/* Provided by the stream-opening module. */
int   ffp_prepare_async_l(FFPlayer *ffp, const char *file_name);
int   ffp_seek_to_l(FFPlayer *ffp, int msec);
int   ffp_set_stream_selected(FFPlayer *ffp, int stream, int selected);
void  stream_close(FFPlayer *ffp);

int64_t ffp_get_current_position_l(FFPlayer *ffp);
int     ffp_seek_pending_l(FFPlayer *ffp);
/* A seek: the reported position may go anywhere once, then forward only. */
void    ffp_position_restart(StreamState *is);
int64_t ffp_get_duration_l(FFPlayer *ffp);
int64_t ffp_get_playable_duration_l(FFPlayer *ffp);
int   ffp_get_loop(FFPlayer *ffp);
void  ffp_set_loop(FFPlayer *ffp, int loop);
KvMediaMeta *ffp_get_meta_l(FFPlayer *ffp);

float   ffp_get_property_float(FFPlayer *ffp, int id, float default_value);
void    ffp_set_property_float(FFPlayer *ffp, int id, float value);
int64_t ffp_get_property_int64(FFPlayer *ffp, int id, int64_t default_value);
void    ffp_set_property_int64(FFPlayer *ffp, int id, int64_t value);
void    ffp_set_playback_rate(FFPlayer *ffp, float rate);

int   ffp_get_video_codec_info(FFPlayer *ffp, char **codec_info);
int   ffp_get_audio_codec_info(FFPlayer *ffp, char **codec_info);
void  ffp_set_video_codec_info(FFPlayer *ffp, const char *module, const char *codec);
void  ffp_set_audio_codec_info(FFPlayer *ffp, const char *module, const char *codec);
int   ffp_set_video_codec_name(FFPlayer *ffp, const char *name);
void  ffp_set_skip_frames(FFPlayer *ffp, int skip_frames);
void  ffp_set_inject_opaque(FFPlayer *ffp, void *opaque);
void  ffp_set_overlay_format(FFPlayer *ffp, int chroma_fourcc);
int   ffp_get_video_rotate_degrees(FFPlayer *ffp);
/* 0, 90, 180 or 270 from a rotation in degrees; other angles print a notice and give 0. */
int   ffp_rotate_degrees_from(double theta);

/* Process-wide hook that receives every application event (may be NULL). */
typedef int (*ffp_inject_callback)(void *opaque, int what, void *data, size_t data_size);
void  ffp_global_set_inject_callback(ffp_inject_callback cb);

typedef void (*ffp_io_stat_cb)(const char *url, int type, int bytes);
typedef void (*ffp_io_stat_complete_cb)(const char *url, int64_t read_bytes, int64_t total_size,
                                        int64_t elapsed_time, int64_t total_duration);
void  ffp_io_stat_register(ffp_io_stat_cb cb);
void  ffp_io_stat_complete_register(ffp_io_stat_complete_cb cb);

void  ffp_notify_msg1(FFPlayer *ffp, int what);
void  ffp_notify_msg2(FFPlayer *ffp, int what, int arg1);
void  ffp_notify_msg3(FFPlayer *ffp, int what, int arg1, int arg2);
void  ffp_remove_msg(FFPlayer *ffp, int what);

/* ---- queue forwards ---- */

int   ffp_packet_queue_init(PacketQueue *q);
void  ffp_packet_queue_start(PacketQueue *q);
int   ffp_packet_queue_put(PacketQueue *q, AVPacket *pkt);
int   ffp_packet_queue_get(PacketQueue *q, AVPacket *pkt, int block, int *serial);
int   ffp_packet_queue_get_or_buffering(FFPlayer *ffp, PacketQueue *q, AVPacket *pkt,
                                        int *serial, int *finished);
void  ffp_packet_queue_flush(PacketQueue *q);
void  ffp_packet_queue_abort(PacketQueue *q);
void  ffp_packet_queue_destroy(PacketQueue *q);
QueuedFrame *ffp_frame_queue_peek_writable(FrameQueue *f);
void  ffp_frame_queue_push(FrameQueue *f);

/* ---- clocks and synchronisation ---- */

/* Monotonic time in microseconds behind the clocks; replaceable for tests
 * (NULL restores the real clock). */
typedef int64_t (*ffp_time_source)(void);
void    ffp_set_time_source(ffp_time_source source);
/* 1 while a video stream is open whose first picture, or first picture
 * after a time seek, is not shown yet: the sound waits for it. */
int     ffp_waiting_for_first_picture(FFPlayer *ffp);
/* The host's report that the first picture handed over is on screen. */
void    ffp_first_picture_shown(FFPlayer *ffp);
/* Whether a decoded picture or sample block (pts and duration in seconds)
 * of `serial` ends before the target of the time seek that made it. */
int     ffp_before_seek_target(StreamState *is, int seek_serial, int serial, double pts, double duration);
int64_t ffp_time_now_us(void);

double ffp_clock_get(SyncClock *c);
void   ffp_clock_set_at(SyncClock *c, double pts, int serial, double time);
void   ffp_clock_set(SyncClock *c, double pts, int serial);
void   ffp_clock_set_speed(SyncClock *c, double speed);
void   ffp_clock_init(SyncClock *c, int *queue_serial);
void   ffp_clock_sync_to_slave(SyncClock *c, SyncClock *slave);
int    ffp_get_master_sync_type(StreamState *is);
double ffp_get_master_clock(StreamState *is);
double ffp_compute_target_delay(FFPlayer *ffp, double delay, StreamState *is);
void   ffp_check_external_clock_speed(StreamState *is);
int    ffp_synchronize_audio(StreamState *is, int nb_samples);
void   ffp_toggle_pause(FFPlayer *ffp, int pause_on);
void   ffp_stream_update_pause_l(FFPlayer *ffp);
void   ffp_stream_toggle_pause_l(FFPlayer *ffp, int pause_on);
void   ffp_step_to_next_frame_l(FFPlayer *ffp);
void   ffp_update_video_pts(StreamState *is, double pts, int64_t pos, int serial);

/* ---- buffering ---- */

void ffp_toggle_buffering(FFPlayer *ffp, int start_buffering);
void ffp_toggle_buffering_l(FFPlayer *ffp, int start_buffering);
void ffp_check_buffering_l(FFPlayer *ffp);
void ffp_track_statistic_l(FFPlayer *ffp, AVStream *st, PacketQueue *q, CacheStatistic *cache);
void ffp_audio_statistic_l(FFPlayer *ffp);
void ffp_video_statistic_l(FFPlayer *ffp);
void ffp_statistic_l(FFPlayer *ffp);

/* ---- decoding ---- */

/* 0, or AVERROR(ENOMEM) when the packet cannot be allocated. */
int  ffp_decoder_init(StreamDecoder *d, AVCodecContext *avctx, PacketQueue *queue,
                      SDL_cond *empty_queue_cond);
int  ffp_decoder_start(StreamDecoder *d, int (*fn)(void *), void *arg, const char *name);
void ffp_decoder_abort(StreamDecoder *d, FrameQueue *fq);
void ffp_decoder_destroy(StreamDecoder *d);
/* 1 frame produced, 0 none (drained), -1 aborted or refused. A refusing
 * video decoder posts FFP_MSG_ERROR with FFP_ERROR_NOT_SUPPORT; a refusing
 * audio decoder is only logged (the medium then plays without sound). */
int  ffp_decoder_decode_frame(FFPlayer *ffp, StreamDecoder *d, AVFrame *frame);

int  ffp_video_thread(FFPlayer *ffp);
int  ffp_queue_picture(FFPlayer *ffp, AVFrame *src_frame, double pts, double duration,
                       int64_t pos, int serial);

/* Audio decoder thread body (argument: the player). */
int  ffp_audio_thread(void *arg);
/* Opens the sound device; the granted buffer size in bytes, or -1. */
int  ffp_audio_open(FFPlayer *ffp, const AVChannelLayout *wanted_channel_layout,
                    int wanted_nb_channels, int wanted_sample_rate,
                    AudioFormatParams *audio_hw_params);
int  ffp_audio_decode_frame(FFPlayer *ffp);
/* The audio output's pull callback (user data: the player). */
void ffp_sdl_audio_callback(void *opaque, uint8_t *stream, int len);
void ffp_update_sample_display(StreamState *is, const int16_t *samples, int samples_size);

#ifdef __cplusplus
}
#endif

#endif
