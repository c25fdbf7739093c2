// One row per view mode: the camera the render object builds, the field of
// view it starts at and keeps within, how far gestures move it and what an
// animated switch moves to. Nothing else in the library tells view modes
// apart: the render object picks a mode's row when the mode changes, the
// models ask the row which surface to draw, and the engine's view defaults
// (panoRenderViewParam_setDefaults, the player's ViewParams) are the
// defaults of the fields named here.
#pragma once

#include <stdint.h>

#include <initializer_list>

#include "render/panoRenderTypes.h"

namespace kvview {

using ViewField = float panoRenderViewParam::*;

// A field of view (or the flat view's zoom) of the view record: the fields
// holding its default and its limits, and the engine's values for them. A
// limit without a field is fixed at its value.
struct FovField {
    ViewField value, min, max;
    float standard, lowest, highest;
};

inline constexpr FovField kPersFov{&panoRenderViewParam::persFov, &panoRenderViewParam::persFovMin,
                                   &panoRenderViewParam::persFovMax, 65.0f, 40.0f, 90.0f};
inline constexpr FovField kCurvedFov{&panoRenderViewParam::curvedFov, &panoRenderViewParam::curvedFovMin,
                                     &panoRenderViewParam::curvedFovMax, 45.0f, 20.0f, 120.0f};
inline constexpr FovField kPlanetFov{&panoRenderViewParam::planetFov, &panoRenderViewParam::planetFovMin,
                                     &panoRenderViewParam::planetFovMax, 125.0f, 45.0f, 150.0f};
inline constexpr FovField kFisheyeFov{&panoRenderViewParam::fisheyeFov, &panoRenderViewParam::fisheyeFovMin,
                                      &panoRenderViewParam::fisheyeFovMax, 125.0f, 45.0f, 130.0f};
inline constexpr FovField kZoom{&panoRenderViewParam::zoom, &panoRenderViewParam::zoomMin,
                                &panoRenderViewParam::zoomMax, 1.0f, 0.8f, 3.0f};
// The two-eye views: at least 60 degrees, at most vrFovMax.
inline constexpr FovField kTwoEyeFov{nullptr, nullptr, &panoRenderViewParam::vrFovMax, 0.0f, 60.0f, 90.0f};

// The engine's view record before a starting mode is chosen: every field
// above at its value, yaw and pitch limits, all else 0.
constexpr panoRenderViewParam makeViewDefaults()
{
    panoRenderViewParam view{};
    view.yawMin = -180.0f;
    view.yawMax = 180.0f;
    view.pitchMin = -90.0f;
    view.pitchMax = 90.0f;
    for (const FovField& f : {kPersFov, kCurvedFov, kPlanetFov, kFisheyeFov, kZoom, kTwoEyeFov}) {
        if (f.value)
            view.*f.value = f.standard;
        if (f.min)
            view.*f.min = f.lowest;
        if (f.max)
            view.*f.max = f.highest;
    }
    return view;
}
inline constexpr panoRenderViewParam kViewDefaults = makeViewDefaults();

// How the camera is built and what the model draws.
enum class Camera : uint8_t {
    kPerspective,  // one viewport, perspective from inside (or outside) the sphere
    kSideBySide,   // two eye viewports, left and right
    kTopBottom,    // two eye viewports, the left eye below
    kPicture,      // the whole flat source picture, no projection
    kPlane,        // the flat picture with zoom and pan
};

// What an animated switch to the mode moves.
enum class Switch : uint8_t {
    kNone,       // nothing: the mode applies at the next frame
    kCamera,     // field of view, yaw, pitch, eye and near plane to the row's
    kOutside,    // eye, near plane and field of view to the row's
    kFlatEntry,  // the flat picture grows from 0.6 to full size
    kAtOnce,     // field of view and pitch set at once
};

// A fling's distance is multiplied by its axis factor, then by fov / field
// for each field named.
struct FlingScale {
    float yaw, pitch;
    ViewField over[2];
};

}  // namespace kvview

// The row of one view mode (a C tag, so the render object can keep a pointer).
struct panoViewModeRow {
    using FovField = kvview::FovField;
    using Camera = kvview::Camera;
    using Switch = kvview::Switch;
    using FlingScale = kvview::FlingScale;

    int mode;  // VIEW_MODE_*, 0 for codes without a row of their own
    Camera camera;

    // Perspective camera. A row that holds its eye imposes eyeZ and
    // nearPlane every frame, unless a switch animates them or the view is
    // free; the two-eye views always do. An eye given in model radii
    // (eyeRadii not 0) belongs to the camera outside the model.
    bool holdsEye;
    float eyeZ, nearPlane, eyeRadii;
    // The pitch lifts the picture: vertical shift -pitch x 0.25 within +-0.5.
    bool liftsWithPitch;
    // Camera outside the model: the pitch is not kept within +-90 degrees,
    // the field of view stays at heldFov and a pinch moves the eye instead.
    bool outside;
    float heldFov;
    // The pitch is remembered each frame for the switch back from the little
    // planet (not in the flat views and the little planet itself).
    bool remembersPitch;

    // The field of view the mode starts at and a switch returns to.
    const FovField* fov;
    // What the hard limits keep within: the field of view, or the zoom in
    // the plane view; none for a mode without limits.
    const FovField* limits;
    // Gestures aim inside the limits, and may stretch past them by this much
    // before the hard limits pull the view back.
    bool gesturesAimInside;
    float stretchBelow, stretchAbove;
    // A pinch also sets the eye target (a pinch in the outside view moves the eye to it).
    bool pinchAimsEye;
    FlingScale fling, singleFling;  // both directions at once; one direction

    Switch switchTo;
    float switchFov;   // kAtOnce: the field of view set
    bool looksDown;    // kCamera: the pitch turns to -90 degrees, remembering the one before

    bool flat() const { return camera == Camera::kPicture || camera == Camera::kPlane; }
    // The whole source picture as it is stored.
    bool rawPicture() const { return camera == Camera::kPicture; }
    bool twoEyes() const { return camera == Camera::kSideBySide || camera == Camera::kTopBottom; }
    // The plane view's gestures zoom and pan instead of turning the camera.
    bool zooms() const { return camera == Camera::kPlane; }
    // The eye of a switch to this mode for a model of this radius.
    float eyeFor(float modelRadius) const { return eyeRadii != 0.0f ? eyeRadii * modelRadius : eyeZ; }
};

namespace kvview {

// The row of a view mode code; codes without a row of their own share row 0.
const panoViewModeRow& viewModeRow(int mode);
// The mode a source without a flat picture (cube faces) shows for a mode:
// the flat views become the perspective one.
int modeWithoutFlatPicture(int mode);

}  // namespace kvview
