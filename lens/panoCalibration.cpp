/*
 * Parses calibration texts into lens parameters and projects directions through those parameters
 * into picture pixels. Each form reader splits the text with a LensFields, fills a copy of the
 * caller's record and assigns it back only after the last check, so a rejected text changes
 * nothing. Field errors gather in the LensFields, whose ok() is asked after a group of reads
 * rather than after each one. Projection then turns a direction into the lens's frame, maps its
 * angle from the lens axis to a distance from the circle centre, and scales calibration pixels to
 * texture pixels.
 */
#include "lens/panoCalibration.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Logger.h"
#include "lens/calibText.h"
#include "lens/lensFields.h"
#include "lens/lensModels.h"

namespace {

using kvlens::LensFields;

// Whether the device-model table takes text for a form of this kind.
bool isFormOf(const char* text, lensModelKind kind)
{
    // Kinds are compared, not rows, because several rows share a prefix and lensModel_ofText
    // returns the first. A NULL text finds no row and gives false.
    const lensModel* form = lensModel_ofText(text);
    return form && form->kind == kind;
}

float degToRad(float deg)
{
    return static_cast<float>(static_cast<double>(deg) * M_PI / 180.0);
}

// Fields of the two-lens forms that describe one lens's circle and angles.
void readDualLens(LensFields& r, int k, panoLens* lens)
{
    // Both lenses use the same field order, with lens 1 starting LENS_TWO_BLOCK_SIZE fields after
    // lens 0.
    const int first = kvlens::LENS_TWO_BLOCK + k * kvlens::LENS_TWO_BLOCK_SIZE;
    lens->radius = r.truncated(first);
    lens->centerX = r.truncated(first + 1);
    lens->centerY = r.truncated(first + 2);
    lens->yaw = r.decimal(first + kvlens::LENS_TWO_ANGLES);
    lens->pitch = r.decimal(first + kvlens::LENS_TWO_ANGLES + 1);
    lens->roll = r.decimal(first + kvlens::LENS_TWO_ANGLES + 2);
}

// One 17-field block of the four-lens form: bounding box (x, y, diameter,
// height), angles, fov, polynomial, offsets; the height and offsets 13 and
// 14 are checked but not applied, 15 and 16 are not read.
struct QuadBlock {
    int x, y, diameter;
    panoLens lens;
};

void readQuadBlock(LensFields& r, int first, QuadBlock* b)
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
    // The projection divides by half the fov, and in this form each lens has its own, so a zero in
    // one block refuses the whole text.
    r.requireNonZero(b->lens.fov, "lens fov");
}

// Shared start of both four-lens layouts: prefix, field count, and the
// texture size the quadrants are measured in.
bool splitQuadText(LensFields& r, const char* text, const panoCalibration& cal)
{
    if (!isFormOf(text, LENS_MODEL_QUAD)) {
        return r.reject("unknown prefix");
    }
    if (!r.split(text, CALIB_TEXT_TOKENS_QUAD, kvlens::LENS_QUAD_FIELDS)) {
        return false;
    }
    // The size comes from the caller's record, not from the text, so it must be set before either
    // four-lens parser runs.
    if (cal.textureWidth <= 0 || cal.textureHeight <= 0) {
        return r.reject("no texture size");
    }
    return true;
}

