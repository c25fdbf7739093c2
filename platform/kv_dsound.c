/* DirectSound-shaped sound output over ALSA, with a null device that keeps
 * real time when no sound card can be used. */
#define _GNU_SOURCE
#include "platform/kv_dsound.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The device. With ALSA it owns the one open PCM, which its buffer borrows; with the null device
   pcm stays NULL. */
struct KvDirectSound {
    int backend; /* KVDS_BACKEND_NULL or KVDS_BACKEND_ALSA */
    snd_pcm_t *pcm;
    /* Set while a buffer exists. Only ALSA devices refuse a second buffer because of it, as there
       is a single PCM to feed. */
    int has_buffer;
};

/* A looping ring of samples and its play state. The null device works its cursor out from a clock
   when asked; ALSA has a feeder thread that copies the ring out period by period. Data, size, fmt
   and period_frames stay fixed once the buffer is made, so they are also read without the lock. */
struct KvDirectSoundBuffer {
    /* Not owned, but written to on Release, so the device must outlive its buffers. */
    IDirectSound8 *ds;
    int backend;
    /* Guards the play state, the volume, the positions and the locked region between callers and
       the feeder. */
    pthread_mutex_t lock;
    /* Wakes the feeder after Play, Unlock or Release changes what it waits for. */
    pthread_cond_t cond;
    uint8_t *data;
    uint32_t size;
    WAVEFORMATEX fmt;
    int playing;
    /* Set by the feeder when the device fails; Lock, Play and GetCurrentPosition then refuse until
       Restore. */
    int lost;
    LONG volume;

    /* null device: the cursor advances with its clock while playing */
    uint64_t null_base;      /* bytes played before the current run */
    int64_t null_start_ns;   /* clock at Play */

    /* ALSA: a feeder thread hands the ring to the device from read_pos */
    snd_pcm_t *pcm;
    pthread_t feeder;
    int feeder_started;
    int quit;
    uint64_t frames_written;  /* since play_origin */
    uint32_t play_origin;     /* ring offset of frames_written == 0 */
    uint32_t read_pos;        /* ring offset of the next byte to hand over */
    snd_pcm_uframes_t period_frames;
    /* One period, filled under the lock and written to the device without it. */
    uint8_t *scratch;

    /* The region the application holds locked; the feeder never reads it. */
    int locked;
    uint32_t lock_offset;
    uint32_t lock_bytes;
};

/* Whether two regions of a ring of `size` bytes share a byte. */
static int ring_overlap(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen, uint32_t size)
{
    /* An empty region shares nothing. Without this test an empty a whose offset lies inside b
       would count as an overlap. */
    if (!alen || !blen)
        return 0;
    /* Two regions meet when one starts inside the other, measured forwards round the ring. With
       size 100, a = 90 for 20 bytes and b = 5 for 10 bytes: (5 + 100 - 90) % 100 = 15, below 20,
       so they overlap across the wrap. Adding size first keeps the unsigned difference from going
       below zero. */
    return (b + size - a) % size < alen || (a + size - b) % size < blen;
}

static atomic_int g_backend = KVDS_BACKEND_AUTO;
static _Atomic(KvDsClock) g_null_clock;
static void *_Atomic g_null_clock_opaque;
static int g_desktop_window_dummy;

void kvds_set_backend(KvDsBackend backend)
{
    atomic_store(&g_backend, (int)backend);
}

void kvds_set_null_clock(KvDsClock clock, void *opaque)
{
    /* The argument goes in before the function, and null_now_ns reads them the other way round, so
       a thread that finds the new function does not get the argument from before it. */
    atomic_store(&g_null_clock_opaque, opaque);
    atomic_store(&g_null_clock, clock);
}

const char *kvds_device_backend(IDirectSound8 *ds)
{
    if (!ds)
        return "";
    return ds->backend == KVDS_BACKEND_ALSA ? "alsa" : "null";
}

HWND GetDesktopWindow(void)
{
    /* Just a non-NULL token, enough for the check in SetCooperativeLevel. */
    return &g_desktop_window_dummy;
}

