// The render object's per-frame state step and the shared geometry, without
// a GL context: models are made by hand with their arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/render/model_record.h"
#include "render/panoRender.h"
#include "render/models/panoRenderModel.h"

namespace {

// Checks the render object on the CPU alone: hand-built models go through the geometry builders or
// panoRender_step, and the tests read arrays, matrices and limited values back from plain struct
// fields. A step test changes the view or calls a setter, runs one step as a frame, then reads
// view and model; a requested view mode reaches the model only in that step, so the order of set,
// step and read matters. The view state keeps yaw and pitch in radians but the field of view in
// degrees. Matrices are column-major, so elements 12 to 14 hold the translation.
constexpr double kPi = 3.14159265358979323846;

using kvrender::makeModel;

// Wraps a render object around a hand-built model, so no source or panoRender_setup is needed
// before stepping. Setting the viewport also marks the geometry dirty, which makes the first step
// of a flat mode build its vertices. The destructor frees r, so an Object must stay its single
// owner and not be copied.
struct Object {
    explicit Object(int mode, int w = 320, int h = 160)
    {
        r = panoRender_create(2);
        r->model = makeModel(mode);
        r->view.fov = r->model->viewParam.fov;
        r->view.zoom = 1.0f;
        panoRender_setViewport(r, w, h);
    }
    ~Object() { panoRender_free(r); }
    panoRender* r;
};

TEST(RenderGeometry, SphereStripRunsPoleToPole)
{
    panoRenderModel* m = makeModel(1);
    model_initSphereVertices(m);
    // In float, the cosine of half pi is about -4.37e-8 and not 0, and the pole's x keeps that
    // residue.
    EXPECT_NEAR(m->sphereVertices[0], -4.37e-8, 1e-8);
    EXPECT_FLOAT_EQ(m->sphereVertices[1], 1.0f);
    EXPECT_FLOAT_EQ(m->sphereVertices[2], 0.0f);
    const float* last = m->sphereVertices + PANO_SPHERE_FLOATS - 3;
    EXPECT_NEAR(last[1], -1.0f, 1e-6);
    // Every vertex on the unit sphere; consecutive bands join without a jump.
    for (int i = 0; i < PANO_GRID_VERTICES; ++i) {
        const float* v = m->sphereVertices + 3 * i;
        ASSERT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5) << i;
    }
    // Each step emits an upper and then a lower vertex, so step s owns indices 2s and 2s + 1, and
    // the index after the final step already belongs to band 1. If the two points differed, the
    // strip would draw stray triangles between the bands.
    const int endOfBand0 = (PANO_GRID_STEPS - 1) * 2 + 1;  // lower vertex of band 0, last step
    const float* a = m->sphereVertices + 3 * endOfBand0;
    const float* b = m->sphereVertices + 3 * (endOfBand0 + 1);  // upper vertex of band 1, first step
    EXPECT_NEAR(a[0], b[0], 1e-5);
    EXPECT_NEAR(a[1], b[1], 1e-5);
    EXPECT_NEAR(a[2], b[2], 1e-5);
    panoRenderModel_free(m);
}

TEST(RenderGeometry, PlaneFitsTheViewport)
{
    panoRenderModel* m = makeModel(6);
    // The picture is 2:1 and keeps its shape by shrinking one side. At 400 x 400 the surface
    // aspect is 1, so the half height is 1 / 2 = 0.5; at 800 x 200 it is 4, so the half width is 2
    // / 4 = 0.5.
    const struct {
        int w, h;
        float hw, hh;
    } cases[] = {{400, 200, 1.0f, 1.0f}, {400, 400, 1.0f, 0.5f}, {800, 200, 0.5f, 1.0f}};
    for (const auto& c : cases) {
        model_initPlaneVertices(m, c.w, c.h, 2.0f);
        EXPECT_FLOAT_EQ(m->planeHalfWidth, c.hw) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(m->planeHalfHeight, c.hh) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(m->planeVertices[0], -c.hw);
        EXPECT_FLOAT_EQ(m->planeVertices[1], c.hh);
    }
    model_initQuadVertices(m, 300, 300, 3.0f);
    EXPECT_FLOAT_EQ(m->quadVertices[0], -1.0f);
    EXPECT_NEAR(m->quadVertices[1], 1.0f / 3.0f, 1e-6);
    panoRenderModel_free(m);
}

