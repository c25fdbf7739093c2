// Calibration parsers of the lens models: read the model record's
// `calibration` text (and texture size) into its lens fields. Each returns
// false, leaving the record as it was, when the text is missing or rejected,
// so that set-up can fail cleanly.
#pragma once

#include <stdbool.h>

#include "panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

bool modelSphereFisheye_parseCalibration(panoRenderModel* model);  // "5_", device models 1 and 11
bool modelSphereDual_parseCalibration(panoRenderModel* model);     // "2_" "3_" "4_" "6_", 2000 and 2002
bool modelSphereq6_parseCalibration(panoRenderModel* model);       // "q6_", 4001
bool modelSphereq6_parseCalibrationAlt(panoRenderModel* model);    // "q6_", 4003

// The parser of the model's deviceModel; true for models that read no calibration.
bool model_parseCalibration(panoRenderModel* model);

#ifdef __cplusplus
}
#endif
