// How a model's fragment program reads the source picture: one sampling
// function `vec4 kvSample(vec2)` per input format, put in front of the
// model's own fragment source when its program is built. Models sample the
// picture only through it, so a decoded frame is read where it is shown and
// never converted whole.
#pragma once

#include <stdint.h>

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
} panoInputSampling;

// Whether models can sample planes of this pixel format themselves.
int inputSampling_directFormat(int pixelFormat);

#ifdef __cplusplus
}

// BT.601 limited range: turns `vec3 yuv` (0-1 each) into `vec3 rgb`.
#define KV_BT601_TO_RGB                                                  \
    "    yuv += vec3(-0.0627451017, -0.501960814, -0.501960814);\n"      \
    "    vec3 rgb;\n"                                                    \
    "    rgb.r = dot(yuv, vec3(1.164, 0.000, 1.596));\n"                 \
    "    rgb.g = dot(yuv, vec3(1.164, -0.391, -0.813));\n"               \
    "    rgb.b = dot(yuv, vec3(1.164, 2.018, 0.000));\n"

namespace kvsampling {

// The sampling function (and its uniforms) for a record.
std::string functionSource(const panoInputSampling& sampling);

// Points the chroma sampler of a program built with the function at unit 1;
// the program must be current.
void bindPlaneUnits(unsigned program);

}  // namespace kvsampling
#endif
