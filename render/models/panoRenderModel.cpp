// Render model records: building, shared geometry, drawing dispatch, release.
#include "render/models/panoRenderModel.h"
#include "render/models/modelCommon.h"
#include "render/models/modelTable.h"

#include <GL/glew.h>

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Builds, draws and frees model records, leaving what differs between models to a row of
// operations. Creation picks the row, reads any calibration, allocates, then runs the shader,
// vertex and texture-coordinate steps in that order. A bad calibration does not stop it: the
// record is marked not ready, and drawing then allows only the raw picture. The shared sphere and
// plane strips step through the same grid in the same order, so one coordinate set serves both.
// Plane and quad depend on the viewport and must be refilled when it changes.
const double kPi = 3.14159265358979323846;

// Half extents of a picture of aspect `aspect` fitted into the viewport, in
// units where the viewport spans -1..1.
void fitHalfSizes(int viewportWidth, int viewportHeight, double aspect, double* halfWidth, double* halfHeight)
{
    // Written as a negation so that a NaN aspect is caught too; the picture then fills the
    // viewport.
    if (viewportWidth <= 0 || viewportHeight <= 0 || !(aspect > 0.0)) {
        *halfWidth = 1.0;
        *halfHeight = 1.0;
        return;
    }
    // With aspect 2, a 1000 x 1000 viewport is taller than the 500 needed, giving half sizes 1 and
    // 0.5. A 2000 x 500 viewport is too flat, so the height fills it and the half width is 500 * 2
    // / 2000 = 0.5.
    if (viewportHeight > viewportWidth / aspect) {
        *halfWidth = 1.0;
        *halfHeight = (1.0 / aspect) * viewportWidth / viewportHeight;
    } else {
        *halfHeight = 1.0;
        *halfWidth = viewportHeight * aspect / viewportWidth;
    }
}

}  // namespace

extern "C" {

void panoRenderModel_applySource(panoRenderModel* model, const panoRenderSource* source)
{
    if (!model || !source)
        return;
    static_assert(offsetof(panoRenderModel, sampling) == offsetof(panoRenderSource, sampling),
                  "the model record starts with the source header");
    // Overwrites just the leading source part of the record; the fields behind it keep their
    // values.
    memcpy(model, source, sizeof(panoRenderSource));
    // The calibration is read as text, so it needs a terminator even if the source filled the
    // whole buffer.
    model->calibration[PANO_RENDER_CALIBRATION_SIZE - 1] = '\0';
}

void model_initSphereVertices(panoRenderModel* model)
{
    if (!model || !model->sphereVertices || model->sphereFloatCount < PANO_SPHERE_FLOATS)
        return;
    float* out = model->sphereVertices;
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        const float upper = static_cast<float>(1.5707963705062866 - i * kPi / 80.0);
        // The subtracted constant is one band, pi / 80. The strip starts at the north pole, y = 1,
        // and works down.
        const float lower = static_cast<float>(upper - 0.039269908169872414);
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            // Even bands go from longitude 0 to 2 pi and odd ones back again, so each band begins
            // where the last one ended and the strip needs no break.
            const double lon = even ? j * kPi / 80.0 : 2.0 * kPi - j * kPi / 80.0;
            float* v = out + (i * PANO_GRID_STEPS + j) * 6;
            const double cu = cos(static_cast<double>(upper)), su = sin(static_cast<double>(upper));
            const double cl = cos(static_cast<double>(lower)), sl = sin(static_cast<double>(lower));
            v[0] = static_cast<float>(cu * cos(lon));
            v[1] = static_cast<float>(su);
            v[2] = static_cast<float>(cu * sin(lon));
            v[3] = static_cast<float>(cl * cos(lon));
            v[4] = static_cast<float>(sl);
            v[5] = static_cast<float>(cl * sin(lon));
        }
    }
}

void model_initPlaneVertices(panoRenderModel* model, int viewportWidth, int viewportHeight, float aspect)
{
    if (!model)
        return;
    double w, h;
    fitHalfSizes(viewportWidth, viewportHeight, aspect, &w, &h);
    // Stored before the array check, because the fisheye mask limit reads planeHalfHeight on its
    // own.
    model->planeHalfWidth = static_cast<float>(w);
    model->planeHalfHeight = static_cast<float>(h);
    if (!model->planeVertices || model->planeFloatCount < PANO_PLANE_FLOATS)
        return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float stepX = 2.0f * fw / 160.0f, stepY = 2.0f * fh / 80.0f;
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            // The same back-and-forth order as on the sphere; a plain left-to-right walk would
            // mirror every second band.
            const int c = even ? j : 160 - j;
            float* v = model->planeVertices + (i * PANO_GRID_STEPS + j) * 6;
            v[0] = c * stepX - fw;
            v[1] = fh - i * stepY;
            v[2] = 0.0f;
            v[3] = v[0];
            v[4] = fh - (i + 1) * stepY;
            v[5] = 0.0f;
        }
    }
}

