// The cube model: each face a patch of the unit sphere with its own texture.
#include "render/models/modelCube.h"

#include <GL/glew.h>

#include <math.h>
#include <stdio.h>

#include "render/models/modelCommon.h"
#include "render/panoMatrix.h"

// Rows run +z, -z, +x, -x, +y, -y, and row f is the patch that textures[f] is drawn on, so this
// order is also the order of the six input pictures.
const float modelCube_faceCorners[CUBE_FACE_COUNT][4][3] = {
    {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
    {{1, 1, -1}, {1, 1, 1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}},
    {{1, 1, -1}, {-1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{1, -1, 1}, {-1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
};

namespace {

// One cell of the face grid, 1/80: the 81 steps of a row reach u = 1 at j = 80, and row 79 ends at
// v = 1. It has to change together with CUBE_GRID_ROWS and CUBE_GRID_STEPS.
const float kStep = 0.0125f;

}  // namespace

extern "C" {

// All six faces share one set of texture coordinates, so a single array is allocated for them.
// After a failure the arrays already obtained stay in the record.
bool modelCube_allocate(panoRenderModel* model)
{
    model->textureCount = CUBE_FACE_COUNT;
    model->sphereFloatCount = PANO_CUBE_FACE_FLOATS;
    model->texCoordFloatCount = PANO_CUBE_TEXCOORD_FLOATS;
    bool ok = true;
    for (int f = 0; f < CUBE_FACE_COUNT; ++f) {
        model->cubeFaces[f] = panomodel::allocFloats(model->sphereFloatCount);
        ok = ok && model->cubeFaces[f];
    }
    model->texCoords[0] = panomodel::allocFloats(model->texCoordFloatCount);
    return ok && model->texCoords[0];
}

void modelCube_initShader(panoRenderModel* model)
{
    if (model)
        panomodel::buildTexturedProgram(model, panomodel::kTexturedVertexShader, panomodel::kTexturedFragmentShader);
}

// Must run before modelCube_initVertexCoords, which reads these pairs back as positions on the
// face.
void modelCube_initTexCoords(panoRenderModel* model)
{
    if (!model || !model->texCoords[0] || model->texCoordFloatCount < PANO_CUBE_TEXCOORD_FLOATS)
        return;
    for (int i = 0; i < CUBE_GRID_ROWS; ++i) {
        // Odd rows run backwards so that the whole face is one strip. Row 0 ends at u = 1 with v 0
        // and 0.0125, row 1 starts at u = 1 with v 0.0125 and 0.025, and the triangles joining
        // them have no area.
        const bool even = (i % 2) == 0;
        for (int j = 0; j < CUBE_GRID_STEPS; ++j) {
            const float u = even ? j * kStep : 1.0f - j * kStep;
            float* t = model->texCoords[0] + (i * CUBE_GRID_STEPS + j) * 4;
            t[0] = u;
            t[1] = i * kStep;
            t[2] = u;
            t[3] = i * kStep + kStep;
        }
    }
}

void modelCube_initVertexCoords(panoRenderModel* model)
{
    if (!model || !model->texCoords[0] || model->texCoordFloatCount < PANO_CUBE_TEXCOORD_FLOATS ||
        model->sphereFloatCount < PANO_CUBE_FACE_FLOATS)
        return;
    for (int f = 0; f < CUBE_FACE_COUNT; ++f) {
        float* out = model->cubeFaces[f];
        if (!out)
            continue;
        const float(*c)[3] = modelCube_faceCorners[f];
        for (int n = 0; n < CUBE_FACE_VERTICES; ++n) {
            const float a = model->texCoords[0][2 * n];
            const float b = model->texCoords[0][2 * n + 1];
            float p[3];
            // Blends the four corners, first along u and then down v. On face 0, a = b = 0.5 gives
            // (0, 0, 1).
            for (int k = 0; k < 3; ++k) {
                const float top = (1.0f - a) * c[0][k] + a * c[1][k];
                const float bottom = (1.0f - a) * c[2][k] + a * c[3][k];
                p[k] = top * (1.0f - b) + bottom * b;
            }
            // Never zero, as one coordinate is 1 or -1 at all four corners of a face. Corner (1,
            // 1, 1) has length 1.732 and lands at 0.577 on each axis.
            const float length = panoMatrix_length(p[0], p[1], p[2]);
            for (int k = 0; k < 3; ++k)
                out[3 * n + k] = p[k] / length;
        }
    }
}

void modelCube_draw(panoRenderModel* model, const float view[16])
{
    if (!model || !view)
        return;
    if (!panomodel::beginDraw(model, view) || model->positionLocation < 0 || model->texCoordLocation < 0 ||
        !model->texCoords[0])
        return;
    glActiveTexture(GL_TEXTURE0);
    panomodel::attribute(model->texCoordLocation, 2, model->texCoords[0]);
    // Fewer textures than faces draws just the first faces; a larger count is cut to six.
    const int faces = model->textureCount < CUBE_FACE_COUNT ? model->textureCount : CUBE_FACE_COUNT;
    for (int f = 0; f < faces; ++f) {
        if (!model->cubeFaces[f])
            continue;
        glBindTexture(GL_TEXTURE_2D, model->textures[f]);
        panomodel::attribute(model->positionLocation, 3, model->cubeFaces[f]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, CUBE_FACE_VERTICES);
    }
    panomodel::disableAttribute(model->positionLocation);
    panomodel::disableAttribute(model->texCoordLocation);
}

}  // extern "C"