static int64_t null_now_ns(void)
{
    KvDsClock clock = atomic_load(&g_null_clock);
    if (clock)
        return clock(atomic_load(&g_null_clock_opaque));
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int chosen_backend(void)
{
    /* The environment wins over kvds_set_backend. Values other than "null" and "alsa" are ignored. */
    const char *env = getenv("KV_AUDIO_DEVICE");
    if (env && strcmp(env, "null") == 0)
        return KVDS_BACKEND_NULL;
    if (env && strcmp(env, "alsa") == 0)
        return KVDS_BACKEND_ALSA;
    return atomic_load(&g_backend);
}

HRESULT DirectSoundCreate8(const void *guid, IDirectSound8 **out, void *outer)
{
    (void)guid;
    if (!out || outer)
        return E_INVALIDARG;
    *out = NULL;
    IDirectSound8 *ds = (IDirectSound8 *)calloc(1, sizeof(IDirectSound8));
    if (!ds)
        return E_OUTOFMEMORY;

    /* AUTO falls back to the null device when ALSA cannot be opened, while an explicit ALSA choice
       fails with DSERR_NODRIVER. */
    int backend = chosen_backend();
    if (backend != KVDS_BACKEND_NULL) {
        snd_pcm_t *pcm = NULL;
        /* Opened without blocking so a busy device fails at once instead of
         * waiting; writes then block as usual. */
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
            snd_pcm_nonblock(pcm, 0);
            ds->backend = KVDS_BACKEND_ALSA;
            ds->pcm = pcm;
        } else if (backend == KVDS_BACKEND_ALSA) {
            free(ds);
            return DSERR_NODRIVER;
        }
    }
    if (!ds->pcm)
        ds->backend = KVDS_BACKEND_NULL;
    *out = ds;
    return DS_OK;
}

HRESULT IDirectSound8_SetCooperativeLevel(IDirectSound8 *ds, HWND hwnd, DWORD level)
{
    if (!ds || !hwnd)
        return E_INVALIDARG;
    (void)level;
    return DS_OK;
}

/* Release the buffer first: its feeder writes to this PCM, and its own Release still touches the
   device. */
void IDirectSound8_Release(IDirectSound8 *ds)
{
    if (!ds)
        return;
    if (ds->pcm)
        snd_pcm_close(ds->pcm);
    free(ds);
}

static int format_valid(const WAVEFORMATEX *f)
{
    if (!f || f->nChannels < 1 || f->nChannels > 8 || f->nSamplesPerSec < 1000 || f->nSamplesPerSec > 384000)
        return 0;
    if (f->wFormatTag == WAVE_FORMAT_PCM) {
        if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16 && f->wBitsPerSample != 32)
            return 0;
    } else if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (f->wBitsPerSample != 32)
            return 0;
    } else {
        return 0;
    }
    /* A block is one sample for every channel: 16-bit stereo needs 2 * (16 / 8) = 4. Cursor and
       feeder arithmetic turn frames into bytes with it. */
    return f->nBlockAlign == f->nChannels * (f->wBitsPerSample / 8);
}

static snd_pcm_format_t alsa_format(const WAVEFORMATEX *f)
{
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return SND_PCM_FORMAT_FLOAT_LE;
    switch (f->wBitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    /* Only 32-bit PCM is left here, since format_valid has let through just 8, 16 and 32 bits. */
    default: return SND_PCM_FORMAT_S32_LE;
    }
}