TEST(RenderGeometry, OffscreenOutputMirrorsTheTextureLeftToRight)
{
    panoRenderModel* plain = makeModel(1);
    panoRenderModel* mirrored = makeModel(1);
    mirrored->offscreenOutput = 1;
    modelSphere_initTexCoords(plain);
    modelSphere_initTexCoords(mirrored);
    // Even indices hold u and odd ones v. Mirroring turns u into 1 - u, so 0.25 becomes 0.75,
    // while v has to stay or the picture would also be upside down.
    for (int i = 0; i < PANO_TEXCOORD_FLOATS; i += 2) {
        ASSERT_NEAR(plain->texCoords[0][i], 1.0f - mirrored->texCoords[0][i], 1e-6) << i;
        ASSERT_FLOAT_EQ(plain->texCoords[0][i + 1], mirrored->texCoords[0][i + 1]) << i;
    }
    // First band: v from 0 at the north pole to one band lower.
    EXPECT_FLOAT_EQ(plain->texCoords[0][1], 0.0f);
    // Index 3 is v of the second vertex, the lower one of the first step; 0.0125 is 1 / 80, one of
    // 80 bands.
    EXPECT_FLOAT_EQ(plain->texCoords[0][3], 0.0125f);
    panoRenderModel_free(plain);
    panoRenderModel_free(mirrored);
}

TEST(RenderObjectStep, ZeroViewportDrawsNothing)
{
    Object o(1, 0, 0);
    EXPECT_FALSE(panoRender_step(o.r));
    panoRender* bare = panoRender_create(2);
    EXPECT_FALSE(panoRender_step(bare));
    EXPECT_FALSE(panoRender_step(nullptr));
    panoRender_free(bare);
}

TEST(RenderObjectStep, OnlyTheLastModeRequestApplies)
{
    Object o(1);
    // This request is overwritten before a frame runs. Had it been applied last, the near plane
    // below would be 0.001 and the eye at -0.999.
    panoRender_setViewMode(o.r, VIEW_MODE_LITTLE_PLANET);
    panoRender_setViewMode(o.r, VIEW_MODE_FISHEYE);
    EXPECT_EQ(o.r->model->viewParam.viewMode, VIEW_MODE_PERS) << "applied at the next frame";
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_EQ(o.r->model->viewParam.viewMode, VIEW_MODE_FISHEYE);
    EXPECT_FLOAT_EQ(o.r->model->nearPlane, 0.34f);
    EXPECT_FLOAT_EQ(o.r->model->eyeZ, -1.2f);
    EXPECT_FLOAT_EQ(o.r->model->viewMatrix[14], -1.2f);
}

TEST(RenderObjectStep, PerModeEyePlacement)
{
    // In modes 2 and 8 the sphere's centre lies 1.2 ahead of the eye, so its nearest point is at
    // depth 0.2 and the near plane at 0.34 cuts that cap away, opening the view to the inside. In
    // mode 7 the eye is just within the unit sphere, and the near plane moves in to 0.001 to keep
    // the wall close by.
    const struct {
        int mode;
        float nearPlane, eyeZ;
    } cases[] = {{1, 0.1f, 0.0f}, {2, 0.34f, -1.2f}, {8, 0.34f, -1.2f}, {7, 0.001f, -0.999f}};
    for (const auto& c : cases) {
        Object o(c.mode);
        ASSERT_TRUE(panoRender_step(o.r));
        EXPECT_FLOAT_EQ(o.r->model->nearPlane, c.nearPlane) << c.mode;
        EXPECT_FLOAT_EQ(o.r->model->eyeZ, c.eyeZ) << c.mode;
        // Projection: near plane in element 14 of the perspective.
        const float n = c.nearPlane, f = 100.0f;
        // A near plane of 0.1 gives 20 / -99.9, about -0.2002, and 0.34 gives 68 / -99.66, about
        // -0.6823.
        EXPECT_NEAR(o.r->model->projectionMatrix[14], 2 * f * n / (n - f), 1e-5) << c.mode;
    }
}

