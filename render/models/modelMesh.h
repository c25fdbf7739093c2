// The mesh model: the source picture on a textured mesh read from an OBJ
// file (source layout 3). The file's path travels in the model record's
// `calibration` field. GL thread only.
#pragma once

#include <stdbool.h>

#include "render/models/panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

// The flat-mode arrays; false when memory runs out. A missing or rejected
// OBJ file still gives a model, with no triangles.
bool modelMesh_allocate(panoRenderModel* model);

void modelMesh_initShader(panoRenderModel* model);
// The flat-mode coordinates, then the OBJ file: vertexData, faces, modelRadius.
void modelMesh_loadObj(panoRenderModel* model);
void modelMesh_initTexCoords(panoRenderModel* model);
void modelMesh_draw(panoRenderModel* model, const float view[16]);
// Frees the mesh's GL objects and memory.
void modelMesh_release(panoRenderModel* model);
// Uploads vertexData into a vertex array and buffer.
void modelMesh_initBuffers(panoRenderModel* model);

#ifdef __cplusplus
}
#endif
