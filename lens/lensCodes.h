// The codes the lens table is keyed on: render device models and source
// layouts. Stored in set-up records and camera files, so the values are fixed.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Render device models (panoRenderSetupParam.deviceModel).
enum {
    MODEL_DEVICE_SPHERE = 0,
    MODEL_DEVICE_SPHERE_FISHEYE_ALT = 1,
    MODEL_DEVICE_SPHERE_FISHEYE = 11,
    MODEL_DEVICE_SPHERE_DUAL_ALT = 2000,
    MODEL_DEVICE_SPHERE_DUAL = 2002,
    MODEL_DEVICE_SPHERE_Tesk3D = 2005,
    MODEL_DEVICE_SPHERE_KAVO_Q6 = 4001,
    MODEL_DEVICE_SPHERE_KAVO_Q6_ALT = 4003,
};

// Source layouts (panoRenderSetupParam.sourceLayout).
enum {
    PANO_SOURCE_LAYOUT_CUBE = 0,
    PANO_SOURCE_LAYOUT_SPHERE = 1,
    PANO_SOURCE_LAYOUT_SPHERE_ALT = 2,
    PANO_SOURCE_LAYOUT_MESH = 3,
};

#ifdef __cplusplus
}
#endif
