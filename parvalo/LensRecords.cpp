/*
 * Reads a lens calibration text and appends what it holds to the caller's record, in one of two
 * shapes. Both parsers go through readLensText, which picks the form, reads the numbers into a
 * LensText held on the stack and gives one verdict at the end. parseImageData then copies the
 * lenses as they stand, while parsePanoData turns each lens circle into a crop square through
 * cropSquare. Numbers reach a record only after the whole text is accepted, so a rejected one
 * leaves no half-filled lens behind.
 */
#include "parvalo/LensRecords.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "lens/lensFields.h"
#include "lens/lensModels.h"

// ---------------------------------------------------------------------------
// Records

LenParam::LenParam()
    : radius(0), centerX(0), centerY(0), rotation0(0), rotation1(0), rotation2(0), coef0(0),
      coef1(0), coef2(0), coef3(0), coef4(0)
{
}

LenParam& LenParam::operator=(const LenParam& other) = default;

// The zeros matter because a parse writes just the members its text form carries; the others must
// already hold a defined value.
ImageData::ImageData()
    : type(0), singleLens(false), reserved0(0), reserved1(0), calibWidth(0), calibHeight(0),
      fieldOfView(0), blendAngle(0), extra0(0), extra1(0), sixExtra{0, 0, 0, 0}
{
}

ImageData::ImageData(const ImageData& other)
    : lensText(other.lensText), type(other.type), singleLens(other.singleLens),
      reserved0(other.reserved0), reserved1(other.reserved1), calibWidth(other.calibWidth),
      calibHeight(other.calibHeight), fieldOfView(other.fieldOfView),
      blendAngle(other.blendAngle), lenses(other.lenses), extra0(other.extra0),
      extra1(other.extra1),
      sixExtra{other.sixExtra[0], other.sixExtra[1], other.sixExtra[2], other.sixExtra[3]}
{
}

// Members are copied by hand here and in the copy constructor, so a new member of ImageData has to
// be added to both or copies will lose it.
ImageData& ImageData::operator=(const ImageData& other)
{
    if (this != &other) {
        lensText = other.lensText;
        lenses = other.lenses;
    }
    type = other.type;
    singleLens = other.singleLens;
    reserved0 = other.reserved0;
    reserved1 = other.reserved1;
    calibWidth = other.calibWidth;
    calibHeight = other.calibHeight;
    fieldOfView = other.fieldOfView;
    blendAngle = other.blendAngle;
    extra0 = other.extra0;
    extra1 = other.extra1;
    for (int i = 0; i < 4; ++i) {
        sixExtra[i] = other.sixExtra[i];
    }
    return *this;
}

ImageData::~ImageData() = default;

PhotoParam::PhotoParam()
    : calibWidth(0), calibHeight(0), cropX(0), cropY(0), cropWidth(0), cropHeight(0), type(0),
      fieldOfView(0), rotation0(0), rotation2(0), rotation1(0), coef0(0), coef1(0), coef2(0),
      coef3(0), coef4(0), extraDoubles{0, 0, 0, 0}, flag(false)
{
}

PhotoParam::PhotoParam(const PhotoParam& other) = default;
PhotoParam& PhotoParam::operator=(const PhotoParam& other) = default;
PhotoParam::~PhotoParam() = default;

PanoData::PanoData() : extra0(0), extra1(0) {}
PanoData::PanoData(const PanoData& other) = default;
PanoData& PanoData::operator=(const PanoData& other) = default;
PanoData::~PanoData() = default;

// ---------------------------------------------------------------------------
// Splitting and parsing

