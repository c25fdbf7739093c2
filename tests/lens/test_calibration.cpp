// Calibration text -> lens fields for every form, rejection of bad text,
// and the lens projection with its rotation helpers.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include "lens/calibText.h"
#include "lens/lensModels.h"
#include "lens/lensGrid.h"
#include "lens/panoCalibration.h"
#include "render/panoRenderTypes.h"

namespace {

// Builds a lens from positional values; whatever is left out is 0. Clearing the struct first also
// gives a fixed value to bytes that no field covers.
panoLens L(int radius, int cx, int cy, float yaw = 0, float pitch = 0, float roll = 0, float fov = 0, float k1 = 0,
           float k2 = 0, float k3 = 0, float ox = 0, float oy = 0)
{
    panoLens l;
    memset(&l, 0, sizeof(l));
    l.radius = radius;
    l.centerX = cx;
    l.centerY = cy;
    l.yaw = yaw;
    l.pitch = pitch;
    l.roll = roll;
    l.fov = fov;
    l.k1 = k1;
    l.k2 = k2;
    l.k3 = k3;
    l.offsetX = ox;
    l.offsetY = oy;
    return l;
}

// A record full of recognisable values: a rejected text must leave it as is,
// and fields a form does not own must survive an accepted one.
panoCalibration sentinel(int texW, int texH)
{
    // Cleared as a whole because the rejection check compares complete records byte by byte. The
    // texture size is an input to the four-lens readers, so it gets real values and not the
    // marker.
    panoCalibration c;
    memset(&c, 0, sizeof(c));
    c.lensType = -7;
    c.calibWidth = -7;
    c.calibHeight = -7;
    c.lensFov = -7.0f;
    c.blendFov = -7.0f;
    // The polynomial terms hold 9 where other fields hold -7. Forms without a polynomial have to
    // write 0 there, and a reader that forgets to would leave the 9 visible.
    for (panoLens& l : c.lenses) l = L(-7, -7, -7, -7, -7, -7, -7, 9, 9, 9, -7, -7);
    c.textureWidth = texW;
    c.textureHeight = texH;
    return c;
}

const char* kTwoLensBody = "900_960.9_950_10.5_-2_1.25_905_2880_955.5_180_0_-1.5_3840_1920";

// Four-lens text: reference size, then four 17-field blocks (the last cut to
// 15 fields when `shortLast`), block k: box (100+10k, 60+10k, 600+20k, 600),
// yaw 90k, pitch 1, roll 2, fov 200+k, k 0.1 0.2 0.3, offsets 1.5 -2.5.
std::string quadText(const char* prefix, int refW, int refH, bool shortLast = false, const char* fov0 = "200")
{
    // With the prefix as one field, the text has 1 + 2 + 4 x 17 = 71 fields, or 69 with the short
    // last block. Those are the longest and the shortest four-lens texts accepted.
    std::string t = std::string(prefix) + std::to_string(refW) + "_" + std::to_string(refH);
    for (int k = 0; k < 4; ++k) {
        // Only the first lens takes `fov0`, so one bad number such as 0 or inf can be planted in
        // an otherwise good text.
        t += "_" + std::to_string(100 + 10 * k) + "_" + std::to_string(60 + 10 * k) + "_" +
             std::to_string(600 + 20 * k) + "_600_" + std::to_string(90 * k) + "_1_2_" +
             (k == 0 ? std::string(fov0) : std::to_string(200 + k)) + "_0.1_0.2_0.3_1.5_-2.5_7_8";
        if (!(shortLast && k == 3)) t += "_9_9";
    }
    return t;
}

// "5_960_1000_980_1920_1080_200_0_0_0" read into a record.
void oneLensPlain(panoCalibration& c)
{
    c.lensType = 5;
    c.lenses[0].radius = 960;
    c.lenses[0].centerX = 1000;
    c.lenses[0].centerY = 980;
    // The zeros must be set, since the record starts with 9 in these terms. Fields not named here,
    // blendFov among them, are expected to keep their marker.
    c.lenses[0].k1 = c.lenses[0].k2 = c.lenses[0].k3 = 0;
    c.calibWidth = 1920;
    c.calibHeight = 1080;
    c.lensFov = 200;
}

struct Case {
    const char* name;
    std::string text;
    // Selects the row of the model table, and through it the reader, that gets the text. The same
    // text may pass for one device and fail for another.
    int device;
    // Put into the record before the read. Only the four-lens readers depend on it, so the other
    // rows leave it at 0.
    int texW, texH;
    bool accepted;
    // Fills the expected record from the sentinel (accepted cases only).
    std::function<void(panoCalibration&)> expect;
};

// Whole-number fields must match exactly. Floats get gtest's tolerance of a few units in the last
// place, as decimal text and scaling both round.
void expectLensEq(const panoLens& e, const panoLens& a, int k)
{
    SCOPED_TRACE("lens " + std::to_string(k));
    EXPECT_EQ(e.radius, a.radius);
    EXPECT_EQ(e.centerX, a.centerX);
    EXPECT_EQ(e.centerY, a.centerY);
    EXPECT_FLOAT_EQ(e.yaw, a.yaw);
    EXPECT_FLOAT_EQ(e.pitch, a.pitch);
    EXPECT_FLOAT_EQ(e.roll, a.roll);
    EXPECT_FLOAT_EQ(e.fov, a.fov);
    EXPECT_FLOAT_EQ(e.k1, a.k1);
    EXPECT_FLOAT_EQ(e.k2, a.k2);
    EXPECT_FLOAT_EQ(e.k3, a.k3);
    EXPECT_FLOAT_EQ(e.offsetX, a.offsetX);
    EXPECT_FLOAT_EQ(e.offsetY, a.offsetY);
}

// Compares all four lenses whatever the form, so a one-lens text that wrote into lens 1 to 3 would
// be caught by their markers.
void expectCalibEq(const panoCalibration& e, const panoCalibration& a)
{
    EXPECT_EQ(e.lensType, a.lensType);
    EXPECT_EQ(e.textureWidth, a.textureWidth);
    EXPECT_EQ(e.textureHeight, a.textureHeight);
    EXPECT_EQ(e.calibWidth, a.calibWidth);
    EXPECT_EQ(e.calibHeight, a.calibHeight);
    EXPECT_FLOAT_EQ(e.lensFov, a.lensFov);
    EXPECT_FLOAT_EQ(e.blendFov, a.blendFov);
    for (int k = 0; k < 4; ++k) expectLensEq(e.lenses[k], a.lenses[k], k);
}

// The 2_, 3_ and 4_ texts give the same record apart from the type. Centres lose their fractions
// (960.9 to 960, 955.5 to 955), the polynomial terms become 0, and each lens's own fov and offsets
// keep the -7 marker.
void twoLensPlain(panoCalibration& c, int type)
{
    c.lensType = type;
    c.lenses[0] = L(900, 960, 950, 10.5f, -2, 1.25f, -7, 0, 0, 0, -7, -7);
    c.lenses[1] = L(905, 2880, 955, 180, 0, -1.5f, -7, 0, 0, 0, -7, -7);
    c.calibWidth = 3840;
    c.calibHeight = 1920;
    c.lensFov = 195.5f;
    c.blendFov = 190;
}

// Lens k of quadText scaled by s with vertical crop yc, as the four-lens
// reading places it, before the quadrant shift.
panoLens quadLens(int k, float s, float yc)
{
    // Corner and diameter are each scaled and rounded to the nearest whole number before the
    // radius is halved from the diameter. For k = 1 and s = 0.5: x = 55, y = 35, d = 310 and r =
    // 155, so the centre is (210, 190). Working out the centre in floats and rounding once could
    // differ by a pixel.
    const int x = static_cast<int>((100 + 10 * k) * s + 0.5);
    const int y = static_cast<int>((60 + 10 * k) * s + 0.5);
    const int d = static_cast<int>((600 + 20 * k) * s + 0.5);
    const int r = d / 2;
    // The crop is taken off the corner, which may go negative: for lens 0 at scale 1 with a crop
    // of 100, 60 - 100 + 300 gives a centre y of 260. Offsets scale with the picture; angles and
    // polynomial terms do not.
    return L(r, x + r, static_cast<int>(y - yc) + r, 90.0f * k, 1, 2, 200.0f + k, 0.1f, 0.2f, 0.3f, 1.5f * s,
             -2.5f * s);
}

// The four pictures lie in a 2x2 grid: 0 and 1 on top, 2 and 3 below. Lens 3 at scale 1 in
// 1000x800 quadrants moves from (460, 420) to (1460, 1220). lensType, lensFov and blendFov are not
// set, so a four-lens text is expected to leave them alone.
void quadExpect(panoCalibration& c, float s, float yc, int quadW, int quadH)
{
    for (int k = 0; k < 4; ++k) c.lenses[k] = quadLens(k, s, yc);
    c.lenses[1].centerX += quadW;
    c.lenses[3].centerX += quadW;
    c.lenses[2].centerY += quadH;
    c.lenses[3].centerY += quadH;
    c.calibWidth = 2 * quadW;
    c.calibHeight = 2 * quadH;
}

// Rows come in near pairs, so that a refusal has one cause: the same text with one field fewer,
// one number set to 0, or one number too large. The rows with long runs of underscores add
// separators without adding fields, because a run counts as a single separator. A row without an
// `expect` function is a rejection.
std::vector<Case> cases()
{
    const std::string two = kTwoLensBody;
    return {
        {"one lens", "5_960.7_1000.2_980.9_1920_1920_190.5_0.1_-0.2_0.05", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, true,
         [](panoCalibration& c) {
             // Fields run radius, centre x, centre y, width, height, field of view, k1 to k3.
             // Pixel values are cut and not rounded, so 960.7 gives 960 and 980.9 gives 980, while
             // the field of view keeps its .5.
             c.lensType = 5;
             c.lenses[0].radius = 960;
             c.lenses[0].centerX = 1000;
             c.lenses[0].centerY = 980;
             c.lenses[0].k1 = 0.1f;
             c.lenses[0].k2 = -0.2f;
             c.lenses[0].k3 = 0.05f;
             c.calibWidth = 1920;
             c.calibHeight = 1920;
             c.lensFov = 190.5f;
         }},
        {"one lens, model 1", "5_-960.7_1000_980_1920_1080_200_0_0_0", MODEL_DEVICE_SPHERE_FISHEYE_ALT, 0, 0, true,
         [](panoCalibration& c) {
             c.lensType = 5;
             // Rounding down would give -961. The sign itself is no ground for refusal.
             c.lenses[0].radius = -960;  // truncated toward zero
             c.lenses[0].centerX = 1000;
             c.lenses[0].centerY = 980;
             c.lenses[0].k1 = c.lenses[0].k2 = c.lenses[0].k3 = 0;
             c.calibWidth = 1920;
             c.calibHeight = 1080;
             c.lensFov = 200;
         }},
        {"2_", "2_" + two + "_1_2_195.5_190",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, true, [](panoCalibration& c) { twoLensPlain(c, 2); }},
        {"3_", "3_" + two + "_1_2_195.5_190",
         MODEL_DEVICE_SPHERE_DUAL_ALT, 0, 0, true, [](panoCalibration& c) { twoLensPlain(c, 3); }},
        {"4_", "4_" + two + "_777_888_195.5_190",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, true, [](panoCalibration& c) { twoLensPlain(c, 4); }},
        {"unused fields change nothing", "2_" + two + "_99999999999_-0.5_195.5_190",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, true, [](panoCalibration& c) { twoLensPlain(c, 2); }},
        {"unused field not a number", "2_" + two + "_1_inf_195.5_190", MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"6_ polynomials", "6_" + two + "_1.5_2.5_3.5_4.5_0.01_0.02_0.03_-0.01_-0.02_-0.03_200_192",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, true,
         [](panoCalibration& c) {
             // Starts from the plain two-lens result and replaces what the longer form adds. The
             // four numbers after the picture size (1.5 to 4.5) leave no trace; then come three
             // terms for each lens, and the last two fields replace 195.5 and 190.
             twoLensPlain(c, 6);
             c.lenses[0].k1 = 0.01f;
             c.lenses[0].k2 = 0.02f;
             c.lenses[0].k3 = 0.03f;
             c.lenses[1].k1 = -0.01f;
             c.lenses[1].k2 = -0.02f;
             c.lenses[1].k3 = -0.03f;
             c.lensFov = 200;
             c.blendFov = 192;
         }},
        {"doubled underscore shifts later fields", "5_960_1000__1920_1920_190_0.1_0.2_0.3_0.4",
         MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, true,
         [](panoCalibration& c) {
             // The empty field is skipped, not read as 0, so each later number lands one place
             // early: centre y takes 1920, the height takes 190 and the field of view 0.1. The
             // text is accepted because ten fields remain and none of the required sizes is 0.
             c.lensType = 5;
             c.lenses[0].radius = 960;
             c.lenses[0].centerX = 1000;
             c.lenses[0].centerY = 1920;
             c.calibWidth = 1920;
             c.calibHeight = 190;
             c.lensFov = 0.1f;
             c.lenses[0].k1 = 0.2f;
             c.lenses[0].k2 = 0.3f;
             c.lenses[0].k3 = 0.4f;
         }},
        {"q6 4001 reference = quadrant", quadText("q6_", 1000, 800), MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, true,
         [](panoCalibration& c) { quadExpect(c, 1.0f, 0.0f, 1000, 800); }},
        {"q6 4001 reference = 2 x quadrant", quadText("q6_", 2000, 1600, true),
         MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, true,
         [](panoCalibration& c) { quadExpect(c, 0.5f, 0.0f, 1000, 800); }},
        {"q6 4001 taller reference crops", quadText("q6_", 1000, 1000), MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, true,
         [](panoCalibration& c) { quadExpect(c, 1.0f, 100.0f, 1000, 800); }},
        {"q6 4001 odd texture size", quadText("q6_", 1000, 800), MODEL_DEVICE_SPHERE_KAVO_Q6, 2001, 1601, true,
         [](panoCalibration& c) {
             // The quadrant is the texture size halved as integers: 2001 gives 1000 and 1601 gives
             // 800. The record then gets the even size back, so that the quadrants tile it
             // exactly.
             quadExpect(c, 1.0f, 0.0f, 1000, 800);
             c.textureWidth = 2000;  // halved then doubled
             c.textureHeight = 1600;
         }},
        {"q6 4003 centres", quadText("q6_", 1000, 800, true), MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 640, 480, true,
         [](panoCalibration& c) {
             // This model takes the reference size itself as the quadrant, so the calibration size
             // is 2000x1600 although the texture is 640x480. The texture size only has to be
             // non-zero.
             quadExpect(c, 1.0f, 0.0f, 1000, 800);  // unscaled; texture size untouched
         }},
        {"Q6_ not recognised", quadText("Q6_", 1000, 800), MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, false, nullptr},
        {"prefix only", "5_", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, false, nullptr},
        {"empty", "", MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"wrong form for model", "5_960_1000_980_1920_1920_190_0_0_0", MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"model without calibration", "5_960_1000_980_1920_1920_190_0_0_0", MODEL_DEVICE_SPHERE, 0, 0, false, nullptr},
        {"one lens too few", "5_960_1000_980_1920_1920_190_0_0", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, false, nullptr},
        // Extra fields (other firmware) are ignored up to the split table.
        {"one lens with extra fields", "5_960_1000_980_1920_1080_200_0_0_0_7_8.5",
         MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, true, oneLensPlain},
        {"extra field not a number", "5_960_1000_980_1920_1080_200_0_0_0_x",
         MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, true, oneLensPlain},
        {"2_ too few", "2_" + two + "_1_2_195.5", MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"2_ with extra fields", "2_" + two + "_1_2_195.5_190_1_2_3", MODEL_DEVICE_SPHERE_DUAL, 0, 0, true,
         [](panoCalibration& c) { twoLensPlain(c, 2); }},
        {"2_ up to the table", "2_" + two + "_1_2_195.5_190" + std::string(21, '_') + "_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, true, [](panoCalibration& c) { twoLensPlain(c, 2); }},
        {"6_ with 2_ count", "6_" + two + "_1_2_195.5_190", MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"beyond the table", "2_" + two + "_1_2_195.5_190" + std::string(30, '_') + "_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1_1",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"q6 too few", quadText("q6_", 1000, 800, true).substr(0, quadText("q6_", 1000, 800, true).rfind('_')),
         MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 2000, 1600, false, nullptr},
        {"q6 beyond the table", quadText("q6_", 1000, 800) + "_1",
         MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, false, nullptr},
        {"zero calibWidth", "5_960_1000_980_0_1920_190_0_0_0", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, false, nullptr},
        {"zero calibHeight", "2_900_960_950_0_0_0_905_2880_955_180_0_0_3840_0_1_2_195_190",
         MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"zero lensFov", "6_" + two + "_1_2_3_4_0_0_0_0_0_0_0_192", MODEL_DEVICE_SPHERE_DUAL, 0, 0, false, nullptr},
        {"q6 4001 zero texture size", quadText("q6_", 1000, 800), MODEL_DEVICE_SPHERE_KAVO_Q6, 0, 1600, false, nullptr},
        {"q6 4003 zero texture size", quadText("q6_", 1000, 800),
         MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 2000, 0, false, nullptr},
        {"q6 4001 zero reference width", quadText("q6_", 0, 800),
         MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, false, nullptr},
        {"q6 4003 zero quadrant width", quadText("q6_", 0, 800),
         MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 2000, 1600, false, nullptr},
        {"q6 zero lens fov", quadText("q6_", 1000, 800, false, "0"),
         MODEL_DEVICE_SPHERE_KAVO_Q6, 2000, 1600, false, nullptr},
        {"q6 non-finite", quadText("q6_", 1000, 800, false, "inf"),
         MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 2000, 1600, false, nullptr},
        {"non-finite lensFov", "5_960_1000_980_1920_1920_nan_0_0_0", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, false, nullptr},
        {"float overflow", "5_960_1000_980_1920_1920_190_1e39_0_0", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, false, nullptr},
        {"radius past int", "5_3e9_1000_980_1920_1920_190_0_0_0", MODEL_DEVICE_SPHERE_FISHEYE, 0, 0, false, nullptr},
        {"q6 scaled centre past int", quadText("q6_", 1, 800),
         MODEL_DEVICE_SPHERE_KAVO_Q6, 2147483646, 1600, false, nullptr},
    };
}

}  // namespace

TEST(CalibrationParse, TableOfForms)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        panoCalibration cal = sentinel(c.texW, c.texH);
        // Copied before the read, to serve both as the proof that a rejection wrote nothing and as
        // the base of the expected record.
        const panoCalibration before = cal;
        const lensModel* model = lensModel_find(c.device);
        // A model without a reader counts as a rejection, which is how the plain sphere row of the
        // table passes. No reason buffer is handed over; null with size 0 is allowed.
        const bool ok = model && model->read && lensModel_read(model, c.text.c_str(), &cal, nullptr, 0);
        ASSERT_EQ(c.accepted, ok);
        if (!c.accepted) {
            EXPECT_EQ(0, memcmp(&before, &cal, sizeof(cal))) << "a rejected text must write nothing";
            // Rejected rows have an empty `expect`, and calling an empty std::function throws.
            continue;
        }
        // Built on the untouched copy, so any field the form's function does not set is expected
        // to hold its old value.
        panoCalibration expected = before;
        c.expect(expected);
        expectCalibEq(expected, cal);
    }
}

