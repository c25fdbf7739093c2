// Capture play: joins the media source to the capture module. Opens input
// and output together, hands each video frame to its owner, converts the
// sound to the encoder's format, pushes the stitched pictures read back
// from the GL framebuffer into the encoder, and watches for the end of both
// streams on a thread of its own.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstdint>

#include "panostitch/capture.h"
#include "torvane/mediasource.h"

struct SwrContext;

struct audio_resampler {
    SwrContext* swr;
    uint8_t** output;  // one plane per target channel
    int capacity;      // samples
    AVChannelLayout in_layout;
    AVSampleFormat in_format;
    int in_rate;
    bool working;
};

struct captureplay_record {
    const char* input;
    void* user_data;
    int frame_counter;
    mediasource_record source;
    capture_context capture;  // sizes, rate, URL and title filled by the owner
    audio_resampler resampler;
    int target_rate;
    AVSampleFormat target_format;
    int target_channels;
    void (*frame_callback)(capture_frame*, void*);
    void (*end_callback)(void*);
    void (*log_callback)(void*, int, const char*, va_list);
    int log_level;
    // Pictures go to the encoder as they arrive: the decoded size in mode 1.
    bool input_is_decoded;
    pthread_mutex_t video_lock, audio_lock;
    // The end watcher sleeps on end_changed until both streams have ended.
    pthread_mutex_t end_lock;
    pthread_cond_t end_changed;
    bool locks_ready;
    pthread_t watcher;
    bool watcher_running;
    bool open;         // atomic
    bool audio_ended;  // atomic
    bool video_ended;  // atomic
    bool closing;      // atomic: the watcher ends without calling back
    bool output_failed;  // the input opened but the output did not (capture.failure says why)
    uint8_t* readback;  // one picture of the input size, kept for the run
    size_t readback_size;
};

mediasource_info captureplay_open(captureplay_record* cp);
void captureplay_close(captureplay_record* cp);
// After each drawn frame: reads it back and hands it to the encoder with
// the frame's presentation time (nanoseconds).
void countAndPushFrame(captureplay_record* cp, int64_t timestamp);
bool pushFramebuffer(captureplay_record* cp, int64_t timestamp);
// Hands one BGRA picture of the capture's input size to the encoder.
void captureplay_push_picture(captureplay_record* cp, uint8_t* bgra, int linesize, int64_t timestamp);
// Hands one decoded 4:2:0 frame (mode 1) to the encoder unchanged.
void captureplay_push_planes(captureplay_record* cp, const capture_frame* frame);
// Frees what the record keeps between runs (resampler, read-back buffer).
void captureplay_free(captureplay_record* cp);

bool audio_resampler_create(audio_resampler* rs, const AVChannelLayout* layout, AVSampleFormat format, int rate,
                            int targetChannels, AVSampleFormat targetFormat, int targetRate);
bool audio_resampler_resample(audio_resampler* rs, mediasource_audio_frame* frame, capture_audio_frame* out,
                              int targetChannels, AVSampleFormat targetFormat, int targetRate);
void audio_resampler_free(audio_resampler* rs);
