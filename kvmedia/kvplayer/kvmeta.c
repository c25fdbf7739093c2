/*
 * Keeps facts about a medium as text entries in a tree of nodes, each owning a dictionary, a mutex
 * and an array of children. The fill reads an opened AVFormatContext, writes the container's facts
 * into the node it is given, then creates a child for a stream, fills it and hands it over to the
 * parent. Numbers travel as decimal text too: the integer setter writes them and the integer
 * getter parses them back.
 */
#include "kvmedia/kvplayer/kvmeta.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>

#include "kvmedia/kvplayer/ffplayer.h"
#include "kvmedia/kvplayer/kv_ffmpeg_utils.h"

#define KVMETA_INITIAL_CHILDREN 13

KvMediaMeta *kvmeta_create(void)
{
    KvMediaMeta *meta = (KvMediaMeta *)calloc(1, sizeof(KvMediaMeta));
    if (!meta)
        return NULL;
    meta->mutex = SDL_CreateMutex();
    if (!meta->mutex) {
        free(meta);
        return NULL;
    }
    return meta;
}

void kvmeta_clear_l(KvMediaMeta *meta)
{
    if (!meta)
        return;
    av_dict_free(&meta->dict);
    if (meta->children) {
        /* kvmeta_destroy clears the child in turn, so the whole subtree goes. A pointer obtained
           earlier from kvmeta_get_child_l is dead after this. */
        for (uint32_t i = 0; i < meta->children_count; ++i)
            kvmeta_destroy(meta->children[i]);
        free(meta->children);
    }
    /* The NULL array makes the next append allocate afresh. The mutex is kept, so the same node
       can be filled again while its lock is held. */
    meta->children = NULL;
    meta->children_count = 0;
    meta->children_capacity = 0;
}

/* Nobody may hold the node's mutex or wait for it here, since it goes away together with the
   memory. */
void kvmeta_destroy(KvMediaMeta *meta)
{
    if (!meta)
        return;
    kvmeta_clear_l(meta);
    SDL_DestroyMutexP(&meta->mutex);
    free(meta);
}

void kvmeta_destroy_p(KvMediaMeta **meta)
{
    if (!meta)
        return;
    kvmeta_destroy(*meta);
    *meta = NULL;
}

void kvmeta_reset(KvMediaMeta *meta)
{
    if (meta)
        av_dict_free(&meta->dict);
}

void kvmeta_lock(KvMediaMeta *meta)
{
    if (meta && meta->mutex)
        SDL_LockMutex(meta->mutex);
}

void kvmeta_unlock(KvMediaMeta *meta)
{
    if (meta && meta->mutex)
        SDL_UnlockMutex(meta->mutex);
}

int kvmeta_set_string_l(KvMediaMeta *meta, const char *name, const char *value)
{
    if (!meta)
        return AVERROR(EINVAL);
    /* With flags 0 FFmpeg copies both strings and replaces an entry of the same name, so the
       caller keeps its own buffers. A NULL value removes the entry. */
    return av_dict_set(&meta->dict, name, value, 0);
}

void kvmeta_set_int64_l(KvMediaMeta *meta, const char *name, int64_t value)
{
    if (meta)
        av_dict_set_int(&meta->dict, name, value, 0);
}

/* The returned text belongs to the dictionary. It is gone once the name is set again or the node
   is reset, so copy it before unlocking. */
const char *kvmeta_get_string_l(KvMediaMeta *meta, const char *name)
{
    if (!meta || !meta->dict || !name)
        return NULL;
    AVDictionaryEntry *entry = av_dict_get(meta->dict, name, NULL, AV_DICT_MATCH_CASE);
    return entry ? entry->value : NULL;
}

int64_t kvmeta_get_int64_l(KvMediaMeta *meta, const char *name, int64_t default_value)
{
    const char *value = kvmeta_get_string_l(meta, name);
    if (!value)
        return default_value;
    /* The default covers a missing entry only: "48000" gives 48000, while text that does not start
       with a number gives 0. */
    return strtoll(value, NULL, 10);
}

/* On success the node owns the child and will destroy it. When an allocation fails nothing is
   reported and the child still belongs to the caller, who can tell by the unchanged count. */
