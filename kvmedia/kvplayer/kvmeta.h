/* Media metadata: one node for the container, one child per stream. */
#ifndef KVMETA_H
#define KVMETA_H

#include <stdint.h>

#include "kvmedia/kvsdl/kvsdl_mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

struct AVDictionary;
struct AVFormatContext;

#define KVM_KEY_FORMAT         "format"
#define KVM_KEY_DURATION_US    "duration_us"
#define KVM_KEY_START_US       "start_us"
#define KVM_KEY_BITRATE        "bitrate"
#define KVM_KEY_VIDEO_STREAM   "video"
#define KVM_KEY_AUDIO_STREAM   "audio"

#define KVM_KEY_TYPE           "type"
#define KVM_VAL_TYPE__VIDEO    "video"
#define KVM_VAL_TYPE__AUDIO    "audio"
#define KVM_VAL_TYPE__UNKNOWN  "unknown"
#define KVM_KEY_LANGUAGE       "language"

#define KVM_KEY_CODEC_NAME          "codec_name"
#define KVM_KEY_CODEC_PROFILE       "codec_profile"
#define KVM_KEY_CODEC_PROFILE_ID    "codec_profile_id"
#define KVM_KEY_CODEC_LONG_NAME     "codec_long_name"
#define KVM_KEY_CODEC_LEVEL         "codec_level"
#define KVM_KEY_CODEC_PIXEL_FORMAT  "codec_pixel_format"

#define KVM_KEY_WIDTH          "width"
#define KVM_KEY_HEIGHT         "height"
#define KVM_KEY_FPS_NUM        "fps_num"
#define KVM_KEY_FPS_DEN        "fps_den"
#define KVM_KEY_TBR_NUM        "tbr_num"
#define KVM_KEY_TBR_DEN        "tbr_den"
#define KVM_KEY_SAR_NUM        "sar_num"
#define KVM_KEY_SAR_DEN        "sar_den"
#define KVM_KEY_ROTATE         "rotate"     /* 0, 90, 180 or 270: clockwise turn that shows the picture upright */

#define KVM_KEY_SAMPLE_RATE    "sample_rate"
#define KVM_KEY_CHANNEL_LAYOUT "channel_layout"
#define KVM_KEY_CHANNELS       "channels"

typedef struct KvMediaMeta {
    SDL_mutex *mutex;
    struct AVDictionary *dict;
    uint32_t children_count;
    uint32_t children_capacity;
    struct KvMediaMeta **children;
} KvMediaMeta;

KvMediaMeta *kvmeta_create(void);
void kvmeta_destroy(KvMediaMeta *meta);
void kvmeta_destroy_p(KvMediaMeta **meta);
/* Frees the node's own entries; children stay. */
void kvmeta_reset(KvMediaMeta *meta);
/* Frees the entries and every child: the node describes nothing until it is
 * filled again. */
void kvmeta_clear_l(KvMediaMeta *meta);

void kvmeta_lock(KvMediaMeta *meta);
void kvmeta_unlock(KvMediaMeta *meta);

/* The _l operations take no lock: hold the node's mutex while readers may run. */
int         kvmeta_set_string_l(KvMediaMeta *meta, const char *name, const char *value);
void        kvmeta_set_int64_l(KvMediaMeta *meta, const char *name, int64_t value);
const char *kvmeta_get_string_l(KvMediaMeta *meta, const char *name);
int64_t     kvmeta_get_int64_l(KvMediaMeta *meta, const char *name, int64_t default_value);
void        kvmeta_append_child_l(KvMediaMeta *meta, KvMediaMeta *child);
uint32_t    kvmeta_get_children_count_l(KvMediaMeta *meta);
KvMediaMeta *kvmeta_get_child_l(KvMediaMeta *meta, uint32_t index);
void        kvmeta_set_avformat_context_l(KvMediaMeta *meta, struct AVFormatContext *ic);
/* The same fill, taking the node's lock (for the read thread). */
void        kvmeta_set_avformat_context(KvMediaMeta *meta, struct AVFormatContext *ic);

#ifdef __cplusplus
}
#endif

#endif
