/* Audio formats, the audio spec and the software mixer. */
#ifndef KVSDL_AUDIO_H
#define KVSDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t SDL_AudioFormat;

#define SDL_AUDIO_MASK_BITSIZE  (0xFF)
#define SDL_AUDIO_MASK_DATATYPE (1 << 8)
#define SDL_AUDIO_MASK_ENDIAN   (1 << 12)
#define SDL_AUDIO_MASK_SIGNED   (1 << 15)
#define SDL_AUDIO_BITSIZE(x)    ((x) & SDL_AUDIO_MASK_BITSIZE)
#define SDL_AUDIO_ISFLOAT(x)    ((x) & SDL_AUDIO_MASK_DATATYPE)
#define SDL_AUDIO_ISBIGENDIAN(x) ((x) & SDL_AUDIO_MASK_ENDIAN)
#define SDL_AUDIO_ISSIGNED(x)   ((x) & SDL_AUDIO_MASK_SIGNED)

#define AUDIO_U8      0x0008
#define AUDIO_SIGNED8 0x8008
#define AUDIO_U16LSB  0x0010
#define AUDIO_U16MSB  0x1010
#define AUDIO_S16LSB  0x8010
#define AUDIO_S16MSB  0x9010
#define AUDIO_U16     AUDIO_U16LSB
#define AUDIO_S16     AUDIO_S16LSB

#define SDL_MIX_MAXVOLUME 128

typedef void (*SDL_AudioCallback)(void *userdata, uint8_t *stream, int len);

typedef struct SDL_AudioSpec {
    int32_t freq;
    SDL_AudioFormat format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;   /* per channel in one chunk */
    uint32_t size;      /* bytes in one chunk */
    SDL_AudioCallback callback;
    void *userdata;
} SDL_AudioSpec;

/* Fills silence and size from format, channels and samples. */
void SDL_CalculateAudioSpec(SDL_AudioSpec *spec);
/* Adds src scaled by volume/128 into dst with saturation; len in bytes. */
void SDL_MixAudioFormat(uint8_t *dst, const uint8_t *src, SDL_AudioFormat format, uint32_t len, int volume);

#ifdef __cplusplus
}
#endif

#endif
