/* The player object: state machine, requests, the message queue's consumer
 * side, and the process-wide set-up of FFmpeg. */
#include "kvmedia/kvplayer/kvplayer.h"

#include <assert.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <libavutil/avassert.h>
#include <libavutil/log.h>
#include <libavformat/avformat.h>

#include "kvmedia/kvplayer/ffp_stream.h"
#include "kvmedia/kvsdl/kvprint.h"

#define KVMP_VERSION_IDENT "kvplayer 2.0.0"
#define KVMP_VERSION_INT   0x20000

// Call traces go straight to the print function: the FFmpeg log level does not filter them and the
// user's log callback does not get them.
#define MPTRACE kv_printf

/* ---- reference counting and lifetime ---- */

static int msg_loop_trampoline(void *arg)
{
    KvMediaPlayer *mp = (KvMediaPlayer *)arg;
    // Without a loop function the thread ends at once with 0.
    return mp->msg_loop ? mp->msg_loop(mp) : 0;
}

/* Message threads whose player was let go on that very thread: they end by
 * themselves and are joined (and their records freed) later, from another
 * thread. */
typedef struct OrphanThread {
    SDL_Thread thread;          /* first: the record handed to the thread layer */
    struct OrphanThread *next;
} OrphanThread;

// Guards the list head and the links of the listed records. It is held only for list changes, not
// during a join.
static pthread_mutex_t g_orphan_mutex = PTHREAD_MUTEX_INITIALIZER;
static OrphanThread *g_orphans;

static int is_current_thread(SDL_Thread *thread)
{
    return thread && pthread_equal(thread->id, pthread_self());
}

// The whole list is detached under the lock and joined outside it, so a thread that is slow to end
// does not block others from adding their records.
static void reap_orphan_threads(void)
{
    pthread_mutex_lock(&g_orphan_mutex);
    OrphanThread *list = g_orphans;
    g_orphans = NULL;
    pthread_mutex_unlock(&g_orphan_mutex);
    while (list) {
        OrphanThread *next = list->next;
        // A thread cannot join itself. When an orphan gets here on its own thread, its record goes
        // back on the list for a later call from elsewhere.
        if (is_current_thread(&list->thread)) {
            pthread_mutex_lock(&g_orphan_mutex);
            list->next = g_orphans;
            g_orphans = list;
            pthread_mutex_unlock(&g_orphan_mutex);
        } else {
            SDL_WaitThread(&list->thread, NULL);
            free(list);
        }
        list = next;
    }
}

// Ends the tie between the player and its message thread. The caller must not hold mp->mutex,
// which is taken here, and the loop must be on its way out or the join blocks.
void kvmp_wait_msg_thread(KvMediaPlayer *mp)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    SDL_Thread *thread = mp->msg_thread;
    // Clearing the pointer under the mutex makes one caller the owner of the join; a second caller
    // finds NULL and skips it.
    mp->msg_thread = NULL;
    SDL_UnlockMutex(mp->mutex);
    if (thread) {
        // The cast holds because msg_thread is only set from the record allocated in
        // kvmp_prepare_async_l, where the thread is the first member.
        OrphanThread *record = (OrphanThread *)thread;
        if (is_current_thread(thread)) {
            // Called from the loop itself (a user callback): it still has to
            // return through the thread layer, which writes into the record.
            pthread_mutex_lock(&g_orphan_mutex);
            record->next = g_orphans;
            g_orphans = record;
            pthread_mutex_unlock(&g_orphan_mutex);
        } else {
            SDL_WaitThread(thread, NULL);
            free(record);
        }
    }
    reap_orphan_threads();
}

static void kvmp_destroy(KvMediaPlayer *mp)
{
    if (!mp)
        return;
    // A running message loop has a reference of its own, so the count cannot reach 0 while that
    // reference is held and the queue inside the core is still being read.
    ffp_destroy_p(&mp->ffplayer);
    kvmp_wait_msg_thread(mp);
    SDL_DestroyMutexP(&mp->mutex);
    SDL_DestroyMutexP(&mp->shutdown_mutex);
    av_freep(&mp->data_source);
    memset(mp, 0, sizeof(KvMediaPlayer));
    free(mp);
}

KvMediaPlayer *kvmp_create(int (*msg_loop)(KvMediaPlayer *))
{
    reap_orphan_threads();
    KvMediaPlayer *mp = (KvMediaPlayer *)calloc(1, sizeof(KvMediaPlayer));
    if (!mp)
        return NULL;
    mp->ffplayer = ffp_create();
    if (!mp->ffplayer)
        goto fail;
    mp->msg_loop = msg_loop;
    // The new player starts with one reference, owned by the caller. kvmp_prepare_async_l adds
    // another for the message loop.
    mp->ref_count = 1;
    mp->mutex = SDL_CreateMutex();
    mp->shutdown_mutex = SDL_CreateMutex();
    if (!mp->mutex || !mp->shutdown_mutex)
        goto fail;
    return mp;
fail:
    kvmp_destroy(mp);
    return NULL;
}

