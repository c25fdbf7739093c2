// The fields of one lens text and the one rule by which every reader (the
// render library, the media-info reader, Parvalo, the stitchers) accepts it:
//   - the text is cut with calibText_split (bounded length, no empty fields)
//     into at most `capacity` fields; more is a rejection;
//   - it holds at least the fields its form uses; extra fields are ignored
//     (stored files from other firmware carry more);
//   - every field that is read is a finite number that fits its type;
//   - sizes and fields of view the reader names must not be 0.
// The first failure marks the whole text bad and keeps its reason; nothing
// is logged here, the caller decides.
#pragma once

#include <cstddef>

#include "lens/calibText.h"

namespace kvlens {

// The type numbers (field 0) of the two-lens forms that readers tell apart.
// Which form a text is comes from the device-model table
// (lensModel_ofText, lensModel_ofTypeNumber).
enum LensTextType {
    LENS_TYPE_TWO = 2,
    LENS_TYPE_FOUR = 4,
    LENS_TYPE_SIX = 6,
};

// Field positions of the stored forms (field 0 is the type). Every reader
// takes the positions from here.
enum LensTextField {
    LENS_FIELD_TYPE = 0,

    // "5_": one fisheye lens.
    LENS_ONE_RADIUS = 1,
    LENS_ONE_CENTER_X = 2,
    LENS_ONE_CENTER_Y = 3,
    LENS_ONE_CALIB_WIDTH = 4,
    LENS_ONE_CALIB_HEIGHT = 5,
    LENS_ONE_FOV = 6,
    LENS_ONE_COEFS = 7,  // three polynomial coefficients
    LENS_ONE_FIELDS = 10,

    // "2_" "3_" "4_" "6_": two lenses. Lens k's block starts at
    // LENS_TWO_BLOCK + k * LENS_TWO_BLOCK_SIZE: radius, centre x, centre y,
    // then three angles.
    LENS_TWO_BLOCK = 1,
    LENS_TWO_BLOCK_SIZE = 6,
    LENS_TWO_ANGLES = 3,  // offset of the angles inside a block
    LENS_TWO_CALIB_WIDTH = 13,
    LENS_TWO_CALIB_HEIGHT = 14,
    LENS_TWO_EXTRA = 15,  // two numbers no renderer applies
    LENS_TWO_FOV = 17,
    LENS_TWO_BLEND = 18,
    LENS_TWO_FIELDS = 19,

    // "6_": two lenses with polynomials; 0-14 as above.
    LENS_SIX_EXTRA = 15,  // four numbers no renderer applies
    LENS_SIX_COEFS = 19,  // three per lens, lens 0 first
    LENS_SIX_FOV = 25,
    LENS_SIX_BLEND = 26,
    LENS_SIX_FIELDS = 27,

    // "q6_": four lenses, 17-field blocks from LENS_QUAD_BLOCK; the last
    // block's two unread fields may be missing.
    LENS_QUAD_WIDTH = 1,
    LENS_QUAD_HEIGHT = 2,
    LENS_QUAD_BLOCK = 3,
    LENS_QUAD_BLOCK_SIZE = 17,
    LENS_QUAD_FIELDS = 69,
};

class LensFields {
public:
    LensFields() = default;
    ~LensFields();
    LensFields(const LensFields&) = delete;
    LensFields& operator=(const LensFields&) = delete;

    // Splits text into at most `capacity` fields (no more than
    // CALIB_TEXT_TOKENS_QUAD) and asks for at least `needed`.
    bool split(const char* text, int capacity, int needed);
    // Asks for at least `needed` fields of a text already split (a form
    // whose field count depends on its type field).
    bool requireCount(int needed);

    int count() const { return count_; }
    // The field's text, or NULL past the end.
    const char* field(int i) const { return (i >= 0 && i < count_) ? tokens_[i] : nullptr; }

    // Readers of one field; a bad field rejects the text (the value is 0).
    float decimal(int i);
    int integer(int i);    // leading integer: "12.7" reads 12
    int truncated(int i);  // a decimal truncated toward zero
    void unused(int i);    // read by no one: only has to be finite

    // A value derived from the fields that must still fit an int.
    int checkedInt(double v, const char* what);
    bool requireNonZero(double v, const char* what);

    bool ok() const { return ok_; }
    bool reject(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Why the text was rejected ("" while it is good).
    const char* reason() const { return reason_; }
    // Copies the reason into a caller's buffer (NULL or size 0: nothing).
    void copyReason(char* out, size_t size) const;

private:
    void fail(int i);

    char* tokens_[CALIB_TEXT_TOKENS_QUAD] = {};
    int count_ = 0;
    bool ok_ = true;
    char reason_[160] = {};
};

}  // namespace kvlens