TEST(CalibrationParse, SameNumbersFor4001And4003)
{
    // Reference size = half the texture: both layouts put the circles alike.
    const std::string text = quadText("q6_", 1000, 800);
    // 4001 scales by quadrant width over reference width, here 1000 / 1000 = 1 with no crop, and
    // 4003 never scales. Lens 1, for example, must have its centre at 110 + 310 + 1000 = 1420 and
    // 380 in both. With another texture size the two would differ.
    panoCalibration a = sentinel(2000, 1600);
    panoCalibration b = sentinel(2000, 1600);
    ASSERT_TRUE(calibText_parseQ6(text.c_str(), &a));
    ASSERT_TRUE(calibText_parseQ6Alt(text.c_str(), &b));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a.lenses[k].centerX, b.lenses[k].centerX);
        EXPECT_EQ(a.lenses[k].centerY, b.lenses[k].centerY);
        EXPECT_EQ(a.lenses[k].radius, b.lenses[k].radius);
    }
}

TEST(CalibrationParse, CommaDecimalLocale)
{
    // German number format has a decimal comma, so a reader that follows the C locale would stop
    // at the point and take 95.5 as 95. The test is skipped where the system lacks the locale.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) KV_SKIP_MISSING("de_DE.UTF-8 locale not generated");
    panoCalibration cal = sentinel(0, 0);
    const bool ok = calibText_parseFisheye("5_960_1000_980_1920_1920_95.5_0.25_0_0", &cal);
    // The locale belongs to the whole process. It is put back before the ASSERT, which returns
    // from the test on failure and would leave the comma in force for later tests.
    setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(95.5f, cal.lensFov);
    EXPECT_FLOAT_EQ(0.25f, cal.lenses[0].k1);
}

