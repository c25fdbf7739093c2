/* Opening a medium: the stream state, the read thread, the refresh thread
 * that hands pictures to the video output, and the stream components. */
#ifndef FFP_STREAM_H
#define FFP_STREAM_H

#include "ffplayer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A packet flag some demuxers set at a timestamp discontinuity: the queues
 * are flushed before it. */
#define FFP_PKT_FLAG_DISCONTINUITY 0x100

/* Longest URL opened as it is. */
#define FFP_MAX_URL_LENGTH 1024

/* The maker's cameras serve RTSP under two fixed roots ("rtsp://<address>/").
 * Their values are settings; these are the defaults. */
#define FFP_CAMERA_AP_RTSP_ROOT_DEFAULT  "rtsp://192.168.42.1/"
#define FFP_CAMERA_LAN_RTSP_ROOT_DEFAULT "rtsp://192.168.1.1/"

/* NULL restores the default. Takes effect at the next prepare. */
void ffp_set_camera_ap_rtsp_root(const char *root);
void ffp_set_camera_lan_rtsp_root(const char *root);
/* Copies the current root into buf (always terminated). */
void ffp_get_camera_ap_rtsp_root(char *buf, size_t size);
void ffp_get_camera_lan_rtsp_root(char *buf, size_t size);

StreamState *stream_open(FFPlayer *ffp, const char *filename, const AVInputFormat *iformat);
void stream_seek(StreamState *is, int64_t pos, int64_t rel, int seek_by_bytes);
int  stream_component_open(FFPlayer *ffp, int stream_index);
void stream_component_close(FFPlayer *ffp, int stream_index);

#ifdef __cplusplus
}
#endif

#endif
