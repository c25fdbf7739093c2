/* The player object: one player core behind a mutex, the playback state
 * machine, and the requests a message-loop thread carries out. */
#ifndef KVPLAYER_H
#define KVPLAYER_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#include "kvmedia/kvplayer/ffplayer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MP_STATE_IDLE            0
#define MP_STATE_INITIALIZED     1
#define MP_STATE_ASYNC_PREPARING 2
#define MP_STATE_PREPARED        3
#define MP_STATE_STARTED         4
#define MP_STATE_PAUSED          5
#define MP_STATE_COMPLETED       6
#define MP_STATE_STOPPED         7
#define MP_STATE_ERROR           8
#define MP_STATE_END             9

/* Request refused in the player's state. */
#define KVMP_ERROR_STATE (-3)

typedef struct KvMediaPlayer KvMediaPlayer;

struct KvMediaPlayer {
    volatile int ref_count;
    SDL_mutex *mutex;
    FFPlayer *ffplayer;
    int (*msg_loop)(KvMediaPlayer *mp);
    /* The message thread's record, on the heap: when the last reference is
     * dropped on that thread itself, the record must outlive the player
     * until the thread has finished with it. */
    SDL_Thread *msg_thread;
    int mp_state;
    char *data_source;
    void *weak_thiz;            /* the user's opaque pointer */
    int restart;
    int restart_from_beginning;
    int seek_req;
    long seek_msec;
    int seek_handed;  // the request for seek_msec reached the core
    /* Set under the mutex while the core's stream state is being freed, so
     * that getters on other threads stop reading it. */
    int closing;
    /* Held for a whole shutdown, outside the player mutex: two shutdowns
     * never run at once. */
    SDL_mutex *shutdown_mutex;
};

KvMediaPlayer *kvmp_create(int (*msg_loop)(KvMediaPlayer *));
void  kvmp_inc_ref(KvMediaPlayer *mp);
void  kvmp_dec_ref(KvMediaPlayer *mp);
void  kvmp_dec_ref_p(KvMediaPlayer **pmp);

int   kvmp_set_data_source(KvMediaPlayer *mp, const char *url);
int   kvmp_prepare_async(KvMediaPlayer *mp);
int   kvmp_start(KvMediaPlayer *mp);
int   kvmp_pause(KvMediaPlayer *mp);
int   kvmp_stop(KvMediaPlayer *mp);
int   kvmp_seek_to(KvMediaPlayer *mp, long msec);
void  kvmp_shutdown_l(KvMediaPlayer *mp);
void  kvmp_shutdown(KvMediaPlayer *mp);
/* Waits for the message thread to end (never from that thread itself). */
void  kvmp_wait_msg_thread(KvMediaPlayer *mp);

bool  kvmp_is_playing(KvMediaPlayer *mp);
int   kvmp_get_state(KvMediaPlayer *mp);
long  kvmp_get_current_position(KvMediaPlayer *mp);
long  kvmp_get_duration(KvMediaPlayer *mp);
long  kvmp_get_playable_duration(KvMediaPlayer *mp);
int   kvmp_get_loop(KvMediaPlayer *mp);
void  kvmp_set_loop(KvMediaPlayer *mp, int loop);
void *kvmp_get_opaque(KvMediaPlayer *mp);
void *kvmp_set_opaque(KvMediaPlayer *mp, void *opaque);
FFPlayer *kvmp_get_ffplayer(KvMediaPlayer *mp);

KvMediaMeta *kvmp_get_meta_l(KvMediaPlayer *mp);
int   kvmp_get_audio_codec_info(KvMediaPlayer *mp, char **codec_info);
int   kvmp_get_video_codec_info(KvMediaPlayer *mp, char **codec_info);
void  kvmp_set_option(KvMediaPlayer *mp, int opt_category, const char *name, const char *value);
void  kvmp_set_option_int(KvMediaPlayer *mp, int opt_category, const char *name, int64_t value);
int   kvmp_set_video_codec_name(KvMediaPlayer *mp, const char *name);
int   kvmp_set_skip_frames(KvMediaPlayer *mp, int skip_frames);
/* Before prepare: above 0 the host reports its first picture on screen
 * (kvmp_first_picture_shown) and the clocks wait for that, at most this long. */
void  kvmp_set_first_picture_wait(KvMediaPlayer *mp, int max_wait_ms);
void  kvmp_first_picture_shown(KvMediaPlayer *mp);
void  kvmp_set_inject_opaque(KvMediaPlayer *mp, void *opaque);
void  kvmp_set_playback_rate(KvMediaPlayer *mp, float rate);
int   kvmp_set_stream_selected(KvMediaPlayer *mp, int stream, int selected);
float   kvmp_get_property_float(KvMediaPlayer *mp, int id, float default_value);
void    kvmp_set_property_float(KvMediaPlayer *mp, int id, float value);
int64_t kvmp_get_property_int64(KvMediaPlayer *mp, int id, int64_t default_value);
void    kvmp_set_property_int64(KvMediaPlayer *mp, int id, int64_t value);

/* -1 aborted, 0 nothing (non-blocking), 1 a message for the user. */
int   kvmp_get_msg(KvMediaPlayer *mp, Message *msg, int block);

const char *kvmp_version_ident(void);
unsigned int kvmp_version_int(void);

/* ---- process-wide ---- */

/* The user's log callback: context, kv level (2-7), format, arguments. */
typedef int (*kvmp_log_callback)(void *ptr, int level, const char *fmt, va_list vl);

void kvmp_global_init(void);
void kvmp_global_uninit(void);
void kvmp_global_set_log_callback(kvmp_log_callback cb);
void kvmp_global_set_log_report(int use_report);
/* kv scale: above 7 quiet, 7 fatal, 6 error, 5 warning, 4 info, 3 debug, 2 or less trace. */
void kvmp_global_set_log_level(int log_level);
void kvmp_global_set_inject_callback(ffp_inject_callback cb);
/* The FFmpeg level of a kv level and the kv level of an FFmpeg level. */
int  kvmp_av_level_of(int kv_level);
int  kvmp_kv_level_of(int av_level);

#ifdef __cplusplus
}
#endif

#endif