// ---- lens grid and projection ----

TEST(LensGrid, DirectionAnchors)
{
    lensGridPoint p;
    memset(&p, 0, sizeof(p));
    // Columns and rows have a meaning only relative to the grid size, so that is set first. In
    // 160x80, column 80 is longitude 0 and row 40 the equator, which together point along +y.
    lensGrid_setSize(&p, 160, 80);
    lensGrid_pointDirection(&p, 80, 40);
    EXPECT_NEAR(0.0f, p.x, 1e-6);
    EXPECT_NEAR(1.0f, p.y, 1e-6);
    EXPECT_NEAR(0.0f, p.z, 1e-6);
    lensGrid_pointDirection(&p, 120, 40);
    // Column 120 is three quarters of the way round: 120 / 160 of a full turn, less half a turn,
    // is a quarter turn, which points along +x.
    EXPECT_NEAR(M_PI / 2, p.longitude, 1e-6);
    EXPECT_NEAR(1.0f, p.x, 1e-6);
    EXPECT_NEAR(0.0f, p.y, 1e-6);
    EXPECT_NEAR(0.0f, p.z, 1e-6);
    // Row 0 is the south pole, row 80 the north pole.
    lensGrid_pointDirection(&p, 17, 0);
    // At a pole the column makes no difference to the direction; 17 is an arbitrary choice.
    EXPECT_NEAR(-1.0f, p.z, 1e-6);
    EXPECT_FLOAT_EQ(-1.0f, p.v);
    lensGrid_pointDirection(&p, 0, 80);
    EXPECT_NEAR(1.0f, p.z, 1e-6);
    // u and v run from -1 to 1 over the grid, so column 0 gives u = -1 just as row 0 gives v = -1.
    EXPECT_FLOAT_EQ(-1.0f, p.u);
}

