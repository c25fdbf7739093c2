// Encodes RGB(A) pictures into H.264, and in the stitch profile sound into
// AAC, and writes them through FFmpeg to a file or as FLV to an RTMP address.
// Procedural: the caller owns a zeroed capture_context, fills its sizes, rate,
// URL and formats, opens it with the profile it writes for, and feeds it from
// one thread at a time. An RTMP output is written by a thread of its own.
#pragma once

#include "panostitch/libff/ff-packet-queue.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// Who is writing: the player's in-process muxer or the offline stitcher.
enum capture_profile {
    // libx264 "main"/"ultrafast" (unless a hardware keyword), GOP 5, 2 threads,
    // video only, title "kavo".
    CAPTURE_PROFILE_PLAYER = 0,
    // FFmpeg's default H.264 encoder "veryfast", GOP 120, automatic threads,
    // AAC 44.1 kHz stereo for files, the context's title.
    CAPTURE_PROFILE_STITCH = 1,
};

// Growable ring of bytes.
struct re_circlebuf {
    uint8_t *data;
    size_t size; // bytes held
    size_t start_pos;
    size_t end_pos;
    size_t capacity;
};

struct ffmpeg_settings {
    const char *url;
    const char *format_name; // NULL: guessed from the URL
    const char *mime_type;
    const char *muxer_settings; // "key=value key=value"
    int video_bitrate;          // kbit/s
    int audio_bitrate;          // kbit/s
    const char *video_encoder;  // NULL: by codec id
    AVCodecID video_codec_id;
    const char *audio_encoder;
    AVCodecID audio_codec_id; // AV_CODEC_ID_NONE: no sound
    AVPixelFormat format;     // of the pictures handed in
    AVColorRange color_range;
    AVColorSpace color_space;
    AVColorPrimaries color_primaries;
    AVColorTransferCharacteristic color_trc;
    int scale_width, scale_height; // encoded size
    int width, height;             // size of the pictures handed in
    const char *title;
    int audio_sample_rate;
    AVSampleFormat audio_sample_format;
    int audio_layout_code; // 2: stereo
    int fps;
    AVRational frame_rate; // exact rate; {0, 0}: fps frames a second
    // Pictures and sound carry their times (see capture_context::timed).
    bool timed;
    AVRational time_base; // of the source's pictures; {0, 0}: unknown
    AVPixelFormat encoder_format;
    int gop_size;
    int thread_count;
    const char *x264_profile; // NULL: not set
    const char *x264_preset;
};

struct ffmpeg_data {
    AVStream *video;
    AVStream *audio;
    AVCodecContext *acodec;
    AVCodecContext *vcodec;
    AVFormatContext *output;
    SwsContext *swscale; // NULL when pictures need no conversion
    int64_t total_frames; // pictures handled, the video pts unless timed
    int64_t last_video_pts; // timed: the last picture's, in the codec's time base
    int64_t frame_duration; // a picture's duration in the codec's time base (timed: the latest spacing)
    AVFrame *vframe;      // encoder-side picture, reused
    AVFrame *rframe;      // a caller's decoded frame handed on by reference, reused
    AVFrame *sframe;      // the caller's picture as the scaler sees it, reused
    // Wrappers of the caller's last few picture buffers (a ring of them is
    // typical), kept so that a picture costs no allocation of its own.
    AVBufferRef *wraps[4];
    int wrap_next;
    AVPacket *packet;     // the video encoder's output, reused
    AVPacket *audio_packet; // the sound encoder's own: sound is encoded on another thread
    int frame_size;       // samples per audio frame
    uint64_t start_timestamp;
    int64_t total_samples;
    uint32_t audio_samplerate;
    int audio_format_code;
    size_t audio_planes;
    size_t audio_size; // bytes per sample and plane
    re_circlebuf excess_frames[8];
    AVFrame *aframe;
    bool is_rtmp;
    ffmpeg_settings config;
    bool initialized;
    packet_queue *queue;
    int fail_count;
    const char *failed_step; // what ffmpeg_data_init could not do (NULL: nothing failed)
    // How the output went; both outlast ffmpeg_data_free until the next open.
    bool write_failed;        // a packet, the trailer or the file's close failed
    int64_t pictures_written; // video packets that reached the output
    pthread_mutex_t write_mutex;
    bool write_mutex_ready;
};

struct capture_context {
    int readback_x, readback_y; // not read here: where the host reads its framebuffer
    int scale_width, scale_height;
    bool fixed_size; // 1600 x 800 from planar YUV 4:2:0 pictures of the scale size
    int input_width, input_height;
    int output_width, output_height;
    int bitrate; // kbit/s
    int fps;
    AVRational frame_rate; // exact rate when set (30000/1001); else fps
    // Each picture and each piece of sound carries its presentation time in
    // nanoseconds from the source's start (0 included), and the output keeps
    // those times: uneven picture spacing and pauses stay as they were, and
    // the sound is placed by its own times. Otherwise pictures are counted
    // at the frame rate and sound follows on without gaps.
    bool timed;
    AVRational time_base; // timed: the source pictures' time base, when known
    char url[1024];
    char format_name[1024];
    char title[1024];
    char encoder[36]; // "nvidia", "intel" or anything else
    ffmpeg_data output;
    pthread_t writer_thread;
    bool writer_started;
    bool stop;
    bool open;
    // Of the pictures given to receive_video: the player's muxer hands RGBA,
    // the stitcher's framebuffer read-back BGRA.
    AVPixelFormat input_pixel_format;
    // YUV pictures that go out as they came: the output carries the
    // source's range, matrix, primaries and transfer. Otherwise the output
    // is full-range BT.709.
    bool keep_source_colour;
    // RGB pictures made from the source's samples, its primaries and
    // transfer untouched: the output is tagged with those two (else with
    // BT.709 primaries and no transfer).
    bool keep_source_primaries;
    AVColorRange source_range;
    AVColorSpace source_space;
    AVColorPrimaries source_primaries;
    AVColorTransferCharacteristic source_trc;
    capture_profile profile; // set by capture_open
    char failure[192];       // why capture_open failed, for the user; empty when it did not
};

struct capture_video_frame {
    uint8_t *data[8];
    int linesize[8];
    uint64_t timestamp;
    // The decoded frame the planes belong to, when they are its own: a
    // picture the encoder takes as it is then goes to it by reference.
    const AVFrame *source;
};

struct capture_audio_frame {
    uint8_t *data[8];
    uint32_t frames; // samples per channel
    uint64_t timestamp;
};

bool capture_open(capture_context *context, capture_profile profile);
void receive_video(ffmpeg_data *data, const capture_video_frame *frame);
void capture_receive_audio(capture_context *context, const capture_audio_frame *frame);
// False when a write to the output, its trailer or its close failed.
bool capture_close(capture_context *context);
bool ffmpeg_data_init(ffmpeg_data *data);
void ffmpeg_data_free(ffmpeg_data *data);
void *capture_write_thread(void *context);

// The ring of bytes that collects sound until a whole encoder frame is there.
bool circlebuf_push_back(re_circlebuf *cb, const void *data, size_t size);
bool circlebuf_pop_front(re_circlebuf *cb, void *data, size_t size);
void circlebuf_free(re_circlebuf *cb);
