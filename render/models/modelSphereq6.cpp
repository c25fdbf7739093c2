// The four-lens model: one texture-coordinate set per lens on the shared
// sphere strip, blended by four weight maps.
#include "render/models/modelSphereq6.h"

#include <GL/glew.h>

#include <stdio.h>
#include <stdlib.h>

#include "lens/lensModels.h"
#include "render/models/modelCommon.h"

namespace {

// Blends four fisheye circles on the shared sphere strip. Set-up projects each grid point through
// all four lenses, giving one coordinate set per lens, and builds a fifth set that addresses the
// weight maps by longitude and latitude. Drawing sends all of these together, and the fragment
// shader mixes the four samples by weight, or shows the plain picture when viewtype is 2. The
// weight coordinates belong to this model: filling replaces them, and a separate release call
// frees them.
const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate0;\n"
    "attribute vec2 a_TexCoordinate1;\n"
    "attribute vec2 a_TexCoordinate2;\n"
    "attribute vec2 a_TexCoordinate3;\n"
    "attribute vec2 a_weightCoordinate;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoordinate0;\n"
    "varying vec2 v_TexCoordinate1;\n"
    "varying vec2 v_TexCoordinate2;\n"
    "varying vec2 v_TexCoordinate3;\n"
    "varying vec2 v_weightCoordinate;\n"
    "void main() {\n"
    "    v_TexCoordinate0 = a_TexCoordinate0;\n"
    "    v_TexCoordinate1 = a_TexCoordinate1;\n"
    "    v_TexCoordinate2 = a_TexCoordinate2;\n"
    "    v_TexCoordinate3 = a_TexCoordinate3;\n"
    "    v_weightCoordinate = a_weightCoordinate;\n"
    "    gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";

// Where no weight map covers a fragment (maps missing or all zero there)
// the four lenses count alike instead of dividing 0 by 0.
const char* kFragmentShader =
    "uniform sampler2D weight_Texture0;\n"
    "uniform sampler2D weight_Texture1;\n"
    "uniform sampler2D weight_Texture2;\n"
    "uniform sampler2D weight_Texture3;\n"
    "uniform int viewtype;\n"
    "varying vec2 v_TexCoordinate0;\n"
    "varying vec2 v_TexCoordinate1;\n"
    "varying vec2 v_TexCoordinate2;\n"
    "varying vec2 v_TexCoordinate3;\n"
    "varying vec2 v_weightCoordinate;\n"
    "vec4 BlendColor() {\n"
    "    vec3 c0 = kvSample(v_TexCoordinate0).rgb;\n"
    "    vec3 c1 = kvSample(v_TexCoordinate1).rgb;\n"
    "    vec3 c2 = kvSample(v_TexCoordinate2).rgb;\n"
    "    vec3 c3 = kvSample(v_TexCoordinate3).rgb;\n"
    "    float w0 = texture2D(weight_Texture0, v_weightCoordinate).r;\n"
    "    float w1 = texture2D(weight_Texture1, v_weightCoordinate).r;\n"
    "    float w2 = texture2D(weight_Texture2, v_weightCoordinate).r;\n"
    "    float w3 = texture2D(weight_Texture3, v_weightCoordinate).r;\n"
    "    float sum = w0 + w1 + w2 + w3;\n"
    "    if (sum <= 0.0)\n"
    "        return vec4((c0 + c1 + c2 + c3) * 0.25, 1.0);\n"
    "    return vec4((c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3) / sum, 1.0);\n"
    "}\n"
    "void main() {\n"
    "    if (viewtype == 2)\n"
    "        gl_FragColor = kvSample(v_TexCoordinate0);\n"
    "    else\n"
    "        gl_FragColor = BlendColor();\n"
    "}\n";

// texCoords slot of lens k.
const int kLensSet[4] = {0, 2, 3, 4};

}  // namespace

