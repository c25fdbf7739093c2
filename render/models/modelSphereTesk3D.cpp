// Stereo pair: one picture holding a 2:1 panorama per eye, one above the
// other (square picture) or side by side (4:1 picture). The two-eye view
// modes draw each eye with its own coordinates; every other mode shows the
// left eye.
#include <GL/glew.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "render/models/modelCommon.h"
#include "render/models/panoLensModels.h"

namespace {

// Tolerance in pixels of the square and 4:1 tests.
const int kLayoutSlack = 10;

}  // namespace

extern "C" {

// The square test runs first, so a tiny picture that passes both counts as top-bottom. 3840 x 3840
// is top-bottom, 7680 x 1920 side by side, and 3840 x 1920 neither. The second test compares four
// times the height, so the height itself may be off by only 2 pixels.
panoStereoLayout modelSphereTesk3D_layout(int textureWidth, int textureHeight)
{
    if (abs(textureHeight - textureWidth) <= kLayoutSlack)
        return PANO_STEREO_TOP_BOTTOM;
    if (abs(4 * textureHeight - textureWidth) <= kLayoutSlack)
        return PANO_STEREO_SIDE_BY_SIDE;
    return PANO_STEREO_WHOLE;
}

void modelSphereTesk3D_initShader(panoRenderModel* model)
{
    if (model)
        panomodel::buildTexturedProgram(model, panomodel::kTexturedVertexShader, panomodel::kTexturedFragmentShader);
}

void modelSphereTesk3D_initVertexCoords(panoRenderModel* model)
{
    model_initSphereVertices(model);
}

// Writes both eyes in one pass over the strip; without both arrays neither is touched.
void modelSphereTesk3D_initTexCoordsTopBottom(panoRenderModel* model)
{
    if (!panomodel::hasGridArrays(model, 0) || !panomodel::hasGridArrays(model, 2))
        return;
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            // Odd bands run backwards, so each starts at the edge where the band before it ended,
            // matching the vertex order of model_initSphereVertices.
            const float u = even ? j / 160.0f : 1.0f - j / 160.0f;
            const float upper = i * 0.5f / 80.0f;
            // 0.00625 is one band of half the picture, 0.5 / 80. Band 79 runs from 0.49375 to 0.5,
            // exactly where the right eye's half begins.
            const float lower = upper + 0.00625f;
            // Each step holds two vertices, upper then lower, with two floats apiece.
            const int at = (i * PANO_GRID_STEPS + j) * 4;
            float* left = model->texCoords[0] + at;
            float* right = model->texCoords[2] + at;
            left[0] = u;
            left[1] = upper;
            left[2] = u;
            left[3] = lower;
            right[0] = u;
            right[1] = upper + 0.5f;
            right[2] = u;
            right[3] = lower + 0.5f;
        }
    }
}

// Here u is halved and v spans the full height: at step 80 the left eye samples u 0.25 and the
// right eye 0.75.
void modelSphereTesk3D_initTexCoordsSideBySide(panoRenderModel* model)
{
    if (!panomodel::hasGridArrays(model, 0) || !panomodel::hasGridArrays(model, 2))
        return;
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            const float u = even ? j * 0.5f / 160.0f : 0.5f - j * 0.5f / 160.0f;
            const float upper = i / 80.0f;
            const float lower = i / 80.0f + 0.0125f;
            const int at = (i * PANO_GRID_STEPS + j) * 4;
            float* left = model->texCoords[0] + at;
            float* right = model->texCoords[2] + at;
            left[0] = u;
            left[1] = upper;
            left[2] = u;
            left[3] = lower;
            right[0] = u + 0.5f;
            right[1] = upper;
            right[2] = u + 0.5f;
            right[3] = lower;
        }
    }
}

void modelSphereTesk3D_initTexCoordsWhole(panoRenderModel* model)
{
    if (panomodel::hasGridArrays(model, 0))
        panomodel::fillPictureCoords(model->texCoords[0], false);
}

void modelSphereTesk3D_initTexCoords(panoRenderModel* model)
{
    if (!model)
        return;
    // The layout is judged from the texture size alone, so that has to be in the record before
    // this runs.
    switch (modelSphereTesk3D_layout(model->textureWidth, model->textureHeight)) {
    case PANO_STEREO_TOP_BOTTOM:
        modelSphereTesk3D_initTexCoordsTopBottom(model);
        break;
    case PANO_STEREO_SIDE_BY_SIDE:
        modelSphereTesk3D_initTexCoordsSideBySide(model);
        break;
    default:
        // Not a stereo layout: show the whole picture to both eyes rather
        // than one texel everywhere.
        printf("modelSphereTesk3D: %d x %d is neither square nor 4:1, showing the whole picture\n",
               model->textureWidth, model->textureHeight);
        modelSphereTesk3D_initTexCoordsWhole(model);
        // The two-eye modes read set 2 for the right eye, so it needs the same coordinates; the
        // copy must follow the fill of set 0.
        if (panomodel::hasGridArrays(model, 2))
            memcpy(model->texCoords[2], model->texCoords[0], sizeof(float) * PANO_TEXCOORD_FLOATS);
        break;
    }
}

void modelSphereTesk3D_draw(panoRenderModel* model, const float view[16], int eye)
{
    if (!model || !view)
        return;
    if (!panomodel::beginDraw(model, view))
        return;
    int vertices = 0;
    const float* positions = panomodel::positionsFor(model, &vertices);
    const panoViewModeRow& row = panomodel::viewRow(model);
    // Single-view modes keep this choice whatever eye is passed.
    const float* coords = model->texCoords[0];
    // The raw picture is tested before the two-eye modes because its quad needs quad coordinates,
    // not the strip's.
    if (row.rawPicture()) {
        coords = panomodel::kQuadTexCoords;
    } else if (row.twoEyes()) {
        // An eye other than 0 or 1 selects no coordinates.
        coords = eye == 0 ? model->texCoords[0] : (eye == 1 ? model->texCoords[2] : NULL);
    }
    panomodel::drawStrip(model, positions, vertices, coords);
}

}  // extern "C"
