/* Plays a 440 Hz tone through the audio output and prints the callback rate
 * and the processor time used. On a machine with sound the tone is audible
 * (ALSA "default"); KV_AUDIO_DEVICE=null forces the silent null device.
 * Usage: aout_bench [seconds] [volume 0-100] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/kv_dsound.h"
#include "kvmedia/kvsdl/kvsdl_aout.h"
#include "kvmedia/kvsdl/kvsdl_mutex.h"
#include "kvmedia/kvsdl/kvsdl_timer.h"

/* State handed to the callback through userdata. The phase lives here so that the sine continues
   without a jump from one buffer to the next. */
typedef struct Tone {
    double phase;
    int callbacks;
} Tone;

/* Fills len bytes with interleaved 16-bit stereo, writing the same sample left and right. A len of
   8192 holds 4096 samples, so the loop makes 2048 passes. */
static void tone_cb(void *user, uint8_t *stream, int len)
{
    Tone *t = (Tone *)user;
    int16_t *s = (int16_t *)stream;
    for (int i = 0; i + 1 < len / 2; i += 2) {
        int16_t v = (int16_t)(sin(t->phase) * 8000);
        s[i] = v;
        s[i + 1] = v;
        /* The 48000 must match spec.freq in main, or the pitch changes. One period takes about 109
           passes, after which the phase is wrapped to keep it small. */
        t->phase += 2 * M_PI * 440.0 / 48000.0;
        if (t->phase > 2 * M_PI)
            t->phase -= 2 * M_PI;
    }
    t->callbacks++;
}

/* Counts the time of all threads in the process, so work done on an audio thread is included. */
static double cpu_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 3;
    float volume = argc > 2 ? (float)atof(argv[2]) : 50.0f;
    /* atoi gives 0 for text that is not a number, which also ends up as the default. */
    if (seconds <= 0)
        seconds = 3;

    /* Created only to print the backend's name, and released before the real output is opened. */
    IDirectSound8 *probe = NULL;
    if (DirectSoundCreate8(NULL, &probe, NULL) == DS_OK) {
        printf("device: %s\n", kvds_device_backend(probe));
        IDirectSound8_Release(probe);
    }

    Tone tone;
    memset(&tone, 0, sizeof(tone));
    SDL_AudioSpec spec;
    memset(&spec, 0, sizeof(spec));
    spec.freq = 48000;
    spec.format = AUDIO_S16LSB;
    spec.channels = 2;
    spec.samples = 2048;
    spec.callback = tone_cb;
    spec.userdata = &tone;

    SDL_Aout *aout = SDL_AoutDirectSound_Create();
    SDL_AudioSpec obtained;
    if (!aout || SDL_AoutOpenAudio(aout, &spec, &obtained) != 0) {
        fprintf(stderr, "cannot open the audio output\n");
        SDL_AoutFree(aout);
        return 1;
    }
    SDL_AoutSetStereoVolume(aout, volume, volume);
    SDL_AoutPauseAudio(aout, 0);

    /* Clocks are read after opening and before pausing, so setup and teardown stay out of the
       figures. */
    double cpu0 = cpu_seconds();
    int64_t t0 = SDL_GetTickHR();
    SDL_Delay((uint32_t)seconds * 1000);
    int64_t t1 = SDL_GetTickHR();
    double cpu1 = cpu_seconds();
    SDL_AoutPauseAudio(aout, 1);
    SDL_AoutCloseAudio(aout);
    long att = 0;
    SDL_AoutDirectSound_GetDeviceVolume(aout, &att);

    /* Ticks are taken as milliseconds. The expected rate is 48000 / 2048, about 23.44 callbacks
       per second. */
    double wall = (t1 - t0) / 1000.0;
    printf("chunk bytes: %u\n", obtained.size);
    printf("callbacks per second: %.2f (expected %.2f)\n", tone.callbacks / wall, 48000.0 / 2048.0);
    printf("processor use while playing: %.1f%% of one core\n", (cpu1 - cpu0) / wall * 100.0);
    SDL_AoutFree(aout);
    return 0;
}