TEST(LensGrid, RotateAnchors)
{
    float v[3] = {0, 1, 0};
    // The arguments are the axis, the angle in radians and the vector, which is overwritten. Since
    // the turn goes by the negative angle, +90 degrees about -x acts as +90 degrees about +x and
    // takes y to z.
    lensGrid_rotate(-1, 0, 0, 1.5707964f, v);
    EXPECT_NEAR(0.0f, v[0], 1e-6);
    EXPECT_NEAR(0.0f, v[1], 1e-6);
    EXPECT_NEAR(1.0f, v[2], 1e-6);
    // A turn by -t about the axis: +90 degrees about -z moves x onto y.
    float w[3] = {1, 0, 0};
    lensGrid_rotate(0, 0, -1, static_cast<float>(M_PI / 2), w);
    EXPECT_NEAR(0.0f, w[0], 1e-6);
    EXPECT_NEAR(1.0f, w[1], 1e-6);
    EXPECT_NEAR(0.0f, w[2], 1e-6);
}

namespace {

// The lens sits in the middle of the calibration picture and has no angles, polynomial or offsets.
// With the texture twice as large on both axes, each expected result below is simply 2 x the
// calibration pixel.
panoCalibration projectionCal()
{
    panoCalibration c;
    memset(&c, 0, sizeof(c));
    c.calibWidth = 2000;
    c.calibHeight = 1800;
    c.textureWidth = 4000;  // texture twice the calibration picture
    c.textureHeight = 3600;
    c.lensFov = 190.0f;
    c.lenses[0] = L(500, 1000, 900);
    return c;
}

// Direction at angle theta (degrees) from +y, azimuth alpha (radians) from +x toward +z.
void direction(double thetaDeg, double alpha, float v[3])
{
    // The result has length 1 for all angles. Theta 0 gives the lens axis (0, 1, 0), and beyond 90
    // degrees y turns negative, which a lens wider than 180 degrees needs.
    const double t = thetaDeg * M_PI / 180.0;
    v[0] = static_cast<float>(sin(t) * cos(alpha));
    v[1] = static_cast<float>(cos(t));
    v[2] = static_cast<float>(sin(t) * sin(alpha));
}

}  // namespace