TEST(RenderObjectStep, VerticalShiftFollowsThePitchInModeOne)
{
    Object o(1);
    o.r->view.pitch = 0.785f;
    ASSERT_TRUE(panoRender_step(o.r));
    // The shift is minus a quarter of the pitch in radians: 0.785 gives -0.196 and -1.5 gives
    // 0.375. With an unlimited field of view it drops to 0, whatever the pitch.
    EXPECT_NEAR(o.r->model->verticalShift, -0.196f, 1e-3);
    EXPECT_NEAR(o.r->model->viewMatrix[13], -0.196f, 1e-3);
    o.r->view.pitch = -1.5f;
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_FLOAT_EQ(o.r->model->verticalShift, 0.375f);
    panoRender_setFovUnlimited(o.r, true);
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_FLOAT_EQ(o.r->model->verticalShift, 0.0f);
}

TEST(RenderObjectStep, PortraitKeepsTheHorizontalFieldOfView)
{
    Object wide(1, 400, 200);
    wide.r->view.fov = 60;
    ASSERT_TRUE(panoRender_step(wide.r));
    EXPECT_FLOAT_EQ(wide.r->model->viewParam.fov, 60);

    Object tall(1, 200, 400);
    tall.r->view.fov = 60;
    ASSERT_TRUE(panoRender_step(tall.r));
    // On a surface taller than wide, the requested 60 degrees count as horizontal and the model
    // gets the vertical angle: tan 30 / 0.5 = 1.1547, whose arc tangent is 49.1, so about 98.2
    // degrees.
    const double expected = 2 * std::atan(std::tan(30 * kPi / 180) / 0.5) * 180 / kPi;
    EXPECT_NEAR(tall.r->model->viewParam.fov, expected, 1e-3);
    // Projection element 0 = f / aspect: the horizontal half angle is 30 degrees.
    EXPECT_NEAR(1.0 / tall.r->model->projectionMatrix[0], std::tan(30 * kPi / 180), 1e-5);
}

TEST(RenderObjectStep, FieldOfViewKeptWithinFiveAnd175)
{
    for (int mode : {1, 2, 7, 8, 9}) {
        Object o(mode);
        // With free view on, the common range is what stops the value, even in modes whose view
        // defaults hold a lower maximum. The step writes the limited angle back into the view, so
        // the host reads 175 and not 200.
        panoRender_setFreeView(o.r, true);
        panoRender_setView(o.r, 200, 0, 0, 0.1f, 0);
        ASSERT_TRUE(panoRender_step(o.r));
        EXPECT_FLOAT_EQ(o.r->view.fov, 175) << mode;
        o.r->view.fov = 1;
        ASSERT_TRUE(panoRender_step(o.r));
        EXPECT_FLOAT_EQ(o.r->view.fov, 5) << mode;
    }
}

TEST(RenderObjectStep, PitchKeptWithinAQuarterTurnExceptOutside)
{
    Object o(1);
    panoRender_setFovUnlimited(o.r, true);
    o.r->view.pitch = 2.5f;
    ASSERT_TRUE(panoRender_step(o.r));
    // Element 6 of the camera rotation is -sin(pitch).
    EXPECT_NEAR(o.r->model->viewMatrix[6], -1.0f, 1e-6);
    EXPECT_FLOAT_EQ(o.r->lastPitch, 1.5707964f);

    Object outside(9);
    panoRender_setFovUnlimited(outside.r, true);  // no pitch limit either
    outside.r->view.pitch = 2.5f;
    ASSERT_TRUE(panoRender_step(outside.r));
    // The sine of 2.5 is about 0.598, while a limited pitch would give 1, so this element shows
    // that mode 9 lets the camera pass over the pole.
    EXPECT_NEAR(outside.r->model->viewMatrix[6], -std::sin(2.5), 1e-5);
}