/* Software gain for the ALSA path: attenuation in hundredths of a dB. */
static void apply_gain(uint8_t *p, size_t bytes, const WAVEFORMATEX *f, LONG volume)
{
    if (volume >= 0)
        return;
    /* Dividing by 2000 turns hundredths of a dB into a power of ten for amplitude: -2000 is -20
       dB, so 10^-1 = 0.1. Gain never exceeds 1 here, so the scaled integers stay in range. */
    double gain = pow(10.0, (double)volume / 2000.0);
    if (f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        float *s = (float *)p;
        for (size_t i = 0; i < bytes / 4; ++i)
            s[i] = (float)(s[i] * gain);
    } else if (f->wBitsPerSample == 8) {
        /* 8-bit samples are unsigned with silence at 128, so only the distance from 128 is scaled:
           228 at gain 0.1 becomes 100 * 0.1 + 128 = 138. */
        for (size_t i = 0; i < bytes; ++i)
            p[i] = (uint8_t)lrint(((int)p[i] - 128) * gain + 128);
    } else if (f->wBitsPerSample == 16) {
        int16_t *s = (int16_t *)p;
        for (size_t i = 0; i < bytes / 2; ++i)
            s[i] = (int16_t)lrint(s[i] * gain);
    } else {
        int32_t *s = (int32_t *)p;
        for (size_t i = 0; i < bytes / 4; ++i)
            s[i] = (int32_t)llrint(s[i] * gain);
    }
}

/* Body of the feeder thread. Each round waits until there is something it may play, copies one
   period under the lock, then writes it with the lock released, so that other calls need not wait
   while the device blocks. */
static void *alsa_feeder(void *arg)
{
    IDirectSoundBuffer *b = (IDirectSoundBuffer *)arg;
    uint32_t block = b->fmt.nBlockAlign;
    uint32_t chunk_bytes = (uint32_t)b->period_frames * block;

    pthread_mutex_lock(&b->lock);
    for (;;) {
        /* The wait is a loop because a wake-up may come for another reason or spuriously. A period
           touching the application's locked region is held back until Unlock, so half-written
           samples are not played. */
        while (!b->quit && (!b->playing || b->lost ||
                            (b->locked && ring_overlap(b->read_pos, chunk_bytes, b->lock_offset,
                                                       b->lock_bytes, b->size))))
            pthread_cond_wait(&b->cond, &b->lock);
        if (b->quit)
            break;
        /* Copy one period out of the ring (wrapping) with the volume applied. */
        uint32_t pos = b->read_pos;
        /* CreateSoundBuffer makes sure a period fits in the ring, so it wraps at most once. With
           size 1000, pos 900 and 256 bytes to copy, 100 come from the end and 156 from the start. */
        uint32_t first = chunk_bytes <= b->size - pos ? chunk_bytes : b->size - pos;
        memcpy(b->scratch, b->data + pos, first);
        if (first < chunk_bytes)
            memcpy(b->scratch + first, b->data, chunk_bytes - first);
        apply_gain(b->scratch, chunk_bytes, &b->fmt, b->volume);
        pthread_mutex_unlock(&b->lock);

        snd_pcm_sframes_t n = snd_pcm_writei(b->pcm, b->scratch, b->period_frames);

        pthread_mutex_lock(&b->lock);
        if (n == -EPIPE || n == -ESTRPIPE) {
            /* An xrun: reported as a lost buffer until Restore. */
            b->lost = 1;
            b->playing = 0;
        } else if (n < 0) {
            /* Other errors are recovered quietly where ALSA can. read_pos has not moved, so the
               same period is then tried again. */
            if (snd_pcm_recover(b->pcm, (int)n, 1) < 0) {
                b->lost = 1;
                b->playing = 0;
            }
        } else {
            /* Advance by what the device took, not by a full period: after a short write the
               remaining frames are copied again next round. */
            b->frames_written += (uint64_t)n;
            b->read_pos = (uint32_t)((b->read_pos + (uint64_t)n * block) % b->size);
        }
    }
    pthread_mutex_unlock(&b->lock);
    return NULL;
}