TEST(LensProjection, AxisMapsToCentre)
{
    panoCalibration c = projectionCal();
    float out[2];
    // One-lens model: its axis is the south pole of the grid (row 0).
    lensGridPoint p;
    memset(&p, 0, sizeof(p));
    lensGrid_setSize(&p, 160, 80);
    lensGrid_pointDirection(&p, 33, 0);
    const float d[3] = {p.x, p.y, p.z};
    // The row 0 direction is (0, 0, -1). The one-lens turn has to carry it onto the lens axis,
    // where the distance from the centre is 0 and the result is the centre (1000, 900) doubled.
    ASSERT_TRUE(panoLens_projectToTexture(&c, &c.lenses[0], PANO_LENS_TURN_FISHEYE, c.lensFov, false, d, out));
    EXPECT_NEAR(2000.0f, out[0], 0.05);
    EXPECT_NEAR(1800.0f, out[1], 0.05);

    // Two-lens turn: yaw 90 brings +x onto the axis.
    panoLens yawed = L(500, 1000, 900, 90.0f);
    const float x[3] = {1, 0, 0};
    ASSERT_TRUE(panoLens_projectToTexture(&c, &yawed, PANO_LENS_TURN_ANGLES, c.lensFov, false, x, out));
    EXPECT_NEAR(2000.0f, out[0], 0.05);
    EXPECT_NEAR(1800.0f, out[1], 0.05);
    // Pitch 90 about -x brings +z... onto the axis as well.
    panoLens pitched = L(500, 1000, 900, 0, 90.0f);
    // The vector is (0, 0, -1). The turn about -x that takes y to +z takes this one to +y, the
    // lens axis.
    const float z[3] = {0, 0, -1};
    ASSERT_TRUE(panoLens_projectToTexture(&c, &pitched, PANO_LENS_TURN_ANGLES, c.lensFov, false, z, out));
    EXPECT_NEAR(2000.0f, out[0], 0.05);
    EXPECT_NEAR(1800.0f, out[1], 0.05);
}

TEST(LensProjection, HalfFovIsTheRim)
{
    panoCalibration c = projectionCal();
    const panoLens plain = L(500, 1000, 900);
    // The terms have mixed signs and are large enough to bend the curve visibly inside the circle,
    // so equality at the rim is no accident of small values.
    const panoLens poly = L(500, 1000, 900, 0, 0, 0, 0, 0.3f, -0.2f, 0.1f);
    for (const panoLens* lens : {&plain, &poly}) {
        // The linear term is 1 - k1 - k2 - k3, so the terms add up to 1 at radius 1 whatever the
        // coefficients: 0.3 - 0.2 + 0.1 + 0.8 here. The rim therefore stays put when a polynomial
        // is used.
        EXPECT_FLOAT_EQ(1.0f, panoLens_radialPolynomial(1.0f, lens));
        // The azimuths give positive and negative cosines and sines, so a swapped axis or a lost
        // sign would fail.
        for (double alpha : {0.0, 0.7, 2.0, -2.5}) {
            float v[3];
            // 95 degrees is half of the 190 passed below, so the normalised radius is 1 and the
            // point lies 500 calibration pixels from the centre. At azimuth 0 that is x = 1500, or
            // 3000 in the texture.
            direction(95.0, alpha, v);  // theta = F / 2
            float out[2];
            ASSERT_TRUE(panoLens_projectToTexture(&c, lens, PANO_LENS_TURN_ANGLES, 190.0f, false, v, out));
            // Rim in calibration pixels, then x2 into texture pixels.
            EXPECT_NEAR(2.0 * (1000 + 500 * cos(alpha)), out[0], 0.1);
            EXPECT_NEAR(2.0 * (900 + 500 * sin(alpha)), out[1], 0.1);
        }
    }
    // Inside the circle: equidistant without polynomial, bent with it.
    float v[3];
    // 47.5 of 95 degrees. Without a polynomial the distance grows evenly with the angle, so half
    // the angle means 250 pixels and x = 2500.
    direction(47.5, 0.0, v);  // r = 0.5
    float out[2];
    ASSERT_TRUE(panoLens_projectToTexture(&c, &plain, PANO_LENS_TURN_ANGLES, 190.0f, false, v, out));
    EXPECT_NEAR(2.0 * (1000 + 250), out[0], 0.1);
    ASSERT_TRUE(panoLens_projectToTexture(&c, &poly, PANO_LENS_TURN_ANGLES, 190.0f, false, v, out));
    // k1, k2 and k3 belong to the fourth, third and second power of the radius, with the linear
    // rest last. At 0.5 the sum is 0.41875, which puts the point at x = 2418.75, inside the 2500
    // of the plain lens.
    const double rho = 0.3 / 16 - 0.2 / 8 + 0.1 / 4 + (1 - 0.3 + 0.2 - 0.1) / 2;
    EXPECT_NEAR(2.0 * (1000 + 500 * rho), out[0], 0.1);
    EXPECT_NEAR(1800.0, out[1], 0.1);
}