void kvmp_inc_ref(KvMediaPlayer *mp)
{
    assert(mp);
    __atomic_add_fetch(&mp->ref_count, 1, __ATOMIC_ACQ_REL);
}

// Whoever drops the last reference runs the full shutdown on its own thread, joins included. That
// may be the message thread, which is why kvmp_wait_msg_thread has a path for the current thread.
// The caller must not hold mp->mutex.
void kvmp_dec_ref(KvMediaPlayer *mp)
{
    if (!mp)
        return;
    int ref = __atomic_sub_fetch(&mp->ref_count, 1, __ATOMIC_ACQ_REL);
    if (ref == 0) {
        MPTRACE("kvmp_dec_ref(): ref=0\n");
        kvmp_shutdown_l(mp);
        kvmp_destroy(mp);
    }
}

void kvmp_dec_ref_p(KvMediaPlayer **pmp)
{
    if (!pmp)
        return;
    kvmp_dec_ref(*pmp);
    *pmp = NULL;
}

/* ---- state ---- */

static void kvmp_change_state_l(KvMediaPlayer *mp, int new_state)
{
    // The state is stored before the message is posted, so a listener that reacts to the message
    // reads this state or a later one. The store is atomic because kvmp_get_state and
    // kvmp_is_playing read it without the mutex.
    __atomic_store_n(&mp->mp_state, new_state, __ATOMIC_RELEASE);
    ffp_notify_msg1(mp->ffplayer, FFP_MSG_PLAYBACK_STATE_CHANGED);
}

static int state_of(KvMediaPlayer *mp)
{
    return __atomic_load_n(&mp->mp_state, __ATOMIC_ACQUIRE);
}

/* States in which start, pause and seek are refused. */
static int refuses_playback_request(int state)
{
    return state == MP_STATE_IDLE || state == MP_STATE_INITIALIZED || state == MP_STATE_ASYNC_PREPARING ||
           state == MP_STATE_STOPPED || state == MP_STATE_ERROR || state == MP_STATE_END;
}

/* ---- operations ---- */

static int kvmp_set_data_source_l(KvMediaPlayer *mp, const char *url)
{
    int state = state_of(mp);
    // Another source is accepted only before the first one or after a stop. A player that is
    // preparing, playing, paused, completed or in error answers KVMP_ERROR_STATE.
    if (state != MP_STATE_IDLE && state != MP_STATE_STOPPED)
        return KVMP_ERROR_STATE;
    av_freep(&mp->data_source);
    mp->data_source = av_strdup(url);
    if (!mp->data_source)
        return -2;
    kvmp_change_state_l(mp, MP_STATE_INITIALIZED);
    return 0;
}

int kvmp_set_data_source(KvMediaPlayer *mp, const char *url)
{
    av_assert0(mp);
    av_assert0(url);
    MPTRACE("kvmp_set_data_source(url=\"%s\")\n", url);
    SDL_LockMutex(mp->mutex);
    int retval = kvmp_set_data_source_l(mp, url);
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_set_data_source(url=\"%s\")=%d\n", url, retval);
    return retval;
}

static int kvmp_prepare_async_l(KvMediaPlayer *mp)
{
    int state = state_of(mp);
    if (state != MP_STATE_INITIALIZED && state != MP_STATE_STOPPED)
        return KVMP_ERROR_STATE;
    av_assert0(mp->data_source);

    kvmp_change_state_l(mp, MP_STATE_ASYNC_PREPARING);
    // Nothing of a previous medium may reach the new loop.
    msg_queue_flush(&mp->ffplayer->msg_queue);
    msg_queue_start(&mp->ffplayer->msg_queue);

    // The reference is taken before the thread exists, since the new loop may finish and drop it
    // before SDL_CreateThreadEx even returns.
    kvmp_inc_ref(mp);
    OrphanThread *record = (OrphanThread *)calloc(1, sizeof(OrphanThread));
    mp->msg_thread = record ? SDL_CreateThreadEx(&record->thread, msg_loop_trampoline, mp, "ff_msg_loop") : NULL;
    // The count is lowered directly below, not through kvmp_dec_ref, whose shutdown would take the
    // mutex held here. The caller's own reference keeps the count above 0.
    if (!mp->msg_thread) {
        free(record);
        // No loop will ever drop the reference taken for it.
        __atomic_sub_fetch(&mp->ref_count, 1, __ATOMIC_ACQ_REL);
    }

    // A result of 0 only means that preparing has begun. FFP_MSG_PREPARED later moves the state on
    // in kvmp_get_msg, while a negative result puts the player into the error state at once.
    int retval = ffp_prepare_async_l(mp->ffplayer, mp->data_source);
    if (retval < 0) {
        kvmp_change_state_l(mp, MP_STATE_ERROR);
        return retval;
    }
    return 0;
}

