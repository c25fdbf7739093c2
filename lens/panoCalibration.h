// Lens calibration text -> lens parameters, and the lens projection that
// maps a direction on the unit sphere into a lens picture. GL-free.
//
// Forms: "5_" one fisheye lens (10 fields), "2_"/"3_"/"4_" two lenses
// (19 fields), "6_" two lenses with radial polynomials (27 fields),
// "q6_" four lenses in a 2 x 2 picture (69 fields).
// The text comes from media files and is accepted by the rule in
// lensFields.h: at least the fields of its form, extra ones up to the split
// table ignored; otherwise it is rejected and nothing is written.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lens/lensGrid.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct panoLens {
    int32_t radius;         // image-circle radius, calibration pixels
    int32_t centerX;        // image-circle centre, calibration pixels
    int32_t centerY;
    float yaw, pitch, roll; // degrees
    float fov;              // degrees (four-lens form)
    float k1, k2, k3;       // radial polynomial
    float offsetX, offsetY; // pixels (four-lens form)
} panoLens;

// What the parsers read and write; mirrors the lens fields of the render
// model record. textureWidth/Height are read by the four-lens parsers
// (and doubled by the first four-lens layout).
typedef struct panoCalibration {
    int32_t lensType;
    int32_t textureWidth;
    int32_t textureHeight;
    int32_t calibWidth;
    int32_t calibHeight;
    float lensFov;
    float blendFov;
    panoLens lenses[4];
} panoCalibration;

// Each parser returns true and writes its fields into cal when text is a
// well-formed calibration of its form; otherwise it writes nothing, logs
// one line (except for an empty text) and returns false.
bool calibText_parseFisheye(const char* text, panoCalibration* cal);  // "5_"
bool calibText_parseDual(const char* text, panoCalibration* cal);     // "2_" "3_" "4_" "6_"
bool calibText_parseQ6(const char* text, panoCalibration* cal);       // "q6_", first layout
bool calibText_parseQ6Alt(const char* text, panoCalibration* cal);    // "q6_", second layout

// The same parsers, silent: the reason of a rejection goes into `reason`
// (may be NULL) for the caller to report or not.
bool calibText_readFisheye(const char* text, panoCalibration* cal, char* reason, size_t reasonSize);
bool calibText_readDual(const char* text, panoCalibration* cal, char* reason, size_t reasonSize);
bool calibText_readQ6(const char* text, panoCalibration* cal, char* reason, size_t reasonSize);
bool calibText_readQ6Alt(const char* text, panoCalibration* cal, char* reason, size_t reasonSize);

// How a lens-grid direction is turned before projecting.
typedef enum panoLensTurn {
    PANO_LENS_TURN_FISHEYE = 0,  // fixed 1.5707964 rad about (-1, 0, 0)
    PANO_LENS_TURN_ANGLES = 1,   // the lens's yaw, pitch, roll (degrees)
} panoLensTurn;

// k1 r^4 + k2 r^3 + k3 r^2 + (1 - k1 - k2 - k3) r
float panoLens_radialPolynomial(float r, const panoLens* lens);

// Turns v in place as the lens model of `turn` does.
void panoLens_turn(const panoLens* lens, panoLensTurn turn, float v[3]);

// Projects an already turned direction into the lens picture, calibration
// pixels (no offset). fovDeg is the field of view the image circle covers.
// False (out untouched) when fovDeg is 0.
bool panoLens_projectTurned(const panoLens* lens, float fovDeg, const float v[3], float out[2]);

// The whole lens projection of one lens-grid direction: turn, project,
// add offsetX/offsetY when addOffset, scale to texture pixels. False (out
// set to 0, 0) when the calibration is missing (a zero fov or size).
bool panoLens_projectToTexture(const panoCalibration* cal, const panoLens* lens, panoLensTurn turn,
                               float fovDeg, bool addOffset, const float direction[3], float out[2]);

#ifdef __cplusplus
}
#endif