HRESULT IDirectSound8_CreateSoundBuffer(IDirectSound8 *ds, const DSBUFFERDESC *desc,
                                        IDirectSoundBuffer **out, void *outer)
{
    if (!ds || !desc || !out || outer || desc->dwSize == 0)
        return E_INVALIDARG;
    *out = NULL;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
        return E_INVALIDARG;
    if (!format_valid(desc->lpwfxFormat))
        return DSERR_BADFORMAT;
    /* The buffer in use has set the PCM's parameters and feeds it, so ALSA offers just one at a
       time. */
    if (ds->backend == KVDS_BACKEND_ALSA && ds->has_buffer)
        return DSERR_ALLOCATED;

    IDirectSoundBuffer *b = (IDirectSoundBuffer *)calloc(1, sizeof(IDirectSoundBuffer));
    if (!b)
        return E_OUTOFMEMORY;
    b->data = (uint8_t *)calloc(1, desc->dwBufferBytes);
    if (!b->data) {
        free(b);
        return E_OUTOFMEMORY;
    }
    b->ds = ds;
    b->backend = ds->backend;
    b->size = desc->dwBufferBytes;
    /* Copied, so the caller's format need not outlive the call. */
    b->fmt = *desc->lpwfxFormat;
    b->volume = DSBVOLUME_MAX;
    pthread_mutex_init(&b->lock, NULL);
    pthread_cond_init(&b->cond, NULL);

    if (b->backend == KVDS_BACKEND_ALSA) {
        b->pcm = ds->pcm;
        /* Keep ALSA's own queue to about half a chunk (the ring holds 8), so
         * the device never reads the chunk being filled ahead of the cursor. */
        uint64_t ring_us = (uint64_t)b->size * 1000000 / b->fmt.nAvgBytesPerSec;
        unsigned latency_us = (unsigned)(ring_us / 16);
        if (latency_us < 10000)
            latency_us = 10000;
        int err = snd_pcm_set_params(b->pcm, alsa_format(&b->fmt), SND_PCM_ACCESS_RW_INTERLEAVED,
                                     b->fmt.nChannels, b->fmt.nSamplesPerSec, 1, latency_us);
        snd_pcm_uframes_t buffer_frames = 0, period_frames = 0;
        if (err == 0)
            err = snd_pcm_get_params(b->pcm, &buffer_frames, &period_frames);
        /* A period larger than the ring would break the feeder's single wrap. On failure the PCM
           stays open with the device, so another format can be tried. */
        if (err != 0 || period_frames == 0 || period_frames * b->fmt.nBlockAlign > b->size) {
            pthread_mutex_destroy(&b->lock);
            pthread_cond_destroy(&b->cond);
            free(b->data);
            free(b);
            return DSERR_BADFORMAT;
        }
        b->period_frames = period_frames;
        b->scratch = (uint8_t *)malloc(period_frames * b->fmt.nBlockAlign);
        /* The feeder reads the format and period size before it takes the lock, so everything it
           uses must be set by now. */
        if (!b->scratch || pthread_create(&b->feeder, NULL, alsa_feeder, b) != 0) {
            free(b->scratch);
            pthread_mutex_destroy(&b->lock);
            pthread_cond_destroy(&b->cond);
            free(b->data);
            free(b);
            return E_OUTOFMEMORY;
        }
        b->feeder_started = 1;
    }
    ds->has_buffer = 1;
    *out = b;
    return DS_OK;
}

HRESULT IDirectSoundBuffer_SetFormat(IDirectSoundBuffer *b, const WAVEFORMATEX *fmt)
{
    if (!b || !fmt)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    /* The ring and the device keep the format they were made with. */
    HRESULT hr = memcmp(fmt, &b->fmt, sizeof(*fmt)) == 0 ? DS_OK : DSERR_INVALIDCALL;
    pthread_mutex_unlock(&b->lock);
    return hr;
}

/* Hands out pointers into the ring, in two parts when the region wraps. The mutex is not held
   after return; it is the recorded region that keeps the feeder away until Unlock. One region is
   remembered, so a second Lock replaces the first. */
HRESULT IDirectSoundBuffer_Lock(IDirectSoundBuffer *b, DWORD offset, DWORD bytes,
                                void **ptr1, DWORD *bytes1, void **ptr2, DWORD *bytes2, DWORD flags)
{
    if (!b || !ptr1 || !bytes1)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    HRESULT hr = DS_OK;
    if (b->lost) {
        hr = DSERR_BUFFERLOST;
    } else {
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = b->size;
        }
        /* Checking the offset first keeps size - offset below from wrapping round. */
        if (offset >= b->size || bytes == 0 || bytes > b->size) {
            hr = E_INVALIDARG;
        } else {
            /* With size 1000, offset 900 and 300 bytes, the first part is 100 bytes at 900 and the
               second 200 bytes at the ring's start. */
            DWORD first = bytes <= b->size - offset ? bytes : b->size - offset;
            *ptr1 = b->data + offset;
            *bytes1 = first;
            if (ptr2)
                *ptr2 = first < bytes ? b->data : NULL;
            if (bytes2)
                *bytes2 = bytes - first;
            if (first < bytes && (!ptr2 || !bytes2)) {
                hr = E_INVALIDARG;
            } else {
                b->locked = 1;
                b->lock_offset = offset;
                b->lock_bytes = bytes;
            }
        }
    }
    pthread_mutex_unlock(&b->lock);
    return hr;
}