namespace parvalo {

namespace {

using kvlens::LensFields;

// Given to both lenses of a type-2 text in place of coefficients read from the text.
const float kType2Coefs[5] = {1.014f, -7.455f, 8.474f, 0.0183f, 0.0007f};

// Where this library reads numbers 15-17 of a type-4 text; every other
// position comes from the lens library's field table.
enum { kFourFov = 15, kFourBlend = 16, kFourCoef = 17, kFourFields = 18 };

// The numbers of one accepted text, before they go into either record kind.
struct LensText {
    int type = 0;
    bool oneLens = false;
    int calibWidth = 0, calibHeight = 0;
    float fieldOfView = 0, blendAngle = 0;
    bool hasExtras = false;  // types other than 4 and 6: numbers 15 and 16
    int extra0 = 0, extra1 = 0;
    bool hasSixExtra = false;  // type 6: numbers 15 to 18
    float sixExtra[4] = {0, 0, 0, 0};
    LenParam lenses[2];
    int lensCount = 0;
};

// The one acceptance rule of the lens library with this library's reading
// of each form; nothing is printed.
bool readLensText(const std::string& text, LensText& t)
{
    using namespace kvlens;
    const char* s = text.c_str();
    // The one- and two-lens forms; this library reads no other.
    const lensModel* form = lensModel_ofText(s);
    const bool oneLens = form && form->kind == LENS_MODEL_FISHEYE;
    if (!oneLens && !(form && form->kind == LENS_MODEL_DUAL)) {
        return false;
    }
    LensFields r;
    // The type is not known until the split is done, so a two-lens text starts from the type-4
    // count of 18; requireCount below then asks for the count of its actual type.
    if (!r.split(s, CALIB_TEXT_TOKENS_LENS, oneLens ? int(LENS_ONE_FIELDS) : int(kFourFields))) {
        return false;
    }
    t.type = r.integer(LENS_FIELD_TYPE);
    t.oneLens = oneLens;
    if (oneLens) {
        LenParam& lens = t.lenses[0];
        lens.radius = r.integer(LENS_ONE_RADIUS);
        lens.centerX = r.integer(LENS_ONE_CENTER_X);
        lens.centerY = r.integer(LENS_ONE_CENTER_Y);
        t.calibWidth = r.integer(LENS_ONE_CALIB_WIDTH);
        t.calibHeight = r.integer(LENS_ONE_CALIB_HEIGHT);
        t.fieldOfView = r.decimal(LENS_ONE_FOV);
        lens.coef0 = r.decimal(LENS_ONE_COEFS);
        lens.coef1 = r.decimal(LENS_ONE_COEFS + 1);
        lens.coef2 = r.decimal(LENS_ONE_COEFS + 2);
        t.lensCount = 1;
    } else {
        // Type 4 uses numbers up to 17, type 6 up to 26, the others up to 18.
        r.requireCount(t.type == LENS_TYPE_FOUR  ? int(kFourFields)
                       : t.type == LENS_TYPE_SIX ? int(LENS_SIX_FIELDS)
                                                 : int(LENS_TWO_FIELDS));
        for (int k = 0; k < 2; ++k) {
            // Both lens blocks have the same layout: the second starts LENS_TWO_BLOCK_SIZE numbers
            // after the first, with three integers in front and three decimals from
            // LENS_TWO_ANGLES on.
            const int base = LENS_TWO_BLOCK + LENS_TWO_BLOCK_SIZE * k;
            LenParam& lens = t.lenses[k];
            lens.radius = r.integer(base);
            lens.centerX = r.integer(base + 1);
            lens.centerY = r.integer(base + 2);
            lens.rotation0 = r.decimal(base + LENS_TWO_ANGLES);
            lens.rotation1 = r.decimal(base + LENS_TWO_ANGLES + 1);
            lens.rotation2 = r.decimal(base + LENS_TWO_ANGLES + 2);
        }
        t.calibWidth = r.integer(LENS_TWO_CALIB_WIDTH);
        t.calibHeight = r.integer(LENS_TWO_CALIB_HEIGHT);
        if (t.type == LENS_TYPE_FOUR) {
            t.fieldOfView = r.decimal(kFourFov);
            t.blendAngle = r.decimal(kFourBlend);
            // The one coefficient of a type-4 text serves both lenses; their coef0, coef1, coef3
            // and coef4 stay 0.
            t.lenses[0].coef2 = t.lenses[1].coef2 = r.decimal(kFourCoef);
        } else if (t.type == LENS_TYPE_SIX) {
            t.hasSixExtra = true;
            for (int i = 0; i < 4; ++i) {
                t.sixExtra[i] = r.decimal(LENS_SIX_EXTRA + i);
            }
            for (int k = 0; k < 2; ++k) {
                // Three coefficients per lens, back to back: lens 0 takes offsets 0 to 2 and lens
                // 1 offsets 3 to 5, while coef3 and coef4 stay 0.
                const int base = LENS_SIX_COEFS + 3 * k;
                t.lenses[k].coef0 = r.decimal(base);
                t.lenses[k].coef1 = r.decimal(base + 1);
                t.lenses[k].coef2 = r.decimal(base + 2);
            }
            t.fieldOfView = r.decimal(LENS_SIX_FOV);
            t.blendAngle = r.decimal(LENS_SIX_BLEND);
        } else {
            t.hasExtras = true;
            t.extra0 = r.integer(LENS_TWO_EXTRA);
            t.extra1 = r.integer(LENS_TWO_EXTRA + 1);
            t.fieldOfView = r.decimal(LENS_TWO_FOV);
            t.blendAngle = r.decimal(LENS_TWO_BLEND);
            if (t.type == LENS_TYPE_TWO) {
                for (LenParam& l : t.lenses) {
                    l.coef0 = kType2Coefs[0];
                    l.coef1 = kType2Coefs[1];
                    l.coef2 = kType2Coefs[2];
                    l.coef3 = kType2Coefs[3];
                    l.coef4 = kType2Coefs[4];
                }
            }
        }
        t.lensCount = 2;
    }
    // The reads above are not checked one by one; r.ok() answers for all of them and for these
    // three tests. t can therefore be partly filled when false is returned, and callers must not
    // use it then.
    r.requireNonZero(t.calibWidth, "calibWidth");
    r.requireNonZero(t.calibHeight, "calibHeight");
    r.requireNonZero(t.fieldOfView, "field of view");
    return r.ok();
}

// Bounding square of a lens circle; false when it does not fit 32-bit members.
bool cropSquare(const LenParam& lens, PhotoParam& p)
{
    // 64-bit arithmetic keeps the sums from overflowing before the range test. Centre (1520, 1500)
    // with radius 1480 gives the corner (40, 20) and a side of 2960; radius 2000000000 gives a
    // side of 4000000000, above the 32-bit limit of 2147483647, and is refused. A corner may be
    // negative when the circle passes the left or top edge.
    const int64_t r = lens.radius;
    const int64_t values[3] = {int64_t(lens.centerX) - r, int64_t(lens.centerY) - r, 2 * r};
    for (int64_t v : values) {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
            return false;
        }
    }
    // Nothing is stored until all three values fit, so p keeps its crop members on false.
    p.cropX = static_cast<int32_t>(values[0]);
    p.cropY = static_cast<int32_t>(values[1]);
    p.cropWidth = static_cast<int32_t>(values[2]);
    p.cropHeight = static_cast<int32_t>(values[2]);
    return true;
}

}  // namespace

