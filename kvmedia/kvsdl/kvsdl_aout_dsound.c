/* Audio output over the DirectSound-shaped sound layer: a looping secondary
 * buffer of 8 chunks, refilled one chunk ahead of the play cursor by the
 * thread "ff_aout_win". */
#include <assert.h>
#include <math.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/kv_dsound.h"
#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "kvmedia/kvsdl/kvsdl_thread.h"
#include "kvmedia/kvsdl/kvsdl_timer.h"
#include "kvmedia/kvsdl/kvprint.h"

#define DSOUND_CHUNK_COUNT 8

/* The device side of one open run. dsound_open fills it, the audio thread moves chunks through it,
   and dsound_close empties it without freeing the struct. */
typedef struct SDL_Win_DirectSound {
    IDirectSound8 *device;
    IDirectSoundBuffer *buffer;
    int chunk_count;
    /* Index of the chunk the play cursor was in at the last dsound_get_chunk; dsound_wait_chunk
       waits for the cursor to leave it. */
    int last_chunk;
    /* Non-NULL only between a successful dsound_get_chunk and the dsound_play_chunk that unlocks
       it. */
    uint8_t *locked_chunk;
} SDL_Win_DirectSound;

/* State shared by the callers and the audio thread. The pause, abort, volume and speed fields are
   written under wakeup_mutex once the thread runs, and wakeup_cond wakes a thread that is resting
   while paused. */
struct SDL_Aout_Opaque {
    SDL_cond *wakeup_cond;
    SDL_mutex *wakeup_mutex;
    SDL_AudioSpec spec;
    SDL_Win_DirectSound *atrack;
    /* One chunk of ordinary memory that takes the sound when no device chunk can be locked, so the
       callback still gets a valid target. */
    uint8_t *buffer;
    int buffer_size;
    volatile bool pause_on;
    volatile bool abort_request;
    /* Set by aout_set_volume and cleared by the audio thread, which is the one that passes
       left_volume to the device. */
    volatile bool need_set_volume;
    volatile float left_volume;
    /* Non-NULL from a successful open until aout_close_audio has joined the thread; a second open
       is refused meanwhile. */
    SDL_Thread *audio_tid;
    SDL_Thread _audio_tid;
    float speed;
    volatile bool speed_changed;
};

/* The output whose mutex this thread holds while it runs the sound callback;
 * the callback may set the playback rate, which takes that same mutex. */
static __thread SDL_Aout_Opaque *t_callback_owner;

static const SDL_Class g_directsound_class = {
    .name = "DirectSound",
};

static void report_dsound_error(const char *function, HRESULT code)
{
    /* HRESULT is signed and these codes have the top bit set, so the cast is needed for them to
       match the unsigned case labels. */
    switch ((uint32_t)code) {
    case 0x80004001u: kv_printf("%s: Function not supported\n", function); break;
    case 0x80004002u: kv_printf("%s: Unsupported interface -- Is DirectX 8.0 or later installed\n", function); break;
    case 0x8007000Eu: kv_printf("%s: Out of memory\n", function); break;
    case 0x80070057u: kv_printf("%s: Invalid parameter\n", function); break;
    case 0x8878000Au: kv_printf("%s: Audio device in use\n", function); break;
    case 0x8878001Eu: kv_printf("%s: Control requested is not available\n", function); break;
    case 0x88780032u: kv_printf("%s: Invalid call for the current state\n", function); break;
    case 0x88780046u: kv_printf("%s: Caller doesn't have priority\n", function); break;
    case 0x88780064u: kv_printf("%s: Unsupported audio format\n", function); break;
    case 0x88780078u: kv_printf("%s: No audio device found\n", function); break;
    case 0x88780096u: kv_printf("%s: Mixing buffer was lost\n", function); break;
    default: kv_printf("%s: Unknown DirectSound error: 0x%x\n", function, (unsigned)code); break;
    }
}

long SDL_AoutDirectSound_VolumeToAttenuation(float volume)
{
    /* log10(0) has no integer value: silence directly. */
    if (!(volume > 0.0f))
        return DSBVOLUME_MIN;
    /* The result is 0 at volume 100. For 50, log10(0.5) is about -0.301, times 5000 gives -1505;
       for 10 it is -5000; 1 already reaches the -10000 floor. */
    double att = log10((double)volume / 100.0) * 50.0 * 100.0;
    if (att <= DSBVOLUME_MIN)
        return DSBVOLUME_MIN;
    return (long)att;
}

