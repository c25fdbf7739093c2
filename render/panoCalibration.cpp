/*
 * Turns the underscore-separated calibration text of a lens set into a panoCalibration record, and
 * maps 3D directions through such a record to texture pixels. calibText_parseForDevice picks a
 * parser by device model; the parser checks the prefix, splits the text with a FieldReader, fills
 * a local copy of the caller's record and writes it back only on success, so a rejected text
 * leaves the record as it was. The texture size comes from the caller: the four-lens forms need it
 * before parsing, and projection needs it for scaling. Projection turns the direction into the
 * lens's frame, applies the radial polynomial, then scales calibration pixels to texture pixels.
 */
#include "panoCalibration.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Logger.h"
#include "calibText.h"
#include "panoRenderTypes.h"

namespace {

// The tokens of one calibration text, freed with the reader. Every read
// checks the number is finite and fits its type; the first bad read
// marks the whole text bad.
class FieldReader {
public:
    // Keeps the pointer, not a copy, so the form name must outlive the reader; the parsers here
    // pass string literals.
    FieldReader(const char* form) : form_(form) {}
    ~FieldReader() { calibText_freeTokens(tokens_, count_); }
    FieldReader(const FieldReader&) = delete;
    FieldReader& operator=(const FieldReader&) = delete;

    // Splits text into at most `capacity` tokens and checks the count lies
    // in [minCount, maxCount].
    bool split(const char* text, int capacity, int minCount, int maxCount)
    {
        // The capacity must not exceed the length of tokens_, which is sized for the longest form,
        // the four-lens one.
        count_ = calibText_split(text, tokens_, capacity, "_");
        if (count_ < 0) {
            // A negative count would reach calibText_freeTokens in the destructor, so it is set
            // back to 0.
            count_ = 0;
            return reject("cannot be split or has more than %d fields", capacity);
        }
        if (count_ < minCount || count_ > maxCount) {
            if (minCount == maxCount) {
                return reject("has %d fields, %d needed", count_, minCount);
            }
            return reject("has %d fields, %d to %d needed", count_, minCount, maxCount);
        }
        return true;
    }

    int count() const { return count_; }

    // Once the text is marked bad, this and the other reads skip parsing and return 0. A parser
    // can therefore read all its fields in a row and test ok() once at the end.
    float decimal(int i)
    {
        float v = 0.0f;
        if (ok_ && !calibText_readFloat(field(i), &v)) {
            fail(i);
        }
        return v;
    }

    int integer(int i)
    {
        int v = 0;
        if (ok_ && !calibText_readInt(field(i), &v)) {
            fail(i);
        }
        return v;
    }

    int truncated(int i)
    {
        int v = 0;
        if (ok_ && !calibText_readTruncated(field(i), &v)) {
            fail(i);
        }
        return v;
    }

    // A field no model uses: it only has to be a finite number.
    void unused(int i)
    {
        if (ok_ && !std::isfinite(calibText_toDouble(field(i)))) {
            fail(i);
        }
    }

    // Checks a value derived from the numbers still fits an int.
    int checkedInt(double v, const char* what)
    {
        // The cast truncates toward zero, so the limits lie one past the int range: -2147483648.5
        // still becomes -2147483648, while 2147483648.0 does not fit. The test must come before
        // the cast, which is undefined for values that do not fit.
        if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0) {
            if (ok_) {
                reject("%s out of range", what);
            }
            return 0;
        }
        return static_cast<int>(v);
    }

    // Returns the state of the whole text, not just of this value: after an earlier failure the
    // result is false even for a non-zero v.
    bool requireNonZero(double v, const char* what)
    {
        if (ok_ && v == 0.0) {
            reject("%s is 0", what);
        }
        return ok_;
    }

    bool ok() const { return ok_; }

    // Always returns false, so callers can log and leave in one statement. The format is argument
    // 2 because the hidden object pointer counts as argument 1. Reasons longer than the buffer are
    // cut off by vsnprintf.
    bool reject(const char* fmt, ...) KV_PRINTF_LIKE(2, 3)
    {
        char reason[160];
        va_list args;
        va_start(args, fmt);
        vsnprintf(reason, sizeof(reason), fmt, args);
        va_end(args);
        Logger::errorf("Lens calibration rejected (%s form): %s", form_, reason);
        ok_ = false;
        return false;
    }

private:
    // An index outside the split tokens gives null instead of a read past the stored count.
    const char* field(int i) const { return (i >= 0 && i < count_) ? tokens_[i] : nullptr; }
    void fail(int i) { reject("field %d is not a usable number", i); }

