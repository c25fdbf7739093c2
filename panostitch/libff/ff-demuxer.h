// Opens one media input and demuxes it on its own thread into one decoder
// for the first video stream and one for the first audio stream; each
// decoder hands its frames to the user's callbacks at presentation time.
#pragma once

#include "panostitch/libff/ff-callbacks.h"
#include "panostitch/libff/ff-clock.h"
#include "panostitch/libff/ff-decoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <pthread.h>

#include <cstdint>

struct ff_demuxer_options {
    int audio_packet_queue_size; // bytes
    int video_packet_queue_size; // bytes
    int audio_frame_queue_size;  // frames
    int video_frame_queue_size;  // frames
    bool is_hw_decoding;
    bool is_looping;
    // Frames at their presentation time (playback, live output); off for
    // offline work, which takes each frame as soon as it is decoded.
    bool is_paced;
    AVDiscard frame_drop;
};

struct ff_demuxer {
    AVFormatContext *format_context;
    // Only sync_clock, sync_type and opaque are used: copied into every new clock.
    ff_media_clock clock;
    ff_demuxer_options options;
    char *decoder_name; // owned; NULL: by codec id

    ff_stream_decoder *audio_decoder;
    ff_stream_callbacks audio_callbacks;
    ff_stream_decoder *video_decoder;
    ff_stream_callbacks video_callbacks;

    pthread_t demuxer_thread;
    bool thread_started;

    int64_t seek_pos; // microseconds
    bool seek_request;
    int seek_flags;
    bool seek_flush;
    bool abort; // also what the I/O interrupt callback answers

    int64_t open_start_time; // timed open only; 0 once the open returned
    // The FFmpeg error that ended the input before its end (atomic; read it
    // through ff_demuxer_read_error); 0 while reading went well.
    int read_error;
    char *input;
    char *input_format;
};

ff_demuxer *ff_demuxer_create();
void ff_demuxer_bind_callbacks(ff_stream_callbacks *callbacks, ff_callback_frame frame,
                               ff_callback_format format, ff_callback_initialize initialize,
                               ff_callback_frame frame_initialize, ff_callback_frame frame_free,
                               void *opaque);
bool ff_demuxer_open(ff_demuxer *demuxer, const char *input, const char *input_format);
// As ff_demuxer_open, but the open gives up after 5 s and probes less.
bool ff_demuxer_open_timeout(ff_demuxer *demuxer, const char *input, const char *input_format);
void ff_demuxer_free(ff_demuxer *demuxer);
// Sets the decoder name (copied; NULL chooses by codec id).
bool ff_demuxer_set_decoder_name(ff_demuxer *demuxer, const char *name);
// True once the demux thread has ended (end of input, failure or abort).
bool ff_demuxer_finished(const ff_demuxer *demuxer);
// The FFmpeg error that ended the input early (a read that kept failing),
// or 0: the input was read to its end, or is still being read.
int ff_demuxer_read_error(const ff_demuxer *demuxer);
