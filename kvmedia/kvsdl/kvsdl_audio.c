/*
 * Sizes an audio chunk and mixes one raw sample buffer into another in place. The mixer picks a
 * loop by sample format, scales each source sample by volume, adds it to the destination and
 * clamps the sum. Nothing is kept between calls.
 */
#include "kvmedia/kvsdl/kvsdl_audio.h"
#include "kvmedia/kvsdl/kvprint.h"

#include <stdio.h>

void SDL_CalculateAudioSpec(SDL_AudioSpec *spec)
{
    if (!spec)
        return;
    spec->silence = spec->format == AUDIO_U8 ? 0x80 : 0x00;
    /* The low byte of the format is the sample width in bits: 16-bit stereo with 1024 samples
       gives 2 * 2 * 1024 = 4096 bytes. */
    spec->size = (uint32_t)(SDL_AUDIO_BITSIZE(spec->format) / 8) * spec->channels * spec->samples;
}

static int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static uint16_t read16(const uint8_t *p, int big_endian)
{
    return big_endian ? (uint16_t)((p[0] << 8) | p[1]) : (uint16_t)(p[0] | (p[1] << 8));
}

static void write16(uint8_t *p, uint16_t v, int big_endian)
{
    if (big_endian) {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    } else {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    }
}

void SDL_MixAudioFormat(uint8_t *dst, const uint8_t *src, SDL_AudioFormat format, uint32_t len, int volume)
{
    if (volume == 0 || !dst || !src)
        return;

    switch (format) {
    case AUDIO_U8:
        for (uint32_t i = 0; i < len; ++i) {
            /* Scales the distance from the midpoint 128: src 228 at volume 64 becomes 178, and dst
               200 ends as 200 + 178 - 128 = 250. */
            int s = ((int)src[i] - 128) * volume / SDL_MIX_MAXVOLUME + 128;
            dst[i] = (uint8_t)clamp_int((int)dst[i] + s - 128, 0, 254);
        }
        break;
    case AUDIO_SIGNED8:
        for (uint32_t i = 0; i < len; ++i) {
            int s = (int)(int8_t)src[i] * volume / SDL_MIX_MAXVOLUME;
            dst[i] = (uint8_t)(int8_t)clamp_int((int)(int8_t)dst[i] + s, -128, 127);
        }
        break;
    case AUDIO_U16LSB:
    case AUDIO_U16MSB: {
        int be = format == AUDIO_U16MSB;
        /* Halving both sides skips the odd last byte (len 5 mixes two samples) and keeps i from
           wrapping near the 32-bit limit. */
        for (uint32_t i = 0; i / 2 < len / 2; i += 2) {
            int s = (int)read16(src + i, be) * volume / SDL_MIX_MAXVOLUME;
            int d = (int)read16(dst + i, be);
            write16(dst + i, (uint16_t)clamp_int(d + s, 0, 0xFFFF), be);
        }
        break;
    }
    case AUDIO_S16LSB:
    case AUDIO_S16MSB: {
        int be = format == AUDIO_S16MSB;
        for (uint32_t i = 0; i / 2 < len / 2; i += 2) {
            int s = (int)(int16_t)read16(src + i, be) * volume / SDL_MIX_MAXVOLUME;
            int d = (int)(int16_t)read16(dst + i, be);
            write16(dst + i, (uint16_t)(int16_t)clamp_int(d + s, -32768, 32767), be);
        }
        break;
    }
    default:
        kv_printf("SDL_MixAudioFormat(): unknown audio format\n");
        break;
    }
}