extern "C" {

void modelSphereq6_printSizeRatio(const panoRenderModel* model)
{
    if (model)
        printf("glModelSphereq6->size_ratio = %f\n", static_cast<double>(model->size_ratio));
}

void modelSphereq6_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    if (!panomodel::buildProgram(model, kVertexShader, kFragmentShader)) {
        // Every location goes to -1 when the build fails, since 0 could name a real attribute or
        // uniform.
        model->weightCoordLocation = model->viewtypeLocation = -1;
        for (int k = 0; k < 4; ++k)
            model->texCoordLocations[k] = model->weightTextureLocations[k] = -1;
        return;
    }
    const GLuint p = model->program;
    model->weightCoordLocation = glGetAttribLocation(p, "a_weightCoordinate");
    model->viewtypeLocation = glGetUniformLocation(p, "viewtype");
    const char* coords[4] = {"a_TexCoordinate0", "a_TexCoordinate1", "a_TexCoordinate2", "a_TexCoordinate3"};
    const char* weights[4] = {"weight_Texture0", "weight_Texture1", "weight_Texture2", "weight_Texture3"};
    // Locations are indexed by lens number, while the coordinate arrays sit in the slots of
    // kLensSet: lens 1 uses location 1 but texCoords[2].
    for (int k = 0; k < 4; ++k) {
        model->texCoordLocations[k] = glGetAttribLocation(p, coords[k]);
        model->weightTextureLocations[k] = glGetUniformLocation(p, weights[k]);
    }
}

void modelSphereq6_initVertexCoords(panoRenderModel* model)
{
    if (!model)
        return;
    model_initSphereVertices(model);
    if (model->sphereVertices)
        printf("modelSphereq6_initVertexCoords = %f\n", static_cast<double>(model->sphereVertices[0]));
}

float modelSphereq6_radialPolynomial(float r, const panoLens* lens)
{
    return panoLens_radialPolynomial(r, lens);
}

// Projects one grid point through one lens. The point is scratch space whose grid size is set here
// on each call, so a caller may reuse one point throughout.
void modelSphereq6_lensPoint(const panoRenderModel* model, int column, int row, const panoLens* lens,
                             lensGridPoint* point, float out[2])
{
    // Clearing first gives the caller defined numbers even when an argument is null.
    out[0] = out[1] = 0.0f;
    if (!model || !lens || !point)
        return;
    // Columns count the intervals between points, hence one fewer than the steps; the last point
    // closes the circle on the first.
    point->columns = PANO_GRID_STEPS - 1;
    point->rows = PANO_GRID_BANDS;
    lensGrid_pointDirection(point, column, row);
    const float direction[3] = {point->x, point->y, point->z};
    const panoCalibration cal = panomodel::calibrationOf(model);
    lensModel_projectLens(lensModel_ofKind(LENS_MODEL_QUAD), &cal, lens, direction, out);
}

// Walks the strip in the order of the sphere vertices and writes, for each step, the upper and
// lower point in every lens and in the weight maps. Flipping changes only what is sampled; the
// vertices stay put. All preconditions are tested before the old weight coordinates are freed, so
// a rejected call leaves them as they were.
void modelSphereq6_initTexCoords(panoRenderModel* model)
{
    if (!model || model->lenses[0].fov == 0.0f)
        return;
    // All four sets must exist before the first write, because the loop below fills them together.
    for (int k = 0; k < 4; ++k) {
        if (!model->texCoords[kLensSet[k]] || model->texCoordFloatCount < PANO_TEXCOORD_FLOATS)
            return;
    }
    if (model->textureWidth == 0 || model->textureHeight == 0)
        return;
    // Freeing the previous array lets this run again on the same model without leaking it.
    free(model->weightCoords);
    model->weightCoordFloatCount = PANO_TEXCOORD_FLOATS;
    model->weightCoords = panomodel::allocFloats(model->weightCoordFloatCount);
    if (!model->weightCoords) {
        // Pointer and count are cleared together, so the count never promises floats that do not
        // exist.
        model->weightCoordFloatCount = 0;
        return;
    }
    const float tw = static_cast<float>(model->textureWidth);
    const float th = static_cast<float>(model->textureHeight);
    const bool flip = model->lensFlip != 0;
    // The axis matters only when lensFlip is set, and an axis other than 0 or 1 mirrors nothing.
    const bool mirrorLeftRight = flip && model->lensFlipAxis == 1;
    const bool mirrorTopBottom = flip && model->lensFlipAxis == 0;
    lensGridPoint point = {};
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            // Odd bands run from column 160 back to 0. With left and right mirrored they run from
            // 0 to 160 instead.
            int column = even ? j : 160 - j;
            int upperRow = i, lowerRow = i + 1;
            if (mirrorLeftRight) {
                column = 160 - column;
            } else if (mirrorTopBottom) {
                // Rows i and i + 1 become 80 - i and 80 - (i + 1), so band 0 samples rows 80 and
                // 79, and band 79 samples rows 1 and 0.
                upperRow = 80 - i;
                lowerRow = 79 - i;
            }
            const int at = (i * PANO_GRID_STEPS + j) * 4;
            for (int k = 0; k < 4; ++k) {
                float upper[2], lower[2];
                modelSphereq6_lensPoint(model, column, upperRow, &model->lenses[k], &point, upper);
                modelSphereq6_lensPoint(model, column, lowerRow, &model->lenses[k], &point, lower);
                float* t = model->texCoords[kLensSet[k]] + at;
                // Projection yields texture pixels and GL wants fractions: pixel 960 of a 3840
                // wide picture becomes 0.25.
                t[0] = upper[0] / tw;
                t[1] = upper[1] / th;
                t[2] = lower[0] / tw;
                t[3] = lower[1] / th;
            }
            // The weights must be looked up at the same grid point as the lenses, so u equals
            // column / 160 and v equals row / 80. In band 3, step 40 is column 120, giving u 0.75
            // and v 0.0375 and 0.05; mirrored left to right it is column 40 and u 0.25. Changing
            // one mirror without the other would blend with the weights of another direction.
            float u = even ? j / 160.0f : 1.0f - j / 160.0f;
            float upperV = i / 80.0f, lowerV = i / 80.0f + 0.0125f;
            if (mirrorLeftRight) {
                u = 1.0f - u;
            } else if (mirrorTopBottom) {
                upperV = 1.0f - upperV;
                lowerV = 1.0f - lowerV;
            }
            float* w = model->weightCoords + at;
            w[0] = u;
            w[1] = upperV;
            w[2] = u;
            w[3] = lowerV;
        }
    }
}

