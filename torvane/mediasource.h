// The media source: opens an input through libff and turns every decoded
// video or audio frame into a plain record for its owner.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "platform/kv_colour.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

struct AVFrame;
struct ff_demuxer;
struct SwsContext;

// One decoded video frame, planar 8-bit YUV 4:2:0; lives on the delivering
// thread's stack (or the photo path's).
struct capture_frame {
    uint8_t* data[8];
    int linesize[8];
    int width, height;
    kv_colour colour;  // matrix and range of the samples
    int64_t timestamp;  // nanoseconds
    void* user_data;
    int64_t sequence;
    int64_t decode_time;  // whole seconds
    int64_t dts;          // microseconds
    // The decoded frame, when the planes are its own (not a conversion):
    // valid during the callback, for consumers that take a reference.
    const AVFrame* source;
};

struct mediasource_audio_frame {
    uint8_t* data[8];
    int frames;  // samples per channel
    const AVChannelLayout* layout;
    AVSampleFormat format;
    int sample_rate;
    int64_t timestamp;  // nanoseconds
    void* user_data;
    int64_t sequence;
    int64_t decode_time;
    int64_t dts;
};

struct mediasource_info {
    int64_t video_bitrate;
    int width;   // -1: no video
    int height;
    int frame_rate;  // rounded average; 0 unknown
    AVRational exact_frame_rate;  // {0, 0}: unknown
    AVRational time_base;  // of the video stream
    // How the video's samples are to be read, as the stream is tagged.
    AVColorRange color_range;
    AVColorSpace color_space;
    AVColorPrimaries color_primaries;
    AVColorTransferCharacteristic color_trc;
    int audio_sample_rate;
    int audio_channel_layout;
    int64_t duration;  // microseconds: the container's, or the pictures' own when longer
    // The video stream's own measure of the work: its pictures (0 when the
    // container does not count them), and its start and length in
    // microseconds (0 when unknown).
    int64_t frame_count;
    int64_t video_start;
    int64_t video_duration;
    int64_t duration_seconds;
    const char* original_format;  // valid while the input is open
    bool has_audio;
};

// (frame or NULL at the end, spare word, user data)
typedef bool (*mediasource_video_callback)(capture_frame*, int, void*);
typedef bool (*mediasource_audio_callback)(mediasource_audio_frame*, int, void*);

struct mediasource_record {
    ff_demuxer* demuxer;
    // Decoder output that is not planar 8-bit 4:2:0 is converted into
    // `picture`, keeping its matrix and range.
    SwsContext* scaler;
    uint8_t* picture[4];
    int picture_linesize[4];
    int picture_width, picture_height, picture_format;
    int64_t audio_frames;
    int64_t video_frames;
    // The time of the latest frame handed on, nanoseconds (atomic; -1: none),
    // and the length the stream states (-1: unknown).
    int64_t video_reached;
    int64_t audio_reached;
    int64_t video_length;
    int64_t audio_length;
    const char* input;
    void* user_data;
    int spare;
    mediasource_video_callback video_callback;
    mediasource_audio_callback audio_callback;
    // Frames at their presentation time (a live output), or each as soon as
    // it is decoded (a file: as fast as the owner takes them).
    bool paced;
    bool closed;  // atomic
    pthread_mutex_t lock;
    bool lock_ready;
};

mediasource_info mediasource_open(mediasource_record* record);
void mediasource_close(mediasource_record* record);
// The FFmpeg error that ended the input before its end, or 0 (call before
// mediasource_close).
int mediasource_read_error(const mediasource_record* record);
// A decoded stream whose frames stopped far short of the length it states
// (more than a second or a twentieth of it): true, with "pictures" or
// "sound" and both times in nanoseconds. Small gaps are normal (the last
// frame's own length, an edit list). Call once the input has ended.
bool mediasource_ended_short(const mediasource_record* record, const char** stream, int64_t* reached,
                             int64_t* length);