    const char* form_;
    char* tokens_[CALIB_TEXT_TOKENS_QUAD] = {};
    int count_ = 0;
    bool ok_ = true;
};

float degToRad(float deg)
{
    return static_cast<float>(static_cast<double>(deg) * M_PI / 180.0);
}

// Fields of the two-lens forms that describe one lens's circle and angles.
void readDualLens(FieldReader& r, int first, panoLens* lens)
{
    lens->radius = r.truncated(first);
    lens->centerX = r.truncated(first + 1);
    lens->centerY = r.truncated(first + 2);
    lens->yaw = r.decimal(first + 3);
    lens->pitch = r.decimal(first + 4);
    lens->roll = r.decimal(first + 5);
}

// One 17-field block of the four-lens form: bounding box (x, y, diameter,
// height), angles, fov, polynomial, offsets; the height and offsets 13 and
// 14 are checked but not applied, 15 and 16 are not read.
struct QuadBlock {
    int x, y, diameter;
    panoLens lens;
};

// Leaves the lens's radius and centre unset, because they depend on how the form scales its box;
// each four-lens parser must fill them in before it stores the lens.
void readQuadBlock(FieldReader& r, int first, QuadBlock* b)
{
    b->x = r.truncated(first);
    b->y = r.truncated(first + 1);
    b->diameter = r.truncated(first + 2);
    r.unused(first + 3);
    b->lens.yaw = r.decimal(first + 4);
    b->lens.pitch = r.decimal(first + 5);
    b->lens.roll = r.decimal(first + 6);
    b->lens.fov = r.decimal(first + 7);
    b->lens.k1 = r.decimal(first + 8);
    b->lens.k2 = r.decimal(first + 9);
    b->lens.k3 = r.decimal(first + 10);
    b->lens.offsetX = r.decimal(first + 11);
    b->lens.offsetY = r.decimal(first + 12);
    r.unused(first + 13);
    r.unused(first + 14);
    // The fov ends up as a divisor in the projection, which refuses 0, so such a lens is turned
    // down here already.
    r.requireNonZero(b->lens.fov, "lens fov");
}

// Three leading fields and four blocks of 17 make 71. The last block starts at field 54 and is
// read only up to field 68, so its final two fields may be absent, which gives 69.
const int kQuadMinFields = 69;
const int kQuadMaxFields = 71;

// Shared start of both four-lens layouts: prefix, field count, and the
// texture size the quadrants are measured in.
bool splitQuadText(FieldReader& r, const char* text, const panoCalibration& cal)
{
    if (!calibText_hasPrefix(text, "q6_")) {
        return r.reject("unknown prefix");
    }
    if (!r.split(text, CALIB_TEXT_TOKENS_QUAD, kQuadMinFields, kQuadMaxFields)) {
        return false;
    }
    if (cal.textureWidth <= 0 || cal.textureHeight <= 0) {
        return r.reject("no texture size");
    }
    return true;
}

// Shared tail of the one- and two-lens forms: the calibration size and the
// lens fov must be set; only then is the caller's record replaced.
bool acceptLensText(FieldReader& r, const panoCalibration& out, panoCalibration* cal)
{
    r.requireNonZero(out.calibWidth, "calibWidth");
    r.requireNonZero(out.calibHeight, "calibHeight");
    r.requireNonZero(out.lensFov, "lensFov");
    if (!r.ok()) {
        return false;
    }
    *cal = out;
    return true;
}

// Shared tail of both four-lens layouts: move lenses 1-3 into their
// quadrants and double the calibration size.
bool placeQuadrants(FieldReader& r, panoCalibration* out, int quadW, int quadH)
{
    out->calibWidth = quadW;
    out->calibHeight = quadH;
    out->lenses[1].centerX = r.checkedInt(static_cast<double>(out->lenses[1].centerX) + quadW, "centre");
    out->lenses[3].centerX = r.checkedInt(static_cast<double>(out->lenses[3].centerX) + quadW, "centre");
    out->lenses[2].centerY = r.checkedInt(static_cast<double>(out->lenses[2].centerY) + quadH, "centre");
    out->lenses[3].centerY = r.checkedInt(static_cast<double>(out->lenses[3].centerY) + quadH, "centre");
    out->calibWidth = r.checkedInt(2.0 * quadW, "calibration width");
    out->calibHeight = r.checkedInt(2.0 * quadH, "calibration height");
    return r.ok();
}

}  // namespace

