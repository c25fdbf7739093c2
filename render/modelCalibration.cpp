/*
 * Turns the calibration text held in a render model into the model's lens fields.
 * model_parseCalibration picks a wrapper by deviceModel, and the wrapper hands its text parser to
 * parseInto. That works on a local calibration record and copies it back with toModel after the
 * parser has succeeded.
 */
#include "modelCalibration.h"

#include <cstring>

#include "modelCommon.h"
#include "panoCalibration.h"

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

bool parseInto(panoRenderModel* model, bool (*parse)(const char*, panoCalibration*))
{
    if (!model) {
        return false;
    }
    // The text field is fixed-size outside input: never read past it.
    char text[sizeof(model->calibration)];
    memcpy(text, model->calibration, sizeof(text));
    // A text that fills the whole field loses its last character to the terminator.
    text[sizeof(text) - 1] = '\0';
    // Starting from the model's present values gives the parser the texture size, and fields it
    // doesn't set go back unchanged.
    panoCalibration c = panomodel::calibrationOf(model);
    // The parser writes to the local c, so a failure halfway leaves the model untouched.
    if (!parse(text, &c)) {
        return false;
    }
    toModel(c, model);
    return true;
}

}  // namespace

extern "C" {

bool modelSphereFisheye_parseCalibration(panoRenderModel* model)
{
    return parseInto(model, calibText_parseFisheye);
}

bool modelSphereDual_parseCalibration(panoRenderModel* model)
{
    return parseInto(model, calibText_parseDual);
}

bool modelSphereq6_parseCalibration(panoRenderModel* model)
{
    return parseInto(model, calibText_parseQ6);
}

bool modelSphereq6_parseCalibrationAlt(panoRenderModel* model)
{
    return parseInto(model, calibText_parseQ6Alt);
}

bool model_parseCalibration(panoRenderModel* model)
{
    if (!model) {
        return false;
    }
    // Two device codes share the fisheye parser and two the dual one, while the two Q6 codes
    // differ in parser.
    switch (model->deviceModel) {
    case MODEL_DEVICE_SPHERE_FISHEYE_ALT:
    case MODEL_DEVICE_SPHERE_FISHEYE:
        return modelSphereFisheye_parseCalibration(model);
    case MODEL_DEVICE_SPHERE_DUAL_ALT:
    case MODEL_DEVICE_SPHERE_DUAL:
        return modelSphereDual_parseCalibration(model);
    case MODEL_DEVICE_SPHERE_KAVO_Q6:
        return modelSphereq6_parseCalibration(model);
    case MODEL_DEVICE_SPHERE_KAVO_Q6_ALT:
        return modelSphereq6_parseCalibrationAlt(model);
    default:
        return true;
    }
}

}  // extern "C"
