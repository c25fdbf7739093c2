// What a libff user hands in for each stream kind. A NULL slot counts as true.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

struct ff_media_clock;

// One decoded frame waiting in (or being shown from) a decoder's frame ring.
struct ff_frame {
    AVFrame *frame;         // owned by the slot, reused
    ff_media_clock *clock;  // one reference while queued
    double pts;             // seconds from the stream's start
    int64_t pkt_dts;        // microseconds
    int64_t sequence;       // sequence number of the packet that produced it
};

typedef bool (*ff_callback_frame)(ff_frame *frame, void *opaque);
typedef bool (*ff_callback_format)(AVCodecContext *codec_context, void *opaque);
typedef bool (*ff_callback_initialize)(void *opaque);

struct ff_stream_callbacks {
    ff_callback_frame frame;            // each frame at its time; NULL once at the end
    ff_callback_format format;          // decoder created; false drops it
    ff_callback_initialize initialize;  // before the decoder thread starts; false drops it
    ff_callback_frame frame_initialize; // a slot receives a frame of a new format
    ff_callback_frame frame_free;       // each slot when the decoder is freed
    void *opaque;
};