// Shared tail of the one- and two-lens forms: the calibration size and the
// lens fov must be set; only then is the caller's record replaced.
bool acceptLensText(LensFields& r, const panoCalibration& out, panoCalibration* cal)
{
    // These three are divisors in the projection: the size when scaling to texture pixels, the fov
    // when turning an angle into a radius. A zero accepted here would make every later projection
    // fail.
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
bool placeQuadrants(LensFields& r, panoCalibration* out, int quadW, int quadH)
{
    out->calibWidth = quadW;
    out->calibHeight = quadH;
    // Centres arrive relative to their own quadrant. With quadrants of 2000 x 1500, lens 1 moves
    // by 2000 in x, lens 2 by 1500 in y and lens 3 by both, and the calibration size becomes 4000
    // x 3000. The sums are made in double so that they cannot overflow an int before checkedInt
    // sees them.
    out->lenses[1].centerX = r.checkedInt(static_cast<double>(out->lenses[1].centerX) + quadW, "centre");
    out->lenses[3].centerX = r.checkedInt(static_cast<double>(out->lenses[3].centerX) + quadW, "centre");
    out->lenses[2].centerY = r.checkedInt(static_cast<double>(out->lenses[2].centerY) + quadH, "centre");
    out->lenses[3].centerY = r.checkedInt(static_cast<double>(out->lenses[3].centerY) + quadH, "centre");
    out->calibWidth = r.checkedInt(2.0 * quadW, "calibration width");
    out->calibHeight = r.checkedInt(2.0 * quadH, "calibration height");
    return r.ok();
}

bool readFisheye(LensFields& r, const char* text, panoCalibration* cal)
{
    using namespace kvlens;
    if (!isFormOf(text, LENS_MODEL_FISHEYE)) {
        return r.reject("unknown prefix");
    }
    if (!r.split(text, CALIB_TEXT_TOKENS_LENS, LENS_ONE_FIELDS)) {
        return false;
    }
    // Starting from the caller's record keeps what this form does not supply, such as the texture
    // size and blendFov. Lens 0 also keeps its old yaw, pitch and roll, which
    // PANO_LENS_TURN_FISHEYE does not use.
    panoCalibration out = *cal;
    out.lensType = r.integer(LENS_FIELD_TYPE);
    out.lenses[0].radius = r.truncated(LENS_ONE_RADIUS);
    out.lenses[0].centerX = r.truncated(LENS_ONE_CENTER_X);
    out.lenses[0].centerY = r.truncated(LENS_ONE_CENTER_Y);
    out.calibWidth = r.integer(LENS_ONE_CALIB_WIDTH);
    out.calibHeight = r.integer(LENS_ONE_CALIB_HEIGHT);
    out.lensFov = r.decimal(LENS_ONE_FOV);
    out.lenses[0].k1 = r.decimal(LENS_ONE_COEFS);
    out.lenses[0].k2 = r.decimal(LENS_ONE_COEFS + 1);
    out.lenses[0].k3 = r.decimal(LENS_ONE_COEFS + 2);
    return acceptLensText(r, out, cal);
}

bool readDual(LensFields& r, const char* text, panoCalibration* cal)
{
    using namespace kvlens;
    if (!isFormOf(text, LENS_MODEL_DUAL)) {
        return r.reject("unknown prefix");
    }
    // The "6_" form is longer and places its fov, blend and coefficients at other fields, so the
    // choice must be made before the split.
    const bool polynomial = calibText_hasPrefix(text, "6_");
    if (!r.split(text, CALIB_TEXT_TOKENS_LENS, polynomial ? LENS_SIX_FIELDS : LENS_TWO_FIELDS)) {
        return false;
    }
    panoCalibration out = *cal;
    out.lensType = r.integer(LENS_FIELD_TYPE);
    readDualLens(r, 0, &out.lenses[0]);
    readDualLens(r, 1, &out.lenses[1]);
    out.calibWidth = r.integer(LENS_TWO_CALIB_WIDTH);
    out.calibHeight = r.integer(LENS_TWO_CALIB_HEIGHT);
    if (polynomial) {
        for (int i = LENS_SIX_EXTRA; i < LENS_SIX_COEFS; ++i) {
            r.unused(i);
        }
        for (int k = 0; k < 2; ++k) {
            // Coefficients lie three per lens: offsets 0 to 2 for lens 0 and 3 to 5 for lens 1.
            out.lenses[k].k1 = r.decimal(LENS_SIX_COEFS + 3 * k);
            out.lenses[k].k2 = r.decimal(LENS_SIX_COEFS + 3 * k + 1);
            out.lenses[k].k3 = r.decimal(LENS_SIX_COEFS + 3 * k + 2);
        }
        out.lensFov = r.decimal(LENS_SIX_FOV);
        out.blendFov = r.decimal(LENS_SIX_BLEND);
    } else {
        // out began as a copy of the caller's record, which may hold coefficients from an earlier
        // "6_" text. With all three at 0 the radial polynomial reduces to r itself.
        for (int k = 0; k < 2; ++k) {
            out.lenses[k].k1 = out.lenses[k].k2 = out.lenses[k].k3 = 0.0f;
        }
        r.unused(LENS_TWO_EXTRA);
        r.unused(LENS_TWO_EXTRA + 1);
        out.lensFov = r.decimal(LENS_TWO_FOV);
        out.blendFov = r.decimal(LENS_TWO_BLEND);
    }
    return acceptLensText(r, out, cal);
}

// The blocks follow one another, so with 17 fields each, lens 3 starts 51 fields after lens 0.
int quadBlock(int k)
{
    return kvlens::LENS_QUAD_BLOCK + kvlens::LENS_QUAD_BLOCK_SIZE * k;
}

// First four-lens layout: rescales the text's boxes from their reference size to the quadrants of
// the actual texture, so the same text gives different numbers for different texture sizes.
bool readQuad(LensFields& r, const char* text, panoCalibration* cal)
{
    if (!splitQuadText(r, text, *cal)) {
        return false;
    }
    const int quadW = cal->textureWidth / 2;
    const int quadH = cal->textureHeight / 2;
    // A texture side of 1 passes the check in splitQuadText but halves to 0, so the halves are
    // tested again.
    if (!r.requireNonZero(quadW, "calibWidth") || !r.requireNonZero(quadH, "calibHeight")) {
        return false;
    }
    const int refW = r.truncated(kvlens::LENS_QUAD_WIDTH);
    const int refH = r.truncated(kvlens::LENS_QUAD_HEIGHT);
    if (!r.requireNonZero(refW, "reference width")) {
        return false;
    }
    // One scale, taken from the widths, serves both axes and keeps circles round; yc then centres
    // the scaled reference height on the quadrant. For a 4000 x 3000 texture and a 4000 x 3200
    // reference, s is 2000 / 4000 = 0.5 and yc is (1600 - 1500) / 2 = 50. A box y of 300 scales to
    // 150 and ends at 100.
    const float s = static_cast<float>(quadW) / static_cast<float>(refW);
    const float yc = (static_cast<float>(refH) * s - static_cast<float>(quadH)) / 2.0f;

    panoCalibration out = *cal;
    for (int k = 0; k < 4 && r.ok(); ++k) {
        QuadBlock b;
        readQuadBlock(r, quadBlock(k), &b);
        const int x = r.checkedInt(static_cast<double>(static_cast<float>(b.x) * s) + 0.5, "box x");
        const int y = r.checkedInt(static_cast<double>(static_cast<float>(b.y) * s) + 0.5, "box y");
        const int d = r.checkedInt(static_cast<double>(static_cast<float>(b.diameter) * s) + 0.5, "diameter");
        const int yShifted = r.checkedInt(static_cast<float>(y) - yc, "box y");
        panoLens lens = b.lens;
        lens.offsetX = b.lens.offsetX * s;
        lens.offsetY = b.lens.offsetY * s;
        lens.radius = d / 2;
        // The text gives a box corner and a diameter, while the projection needs a centre, hence
        // corner plus radius. The radius is a whole number: a diameter of 1501 gives 750.
        lens.centerX = r.checkedInt(static_cast<double>(x) + lens.radius, "centre");
        lens.centerY = r.checkedInt(static_cast<double>(yShifted) + lens.radius, "centre");
        // Scaling can push a finite offset past the float range, and the offsets do not go through
        // checkedInt.
        if (!std::isfinite(lens.offsetX) || !std::isfinite(lens.offsetY)) {
            r.reject("offset out of range");
        }
        out.lenses[k] = lens;
    }
    if (!r.ok() || !placeQuadrants(r, &out, quadW, quadH)) {
        return false;
    }
    // An odd size loses its last pixel: 4001 becomes 4000. The texture size then equals the
    // calibration size set by placeQuadrants, so projected points need no further scaling.
    out.textureWidth = quadW * 2;
    out.textureHeight = quadH * 2;
    *cal = out;
    return true;
}

// Second four-lens layout: the reference size in the text is itself the quadrant size, and boxes
// and offsets stay in its pixels. Scaling is left to panoLens_projectToTexture: a quadrant width
// of 1000 gives a calibWidth of 2000, and a texture 4000 wide then doubles each x. The texture
// size is left as it was.
bool readQuadAlt(LensFields& r, const char* text, panoCalibration* cal)
{
    if (!splitQuadText(r, text, *cal)) {
        return false;
    }
    const int quadW = r.truncated(kvlens::LENS_QUAD_WIDTH);
    const int quadH = r.truncated(kvlens::LENS_QUAD_HEIGHT);
    if (!r.requireNonZero(quadW, "calibWidth") || !r.requireNonZero(quadH, "calibHeight")) {
        return false;
    }
    panoCalibration out = *cal;
    for (int k = 0; k < 4 && r.ok(); ++k) {
        QuadBlock b;
        readQuadBlock(r, quadBlock(k), &b);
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

typedef bool (*FormReader)(LensFields&, const char*, panoCalibration*);

// Runs one form's reader; a missing text is rejected without a reason
// line worth logging.
bool readForm(FormReader read, const char* text, panoCalibration* cal, char* reason, size_t reasonSize)
{
    LensFields r;
    // A NULL cal is refused here too, because the form readers dereference it without a test.
    if (!cal || !text || text[0] == '\0') {
        r.reject("no calibration text");
        r.copyReason(reason, reasonSize);
        return false;
    }
    if (read(r, text, cal)) {
        return true;
    }
    r.copyReason(reason, reasonSize);
    return false;
}

// The public parsers log one line for a text that is there but rejected.
bool readLogged(FormReader read, const char* form, const char* text, panoCalibration* cal)
{
    char reason[160];
    if (readForm(read, text, cal, reason, sizeof(reason))) {
        return true;
    }
    // Same condition as in readForm, so a missing text or record fails silently. reason is filled
    // by then, since readForm copies it on each failing path.
    if (cal && text && text[0] != '\0') {
        Logger::errorf("Lens calibration rejected (%s form): %s", form, reason);
    }
    return false;
}

}  // namespace

extern "C" {

bool calibText_readFisheye(const char* text, panoCalibration* cal, char* reason, size_t reasonSize)
{
    return readForm(readFisheye, text, cal, reason, reasonSize);
}

bool calibText_readDual(const char* text, panoCalibration* cal, char* reason, size_t reasonSize)
{
    return readForm(readDual, text, cal, reason, reasonSize);
}

bool calibText_readQ6(const char* text, panoCalibration* cal, char* reason, size_t reasonSize)
{
    return readForm(readQuad, text, cal, reason, reasonSize);
}

bool calibText_readQ6Alt(const char* text, panoCalibration* cal, char* reason, size_t reasonSize)
{
    return readForm(readQuadAlt, text, cal, reason, reasonSize);
}

bool calibText_parseFisheye(const char* text, panoCalibration* cal)
{
    return readLogged(readFisheye, "one-lens", text, cal);
}

bool calibText_parseDual(const char* text, panoCalibration* cal)
{
    return readLogged(readDual, "two-lens", text, cal);
}

bool calibText_parseQ6(const char* text, panoCalibration* cal)
{
    return readLogged(readQuad, "four-lens", text, cal);
}

bool calibText_parseQ6Alt(const char* text, panoCalibration* cal)
{
    return readLogged(readQuadAlt, "four-lens", text, cal);
}

float panoLens_radialPolynomial(float r, const panoLens* lens)
{
    const float r2 = r * r;
    const float r3 = r2 * r;
    const float r4 = r3 * r;
    // The linear coefficient makes the four add up to 1, so r = 1 always gives 1 and the edge of
    // the field of view stays on the image circle whatever k1 to k3 are. With k1 = 0.1 and the
    // others 0, r = 0.5 gives 0.00625 + 0.45 = 0.45625.
    return lens->k1 * r4 + lens->k2 * r3 + lens->k3 * r2 + (1.0f - lens->k1 - lens->k2 - lens->k3) * r;
}

void panoLens_turn(const panoLens* lens, panoLensTurn turn, float v[3])
{
    if (turn == PANO_LENS_TURN_FISHEYE) {
        // A quarter turn takes (x, y, z) to (x, -z, y). The direction (0, 0, -1), which is row 0
        // of the grid, thus lands on +y, the lens axis. The lens's own angles are not read.
        lensGrid_rotate(-1.0f, 0.0f, 0.0f, 1.5707964f, v);
        return;
    }
    // Turns do not commute, so yaw about z, pitch about x and roll about y must keep this order.
    // The negative axes cancel the reversed sense of lensGrid_rotate: a yaw of 90 takes (1, 0, 0)
    // to (0, 1, 0). A zero angle is skipped and leaves v exactly as it was.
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

bool panoLens_projectTurned(const panoLens* lens, float fovDeg, const float v[3], float out[2])
{
    if (fovDeg == 0.0f) {
        return false;
    }
    const double x = v[0], y = v[1], z = v[2];
    // theta is the angle from the +y axis in degrees and alpha the bearing around it in the x-z
    // plane. With a fov of 180, zero coefficients, radius 1000 and centre (1000, 1000), the
    // direction (1, 0, 0) has theta 90, r 1 and alpha 0, and lands on (2000, 1000). Angles beyond
    // the fov are not refused: r exceeds 1 and the function still returns true, so callers must do
    // their own clipping.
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
    // Cleared before any check, so each failing return leaves 0, 0.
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
    // Offsets are in calibration pixels and must be added before the scaling below. With
    // calibWidth 2000 and textureWidth 4000, an x of 500 and an offset of 10 give 1020.
    if (addOffset) {
        px[0] += lens->offsetX;
        px[1] += lens->offsetY;
    }
    out[0] = static_cast<float>(cal->textureWidth) * px[0] / static_cast<float>(cal->calibWidth);
    out[1] = static_cast<float>(cal->textureHeight) * px[1] / static_cast<float>(cal->calibHeight);
    return true;
}

}  // extern "C"