// Runs on the caller's thread and can block when an earlier medium has to be closed first.
int kvmp_prepare_async(KvMediaPlayer *mp)
{
    av_assert0(mp);
    MPTRACE("kvmp_prepare_async()\n");
    int retval;
    SDL_LockMutex(mp->mutex);
    int state = state_of(mp);
    // Tested before any teardown, so a refused call leaves a playing medium alone.
    if (state != MP_STATE_INITIALIZED && state != MP_STATE_STOPPED) {
        retval = KVMP_ERROR_STATE;
    } else {
        // A stopped player may be prepared again: let the previous loop and
        // medium end before their records are reused.
        int busy = mp->msg_thread != NULL || (mp->ffplayer && mp->ffplayer->is);
        if (busy) {
            // Shutdown and join take the mutex themselves, so it has to be released around them.
            // Another thread may change the state in that gap, which is why kvmp_prepare_async_l
            // tests it again.
            SDL_UnlockMutex(mp->mutex);
            kvmp_shutdown_l(mp);
            kvmp_wait_msg_thread(mp);
            SDL_LockMutex(mp->mutex);
        }
        retval = kvmp_prepare_async_l(mp);
    }
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_prepare_async()=%d\n", retval);
    return retval;
}

static int kvmp_chkst_playback_l(KvMediaPlayer *mp)
{
    return refuses_playback_request(state_of(mp)) ? KVMP_ERROR_STATE : 0;
}

// Only queues the request: 0 means accepted, not started. The core is started when the message
// thread takes FFP_REQ_START in kvmp_get_msg.
int kvmp_start(KvMediaPlayer *mp)
{
    av_assert0(mp);
    MPTRACE("kvmp_start()\n");
    SDL_LockMutex(mp->mutex);
    int retval = kvmp_chkst_playback_l(mp);
    if (retval == 0) {
        // Start and pause cancel each other, so the latest wins: start, pause, start in quick
        // succession leaves a single FFP_REQ_START in the queue.
        ffp_remove_msg(mp->ffplayer, FFP_REQ_START);
        ffp_remove_msg(mp->ffplayer, FFP_REQ_PAUSE);
        ffp_notify_msg1(mp->ffplayer, FFP_REQ_START);
    }
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_start()=%d\n", retval);
    return retval;
}

int kvmp_pause(KvMediaPlayer *mp)
{
    av_assert0(mp);
    MPTRACE("kvmp_pause()\n");
    SDL_LockMutex(mp->mutex);
    int retval = kvmp_chkst_playback_l(mp);
    if (retval == 0) {
        ffp_remove_msg(mp->ffplayer, FFP_REQ_START);
        ffp_remove_msg(mp->ffplayer, FFP_REQ_PAUSE);
        ffp_notify_msg1(mp->ffplayer, FFP_REQ_PAUSE);
    }
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_pause()=%d\n", retval);
    return retval;
}

int kvmp_seek_to(KvMediaPlayer *mp, long msec)
{
    av_assert0(mp);
    MPTRACE("kvmp_seek_to(%ld)\n", msec);
    SDL_LockMutex(mp->mutex);
    int retval = kvmp_chkst_playback_l(mp);
    if (retval == 0) {
        // Position queries answer with the target from here on, before the message thread has seen
        // the request. Clearing seek_handed stops an earlier seek's hand-over from counting for
        // this one.
        mp->seek_req = 1;
        mp->seek_msec = msec;
        mp->seek_handed = 0;
        // Only the newest target stays queued: seeks to 1000, 2000 and 3000 made before the loop
        // gets to them lead to one seek, to 3000.
        ffp_remove_msg(mp->ffplayer, FFP_REQ_SEEK);
        ffp_notify_msg2(mp->ffplayer, FFP_REQ_SEEK, (int)msec);
    }
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_seek_to(%ld)=%d\n", msec, retval);
    return retval;
}