TEST(LensProjection, OffsetAndMissingCalibration)
{
    panoCalibration c = projectionCal();
    // The direction used is the axis itself, where the radius adds nothing, so any distance from
    // the centre comes from the offsets alone.
    panoLens lens = L(500, 1000, 900, 0, 0, 0, 180.0f, 0, 0, 0, 10.0f, -4.0f);
    const float axis[3] = {0, 1, 0};
    float out[2];
    ASSERT_TRUE(panoLens_projectToTexture(&c, &lens, PANO_LENS_TURN_ANGLES, lens.fov, true, axis, out));
    // Offsets are in calibration pixels and are added before scaling: (1000 + 10) x 2 and (900 -
    // 4) x 2. Adding them afterwards would give 2010 and 1796.
    EXPECT_NEAR(2.0 * 1010, out[0], 0.05);
    EXPECT_NEAR(2.0 * 896, out[1], 0.05);

    panoCalibration missing;
    memset(&missing, 0, sizeof(missing));
    // Preset to something other than 0, so the check below shows that a failed projection writes
    // zeros and does not leave old coordinates behind.
    out[0] = out[1] = 5.0f;
    EXPECT_FALSE(panoLens_projectToTexture(&missing, &lens, PANO_LENS_TURN_ANGLES, 180.0f, false, axis, out));
    EXPECT_EQ(0.0f, out[0]);
    // The angle is divided by half the field of view, so 0 has to be refused even though the
    // calibration is complete.
    EXPECT_FALSE(panoLens_projectToTexture(&c, &lens, PANO_LENS_TURN_ANGLES, 0.0f, false, axis, out));
}

TEST(CalibrationParse, RejectionLogsOneLine)
{
    panoCalibration cal = sentinel(0, 0);
    testing::internal::CaptureStdout();
    // The type counts as a field, which is why three numbers after it are reported as 4. The fixed
    // wording tells which form was tried and how far the text fell short.
    EXPECT_FALSE(calibText_parseDual("2_1_2_3", &cal));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
    EXPECT_NE(std::string::npos, out.find("Lens calibration rejected (two-lens form): has 4 fields, 19 needed")) << out;
    // A missing text is not an error worth a line.
    testing::internal::CaptureStdout();
    // Empty and null texts are refused as well, but silently, so a device with no calibration does
    // not fill the log.
    EXPECT_FALSE(calibText_parseFisheye("", &cal));
    EXPECT_FALSE(calibText_parseQ6(nullptr, &cal));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// The device-model table: every render device model has one row, a row that
// reads a text accepts its form from `fieldsNeeded` fields on and not one
// fewer, and only the four-lens rows cut a frame into four pictures.
TEST(LensModelTable, OneRowPerDeviceModel)
{
    // An empty text marks a model that reads none. The four-lens texts use the short last block,
    // since `fieldsNeeded` is the least number of fields accepted, 69, and not the 71 of the full
    // form.
    const struct {
        int device;
        lensModelKind kind;
        std::string text;  // a well-formed text of its form, fieldsNeeded fields
        int inputs;
    } rows[] = {
        {MODEL_DEVICE_SPHERE, LENS_MODEL_EQUIRECT, "", 1},
        {MODEL_DEVICE_SPHERE_FISHEYE_ALT, LENS_MODEL_FISHEYE, "5_960_1000_980_1920_1920_190_0_0_0", 1},
        {MODEL_DEVICE_SPHERE_FISHEYE, LENS_MODEL_FISHEYE, "5_960_1000_980_1920_1920_190_0_0_0", 1},
        {MODEL_DEVICE_SPHERE_DUAL_ALT, LENS_MODEL_DUAL, std::string("2_") + kTwoLensBody + "_1_2_195.5_190", 1},
        {MODEL_DEVICE_SPHERE_DUAL, LENS_MODEL_DUAL, std::string("4_") + kTwoLensBody + "_1_2_195.5_190", 1},
        {MODEL_DEVICE_SPHERE_Tesk3D, LENS_MODEL_STEREO, "", 1},
        {MODEL_DEVICE_SPHERE_KAVO_Q6, LENS_MODEL_QUAD, quadText("q6_", 1000, 800, true), 4},
        {MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, LENS_MODEL_QUAD, quadText("q6_", 1000, 800, true), 4},
    };
    // Ties the table to this list: a model added there must get a row here before the test passes
    // again.
    EXPECT_EQ(lensModel_count(), static_cast<int>(sizeof(rows) / sizeof(rows[0])));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.device);
        const lensModel* m = lensModel_find(r.device);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, r.kind);
        EXPECT_EQ(m->converterInputs, r.inputs);
        EXPECT_EQ(m->sourceLayout, PANO_SOURCE_LAYOUT_SPHERE);
        // For these models the null reader and the count of 0 go together. Callers can test `read`
        // to learn whether a calibration text is expected.
        if (r.text.empty()) {
            EXPECT_EQ(m->read, nullptr);
            EXPECT_EQ(m->fieldsNeeded, 0);
            continue;
        }
        ASSERT_NE(m->read, nullptr);
        // The texture size matters to the four-lens rows, which refuse a size of 0; the other
        // readers leave it as it is.
        panoCalibration cal = sentinel(2000, 1600);
        char reason[160] = "";
        EXPECT_TRUE(lensModel_read(m, r.text.c_str(), &cal, reason, sizeof(reason))) << reason;
        // One field more than there are underscores: nine of them make the ten fields of the
        // one-lens text. This holds because none of these texts has two in a row.
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '_') + 1, m->fieldsNeeded);
        // Cutting at the last underscore removes exactly one field, which tests the limit from
        // just below.
        const std::string shorter = r.text.substr(0, r.text.rfind('_'));
        // The record is filled again because the accepted read above has written to it.
        cal = sentinel(2000, 1600);
        EXPECT_FALSE(lensModel_read(m, shorter.c_str(), &cal, reason, sizeof(reason)));
        EXPECT_NE(std::string(reason).find("needed"), std::string::npos) << reason;
    }
    for (int unknown : {-1, 2, 12, 2001, 4002, 5000}) {
        EXPECT_EQ(lensModel_find(unknown), nullptr) << unknown;
        // An unknown device yields a null model, and reading with it must fail before the null
        // record is touched. A caller may therefore chain the two calls without a check between
        // them.
        EXPECT_FALSE(lensModel_read(lensModel_find(unknown), "5_1_2_3_4_5_6_7_8_9", nullptr, nullptr, 0));
    }
}

