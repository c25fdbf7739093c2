// Lens knowledge without a GPU: the one header for the render library, the
// media-info reader, Parvalo and the stitchers. See README.md beside it.
//   calibText.h       bounded split of a calibration text, locale-free numbers
//   lensFields.h      (C++) the one acceptance rule and the field positions
//   panoCalibration.h lens records, the form parsers, the lens projection
//   lensGrid.h        the lens grid and its directions
//   lensModels.h      the device-model table
#pragma once

#include "lens/calibText.h"
#include "lens/lensGrid.h"
#include "lens/lensModels.h"
#include "lens/panoCalibration.h"

#ifdef __cplusplus
#include "lens/lensFields.h"
#endif
