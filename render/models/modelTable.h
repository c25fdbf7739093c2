// The render models' operations, one row per model. The render object's
// set-up picks a row once (by source layout and the device-model table's
// kind) and keeps it in the model record; nothing else asks which model a
// record is.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "render/models/panoRenderModel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct panoModelOps {
    const char* name;
    const char* setupLine;  // printed when such a model is built, or NULL
    // Reads the calibration text into the record; NULL for models that
    // read none. False (record untouched, reason set) when it is missing
    // or rejected: the model is still built and shows the raw picture.
    bool (*parse)(panoRenderModel* model, char* reason, size_t reasonSize);
    // Float counts and arrays; false when memory runs out.
    bool (*allocate)(panoRenderModel* model);
    void (*initShader)(panoRenderModel* model);
    void (*initVertexCoords)(panoRenderModel* model);  // may be NULL
    void (*initTexCoords)(panoRenderModel* model);
    void (*draw)(panoRenderModel* model, const float view[16], float alpha, int isbgra, int eye);
    // The model's own arrays and GL objects beyond the shared ones; may be NULL.
    void (*release)(panoRenderModel* model);
} panoModelOps;

// The row for a source record; NULL for a layout or device model that has
// no model here.
const panoModelOps* panoModelOps_forSource(const panoRenderSource* source);

#ifdef __cplusplus
}
#endif