extern "C" {

// Expects ten fields: lens type, radius, centre x and y, calibration width and height, fov, k1,
// k2, k3. Null or empty text returns false without logging.
bool calibText_parseFisheye(const char* text, panoCalibration* cal)
{
    if (!cal || !text || text[0] == '\0') {
        return false;
    }
    FieldReader r("one-lens");
    if (!calibText_hasPrefix(text, "5_")) {
        return r.reject("unknown prefix");
    }
    if (!r.split(text, CALIB_TEXT_TOKENS_LENS, 10, 10)) {
        return false;
    }
    // Starting from the caller's record keeps what the text does not carry, such as the texture
    // size.
    panoCalibration out = *cal;
    out.lensType = r.integer(0);
    out.lenses[0].radius = r.truncated(1);
    out.lenses[0].centerX = r.truncated(2);
    out.lenses[0].centerY = r.truncated(3);
    out.calibWidth = r.integer(4);
    out.calibHeight = r.integer(5);
    out.lensFov = r.decimal(6);
    out.lenses[0].k1 = r.decimal(7);
    out.lenses[0].k2 = r.decimal(8);
    out.lenses[0].k3 = r.decimal(9);
    return acceptLensText(r, out, cal);
}

// Prefixes 2, 3 and 4 share a 19-field form without polynomial; prefix 6 has 27 fields, with three
// coefficients for each lens. The two layouts agree up to field 14, and the prefix number itself
// is stored as the lens type.
bool calibText_parseDual(const char* text, panoCalibration* cal)
{
    if (!cal || !text || text[0] == '\0') {
        return false;
    }
    FieldReader r("two-lens");
    const bool polynomial = calibText_hasPrefix(text, "6_");
    if (!calibText_hasPrefix(text, "2_") && !calibText_hasPrefix(text, "3_") &&
        !calibText_hasPrefix(text, "4_") && !polynomial) {
        return r.reject("unknown prefix");
    }
    const int needed = polynomial ? 27 : 19;
    if (!r.split(text, CALIB_TEXT_TOKENS_LENS, needed, needed)) {
        return false;
    }
    panoCalibration out = *cal;
    out.lensType = r.integer(0);
    readDualLens(r, 1, &out.lenses[0]);
    readDualLens(r, 7, &out.lenses[1]);
    out.calibWidth = r.integer(13);
    out.calibHeight = r.integer(14);
    if (polynomial) {
        for (int i = 15; i <= 18; ++i) {
            r.unused(i);
        }
        out.lenses[0].k1 = r.decimal(19);
        out.lenses[0].k2 = r.decimal(20);
        out.lenses[0].k3 = r.decimal(21);
        out.lenses[1].k1 = r.decimal(22);
        out.lenses[1].k2 = r.decimal(23);
        out.lenses[1].k3 = r.decimal(24);
        out.lensFov = r.decimal(25);
        out.blendFov = r.decimal(26);
    } else {
        for (int k = 0; k < 2; ++k) {
            // With all three at 0 the radial polynomial reduces to rho = r. Without this,
            // coefficients already in the caller's record would survive the copy and bend the
            // picture.
            out.lenses[k].k1 = out.lenses[k].k2 = out.lenses[k].k3 = 0.0f;
        }
        r.unused(15);
        r.unused(16);
        out.lensFov = r.decimal(17);
        out.blendFov = r.decimal(18);
    }
    return acceptLensText(r, out, cal);
}

// The boxes are measured in a reference picture, so they are scaled to the quadrant's width and
// then shifted for the difference in height. The quadrant size comes from the texture, not from
// the text.
bool calibText_parseQ6(const char* text, panoCalibration* cal)
{
    if (!cal || !text || text[0] == '\0') {
        return false;
    }
    FieldReader r("four-lens");
    if (!splitQuadText(r, text, *cal)) {
        return false;
    }
    // Integer halving drops an odd pixel, and a texture one pixel wide or high gives 0 and is
    // rejected below.
    const int quadW = cal->textureWidth / 2;
    const int quadH = cal->textureHeight / 2;
    if (!r.requireNonZero(quadW, "calibWidth") || !r.requireNonZero(quadH, "calibHeight")) {
        return false;
    }
    const int refW = r.truncated(1);
    const int refH = r.truncated(2);
    if (!r.requireNonZero(refW, "reference width")) {
        return false;
    }
    const float s = static_cast<float>(quadW) / static_cast<float>(refW);
    // Half of what the scaled reference height exceeds the quadrant height by. For a 3840 x 1920
    // texture and a 3840 x 2160 reference, s is 0.5, the scaled height 1080 and yc 60; a box y of
    // 200 becomes 100, then 40.
    const float yc = (static_cast<float>(refH) * s - static_cast<float>(quadH)) / 2.0f;

    panoCalibration out = *cal;
    for (int k = 0; k < 4 && r.ok(); ++k) {
        QuadBlock b;
        readQuadBlock(r, 3 + 17 * k, &b);
        // Adding 0.5 before truncation rounds non-negative values to the nearest pixel.
        const int x = r.checkedInt(static_cast<double>(static_cast<float>(b.x) * s) + 0.5, "box x");
        const int y = r.checkedInt(static_cast<double>(static_cast<float>(b.y) * s) + 0.5, "box y");
        const int d = r.checkedInt(static_cast<double>(static_cast<float>(b.diameter) * s) + 0.5, "diameter");
        const int yShifted = r.checkedInt(static_cast<float>(y) - yc, "box y");
        panoLens lens = b.lens;
        lens.offsetX = b.lens.offsetX * s;
        lens.offsetY = b.lens.offsetY * s;
        // The centre is the box corner plus this radius. Continuing the example, a box at x 400
        // with diameter 3000 scales to 200 and 1500, so the radius is 750 and the centre (950,
        // 790).
        lens.radius = d / 2;
        lens.centerX = r.checkedInt(static_cast<double>(x) + lens.radius, "centre");
        lens.centerY = r.checkedInt(static_cast<double>(yShifted) + lens.radius, "centre");
        // Both factors are finite, but their float product can still overflow to infinity.
        if (!std::isfinite(lens.offsetX) || !std::isfinite(lens.offsetY)) {
            r.reject("offset out of range");
        }
        out.lenses[k] = lens;
    }
    if (!r.ok() || !placeQuadrants(r, &out, quadW, quadH)) {
        return false;
    }
    // Rounds the stored texture size down to whole quadrants, so it equals the calibration size
    // and projection scales by 1 for this form.
    out.textureWidth = quadW * 2;
    out.textureHeight = quadH * 2;
    *cal = out;
    return true;
}

// Here fields 1 and 2 give the quadrant size directly and the boxes are taken unscaled. The
// texture size stays as the caller set it, and panoLens_projectToTexture bridges the two: with
// 1920 x 1080 quadrants and a 1920-wide texture, x is scaled by 1920 / 3840.
bool calibText_parseQ6Alt(const char* text, panoCalibration* cal)
{
    if (!cal || !text || text[0] == '\0') {
        return false;
    }
    FieldReader r("four-lens");
    if (!splitQuadText(r, text, *cal)) {
        return false;
    }
    const int quadW = r.truncated(1);
    const int quadH = r.truncated(2);
    if (!r.requireNonZero(quadW, "calibWidth") || !r.requireNonZero(quadH, "calibHeight")) {
        return false;
    }
    panoCalibration out = *cal;
    for (int k = 0; k < 4 && r.ok(); ++k) {
        QuadBlock b;
        readQuadBlock(r, 3 + 17 * k, &b);
        panoLens lens = b.lens;
        lens.radius = b.diameter / 2;
        lens.centerX = r.checkedInt(static_cast<double>(b.x) + lens.radius, "centre");
        lens.centerY = r.checkedInt(static_cast<double>(b.y) + lens.radius, "centre");
        out.lenses[k] = lens;
    }
    if (!r.ok() || !placeQuadrants(r, &out, quadW, quadH)) {
        return false;
    }
    *cal = out;
    return true;
}

// An unlisted device model returns false without logging and leaves cal alone.
bool calibText_parseForDevice(int deviceModel, const char* text, panoCalibration* cal)
{
    switch (deviceModel) {
    case MODEL_DEVICE_SPHERE_FISHEYE_ALT:
    case MODEL_DEVICE_SPHERE_FISHEYE:
        return calibText_parseFisheye(text, cal);
    case MODEL_DEVICE_SPHERE_DUAL_ALT:
    case MODEL_DEVICE_SPHERE_DUAL:
        return calibText_parseDual(text, cal);
    case MODEL_DEVICE_SPHERE_KAVO_Q6:
        return calibText_parseQ6(text, cal);
    case MODEL_DEVICE_SPHERE_KAVO_Q6_ALT:
        return calibText_parseQ6Alt(text, cal);
    default:
        return false;
    }
}

// The linear coefficient is whatever makes the four add up to 1, so 0 maps to 0 and the rim, r =
// 1, stays at 1 apart from rounding; k1 to k3 only move points in between. With k1 = 0.1 and the
// others 0, r = 0.5 gives 0.45625.
float panoLens_radialPolynomial(float r, const panoLens* lens)
{
    const float r2 = r * r;
    const float r3 = r2 * r;
    const float r4 = r3 * r;
    return lens->k1 * r4 + lens->k2 * r3 + lens->k3 * r2 + (1.0f - lens->k1 - lens->k2 - lens->k3) * r;
}

// Turns v in place. The fisheye turn is a fixed quarter turn that ignores the lens's own angles;
// otherwise yaw, pitch and roll are applied in that order, which matters because rotations about
// different axes do not commute.
void panoLens_turn(const panoLens* lens, panoLensTurn turn, float v[3])
{
    if (turn == PANO_LENS_TURN_FISHEYE) {
        lensGrid_rotate(-1.0f, 0.0f, 0.0f, 1.5707964f, v);
        return;
    }
    if (lens->yaw != 0.0f) {
        lensGrid_rotate(0.0f, 0.0f, -1.0f, degToRad(lens->yaw), v);
    }
    if (lens->pitch != 0.0f) {
        lensGrid_rotate(-1.0f, 0.0f, 0.0f, degToRad(lens->pitch), v);
    }
    if (lens->roll != 0.0f) {
        lensGrid_rotate(0.0f, -1.0f, 0.0f, degToRad(lens->roll), v);
    }
}

// The lens looks along +y: theta is the angle from that axis and alpha the direction around it.
// Each output reduces to centre + radius * rho * cos or sin of alpha. With fov 180, zero
// coefficients, radius 750 and centre (950, 790), the direction (1, 0, 0) gives theta 90, rho 1
// and the rim point (1700, 790). Directions beyond half the fov are not refused here.
bool panoLens_projectTurned(const panoLens* lens, float fovDeg, const float v[3], float out[2])
{
    if (fovDeg == 0.0f) {
        return false;
    }
    const double x = v[0], y = v[1], z = v[2];
    const float theta = static_cast<float>(atan2(sqrt(x * x + z * z), y) * 180.0 / M_PI);
    const double alpha = atan2(z, x);
    const float r = theta / (fovDeg / 2.0f);
    const double rho = panoLens_radialPolynomial(r, lens);
    const double R = lens->radius;
    out[0] = static_cast<float>((rho * cos(alpha) + 1.0) * 0.5 * R * 2.0 + (lens->centerX - R));
    out[1] = static_cast<float>((rho * sin(alpha) + 1.0) * 0.5 * R * 2.0 + (lens->centerY - R));
    return true;
}

bool panoLens_projectToTexture(const panoCalibration* cal, const panoLens* lens, panoLensTurn turn,
                               float fovDeg, bool addOffset, const float direction[3], float out[2])
{
    // Cleared first so that a failure leaves (0, 0). For the same reason out must not share
    // storage with direction, which is read only afterwards.
    out[0] = 0.0f;
    out[1] = 0.0f;
    if (!cal || !lens || cal->calibWidth == 0 || cal->calibHeight == 0 || fovDeg == 0.0f) {
        return false;
    }
    float v[3] = {direction[0], direction[1], direction[2]};
    panoLens_turn(lens, turn, v);
    float px[2];
    if (!panoLens_projectTurned(lens, fovDeg, v, px)) {
        return false;
    }
    // Offsets are in calibration pixels, so they have to go in before the scaling to texture size.
    if (addOffset) {
        px[0] += lens->offsetX;
        px[1] += lens->offsetY;
    }
    out[0] = static_cast<float>(cal->textureWidth) * px[0] / static_cast<float>(cal->calibWidth);
    out[1] = static_cast<float>(cal->textureHeight) * px[1] / static_cast<float>(cal->calibHeight);
    return true;
}

}  // extern "C"
