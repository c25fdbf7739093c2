// The device-model table: one row per render device model with everything
// the other folders ask of it (the text form it reads and its parser, the
// lens projection, the source layout, how many pictures the input
// converter makes). The only place that tells device models apart; the
// render library picks its drawing operations by the row's `kind`.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lens/panoCalibration.h"
#include "lens/lensCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

// What draws a device model's picture.
typedef enum lensModelKind {
    LENS_MODEL_EQUIRECT = 0,  // a plain equirectangular picture
    LENS_MODEL_FISHEYE = 1,   // one fisheye lens
    LENS_MODEL_DUAL = 2,      // two lenses in one picture
    LENS_MODEL_STEREO = 3,    // two equirectangular panoramas, one per eye
    LENS_MODEL_QUAD = 4,      // four lenses in a 2 x 2 picture
    LENS_MODEL_KIND_COUNT = 5,
} lensModelKind;

// A calibration-text parser: true and cal filled, or false with cal
// untouched and the reason in `reason` (may be NULL). Logs nothing.
typedef bool (*lensTextReader)(const char* text, panoCalibration* cal, char* reason, size_t reasonSize);

typedef struct lensModel {
    int32_t deviceModel;      // MODEL_DEVICE_* (lensCodes.h)
    lensModelKind kind;
    const char* name;         // for messages
    const char* forms;        // prefixes of the text it reads, space-separated ("" for none)
    int32_t fieldsNeeded;     // fewest fields of its forms; 0: reads no text
    lensTextReader read;      // NULL: reads no calibration text
    int32_t sourceLayout;     // drawn on this sphere layout (or its alternative)
    int32_t lensCount;        // lens records its text fills
    panoLensTurn turn;        // how a direction is turned before projecting
    bool ownFov;              // each lens has its own fov (else the common lensFov)
    bool addOffset;           // the lens's pixel offset is added to a projected point
    int32_t converterInputs;  // pictures the input converter cuts a frame into
} lensModel;

// The row of a device model; NULL for an unknown one.
const lensModel* lensModel_find(int32_t deviceModel);
// The first row drawn by `kind` (NULL for none).
const lensModel* lensModel_ofKind(lensModelKind kind);
// The form of a calibration text: the first row whose `forms` hold the
// prefix text starts with (its `kind` is the picture the text describes).
// NULL for NULL or a text that starts with none of the table's forms.
const lensModel* lensModel_ofText(const char* text);
// Rows 0..lensModel_count()-1, in table order.
int lensModel_count(void);
const lensModel* lensModel_at(int index);

// Reads text with the row's parser. True for a row that reads no text;
// false for a NULL row or a rejected text (cal untouched, reason set).
bool lensModel_read(const lensModel* model, const char* text, panoCalibration* cal, char* reason,
                    size_t reasonSize);

// The row's lens projection of one lens-grid direction into texture
// pixels (panoLens_projectToTexture with the row's turn, fov and offset).
bool lensModel_projectLens(const lensModel* model, const panoCalibration* cal, const panoLens* lens,
                           const float direction[3], float out[2]);

#ifdef __cplusplus
}
#endif
