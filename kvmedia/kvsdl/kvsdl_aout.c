/*
 * Dispatches audio-output calls to whichever backend filled in the function pointers of the
 * SDL_Aout. A NULL output or an operation the backend left NULL is tolerated: actions do nothing,
 * opening returns -1, and getters return a fixed or stored default. No locking happens here, so a
 * backend does its own.
 */
#include "kvmedia/kvsdl/kvsdl_aout.h"

#include <stdlib.h>

int SDL_AoutOpenAudio(SDL_Aout *aout, const SDL_AudioSpec *desired, SDL_AudioSpec *obtained)
{
    if (aout && desired && aout->open_audio)
        return aout->open_audio(aout, desired, obtained);
    return -1;
}

void SDL_AoutPauseAudio(SDL_Aout *aout, int pause_on)
{
    if (aout && aout->pause_audio)
        aout->pause_audio(aout, pause_on);
}

void SDL_AoutFlushAudio(SDL_Aout *aout)
{
    if (aout && aout->flush_audio)
        aout->flush_audio(aout);
}

void SDL_AoutSetStereoVolume(SDL_Aout *aout, float left_volume, float right_volume)
{
    if (aout && aout->set_volume)
        aout->set_volume(aout, left_volume, right_volume);
}

void SDL_AoutCloseAudio(SDL_Aout *aout)
{
    if (aout && aout->close_audio)
        aout->close_audio(aout);
}

void SDL_AoutFree(SDL_Aout *aout)
{
    if (!aout)
        return;
    /* A backend with its own free_l must release the SDL_Aout itself as well; plain free is used
       only when it has none. */
    if (aout->free_l)
        aout->free_l(aout);
    else
        free(aout);
}

void SDL_AoutFreeP(SDL_Aout **paout)
{
    if (!paout)
        return;
    SDL_AoutFree(*paout);
    *paout = NULL;
}

double SDL_AoutGetLatencySeconds(SDL_Aout *aout)
{
    if (!aout)
        return 0;
    if (aout->func_get_latency_seconds)
        return aout->func_get_latency_seconds(aout);
    return aout->minimal_latency_seconds;
}

void SDL_AoutSetDefaultLatencySeconds(SDL_Aout *aout, double latency)
{
    if (!aout)
        return;
    if (aout->func_set_default_latency_seconds)
        aout->func_set_default_latency_seconds(aout, latency);
    /* Kept here even when the backend took the value, because SDL_AoutGetLatencySeconds falls back
       to this field if the backend has no latency getter. */
    aout->minimal_latency_seconds = latency;
}

void SDL_AoutSetPlaybackRate(SDL_Aout *aout, float playback_rate)
{
    if (aout && aout->func_set_playback_rate)
        aout->func_set_playback_rate(aout, playback_rate);
}

int SDL_AoutGetAudioPerSecondCallBacks(SDL_Aout *aout)
{
    if (aout && aout->func_get_audio_persecond_callbacks)
        return aout->func_get_audio_persecond_callbacks(aout);
    /* Default of 30 callbacks per second for a backend that does not report its own rate. */
    return 30;
}

int SDL_AoutGetAudioSessionId(SDL_Aout *aout)
{
    if (aout && aout->func_get_audio_session_id)
        return aout->func_get_audio_session_id(aout);
    return 0;
}

const SDL_AudioSpec *SDL_AoutGetAudioSpec(SDL_Aout *aout)
{
    if (aout && aout->func_get_audio_spec)
        return aout->func_get_audio_spec(aout);
    return NULL;
}
