// Calibration parsers of the lens models: read the model record's
// `calibration` text (and texture size) into its lens fields. Each returns
// false, leaving the record as it was, when the text is missing or rejected.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "render/models/panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

bool modelSphereFisheye_parseCalibration(panoRenderModel* model);  // "5_"
bool modelSphereDual_parseCalibration(panoRenderModel* model);     // "2_" "3_" "4_" "6_"
bool modelSphereq6_parseCalibration(panoRenderModel* model);       // "q6_", first layout
bool modelSphereq6_parseCalibrationAlt(panoRenderModel* model);    // "q6_", second layout

#ifdef __cplusplus
}

namespace panomodel {

// The parser of the model's row in the device-model table, silent: the
// reason of a rejection goes into `reason`. The model table's parse step.
bool readCalibration(panoRenderModel* model, char* reason, size_t reasonSize);

}  // namespace panomodel
#endif
