// Render object: camera state and the per-frame drawing of its model.
#include "render/panoRender.h"

#include <GL/glew.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "render/panoMatrix.h"
#include "render/panoRenderMotion.h"

namespace {

// Turns the camera state into matrices and draws the model with them. panoRender_draw clears the
// target, lets panoRender_step settle the camera, and then draws once, or once per eye, from the
// matrices the step left in the model. The setters only store values, so a change shows at the
// next step, where limits may still alter it. A successful panoRender_setup and a non-zero
// viewport must come first; until then a step returns false and nothing is drawn.
const double kPi = 3.14159265358979323846;

// Only these layouts get the quarter turn and the roll in drawModel; the others are drawn with the
// camera matrix unchanged.
bool isSphereLayout(const panoRenderModel* model)
{
    return model->sourceLayout == PANO_SOURCE_LAYOUT_SPHERE || model->sourceLayout == PANO_SOURCE_LAYOUT_SPHERE_ALT;
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Camera rotation from the angles, then the eye offsets.
void cameraMatrix(float* m, const float angles[3], float verticalShift, float eyeZ)
{
    // The identity must come first: panoMatrix_fromEuler leaves elements 3, 7 and 11-14 alone, so
    // they would otherwise keep the previous frame's values.
    panoMatrix_identity(m, 0);
    panoMatrix_fromEuler(angles, m);
    // Written straight into the translation column after the rotation, so both offsets are along
    // the eye's axes and do not turn with the camera.
    m[13] = verticalShift;
    m[14] = eyeZ;
}

// Eye viewport sizes of the two-eye modes (integer halves).
void eyeSize(const panoRenderModel* model, const panoViewModeRow& row, int* w, int* h)
{
    // An odd size loses one pixel line: a width of 1921 gives two eyes of 960, and the last column
    // shows only the clear colour.
    if (row.camera == kvview::Camera::kTopBottom) {
        *w = model->viewPortWidth;
        *h = model->viewPortHeight / 2;
    } else {
        *w = model->viewPortWidth / 2;
        *h = model->viewPortHeight;
    }
}

// Builds matrix x quarter turn x roll for sphere layouts, so a vertex is rolled first, then
// turned, then seen by the camera. Flat modes skip the quarter turn but keep the roll.
void drawModel(panoRender* render, const panoViewModeRow& row, const float* matrix, float alpha, int eye)
{
    panoRenderModel* model = render->model;
    if (isSphereLayout(model)) {
        float turned[16];
        float rolled[16];
        if (!row.flat())
            panoMatrix_rotateInto(matrix, turned, -90.0f, 0.0f, 1.0f, 0.0f);
        else
            memcpy(turned, matrix, sizeof(turned));
        panoMatrix_rotateInto(turned, rolled, model->roll, 0.0f, 0.0f, 1.0f);
        panoRenderModel_draw(model, rolled, alpha, render->bgraSwap, eye);
    } else {
        panoRenderModel_draw(model, matrix, alpha, render->bgraSwap, eye);
    }
}

}  // namespace

extern "C" {

// calloc leaves the model, callback and tween slots NULL and the flags clear; only defaults other
// than zero are set here. Returns NULL when memory runs out.
panoRender* panoRender_create(int kind)
{
    panoRender* render = static_cast<panoRender*>(calloc(1, sizeof(panoRender)));
    if (!render)
        return NULL;
    render->kind = kind;
    render->pendingViewMode = VIEW_MODE_PERS;
    render->settledZoom = 1.0f;
    render->gestureEasing = 25;
    render->transitionSeconds = 1.0f;
    render->autoRotationStep = 0.6f;
    return render;
}

// Accepts NULL and a render that was never set up. The callback's user pointer belongs to the host
// and is not released.
void panoRender_free(panoRender* render)
{
    if (!render)
        return;
    panoRenderModel_free(render->model);
    for (int i = 0; i < PANO_RENDER_TWEEN_SLOTS; ++i)
        free(render->tweens[i]);
    free(render->inputCallback);
    free(render);
}

bool panoRender_setup(panoRender* render, const panoRenderSource* source, const panoRenderViewParam* view)
{
    printf("panoRender_setup render\n");
    if (!render || !source || !view)
        return false;
    panoRenderModel* model = panoRenderModel_create(source, view);
    if (!model)
        return false;
    // The old model goes only after the new one exists, so a failed set-up leaves the previous
    // model and view working.
    panoRenderModel_free(render->model);
    render->model = model;

    // Only these view fields are taken over; bank, pan and the angle offsets keep their values
    // across a set-up.
    render->view.fov = view->fov;
    render->view.yaw = panoMatrix_toRadians(view->yaw);
    render->view.pitch = panoMatrix_toRadians(view->pitch);
    render->view.zoom = view->zoom;
    render->view.touching = 0;
    render->view.pinching = 0;
    model->nearPlane = 0.1f;
    // Moves the eye back from a mesh in proportion to its size: a radius of 2 gives -3. The step
    // replaces this value in modes whose row holds the eye, unless free view is on.
    if (model->sourceLayout == PANO_SOURCE_LAYOUT_MESH)
        model->eyeZ = -1.5f * model->modelRadius;
    return true;
}

void panoRender_setViewport(panoRender* render, int width, int height)
{
    if (!render || !render->model)
        return;
    panoRenderModel* model = render->model;
    // The context calls this for each draw, so the flat geometry is marked for rebuilding only
    // when the size really changes.
    if (model->viewPortWidth != width || model->viewPortHeight != height)
        render->geometryDirty = 1;
    model->viewPortWidth = width;
    model->viewPortHeight = height;
}

bool panoRender_step(panoRender* render)
{
    if (!render || !render->model)
        return false;
    panoRenderModel* model = render->model;
    panoRenderViewState* v = &render->view;

    // Applied before the row is looked up, so the rest of the step works with the new mode.
    if (render->viewModeChanged) {
        model->viewParam.viewMode = render->pendingViewMode;
        render->viewModeChanged = 0;
    }
    // Stops before the aspect ratio below would divide by a zero height.
    if (model->viewPortWidth == 0 || model->viewPortHeight == 0) {
        printf("render->model->viewPortWidth=%d;render->model->viewPortHeight=%d\n", model->viewPortWidth,
               model->viewPortHeight);
        return false;
    }
    // While the texture size is still unknown the flag stays set, so the geometry is built by a
    // later step.
    if (model->sourceLayout != PANO_SOURCE_LAYOUT_CUBE && render->geometryDirty && model->textureWidth != 0 &&
        model->textureHeight != 0) {
        model_initPlaneVertices(model, model->viewPortWidth, model->viewPortHeight, 2.0f);
        // A picture turned a quarter is shown with its sides swapped.
        const bool quarter = model->rotation == 90 || model->rotation == 270;
        const float w = static_cast<float>(model->textureWidth), h = static_cast<float>(model->textureHeight);
        // The aspect is that of the picture as shown: 1920 x 1080 gives 1.78 upright and 0.5625
        // after a quarter turn.
        model_initQuadVertices(model, model->viewPortWidth, model->viewPortHeight, quarter ? h / w : w / h);
        render->geometryDirty = 0;
    }

    const panoViewModeRow& row = kvmotion::currentRow(render);
    const bool flatZoom = row.zooms();
    // Gates both the soft limits before the gestures and the final limits after automatic
    // rotation.
    const bool limited = !render->freeView && !model->viewParam.fovUnlimited;

    // No input is taken while one of these animations runs, as both would write the same view
    // values.
    if (!render->modeTransition && !render->flatReset && !render->bounceRunning) {
        // The cell may exist and still hold a NULL function. The callback gets the live view, so
        // whatever it writes passes through the limits below.
        if (render->inputCallback && *render->inputCallback) {
            (*render->inputCallback)(render->inputUser, v, render->angleOffsets, flatZoom, &render->pendingPinch,
                                     &render->pendingYaw, &render->pendingPitch);
        }
        // A held pinch counts as a running zoom; a zoom animation started by
        // one wheel step or pinch runs its whole curve (the advance ends it).
        if (v->pinching)
            kvmotion::holdGroup(render, kvmotion::TweenGroup::kZoom);
        if (limited)
            kvmotion::applySoftLimits(render, row);
        kvmotion::applyGestures(render, row, flatZoom);
    }

    // Keeps the highest zoom reached until the zoom returns to 1 or less: 1, 3, 2 leaves 3, and a
    // following 0.8 resets it to 1.
    if (v->zoom >= render->settledZoom)
        render->settledZoom = v->zoom;
    else if (v->zoom <= 1.0f)
        render->settledZoom = 1.0f;

    // Runs before the limits so that its movement is limited in the same frame; the tweens advance
    // after them.
    if (render->autoRotation)
        panoRender_autoRotate(render);
    if (limited)
        kvmotion::applyLimits(render, row);
    panoRender_advanceTweens(render);

    // The offsets are added to a copy. Adding them to the view itself would pile them up frame
    // after frame.
    float a[3] = {v->bank + render->angleOffsets[0], v->pitch + render->angleOffsets[1],
                  v->yaw + render->angleOffsets[2]};
    // Stops the camera tipping over the pole: pitch 1.4 plus offset 0.3 is 1.7 and becomes
    // 1.5707964. The stored pitch is not changed.
    if (!row.outside) {
        if (a[1] > 1.5707963267948966)
            a[1] = 1.5707964f;
        else if (a[1] < -1.5707963267948966)
            a[1] = -1.5707964f;
    }
    if (row.remembersPitch)
        render->lastPitch = a[1];

    const int width = model->viewPortWidth, height = model->viewPortHeight;
    if (row.twoEyes()) {
        panoMatrix_identity(model->viewMatrix, 0);
        model->nearPlane = row.nearPlane;
        model->eyeZ = row.eyeZ;
        const kvview::FovField& eyeFov = kvview::kTwoEyeFov;
        // The upper bound is read through a member pointer from the view parameters, the lower one
        // from the table. The result is written back, so it outlasts this frame.
        if (v->fov > model->viewParam.*eyeFov.max)
            v->fov = model->viewParam.*eyeFov.max;
        else if (v->fov < eyeFov.lowest)
            v->fov = eyeFov.lowest;
        int ew, eh;
        eyeSize(model, row, &ew, &eh);
        // A stacked view one pixel high has eyes of height 0, hence the fallback to 1.
        const float eyeAspect = eh != 0 ? static_cast<float>(ew) / static_cast<float>(eh) : 1.0f;
        panoMatrix_perspective(model->projectionMatrix, 0, v->fov, eyeAspect, row.nearPlane, 100.0f);
        cameraMatrix(model->leftEyeViewMatrix, a, 0.0f, model->eyeZ);
        // The right eye differs only in yaw; neither eye is moved sideways.
        float right[3] = {a[0], a[1], a[2] - model->viewParam.eyeYawOffset};
        cameraMatrix(model->rightEyeViewMatrix, right, 0.0f, model->eyeZ);
        return true;
    }
    if (row.flat()) {
        v->touching = 1;
        panoMatrix_identity(model->viewMatrix, 0);
        panoMatrix_identity(model->projectionMatrix, 0);
        // Translation is multiplied in before scale, so vertices are scaled first and the pan is
        // not magnified: x 0.25 with zoom 2 and pan 0.5 lands at 1.0.
        if (row.zooms()) {
            panoMatrix_translate(model->viewMatrix, 0, v->panX, 0.0f, 0.0f);
            panoMatrix_translate(model->viewMatrix, 0, 0.0f, v->panY, 0.0f);
            panoMatrix_scale(model->viewMatrix, 0, v->zoom, v->zoom, 0.0f);
        }
        return true;
    }

    // Perspective from the camera: the row's eye and near plane unless a
    // switch animates them, or whatever the object holds (outside, free view).
    panoMatrix_identity(model->viewMatrix, 0);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // Written back to the view; near 180 degrees the tangent below would grow without bound.
    v->fov = clampf(v->fov, 5.0f, 175.0f);
    float f = v->fov;
    // On a portrait viewport the field of view spans the width, and the vertical angle the
    // projection needs is derived from it: 90 degrees at aspect 0.5 gives 2 atan(1 / 0.5), about
    // 126.9.
    if (aspect < 1.0f)
        f = static_cast<float>(2.0 * atan2(tan(v->fov * kPi / 360.0), aspect) * 180.0 / kPi);
    model->viewParam.fov = f;
    model->verticalShift = 0.0f;
    // In free view or during a switch the model's own near plane and eye distance stay in force.
    // The lift follows the pitch without offsets: 1 radian gives -0.25.
    if (!render->freeView && row.holdsEye && !render->modeTransition) {
        if (row.liftsWithPitch && !model->viewParam.fovUnlimited)
            model->verticalShift = clampf(-v->pitch * 0.25f, -0.5f, 0.5f);
        model->nearPlane = row.nearPlane;
        model->eyeZ = row.eyeZ;
    }
    panoMatrix_perspective(model->projectionMatrix, 0, f, aspect, model->nearPlane, 100.0f);
    cameraMatrix(model->viewMatrix, a, model->verticalShift, model->eyeZ);
    return true;
}

void panoRender_draw(panoRender* render, float alpha)
{
    if (!render || !render->model)
        return;
    // Cleared before the step, so a step that returns false still leaves a black target.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(render->colourOnlyTarget ? GL_COLOR_BUFFER_BIT
                                     : GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Blending an opaque fragment gives the fragment itself: skip the read.
    if (render->opaque && alpha >= 1.0f) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glEnable(GL_TEXTURE_2D);
    // panoRender_setWeightMap leaves the alignment at 1; this restores GL's default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    if (!panoRender_step(render))
        return;
    panoRenderModel* model = render->model;
    // Looked up after the step, which may have changed the mode.
    const panoViewModeRow& row = kvmotion::currentRow(render);
    if (row.twoEyes()) {
        int ew, eh;
        eyeSize(model, row, &ew, &eh);
        // GL counts y upwards, so in the stacked mode the left eye fills the lower half and the
        // right eye starts at y = eh.
        glViewport(0, 0, ew, eh);
        drawModel(render, row, model->leftEyeViewMatrix, alpha, 0);
        if (row.camera == kvview::Camera::kSideBySide)
            glViewport(ew, 0, ew, eh);
        else
            glViewport(0, eh, ew, eh);
        drawModel(render, row, model->rightEyeViewMatrix, alpha, 1);
        return;
    }
    glViewport(0, 0, model->viewPortWidth, model->viewPortHeight);
    drawModel(render, row, model->viewMatrix, alpha, 0);
}

// Stores without checking; the step bounds the field of view later. Near plane and eye distance
// last only in free view or in modes whose row does not hold the eye.
void panoRender_setView(panoRender* render, float fov, float yawDeg, float pitchDeg, float nearPlane, float eyeZ)
{
    if (!render)
        return;
    render->view.fov = fov;
    render->view.yaw = panoMatrix_toRadians(yawDeg);
    render->view.pitch = panoMatrix_toRadians(pitchDeg);
    if (render->model) {
        render->model->nearPlane = nearPlane;
        render->model->eyeZ = eyeZ;
    }
}

// Each output may be NULL. The values exclude the angle offsets, so they can differ from the drawn
// direction.
void panoRender_getView(const panoRender* render, float* fov, float* yawDeg, float* pitchDeg)
{
    if (!render)
        return;
    if (fov)
        *fov = render->view.fov;
    if (yawDeg)
        *yawDeg = panoMatrix_toDegrees(render->view.yaw);
    if (pitchDeg)
        *pitchDeg = panoMatrix_toDegrees(render->view.pitch);
}

void panoRender_setRoll(panoRender* render, float degrees)
{
    if (render && render->model)
        render->model->roll = degrees;
}

void panoRender_setFreeView(panoRender* render, bool freeView)
{
    if (render)
        render->freeView = freeView ? 1 : 0;
}

// Stored in the model, which a set-up replaces, while the free view flag stays with the render
// object.
void panoRender_setFovUnlimited(panoRender* render, bool unlimited)
{
    if (render && render->model)
        render->model->viewParam.fovUnlimited = unlimited ? 1 : 0;
}

void panoRender_setInputCallback(panoRender* render, void* user, const panoRenderInputCallback* callback)
{
    if (!render)
        return;
    // The callback is copied into a cell of its own, so the caller's struct may go away after the
    // call. NULL removes the callback.
    free(render->inputCallback);
    render->inputCallback = NULL;
    render->inputUser = user;
    if (!callback)
        return;
    render->inputCallback = static_cast<panoRenderInputCallback*>(malloc(sizeof(panoRenderInputCallback)));
    if (render->inputCallback)
        *render->inputCallback = *callback;
}

void panoRender_setBgraSwap(panoRender* render, int swap)
{
    if (render)
        render->bgraSwap = swap;
}

void panoRender_setOpaque(panoRender* render, bool opaque)
{
    if (render)
        render->opaque = opaque ? 1 : 0;
}

void panoRender_setColourOnlyTarget(panoRender* render, bool colourOnly)
{
    if (render)
        render->colourOnlyTarget = colourOnly ? 1 : 0;
}

// Needs a model, because the texture names live there. The pixels are one byte each, width x
// height in total.
void panoRender_setWeightMap(panoRender* render, const uint8_t* pixels, int width, int height, int index)
{
    if (!render || !render->model || !pixels || index < 0 || index > 3 || width <= 0 || height <= 0)
        return;
    uint32_t* texture = &render->model->weightTextures[index];
    // Rows are packed without padding; with alignment 4 a row of 5 bytes would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (*texture == 0)
        glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
}

// Points into the render object, so it is valid until panoRender_free, and writes take effect at
// the next step.
panoRenderViewState* panoRender_viewState(panoRender* render)
{
    return render ? &render->view : NULL;
}

}  // extern "C"
