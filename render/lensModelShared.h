// Helpers shared by the lens models' sources (not part of the library API).
#pragma once

#include <GL/glew.h>

#include "panoCalibration.h"
#include "panoRenderModel.h"

namespace panolens {

// The lens fields of a model record as the calibration parsers see them.
inline panoCalibration calibrationOf(const panoRenderModel* model)
{
    panoCalibration cal = {};
    cal.lensType = model->lensType;
    cal.textureWidth = model->textureWidth;
    cal.textureHeight = model->textureHeight;
    cal.calibWidth = model->calibWidth;
    cal.calibHeight = model->calibHeight;
    cal.lensFov = model->lensFov;
    cal.blendFov = model->blendFov;
    for (int i = 0; i < 4; ++i)
        cal.lenses[i] = model->lenses[i];
    return cal;
}

// Texture coordinates of the letter-boxed quad: first picture row at the top.
const float kQuadTexCoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

inline bool hasGridArrays(const panoRenderModel* model, int set)
{
    return model && model->texCoords[set] && model->texCoordFloatCount >= PANO_TEXCOORD_FLOATS;
}

// Geometry of the current view mode: the quad in mode 5, the plane in mode 6,
// the sphere otherwise. Vertex count 0 when the array is missing.
inline const float* positionsFor(const panoRenderModel* model, int* vertices)
{
    switch (model->viewParam.viewMode) {
    case VIEW_MODE_ORIGINAL:
        *vertices = model->quadVertices ? model->quadFloatCount / 3 : 0;
        return model->quadVertices;
    case VIEW_MODE_ORIGINAL_ZOOM:
        *vertices = model->planeVertices ? model->planeFloatCount / 3 : 0;
        return model->planeVertices;
    default:
        *vertices = model->sphereVertices ? model->sphereFloatCount / 3 : 0;
        return model->sphereVertices;
    }
}

// Points a float attribute at a client array; a missing location is skipped.
inline void attribute(GLint location, int size, const float* data)
{
    if (location < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, 0, data);
}

inline void disableAttribute(GLint location)
{
    if (location >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
}

}  // namespace panolens
