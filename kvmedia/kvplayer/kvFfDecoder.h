/* The door into the playback core: a flat set of operations over one player,
 * with pictures, messages and log lines handed back through callbacks. */
#ifndef KVFFDECODER_H
#define KVFFDECODER_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#include "platform/kv_colour.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame format codes of kvFfDecoderFrame; the video plugin maps them to its
 * render pixel formats, so both sides use these names. */
#define KV_FRAME_FORMAT_YUV420P      0
#define KV_FRAME_FORMAT_RGB24        2
#define KV_FRAME_FORMAT_NV12         17
#define KV_FRAME_FORMAT_YUV444P10LE  61

/* Option categories of kvFfDecoder_setOption. */
#define OPT_CATEGORY_FORMAT 1
#define OPT_CATEGORY_CODEC  2
#define OPT_CATEGORY_SWS    3
#define OPT_CATEGORY_PLAYER 4
#define OPT_CATEGORY_SWR    5

#define KV_FRAME_MAX_PLANES 8

typedef struct kvFfDecoderFrame {
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t planes;
    int32_t linesizes[KV_FRAME_MAX_PLANES];
    uint8_t *pixels[KV_FRAME_MAX_PLANES];
    kv_colour colour;  /* matrix and range of the YUV samples */
    void *picture;                    /* the wrapper's own: what kvFfDecoderHold_take holds */
} kvFfDecoderFrame;

typedef struct kvFfDecoderMediaInfo {
    int32_t video_bitrate;
    int32_t audio_bitrate;
    int32_t width;
    int32_t height;
    int32_t duration;                 /* milliseconds */
    char video_codec_name[32];
    char video_codec_long_name[128];
    int32_t fps_num;
    int32_t fps_den;
    int32_t tbr_num;
    int32_t tbr_den;
    char audio_codec_name[32];
    char audio_codec_long_name[128];
    int32_t sample_rate;
    int32_t channels;
    char comment[1024];
    char source_format[1024];
    char lens_param[1024];
    char device_sn[128];
    char cdn_ip[128];
    int32_t rotation;                 /* 0, 90, 180, 270: clockwise turn that shows the picture upright */
} kvFfDecoderMediaInfo;

/* Runs on "ff_vout" with the video output's mutex held; the record and its
 * planes are valid only during the call, unless a hold is taken on them. */
typedef int (*kvFfDecoder_FrameCallback)(void *opaque, kvFfDecoderFrame *frame);
/* Runs on "ff_msg_loop"; the user may call the wrapper from it. */
typedef void (*kvFfDecoder_MessageCallback)(void *opaque, int what, int param1, int param2);
/* Level on the kv scale (2-7). */
typedef int (*kvFfDecoder_LogCallback)(void *ptr, int level, const char *fmt, va_list vl);

typedef struct kvFfDecoderCallbacks {
    kvFfDecoder_FrameCallback frame_callback;
    kvFfDecoder_MessageCallback message_callback;
} kvFfDecoderCallbacks;

typedef struct kvFfDecoder kvFfDecoder;

/* A hold on the planes of a picture given to the frame callback: while it
 * is held the planes stay alive and unchanged, after the callback, a seek,
 * a stop or the decoder's release too. The decoder never waits for a hold;
 * it decodes into other buffers meanwhile. A hold is made once and reused. */
typedef struct kvFfDecoderHold kvFfDecoderHold;
kvFfDecoderHold *kvFfDecoderHold_create(void);
/* Releases what it holds, frees it and clears the pointer. */
void kvFfDecoderHold_free(kvFfDecoderHold **hold);
/* Only inside the frame callback, with the frame it was given. Releases
 * what the hold had before. 0, or -1 (nothing held). */
int  kvFfDecoderHold_take(kvFfDecoderHold *hold, const kvFfDecoderFrame *frame);
/* Any thread; a hold that holds nothing is fine. */
void kvFfDecoderHold_release(kvFfDecoderHold *hold);

int  kvFfDecoder_globalInit(void);
int  kvFfDecoder_globalUninit(void);
int  kvFfDecoder_setLogCallback(kvFfDecoder_LogCallback cb);
int  kvFfDecoder_setLogLevel(int level);

kvFfDecoder *kvFfDecoder_create(void);
int   kvFfDecoder_release(kvFfDecoder *decoder);
int   kvFfDecoder_setCallbacks(kvFfDecoder *decoder, void *opaque, const kvFfDecoderCallbacks *callbacks);
int   kvFfDecoder_setDataSource(kvFfDecoder *decoder, const char *path);
int   kvFfDecoder_setVideoCodecName(kvFfDecoder *decoder, const char *name);
int   kvFfDecoder_setOption(kvFfDecoder *decoder, int category, const char *name, const char *value);
int   kvFfDecoder_setOptionInt(kvFfDecoder *decoder, int category, const char *name, int64_t value);
int   kvFfDecoder_setSkipFrames(kvFfDecoder *decoder, int count);
/* Before prepare. 0 (the default): a picture is on screen when the frame
 * callback has returned. Above 0: the host says when the first picture it
 * was handed is on screen (kvFfDecoder_pictureShown), from any thread; the
 * playback time and the sound start then, or after max_wait_ms without it. */
int   kvFfDecoder_setPictureShownWait(kvFfDecoder *decoder, int max_wait_ms);
int   kvFfDecoder_pictureShown(kvFfDecoder *decoder);
int   kvFfDecoder_prepare(kvFfDecoder *decoder);
int   kvFfDecoder_start(kvFfDecoder *decoder);
int   kvFfDecoder_pause(kvFfDecoder *decoder);
int   kvFfDecoder_stop(kvFfDecoder *decoder);
int   kvFfDecoder_seekTo(kvFfDecoder *decoder, int msec);
bool  kvFfDecoder_isPlaying(kvFfDecoder *decoder);
int   kvFfDecoder_getCurrentPosition(kvFfDecoder *decoder);
int   kvFfDecoder_getDuration(kvFfDecoder *decoder);
int   kvFfDecoder_getMediaInfo(kvFfDecoder *decoder, kvFfDecoderMediaInfo *info);
float kvFfDecoder_getVolume(kvFfDecoder *decoder);
int   kvFfDecoder_setVolume(kvFfDecoder *decoder, float volume);
/* *codec_info becomes a copy the caller frees with av_free, or NULL. */
int   kvFfDecoder_getAudioCodecInfo(kvFfDecoder *decoder, char **codec_info);
int   kvFfDecoder_getVideoCodecInfo(kvFfDecoder *decoder, char **codec_info);
float   kvFfDecoder_getPropertyFloat(kvFfDecoder *decoder, int id, float default_value);
int64_t kvFfDecoder_getPropertyLong(kvFfDecoder *decoder, int id, int64_t default_value);

#ifdef __cplusplus
}
#endif

#endif
