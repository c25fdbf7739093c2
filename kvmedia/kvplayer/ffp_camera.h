/* The maker's cameras: the two RTSP roots they serve under, and what an
 * address under them means for the way a medium is opened and read. */
#ifndef FFP_CAMERA_H
#define FFP_CAMERA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The cameras serve RTSP under two fixed roots ("rtsp://<address>/"). Their
 * values are settings; these are the defaults. */
#define FFP_CAMERA_AP_RTSP_ROOT_DEFAULT  "rtsp://192.168.42.1/"
#define FFP_CAMERA_LAN_RTSP_ROOT_DEFAULT "rtsp://192.168.1.1/"
#define FFP_CAMERA_ROOT_SIZE 256

/* NULL restores the default. Takes effect at the next prepare. */
void ffp_set_camera_ap_rtsp_root(const char *root);
void ffp_set_camera_lan_rtsp_root(const char *root);
/* Copies the current root into buf (always terminated). */
void ffp_get_camera_ap_rtsp_root(char *buf, size_t size);
void ffp_get_camera_lan_rtsp_root(char *buf, size_t size);

/* Case-insensitive prefix test; an empty or NULL prefix never matches. */
int ffp_url_has_prefix(const char *url, const char *prefix);

/* Where an address lies under the roots as they are now. */
typedef struct FfpCameraUrl {
    char lan_root[FFP_CAMERA_ROOT_SIZE];   /* the second camera's root, for its log line */
    int ap;             /* under the access-point camera's root */
    int ap_live;        /* its live stream: the root followed by "live" */
    int ap_recording;   /* its recorded files: the root followed by "tmp" */
    int lan;            /* under the second camera's root */
    int lan_host;       /* under that root without its final "/" */
} FfpCameraUrl;

void ffp_camera_classify(const char *url, FfpCameraUrl *out);

#ifdef __cplusplus
}
#endif

#endif
