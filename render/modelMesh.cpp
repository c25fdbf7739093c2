// The mesh model: culled textured triangles from an OBJ file; the flat
// modes show the source picture like the equirectangular model.
#include "modelMesh.h"

#include <GL/glew.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cvector.h"
#include "meshObj.h"
#include "panoMatrix.h"
#include "shaderUtils.h"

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

const char* kFragmentShader =
    "uniform sampler2D u_Texture;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(u_Texture, v_TexCoordinate);\n"
    "}\n";

// First row of the picture at the top of the quad.
const float kQuadTexCoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

// Bytes from one mesh vertex to the next: 8 floats of 4 bytes, 32 in total.
const GLsizei kStride = MESH_OBJ_VERTEX_BYTES;

// The zeroed block comes from calloc, so it must be given back with free. Null means out of
// memory.
float* allocFloats(int count)
{
    return static_cast<float*>(calloc(static_cast<size_t>(count), sizeof(float)));
}

// Describes one float attribute to GL. With no array buffer bound, data is an address in client
// memory, as in modelMesh_draw; with one bound it is a byte offset, as in modelMesh_initBuffers.
void pointAttribute(GLint location, int size, GLsizei stride, const void* data)
{
    // GL reports -1 for an attribute the linked program doesn't use. Cast to unsigned it would
    // become a huge index and raise a GL error.
    if (location < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, stride, data);
}

void disableAttribute(GLint location)
{
    if (location >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
}

}  // namespace

extern "C" {

// Needs a current GL context, since the shader is built here. Null comes back for missing
// arguments or lack of memory; a failed shader or OBJ file still yields a model, with program 0 or
// without a mesh.
panoRenderModel* modelMesh_create(const panoRenderSource* source, const panoRenderViewParam* view)
{
    if (!source || !view)
        return NULL;
    panoRenderModel* model = static_cast<panoRenderModel*>(calloc(1, sizeof(panoRenderModel)));
    if (!model)
        return NULL;
    panoRenderModel_applySource(model, source);
    model->viewParam = *view;
    model->quadFloatCount = PANO_QUAD_FLOATS;
    model->planeFloatCount = PANO_PLANE_FLOATS;
    model->texCoordFloatCount = PANO_TEXCOORD_FLOATS;
    model->textureCount = 1;
    model->texCoords[0] = allocFloats(model->texCoordFloatCount);
    model->quadVertices = allocFloats(model->quadFloatCount);
    model->planeVertices = allocFloats(model->planeFloatCount);
    // The record was zeroed by calloc, so an array that failed or was not reached is a null
    // pointer when the half-built model is freed.
    if (!model->texCoords[0] || !model->quadVertices || !model->planeVertices) {
        printf("modelMesh_create: out of memory\n");
        panoRenderModel_free(model);
        return NULL;
    }
    modelMesh_initShader(model);
    modelMesh_loadObj(model);
    // Has to follow modelMesh_loadObj, which may raise modelRadius. A radius of 2 puts the eye at
    // z = -3.
    model->eyeZ = -1.5f * model->modelRadius;
    return model;
}

void modelMesh_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    model->program = createProgram(kVertexShader, kFragmentShader);
    // Attribute location 0 is valid, so the zeroes left by calloc can't stand for "none"; -1 makes
    // the draw code turn back.
    if (model->program == 0) {
        model->mvpLocation = model->positionLocation = -1;
        model->textureLocation = model->texCoordLocation = model->normalLocation = -1;
        return;
    }
    glUseProgram(model->program);
    model->mvpLocation = glGetUniformLocation(model->program, "u_MVPMatrix");
    model->positionLocation = glGetAttribLocation(model->program, "a_Position");
    model->textureLocation = glGetUniformLocation(model->program, "u_Texture");
    model->texCoordLocation = glGetAttribLocation(model->program, "a_TexCoordinate");
    model->normalLocation = glGetAttribLocation(model->program, "a_Normal");
}

// Writes the grid as one triangle strip. Even bands run left to right and odd ones back again, so
// the strip goes on from band to band without a jump. A step gives two vertices, the upper and
// lower edge of its band: at j = 40, band 0 has u = 0.25 with v = 0 and 0.0125, and band 1 has u =
// 0.75 with v = 0.0125 and 0.025. Offscreen output mirrors u.
void modelMesh_initTexCoords(panoRenderModel* model)
{
    // The loops below write without further checks, so the array must hold the full grid.
    if (!model || !model->texCoords[0] || model->texCoordFloatCount < PANO_TEXCOORD_FLOATS)
        return;
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            float u = even ? j / 160.0f : 1.0f - j / 160.0f;
            if (model->offscreenOutput)
                u = 1.0f - u;
            float* t = model->texCoords[0] + (i * PANO_GRID_STEPS + j) * 4;
            t[0] = u;
            t[1] = i / 80.0f;
            t[2] = u;
            t[3] = i / 80.0f + 0.0125f;
        }
    }
}

