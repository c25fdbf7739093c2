/* Small tools around FFmpeg: per-stream options, rotation, error text, codec lists. */
#ifndef KV_FFMPEG_UTILS_H
#define KV_FFMPEG_UTILS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>

int check_stream_match(AVFormatContext *s, AVStream *st, const char *spec);
AVDictionary *filter_stream_codec_opts(AVDictionary *opts, enum AVCodecID codec_id,
                                       AVFormatContext *s, AVStream *st, const AVCodec *codec);
/* One dictionary per stream, or NULL; free each with av_dict_free and the array with av_freep. */
AVDictionary **find_stream_info_opts(AVFormatContext *s, AVDictionary *codec_opts);
double stream_rotation(AVStream *st);
void print_ffmpeg_error(const char *filename, int err);
/* An FFmpeg error code as text for a log line: the four characters of a tag
 * code (bytes that are not printable as \xNN), or "errno N". Returns buf. */
const char *ffp_error_tag_text(int err, char *buf, size_t size);
unsigned list_codec_descriptors(const AVCodecDescriptor ***rcodecs);
const AVCodec *next_codec_with_id(enum AVCodecID id, const AVCodec *prev, int encoder);
void print_codec_table(int encoder);
void *grow_option_array(void *array, int elem_size, int *size, int new_size);

#ifdef __cplusplus
}
#endif

#endif
