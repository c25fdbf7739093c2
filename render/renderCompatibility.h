// Input converter: turns each decoded frame, whatever its pixel format, into
// one RGBA texture that the render models sample. GL thread only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "render/panoRenderTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Binds the textures of one input for the conversion (pixel format 15).
typedef void (*renderCompatibilityTextureCallback)(void* user, int inputIndex);

typedef struct renderCompatibilitySetup {
    uint32_t returnFramebuffer;
    panoRenderInput inputs[PANO_RENDER_MAX_INPUTS];
    int32_t convertCount;   // 6 cube, 4 four-lens, else 1
    uint8_t flipInput;
    uint8_t swapRedBlue;
    uint8_t separateInputs;
    int32_t sharedTexture;  // 1 when several inputs go into one texture
    int32_t textureWidths[PANO_RENDER_MAX_INPUTS];
    int32_t textureHeights[PANO_RENDER_MAX_INPUTS];
    panoRenderRect textureRects[PANO_RENDER_MAX_INPUTS];
    uint32_t externalTextures[PANO_RENDER_MAX_INPUTS];
    int32_t converterTag;
    kv_colour colour;  // of YUV inputs
} renderCompatibilitySetup;

typedef struct renderCompatibilityResult {
    uint32_t textures[PANO_RENDER_MAX_INPUTS];
    int32_t textureCount;
    uint32_t framebuffer;
    uint32_t returnFramebuffer;
    int32_t width, height;
} renderCompatibilityResult;

typedef struct renderCompatibilityInputTexture {
    int32_t external;
    uint32_t planeTextures[3];
    int32_t planeWidths[3];
    int32_t planeHeights[3];
    int32_t internalFormats[3];
    int32_t formats[3];
    int32_t types[3];
    int32_t planeCount;
    // Pixels per source row of each plane (0: rows are planeWidths long).
    int32_t rowLengths[3];
    uint8_t ownsTextures;
    // Both chroma planes at 16 bits in one luminance-alpha texture
    // (renderCompatibility_pairChroma): plane 1 in luminance, plane 2 (or the
    // second byte of an interleaved plane) in alpha; its texels stay between
    // frames so a missing plane pointer keeps its half.
    uint32_t chromaPair;
    uint16_t* chromaTexels;
} renderCompatibilityInputTexture;

typedef struct renderCompatibilityShader {
    uint32_t program;
    int32_t positionLocation, texCoordLocation;
    int32_t sample0Location, sample1Location, sample2Location;
    int32_t xformLocation, isRenderBgraLocation;
    panoRenderInput inputs[PANO_RENDER_MAX_INPUTS];
    int32_t sharedInputs;
    panoRenderRect textureRects[PANO_RENDER_MAX_INPUTS];
    int32_t textureWidths[PANO_RENDER_MAX_INPUTS];
    int32_t textureHeights[PANO_RENDER_MAX_INPUTS];
    uint32_t planeTextures[PANO_RENDER_MAX_INPUTS][3];
    int32_t shaderInputCount;
    uint8_t flipInput;
    uint8_t swapRedBlue;
    uint8_t hasExternal;
    int32_t rendererKind;
} renderCompatibilityShader;

// Widens chroma pairs on a thread of its own (renderCompatibility.cpp).
struct renderCompatibilityChromaFiller;

typedef struct renderCompatibility {
    uint32_t textures[PANO_RENDER_MAX_INPUTS];
    uint32_t framebuffer;
    int32_t textureCount;
    renderCompatibilityShader* shader;
    uint32_t spareFramebuffer, spareRenderbuffer;
    int32_t inputCount;
    renderCompatibilitySetup setupCopy;
    renderCompatibilityInputTexture inputTextures[PANO_RENDER_MAX_INPUTS];
    int32_t rendererKind;
    float xforms[PANO_RENDER_MAX_INPUTS][16];
    renderCompatibilityTextureCallback textureCallback;
    void* textureCallbackUser;
    struct renderCompatibilityChromaFiller* chromaFiller;
} renderCompatibility;

renderCompatibility* renderCompatibility_create(int rendererKind);
bool renderCompatibility_setup(renderCompatibility* converter, const renderCompatibilitySetup* setup,
                               renderCompatibilityResult* out);
bool renderCompatibility_initFbo(renderCompatibility* converter, const renderCompatibilitySetup* setup);
void renderCompatibility_draw(renderCompatibility* converter, const panoRenderPlaneTable* planes);
// Uploads the planes of a new frame without converting it: for models that
// sample the planes themselves (inputSampling.h).
void renderCompatibility_upload(renderCompatibility* converter, const panoRenderPlaneTable* planes);
// Gives each YUV input one 16-bit chroma texture holding both chroma planes:
// a model that filters chroma itself amplifies its rounding (up to 2x in
// blue), which the 8-bit converted texture never showed, and one fetch
// reads both planes. Uploads then fill it instead of the chroma planes.
void renderCompatibility_pairChroma(renderCompatibility* converter);
// Binds the plane textures of an input on units 0-2, or its luma plane and
// chroma pair on units 0 and 1 (unit 0 selected after).
void renderCompatibility_bindPlanes(const renderCompatibility* converter, int input);
void renderCompatibility_setTextureCallback(renderCompatibility* converter, void* user,
                                            const renderCompatibilityTextureCallback* callback);
void renderCompatibility_setFramebuffer(renderCompatibility* converter, uint32_t framebuffer);
void renderCompatibility_free(renderCompatibility* converter);

// Program of two sources built with the shared compile and link steps, or 0.
uint32_t renderCompatibility_createProgram(const char* vertexSource, const char* fragmentSource);

// Horizontal texture-coordinate scale that hides the padding columns of a
// plane of `textureWidth` pixels holding `width` picture pixels.
float renderCompatibility_paddingScale(int pixelFormat, int width, int textureWidth);

#ifdef __cplusplus
}
#endif
