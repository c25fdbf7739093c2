// The cube model: six face pictures, each its own input texture, drawn as
// patches of the unit sphere (a grid on each cube face pushed out onto the
// sphere). Source layout 0. GL thread only.
#pragma once

#include <stdbool.h>

#include "render/models/panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CUBE_FACE_COUNT = 6,
    CUBE_GRID_ROWS = 80,
    CUBE_GRID_STEPS = 81,
    CUBE_FACE_VERTICES = CUBE_GRID_ROWS * CUBE_GRID_STEPS * 2,  // 12960
};

// Corner k (0..3, at face coordinates (0,0), (1,0), (0,1), (1,1)) of face f.
extern const float modelCube_faceCorners[CUBE_FACE_COUNT][4][3];

// Face arrays and texture coordinates; false when memory runs out.
bool modelCube_allocate(panoRenderModel* model);

void modelCube_initShader(panoRenderModel* model);
void modelCube_initTexCoords(panoRenderModel* model);
void modelCube_initVertexCoords(panoRenderModel* model);
void modelCube_draw(panoRenderModel* model, const float view[16]);

#ifdef __cplusplus
}
#endif