static void dsound_set_volume(SDL_Win_DirectSound *ds, float volume)
{
    if (!ds || !ds->buffer)
        return;
    long att = SDL_AoutDirectSound_VolumeToAttenuation(volume);
    if (FAILED(IDirectSoundBuffer_SetVolume(ds->buffer, (LONG)att)))
        kv_printf("directsound set volume failed\n");
}

/* Stops and releases the buffer before the device that created it. The pointers are cleared, so a
   second call does nothing; this matters because the audio thread closes the device on its way out
   and aout_free_l or the next open calls this again. */
static void dsound_close(SDL_Win_DirectSound *ds)
{
    if (!ds)
        return;
    if (ds->buffer) {
        IDirectSoundBuffer_Stop(ds->buffer);
        IDirectSoundBuffer_Release(ds->buffer);
        ds->buffer = NULL;
    }
    if (ds->device) {
        IDirectSound8_Release(ds->device);
        ds->device = NULL;
    }
    ds->locked_chunk = NULL;
}

/* Creates the device and a silent ring of 8 chunks, and writes the computed size and silence value
   back into spec. Playback is not started here; dsound_wait_chunk does that. On failure the device
   is already released and the caller only frees the struct. */
static int dsound_open(SDL_Win_DirectSound *ds, SDL_AudioSpec *spec)
{
    HRESULT hr = DirectSoundCreate8(NULL, &ds->device, NULL);
    if (FAILED(hr)) {
        report_dsound_error("DirectSoundCreate8", hr);
        return -1;
    }
    hr = IDirectSound8_SetCooperativeLevel(ds->device, GetDesktopWindow(), DSSCL_NORMAL);
    if (FAILED(hr)) {
        report_dsound_error("DirectSound SetCooperativeLevel", hr);
        dsound_close(ds);
        return -1;
    }

    /* Must come first, since it derives spec->size, the bytes of one chunk. With 1024 samples of
       16-bit stereo that is 1024 * 2 * 2 = 4096, and the ring becomes 32768 bytes. */
    SDL_CalculateAudioSpec(spec);
    /* Multiplied in 64 bits so that a huge chunk size cannot wrap around and pass the range check
       before the cast to DWORD. */
    uint64_t buffer_bytes = (uint64_t)DSOUND_CHUNK_COUNT * spec->size;
    if (buffer_bytes < DSBSIZE_MIN || buffer_bytes > DSBSIZE_MAX) {
        kv_printf("Sound buffer size must be between %d and %d\n", 1, DSBSIZE_MAX / DSOUND_CHUNK_COUNT);
        dsound_close(ds);
        return -1;
    }

    WAVEFORMATEX wfmt;
    memset(&wfmt, 0, sizeof(wfmt));
    wfmt.wFormatTag = SDL_AUDIO_ISFLOAT(spec->format) ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfmt.nChannels = spec->channels;
    wfmt.nSamplesPerSec = (uint32_t)spec->freq;
    wfmt.wBitsPerSample = SDL_AUDIO_BITSIZE(spec->format);
    /* One frame over all channels: 16-bit stereo gives 2 * (16 / 8) = 4 bytes, and at 48000 Hz
       192000 bytes per second. */
    wfmt.nBlockAlign = (uint16_t)(wfmt.nChannels * (wfmt.wBitsPerSample / 8));
    wfmt.nAvgBytesPerSec = wfmt.nBlockAlign * wfmt.nSamplesPerSec;

    DSBUFFERDESC desc;
    memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(desc);
    /* Volume control must be requested at creation or SetVolume is refused. Global focus keeps the
       sound audible when another window is in front. */
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = (DWORD)buffer_bytes;
    desc.lpwfxFormat = &wfmt;

    hr = IDirectSound8_CreateSoundBuffer(ds->device, &desc, &ds->buffer, NULL);
    if (FAILED(hr)) {
        report_dsound_error("DirectSound CreateSoundBuffer", hr);
        dsound_close(ds);
        return -1;
    }
    IDirectSoundBuffer_SetFormat(ds->buffer, &wfmt);

    void *ptr1 = NULL, *ptr2 = NULL;
    DWORD bytes1 = 0, bytes2 = 0;
    /* The entire-buffer flag makes the zero offset and length irrelevant. If this lock fails the
       open still succeeds, only without the initial silence. */
    hr = IDirectSoundBuffer_Lock(ds->buffer, 0, 0, &ptr1, &bytes1, &ptr2, &bytes2, DSBLOCK_ENTIREBUFFER);
    if (SUCCEEDED(hr)) {
        memset(ptr1, spec->silence, bytes1);
        IDirectSoundBuffer_Unlock(ds->buffer, ptr1, bytes1, ptr2, bytes2);
    }
    ds->chunk_count = DSOUND_CHUNK_COUNT;
    return 0;
}

