// Shared render records: fixed layouts and the engine's view defaults.
#include <cstddef>

#include <gtest/gtest.h>

#include "render/panoRenderTypes.h"
#include "render/panoTween.h"

// Pins the layout of the shared records at compile time and the starting view values at run time.
// Sizes and the offset count 32-bit fields, so a field added to either small record, or ahead of
// viewMode, stops the build. The defaults come from panoRenderViewParam_setDefaults, which chooses
// the field of view from the mode and an optional fixed value.
static_assert(sizeof(panoRenderInput) == 7 * 4, "seven 32-bit fields");
static_assert(sizeof(panoTween) == 13 * 4, "thirteen 32-bit fields");
static_assert(offsetof(panoRenderViewParam, viewMode) == 26 * 4, "view mode after 25 floats and a reserved int");

TEST(RenderTypes, StartingFieldOfViewByMode)
{
    // A fixed value of 0 leaves the choice to the mode, so curved starts at 45; with 80 given, 80
    // wins.
    struct Case {
        int mode;
        float fixed;
        float fov;
    } cases[] = {
        {VIEW_MODE_FISHEYE, 0, 125},       {VIEW_MODE_LITTLE_PLANET, 0, 125}, {VIEW_MODE_CURVED, 0, 45},
        {VIEW_MODE_PERS, 0, 65},           {VIEW_MODE_ORIGINAL, 0, 65},       {VIEW_MODE_VR_TOP_BOTTOM, 0, 65},
        {VIEW_MODE_CURVED, 80, 80},        {VIEW_MODE_PERS, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        panoRenderViewParam v;
        // Filled in beforehand because the defaults must leave this field as the caller set it.
        v.returnFramebuffer = 5;
        panoRenderViewParam_setDefaults(&v, c.mode, c.fixed);
        EXPECT_EQ(c.fov, v.fov);
        EXPECT_EQ(c.mode, v.viewMode);
        EXPECT_EQ(5u, v.returnFramebuffer);
    }
    panoRenderViewParam v;
    panoRenderViewParam_setDefaults(&v, VIEW_MODE_LITTLE_PLANET, 0);
    v.planetFov = 140;  // the mode's own default decides
    EXPECT_EQ(140, panoRenderViewParam_initialFov(&v, 0));
    EXPECT_EQ(-90, v.pitchMin);
    EXPECT_EQ(150, v.planetFovMax);
    EXPECT_EQ(45, v.planetFovMin);
    EXPECT_EQ(130, v.fisheyeFovMax);
    EXPECT_FLOAT_EQ(0.8f, v.zoomMin);
    EXPECT_EQ(90, v.vrFovMax);
    EXPECT_EQ(0, v.fovUnlimited);
}
