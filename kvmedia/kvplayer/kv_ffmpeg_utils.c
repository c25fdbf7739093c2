/*
 * Picks codec options for streams, reads a stream's rotation, turns error codes into text, prints
 * codec tables and grows arrays. find_stream_info_opts runs filter_stream_codec_opts for each
 * stream, which in turn asks check_stream_match about keys that carry a stream specifier.
 * print_codec_table takes its descriptors from list_codec_descriptors and steps through the codecs
 * of each with next_codec_with_id. The functions share no state, and the dictionaries and arrays
 * they return belong to the caller.
 */
#include "kvmedia/kvplayer/kv_ffmpeg_utils.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <libavutil/avstring.h>
#include <libavutil/display.h>
#include <libavutil/eval.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>

/* Hands on FFmpeg's answer: above 0 for a match, 0 for none, negative for a specifier it cannot
   parse. Callers must therefore test for below zero as well as for zero. */
int check_stream_match(AVFormatContext *s, AVStream *st, const char *spec)
{
    int ret = avformat_match_stream_specifier(s, st, spec);
    if (ret < 0)
        av_log(s, AV_LOG_ERROR, "Invalid stream specifier: %s.\n", spec);
    return ret;
}

/* Builds a new dictionary and leaves opts as it is. NULL can mean that no option applied, that
   memory ran out or that a specifier was invalid. */
AVDictionary *filter_stream_codec_opts(AVDictionary *opts, enum AVCodecID codec_id,
                                       AVFormatContext *s, AVStream *st, const AVCodec *codec)
{
    AVDictionary *ret = NULL;
    const AVDictionaryEntry *t = NULL;
    /* Only a muxing context has an oformat, so its presence decides between encoder and decoder
       options. */
    int flags = s->oformat ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    char prefix = 0;
    const AVClass *cc = avcodec_get_class();

    if (!codec)
        codec = s->oformat ? avcodec_find_encoder(codec_id) : avcodec_find_decoder(codec_id);

    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        prefix = 'v';
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case AVMEDIA_TYPE_AUDIO:
        prefix = 'a';
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        prefix = 's';
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    default:
        break;
    }

    const AVClass *priv_class = codec ? codec->priv_class : NULL;
    /* An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so passing t back in walks the
       whole dictionary. */
    while ((t = av_dict_get(opts, "", t, AV_DICT_IGNORE_SUFFIX))) {
        /* Work on a copy so the caller's key keeps its stream specifier. */
        char *key = av_strdup(t->key);
        if (!key) {
            av_dict_free(&ret);
            return NULL;
        }
        char *colon = strchr(key, ':');
        if (colon) {
            /* A key "b:v" is tested with the specifier "v" and then cut to "b", the name the
               option lookup needs. */
            int match = check_stream_match(s, st, colon + 1);
            if (match == 0) {
                av_free(key);
                continue;
            }
            /* One malformed specifier discards the options gathered so far. */
            if (match < 0) {
                av_free(key);
                av_dict_free(&ret);
                return NULL;
            }
            *colon = '\0';
        }

        /* AV_OPT_SEARCH_FAKE_OBJ searches a class without an instance, hence the addresses of the
           class pointers. The full key is tried first; only then is a leading media letter
           dropped, so "vb" on a video stream is stored as "b". */
        if (av_opt_find(&cc, key, NULL, flags, AV_OPT_SEARCH_FAKE_OBJ) ||
            (priv_class && av_opt_find(&priv_class, key, NULL, flags, AV_OPT_SEARCH_FAKE_OBJ)))
            av_dict_set(&ret, key, t->value, 0);
        else if (prefix && key[0] == prefix &&
                 av_opt_find(&cc, key + 1, NULL, flags, AV_OPT_SEARCH_FAKE_OBJ))
            av_dict_set(&ret, key + 1, t->value, 0);
        av_free(key);
    }
    return ret;
}

/* Returns NULL both for a context without streams and after a failed allocation. An entry may
   itself be NULL when its stream has no options. */