/* Reads the play cursor; a lost buffer is restored and read again, a failure
 * is reported. */
static HRESULT dsound_read_play_cursor(SDL_Win_DirectSound *ds, DWORD *play)
{
    DWORD write = 0;
    HRESULT hr = IDirectSoundBuffer_GetCurrentPosition(ds->buffer, play, &write);
    if (hr == DSERR_BUFFERLOST) {
        IDirectSoundBuffer_Restore(ds->buffer);
        hr = IDirectSoundBuffer_GetCurrentPosition(ds->buffer, play, &write);
    }
    if (FAILED(hr))
        report_dsound_error("DirectSound GetCurrentPosition", hr);
    return hr;
}

/* Locks the chunk after the one the play cursor is in; NULL when there is none. */
static uint8_t *dsound_get_chunk(SDL_Win_DirectSound *ds, uint32_t chunk_size)
{
    ds->locked_chunk = NULL;
    DWORD play = 0;
    HRESULT hr = dsound_read_play_cursor(ds, &play);
    if (FAILED(hr))
        return NULL;
    /* With 4096-byte chunks and the cursor at 10000, last_chunk is 2 and chunk 3 at offset 12288
       is locked. From chunk 7 the modulo leads back to offset 0. */
    ds->last_chunk = (int)(play / chunk_size);
    DWORD cursor = (DWORD)(((ds->last_chunk + 1) % ds->chunk_count) * chunk_size);

    void *ptr1 = NULL, *ptr2 = NULL;
    DWORD bytes1 = 0, bytes2 = 0;
    hr = IDirectSoundBuffer_Lock(ds->buffer, cursor, chunk_size, &ptr1, &bytes1, &ptr2, &bytes2, 0);
    /* A lost buffer gets one restore and one more try; a second failure is reported and the caller
       falls back to its own memory. */
    if (hr == DSERR_BUFFERLOST) {
        IDirectSoundBuffer_Restore(ds->buffer);
        hr = IDirectSoundBuffer_Lock(ds->buffer, cursor, chunk_size, &ptr1, &bytes1, &ptr2, &bytes2, 0);
    }
    if (FAILED(hr)) {
        report_dsound_error("DirectSound Lock", hr);
        return NULL;
    }
    /* The offset is a multiple of the chunk size and the ring holds whole chunks, so the locked
       range does not wrap and the first pointer covers all of it. */
    ds->locked_chunk = (uint8_t *)ptr1;
    return ds->locked_chunk;
}

/* Unlocking is what hands the written chunk to the device; the looping buffer reaches it by
   itself. Does nothing when no chunk is locked. */
static void dsound_play_chunk(SDL_Win_DirectSound *ds, uint32_t chunk_size)
{
    if (ds->locked_chunk) {
        IDirectSoundBuffer_Unlock(ds->buffer, ds->locked_chunk, chunk_size, NULL, 0);
        ds->locked_chunk = NULL;
    }
}

/* Takes wakeup_mutex itself, so it is called without that lock held. */
static bool aout_aborted(SDL_Aout_Opaque *opaque)
{
    SDL_LockMutex(opaque->wakeup_mutex);
    bool aborted = opaque->abort_request;
    SDL_UnlockMutex(opaque->wakeup_mutex);
    return aborted;
}

/* Waits (1 ms steps) until the play cursor leaves the chunk it was in,
 * starting the buffer when it is not playing. */
