#include "render/inputSampling.h"

#include <GL/glew.h>

#include <cstdio>

#include "render/panoRenderTypes.h"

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

bool isYuv(int f)
{
    return f >= RENDER_PIXEL_FORMAT_I420 && f <= RENDER_PIXEL_FORMAT_NV21;
}

}  // namespace

extern "C" int inputSampling_directFormat(int pixelFormat)
{
    return pixelFormat == RENDER_PIXEL_FORMAT_RGBA || isYuv(pixelFormat);
}

namespace kvsampling {

const char* chromaFetch(int pixelFormat)
{
    switch (pixelFormat) {
    case RENDER_PIXEL_FORMAT_I420:
        return "    yuv.y = texture2D(sample1, p).r;\n"
               "    yuv.z = texture2D(sample2, p).r;\n";
    case RENDER_PIXEL_FORMAT_YV12:
        return "    yuv.z = texture2D(sample1, p).r;\n"
               "    yuv.y = texture2D(sample2, p).r;\n";
    case RENDER_PIXEL_FORMAT_NV12:
    case RENDER_PIXEL_FORMAT_TEXTURE_CALLBACK:
        return "    vec4 uv = texture2D(sample1, p);\n"
               "    yuv.y = uv.r;\n"
               "    yuv.z = uv.a;\n";
    case RENDER_PIXEL_FORMAT_NV21:
        return "    vec4 uv = texture2D(sample1, p);\n"
               "    yuv.y = uv.a;\n"
               "    yuv.z = uv.r;\n";
    default:
        return nullptr;
    }
}

std::string functionSource(const panoInputSampling& s)
{
    std::string src = "uniform sampler2D u_Texture;\n";
    if (!s.direct)
        return src + "vec4 kvSample(vec2 tc) {\n    return texture2D(u_Texture, tc);\n}\n";
    // An input with no planes shows what an empty converted texture would.
    if (!inputSampling_directFormat(s.pixelFormat))
        return src + "vec4 kvSample(vec2 tc) {\n    return vec4(0.0);\n}\n";
    // The converter's coordinate transform: padding scale, then the flip.
    std::string p = "vec2(tc.x * " + literal(s.scaleX) + ", " + (s.flip ? "1.0 - tc.y" : "tc.y") + ")";
    if (s.pixelFormat == RENDER_PIXEL_FORMAT_RGBA) {
        src += "vec4 kvSample(vec2 tc) {\n    return texture2D(u_Texture, " + p + ")";
        return src + (s.swapRedBlue ? ".bgra;\n}\n" : ";\n}\n");
    }
    // Clamped as the converted texture would hold it.
    src += "uniform sampler2D sample1;\n"
           "vec4 kvSample(vec2 tc) {\n"
           "    vec2 p = " + p + ";\n"
           "    vec3 yuv;\n"
           "    yuv.x = texture2D(u_Texture, p).r;\n";
    // The converter pairs the chroma planes into one texture on unit 1.
    const bool uFirst = s.pixelFormat == RENDER_PIXEL_FORMAT_I420 || s.pixelFormat == RENDER_PIXEL_FORMAT_NV12;
    src += chromaFetch(uFirst ? RENDER_PIXEL_FORMAT_NV12 : RENDER_PIXEL_FORMAT_NV21);
    src += KV_BT601_TO_RGB;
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