// Draws either the blend or the raw picture from client-side arrays. Everything that can refuse
// the draw is tested before the first attribute is set, so an early return leaves no array enabled
// by this function.
void modelSphereq6_draw(panoRenderModel* model, const float view[16])
{
    if (!model || !view)
        return;
    for (int k = 0; k < 4; ++k) {
        if (!model->texCoords[kLensSet[k]])
            return;
    }
    if (!panomodel::beginDraw(model, view) || model->positionLocation < 0)
        return;

    int vertices = 0;
    const float* positions = panomodel::positionsFor(model, &vertices);
    const int viewtype = panomodel::viewRow(model).rawPicture() ? 2 : 1;
    // The raw quad, with four vertices, is the smallest shape drawn here.
    if (!positions || vertices < 4)
        return;
    // Without lens coordinates (no field of view for lens 0) every lens
    // set is 0: only the whole picture of mode 5 can be shown.
    if (viewtype == 1 && (!model->weightCoords || model->texCoordFloatCount / 2 < vertices))
        return;

    glUniform1i(model->viewtypeLocation, viewtype);
    panomodel::attribute(model->positionLocation, 3, positions);
    // In raw mode only the first set is sampled, but the other attributes still need arrays long
    // enough for the quad, so all four share its coordinates.
    for (int k = 0; k < 4; ++k)
        panomodel::attribute(model->texCoordLocations[k], 2,
                             viewtype == 2 ? panomodel::kQuadTexCoords : model->texCoords[kLensSet[k]]);
    if (model->weightCoords) {
        for (int k = 0; k < 4; ++k) {
            // The weight maps take texture units 1 to 4, and each sampler is given the number of
            // its unit, not the texture's name.
            glActiveTexture(GL_TEXTURE1 + k);
            glBindTexture(GL_TEXTURE_2D, model->weightTextures[k]);
            glUniform1i(model->weightTextureLocations[k], 1 + k);
        }
        panomodel::attribute(model->weightCoordLocation, 2, model->weightCoords);
        // Later texture binds act on the active unit, so it goes back to 0.
        glActiveTexture(GL_TEXTURE0);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
    // An attribute left enabled would make the next draw read through these pointers, perhaps for
    // more vertices than they hold.
    panomodel::disableAttribute(model->positionLocation);
    for (int k = 0; k < 4; ++k)
        panomodel::disableAttribute(model->texCoordLocations[k]);
    panomodel::disableAttribute(model->weightCoordLocation);
}

void modelSphereq6_releaseWeightCoords(panoRenderModel* model)
{
    if (!model)
        return;
    free(model->weightCoords);
    // With the pointer cleared a second release does nothing, and a blended draw returns early.
    model->weightCoords = NULL;
    model->weightCoordFloatCount = 0;
}

void modelSphereq6_shear(float a, float b, float c, float d, float out[2])
{
    // Each output adds a multiple of the other input: a 1, b 2, c 0.5, d 0.25 gives 2 and 2.25.
    out[0] = a + b * c;
    out[1] = a * d + b;
}

void modelSphereq6_unshear(float a, float b, float c, float d, float out[2])
{
    out[0] = a - b * c;
    out[1] = (b - d * a) / (1.0f - c * d);
}

}  // extern "C"
