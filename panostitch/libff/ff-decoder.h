// One stream's decoder: a thread that decodes queued packets into a frame
// ring, and a refresh timer that hands the frames out at their time, or,
// for offline work, a delivery thread that hands each one out as soon as it
// is decoded (the frames keep their timestamps).
#pragma once

#include "panostitch/libff/ff-callbacks.h"
#include "panostitch/libff/ff-circular-queue.h"
#include "panostitch/libff/ff-packet-queue.h"
#include "panostitch/libff/ff-timer.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <pthread.h>

struct ff_stream_decoder {
    AVCodecContext *codec;
    AVStream *stream;
    pthread_t decoder_thread;
    bool thread_started;
    bool paced; // frames at their presentation time; else as fast as they come
    ff_refresh_timer refresh_timer; // paced only
    pthread_t delivery_thread;      // unpaced only
    bool delivery_started;
    ff_stream_callbacks *callbacks;
    ::packet_queue packet_queue; // qualified: the member shares the type's name
    ff_frame_ring frame_queue;
    int packet_queue_size; // limit in bytes

    double timer_next_wake;
    double previous_pts;
    double previous_pts_diff;
    double predicted_pts;
    double current_pts;       // atomic: read by the other stream's timer
    int64_t current_pts_time; // atomic, microseconds
    int64_t start_pts;

    bool hwaccel_decoder;
    enum AVPixelFormat hw_format; // AV_PIX_FMT_NONE without hardware decoding
    AVDiscard frame_drop;
    ff_media_clock *clock;
    int natural_sync_clock;

    AVFrame *frame;    // decode target
    AVFrame *sw_frame; // hardware frames are copied down into this one

    bool first_frame;
    bool eof;      // set by the demux thread when it stops
    bool finished; // the decoder thread has delivered all it will
    bool abort;
};

ff_stream_decoder *ff_stream_decoder_create(AVCodecContext *codec_context, AVStream *stream,
                                            int packet_queue_size, int frame_queue_size, bool paced = true);
void ff_stream_decoder_start(ff_stream_decoder *decoder);
void ff_stream_decoder_release(ff_stream_decoder *decoder);

// The sync function of audio- and video-master clocks (opaque: the decoder).
double ff_decoder_clock(void *opaque);
