#include "render/inputSampling.h"

#include <GL/glew.h>

#include <cstdio>

#include "render/panoRenderTypes.h"
#include "render/renderPixelFormats.h"

namespace {

// A float literal GLSL reads back exactly.
std::string literal(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(v));
    std::string s = text;
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

}  // namespace

extern "C" int inputSampling_directFormat(int pixelFormat)
{
    return kvpixel::samplesDirectly(kvpixel::find(pixelFormat));
}

namespace kvsampling {

std::string yuvToRgbSource(const kv_colour& colour)
{
    float rows[9], offset[3];
    kv_colour_to_rgb(colour, rows, offset);
    auto vec3 = [](const float* v) {
        return "vec3(" + literal(v[0]) + ", " + literal(v[1]) + ", " + literal(v[2]) + ")";
    };
    return "    yuv -= " + vec3(offset) + ";\n"
           "    vec3 rgb;\n"
           "    rgb.r = dot(yuv, " + vec3(rows) + ");\n"
           "    rgb.g = dot(yuv, " + vec3(rows + 3) + ");\n"
           "    rgb.b = dot(yuv, " + vec3(rows + 6) + ");\n";
}

std::string functionSource(const panoInputSampling& s)
{
    std::string src = "uniform sampler2D u_Texture;\n";
    if (!s.direct)
        return src + "vec4 kvSample(vec2 tc) {\n    return texture2D(u_Texture, tc);\n}\n";
    // An input with no planes shows what an empty converted texture would.
    if (!inputSampling_directFormat(s.pixelFormat))
        return src + "vec4 kvSample(vec2 tc) {\n    return vec4(0.0);\n}\n";
    const kvpixel::Format& row = kvpixel::find(s.pixelFormat);
    // The converter's coordinate transform: padding scale, then the flip.
    std::string p = "vec2(tc.x * " + literal(s.scaleX) + ", " + (s.flip ? "1.0 - tc.y" : "tc.y") + ")";
    if (row.fragment == kvpixel::Fragment::kCopy) {
        src += "vec4 kvSample(vec2 tc) {\n    return texture2D(u_Texture, " + p + ")";
        return src + (s.swapRedBlue ? ".bgra;\n}\n" : ";\n}\n");
    }
    // Clamped as the converted texture would hold it.
    src += "uniform sampler2D sample1;\n"
           "vec4 kvSample(vec2 tc) {\n"
           "    vec2 p = " + p + ";\n"
           "    vec3 yuv;\n"
           "    yuv.x = texture2D(u_Texture, p).r;\n";
    // The converter pairs the chroma planes into one texture on unit 1,
    // plane 1 in luminance and plane 2 in alpha.
    src += row.vBeforeU ? kvpixel::kFetchPairVU : kvpixel::kFetchPairUV;
    src += yuvToRgbSource(s.colour);
    src += s.swapRedBlue ? "    return vec4(clamp(rgb.bgr, 0.0, 1.0), 1.0);\n}\n"
                         : "    return vec4(clamp(rgb, 0.0, 1.0), 1.0);\n}\n";
    return src;
}

void bindPlaneUnits(unsigned program)
{
    const GLint chroma = glGetUniformLocation(program, "sample1");
    if (chroma >= 0)
        glUniform1i(chroma, 1);
}

}  // namespace kvsampling