TEST(RenderObjectStep, FlatModesUseIdentityAndMarkTouching)
{
    for (int mode : {5, 6}) {
        Object o(mode);
        // The old 0.3 differs from the new pitch, so a step that recorded the pitch would be
        // noticed. Zoom and pan are set in both modes to show that mode 6 applies them and mode 5
        // ignores them.
        o.r->lastPitch = 0.3f;
        o.r->view.pitch = 0.9f;
        o.r->view.zoom = 2.0f;
        o.r->view.panX = 0.5f;
        o.r->view.panY = -0.25f;
        ASSERT_TRUE(panoRender_step(o.r));
        EXPECT_EQ(o.r->view.touching, 1);
        EXPECT_FLOAT_EQ(o.r->lastPitch, 0.3f) << "kept in the flat modes";
        EXPECT_FLOAT_EQ(o.r->model->projectionMatrix[0], 1.0f);
        if (mode == 6) {
            EXPECT_FLOAT_EQ(o.r->model->viewMatrix[0], 2.0f);
            EXPECT_FLOAT_EQ(o.r->model->viewMatrix[10], 0.0f);
            EXPECT_FLOAT_EQ(o.r->model->viewMatrix[12], 0.5f);
            EXPECT_FLOAT_EQ(o.r->model->viewMatrix[13], -0.25f);
        } else {
            EXPECT_FLOAT_EQ(o.r->model->viewMatrix[0], 1.0f);
            EXPECT_FLOAT_EQ(o.r->model->viewMatrix[12], 0.0f);
        }
    }
    Object planet(7);
    planet.r->lastPitch = 0.3f;
    ASSERT_TRUE(panoRender_step(planet.r));
    EXPECT_FLOAT_EQ(planet.r->lastPitch, 0.3f);
}

TEST(RenderObjectStep, FlatGeometryRebuiltAfterViewportChanges)
{
    Object o(6, 400, 200);
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_FLOAT_EQ(o.r->model->planeHalfHeight, 1.0f);
    // The step clears the mark once the vertices are built, so they are reused until the viewport
    // changes again.
    EXPECT_EQ(o.r->geometryDirty, 0);
    panoRender_setViewport(o.r, 400, 400);
    EXPECT_EQ(o.r->geometryDirty, 1);
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_FLOAT_EQ(o.r->model->planeHalfHeight, 0.5f);
    EXPECT_FLOAT_EQ(o.r->model->quadVertices[1], 0.5f);
}

TEST(RenderObjectStep, TwoEyeModesSplitTheSurface)
{
    Object sbs(3, 400, 200);
    sbs.r->view.fov = 120;
    sbs.r->model->viewParam.eyeYawOffset = 0.1f;
    ASSERT_TRUE(panoRender_step(sbs.r));
    EXPECT_FLOAT_EQ(sbs.r->view.fov, 90) << "lowered to vrFovMax";
    EXPECT_FLOAT_EQ(sbs.r->model->eyeZ, -0.4f);
    EXPECT_FLOAT_EQ(sbs.r->model->leftEyeViewMatrix[14], -0.4f);
    // Eye viewport 200 x 200: aspect 1.
    EXPECT_NEAR(sbs.r->model->projectionMatrix[0], sbs.r->model->projectionMatrix[5], 1e-6);
    // The right eye turns by the yaw offset: element 2 is sin(yaw) cos(pitch).
    EXPECT_NEAR(sbs.r->model->rightEyeViewMatrix[2], std::sin(-0.1), 1e-5);

    Object tb(4, 400, 200);
    tb.r->view.fov = 30;
    ASSERT_TRUE(panoRender_step(tb.r));
    EXPECT_FLOAT_EQ(tb.r->view.fov, 60) << "raised to 60";
    // Eye viewport 400 x 100: aspect 4.
    EXPECT_NEAR(tb.r->model->projectionMatrix[5] / tb.r->model->projectionMatrix[0], 4.0, 1e-4);
}

struct CallbackLog {
    int calls = 0;
    bool lastFlat = false;
    panoRenderViewState* view = nullptr;
};

// Plays the host's input handler, called from within panoRender_step with the log as its user
// pointer. The yaw it adds is how the test sees that changes made here reach the object.
void recordInput(void* user, panoRenderViewState* view, float* offsets, bool flat, float* pinch, float* yaw,
                 float* pitch)
{
    auto* log = static_cast<CallbackLog*>(user);
    ++log->calls;
    log->lastFlat = flat;
    log->view = view;
    EXPECT_NE(offsets, nullptr);
    EXPECT_NE(pinch, nullptr);
    EXPECT_NE(yaw, nullptr);
    EXPECT_NE(pitch, nullptr);
    view->yaw += 0.5f;  // the host turns the camera
}