// Does not wait for the stream to end or free it: ffp_wait_stop_l runs only in kvmp_shutdown_l.
// Stopping a player that is preparing or already stopped is accepted.
int kvmp_stop(KvMediaPlayer *mp)
{
    av_assert0(mp);
    MPTRACE("kvmp_stop()\n");
    SDL_LockMutex(mp->mutex);
    int retval;
    int state = state_of(mp);
    if (state == MP_STATE_IDLE || state == MP_STATE_INITIALIZED || state == MP_STATE_ERROR ||
        state == MP_STATE_END) {
        retval = KVMP_ERROR_STATE;
    } else {
        ffp_remove_msg(mp->ffplayer, FFP_REQ_START);
        ffp_remove_msg(mp->ffplayer, FFP_REQ_PAUSE);
        // A shutdown on another thread is already freeing the stream state
        // (and stops everything a stop would).
        retval = mp->closing ? 0 : ffp_stop_l(mp->ffplayer);
        if (retval >= 0) {
            kvmp_change_state_l(mp, MP_STATE_STOPPED);
            retval = 0;
        }
    }
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_stop()=%d\n", retval);
    return retval;
}

// Despite its suffix it must be called without mp->mutex, which it takes twice itself. The lock
// order is shutdown_mutex first, then mutex. It blocks until the stream has ended and leaves
// mp_state as it was.
void kvmp_shutdown_l(KvMediaPlayer *mp)
{
    av_assert0(mp);
    MPTRACE("kvmp_shutdown_l()\n");
    // A stop from the message callback may race a release on another thread:
    // the second shutdown waits for the first, then finds nothing left to close.
    SDL_LockMutex(mp->shutdown_mutex);
    if (mp->ffplayer) {
        // Getters on other threads must stop reading the stream state before
        // it is freed; the joins run without the mutex, since the refresh
        // thread's frame callback may call the getters.
        SDL_LockMutex(mp->mutex);
        // While this is set, duration getters answer 0, property getters answer the caller's
        // default, and queued start, pause and seek requests are dropped.
        mp->closing = 1;
        ffp_stop_l(mp->ffplayer);
        SDL_UnlockMutex(mp->mutex);

        ffp_wait_stop_l(mp->ffplayer);

        SDL_LockMutex(mp->mutex);
        // The stream state is gone by now, so the getters may ask the core again.
        mp->closing = 0;
        SDL_UnlockMutex(mp->mutex);
    }
    SDL_UnlockMutex(mp->shutdown_mutex);
    MPTRACE("kvmp_shutdown_l()=void\n");
}

void kvmp_shutdown(KvMediaPlayer *mp)
{
    kvmp_shutdown_l(mp);
}

// A prepared player counts as playing, as one that is not to play yet is moved on to paused in
// kvmp_get_msg.
bool kvmp_is_playing(KvMediaPlayer *mp)
{
    av_assert0(mp);
    int state = state_of(mp);
    return state == MP_STATE_PREPARED || state == MP_STATE_STARTED;
}

int kvmp_get_state(KvMediaPlayer *mp)
{
    av_assert0(mp);
    return state_of(mp);
}

// Position in milliseconds. Playing at 5000 with a seek to 30000 still queued, it answers 30000 at
// once, so a progress bar does not jump back to 5000.
long kvmp_get_current_position(KvMediaPlayer *mp)
{
    av_assert0(mp);
    long retval;
    SDL_LockMutex(mp->mutex);
    // The target until the core has the seek; from then on the core's own
    // time, which stands at the target until its picture is shown. The
    // completion message can come long after, on a busy machine.
    if (mp->seek_req && (!mp->seek_handed || ffp_seek_pending_l(mp->ffplayer)))
        retval = mp->seek_msec;
    else if (mp->closing)
        retval = 0;
    else
        retval = (long)ffp_get_current_position_l(mp->ffplayer);
    SDL_UnlockMutex(mp->mutex);
    return retval;
}

// Milliseconds are not promised while a shutdown runs: the answer is then 0, so a caller should
// not take 0 for the medium's real length.
long kvmp_get_duration(KvMediaPlayer *mp)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    long retval = mp->closing ? 0 : (long)ffp_get_duration_l(mp->ffplayer);
    SDL_UnlockMutex(mp->mutex);
    return retval;
}

long kvmp_get_playable_duration(KvMediaPlayer *mp)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    long retval = mp->closing ? 0 : (long)ffp_get_playable_duration_l(mp->ffplayer);
    SDL_UnlockMutex(mp->mutex);
    return retval;
}

int kvmp_get_loop(KvMediaPlayer *mp)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    int loop = ffp_get_loop(mp->ffplayer);
    SDL_UnlockMutex(mp->mutex);
    return loop;
}

