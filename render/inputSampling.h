// How a model's fragment program reads the source picture: one sampling
// function `vec4 kvSample(vec2)` per input format, put in front of the
// model's own fragment source when its program is built. Models sample the
// picture only through it, so a decoded frame is read where it is shown and
// never converted whole.
#pragma once

#include <stdint.h>

#include "platform/kv_colour.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

// Sampling record of a model (zero: one RGBA texture on unit 0, as the
// converter or the offscreen output leaves it).
typedef struct panoInputSampling {
    uint8_t direct;       // 1: the input's own planes: luma (or RGBA) on unit 0, chroma pair on 1
    uint8_t flip;         // rows upside down (the converter's flipped table)
    uint8_t swapRedBlue;  // red and blue exchanged
    int32_t pixelFormat;  // RENDER_PIXEL_FORMAT_* of the planes when direct; -1: no planes
    float scaleX;         // horizontal scale hiding padding columns when direct
    kv_colour colour;     // matrix and range of YUV planes
} panoInputSampling;

// Whether models can sample planes of this pixel format themselves.
int inputSampling_directFormat(int pixelFormat);

#ifdef __cplusplus
}

namespace kvsampling {

// GLSL statements turning `vec3 yuv` (0-1 each) into `vec3 rgb` with the
// colour's matrix and range, as constants: a program is built for the
// colours of its stream, so a frame costs nothing more.
std::string yuvToRgbSource(const kv_colour& colour);

// The sampling function (and its uniforms) for a record.
std::string functionSource(const panoInputSampling& sampling);

// Points the chroma sampler of a program built with the function at unit 1;
// the program must be current.
void bindPlaneUnits(unsigned program);

}  // namespace kvsampling
#endif