// Device models, source layouts and layout codes arrive as plain numbers
// from callers that do not use the names: the names keep the numbers they
// stand for.
TEST(LensModelTable, CodesKeepTheirNumbers)
{
    // The numbers are written out because code that uses the names would still compile after a
    // renumbering, while stored or passed numbers would change their meaning.
    const std::pair<int, int> codes[] = {
        {MODEL_DEVICE_SPHERE, 0},
        {MODEL_DEVICE_SPHERE_FISHEYE_ALT, 1},
        {MODEL_DEVICE_SPHERE_FISHEYE, 11},
        {MODEL_DEVICE_SPHERE_DUAL_ALT, 2000},
        {MODEL_DEVICE_SPHERE_DUAL, 2002},
        {MODEL_DEVICE_SPHERE_Tesk3D, 2005},
        {MODEL_DEVICE_SPHERE_KAVO_Q6, 4001},
        {MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 4003},
        {PANO_SOURCE_LAYOUT_CUBE, 0},
        {PANO_SOURCE_LAYOUT_SPHERE, 1},
        {PANO_SOURCE_LAYOUT_SPHERE_ALT, 2},
        {PANO_SOURCE_LAYOUT_MESH, 3},
        {LENS_LAYOUT_CODE_ONE_LENS, 0},
        {LENS_LAYOUT_CODE_TWO_LENSES, 1},
        {LENS_LAYOUT_CODE_FOUR_LENSES, 2},
        {LENS_LAYOUT_CODE_NONE, 3},
    };
    for (const auto& c : codes) {
        EXPECT_EQ(c.first, c.second);
    }
}

// The form of a text is its prefix alone: exact, case-sensitive, with the
// underscore; the fields after it do not matter.
TEST(LensModelTable, FormOfAText)
{
    // One past the last real kind, used here as the mark for "no form", so that a null result and
    // a kind can be compared in one expression.
    const lensModelKind none = LENS_MODEL_KIND_COUNT;
    const struct {
        const char* text;
        lensModelKind kind;
    } cases[] = {
        {"5_960_1000_980_1920_1920_190_0_0_0", LENS_MODEL_FISHEYE},
        {"5_", LENS_MODEL_FISHEYE},
        {"2_x", LENS_MODEL_DUAL},
        {"3_", LENS_MODEL_DUAL},
        {"4_1_2", LENS_MODEL_DUAL},
        {"6_1", LENS_MODEL_DUAL},
        {"q6_1_2", LENS_MODEL_QUAD},
        {"Q6_1_2", none},
        {"q6", none},
        {"6", none},
        {"5", none},
        {"1_2_3", none},
        {"7_1_2", none},
        {"25_1", none},
        {"_5_1", none},
        {" 5_1", none},
        {"", none},
    };
    for (const auto& c : cases) {
        // The match starts at the first character, so "25_1" is not taken for a 5_ text and a
        // leading blank or underscore is not skipped. "5_" alone has a form although no reader
        // would accept it: having a form does not mean the text is usable.
        const lensModel* form = lensModel_ofText(c.text);
        EXPECT_EQ(form ? form->kind : none, c.kind) << '"' << c.text << '"';
    }
    EXPECT_EQ(lensModel_ofText(nullptr), nullptr);
}

// What a reader may hand on as a calibration of a lens form: a text that
// form's renderer draws from. Numbers that pass as numbers but leave a size
// or the field of view 0 are refused, with the reason; forms that read no
// text take any.
TEST(LensModelTable, UsableTextsAreThoseTheRendererDrawsFrom)
{
    // Exactly 19 fields, the number the two-lens form needs, none with a digit in it. The count is
    // right, so the refusal must come from the contents.
    std::string dots = "2";
    for (int i = 1; i < 19; ++i) dots += "_.";
    std::string quad = "q6_960_960";
    // The full 17 fields per lens. The header "q6_960_960" is ten characters long, and the bad
    // case below replaces just that part through substr(10) while keeping the four blocks.
    for (int k = 0; k < 4; ++k) quad += "_10_10_900_900_0_0_0_200_0_0_0_0_0_0_0_0_0";
    const struct {
        lensModelKind kind;
        std::string text;
        bool usable;
    } cases[] = {
        {LENS_MODEL_DUAL, "2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_195_190", true},
        {LENS_MODEL_DUAL, "2_940_960_960_0_0_0_940_2880_960_180_0_0_0_0_0_0_195_190", false},     // sizes 0
        {LENS_MODEL_DUAL, "2_940_960_960_0_0_0_940_2880_960_180_0_0_3840_1920_0_0_0_190", false}, // fov 0
        {LENS_MODEL_DUAL, dots, false},
        {LENS_MODEL_DUAL, "2_1_2_3_4_5_6_7_8_9_10_11", false},  // too few numbers
        {LENS_MODEL_DUAL, "5_500_960_960_1920_1920_190_0_0_0", false},  // another form
        {LENS_MODEL_FISHEYE, "5_500_960_960_1920_1920_190_0_0_0", true},
        {LENS_MODEL_FISHEYE, "5_500_960_960_1920_1920_0_0_0_0", false},
        {LENS_MODEL_FISHEYE, "5_._._._._._._._._.", false},
        {LENS_MODEL_FISHEYE, "7_500_960_960_1920_1920_190_0_0_0", false},
        {LENS_MODEL_FISHEYE, "", false},
        {LENS_MODEL_QUAD, quad, true},
        {LENS_MODEL_QUAD, "q6_0_960" + quad.substr(10), false},  // reference width 0
        {LENS_MODEL_EQUIRECT, "", true},
        {LENS_MODEL_STEREO, dots, true},
    };
    for (const auto& c : cases) {
        char reason[160] = "";
        // The kind decides how the text is judged: the same dotted text is refused for two lenses
        // and accepted for the stereo kind, which reads no text.
        EXPECT_EQ(lensModelKind_usableText(c.kind, c.text.c_str(), reason, sizeof reason), c.usable)
            << c.kind << " " << c.text;
        // A reason is written exactly when the text is refused, so a caller may take an empty
        // buffer as success.
        EXPECT_EQ(reason[0] != '\0', !c.usable) << c.kind << " " << c.text << ": " << reason;
    }
    // The reason buffer is optional. A null text and a kind outside the table are refused, not
    // looked up.
    EXPECT_FALSE(lensModelKind_usableText(LENS_MODEL_DUAL, nullptr, nullptr, 0));
    EXPECT_FALSE(lensModelKind_usableText(LENS_MODEL_KIND_COUNT, "5_500_960_960_1920_1920_190_0_0_0", nullptr, 0));
}