void model_initQuadVertices(panoRenderModel* model, int viewportWidth, int viewportHeight, float aspect)
{
    if (!model || !model->quadVertices || model->quadFloatCount < PANO_QUAD_FLOATS)
        return;
    double w, h;
    fitHalfSizes(viewportWidth, viewportHeight, aspect, &w, &h);
    const float qw = static_cast<float>(w), qh = static_cast<float>(h);
    // Strip order: top left, bottom left, top right, bottom right.
    const float quad[PANO_QUAD_FLOATS] = {-qw, qh, 0.0f, -qw, -qh, 0.0f, qw, qh, 0.0f, qw, -qh, 0.0f};
    memcpy(model->quadVertices, quad, sizeof(quad));
}

void model_reset(panoRenderModel* model)
{
    if (!model)
        return;
    model->viewPortWidth = -1;
    model->viewPortHeight = -1;
    // Both 0 and -1 mean no program to panoRenderModel_free. The counts of -1 likewise fail the
    // size tests of the fill functions and keep the texture loop from running.
    model->program = static_cast<uint32_t>(-1);
    model->mvpLocation = -1;
    model->positionLocation = -1;
    model->sphereFloatCount = -1;
    model->planeFloatCount = -1;
    model->texCoordFloatCount = -1;
    model->textureCount = -1;
    model->modelRadius = 0.0f;
    model->eyeZ = 0.0f;
}

panoRenderModel* panoRenderModel_create(const panoRenderSource* source, const panoRenderViewParam* view)
{
    if (!source || !view)
        return NULL;
    // The row is looked up before anything is allocated, so an unknown model leaves nothing to
    // clean up.
    const panoModelOps* ops = panoModelOps_forSource(source);
    if (!ops) {
        printf("panoRenderModel_create: no model for layout %d, device model %d\n", source->sourceLayout,
               source->deviceModel);
        return NULL;
    }
    if (ops->setupLine)
        printf("%s", ops->setupLine);
    panoRenderModel* model = panomodel::newModel(source, view);
    if (!model)
        return NULL;
    // Set before any step that can fail, since panoRenderModel_free reaches the model's own
    // release through it.
    model->ops = ops;
    model->lensReady = 1;
    if (ops->parse) {
        char reason[160] = "";
        if (!ops->parse(model, reason, sizeof(reason))) {
            // A valid calibration without a picture size is no use either, because lens
            // coordinates are fractions of that size.
            model->lensReady = 0;
        } else if (model->textureWidth <= 0 || model->textureHeight <= 0) {
            model->lensReady = 0;
            snprintf(reason, sizeof(reason), "no picture size");
        }
        // Still a model: view mode 5 shows the raw picture, the others black.
        if (!model->lensReady)
            printf("panoRenderModel_create: device model %d has no usable lens calibration (%s): "
                   "only the raw picture is shown\n",
                   model->deviceModel, reason);
    }
    if (!ops->allocate(model)) {
        printf("panoRenderModel_create: out of memory\n");
        // Freeing a half-built record works because unset pointers are null and the GL program is
        // still marked as absent.
        panoRenderModel_free(model);
        return NULL;
    }
    // The shader is built even without a usable calibration, as the raw picture needs it.
    ops->initShader(model);
    if (ops->initVertexCoords)
        ops->initVertexCoords(model);
    // Coordinates from unset lens fields would only be garbage.
    if (model->lensReady)
        ops->initTexCoords(model);
    return model;
}

void panoRenderModel_free(panoRenderModel* model)
{
    if (!model)
        return;
    for (int i = 0; i < 4; ++i) {
        if (model->weightTextures[i] != 0)
            glDeleteTextures(1, &model->weightTextures[i]);
    }
    // The count may be -1 after a reset, and the second test keeps the index inside the six slots.
    for (int i = 0; i < model->textureCount && i < 6; ++i) {
        if (model->textures[i] != 0)
            glDeleteTextures(1, &model->textures[i]);
    }
    free(model->sphereVertices);
    for (int i = 0; i < 6; ++i)
        free(model->cubeFaces[i]);
    for (int i = 0; i < 5; ++i)
        free(model->texCoords[i]);
    free(model->quadVertices);
    free(model->planeVertices);
    // Has to run before the record itself is freed, as it reads the model's own arrays from it.
    if (model->ops && model->ops->release)
        model->ops->release(model);
    if (model->program != 0 && model->program != static_cast<uint32_t>(-1))
        glDeleteProgram(model->program);
    free(model);
}

void panoRenderModel_draw(panoRenderModel* model, const float view[16], float alpha, int isbgra, int eye)
{
    if (!model || !model->ops)
        return;
    // Without a calibration only the raw picture means anything; the
    // cleared frame stays black in the other modes.
    if (!model->lensReady && !panomodel::viewRow(model).rawPicture())
        return;
    model->ops->draw(model, view, alpha, isbgra, eye);
}

}  // extern "C"