void kvmeta_append_child_l(KvMediaMeta *meta, KvMediaMeta *child)
{
    if (!meta || !child)
        return;
    if (!meta->children) {
        meta->children = (KvMediaMeta **)calloc(KVMETA_INITIAL_CHILDREN, sizeof(KvMediaMeta *));
        if (!meta->children)
            return;
        meta->children_count = 0;
        meta->children_capacity = KVMETA_INITIAL_CHILDREN;
    }
    if (meta->children_count >= meta->children_capacity) {
        /* Room doubles from 13 to 26 to 52 slots. The old array is freed only after the copy, so a
           failed allocation leaves the node as it was. */
        uint32_t capacity = meta->children_capacity * 2;
        KvMediaMeta **grown = (KvMediaMeta **)calloc(capacity, sizeof(KvMediaMeta *));
        if (!grown)
            return;
        memcpy(grown, meta->children, sizeof(KvMediaMeta *) * meta->children_count);
        free(meta->children);
        meta->children = grown;
        meta->children_capacity = capacity;
    }
    meta->children[meta->children_count++] = child;
}

uint32_t kvmeta_get_children_count_l(KvMediaMeta *meta)
{
    if (!meta || !meta->children)
        return 0;
    return meta->children_count;
}

KvMediaMeta *kvmeta_get_child_l(KvMediaMeta *meta, uint32_t index)
{
    /* A node without an array counts 0 children, so any index is turned away before the array is
       touched. */
    if (!meta || index >= kvmeta_get_children_count_l(meta))
        return NULL;
    return meta->children[index];
}

static int64_t stream_bitrate(const AVCodecParameters *par)
{
    switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        /* PCM codecs have a fixed sample size, so their rate is computed: 16 bits * 44100 Hz * 2
           channels = 1411200 bit/s. Other codecs give 0 here and use the rate stored in the
           parameters. */
        int bits = av_get_bits_per_sample(par->codec_id);
        if (bits)
            return (int64_t)(bits * par->sample_rate * par->ch_layout.nb_channels);
        return par->bit_rate;
    }
    case AVMEDIA_TYPE_VIDEO:
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
        return par->bit_rate;
    /* fill_stream takes 0 as "not known" and writes no bitrate entry. */
    default:
        return 0;
    }
}

/* Works on a child that has not been appended yet, so no other thread can reach it and no lock is
   needed. */