// A lens form is asked for by one device model: the one the player, the
// exports and the stitchers name. A text's type field names its form as its
// prefix does, and of the forms only those that say which camera wrote them
// ("5_", "6_") choose a model when a play request leaves it open.
TEST(LensModelTable, EachKindIsAskedForByOneModel)
{
    // Two device models may share a kind, as 1 and 11 do for the one-lens form. Looking up by kind
    // must settle on the one marked primary, or callers would get whichever row comes first.
    const std::pair<lensModelKind, int> asked[] = {
        {LENS_MODEL_EQUIRECT, MODEL_DEVICE_SPHERE}, {LENS_MODEL_FISHEYE, MODEL_DEVICE_SPHERE_FISHEYE},
        {LENS_MODEL_DUAL, MODEL_DEVICE_SPHERE_DUAL},   {LENS_MODEL_STEREO, MODEL_DEVICE_SPHERE_Tesk3D},
        {LENS_MODEL_QUAD, MODEL_DEVICE_SPHERE_KAVO_Q6},
    };
    for (const auto& a : asked) {
        const lensModel* row = lensModel_ofKind(a.first);
        ASSERT_NE(row, nullptr) << a.first;
        EXPECT_EQ(row->deviceModel, a.second);
        EXPECT_EQ(row->kind, a.first);
    }
    EXPECT_EQ(lensModel_ofKind(LENS_MODEL_KIND_COUNT), nullptr);
    int primaries = 0;
    // The lookups above would not notice a second primary row hidden behind the first, so the
    // marked rows are counted as well: as many as there are kinds.
    for (int i = 0; i < lensModel_count(); ++i) primaries += lensModel_at(i)->primary ? 1 : 0;
    EXPECT_EQ(primaries, LENS_MODEL_KIND_COUNT);

    const lensModelKind none = LENS_MODEL_KIND_COUNT;
    const std::pair<int32_t, lensModelKind> types[] = {
        {5, LENS_MODEL_FISHEYE}, {2, LENS_MODEL_DUAL}, {3, LENS_MODEL_DUAL}, {4, LENS_MODEL_DUAL},
        {6, LENS_MODEL_DUAL},    {0, none},            {1, none},            {7, none},
        {-2, none},              {25, none},           {INT32_MAX, none},    {INT32_MIN, none},
    };
    for (const auto& t : types) {
        // Takes the number as a whole: 25 is not read by its last digit and -2 not by its size.
        // The extremes check that no value is used as an index.
        const lensModel* form = lensModel_ofTypeNumber(t.first);
        EXPECT_EQ(form ? form->kind : none, t.second) << t.first;
    }

    // -1 stands for "no model picked". 2_, 3_ and 4_ texts do have a form but leave the choice
    // open, so a null result here does not mean the text is unknown. "56_1" shows that the
    // underscore must follow directly.
    const std::pair<const char*, int> picks[] = {
        {"6_1_2", MODEL_DEVICE_SPHERE_DUAL}, {"5_", MODEL_DEVICE_SPHERE_FISHEYE}, {"2_1_2", -1}, {"3_1", -1},
        {"4_1", -1}, {"q6_1", -1}, {"56_1", -1}, {"", -1},
    };
    for (const auto& p : picks) {
        const lensModel* row = lensModel_pickedByText(p.first);
        EXPECT_EQ(row ? row->deviceModel : -1, p.second) << '"' << p.first << '"';
    }
    EXPECT_EQ(lensModel_pickedByText(nullptr), nullptr);
}

// The export's layout codes travel on the converter's command line and in
// the stitcher's parameters: each kind keeps its number both ways, a kind
// without one goes out as a plain picture, and no other number is a code.
TEST(LensModelTable, ExportLayoutCodesKeepTheirNumbers)
{
    const std::pair<lensModelKind, int> codes[] = {
        {LENS_MODEL_FISHEYE, 0}, {LENS_MODEL_DUAL, 1}, {LENS_MODEL_QUAD, 2}, {LENS_MODEL_EQUIRECT, 3}};
    for (const auto& c : codes) {
        EXPECT_EQ(lensModelKind_layoutCode(c.first), c.second) << c.first;
        // Starts as the one kind listed here that no code leads to, so a call that returns true
        // without writing the kind would be noticed.
        lensModelKind kind = LENS_MODEL_STEREO;
        EXPECT_TRUE(lensModelKind_ofLayoutCode(c.second, &kind)) << c.second;
        EXPECT_EQ(kind, c.first);
    }
    // Stereo shares code 3 with the plain sphere picture, and 3 reads back as LENS_MODEL_EQUIRECT.
    // Going out and back therefore does not restore this kind.
    EXPECT_EQ(lensModelKind_layoutCode(LENS_MODEL_STEREO), LENS_LAYOUT_CODE_NONE);
    // The values next to the valid range are tried along with 11 and 2002, which are device model
    // numbers. Passing one of those where a layout code belongs must fail and leave the caller's
    // kind as it was.
    for (int32_t code : {-1, 4, 11, 2002, INT32_MAX}) {
        lensModelKind kind = LENS_MODEL_STEREO;
        EXPECT_FALSE(lensModelKind_ofLayoutCode(code, &kind)) << code;
        EXPECT_EQ(kind, LENS_MODEL_STEREO) << "untouched";
    }
}
