// The lens models: one fisheye lens, two fisheye lenses blended at a seam,
// and the stereo pair. Each fills the shared model record (panoRenderModel)
// with its program, vertices and texture coordinates; GL thread only.
#pragma once

#include <stdbool.h>

#include "lens/lensGrid.h"
#include "render/models/modelCalibration.h"
#include "lens/panoCalibration.h"
#include "render/models/panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

// One fisheye lens; the calibration parsers are in modelCalibration.h, the
// device models that use each model in lensModels.h.
void modelSphereFisheye_initShader(panoRenderModel* model);
void modelSphereFisheye_initVertexCoords(panoRenderModel* model);
void modelSphereFisheye_initTexCoords(panoRenderModel* model);
// Lens-grid point (column, row) projected into the lens picture, texture pixels.
void modelSphereFisheye_lensPoint(const panoRenderModel* model, int column, int row, const panoLens* lens,
                                  lensGridPoint* point, float out[2]);
float modelSphereFisheye_radialPolynomial(float r, const panoLens* lens);
// Edge of the black mask in object-space y for the current view mode.
float modelSphereFisheye_maskLimit(const panoRenderModel* model);
void modelSphereFisheye_draw(panoRenderModel* model, const float view[16]);

// Two lenses in one picture.
void modelSphereDual_initShader(panoRenderModel* model);
void modelSphereDual_initVertexCoords(panoRenderModel* model);
// Fills texCoords[0] (lens 0) and texCoords[1] (lens 1).
void modelSphereDual_initTexCoords(panoRenderModel* model);
void modelSphereDual_lensPoint(const panoRenderModel* model, int column, int row, panoLens lens,
                               lensGridPoint* point, float out[2]);
float modelSphereDual_radialPolynomial(float r, const panoLens* lens);
void modelSphereDual_draw(panoRenderModel* model, const float view[16]);

// Stereo pair: two equirectangular panoramas one above
// the other (square picture) or side by side (4:1 picture).
typedef enum panoStereoLayout {
    PANO_STEREO_WHOLE = 0,       // neither: the whole picture for both eyes
    PANO_STEREO_TOP_BOTTOM = 1,
    PANO_STEREO_SIDE_BY_SIDE = 2,
} panoStereoLayout;

panoStereoLayout modelSphereTesk3D_layout(int textureWidth, int textureHeight);
void modelSphereTesk3D_initShader(panoRenderModel* model);
void modelSphereTesk3D_initVertexCoords(panoRenderModel* model);
// Left eye into texCoords[0], right eye into texCoords[2].
void modelSphereTesk3D_initTexCoords(panoRenderModel* model);
void modelSphereTesk3D_initTexCoordsTopBottom(panoRenderModel* model);
void modelSphereTesk3D_initTexCoordsSideBySide(panoRenderModel* model);
// The plain equirectangular set of the whole picture into texCoords[0].
void modelSphereTesk3D_initTexCoordsWhole(panoRenderModel* model);
// eye: 0 left or single view, 1 right.
void modelSphereTesk3D_draw(panoRenderModel* model, const float view[16], int eye);

#ifdef __cplusplus
}
#endif
