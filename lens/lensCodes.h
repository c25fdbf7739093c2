// The codes the lens table is keyed on: render device models and source
// layouts, and the export's lens layout codes. Stored in set-up records and
// camera files or passed between programs, so the values are fixed.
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

// Lens layout codes of an export: the converter's layout argument and the
// in-process stitcher's view mode carry them (lensModelKind_layoutCode).
enum {
    LENS_LAYOUT_CODE_ONE_LENS = 0,
    LENS_LAYOUT_CODE_TWO_LENSES = 1,
    LENS_LAYOUT_CODE_FOUR_LENSES = 2,
    LENS_LAYOUT_CODE_NONE = 3,
};

#ifdef __cplusplus
}
#endif
