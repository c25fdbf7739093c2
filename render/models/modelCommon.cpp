/*
 * Shared building blocks for models: allocation, shader programs, texture coordinates and strip
 * drawing. A model is created with newModel and given arrays by allocGridGeometry, then its
 * program is built and its coordinates filled. To draw, beginDraw sets the program and matrix,
 * positionsFor picks the vertices for the view mode and drawStrip sends them with matching
 * coordinates. The vertex and coordinate arrays stay in client memory and are linked by their
 * shared strip order.
 */
#include "render/models/modelCommon.h"

#include <stdlib.h>

#include <string>

#include "render/inputSampling.h"

#include "render/panoMatrix.h"
#include "render/shaderUtils.h"

namespace panomodel {

const char* const kTexturedVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    v_TexCoordinate = a_TexCoordinate;\n"
    "    gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";

// kvSample isn't defined here: buildProgram puts its source in front, so this text doesn't compile
// by itself.
const char* const kTexturedFragmentShader =
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    gl_FragColor = kvSample(v_TexCoordinate);\n"
    "}\n";

const float kQuadTexCoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

float* allocFloats(int count)
{
    return static_cast<float*>(calloc(static_cast<size_t>(count), sizeof(float)));
}

// The record starts zeroed, so pointers not yet allocated are null and a half-built model can be
// passed to panoRenderModel_free.
panoRenderModel* newModel(const panoRenderSource* source, const panoRenderViewParam* view)
{
    if (!source || !view)
        return NULL;
    panoRenderModel* model = static_cast<panoRenderModel*>(calloc(1, sizeof(panoRenderModel)));
    if (!model)
        return NULL;
    panoRenderModel_applySource(model, source);
    model->viewParam = *view;
    return model;
}

// The texture coordinate count is set here, but that array is left for the caller to allocate. On
// false, the arrays that did succeed stay in the model and are freed with it.
bool allocGridGeometry(panoRenderModel* model)
{
    model->quadFloatCount = PANO_QUAD_FLOATS;
    model->planeFloatCount = PANO_PLANE_FLOATS;
    model->sphereFloatCount = PANO_SPHERE_FLOATS;
    model->texCoordFloatCount = PANO_TEXCOORD_FLOATS;
    model->textureCount = 1;
    model->sphereVertices = allocFloats(model->sphereFloatCount);
    model->planeVertices = allocFloats(model->planeFloatCount);
    model->quadVertices = allocFloats(model->quadFloatCount);
    return model->sphereVertices && model->planeVertices && model->quadVertices;
}

// The model must not be null. The copy is independent of the model, so a parser can change it and
// fail without harm to the original.
panoCalibration calibrationOf(const panoRenderModel* model)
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

bool buildProgram(panoRenderModel* model, const char* vertexSource, const char* fragmentSource)
{
    // The model reads its picture through the sampling function of its input.
    const std::string fragment = kvsampling::functionSource(model->sampling) + fragmentSource;
    // The sampling function depends on model->sampling, so that must be set before the program is
    // built.
    model->program = createProgram(vertexSource, fragment.c_str());
    if (model->program == 0) {
        // Marks the locations as absent, because 0 would be a valid one.
        model->mvpLocation = model->positionLocation = model->textureLocation = -1;
        return false;
    }
    glUseProgram(model->program);
    model->mvpLocation = glGetUniformLocation(model->program, "u_MVPMatrix");
    model->positionLocation = glGetAttribLocation(model->program, "a_Position");
    model->textureLocation = glGetUniformLocation(model->program, "u_Texture");
    // Comes after glUseProgram, since glUniform calls act on the program in use.
    kvsampling::bindPlaneUnits(model->program);
    return true;
}

bool buildTexturedProgram(panoRenderModel* model, const char* vertexSource, const char* fragmentSource)
{
    if (!buildProgram(model, vertexSource, fragmentSource)) {
        model->texCoordLocation = -1;
        return false;
    }
    model->texCoordLocation = glGetAttribLocation(model->program, "a_TexCoordinate");
    return true;
}

// The out array needs room for PANO_GRID_BANDS x PANO_GRID_STEPS x 4 floats. Odd bands run
// backwards to keep the strip unbroken: j = 40 gives u = 0.25 in band 0 and 0.75 in band 1, the
// other way round when mirrored.
void fillPictureCoords(float* out, bool mirror)
{
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            float u = even ? j / 160.0f : 1.0f - j / 160.0f;
            if (mirror)
                u = 1.0f - u;
            float* t = out + (i * PANO_GRID_STEPS + j) * 4;
            t[0] = u;
            t[1] = i / 80.0f;
            t[2] = u;
            t[3] = i / 80.0f + 0.0125f;
        }
    }
}

