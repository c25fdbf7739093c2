// The four-lens model (both four-lens rows of lensModels.h): four fisheye image
// circles, one per quadrant of a 2 x 2 picture, blended per fragment by
// four weight maps in equirectangular layout. GL thread only.
#pragma once

#include "lens/lensGrid.h"
#include "lens/panoCalibration.h"
#include "render/models/panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

void modelSphereq6_printSizeRatio(const panoRenderModel* model);
void modelSphereq6_initShader(panoRenderModel* model);
void modelSphereq6_initVertexCoords(panoRenderModel* model);
// The four lens sets (texCoords[0], [2], [3], [4]) and weightCoords;
// nothing when lens 0 has no field of view.
void modelSphereq6_initTexCoords(panoRenderModel* model);
// Lens-grid point (column, row) projected through `lens`, texture pixels.
void modelSphereq6_lensPoint(const panoRenderModel* model, int column, int row, const panoLens* lens,
                             lensGridPoint* point, float out[2]);
float modelSphereq6_radialPolynomial(float r, const panoLens* lens);
void modelSphereq6_draw(panoRenderModel* model, const float view[16]);
void modelSphereq6_releaseWeightCoords(panoRenderModel* model);

// A two-dimensional shear and its inverse.
void modelSphereq6_shear(float a, float b, float c, float d, float out[2]);
void modelSphereq6_unshear(float a, float b, float c, float d, float out[2]);

#ifdef __cplusplus
}
#endif