TEST(RenderObjectStep, InputCallbackWaitsForAnimations)
{
    Object o(6);
    CallbackLog log;
    const panoRenderInputCallback cb = recordInput;
    panoRender_setInputCallback(o.r, &log, &cb);
    panoRender_setInputCallback(o.r, &log, &cb);  // replacing frees the first cell
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_EQ(log.calls, 1);
    EXPECT_TRUE(log.lastFlat);
    // The callback works on the object's own view state and not on a copy, which is why the 0.5 is
    // still there after the step.
    EXPECT_EQ(log.view, panoRender_viewState(o.r));
    EXPECT_FLOAT_EQ(o.r->view.yaw, 0.5f);
    // Each flag alone must hold the callback back, or host input and animation would both move the
    // view. A flag is lowered before the next is raised, and the count stays at the one call made
    // before the loop.
    for (uint8_t* flag : {&o.r->modeTransition, &o.r->flatReset, &o.r->bounceRunning}) {
        *flag = 1;
        ASSERT_TRUE(panoRender_step(o.r));
        *flag = 0;
    }
    EXPECT_EQ(log.calls, 1);
    panoRender_setInputCallback(o.r, nullptr, nullptr);
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_EQ(log.calls, 1);
}

TEST(RenderObjectStep, AngleOffsetsAddToTheCamera)
{
    Object o(1);
    panoRender_setFovUnlimited(o.r, true);
    // The offset goes into the matrix only; the view's yaw stays 0, so the offset cannot add up
    // from frame to frame.
    o.r->angleOffsets[2] = 0.5f;  // yaw
    ASSERT_TRUE(panoRender_step(o.r));
    EXPECT_NEAR(o.r->model->viewMatrix[2], std::sin(0.5), 1e-6);
    EXPECT_FLOAT_EQ(o.r->view.yaw, 0.0f);
}

TEST(RenderObjectApi, ViewInDegreesOutside)
{
    Object o(1);
    // Arguments are field of view, yaw, pitch, near plane and eye z. Yaw 90 is stored as 1.5708
    // and pitch -45 as -0.7854, and panoRender_getView turns them back into degrees.
    panoRender_setView(o.r, 70, 90, -45, 0.2f, -0.5f);
    EXPECT_NEAR(o.r->view.yaw, kPi / 2, 1e-6);
    EXPECT_NEAR(o.r->view.pitch, -kPi / 4, 1e-6);
    EXPECT_FLOAT_EQ(o.r->model->nearPlane, 0.2f);
    EXPECT_FLOAT_EQ(o.r->model->eyeZ, -0.5f);
    float fov, yaw, pitch;
    panoRender_getView(o.r, &fov, &yaw, &pitch);
    EXPECT_FLOAT_EQ(fov, 70);
    EXPECT_NEAR(yaw, 90, 1e-4);
    EXPECT_NEAR(pitch, -45, 1e-4);
    EXPECT_EQ(panoRender_viewState(nullptr), nullptr);
    panoRender_free(nullptr);
}

TEST(RenderObjectApi, CreationDefaults)
{
    panoRender* r = panoRender_create(2);
    EXPECT_EQ(r->kind, 2);
    EXPECT_EQ(r->pendingViewMode, 1);
    EXPECT_FLOAT_EQ(r->settledZoom, 1.0f);
    EXPECT_EQ(r->gestureEasing, 25);
    EXPECT_FLOAT_EQ(r->transitionSeconds, 1.0f);
    EXPECT_FLOAT_EQ(r->autoRotationStep, 0.6f);
    EXPECT_EQ(r->model, nullptr);
    panoRender_free(r);
}

TEST(RenderObjectApi, SetupWithoutAModelFails)
{
    panoRender* r = panoRender_create(2);
    panoRenderSource source;
    std::memset(&source, 0, sizeof(source));
    panoRenderViewParam view;
    panoRenderViewParam_setDefaults(&view, 1, 0);
    source.sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
    // Unknown device models; a lens model without calibration still gets a
    // model (the GL tests show what it draws).
    for (int device : {5, 12345, -1}) {
        source.deviceModel = device;
        EXPECT_FALSE(panoRender_setup(r, &source, &view)) << device;
        // A failed setup leaves no model behind, so the same object can be tried with the next
        // device.
        EXPECT_EQ(r->model, nullptr);
    }
    EXPECT_FALSE(panoRender_setup(r, nullptr, &view));
    EXPECT_FALSE(panoRender_setup(nullptr, &source, &view));
    panoRender_free(r);
}

}  // namespace