AVDictionary **find_stream_info_opts(AVFormatContext *s, AVDictionary *codec_opts)
{
    if (!s->nb_streams)
        return NULL;
    AVDictionary **opts = (AVDictionary **)av_calloc(s->nb_streams, sizeof(*opts));
    if (!opts) {
        av_log(NULL, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
        return NULL;
    }
    for (unsigned i = 0; i < s->nb_streams; i++)
        opts[i] = filter_stream_codec_opts(codec_opts, s->streams[i]->codecpar->codec_id,
                                           s, s->streams[i], NULL);
    return opts;
}

/* The "rotate" tag goes first; the display matrix is consulted only if the tag is missing, zero or
   not a plain number. */
double stream_rotation(AVStream *st)
{
    double theta = 0;
    AVDictionaryEntry *rotate_tag = av_dict_get(st->metadata, "rotate", NULL, 0);
    if (rotate_tag && *rotate_tag->value && strcmp(rotate_tag->value, "0") != 0) {
        char *tail = NULL;
        theta = av_strtod(rotate_tag->value, &tail);
        /* Text left after the number makes the whole tag invalid, so "90deg" counts as 0. */
        if (!tail || *tail)
            theta = 0;
    }
    const int32_t *matrix = (const int32_t *)av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, NULL);
    if (matrix && theta == 0) {
        /* FFmpeg reports the matrix angle counterclockwise, so the sign is turned to get a
           clockwise one. */
        double angle = av_display_rotation_get(matrix);
        if (!isnan(angle))
            theta = -angle;
    }

    /* Brings the angle into the range from -0.9 up to 359.1, so that values just below a full turn
       land near 0: -90 becomes 270, and 359.5 becomes -0.5. */
    theta -= 360 * floor(theta / 360 + 0.9 / 360);

    /* Up to 2 degrees off a quarter turn is tolerated: 92 passes, 93 logs the warning. The angle
       is returned unchanged either way. */
    if (fabs(theta - 90 * round(theta / 90)) > 2)
        av_log(NULL, AV_LOG_WARNING,
               "Odd rotation angle.\n"
               "Please send a sample of this file to the developers so its rotation can be handled.\n");
    return theta;
}

void print_ffmpeg_error(const char *filename, int err)
{
    char errbuf[128];
    const char *errbuf_ptr = errbuf;
    /* av_strerror fails for codes it has no text for; strerror needs the positive errno value. */
    if (av_strerror(err, errbuf, sizeof(errbuf)) < 0)
        errbuf_ptr = strerror(AVUNERROR(err));
    av_log(NULL, AV_LOG_ERROR, "%s: %s\n", filename, errbuf_ptr);
}

const char *ffp_error_tag_text(int err, char *buf, size_t size)
{
    if (!buf || size == 0)
        return "";
    /* Widening to 64 bits first keeps the negation of INT_MIN from overflowing. */
    const unsigned tag = (unsigned)-(int64_t)err;
    if (err >= 0 || tag <= 0xffff) {
        snprintf(buf, size, "errno %d", AVUNERROR(err));
        return buf;
    }
    size_t n = 0;
    buf[0] = '\0';
    for (int i = 0; i < 4; i++) {
        /* The first character sits in the lowest byte: tag 0x20464f45 gives 'E', 'O', 'F' and a
           space. */
        const unsigned char c = (unsigned char)((tag >> (8 * i)) & 0xff);
        const int w = (c >= 0x20 && c < 0x7f) ? snprintf(buf + n, size - n, "%c", c)
                                               : snprintf(buf + n, size - n, "\\x%02x", c);
        /* A result that fills the remaining room was cut short by snprintf, which still ended the
           string, so buf can be returned as it stands. */
        if (w < 0 || (size_t)w >= size - n)
            break;
        n += (size_t)w;
    }
    return buf;
}

