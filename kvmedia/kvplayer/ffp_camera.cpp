// The cameras' RTSP roots (settings shared by every player) and the tests of
// an address against them.
#include "kvmedia/kvplayer/ffp_camera.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

extern "C" {
#include <libavutil/avstring.h>
}

// Keeps two process-wide root strings and sorts an address by which of them it starts with.
// Setters and getters go through set_root and get_root, which hold g_root_mutex during the copy,
// so a reader gets a whole string and no pointer into shared memory. ffp_camera_classify works on
// such copies, so a root changed later leaves its result as it was.
static std::mutex g_root_mutex;
static char g_ap_root[FFP_CAMERA_ROOT_SIZE] = FFP_CAMERA_AP_RTSP_ROOT_DEFAULT;
static char g_lan_root[FFP_CAMERA_ROOT_SIZE] = FFP_CAMERA_LAN_RTSP_ROOT_DEFAULT;

static void set_root(char *dst, const char *value, const char *fallback)
{
    std::lock_guard<std::mutex> lock(g_root_mutex);
    // Cut to 255 characters if longer. An empty string is stored as given; only NULL brings back
    // the default.
    av_strlcpy(dst, value ? value : fallback, FFP_CAMERA_ROOT_SIZE);
}

static void get_root(const char *src, char *buf, size_t size)
{
    if (!buf || !size)
        return;
    std::lock_guard<std::mutex> lock(g_root_mutex);
    av_strlcpy(buf, src, size);
}

void ffp_set_camera_ap_rtsp_root(const char *root) { set_root(g_ap_root, root, FFP_CAMERA_AP_RTSP_ROOT_DEFAULT); }
void ffp_set_camera_lan_rtsp_root(const char *root) { set_root(g_lan_root, root, FFP_CAMERA_LAN_RTSP_ROOT_DEFAULT); }
void ffp_get_camera_ap_rtsp_root(char *buf, size_t size) { get_root(g_ap_root, buf, size); }
void ffp_get_camera_lan_rtsp_root(char *buf, size_t size) { get_root(g_lan_root, buf, size); }

int ffp_url_has_prefix(const char *url, const char *prefix)
{
    if (!url || !prefix || !*prefix)
        return 0;
    return av_strncasecmp(url, prefix, strlen(prefix)) == 0;
}

/* Root followed directly by a path ("live", "tmp"). */
static int has_root_path(const char *url, const char *root, const char *path)
{
    // Sixteen bytes beyond the largest root leave room for the short path, so the prefix is not
    // cut.
    char prefix[FFP_CAMERA_ROOT_SIZE + 16];
    snprintf(prefix, sizeof(prefix), "%s%s", root, path);
    return ffp_url_has_prefix(url, prefix);
}

void ffp_camera_classify(const char *url, FfpCameraUrl *out)
{
    char ap_root[FFP_CAMERA_ROOT_SIZE];
    char lan_host[FFP_CAMERA_ROOT_SIZE];
    memset(out, 0, sizeof(*out));
    ffp_get_camera_ap_rtsp_root(ap_root, sizeof(ap_root));
    ffp_get_camera_lan_rtsp_root(out->lan_root, sizeof(out->lan_root));
    av_strlcpy(lan_host, out->lan_root, sizeof(lan_host));
    size_t len = strlen(lan_host);
    // Without the slash, an address with a port right after the host matches lan_host too, though
    // it fails the lan test.
    if (len && lan_host[len - 1] == '/')
        lan_host[len - 1] = '\0';

    out->ap = ffp_url_has_prefix(url, ap_root);
    out->ap_live = has_root_path(url, ap_root, "live");
    out->ap_recording = has_root_path(url, ap_root, "tmp");
    out->lan = ffp_url_has_prefix(url, out->lan_root);
    out->lan_host = ffp_url_has_prefix(url, lan_host);
}