static void fill_stream(KvMediaMeta *child, AVStream *st)
{
    AVCodecParameters *par = st->codecpar;

    const char *codec_name = avcodec_get_name(par->codec_id);
    if (codec_name)
        kvmeta_set_string_l(child, KVM_KEY_CODEC_NAME, codec_name);

    /* Profile, level and pixel format are written only when the profile is known and this FFmpeg
       build has a decoder for the codec. Readers must expect these entries to be absent. */
    if (par->profile != FF_PROFILE_UNKNOWN) {
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (codec) {
            kvmeta_set_int64_l(child, KVM_KEY_CODEC_PROFILE_ID, par->profile);
            const char *profile = av_get_profile_name(codec, par->profile);
            if (profile)
                kvmeta_set_string_l(child, KVM_KEY_CODEC_PROFILE, profile);
            if (codec->long_name)
                kvmeta_set_string_l(child, KVM_KEY_CODEC_LONG_NAME, codec->long_name);
            kvmeta_set_int64_l(child, KVM_KEY_CODEC_LEVEL, par->level);
            /* Only a picture's format is a pixel format; an audio stream's is a sample format. */
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->format != AV_PIX_FMT_NONE) {
                const char *pix = av_get_pix_fmt_name((enum AVPixelFormat)par->format);
                if (pix)
                    kvmeta_set_string_l(child, KVM_KEY_CODEC_PIXEL_FORMAT, pix);
            }
        }
    }

    int64_t bitrate = stream_bitrate(par);
    if (bitrate > 0)
        kvmeta_set_int64_l(child, KVM_KEY_BITRATE, bitrate);

    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        kvmeta_set_string_l(child, KVM_KEY_TYPE, KVM_VAL_TYPE__VIDEO);
        if (par->width > 0)
            kvmeta_set_int64_l(child, KVM_KEY_WIDTH, par->width);
        if (par->height > 0)
            kvmeta_set_int64_l(child, KVM_KEY_HEIGHT, par->height);
        if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0) {
            kvmeta_set_int64_l(child, KVM_KEY_SAR_NUM, par->sample_aspect_ratio.num);
            kvmeta_set_int64_l(child, KVM_KEY_SAR_DEN, par->sample_aspect_ratio.den);
        }
        if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
            kvmeta_set_int64_l(child, KVM_KEY_FPS_NUM, st->avg_frame_rate.num);
            kvmeta_set_int64_l(child, KVM_KEY_FPS_DEN, st->avg_frame_rate.den);
        }
        if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) {
            kvmeta_set_int64_l(child, KVM_KEY_TBR_NUM, st->r_frame_rate.num);
            kvmeta_set_int64_l(child, KVM_KEY_TBR_DEN, st->r_frame_rate.den);
        }
        /* Written for every video stream, even when the angle is 0, unlike the size and rate
           entries above. */
        kvmeta_set_int64_l(child, KVM_KEY_ROTATE, ffp_rotate_degrees_from(stream_rotation(st)));
        break;
    case AVMEDIA_TYPE_AUDIO:
        kvmeta_set_string_l(child, KVM_KEY_TYPE, KVM_VAL_TYPE__AUDIO);
        if (par->sample_rate)
            kvmeta_set_int64_l(child, KVM_KEY_SAMPLE_RATE, par->sample_rate);
        /* The mask member of the union is meaningful only for certain orders; a custom order keeps
           a pointer there. Plain stereo has mask 3, front left 1 plus front right 2. */
        if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.u.mask)
            kvmeta_set_int64_l(child, KVM_KEY_CHANNEL_LAYOUT, (int64_t)par->ch_layout.u.mask);
        if (par->ch_layout.nb_channels)
            kvmeta_set_int64_l(child, KVM_KEY_CHANNELS, par->ch_layout.nb_channels);
        break;
    default:
        kvmeta_set_string_l(child, KVM_KEY_TYPE, KVM_VAL_TYPE__UNKNOWN);
        break;
    }

    AVDictionaryEntry *lang = av_dict_get(st->metadata, "language", NULL, 0);
    if (lang && lang->value)
        kvmeta_set_string_l(child, KVM_KEY_LANGUAGE, lang->value);
}

/* A second fill overwrites entries of the same name but appends the streams again, so call
   kvmeta_clear_l before describing another medium with the same node. */
void kvmeta_set_avformat_context_l(KvMediaMeta *meta, AVFormatContext *ic)
{
    if (!meta || !ic)
        return;

    if (ic->iformat && ic->iformat->name)
        kvmeta_set_string_l(meta, KVM_KEY_FORMAT, ic->iformat->name);
    /* FFmpeg gives container times in microseconds, so 90 seconds is stored as 90000000. An
       unknown time leaves its entry out. */
    if (ic->duration != AV_NOPTS_VALUE)
        kvmeta_set_int64_l(meta, KVM_KEY_DURATION_US, ic->duration);
    if (ic->start_time != AV_NOPTS_VALUE)
        kvmeta_set_int64_l(meta, KVM_KEY_START_US, ic->start_time);
    if (ic->bit_rate)
        kvmeta_set_int64_l(meta, KVM_KEY_BITRATE, ic->bit_rate);

    const AVDictionaryEntry *entry = NULL;
    /* Handing the previous entry back makes the search resume behind it. */
    while ((entry = av_dict_get(ic->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        kvmeta_set_string_l(meta, entry->key, entry->value);

    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream *st = ic->streams[i];
        if (!st || !st->codecpar)
            continue;
        /* A stream that is skipped leaves no gap, so a child's position can be lower than its
           stream's index. */
        KvMediaMeta *child = kvmeta_create();
        if (!child)
            continue;
        fill_stream(child, st);
        /* The append returns nothing, so comparing the count is the way to learn whether the child
           was taken over. */
        uint32_t before = kvmeta_get_children_count_l(meta);
        kvmeta_append_child_l(meta, child);
        /* Never reachable when it could not be appended. */
        if (kvmeta_get_children_count_l(meta) == before)
            kvmeta_destroy(child);
    }
}

void kvmeta_set_avformat_context(KvMediaMeta *meta, AVFormatContext *ic)
{
    kvmeta_lock(meta);
    kvmeta_set_avformat_context_l(meta, ic);
    kvmeta_unlock(meta);
}
