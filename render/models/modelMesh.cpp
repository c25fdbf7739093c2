// The mesh model: culled textured triangles from an OBJ file; the flat
// modes show the source picture like the equirectangular model.
#include "render/models/modelMesh.h"

#include <GL/glew.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/cvector.h"
#include "render/models/meshObj.h"
#include "render/models/modelCommon.h"

namespace {

const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "attribute vec3 a_Normal;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    v_TexCoordinate = a_TexCoordinate;\n"
    "    gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";

const GLsizei kStride = MESH_OBJ_VERTEX_BYTES;

// Attributes of the interleaved vertex records at `base` (an address, or 0
// for the bound buffer).
void meshAttributes(const panoRenderModel* model, uintptr_t base)
{
    // A record holds three position floats, two texture floats from byte 12 and three normal
    // floats from byte 20. The stride and these offsets must match what the OBJ reader writes.
    panomodel::stridedAttribute(model->positionLocation, 3, kStride, reinterpret_cast<const void*>(base));
    panomodel::stridedAttribute(model->texCoordLocation, 2, kStride, reinterpret_cast<const void*>(base + 12));
    panomodel::stridedAttribute(model->normalLocation, 3, kStride, reinterpret_cast<const void*>(base + 20));
}

// Forgets the mesh read from the file.
void dropMesh(panoRenderModel* model)
{
    // The count is cleared along with the arrays, because the draw and the upload use it to decide
    // whether there is a mesh.
    cvector_free(model->faces);
    model->faces = NULL;
    free(model->vertexData);
    model->vertexData = NULL;
    model->vertexCount = 0;
}

}  // namespace

extern "C" {

// Allocates only what the flat modes need; the mesh arrays come from modelMesh_loadObj.
bool modelMesh_allocate(panoRenderModel* model)
{
    model->quadFloatCount = PANO_QUAD_FLOATS;
    model->planeFloatCount = PANO_PLANE_FLOATS;
    model->texCoordFloatCount = PANO_TEXCOORD_FLOATS;
    model->textureCount = 1;
    model->texCoords[0] = panomodel::allocFloats(model->texCoordFloatCount);
    model->quadVertices = panomodel::allocFloats(model->quadFloatCount);
    model->planeVertices = panomodel::allocFloats(model->planeFloatCount);
    return model->texCoords[0] && model->quadVertices && model->planeVertices;
}

void modelMesh_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    if (!panomodel::buildTexturedProgram(model, kVertexShader, panomodel::kTexturedFragmentShader)) {
        // The shared builder knows nothing of the normal attribute, so its location is reset here
        // when there is no program.
        model->normalLocation = -1;
        return;
    }
    model->normalLocation = glGetAttribLocation(model->program, "a_Normal");
}

void modelMesh_initTexCoords(panoRenderModel* model)
{
    if (panomodel::hasGridArrays(model, 0))
        panomodel::fillPictureCoords(model->texCoords[0], model->offscreenOutput != 0);
}

void modelMesh_loadObj(panoRenderModel* model)
{
    if (!model)
        return;
    modelMesh_initTexCoords(model);
    // A second load replaces the first mesh.
    dropMesh(model);
    // Stays 0 unless the whole read succeeds. After a failure the model has no vertices and its
    // sphere modes draw nothing, while the flat modes still work.
    model->loaded = 0;

    // The path is copied as a full field and closed by hand, since the field may be filled to its
    // last byte without a terminator.
    char path[sizeof(model->calibration)];
    memcpy(path, model->calibration, sizeof(path));
    path[sizeof(path) - 1] = '\0';
    meshObjData data;
    bool opened = false;
    if (!meshObj_readFile(path, &data, &opened)) {
        // Only a file that could not be opened is reported; one that opened but was rejected gives
        // an empty mesh silently.
        if (!opened) {
            printf("Open Falied!");
            fflush(stdout);
        }
        return;  // an empty mesh
    }
    // The record takes over both arrays from the reader's result, and dropMesh frees them later.
    model->faces = data.faces;
    model->vertexData = data.vertexData;
    model->vertexCount = data.vertexCount;
    // The radius only grows: with 5 in the record, a mesh of radius 2 leaves it at 5, and one of
    // radius 8 raises it to 8.
    if (data.radius > model->modelRadius)
        model->modelRadius = data.radius;
    model->loaded = 1;
}

void modelMesh_draw(panoRenderModel* model, const float view[16])
{
    if (!model || !view)
        return;
    if (!panomodel::beginDraw(model, view) || model->positionLocation < 0 || model->texCoordLocation < 0)
        return;

    const panoViewModeRow& row = panomodel::viewRow(model);
    // Flat modes draw a strip without culling and leave here, so they work even when no mesh was
    // loaded.
    if (row.flat()) {
        int vertices = 0;
        const float* positions = panomodel::positionsFor(model, &vertices);
        const float* coords = row.rawPicture() ? panomodel::kQuadTexCoords : model->texCoords[0];
        panomodel::drawStrip(model, positions, vertices, coords);
        return;
    }

    if (!model->vertexData || model->vertexCount <= 0)
        return;
    // Culling is switched on for the mesh alone and off again below, so that strips drawn
    // afterwards do not lose triangles by their winding.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The attributes point straight into vertexData, so no array buffer may be bound here; with
    // one bound, GL would read the address as an offset.
    meshAttributes(model, reinterpret_cast<uintptr_t>(model->vertexData));
    glDrawArrays(GL_TRIANGLES, 0, model->vertexCount);
    panomodel::disableAttribute(model->positionLocation);
    panomodel::disableAttribute(model->texCoordLocation);
    panomodel::disableAttribute(model->normalLocation);
    glDisable(GL_CULL_FACE);
}

void modelMesh_initBuffers(panoRenderModel* model)
{
    // glGenVertexArrays is a function pointer loaded at run time, NULL where the driver lacks
    // vertex arrays; then nothing is uploaded and buffersReady is left as it was.
    if (!model || !model->vertexData || model->vertexCount <= 0 || !glGenVertexArrays)
        return;
    // Existing names are kept, so a call after another load uploads the new mesh into the same
    // objects.
    if (model->vertexArray == 0)
        glGenVertexArrays(1, &model->vertexArray);
    if (model->vertexBuffer == 0)
        glGenBuffers(1, &model->vertexBuffer);
    // The vertex array is bound first so that it records the attribute setup made below, and the
    // buffer before meshAttributes so that base 0 means its start.
    glBindVertexArray(model->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, model->vertexBuffer);
    // The count is widened before the multiplication, so the byte size of a large mesh does not
    // overflow an int.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(model->vertexCount) * kStride, model->vertexData,
                 GL_STATIC_DRAW);
    meshAttributes(model, 0);
    glBindVertexArray(0);
    // Unbound so that later draws can pass plain memory addresses again.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    model->buffersReady = 1;
}

// Needs the GL context current. Names and pointers are zeroed as they are freed, so the record can
// be loaded and uploaded again.
void modelMesh_release(panoRenderModel* model)
{
    if (!model)
        return;
    if (model->vertexArray != 0 && glDeleteVertexArrays)
        glDeleteVertexArrays(1, &model->vertexArray);
    model->vertexArray = 0;
    if (model->vertexBuffer != 0)
        glDeleteBuffers(1, &model->vertexBuffer);
    model->vertexBuffer = 0;
    dropMesh(model);
    model->buffersReady = 0;
}

}  // extern "C"
