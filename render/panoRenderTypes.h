// Records and codes shared by the render library and the player engine:
// the set-up and view records, the input record, the per-frame plane table,
// view modes and render pixel formats (device models and source layouts
// are the lens table's codes, in lens/lensCodes.h).
// Plain fixed-width records; GL-free.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "lens/lensCodes.h"
#include "platform/kv_colour.h"

#ifdef __cplusplus
extern "C" {
#endif

// View modes (panoRenderViewParam.viewMode).
enum {
    VIEW_MODE_PERS = 1,
    VIEW_MODE_FISHEYE = 2,
    VIEW_MODE_VR_SIDE_BY_SIDE = 3,
    VIEW_MODE_VR_TOP_BOTTOM = 4,
    VIEW_MODE_ORIGINAL = 5,
    VIEW_MODE_ORIGINAL_ZOOM = 6,
    VIEW_MODE_LITTLE_PLANET = 7,
    VIEW_MODE_CURVED = 8,
    VIEW_MODE_OUTSIDE = 9,
};

// Render pixel formats (panoRenderInput.pixelFormat, also PluginFrame).
// What each one means to the converter and the engine: renderPixelFormats.h.
enum {
    RENDER_PIXEL_FORMAT_RGBA = 0,
    RENDER_PIXEL_FORMAT_RGBA_ALT1 = 1,  // four bytes a pixel, no conversion program
    RENDER_PIXEL_FORMAT_RGBA_ALT2 = 2,
    RENDER_PIXEL_FORMAT_RGBA_ALT3 = 3,
    RENDER_PIXEL_FORMAT_RGB = 4,        // three bytes a pixel, no conversion program
    RENDER_PIXEL_FORMAT_RGB_ALT = 5,
    RENDER_PIXEL_FORMAT_I420 = 6,
    RENDER_PIXEL_FORMAT_YV12 = 7,
    RENDER_PIXEL_FORMAT_NV12 = 8,
    RENDER_PIXEL_FORMAT_NV21 = 9,
    RENDER_PIXEL_FORMAT_PACKED422 = 10,
    RENDER_PIXEL_FORMAT_RESERVED_11 = 11,  // accepted, nothing to draw
    RENDER_PIXEL_FORMAT_EXTERNAL_OES = 12,
    RENDER_PIXEL_FORMAT_RESERVED_13 = 13,
    RENDER_PIXEL_FORMAT_RESERVED_14 = 14,
    RENDER_PIXEL_FORMAT_TEXTURE_CALLBACK = 15,
};

enum {
    PANO_RENDER_CALIBRATION_SIZE = 2000,
    PANO_RENDER_MAX_INPUTS = 8,
    PANO_RENDER_PLANE_INPUTS = 6,
    PANO_RENDER_PLANE_SLOTS = 27,
};

typedef struct panoRenderInput {
    int32_t width;
    int32_t height;
    int32_t lineSize[3];    // bytes per row of planes 0-2
    int32_t reserved;
    int32_t pixelFormat;    // RENDER_PIXEL_FORMAT_*
} panoRenderInput;

typedef struct panoRenderRect {
    float x, y, width, height;  // fractions of the converted texture
} panoRenderRect;

typedef struct panoRenderSetupParam {
    int32_t rendererKind;   // 0-4; 0 and 1 add a GLES precision line to fragment shaders
    int32_t deviceModel;    // MODEL_DEVICE_*
    int32_t sourceLayout;   // PANO_SOURCE_LAYOUT_*
    char calibration[PANO_RENDER_CALIBRATION_SIZE];
    panoRenderInput inputs[PANO_RENDER_MAX_INPUTS];
    panoRenderRect textureRects[PANO_RENDER_MAX_INPUTS];
    int32_t inputCount;     // written by the engine, not read by the library
    int32_t textureWidths[PANO_RENDER_MAX_INPUTS];   // only [0] is used
    int32_t textureHeights[PANO_RENDER_MAX_INPUTS];
    float reserved0;
    float initialRoll;      // degrees
    float reserved1;
    float reserved2;
    uint8_t offscreenOutput;
    uint8_t lensFlip;
    uint8_t lensFlipAxis;
    uint8_t flipInput;
    uint8_t swapRedBlue;
    uint8_t noFade;
    uint8_t separateInputs;
    uint32_t externalTextures[PANO_RENDER_MAX_INPUTS];
    int32_t converterTag;
    // 0, 90, 180 or 270: the clockwise turn that shows the picture upright.
    // Only the equirectangular picture model turns it (a flat clip).
    int32_t inputRotation;
    // Matrix and range of YUV inputs: the conversion programs are built
    // for them at set-up.
    kv_colour colour;
} panoRenderSetupParam;

typedef struct panoRenderViewParam {
    uint32_t returnFramebuffer;
    float yaw;
    float yawMin, yawMax;
    float pitch;
    float pitchMin, pitchMax;
    float vrFovMax;
    float eyeYawOffset;     // radians
    float fov;
    float persFov, persFovMin, persFovMax;
    float curvedFov, curvedFovMin, curvedFovMax;
    float planetFov, planetFovMax, planetFovMin;     // default, max, min
    float fisheyeFov, fisheyeFovMax, fisheyeFovMin;  // default, max, min
    float zoom, zoomMax, zoomMin;
    int32_t reserved;
    int32_t viewMode;
    uint8_t fovUnlimited;
} panoRenderViewParam;

// Plane pointers of the newest frame of each input, handed to every draw.
typedef struct panoRenderPlaneTable {
    uint8_t* planes[PANO_RENDER_PLANE_INPUTS][PANO_RENDER_PLANE_SLOTS];
} panoRenderPlaneTable;

// Fills a view record with the engine's defaults for the starting view mode
// and sets fov: fixedFov when it is not 0, else the default of the mode.
void panoRenderViewParam_setDefaults(panoRenderViewParam* view, int viewMode, float fixedFov);
// The starting field of view of a view record for its viewMode.
float panoRenderViewParam_initialFov(const panoRenderViewParam* view, float fixedFov);

#ifdef __cplusplus
}
#endif