static void dsound_wait_chunk(SDL_Win_DirectSound *ds, uint32_t chunk_size, SDL_Aout_Opaque *opaque)
{
    DWORD play = 0, write = 0, status = 0;
    HRESULT hr = dsound_read_play_cursor(ds, &play);
    if (FAILED(hr))
        return;
    /* Leaving the loop means the chunk just filled is now being played, so the next one can be
       written. An early return on failure only makes the caller try the next chunk sooner. */
    while ((int)(play / chunk_size) == ds->last_chunk) {
        /* Close must not wait on a device whose cursor stands still. */
        if (aout_aborted(opaque))
            return;
        SDL_Delay(1);
        hr = IDirectSoundBuffer_GetStatus(ds->buffer, &status);
        if (FAILED(hr))
            return;
        if (status & DSBSTATUS_BUFFERLOST) {
            IDirectSoundBuffer_Restore(ds->buffer);
            IDirectSoundBuffer_GetStatus(ds->buffer, &status);
            if (status & DSBSTATUS_BUFFERLOST)
                return;
        }
        /* This is where a newly opened buffer starts to play, after its first chunk has been
           written. The cursor is read on the next round, once the status says playing. */
        if (!(status & DSBSTATUS_PLAYING)) {
            hr = IDirectSoundBuffer_Play(ds->buffer, 0, 0, DSBPLAY_LOOPING);
            if (FAILED(hr))
                return;
        } else {
            hr = IDirectSoundBuffer_GetCurrentPosition(ds->buffer, &play, &write);
            if (FAILED(hr)) {
                report_dsound_error("DirectSound GetCurrentPosition", hr);
                return;
            }
        }
    }
}

/* Paused: the whole looping buffer is made silent once and the thread
 * sleeps until playing resumes or the output closes, instead of writing
 * silence chunk by chunk in 1 ms steps. 1 when it rested. */
static int dsound_rest_while_paused(SDL_Win_DirectSound *ds, SDL_Aout_Opaque *opaque)
{
    /* The lock is held from this check until the condition wait releases it, so a resume or close
       cannot slip in between and have its signal missed. */
    SDL_LockMutex(opaque->wakeup_mutex);
    if (!opaque->pause_on || opaque->abort_request) {
        SDL_UnlockMutex(opaque->wakeup_mutex);
        return 0;
    }
    void *ptr1 = NULL, *ptr2 = NULL;
    DWORD bytes1 = 0, bytes2 = 0;
    /* The caller must have unlocked its chunk before this whole-buffer lock. Afterwards the device
       keeps looping over silence and needs no refill. */
    HRESULT hr = IDirectSoundBuffer_Lock(ds->buffer, 0, 0, &ptr1, &bytes1, &ptr2, &bytes2, DSBLOCK_ENTIREBUFFER);
    if (hr == DSERR_BUFFERLOST) {
        IDirectSoundBuffer_Restore(ds->buffer);
        hr = IDirectSoundBuffer_Lock(ds->buffer, 0, 0, &ptr1, &bytes1, &ptr2, &bytes2, DSBLOCK_ENTIREBUFFER);
    }
    if (FAILED(hr)) {
        SDL_UnlockMutex(opaque->wakeup_mutex);
        return 0;  /* the chunk-by-chunk way still silences it */
    }
    memset(ptr1, opaque->spec.silence, bytes1);
    IDirectSoundBuffer_Unlock(ds->buffer, ptr1, bytes1, ptr2, bytes2);
    for (;;) {
        /* A volume set meanwhile still reaches the device at once. */
        if (opaque->need_set_volume) {
            opaque->need_set_volume = false;
            dsound_set_volume(ds, opaque->left_volume);
        }
        /* Tested after the volume step and again after each wakeup, so a spurious wakeup or the
           500 ms timeout just goes round once more. */
        if (!opaque->pause_on || opaque->abort_request)
            break;
        SDL_CondWaitTimeout(opaque->wakeup_cond, opaque->wakeup_mutex, 500);
    }
    SDL_UnlockMutex(opaque->wakeup_mutex);
    return 1;
}

/* Each round locks the chunk ahead of the play cursor, fills it from the callback or with silence,
   unlocks it, and then waits for the cursor to move on. The thread runs until abort_request is set
   and closes the device itself before it ends. */
