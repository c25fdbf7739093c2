// The device-model table: one row per render device model with everything
// the other folders ask of it (the text form it reads and its parser, the
// lens projection, the source layout, how many pictures the input
// converter makes). The only place that tells device models apart; the
// render library picks its drawing operations by the row's `kind`.
//
// `lensModelKind` is the program's one word for the lens form of a picture
// (none, one fisheye lens, two lenses, four lenses, a stereo pair): the
// player, the exports and both stitchers speak it, and turn it into the
// numbers of a program boundary (the export's layout codes here, Torvane's
// public mode numbers in torvane/) only where they cross it.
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
    bool primary;             // the code asked for a picture of its kind (the others draw it alike)
    const char* name;         // for messages
    const char* forms;        // prefixes of the text it reads, space-separated ("" for none)
    const char* picks;        // forms that choose this row when a play request names no model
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
// The primary row of `kind`: the device model the player, the exports and
// the stitchers ask for a picture of that kind (NULL for none).
const lensModel* lensModel_ofKind(lensModelKind kind);
// The form of a calibration text: the first row whose `forms` hold the
// prefix text starts with (its `kind` is the picture the text describes).
// NULL for NULL or a text that starts with none of the table's forms.
const lensModel* lensModel_ofText(const char* text);
// The form of a text's type field (field 0, a whole number): the row whose
// `forms` hold that number followed by "_". NULL when none does.
const lensModel* lensModel_ofTypeNumber(int32_t type);
// The row a calibration text chooses by itself when a play request leaves
// the device model open (the row whose `picks` hold its prefix; only the
// forms that say which camera wrote them choose one). NULL for none.
const lensModel* lensModel_pickedByText(const char* text);
// Rows 0..lensModel_count()-1, in table order.
int lensModel_count(void);
const lensModel* lensModel_at(int index);

// The export's lens layout code of a kind (LENS_LAYOUT_CODE_*, lensCodes.h).
// A kind the exports do not stitch (a stereo pair) goes out as a plain
// picture: LENS_LAYOUT_CODE_NONE.
int32_t lensModelKind_layoutCode(lensModelKind kind);
// The kind a layout code stands for: true and *kind set, or false (*kind
// untouched) for a number that is no layout code.
bool lensModelKind_ofLayoutCode(int32_t code, lensModelKind* kind);

// Reads text with the row's parser. True for a row that reads no text;
// false for a NULL row or a rejected text (cal untouched, reason set).
bool lensModel_read(const lensModel* model, const char* text, panoCalibration* cal, char* reason,
                    size_t reasonSize);

// Whether `text` can be drawn as a picture of `kind`: the parser the
// renderer reads that kind's texts with accepts it (its form, every number
// it reads, sizes and field of view not 0). Every reader that hands a text
// on to a renderer asks this, so that none accepts a text the renderer
// refuses. True for a kind that reads no text; false with the reason set
// for a refused or NULL text.
bool lensModelKind_usableText(lensModelKind kind, const char* text, char* reason, size_t reasonSize);

// The row's lens projection of one lens-grid direction into texture
// pixels (panoLens_projectToTexture with the row's turn, fov and offset).
bool lensModel_projectLens(const lensModel* model, const panoCalibration* cal, const panoLens* lens,
                           const float direction[3], float out[2]);

#ifdef __cplusplus
}
#endif
