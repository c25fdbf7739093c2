// The view-mode table and the engine's view defaults drawn from it.
#include "render/panoViewModes.h"

namespace kvview {

namespace {

using P = panoRenderViewParam;

// With persFov at 65 and the view at 32.5 degrees, a fling here is scaled by 0.6 x 32.5 / 65 =
// 0.3, so zooming in shortens the fling.
constexpr FlingScale kFlingByPers{0.6f, 0.6f, {&P::persFov, nullptr}};
// With both fields null there is no fov division, and the factor of 1 leaves the distance as it
// came.
constexpr FlingScale kUnscaled{1.0f, 1.0f, {nullptr, nullptr}};

// Indexed by the mode code; row 0 stands for every code without a row.
// Columns: mode, camera;
//   holdsEye, eyeZ, nearPlane, eyeRadii; liftsWithPitch; outside, heldFov; remembersPitch;
//   fov, limits; gesturesAimInside, stretchBelow, stretchAbove; pinchAimsEye; fling, singleFling;
//   switchTo, switchFov, looksDown.
constexpr panoViewModeRow kRows[] = {
    {0, Camera::kPerspective,
     false, 0.0f, 0.0f, 0.0f, false, false, 0.0f, true,
     &kPersFov, nullptr, false, 0.0f, 0.0f, false, kFlingByPers, kUnscaled,
     Switch::kNone, 0.0f, false},
    {VIEW_MODE_PERS, Camera::kPerspective,
     true, 0.0f, 0.1f, 0.0f, true, false, 0.0f, true,
     &kPersFov, &kPersFov, true, 15.0f, 15.0f, true,
     {0.4f, 0.4f, {&P::persFov, &P::planetFov}}, {0.6f, 0.6f, {&P::persFov, &P::planetFov}},
     Switch::kCamera, 0.0f, false},
    {VIEW_MODE_FISHEYE, Camera::kPerspective,
     true, -1.2f, 0.34f, 0.0f, false, false, 0.0f, true,
     &kFisheyeFov, &kFisheyeFov, true, 15.0f, 10.0f, false,
     {1.3f, 1.3f, {&P::fisheyeFov, nullptr}}, {1.0f, 1.0f, {&P::fisheyeFov, nullptr}},
     Switch::kCamera, 0.0f, false},
    {VIEW_MODE_VR_SIDE_BY_SIDE, Camera::kSideBySide,
     true, -0.4f, 0.1f, 0.0f, false, false, 0.0f, true,
     &kPersFov, &kPersFov, false, 0.0f, 0.0f, false, kFlingByPers, kUnscaled,
     Switch::kAtOnce, 70.0f, false},
    {VIEW_MODE_VR_TOP_BOTTOM, Camera::kTopBottom,
     true, -0.4f, 0.1f, 0.0f, false, false, 0.0f, true,
     &kPersFov, &kPersFov, false, 0.0f, 0.0f, false, kFlingByPers, kUnscaled,
     Switch::kAtOnce, 70.0f, false},
    {VIEW_MODE_ORIGINAL, Camera::kPicture,
     false, 0.0f, 0.0f, 0.0f, false, false, 0.0f, false,
     &kPersFov, &kPersFov, false, 0.0f, 0.0f, false, kFlingByPers, kUnscaled,
     Switch::kAtOnce, 70.0f, false},
    {VIEW_MODE_ORIGINAL_ZOOM, Camera::kPlane,
     false, 0.0f, 0.0f, 0.0f, false, false, 0.0f, false,
     &kPersFov, &kZoom, true, 0.2f, 1.0f, false, kFlingByPers, kUnscaled,
     Switch::kFlatEntry, 0.0f, false},
    {VIEW_MODE_LITTLE_PLANET, Camera::kPerspective,
     true, -0.999f, 0.001f, 0.0f, false, false, 0.0f, false,
     &kPlanetFov, &kPlanetFov, true, 15.0f, 10.0f, false,
     {1.0f, 1.0f, {&P::planetFov, nullptr}}, {1.0f, 1.0f, {&P::planetFov, nullptr}},
     Switch::kCamera, 0.0f, true},
    // Curved is the fisheye camera with limits of its own; its flings
    // scale by the fisheye's default.
    {VIEW_MODE_CURVED, Camera::kPerspective,
     true, -1.2f, 0.34f, 0.0f, false, false, 0.0f, true,
     &kCurvedFov, &kCurvedFov, true, 10.0f, 15.0f, false,
     {1.3f, 1.3f, {&P::fisheyeFov, nullptr}}, {1.0f, 1.0f, {&P::fisheyeFov, nullptr}},
     Switch::kCamera, 0.0f, false},
    // The camera outside a mesh: 1.5 model radii away, 65 degrees held.
    {VIEW_MODE_OUTSIDE, Camera::kPerspective,
     false, 0.0f, 0.1f, -1.5f, false, true, 65.0f, true,
     &kPersFov, nullptr, false, 0.0f, 0.0f, true,
     {1.5f, 3.0f, {nullptr, nullptr}}, {1.5f, 3.0f, {nullptr, nullptr}},
     Switch::kOutside, 0.0f, false},
};

// Derived from the table, so the bound in viewModeRow follows when a row is added or removed.
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

// viewModeRow indexes the table directly instead of searching it, so a row out of place would
// silently give one mode the camera and limits of another. Checking this at compile time turns
// such a slip into a build error.
constexpr bool rowsInCodeOrder()
{
    for (int i = 1; i < kRowCount; ++i) {
        if (kRows[i].mode != i)
            return false;
    }
    // Row 0 must carry code 0 and the last row must be VIEW_MODE_OUTSIDE. A mode added behind that
    // one needs both its row and a new end value here.
    return kRows[0].mode == 0 && kRowCount == VIEW_MODE_OUTSIDE + 1;
}
static_assert(rowsInCodeOrder(), "row i describes view mode i");

}  // namespace

// Code 0, negative codes and codes past the table all get row 0, so a caller need not check the
// mode first. The row is static constant data, so a pointer to it stays valid for the whole run.
const panoViewModeRow& viewModeRow(int mode)
{
    return mode > 0 && mode < kRowCount ? kRows[mode] : kRows[0];
}

// A code without a row comes back unchanged, because row 0 is a perspective row and so not flat.
int modeWithoutFlatPicture(int mode)
{
    return viewModeRow(mode).flat() ? VIEW_MODE_PERS : mode;
}

}  // namespace kvview

extern "C" {

float panoRenderViewParam_initialFov(const panoRenderViewParam* view, float fixedFov)
{
    // Exactly 0 means that no field of view was fixed; other values are returned as they are,
    // without a check against the mode's limits.
    if (fixedFov != 0.0f)
        return fixedFov;
    // The row names which field of the record to read: curvedFov for the curved mode, persFov for
    // the plane view, whose zoom is a separate field. It needs a FovField with a value field,
    // which kTwoEyeFov lacks; the rows therefore use kPersFov for the two-eye views.
    return view->*kvview::viewModeRow(view->viewMode).fov->value;
}

void panoRenderViewParam_setDefaults(panoRenderViewParam* view, int viewMode, float fixedFov)
{
    // Replacing the whole record would set this field to 0, so the caller's framebuffer is carried
    // across. The field must hold a meaningful value before the call.
    const uint32_t framebuffer = view->returnFramebuffer;
    *view = kvview::kViewDefaults;
    view->returnFramebuffer = framebuffer;
    view->viewMode = viewMode;
    // Comes last because it reads both the mode and the defaults just written: the little planet
    // with a fixedFov of 0 starts at 125 degrees.
    view->fov = panoRenderViewParam_initialFov(view, fixedFov);
}

}  // extern "C"