void kvmp_set_loop(KvMediaPlayer *mp, int loop)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_loop(mp->ffplayer, loop);
    SDL_UnlockMutex(mp->mutex);
}

void *kvmp_get_opaque(KvMediaPlayer *mp)
{
    av_assert0(mp);
    return __atomic_load_n(&mp->weak_thiz, __ATOMIC_ACQUIRE);
}

// Returns the previous pointer in the same atomic step, so the caller can release it exactly once
// even when two threads swap at the same time.
void *kvmp_set_opaque(KvMediaPlayer *mp, void *opaque)
{
    av_assert0(mp);
    return __atomic_exchange_n(&mp->weak_thiz, opaque, __ATOMIC_ACQ_REL);
}

// A borrowed pointer: it takes no reference and dies with the player. Unlike most calls here it
// accepts a NULL player.
FFPlayer *kvmp_get_ffplayer(KvMediaPlayer *mp)
{
    return mp ? mp->ffplayer : NULL;
}

// Takes no player lock. Read the node under its own lock, kvmeta_lock, because the fill may run on
// another thread.
KvMediaMeta *kvmp_get_meta_l(KvMediaPlayer *mp)
{
    av_assert0(mp);
    MPTRACE("kvmp_get_meta_l\n");
    KvMediaMeta *meta = ffp_get_meta_l(mp->ffplayer);
    MPTRACE("kvmp_get_meta_l()=void\n");
    return meta;
}

int kvmp_get_audio_codec_info(KvMediaPlayer *mp, char **codec_info)
{
    av_assert0(mp);
    MPTRACE("kvmp_get_audio_codec_info\n");
    SDL_LockMutex(mp->mutex);
    int ret = ffp_get_audio_codec_info(mp->ffplayer, codec_info);
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_get_audio_codec_info()=void\n");
    return ret;
}

int kvmp_get_video_codec_info(KvMediaPlayer *mp, char **codec_info)
{
    av_assert0(mp);
    MPTRACE("kvmp_get_video_codec_info\n");
    SDL_LockMutex(mp->mutex);
    int ret = ffp_get_video_codec_info(mp->ffplayer, codec_info);
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_get_video_codec_info()=void\n");
    return ret;
}

void kvmp_set_option(KvMediaPlayer *mp, int opt_category, const char *name, const char *value)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_option(mp->ffplayer, opt_category, name, value);
    SDL_UnlockMutex(mp->mutex);
}

void kvmp_set_option_int(KvMediaPlayer *mp, int opt_category, const char *name, int64_t value)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_option_int(mp->ffplayer, opt_category, name, value);
    SDL_UnlockMutex(mp->mutex);
}

int kvmp_set_video_codec_name(KvMediaPlayer *mp, const char *name)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_video_codec_name(mp->ffplayer, name);
    SDL_UnlockMutex(mp->mutex);
    return 0;
}

int kvmp_set_skip_frames(KvMediaPlayer *mp, int skip_frames)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_skip_frames(mp->ffplayer, skip_frames);
    SDL_UnlockMutex(mp->mutex);
    return 0;
}

void kvmp_set_first_picture_wait(KvMediaPlayer *mp, int max_wait_ms)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    // Negative values count as no wait: -5 is stored as 0, 300 stays 300.
    mp->ffplayer->first_picture_wait_ms = max_wait_ms > 0 ? max_wait_ms : 0;
    SDL_UnlockMutex(mp->mutex);
}

void kvmp_first_picture_shown(KvMediaPlayer *mp)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    // The stream state lives as long as the lock keeps a stop out.
    if (!mp->closing && mp->ffplayer->is)
        ffp_first_picture_shown(mp->ffplayer);
    SDL_UnlockMutex(mp->mutex);
}

void kvmp_set_inject_opaque(KvMediaPlayer *mp, void *opaque)
{
    av_assert0(mp);
    MPTRACE("kvmp_set_inject_opaque(%p)\n", opaque);
    ffp_set_inject_opaque(mp->ffplayer, opaque);
    MPTRACE("kvmp_set_inject_opaque()=void\n");
}

void kvmp_set_playback_rate(KvMediaPlayer *mp, float rate)
{
    av_assert0(mp);
    MPTRACE("kvmp_set_playback_rate(%f)\n", rate);
    SDL_LockMutex(mp->mutex);
    ffp_set_playback_rate(mp->ffplayer, rate);
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_set_playback_rate()=void\n");
}