void modelMesh_loadObj(panoRenderModel* model)
{
    if (!model)
        return;
    // Done before the file is opened, so the zoomed flat mode has its coordinates even when no
    // mesh can be loaded.
    modelMesh_initTexCoords(model);
    // A second load replaces the first mesh.
    cvector_free(model->faces);
    model->faces = NULL;
    free(model->vertexData);
    model->vertexData = NULL;
    model->vertexCount = 0;
    model->loaded = 0;

    char path[sizeof(model->calibration)];
    // For this model the calibration field holds the path of the OBJ file. The terminator goes
    // into a copy, so the field itself stays as it was.
    memcpy(path, model->calibration, sizeof(path));
    path[sizeof(path) - 1] = '\0';
    meshObjData data;
    bool opened = false;
    if (!meshObj_readFile(path, &data, &opened)) {
        // A file that opened but was rejected has already had its reason printed by the reader.
        if (!opened) {
            printf("Open Falied!");
            // The message has no newline, so a line-buffered output would hold it back without the
            // flush.
            fflush(stdout);
        }
        return;  // an empty mesh
    }
    // Both blocks now belong to the model and are freed by the next load or by modelMesh_release.
    // Releasing data here as well would leave the model with dangling pointers.
    model->faces = data.faces;
    model->vertexData = data.vertexData;
    model->vertexCount = data.vertexCount;
    // The radius can grow but not shrink: with modelRadius at 1, a mesh of radius 0.5 leaves it at
    // 1.
    if (data.radius > model->modelRadius)
        model->modelRadius = data.radius;
    model->loaded = 1;
}

// Draws from client memory, so no GL_ARRAY_BUFFER may be bound on entry: the addresses passed here
// would be taken as offsets into it.
void modelMesh_draw(panoRenderModel* model, const float view[16])
{
    if (!model || !view)
        return;
    glUseProgram(model->program);
    if (model->program == 0 || model->positionLocation < 0 || model->texCoordLocation < 0)
        return;
    glUniform1i(model->textureLocation, 0);
    panoMatrix_multiply(model->mvpMatrix, 0, model->projectionMatrix, 0, view, 0);
    glUniformMatrix4fv(model->mvpLocation, 1, GL_FALSE, model->mvpMatrix);

    const int mode = model->viewParam.viewMode;
    // The two flat modes draw a strip and return; other modes go on to the mesh.
    if (mode == VIEW_MODE_ORIGINAL || mode == VIEW_MODE_ORIGINAL_ZOOM) {
        const float* positions = mode == VIEW_MODE_ORIGINAL ? model->quadVertices : model->planeVertices;
        const float* coords = mode == VIEW_MODE_ORIGINAL ? kQuadTexCoords : model->texCoords[0];
        const int vertices = mode == VIEW_MODE_ORIGINAL ? model->quadFloatCount / 3 : model->planeFloatCount / 3;
        if (!positions || !coords || vertices < 4)
            return;
        // A vertex takes two coordinate floats, and GL would read past the end of a shorter array.
        // The fixed quad table has its own four pairs, which texCoordFloatCount doesn't describe.
        if (coords != kQuadTexCoords && model->texCoordFloatCount / 2 < vertices)
            return;
        pointAttribute(model->positionLocation, 3, 0, positions);
        pointAttribute(model->texCoordLocation, 2, 0, coords);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
        disableAttribute(model->positionLocation);
        disableAttribute(model->texCoordLocation);
        return;
    }

    if (!model->vertexData || model->vertexCount <= 0)
        return;
    // Culling is switched on for the mesh alone and off again below, so later draws in this
    // context don't inherit it.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    const char* base = reinterpret_cast<const char*>(model->vertexData);
    pointAttribute(model->positionLocation, 3, kStride, base);
    // The position takes the first 12 bytes of a vertex and the texture pair the next 8, which
    // puts the normal at byte 20.
    pointAttribute(model->texCoordLocation, 2, kStride, base + 12);
    pointAttribute(model->normalLocation, 3, kStride, base + 20);
    glDrawArrays(GL_TRIANGLES, 0, model->vertexCount);
    disableAttribute(model->positionLocation);
    disableAttribute(model->texCoordLocation);
    disableAttribute(model->normalLocation);
    glDisable(GL_CULL_FACE);
}

void modelMesh_initBuffers(panoRenderModel* model)
{
    // glGenVertexArrays is a function pointer filled in by GLEW, null when the driver doesn't
    // offer vertex arrays or GLEW isn't initialised.
    if (!model || !model->vertexData || model->vertexCount <= 0 || !glGenVertexArrays)
        return;
    // Names from an earlier call are reused, so calling again after a reload uploads the new mesh
    // without leaking GL objects.
    if (model->vertexArray == 0)
        glGenVertexArrays(1, &model->vertexArray);
    if (model->vertexBuffer == 0)
        glGenBuffers(1, &model->vertexBuffer);
    glBindVertexArray(model->vertexArray);
    // The buffer must be bound before the pointAttribute calls, because the vertex array records
    // whichever buffer is bound at that moment.
    glBindBuffer(GL_ARRAY_BUFFER, model->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(model->vertexCount) * kStride, model->vertexData,
                 GL_STATIC_DRAW);
    pointAttribute(model->positionLocation, 3, kStride, reinterpret_cast<const void*>(0));
    pointAttribute(model->texCoordLocation, 2, kStride, reinterpret_cast<const void*>(12));
    pointAttribute(model->normalLocation, 3, kStride, reinterpret_cast<const void*>(20));
    glBindVertexArray(0);
    // Left bound, the buffer would break modelMesh_draw, which passes client addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    model->buffersReady = 1;
}

// Gives up the mesh and its GL objects but keeps the program and the flat-mode arrays. The GL
// context must still be current. Names and pointers are cleared, so a later load or
// modelMesh_initBuffers starts afresh.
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
    cvector_free(model->faces);
    model->faces = NULL;
    free(model->vertexData);
    model->vertexData = NULL;
    model->vertexCount = 0;
    model->buffersReady = 0;
}

}  // extern "C"