static int aout_thread_n(void *arg)
{
    SDL_Aout *aout = (SDL_Aout *)arg;
    SDL_Aout_Opaque *opaque = aout->opaque;
    SDL_Win_DirectSound *ds = opaque->atrack;
    uint8_t *buffer = opaque->buffer;
    SDL_AudioCallback audio_cb = opaque->spec.callback;
    void *userdata = opaque->spec.userdata;
    uint32_t chunk_size = opaque->spec.size;
    /* Playing time of one chunk: 1024 samples at 48000 Hz give 1024 * 1000 / 48000 = 21 ms after
       integer division. A frequency of 0 gives 0 instead of dividing by zero. */
    uint32_t chunk_ms = opaque->spec.freq > 0 ? (uint32_t)opaque->spec.samples * 1000 / (uint32_t)opaque->spec.freq : 0;

    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    assert(ds && "atrack");
    assert(buffer && "buffer");
    if (!ds || !buffer)
        return -1;

    SDL_LockMutex(opaque->wakeup_mutex);
    if (!opaque->abort_request && !opaque->pause_on)
        dsound_play_chunk(ds, chunk_size);
    SDL_UnlockMutex(opaque->wakeup_mutex);

    while (!aout_aborted(opaque)) {
        uint8_t *chunk = dsound_get_chunk(ds, chunk_size);
        /* Without a device chunk the sound goes to the spare buffer and is not heard, but the
           callback keeps being called. */
        uint8_t *target = chunk ? chunk : buffer;

        /* The mutex stays held while the callback runs, so pausing, setting the volume and closing
           from other threads wait until it returns. A slow callback delays them all. */
        SDL_LockMutex(opaque->wakeup_mutex);
        if (!opaque->abort_request) {
            if (opaque->pause_on)
                memset(target, opaque->spec.silence, chunk_size);
            else if (audio_cb) {
                /* Marks this thread as holder of the mutex so that aout_set_playback_rate, called
                   from inside the callback, does not lock it a second time. */
                t_callback_owner = opaque;
                audio_cb(userdata, target, (int)chunk_size);
                t_callback_owner = NULL;
            }
        }
        if (opaque->need_set_volume) {
            opaque->need_set_volume = false;
            dsound_set_volume(ds, opaque->left_volume);
        }
        SDL_UnlockMutex(opaque->wakeup_mutex);

        if (!chunk) {
            /* No cursor to wait for here, so sleeping one chunk's duration keeps the callback near
               its normal pace; at least 1 ms avoids a busy loop. */
            SDL_Delay(chunk_ms > 0 ? chunk_ms : 1);
        } else {
            dsound_play_chunk(ds, chunk_size);
            /* After a rest the cursor may be anywhere in the ring, so the loop starts again from a
               newly read position instead of waiting on the old chunk. */
            if (dsound_rest_while_paused(ds, opaque))
                continue;
            dsound_wait_chunk(ds, chunk_size, opaque);
        }
    }

    /* The device goes away under the mutex because GetDeviceVolume and PeekBuffer test and use
       atrack->buffer under it; afterwards they find NULL and return -1. The struct itself stays
       until the next open or aout_free_l. */
    SDL_LockMutex(opaque->wakeup_mutex);
    dsound_close(ds);
    SDL_UnlockMutex(opaque->wakeup_mutex);
    return 0;
}

/* Opens the device and starts the audio thread in the paused state, so the callback is not asked
   for sound until aout_pause_audio(aout, 0). Returns -1 while an earlier run has not been closed.
   The device and buffer must be ready before the thread starts, because it copies their pointers
   once at its beginning. */
