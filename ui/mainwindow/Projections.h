// The projections the window offers, in the order of the bottom bar's
// projection menu: how a medium opens in each, how the bar shows it and
// where the automatic projection cycle goes next. The render library's
// view-mode table (render/panoViewModes.h) holds each mode's camera and
// defaults; what the window asks for differently is written here only.
#pragma once

#include "render/panoRenderTypes.h"

#include <optional>

// The perspective field of view of every request the window makes
// (default, lowest, highest), in place of the engine's.
struct RequestFov {
    float standard, lowest, highest;
};
inline constexpr RequestFov kRequestPersFov{60.0f, 50.0f, 130.0f};

struct Projection {
    int viewMode;  // VIEW_MODE_*
    // What a medium opens with in this projection: the perspective default
    // (openFov) and the pitch; none: kRequestPersFov's default and the
    // window's own starting pitch.
    std::optional<float> openFov;
    std::optional<float> openPitch;
    // The bar's projection button: :/images/<picture>.png, and its twin under
    // the pointer.
    const char* picture;
    const char* hoverPicture;
    // Icons of the projection's menu row, unchecked and checked.
    const char* menuIcon;
    const char* checkedMenuIcon;
    // The projection the cycle switches to next; 0: the cycle stays.
    int cycleNext;
};

inline constexpr Projection kProjections[] = {
    {VIEW_MODE_PERS, std::nullopt, std::nullopt, "mode", "mode_hover", ":/images/mode1.png",
     ":/images/mode_hover1.png", VIEW_MODE_CURVED},
    {VIEW_MODE_CURVED, 65.0f, std::nullopt, "curved", "curved_hover", ":/images/curved1.png",
     ":/images/curved_hover1.png", VIEW_MODE_FISHEYE},
    // The fisheye picture is "fisheye_.png", its hover twin "fisheye_hover.png".
    {VIEW_MODE_FISHEYE, 113.0f, std::nullopt, "fisheye_", "fisheye_hover", ":/images/fisheye_1.png",
     ":/images/fisheye_hover1.png", VIEW_MODE_LITTLE_PLANET},
    {VIEW_MODE_LITTLE_PLANET, 120.0f, -90.0f, "planet", "planet_hover", ":/images/planet1.png",
     ":/images/planet_hover1.png", VIEW_MODE_PERS},
    {VIEW_MODE_ORIGINAL, std::nullopt, std::nullopt, "panorama", "panorama_hover", ":/images/panorama1.png",
     ":/images/panorama_hover1.png", 0},
};

inline constexpr int kProjectionCount = int(sizeof kProjections / sizeof kProjections[0]);

// The menu row of a view mode, or -1 for one the window does not offer.
inline constexpr int projectionRow(int viewMode) {
    for (int row = 0; row < kProjectionCount; ++row)
        if (kProjections[row].viewMode == viewMode) return row;
    return -1;
}

// The entry of a view mode, or null.
inline constexpr const Projection* projectionFor(int viewMode) {
    const int row = projectionRow(viewMode);
    return row < 0 ? nullptr : &kProjections[row];
}
