// Model records for the render-object tests that run without a GL context.
#pragma once

#include <cstdlib>

#include "render/models/panoRenderModel.h"

namespace kvrender {

// A model record as set-up would make it, minus the shader.
inline panoRenderModel* makeModel(int mode, int layout = PANO_SOURCE_LAYOUT_SPHERE)
{
    auto* m = static_cast<panoRenderModel*>(calloc(1, sizeof(panoRenderModel)));
    m->sourceLayout = layout;
    m->deviceModel = MODEL_DEVICE_SPHERE;
    m->textureWidth = 512;
    m->textureHeight = 256;
    panoRenderViewParam_setDefaults(&m->viewParam, mode, 0);
    m->quadFloatCount = PANO_QUAD_FLOATS;
    m->planeFloatCount = PANO_PLANE_FLOATS;
    m->sphereFloatCount = PANO_SPHERE_FLOATS;
    m->texCoordFloatCount = PANO_TEXCOORD_FLOATS;
    m->textureCount = 1;
    m->sphereVertices = static_cast<float*>(calloc(PANO_SPHERE_FLOATS, sizeof(float)));
    m->planeVertices = static_cast<float*>(calloc(PANO_PLANE_FLOATS, sizeof(float)));
    m->quadVertices = static_cast<float*>(calloc(PANO_QUAD_FLOATS, sizeof(float)));
    m->texCoords[0] = static_cast<float*>(calloc(PANO_TEXCOORD_FLOATS, sizeof(float)));
    m->nearPlane = 0.1f;
    return m;
}

}  // namespace kvrender