// Answers -1 during a shutdown, when there is no stream state that may be touched; otherwise the
// core's own result is returned.
int kvmp_set_stream_selected(KvMediaPlayer *mp, int stream, int selected)
{
    av_assert0(mp);
    MPTRACE("kvmp_set_stream_selected(%d, %d)\n", stream, selected);
    SDL_LockMutex(mp->mutex);
    int ret = mp->closing ? -1 : ffp_set_stream_selected(mp->ffplayer, stream, selected);
    SDL_UnlockMutex(mp->mutex);
    MPTRACE("kvmp_set_stream_selected(%d, %d)=%d\n", stream, selected, ret);
    return ret;
}

// The default comes back during a shutdown, so a caller cannot tell that case from a property the
// core answers with the default.
float kvmp_get_property_float(KvMediaPlayer *mp, int id, float default_value)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    float ret = mp->closing ? default_value : ffp_get_property_float(mp->ffplayer, id, default_value);
    SDL_UnlockMutex(mp->mutex);
    return ret;
}

void kvmp_set_property_float(KvMediaPlayer *mp, int id, float value)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_property_float(mp->ffplayer, id, value);
    SDL_UnlockMutex(mp->mutex);
}

int64_t kvmp_get_property_int64(KvMediaPlayer *mp, int id, int64_t default_value)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    int64_t ret = mp->closing ? default_value : ffp_get_property_int64(mp->ffplayer, id, default_value);
    SDL_UnlockMutex(mp->mutex);
    return ret;
}

void kvmp_set_property_int64(KvMediaPlayer *mp, int id, int64_t value)
{
    av_assert0(mp);
    SDL_LockMutex(mp->mutex);
    ffp_set_property_int64(mp->ffplayer, id, value);
    SDL_UnlockMutex(mp->mutex);
}

/* ---- the message queue's consumer ---- */

int kvmp_get_msg(KvMediaPlayer *mp, Message *msg, int block)
{
    av_assert0(mp);
    for (;;) {
        int continue_wait_next_msg = 0;
        int retval = msg_queue_get(&mp->ffplayer->msg_queue, msg, block);
        // Only a positive result means that msg holds a message. Zero and negative results go to
        // the caller unchanged.
        if (retval <= 0)
            return retval;

        switch (msg->what) {
        case FFP_MSG_PREPARED:
            MPTRACE("kvmp_get_msg: FFP_MSG_PREPARED\n");
            SDL_LockMutex(mp->mutex);
            // A stop may have come in while the message was queued; a late FFP_MSG_PREPARED must
            // not turn a stopped player back into a prepared one.
            if (state_of(mp) == MP_STATE_ASYNC_PREPARING)
                kvmp_change_state_l(mp, MP_STATE_PREPARED);
            else
                av_log(mp->ffplayer, AV_LOG_DEBUG, "FFP_MSG_PREPARED: expecting mp_state==MP_STATE_ASYNC_PREPARING\n");
            // When the core is not to play by itself, the state passes through prepared to paused.
            // Two state messages are posted, and a listener may read paused on both.
            if (!mp->closing && ffp_is_paused_l(mp->ffplayer))
                kvmp_change_state_l(mp, MP_STATE_PAUSED);
            SDL_UnlockMutex(mp->mutex);
            break;

        case FFP_MSG_COMPLETED:
            MPTRACE("kvmp_get_msg: FFP_MSG_COMPLETED\n");
            SDL_LockMutex(mp->mutex);
            // Makes the next start play from 0. A seek in between clears only
            // restart_from_beginning: after completion, a seek to 20000 and a start resume from
            // the seek position.
            mp->restart = 1;
            mp->restart_from_beginning = 1;
            kvmp_change_state_l(mp, MP_STATE_COMPLETED);
            SDL_UnlockMutex(mp->mutex);
            break;

        case FFP_MSG_SEEK_COMPLETE:
            MPTRACE("kvmp_get_msg: FFP_MSG_SEEK_COMPLETE\n");
            SDL_LockMutex(mp->mutex);
            // From here on the position comes from the core again. seek_handed may stay set, since
            // it is read only together with seek_req and the next seek clears it.
            mp->seek_req = 0;
            mp->seek_msec = 0;
            SDL_UnlockMutex(mp->mutex);
            break;

        case FFP_REQ_START:
            MPTRACE("kvmp_get_msg: FFP_REQ_START\n");
            continue_wait_next_msg = 1;
            SDL_LockMutex(mp->mutex);
            // The request was accepted when posted, but a stop or shutdown may have come first; it
            // is then dropped silently.
            if (!mp->closing && !refuses_playback_request(state_of(mp))) {
                if (mp->restart) {
                    if (mp->restart_from_beginning) {
                        av_log(mp->ffplayer, AV_LOG_DEBUG, "kvmp_get_msg: FFP_REQ_START: restart from beginning\n");
                        // The result only decides whether the state becomes started. It does not
                        // reach the caller, because requests are not returned.
                        retval = ffp_start_from_l(mp->ffplayer, 0);
                    } else {
                        av_log(mp->ffplayer, AV_LOG_DEBUG, "kvmp_get_msg: FFP_REQ_START: restart from seek pos\n");
                        retval = ffp_start_l(mp->ffplayer);
                    }
                    if (retval == 0)
                        kvmp_change_state_l(mp, MP_STATE_STARTED);
                    mp->restart = 0;
                    mp->restart_from_beginning = 0;
                } else {
                    av_log(mp->ffplayer, AV_LOG_DEBUG, "kvmp_get_msg: FFP_REQ_START: start on fly\n");
                    retval = ffp_start_l(mp->ffplayer);
                    if (retval == 0)
                        kvmp_change_state_l(mp, MP_STATE_STARTED);
                }
            }
            SDL_UnlockMutex(mp->mutex);
            break;

        case FFP_REQ_PAUSE:
            MPTRACE("kvmp_get_msg: FFP_REQ_PAUSE\n");
            continue_wait_next_msg = 1;
            SDL_LockMutex(mp->mutex);
            if (!mp->closing && !refuses_playback_request(state_of(mp))) {
                // The state follows the core: it becomes paused only when the core accepted the
                // pause.
                if (ffp_pause_l(mp->ffplayer) == 0)
                    kvmp_change_state_l(mp, MP_STATE_PAUSED);
            }
            SDL_UnlockMutex(mp->mutex);
            break;

        case FFP_REQ_SEEK:
            MPTRACE("kvmp_get_msg: FFP_REQ_SEEK\n");
            continue_wait_next_msg = 1;
            SDL_LockMutex(mp->mutex);
            if (!mp->closing && !refuses_playback_request(state_of(mp))) {
                // The seek replaces the restart from 0 asked for by completion, while restart
                // itself stays set for the next start.
                mp->restart_from_beginning = 0;
                // The core drops a seek asked while another is under way.
                const int taken = !ffp_seek_pending_l(mp->ffplayer);
                // Whether a seek was pending had to be read before this call, since afterwards
                // this very seek would show as pending.
                if (ffp_seek_to_l(mp->ffplayer, msg->param1) == 0) {
                    av_log(mp->ffplayer, AV_LOG_DEBUG, "kvmp_get_msg: FFP_REQ_SEEK: seek to %d\n", (int)msg->param1);
                    // A newer target may have been set since this message was queued. If the
                    // message says 10000 and seek_msec is already 40000, the seek is not marked as
                    // handed over and position queries keep answering 40000.
                    if (taken && mp->seek_req && msg->param1 == mp->seek_msec)
                        mp->seek_handed = 1;
                }
            }
            SDL_UnlockMutex(mp->mutex);
            break;

        // Other messages need no bookkeeping here and go to the caller as they are.
        default:
            break;
        }
        if (!continue_wait_next_msg)
            return retval;
    }
}

