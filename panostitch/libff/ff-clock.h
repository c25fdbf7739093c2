// Reference-counted presentation clock shared by the decoders of one input.
#pragma once

#include <pthread.h>

#include <cstdint>

enum ff_av_sync_type {
    FF_SYNC_AUDIO_MASTER = 0,
    FF_SYNC_VIDEO_MASTER = 1,
    FF_SYNC_EXTERNAL_MASTER = 2,
};

// Returns the master time in seconds; the argument is the clock's own opaque pointer.
typedef double (*ff_sync_clock)(void *opaque);

struct ff_media_clock {
    ff_sync_clock sync_clock;
    int sync_type;
    // Compared with av_gettime(), so wall-clock microseconds; AV_NOPTS_VALUE means no start time
    // is known yet.
    int64_t start_time;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int retain;   // changed atomically
    bool started; // under mutex
    // The master decoder for ff_decoder_clock, which must outlive the clock's readers; null for
    // the wall clock.
    void *opaque;
};

ff_media_clock *ff_media_clock_create();
ff_media_clock *ff_media_clock_retain(ff_media_clock *clock);
void ff_media_clock_release(ff_media_clock **clock);
ff_media_clock *ff_media_clock_move(ff_media_clock **clock);
double ff_media_clock_time(ff_media_clock *clock);
int64_t ff_media_clock_start_time(ff_media_clock *clock);
bool ff_media_clock_start(ff_media_clock *clock, int natural_type, const bool *abort);
