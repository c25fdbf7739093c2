/* Audio output: a device thread pulls PCM from the core's callback. */
#ifndef KVSDL_AOUT_H
#define KVSDL_AOUT_H

#include "kvmedia/kvsdl/kvsdl_audio.h"
#include "kvmedia/kvsdl/kvsdl_objclass.h"
#include "kvmedia/kvsdl/kvsdl_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Aout_Opaque SDL_Aout_Opaque;
typedef struct SDL_Aout SDL_Aout;

struct SDL_Aout {
    SDL_mutex *mutex;
    double minimal_latency_seconds;
    const SDL_Class *opaque_class;
    SDL_Aout_Opaque *opaque;

    void   (*free_l)(SDL_Aout *aout);
    int    (*open_audio)(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained);
    void   (*pause_audio)(SDL_Aout *aout, int pause_on);
    void   (*flush_audio)(SDL_Aout *aout);
    void   (*set_volume)(SDL_Aout *aout, float left, float right);
    void   (*close_audio)(SDL_Aout *aout);
    double (*func_get_latency_seconds)(SDL_Aout *aout);
    void   (*func_set_default_latency_seconds)(SDL_Aout *aout, double latency);
    void   (*func_set_playback_rate)(SDL_Aout *aout, float playback_rate);
    int    (*func_get_audio_persecond_callbacks)(SDL_Aout *aout);
    int    (*func_get_audio_session_id)(SDL_Aout *aout);
    const SDL_AudioSpec *(*func_get_audio_spec)(SDL_Aout *aout);
};

int    SDL_AoutOpenAudio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained);
void   SDL_AoutPauseAudio(SDL_Aout *aout, int pause_on);
void   SDL_AoutFlushAudio(SDL_Aout *aout);
void   SDL_AoutSetStereoVolume(SDL_Aout *aout, float left_volume, float right_volume);
void   SDL_AoutCloseAudio(SDL_Aout *aout);
void   SDL_AoutFree(SDL_Aout *aout);
void   SDL_AoutFreeP(SDL_Aout **paout);
double SDL_AoutGetLatencySeconds(SDL_Aout *aout);
void   SDL_AoutSetDefaultLatencySeconds(SDL_Aout *aout, double latency);
void   SDL_AoutSetPlaybackRate(SDL_Aout *aout, float playback_rate);
int    SDL_AoutGetAudioPerSecondCallBacks(SDL_Aout *aout);
int    SDL_AoutGetAudioSessionId(SDL_Aout *aout);
const SDL_AudioSpec *SDL_AoutGetAudioSpec(SDL_Aout *aout);

/* Creates an output without touching any sound card (NULL only when out of memory). */
SDL_Aout *SDL_AoutDirectSound_Create(void);
/* Attenuation in hundredths of a dB for a volume 0..100; -10000 is silence. */
long     SDL_AoutDirectSound_VolumeToAttenuation(float volume);
/* Attenuation the device currently plays at; -1 when no device is open. */
int      SDL_AoutDirectSound_GetDeviceVolume(SDL_Aout *aout, long *attenuation);
/* Copies the device's whole ring of chunks into dst; its size in bytes, or -1
 * when no device is open or dst is too small. For diagnostics. */
int      SDL_AoutDirectSound_PeekBuffer(SDL_Aout *aout, uint8_t *dst, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
