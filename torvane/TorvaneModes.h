// Torvane's public mode numbers (Torvane::mode) and the lens forms they
// stand for. Hosts write the numbers; inside the library there are only
// lens forms, so the numbers are read and written here alone.
#pragma once

#include "lens/lensModels.h"

namespace torvane {

struct ModeRow {
    int mode;
    lensModelKind lens;
};

constexpr ModeRow kModes[] = {
    {0, LENS_MODEL_DUAL},
    {1, LENS_MODEL_EQUIRECT},  // no lens correction
    {2, LENS_MODEL_FISHEYE},
};

// The mode number of a lens form Torvane stitches; -1 for the others.
constexpr int modeOf(lensModelKind lens)
{
    for (const ModeRow& row : kModes) {
        if (row.lens == lens) {
            return row.mode;
        }
    }
    return -1;
}

// The lens form of a mode number. An unknown number gives
// LENS_MODEL_KIND_COUNT, a form the renderer does not draw: the picture
// stays black.
constexpr lensModelKind lensOfMode(int mode)
{
    for (const ModeRow& row : kModes) {
        if (row.mode == mode) {
            return row.lens;
        }
    }
    return LENS_MODEL_KIND_COUNT;
}

}  // namespace torvane