HRESULT IDirectSoundBuffer_Unlock(IDirectSoundBuffer *b, void *ptr1, DWORD bytes1, void *ptr2, DWORD bytes2)
{
    (void)bytes2;
    if (!b || !ptr1)
        return E_INVALIDARG;
    if ((uint8_t *)ptr1 < b->data || (uint8_t *)ptr1 + bytes1 > b->data + b->size)
        return E_INVALIDARG;
    /* The second part of a wrapped region can only begin at the start of the ring. */
    if (ptr2 && ptr2 != b->data)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    /* The whole recorded region is let go, whatever byte counts are passed, and a feeder held back
       by it is woken. */
    b->locked = 0;
    pthread_cond_broadcast(&b->cond);
    pthread_mutex_unlock(&b->lock);
    return DS_OK;
}

/* Play cursor in ring bytes, block aligned. Caller holds the lock. */
static uint32_t null_cursor_l(IDirectSoundBuffer *b)
{
    uint64_t played = b->null_base;
    if (b->playing) {
        int64_t elapsed = null_now_ns() - b->null_start_ns;
        if (elapsed < 0)
            elapsed = 0;
        uint64_t bps = b->fmt.nAvgBytesPerSec;
        /* Whole seconds and the rest are multiplied apart because nanoseconds times the byte rate
           would overflow 64 bits after about 29 hours at 176400 bytes a second. 1.5 s there gives
           176400 + 88200 = 264600 bytes, which in a ring of 100000 is offset 64600. */
        played += (uint64_t)(elapsed / 1000000000) * bps + (uint64_t)(elapsed % 1000000000) * bps / 1000000000;
    }
    played -= played % b->fmt.nBlockAlign;
    return (uint32_t)(played % b->size);
}

/* Play cursor in ring bytes: frames handed over less those still queued in ALSA. With 4096
   written, 1024 queued, 4-byte blocks, origin 60000 and size 65536, it is (60000 + 12288) % 65536
   = 6752. Caller holds the lock. */
static uint32_t alsa_cursor_l(IDirectSoundBuffer *b)
{
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(b->pcm, &delay) < 0 || delay < 0)
        delay = 0;
    uint64_t played = b->frames_written > (uint64_t)delay ? b->frames_written - (uint64_t)delay : 0;
    return (uint32_t)((b->play_origin + played * b->fmt.nBlockAlign) % b->size);
}

HRESULT IDirectSoundBuffer_GetCurrentPosition(IDirectSoundBuffer *b, DWORD *play, DWORD *write)
{
    if (!b)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    HRESULT hr = DS_OK;
    if (b->lost) {
        hr = DSERR_BUFFERLOST;
    } else if (b->backend == KVDS_BACKEND_ALSA) {
        if (play)
            *play = alsa_cursor_l(b);
        /* The next byte the feeder will take; the bytes from the play cursor up to here are
           already with ALSA. The null device has no queue, so its two cursors are equal. */
        if (write)
            *write = b->read_pos;
    } else {
        uint32_t cursor = null_cursor_l(b);
        if (play)
            *play = cursor;
        if (write)
            *write = cursor;
    }
    pthread_mutex_unlock(&b->lock);
    return hr;
}

HRESULT IDirectSoundBuffer_GetStatus(IDirectSoundBuffer *b, DWORD *status)
{
    if (!b || !status)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    DWORD s = 0;
    /* Play accepts looping only, so both bits go together. */
    if (b->playing)
        s |= DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    if (b->lost)
        s |= DSBSTATUS_BUFFERLOST;
    *status = s;
    pthread_mutex_unlock(&b->lock);
    return DS_OK;
}

