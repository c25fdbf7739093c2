/*
 * Reads a model's calibration text into its lens fields through readInto, which gives a reader the
 * text and a local record and stores the result with toModel on success. The four C functions fix
 * the reader by name, while readCalibration finds it from the device model's table row.
 */
#include "render/models/modelCalibration.h"

#include <cstring>

#include "lens/lensModels.h"
#include "render/models/modelCommon.h"
#include "lens/panoCalibration.h"

namespace {

void toModel(const panoCalibration& c, panoRenderModel* m)
{
    m->lensType = c.lensType;
    m->textureWidth = c.textureWidth;
    m->textureHeight = c.textureHeight;
    m->calibWidth = c.calibWidth;
    m->calibHeight = c.calibHeight;
    m->lensFov = c.lensFov;
    m->blendFov = c.blendFov;
    memcpy(m->lenses, c.lenses, sizeof(c.lenses));
}

// The text is read in place: the split never looks past the field's last
// character, terminated or not.
template <typename Read>
bool readInto(panoRenderModel* model, Read read)
{
    if (!model) {
        return false;
    }
    // Begins with the model's current fields, so the reader knows the texture size and whatever it
    // leaves alone is written back unchanged.
    panoCalibration c = panomodel::calibrationOf(model);
    if (!read(model->calibration, &c)) {
        return false;
    }
    toModel(c, model);
    return true;
}

}  // namespace

namespace panomodel {

bool readCalibration(panoRenderModel* model, char* reason, size_t reasonSize)
{
    // A null model gives a null row, but readInto returns before the lambda can use it; reason is
    // then left unwritten.
    const lensModel* row = model ? lensModel_find(model->deviceModel) : nullptr;
    return readInto(model, [&](const char* text, panoCalibration* c) {
        return lensModel_read(row, text, c, reason, reasonSize);
    });
}

}  // namespace panomodel

extern "C" {

bool modelSphereFisheye_parseCalibration(panoRenderModel* model)
{
    return readInto(model, calibText_parseFisheye);
}

bool modelSphereDual_parseCalibration(panoRenderModel* model)
{
    return readInto(model, calibText_parseDual);
}

bool modelSphereq6_parseCalibration(panoRenderModel* model)
{
    return readInto(model, calibText_parseQ6);
}

bool modelSphereq6_parseCalibrationAlt(panoRenderModel* model)
{
    return readInto(model, calibText_parseQ6Alt);
}

}  // extern "C"