// Does for a lens what fillPictureCoords does for a flat picture: lensPoint gives a pixel position
// for a grid corner, which is divided by the texture size. In a 1920 x 960 texture the pixel (960,
// 480) becomes (0.5, 0.5). The texture size must be set and not zero.
void fillLensCoords(const panoRenderModel* model, const panoLens* lens, LensPointFn lensPoint, float* out)
{
    const float w = static_cast<float>(model->textureWidth);
    const float h = static_cast<float>(model->textureHeight);
    lensGridPoint point = {};
    lensGrid_setSize(&point, 160, 80);
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            // Same back-and-forth order as the picture grid: step 40 is column 40 in band 0 and
            // column 120 in band 1.
            const int c = (i % 2) == 0 ? j : 160 - j;
            float upper[2], lower[2];
            lensPoint(model, c, i, lens, &point, upper);
            // The lower edge of band i is the upper edge of band i + 1, so neighbouring bands meet
            // without a gap.
            lensPoint(model, c, i + 1, lens, &point, lower);
            float* t = out + (i * PANO_GRID_STEPS + j) * 4;
            t[0] = upper[0] / w;
            t[1] = upper[1] / h;
            t[2] = lower[0] / w;
            t[3] = lower[1] / h;
        }
    }
}

// Turns the pairs in place, so a second call adds to the first. At 90 the corner (0, 0) goes to
// (0, 1) and (1, 0) to (0, 0).
void turnPictureCoords(float* coords, int pairs, int rotation)
{
    for (int i = 0; i < pairs; ++i) {
        float* c = coords + 2 * i;
        // Both values are saved first, because c[0] is overwritten before c[1] is worked out from
        // it.
        const float u = c[0], v = c[1];
        switch (rotation) {
        case 90:
            c[0] = v;
            c[1] = 1.0f - u;
            break;
        case 180:
            c[0] = 1.0f - u;
            c[1] = 1.0f - v;
            break;
        case 270:
            c[0] = 1.0f - v;
            c[1] = u;
            break;
        default:
            // Rotations other than 90, 180 and 270, zero among them, leave the coordinates as they
            // are.
            return;
        }
    }
}

// The raw picture uses the quad, a zooming mode the plane and the rest the sphere. A missing array
// gives null and a count of 0, which drawStrip ignores.
const float* positionsFor(const panoRenderModel* model, int* vertices)
{
    const panoViewModeRow& row = viewRow(model);
    if (row.rawPicture()) {
        *vertices = model->quadVertices ? model->quadFloatCount / 3 : 0;
        return model->quadVertices;
    }
    if (row.zooms()) {
        *vertices = model->planeVertices ? model->planeFloatCount / 3 : 0;
        return model->planeVertices;
    }
    *vertices = model->sphereVertices ? model->sphereFloatCount / 3 : 0;
    return model->sphereVertices;
}

void stridedAttribute(GLint location, int size, GLsizei stride, const void* data)
{
    // Covers attributes the program doesn't have, whose location is -1.
    if (location < 0)
        return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribPointer(static_cast<GLuint>(location), size, GL_FLOAT, GL_FALSE, stride, data);
}

void attribute(GLint location, int size, const float* data)
{
    stridedAttribute(location, size, 0, data);
}

void disableAttribute(GLint location)
{
    if (location >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
}

// Call before drawStrip, and skip the draw on false. The picture is expected on texture unit 0.
bool beginDraw(panoRenderModel* model, const float view[16])
{
    glUseProgram(model->program);
    if (model->program == 0)
        return false;
    glUniform1i(model->textureLocation, 0);
    panoMatrix_multiply(model->mvpMatrix, 0, model->projectionMatrix, 0, view, 0);
    glUniformMatrix4fv(model->mvpLocation, 1, GL_FALSE, model->mvpMatrix);
    return true;
}

void drawStrip(const panoRenderModel* model, const float* positions, int vertices, const float* coords)
{
    if (!positions || !coords || vertices < 4)
        return;
    // The two quad tables aren't measured by texCoordFloatCount and are exempt. Other coordinates
    // need two floats per vertex, or GL would read past their end.
    if (coords != kQuadTexCoords && coords != model->quadTexCoords && model->texCoordFloatCount / 2 < vertices)
        return;
    // These are client addresses, so GL_ARRAY_BUFFER must be unbound when this runs.
    attribute(model->positionLocation, 3, positions);
    attribute(model->texCoordLocation, 2, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
    disableAttribute(model->positionLocation);
    disableAttribute(model->texCoordLocation);
}

}  // namespace panomodel