static int aout_open_audio_n(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    assert(desired && "desired");
    SDL_Aout_Opaque *opaque = aout->opaque;
    if (!desired || opaque->audio_tid)
        return -1;
    /* A device left from an earlier, closed run. */
    if (opaque->atrack) {
        dsound_close(opaque->atrack);
        free(opaque->atrack);
        opaque->atrack = NULL;
    }

    /* A private copy: dsound_open completes size and silence here, and the caller's desired spec
       stays unchanged. */
    opaque->spec = *desired;
    opaque->atrack = (SDL_Win_DirectSound *)calloc(1, sizeof(SDL_Win_DirectSound));
    if (!opaque->atrack) {
        kv_printf("aout_open_audio_n: failed to new SDL_Win_DirectSound\n");
        return -1;
    }
    if (dsound_open(opaque->atrack, &opaque->spec) != 0) {
        free(opaque->atrack);
        opaque->atrack = NULL;
        return -1;
    }

    opaque->buffer_size = (int)opaque->spec.size;
    /* The buffer of an earlier run may have another chunk size; free accepts the NULL of a first
       open. */
    free(opaque->buffer);
    opaque->buffer = (uint8_t *)malloc(opaque->spec.size);
    if (!opaque->buffer) {
        kv_printf("aout_open_audio_n: failed to allocate buffer\n");
        dsound_close(opaque->atrack);
        free(opaque->atrack);
        opaque->atrack = NULL;
        return -1;
    }
    memset(opaque->buffer, opaque->spec.silence, opaque->spec.size);

    if (obtained) {
        obtained->freq = opaque->spec.freq;
        obtained->format = opaque->spec.format;
        obtained->channels = opaque->spec.channels;
        obtained->silence = opaque->spec.silence;
        obtained->samples = opaque->spec.samples;
        obtained->size = opaque->spec.size;
        obtained->callback = opaque->spec.callback;
        kv_printf("audio target format fmt:0x%x, channel:0x%x\n", (int)obtained->format, (int)obtained->channels);
    }

    SDL_LockMutex(opaque->wakeup_mutex);
    opaque->pause_on = true;
    /* Still true after an earlier close, and a new thread would end at once if it were not reset. */
    opaque->abort_request = false;
    SDL_UnlockMutex(opaque->wakeup_mutex);

    opaque->audio_tid = SDL_CreateThreadEx(&opaque->_audio_tid, aout_thread_n, aout, "ff_aout_win");
    if (!opaque->audio_tid) {
        kv_printf("aout_open_audio_n: failed to create audio thread\n");
        /* The spare buffer is kept on this path; the next open or aout_free_l frees it. */
        dsound_close(opaque->atrack);
        free(opaque->atrack);
        opaque->atrack = NULL;
        return -1;
    }
    return 0;
}

static void aout_pause_audio(SDL_Aout *aout, int pause_on)
{
    SDL_Aout_Opaque *opaque = aout->opaque;
    SDL_LockMutex(opaque->wakeup_mutex);
    kv_printf("aout_pause_audio(%d)\n", pause_on);
    opaque->pause_on = pause_on != 0;
    /* Wakes a thread resting in dsound_rest_while_paused, so resuming does not have to wait out
       its 500 ms timeout. */
    SDL_CondSignal(opaque->wakeup_cond);
    SDL_UnlockMutex(opaque->wakeup_mutex);
}

static void aout_set_volume(SDL_Aout *aout, float left_volume, float right_volume)
{
    (void)right_volume;
    SDL_Aout_Opaque *opaque = aout->opaque;
    SDL_LockMutex(opaque->wakeup_mutex);
    kv_printf("aout_flush_audio()\n");
    opaque->left_volume = left_volume;
    /* Only recorded here; the audio thread applies it after its current chunk, or right after the
       signal when it rests. Several calls before that leave just the last value. */
    opaque->need_set_volume = true;
    SDL_CondSignal(opaque->wakeup_cond);
    SDL_UnlockMutex(opaque->wakeup_mutex);
}

static void aout_set_playback_rate(SDL_Aout *aout, float speed)
{
    SDL_Aout_Opaque *opaque = aout->opaque;
    /* Compares the owner and not merely a flag: a callback of one output that sets the rate of a
       different output still has to take that output's mutex. */
    const bool held = t_callback_owner == opaque;
    if (!held)
        SDL_LockMutex(opaque->wakeup_mutex);
    opaque->speed = speed;
    opaque->speed_changed = true;
    if (!held)
        SDL_UnlockMutex(opaque->wakeup_mutex);
}

/* Asks the thread to stop and joins it; the thread closes the device. Must not be called from the
   sound callback, which runs on that thread with the mutex held. A repeated call finds no thread
   and just sets the flag again. */
static void aout_close_audio(SDL_Aout *aout)
{
    SDL_Aout_Opaque *opaque = aout->opaque;
    SDL_LockMutex(opaque->wakeup_mutex);
    opaque->abort_request = true;
    SDL_CondSignal(opaque->wakeup_cond);
    /* Released before the join, because the thread needs this mutex to see the request and to
       close the device. */
    SDL_UnlockMutex(opaque->wakeup_mutex);
    if (opaque->audio_tid)
        SDL_WaitThread(opaque->audio_tid, NULL);
    opaque->audio_tid = NULL;
}

/* Points into the output itself: valid until the output is freed, overwritten by the next open,
   and all zero before the first one. */
static const SDL_AudioSpec *aout_get_audio_spec(SDL_Aout *aout)
{
    return &aout->opaque->spec;
}