int splitLensString(const std::string& text, const char* separator, std::vector<std::string>& out)
{
    out.clear();
    char* tokens[CALIB_TEXT_TOKENS_LENS];
    const int n = calibText_split(text.c_str(), tokens, CALIB_TEXT_TOKENS_LENS, separator);
    if (n < 0) {
        return -1;
    }
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Each token is copied into its own string, which is why the table can be freed right
        // after the loop.
        out.emplace_back(tokens[i]);
    }
    calibText_freeTokens(tokens, n);
    return n;
}

void parseImageData(ImageData& data, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    // Stored before the verdict: after a rejected text, lensText holds the new string while the
    // numbers and lenses are still those from before the call.
    data.lensText = text;
    LensText t;
    if (!readLensText(text, t)) {
        return;
    }
    data.type = t.type;
    data.calibWidth = t.calibWidth;
    data.calibHeight = t.calibHeight;
    data.fieldOfView = t.fieldOfView;
    if (t.oneLens) {
        data.singleLens = true;
    } else {
        // blendAngle is not part of the one-lens form, so there the record keeps the value it had.
        data.blendAngle = t.blendAngle;
    }
    if (t.hasExtras) {
        data.extra0 = t.extra0;
        data.extra1 = t.extra1;
    }
    if (t.hasSixExtra) {
        for (int i = 0; i < 4; ++i) {
            data.sixExtra[i] = t.sixExtra[i];
        }
    }
    for (int k = 0; k < t.lensCount; ++k) {
        // Lenses from earlier parses stay in front: two two-lens texts parsed into one new record
        // leave four entries, the newest at index 2 and 3.
        data.lenses.push_back(t.lenses[k]);
    }
}

void parsePanoData(PanoData& data, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    LensText t;
    if (!readLensText(text, t)) {
        return;
    }
    // Both lenses are built in local records first. If the second circle does not fit, the return
    // inside the loop comes before data is touched, so the first lens is not added alone.
    PhotoParam p[2];
    for (int k = 0; k < t.lensCount; ++k) {
        const LenParam& lens = t.lenses[k];
        p[k].lensText = text;
        p[k].type = t.type;
        p[k].calibWidth = static_cast<float>(t.calibWidth);
        p[k].calibHeight = static_cast<float>(t.calibHeight);
        if (!cropSquare(lens, p[k])) {
            return;
        }
        p[k].fieldOfView = t.fieldOfView;
        p[k].rotation0 = lens.rotation0;
        p[k].rotation1 = lens.rotation1;
        p[k].rotation2 = lens.rotation2;
        p[k].coef0 = lens.coef0;
        p[k].coef1 = lens.coef1;
        p[k].coef2 = lens.coef2;
        p[k].coef3 = lens.coef3;
        p[k].coef4 = lens.coef4;
        if (t.hasSixExtra) {
            for (int i = 0; i < 4; ++i) {
                p[k].extraDoubles[i] = t.sixExtra[i];
            }
        }
    }
    if (t.hasExtras) {
        data.extra0 = t.extra0;
        data.extra1 = t.extra1;
    }
    for (int k = 0; k < t.lensCount; ++k) {
        data.photos.push_back(p[k]);
    }
}

}  // namespace parvalo
