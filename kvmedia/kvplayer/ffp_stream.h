/* Opening a medium: the stream state, the read thread, the refresh thread
 * that hands pictures to the video output, and the stream components. */
#ifndef FFP_STREAM_H
#define FFP_STREAM_H

#include "kvmedia/kvplayer/ffp_camera.h"
#include "kvmedia/kvplayer/ffplayer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A packet flag some demuxers set at a timestamp discontinuity: the queues
 * are flushed before it. */
#define FFP_PKT_FLAG_DISCONTINUITY 0x100

/* Longest URL opened as it is. */
#define FFP_MAX_URL_LENGTH 1024

StreamState *stream_open(FFPlayer *ffp, const char *filename, const AVInputFormat *iformat);
void stream_seek(StreamState *is, int64_t pos, int64_t rel, int seek_by_bytes);
int  stream_component_open(FFPlayer *ffp, int stream_index);
void stream_component_close(FFPlayer *ffp, int stream_index);

/* The read thread "ff_read" (argument: the player). */
int  ffp_read_thread(void *arg);

#ifdef __cplusplus
}
#endif

#endif