static void aout_free_l(SDL_Aout *aout)
{
    if (!aout)
        return;
    SDL_Aout_Opaque *opaque = aout->opaque;
    if (opaque) {
        /* Joining the thread comes first, since it uses the buffer, atrack, the condition and the
           mutex that are released below. */
        aout_close_audio(aout);
        free(opaque->buffer);
        opaque->buffer = NULL;
        if (opaque->atrack) {
            dsound_close(opaque->atrack);
            free(opaque->atrack);
            opaque->atrack = NULL;
        }
        SDL_DestroyCondP(&opaque->wakeup_cond);
        SDL_DestroyMutexP(&opaque->wakeup_mutex);
        free(opaque);
    }
    SDL_DestroyMutexP(&aout->mutex);
    memset(aout, 0, sizeof(*aout));
    free(aout);
}

SDL_Aout *SDL_AoutDirectSound_Create(void)
{
    SDL_Aout *aout = (SDL_Aout *)calloc(1, sizeof(SDL_Aout));
    if (!aout)
        return NULL;
    aout->mutex = SDL_CreateMutex();
    aout->opaque = (SDL_Aout_Opaque *)calloc(1, sizeof(SDL_Aout_Opaque));
    if (!aout->mutex || !aout->opaque) {
        SDL_DestroyMutexP(&aout->mutex);
        free(aout->opaque);
        free(aout);
        return NULL;
    }
    SDL_Aout_Opaque *opaque = aout->opaque;
    opaque->wakeup_cond = SDL_CreateCond();
    opaque->wakeup_mutex = SDL_CreateMutex();
    opaque->speed = 1.0f;
    if (!opaque->wakeup_cond || !opaque->wakeup_mutex) {
        aout_free_l(aout);
        return NULL;
    }

    /* Operations not assigned here stay NULL from calloc, and the SDL_Aout wrappers supply their
       defaults: flushing does nothing, latency is the stored minimum, 30 callbacks per second and
       session id 0. */
    aout->opaque_class = &g_directsound_class;
    aout->free_l = aout_free_l;
    aout->open_audio = aout_open_audio_n;
    aout->pause_audio = aout_pause_audio;
    aout->set_volume = aout_set_volume;
    aout->close_audio = aout_close_audio;
    aout->func_set_playback_rate = aout_set_playback_rate;
    aout->func_get_audio_spec = aout_get_audio_spec;
    return aout;
}

/* Returns 0 and fills attenuation on success. It asks the device, so a volume just set shows up
   only after the audio thread has applied it. */
int SDL_AoutDirectSound_GetDeviceVolume(SDL_Aout *aout, long *attenuation)
{
    if (!aout || !aout->opaque || !attenuation)
        return -1;
    SDL_Aout_Opaque *opaque = aout->opaque;
    int ret = -1;
    SDL_LockMutex(opaque->wakeup_mutex);
    if (opaque->atrack && opaque->atrack->buffer) {
        LONG volume = 0;
        if (SUCCEEDED(IDirectSoundBuffer_GetVolume(opaque->atrack->buffer, &volume))) {
            *attenuation = volume;
            ret = 0;
        }
    }
    SDL_UnlockMutex(opaque->wakeup_mutex);
    return ret;
}

int SDL_AoutDirectSound_PeekBuffer(SDL_Aout *aout, uint8_t *dst, uint32_t capacity)
{
    if (!aout || !aout->opaque || !dst)
        return -1;
    SDL_Aout_Opaque *opaque = aout->opaque;
    int ret = -1;
    SDL_LockMutex(opaque->wakeup_mutex);
    if (opaque->atrack && opaque->atrack->buffer) {
        void *ptr1 = NULL, *ptr2 = NULL;
        DWORD bytes1 = 0, bytes2 = 0;
        if (SUCCEEDED(IDirectSoundBuffer_Lock(opaque->atrack->buffer, 0, 0, &ptr1, &bytes1, &ptr2, &bytes2,
                                              DSBLOCK_ENTIREBUFFER))) {
            /* Locking the entire buffer yields one contiguous piece, so bytes1 is the full ring: 8
               chunks of 4096 bytes need a capacity of 32768. A smaller dst is left untouched. */
            if (bytes1 <= capacity) {
                memcpy(dst, ptr1, bytes1);
                ret = (int)bytes1;
            }
            IDirectSoundBuffer_Unlock(opaque->atrack->buffer, ptr1, bytes1, ptr2, bytes2);
        }
    }
    SDL_UnlockMutex(opaque->wakeup_mutex);
    return ret;
}
