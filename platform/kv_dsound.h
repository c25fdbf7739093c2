/* A small sound-output layer shaped like DirectSound 8: one device, looping
 * secondary buffers, lock/unlock of regions, a play cursor and HRESULT codes.
 * Backends: ALSA ("default" device) and a null device that keeps real time
 * from a monotonic clock when no sound card can be opened or it is forced. */
#ifndef KV_DSOUND_H
#define KV_DSOUND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef void *HWND;

#define KV_HRESULT(x) ((HRESULT)(uint32_t)(x))
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr)    ((HRESULT)(hr) < 0)

#define DS_OK                  0
#define E_NOTIMPL              KV_HRESULT(0x80004001u)
#define E_NOINTERFACE          KV_HRESULT(0x80004002u)
#define E_OUTOFMEMORY          KV_HRESULT(0x8007000Eu)
#define E_INVALIDARG           KV_HRESULT(0x80070057u)
#define DSERR_ALLOCATED        KV_HRESULT(0x8878000Au)
#define DSERR_CONTROLUNAVAIL   KV_HRESULT(0x8878001Eu)
#define DSERR_INVALIDCALL      KV_HRESULT(0x88780032u)
#define DSERR_PRIOLEVELNEEDED  KV_HRESULT(0x88780046u)
#define DSERR_BADFORMAT        KV_HRESULT(0x88780064u)
#define DSERR_NODRIVER         KV_HRESULT(0x88780078u)
#define DSERR_BUFFERLOST       KV_HRESULT(0x88780096u)

#define DSSCL_NORMAL 1

#define DSBCAPS_CTRLVOLUME         0x00000080u
#define DSBCAPS_GLOBALFOCUS        0x00008000u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u

#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER    0x00000002u

#define DSBPLAY_LOOPING 0x00000001u

#define DSBSTATUS_PLAYING    0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u
#define DSBSTATUS_LOOPING    0x00000004u

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0

#define WAVE_FORMAT_PCM        1
#define WAVE_FORMAT_IEEE_FLOAT 3

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

typedef struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
} WAVEFORMATEX;

typedef struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX *lpwfxFormat;
} DSBUFFERDESC;

typedef struct KvDirectSound IDirectSound8;
typedef struct KvDirectSoundBuffer IDirectSoundBuffer;

/* Opens the default device (NULL guid). Never fails for lack of a sound card:
 * the null device stands in. */
HRESULT DirectSoundCreate8(const void *guid, IDirectSound8 **out, void *outer);
HWND    GetDesktopWindow(void);

HRESULT IDirectSound8_SetCooperativeLevel(IDirectSound8 *ds, HWND hwnd, DWORD level);
HRESULT IDirectSound8_CreateSoundBuffer(IDirectSound8 *ds, const DSBUFFERDESC *desc,
                                        IDirectSoundBuffer **out, void *outer);
void    IDirectSound8_Release(IDirectSound8 *ds);

HRESULT IDirectSoundBuffer_SetFormat(IDirectSoundBuffer *b, const WAVEFORMATEX *fmt);
HRESULT IDirectSoundBuffer_Lock(IDirectSoundBuffer *b, DWORD offset, DWORD bytes,
                                void **ptr1, DWORD *bytes1, void **ptr2, DWORD *bytes2, DWORD flags);
HRESULT IDirectSoundBuffer_Unlock(IDirectSoundBuffer *b, void *ptr1, DWORD bytes1,
                                  void *ptr2, DWORD bytes2);
HRESULT IDirectSoundBuffer_GetCurrentPosition(IDirectSoundBuffer *b, DWORD *play, DWORD *write);
HRESULT IDirectSoundBuffer_GetStatus(IDirectSoundBuffer *b, DWORD *status);
HRESULT IDirectSoundBuffer_Restore(IDirectSoundBuffer *b);
HRESULT IDirectSoundBuffer_Play(IDirectSoundBuffer *b, DWORD reserved, DWORD priority, DWORD flags);
HRESULT IDirectSoundBuffer_SetVolume(IDirectSoundBuffer *b, LONG volume);
HRESULT IDirectSoundBuffer_GetVolume(IDirectSoundBuffer *b, LONG *volume);
HRESULT IDirectSoundBuffer_Stop(IDirectSoundBuffer *b);
void    IDirectSoundBuffer_Release(IDirectSoundBuffer *b);

/* Backend selection and test hooks. */
typedef enum { KVDS_BACKEND_AUTO = 0, KVDS_BACKEND_NULL = 1, KVDS_BACKEND_ALSA = 2 } KvDsBackend;
/* AUTO tries ALSA, then the null device. The environment variable
 * KV_AUDIO_DEVICE=null forces the null device as well. */
void        kvds_set_backend(KvDsBackend backend);
/* Name of the backend a device uses: "alsa" or "null". */
const char *kvds_device_backend(IDirectSound8 *ds);
/* Clock of the null device in nanoseconds (NULL: the monotonic clock). */
typedef int64_t (*KvDsClock)(void *opaque);
void        kvds_set_null_clock(KvDsClock clock, void *opaque);

#ifdef __cplusplus
}
#endif

#endif
