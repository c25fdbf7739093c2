// One row per render pixel format: which textures the converter makes for
// an input and how it fills them, how the fragment programs read them, and
// whether the engine sets a medium of the format up as it is. Everything
// that acts on a format reads its row here. The codes are an interface
// (panoRenderInput.pixelFormat, PluginFrame): rows stay in code order.
#pragma once

#include <stdint.h>

#include <GL/glew.h>

#include "render/panoRenderTypes.h"

namespace kvpixel {

// Where the converter takes an input's picture from.
enum class PlaneSource : uint8_t {
    kNone,          // nowhere: nothing is uploaded or drawn
    kUpload,        // plane textures it makes and fills from the plane table
    kNoUploadPath,  // a plane it has no upload path for: not drawn
    kExternalOes,   // an external texture, which desktop OpenGL cannot sample
    kCallback,      // two textures (Y, interleaved chroma) the host binds through the texture callback
};

// The width of plane 0's texture.
enum class TextureWidth : uint8_t {
    kNone,          // no texture
    kPicture,       // the picture's width
    kLineSize,      // the line size (the picture's width when none is given): rows upload as they are
    kHalfLineSize,  // half the line size
};

// What the converter's fragment program (and a model sampling the planes
// itself) does with the textures.
enum class Fragment : uint8_t {
    kNone,  // no program: nothing is converted
    kCopy,  // sample0 as it is
    kYuv,   // luma from sample0, chroma by the row's chromaFetch, to RGB with the input's matrix and range
};

// GLSL reading `yuv.y` (U) and `yuv.z` (V) at `p`: from two luminance planes
// on sample1 and sample2, or from one luminance-alpha plane on sample1.
inline constexpr const char* kFetchPlanesUV =
    "    yuv.y = texture2D(sample1, p).r;\n"
    "    yuv.z = texture2D(sample2, p).r;\n";
inline constexpr const char* kFetchPlanesVU =
    "    yuv.z = texture2D(sample1, p).r;\n"
    "    yuv.y = texture2D(sample2, p).r;\n";
inline constexpr const char* kFetchPairUV =
    "    vec4 uv = texture2D(sample1, p);\n"
    "    yuv.y = uv.r;\n"
    "    yuv.z = uv.a;\n";
inline constexpr const char* kFetchPairVU =
    "    vec4 uv = texture2D(sample1, p);\n"
    "    yuv.y = uv.a;\n"
    "    yuv.z = uv.r;\n";

struct Format {
    int32_t code;
    const char* name;           // as log lines name it
    bool engineAsIs;            // the engine sets a medium up in this format; it turns other codes into I420
    PlaneSource source;
    TextureWidth textureWidth;
    uint8_t planeCount;         // plane textures of an input (made by the converter for kUpload)
    GLenum planeFormats[3];     // internal format and format of each made plane; unsigned bytes
    uint8_t texelBytes[3];      // bytes of one texel of each plane
    uint8_t chromaDivisor;      // planes 1 and 2 at 1/n of plane 0's width and height
    bool threeDecimalScale;     // the padding scale is cut to three decimals, keeping chroma padding out
    bool vBeforeU;              // the chroma planes (or bytes) hold V first
    Fragment fragment;
    const char* chromaFetch;    // kYuv only
};

// clang-format off
inline constexpr Format kFormats[] = {
    // code                                  name                    as is  source                      width                     planes formats                                           bytes      div  3dec   vu     fragment          chroma fetch
    {RENDER_PIXEL_FORMAT_RGBA,             "RGBA",                 true,  PlaneSource::kUpload,       TextureWidth::kPicture,      1, {GL_RGBA, 0, 0},                                   {4, 0, 0}, 1, false, false, Fragment::kCopy, nullptr},
    {RENDER_PIXEL_FORMAT_RGBA_ALT1,        "four-byte",            false, PlaneSource::kUpload,       TextureWidth::kPicture,      1, {GL_RGBA, 0, 0},                                   {4, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RGBA_ALT2,        "four-byte",            false, PlaneSource::kUpload,       TextureWidth::kPicture,      1, {GL_RGBA, 0, 0},                                   {4, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RGBA_ALT3,        "four-byte",            false, PlaneSource::kUpload,       TextureWidth::kPicture,      1, {GL_RGBA, 0, 0},                                   {4, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RGB,              "RGB",                  true,  PlaneSource::kUpload,       TextureWidth::kPicture,      1, {GL_RGB, 0, 0},                                    {3, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RGB_ALT,          "three-byte",           false, PlaneSource::kUpload,       TextureWidth::kPicture,      1, {GL_RGB, 0, 0},                                    {3, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_I420,             "I420",                 true,  PlaneSource::kUpload,       TextureWidth::kLineSize,     3, {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},        {1, 1, 1}, 2, true,  false, Fragment::kYuv,  kFetchPlanesUV},
    {RENDER_PIXEL_FORMAT_YV12,             "YV12",                 false, PlaneSource::kUpload,       TextureWidth::kLineSize,     3, {GL_LUMINANCE, GL_LUMINANCE, GL_LUMINANCE},        {1, 1, 1}, 2, false, true,  Fragment::kYuv,  kFetchPlanesVU},
    {RENDER_PIXEL_FORMAT_NV12,             "NV12",                 true,  PlaneSource::kUpload,       TextureWidth::kLineSize,     2, {GL_LUMINANCE, GL_LUMINANCE_ALPHA, 0},             {1, 2, 0}, 2, false, false, Fragment::kYuv,  kFetchPairUV},
    {RENDER_PIXEL_FORMAT_NV21,             "NV21",                 false, PlaneSource::kUpload,       TextureWidth::kLineSize,     2, {GL_LUMINANCE, GL_LUMINANCE_ALPHA, 0},             {1, 2, 0}, 2, false, true,  Fragment::kYuv,  kFetchPairVU},
    {RENDER_PIXEL_FORMAT_PACKED422,        "packed 4:2:2",         true,  PlaneSource::kNoUploadPath, TextureWidth::kHalfLineSize, 0, {0, 0, 0},                                         {0, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RESERVED_11,      "reserved",             true,  PlaneSource::kNone,         TextureWidth::kNone,         0, {0, 0, 0},                                         {0, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_EXTERNAL_OES,     "external OES texture", true,  PlaneSource::kExternalOes,  TextureWidth::kNone,         0, {0, 0, 0},                                         {0, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RESERVED_13,      "reserved",             true,  PlaneSource::kNone,         TextureWidth::kNone,         0, {0, 0, 0},                                         {0, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_RESERVED_14,      "reserved",             true,  PlaneSource::kNone,         TextureWidth::kNone,         0, {0, 0, 0},                                         {0, 0, 0}, 1, false, false, Fragment::kNone, nullptr},
    {RENDER_PIXEL_FORMAT_TEXTURE_CALLBACK, "texture callback",     true,  PlaneSource::kCallback,     TextureWidth::kPicture,      2, {0, 0, 0},                                         {0, 0, 0}, 1, true,  false, Fragment::kYuv,  kFetchPairUV},
};
// clang-format on

// Any code without a row: nothing is made, drawn or passed on by the engine.
inline constexpr Format kUnknownFormat = {-1,    "unknown", false, PlaneSource::kNone, TextureWidth::kNone, 0, {0, 0, 0},
                                          {0, 0, 0}, 1,       false, false, Fragment::kNone, nullptr};

inline constexpr int kFormatCount = static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0]));

constexpr bool rowsInCodeOrder()
{
    for (int i = 0; i < kFormatCount; ++i) {
        if (kFormats[i].code != i)
            return false;
    }
    return true;
}
static_assert(rowsInCodeOrder(), "row i describes code i");

constexpr const Format& find(int code)
{
    return code >= 0 && code < kFormatCount ? kFormats[code] : kUnknownFormat;
}

// The converter's own planes of a format with a fragment program: a model
// can sample them without the conversion (RGBA and the planar YUV formats).
constexpr bool samplesDirectly(const Format& f)
{
    return f.source == PlaneSource::kUpload && f.fragment != Fragment::kNone;
}

// YUV in planes of the converter's own (whose chroma it can pair).
constexpr bool yuvPlanes(const Format& f)
{
    return f.source == PlaneSource::kUpload && f.fragment == Fragment::kYuv;
}

}  // namespace kvpixel