const char *kvmp_version_ident(void)
{
    return KVMP_VERSION_IDENT;
}

unsigned int kvmp_version_int(void)
{
    return KVMP_VERSION_INT;
}

/* ---- process-wide ---- */

static pthread_mutex_t g_global_mutex = PTHREAD_MUTEX_INITIALIZER;
static int g_global_inited;
static int g_custom_modules_logged;
static kvmp_log_callback g_log_callback;
static int g_log_report;

// FFmpeg's numbers fall with severity while these levels rise. Above 7 everything is silenced; 2
// and below, negative values included, let everything through up to trace.
int kvmp_av_level_of(int kv_level)
{
    if (kv_level > 7)
        return AV_LOG_QUIET;
    switch (kv_level) {
    case 7: return AV_LOG_FATAL;
    case 6: return AV_LOG_ERROR;
    case 5: return AV_LOG_WARNING;
    case 4: return AV_LOG_INFO;
    case 3: return AV_LOG_DEBUG;
    default: return AV_LOG_TRACE;
    }
}

// Not an exact inverse: FFmpeg's verbose level has no counterpart and is reported as 4, like info.
// Yet setting level 4 selects AV_LOG_INFO, so verbose lines are filtered out before they get here.
int kvmp_kv_level_of(int av_level)
{
    if (av_level <= AV_LOG_FATAL)
        return 7;
    if (av_level <= AV_LOG_ERROR)
        return 6;
    if (av_level <= AV_LOG_WARNING)
        return 5;
    if (av_level <= AV_LOG_VERBOSE)
        return 4;
    if (av_level <= AV_LOG_DEBUG)
        return 3;
    return 2;
}