unsigned list_codec_descriptors(const AVCodecDescriptor ***rcodecs)
{
    const AVCodecDescriptor *desc = NULL;
    unsigned nb_codecs = 0;
    while ((desc = avcodec_descriptor_next(desc)))
        nb_codecs++;
    /* At least one element is requested, so that an empty list is not mistaken for a failed
       allocation. The caller frees the array but not the descriptors, which belong to FFmpeg. */
    const AVCodecDescriptor **codecs = (const AVCodecDescriptor **)av_calloc(nb_codecs ? nb_codecs : 1, sizeof(*codecs));
    if (!codecs) {
        av_log(NULL, AV_LOG_ERROR, "Out of memory\n");
        *rcodecs = NULL;
        return 0;
    }
    unsigned i = 0;
    desc = NULL;
    while ((desc = avcodec_descriptor_next(desc)) && i < nb_codecs)
        codecs[i++] = desc;
    *rcodecs = codecs;
    return i;
}

/* Pass NULL to begin and the last result to go on. The iterator is not kept between calls, so each
   call walks from the start to prev before it searches further. */
const AVCodec *next_codec_with_id(enum AVCodecID id, const AVCodec *prev, int encoder)
{
    void *iter = NULL;
    const AVCodec *c;
    if (prev) {
        while ((c = av_codec_iterate(&iter)) && c != prev) {
        }
        if (!c)
            return NULL;
    }
    while ((c = av_codec_iterate(&iter))) {
        if (c->id == id && (encoder ? av_codec_is_encoder(c) : av_codec_is_decoder(c)))
            return c;
    }
    return NULL;
}

static char media_type_letter(enum AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return 'V';
    case AVMEDIA_TYPE_AUDIO: return 'A';
    case AVMEDIA_TYPE_SUBTITLE: return 'S';
    case AVMEDIA_TYPE_DATA: return 'D';
    case AVMEDIA_TYPE_ATTACHMENT: return 'T';
    default: return '?';
    }
}

void print_codec_table(int encoder)
{
    printf("%s:\n"
           " V..... = Video\n"
           " A..... = Audio\n"
           " S..... = Subtitle\n"
           " .F.... = Frame-level multithreading\n"
           " ..S... = Slice-level multithreading\n"
           " ...X.. = Codec is experimental\n"
           " ....B. = Supports draw_horiz_band\n"
           " .....D = Supports direct rendering method 1\n"
           " ------\n",
           encoder ? "Encoders" : "Decoders");
    const AVCodecDescriptor **codecs = NULL;
    unsigned nb = list_codec_descriptors(&codecs);
    for (unsigned i = 0; i < nb; i++) {
        const AVCodecDescriptor *desc = codecs[i];
        const AVCodec *codec = NULL;
        /* One codec id can have several implementations, and each gets its own row. */
        while ((codec = next_codec_with_id(desc->id, codec, encoder))) {
            printf(" %c", media_type_letter(desc->type));
            printf((codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) ? "F" : ".");
            printf((codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) ? "S" : ".");
            printf((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) ? "X" : ".");
            printf((codec->capabilities & AV_CODEC_CAP_DRAW_HORIZ_BAND) ? "B" : ".");
            printf((codec->capabilities & AV_CODEC_CAP_DR1) ? "D" : ".");
            printf(" %-20s %s", codec->name, codec->long_name ? codec->long_name : "");
            if (strcmp(codec->name, desc->name) != 0)
                printf(" (codec %s)", desc->name);
            printf("\n");
        }
    }
    av_free(codecs);
}

/* Returns the array to use from now on, which may have moved. On NULL the old array and *size are
   unchanged and still the caller's. */
void *grow_option_array(void *array, int elem_size, int *size, int new_size)
{
    /* The division keeps the byte count within int: with 4-byte elements, a new_size of 536870911
       or more is refused. */
    if (elem_size <= 0 || new_size >= INT_MAX / elem_size) {
        av_log(NULL, AV_LOG_ERROR, "Array too big.\n");
        return NULL;
    }
    if (*size < new_size) {
        uint8_t *tmp = (uint8_t *)av_realloc_array(array, (size_t)new_size, (size_t)elem_size);
        if (!tmp) {
            av_log(NULL, AV_LOG_ERROR, "Could not alloc buffer.\n");
            return NULL;
        }
        /* Clears only the added part: growing from 2 to 5 elements of 8 bytes zeroes 24 bytes from
           offset 16. */
        memset(tmp + (size_t)*size * elem_size, 0, (size_t)(new_size - *size) * elem_size);
        *size = new_size;
        return tmp;
    }
    return array;
}