/* Makes a lost buffer usable again with its samples kept. It does not resume playback: the feeder
   cleared playing, so Play must follow. */
HRESULT IDirectSoundBuffer_Restore(IDirectSoundBuffer *b)
{
    if (!b)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    HRESULT hr = DS_OK;
    if (b->lost && b->backend == KVDS_BACKEND_ALSA) {
        if (snd_pcm_prepare(b->pcm) < 0) {
            hr = DSERR_BUFFERLOST;
        } else {
            b->lost = 0;
            /* Counting starts afresh at read_pos, so the cursor resumes at the next byte to be
               handed over. */
            b->play_origin = b->read_pos;
            b->frames_written = 0;
        }
    } else {
        b->lost = 0;
    }
    pthread_mutex_unlock(&b->lock);
    return hr;
}

HRESULT IDirectSoundBuffer_Play(IDirectSoundBuffer *b, DWORD reserved, DWORD priority, DWORD flags)
{
    (void)reserved;
    (void)priority;
    if (!b)
        return E_INVALIDARG;
    if (!(flags & DSBPLAY_LOOPING))
        return E_NOTIMPL; /* only looping buffers are offered */
    pthread_mutex_lock(&b->lock);
    HRESULT hr = DS_OK;
    if (b->lost) {
        hr = DSERR_BUFFERLOST;
    } else if (!b->playing) {
        b->playing = 1;
        b->null_start_ns = null_now_ns();
        pthread_cond_broadcast(&b->cond);
    }
    pthread_mutex_unlock(&b->lock);
    return hr;
}

HRESULT IDirectSoundBuffer_Stop(IDirectSoundBuffer *b)
{
    if (!b)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    if (b->playing && b->backend == KVDS_BACKEND_NULL) {
        uint64_t bps = b->fmt.nAvgBytesPerSec;
        int64_t elapsed = null_now_ns() - b->null_start_ns;
        /* Bank the bytes of this run, so the cursor stays put while stopped and the next Play goes
           on from there. */
        if (elapsed > 0)
            b->null_base += (uint64_t)(elapsed / 1000000000) * bps + (uint64_t)(elapsed % 1000000000) * bps / 1000000000;
    }
    /* The feeder stops after the period it is on. What ALSA has queued is not dropped here. */
    b->playing = 0;
    pthread_mutex_unlock(&b->lock);
    return DS_OK;
}

HRESULT IDirectSoundBuffer_SetVolume(IDirectSoundBuffer *b, LONG volume)
{
    if (!b)
        return E_INVALIDARG;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    /* The feeder applies it from the next period it copies; the ring's own samples are left
       unscaled. */
    b->volume = volume;
    pthread_mutex_unlock(&b->lock);
    return DS_OK;
}

HRESULT IDirectSoundBuffer_GetVolume(IDirectSoundBuffer *b, LONG *volume)
{
    if (!b || !volume)
        return E_INVALIDARG;
    pthread_mutex_lock(&b->lock);
    *volume = b->volume;
    pthread_mutex_unlock(&b->lock);
    return DS_OK;
}

void IDirectSoundBuffer_Release(IDirectSoundBuffer *b)
{
    if (!b)
        return;
    /* The feeder must have ended before anything it uses is freed. The drop comes after the join,
       so no write can follow it, and leaves the PCM, which the device still owns, ready for
       another buffer. */
    if (b->feeder_started) {
        pthread_mutex_lock(&b->lock);
        b->quit = 1;
        pthread_cond_broadcast(&b->cond);
        pthread_mutex_unlock(&b->lock);
        pthread_join(b->feeder, NULL);
        snd_pcm_drop(b->pcm);
    }
    if (b->ds)
        b->ds->has_buffer = 0;
    pthread_mutex_destroy(&b->lock);
    pthread_cond_destroy(&b->cond);
    free(b->scratch);
    free(b->data);
    free(b);
}