static void log_to_user(void *ptr, int level, const char *fmt, va_list vl)
{
    // An installed callback replaces FFmpeg's default one, which does this filtering itself, so
    // the level has to be tested here.
    if (level > av_log_get_level())
        return;
    // Loaded once, so the test and the call below use the same pointer even when another thread
    // changes the callback. The callback can be called from several threads at once.
    kvmp_log_callback cb = __atomic_load_n(&g_log_callback, __ATOMIC_ACQUIRE);
    int kv_level = kvmp_kv_level_of(level);
    if (cb) {
        cb(ptr, kv_level, fmt, vl);
        // A va_list can be walked only once, and the callback may have used it up, so the default
        // output must not follow.
        return;
    }
    char stamp[32];
    time_t now = time(NULL);
    struct tm tm_now;
    localtime_r(&now, &tm_now);
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &tm_now);
    char line_fmt[1200];
    // The time is put in front of the format, not the finished text: "open %d" becomes the stamp,
    // a dash, "open %d" and a newline. The stamp brings in no percent sign, so the arguments still
    // line up.
    snprintf(line_fmt, sizeof(line_fmt), "%s-%s\n", stamp, fmt);
    char line[2048];
    vsnprintf(line, sizeof(line), line_fmt, vl);
    // The finished line may contain percent signs from its arguments, so it is passed as data and
    // not as a format.
    kv_printf("%s", line);
}

static void ffp_log_callback_brief(void *ptr, int level, const char *fmt, va_list vl)
{
    log_to_user(ptr, level, fmt, vl);
}

static void ffp_log_callback_report(void *ptr, int level, const char *fmt, va_list vl)
{
    // The report variant formats the line first (kept for diagnostics).
    char buffer[1024];
    va_list copy;
    // Formatting uses up a va_list. The copy is spent here, so vl is still whole for log_to_user.
    va_copy(copy, vl);
    vsnprintf(buffer, sizeof(buffer), fmt, copy);
    va_end(copy);
    (void)buffer;
    log_to_user(ptr, level, fmt, vl);
}

// May be called repeatedly and from several threads; after the first call the others do nothing
// until kvmp_global_uninit.
void kvmp_global_init(void)
{
    pthread_mutex_lock(&g_global_mutex);
    if (!g_global_inited) {
        // Codecs and formats register themselves in this FFmpeg, and it needs
        // no lock manager: both went away with the old interface.
        if (!g_custom_modules_logged) {
            // This flag is not cleared by kvmp_global_uninit, so the two lines are logged once per
            // process even if set-up is repeated.
            g_custom_modules_logged = 1;
            av_log(NULL, AV_LOG_INFO, "===== custom modules begin =====\n");
            av_log(NULL, AV_LOG_INFO, "===== custom modules end =====\n");
        }
        avformat_network_init();
        // Honours a report choice made before set-up. From here on FFmpeg's log lines go through
        // log_to_user.
        av_log_set_callback(g_log_report ? ffp_log_callback_report : ffp_log_callback_brief);
        (void)ffp_flush_packet_data();
        g_global_inited = 1;
    }
    pthread_mutex_unlock(&g_global_mutex);
}

// Calls are not counted: one call undoes the set-up however often kvmp_global_init ran. The log
// callback installed in FFmpeg stays in place.
void kvmp_global_uninit(void)
{
    pthread_mutex_lock(&g_global_mutex);
    reap_orphan_threads();
    if (g_global_inited) {
        avformat_network_deinit();
        g_global_inited = 0;
    }
    pthread_mutex_unlock(&g_global_mutex);
}

// NULL brings back the time-stamped printing in log_to_user. A call already under way may still
// use the old callback after this returns.
void kvmp_global_set_log_callback(kvmp_log_callback cb)
{
    __atomic_store_n(&g_log_callback, cb, __ATOMIC_RELEASE);
}

void kvmp_global_set_log_report(int use_report)
{
    pthread_mutex_lock(&g_global_mutex);
    g_log_report = use_report;
    // Takes effect at once, even before kvmp_global_init, which later reads the stored choice and
    // installs the same variant.
    av_log_set_callback(use_report ? ffp_log_callback_report : ffp_log_callback_brief);
    pthread_mutex_unlock(&g_global_mutex);
}

void kvmp_global_set_log_level(int log_level)
{
    // The level belongs to FFmpeg's log and so applies to every player in the process.
    av_log_set_level(kvmp_av_level_of(log_level));
}

void kvmp_global_set_inject_callback(ffp_inject_callback cb)
{
    ffp_global_set_inject_callback(cb);
}
