// Parvalo through its exported functions only (linked as libparvalo.so).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/common/loopback.h"
#include "parvalo/Parvalo.h"
#include "tests/common/test_support.h"

namespace {

// Checks the exported functions in layers: GetImageData on plain lens texts, then the readers that
// get a lens text and a serial out of photos and videos, then the live stream read. Inputs start
// from kOneLens or kSixLens, or from variants built with fields and join, and the filled records
// are compared with the numbers in the text. The stored media carry the same kind of texts, so
// expectOneLens serves every layer. Tests that need stored media ask for it first; the others make
// their input in memory, in a temporary directory or on loopback.
const char* kOneLens = "5_960_1000_1000_1920_1920_190_1_0_0";
// 27 fields, counted from 0: the form, lens 0 in 1 to 6 (radius, centre x and y, three rotations),
// lens 1 in 7 to 12, picture size in 13 and 14, sixExtra in 15 to 18, six coefficients in 19 to
// 24, then field of view and blend angle. Tests below replace or cut fields by these indexes, so a
// changed field count shifts what they hit.
const char* kSixLens =
    "6_950_960_960_0.5_-1.25_90_945_2880_960_179.5_1.5_-90_3840_1920_0.1_0.2_0.3_0.4_"
    "0.01_0.02_0.03_0.04_0.05_0.06_195_185";

std::string fixture(const std::string& name)
{
    return kvtest::fixtureDir() + "/parvalo/" + name;
}

bool haveFixtures()
{
    // One file stands for the whole fixture set. An empty fisheye.jpg counts as missing too,
    // because only the content is looked at.
    return !kvtest::readFile(fixture("fisheye.jpg")).empty();
}

// Expands to a bare if, so it has to stand as a statement of its own; an else written after it
// would bind to this if.
#define REQUIRE_FIXTURES() \
    if (!haveFixtures()) KV_SKIP_MISSING("parvalo media fixtures not generated")

// Inverse of fields: the separator goes before each element but the first, so no leading or
// trailing one appears and the field count of the text equals v.size().
std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        s += (i ? "_" : "") + v[i];
    }
    return s;
}

// Splits at each underscore and keeps empty pieces, unlike the parser under test, so indexes into
// the result match positions in the text. "a__b" gives "a", "", "b", and an empty text gives one
// empty field.
std::vector<std::string> fields(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that a trailing separator still yields its empty last field. After the
    // last piece, end is text.size() and start becomes one more, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('_', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Expected record for kOneLens, shared by the text, photo, video and stream tests; a change to
// that constant must be made here as well.
void expectOneLens(const ImageData& d)
{
    // Guards the lenses[0] reads below. A failed ASSERT leaves only this helper, so the calling
    // test goes on after it.
    ASSERT_EQ(d.lenses.size(), 1u);
    EXPECT_EQ(d.type, 5);
    EXPECT_TRUE(d.singleLens);
    EXPECT_EQ(d.lenses[0].radius, 960);
    EXPECT_EQ(d.lenses[0].centerX, 1000);
    EXPECT_EQ(d.lenses[0].centerY, 1000);
    EXPECT_FLOAT_EQ(d.lenses[0].coef0, 1.0f);
    EXPECT_FLOAT_EQ(d.lenses[0].coef1, 0.0f);
    EXPECT_FLOAT_EQ(d.lenses[0].coef2, 0.0f);
    EXPECT_EQ(d.calibWidth, 1920);
    EXPECT_EQ(d.calibHeight, 1920);
    EXPECT_FLOAT_EQ(d.fieldOfView, 190.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lens text parsing (GetImageData)

TEST(ParvaloLensText, OneLensFillsOneRecord)
{
    ImageData d;
    std::string text = kOneLens;
    ASSERT_TRUE(GetImageData(d, text));
    EXPECT_EQ(d.lensText, kOneLens);
    expectOneLens(d);
    EXPECT_EQ(text, kOneLens);  // the caller's text is left alone
}

TEST(ParvaloLensText, SixFormMapsEveryNumber)
{
    ImageData d;
    std::string text = kSixLens;
    ASSERT_TRUE(GetImageData(d, text));
    ASSERT_EQ(d.lenses.size(), 2u);
    EXPECT_EQ(d.type, 6);
    EXPECT_FALSE(d.singleLens);
    const LenParam& a = d.lenses[0];
    const LenParam& b = d.lenses[1];
    EXPECT_EQ(a.radius, 950);
    EXPECT_EQ(a.centerX, 960);
    EXPECT_EQ(a.centerY, 960);
    EXPECT_FLOAT_EQ(a.rotation0, 0.5f);
    EXPECT_FLOAT_EQ(a.rotation1, -1.25f);
    EXPECT_FLOAT_EQ(a.rotation2, 90.0f);
    EXPECT_EQ(b.radius, 945);
    EXPECT_EQ(b.centerX, 2880);
    EXPECT_EQ(b.centerY, 960);
    EXPECT_FLOAT_EQ(b.rotation0, 179.5f);
    EXPECT_FLOAT_EQ(b.rotation1, 1.5f);
    EXPECT_FLOAT_EQ(b.rotation2, -90.0f);
    EXPECT_EQ(d.calibWidth, 3840);
    EXPECT_EQ(d.calibHeight, 1920);
    EXPECT_FLOAT_EQ(d.sixExtra[0], 0.1f);
    EXPECT_FLOAT_EQ(d.sixExtra[3], 0.4f);
    // The six coefficients are split in halves, the first three for lens 0 and the rest for lens
    // 1. This form has no field for coef3, so it stays zero.
    EXPECT_FLOAT_EQ(a.coef0, 0.01f);
    EXPECT_FLOAT_EQ(a.coef1, 0.02f);
    EXPECT_FLOAT_EQ(a.coef2, 0.03f);
    EXPECT_FLOAT_EQ(b.coef0, 0.04f);
    EXPECT_FLOAT_EQ(b.coef1, 0.05f);
    EXPECT_FLOAT_EQ(b.coef2, 0.06f);
    EXPECT_FLOAT_EQ(a.coef3, 0.0f);
    EXPECT_FLOAT_EQ(d.fieldOfView, 195.0f);
    EXPECT_FLOAT_EQ(d.blendAngle, 185.0f);
}

TEST(ParvaloLensText, TwoThreeFourFormsDifferOnlyWhereTheyShould)
{
    // 19 fields: type, two lenses, size, then 15..18.
    const std::string tail = "_950_960_960_1_2_3_945_2880_960_4_5_6_3840_1920_7_8_195_185";
    // Expected values for one form, given the same tail of numbers. The coefficients apply to both
    // lenses alike.
    struct Case {
        const char* type;
        float coef[5];
        int extra0, extra1;
        float fov, blend, coef2FromText;
    };
    // Fields 15 to 18 of the tail are 7, 8, 195, 185. Forms 2 and 3 read them as extra0, extra1,
    // field of view and blend angle. Form 4 takes field of view 7 and blend angle 8 from the first
    // two and coef2 195 from the third, and leaves the extras zero. The coefficients of form 2 are
    // constants that do not come from the text; form 3 has zeros.
    const Case cases[] = {
        {"2", {1.014f, -7.455f, 8.474f, 0.0183f, 0.0007f}, 7, 8, 195, 185, 0},
        {"3", {0, 0, 0, 0, 0}, 7, 8, 195, 185, 0},
        {"4", {0, 0, 195, 0, 0}, 0, 0, 7, 8, 195},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ImageData d;
        std::string text = c.type + tail;
        ASSERT_TRUE(GetImageData(d, text));
        ASSERT_EQ(d.lenses.size(), 2u);
        EXPECT_EQ(d.type, std::stoi(c.type));
        EXPECT_EQ(d.extra0, c.extra0);
        EXPECT_EQ(d.extra1, c.extra1);
        EXPECT_FLOAT_EQ(d.fieldOfView, c.fov);
        EXPECT_FLOAT_EQ(d.blendAngle, c.blend);
        for (const LenParam& l : d.lenses) {
            // Compared exactly, not with a tolerance: both sides are floats, and the expected ones
            // are written as the same float values.
            EXPECT_EQ(l.coef0, c.coef[0]);
            EXPECT_EQ(l.coef1, c.coef[1]);
            EXPECT_EQ(l.coef2, c.coef[2]);
            EXPECT_EQ(l.coef3, c.coef[3]);
            EXPECT_EQ(l.coef4, c.coef[4]);
        }
        EXPECT_FLOAT_EQ(d.lenses[1].rotation2, 6.0f);
    }
}

// Dropping the empty pieces of this text leaves the ten fields of kOneLens. The three parses into
// one record then add 1, 1 and 2 lenses, while lensText is replaced each time. A caller that
// reuses a record must therefore clear lenses itself.
TEST(ParvaloLensText, RepeatedSeparatorsAndAppendingParses)
{
    ImageData d;
    // Leading, trailing and doubled separators add no fields.
    std::string text = "5__960_1000__1000_1920_1920_190_1_0_0_";
    ASSERT_TRUE(GetImageData(d, text));
    expectOneLens(d);
    std::string again = kOneLens;
    ASSERT_TRUE(GetImageData(d, again));
    std::string six = kSixLens;
    ASSERT_TRUE(GetImageData(d, six));
    EXPECT_EQ(d.lenses.size(), 4u);  // nothing is cleared between parses
    EXPECT_EQ(d.lensText, kSixLens);
}

TEST(ParvaloLensText, IntegersTakeTheLeadingWholeNumber)
{
    ImageData d;
    // 999.7 gives 999, so the fraction is cut off and not rounded. Only integer fields lose it:
    // the field of view keeps its 190.5.
    std::string text = "5_960.9_1000.2_999.7_1920_1920_190.5_1_0_0";
    ASSERT_TRUE(GetImageData(d, text));
    ASSERT_EQ(d.lenses.size(), 1u);
    EXPECT_EQ(d.lenses[0].radius, 960);
    EXPECT_EQ(d.lenses[0].centerY, 999);
    EXPECT_FLOAT_EQ(d.fieldOfView, 190.5f);
}

// Stored files from other firmware carry more fields than the form uses: up
// to the split table they are ignored, and nothing is printed either way.
TEST(ParvaloLensText, ExtraFieldsAreIgnoredSilently)
{
    std::vector<std::string> one = fields(kOneLens);
    // One extra is a number and the other is not, which shows that surplus fields are not checked
    // as numbers.
    one.push_back("7");
    one.push_back("x");
    std::vector<std::string> six = fields(kSixLens);
    while (six.size() < 40) six.push_back("1.5");
    // six now has 40 fields, the largest count accepted; one more makes 41, and the whole text is
    // dropped instead of being read up to the limit.
    std::vector<std::string> tooMany = six;
    tooMany.push_back("1");
    const struct {
        std::string text;
        size_t lenses;
    } cases[] = {
        {join(one), 1},
        {join(six), 2},
        {join(tooMany), 0},       // beyond the split table
        {"5_960_1000_1000_1920", 0},  // too few
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both captures are ended before the ASSERT below, which may return early. Google Test
        // aborts when a second capture of the same stream starts while one is still open.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ImageData d;
        std::string text = c.text;
        EXPECT_TRUE(GetImageData(d, text));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        ASSERT_EQ(d.lenses.size(), c.lenses);
        if (c.lenses == 1) {
            expectOneLens(d);
        } else if (c.lenses == 2) {
            EXPECT_EQ(d.type, 6);
            EXPECT_EQ(d.lenses[0].radius, 950);
            EXPECT_FLOAT_EQ(d.sixExtra[2], 0.3f);
        }
    }
}

// A rejected text still returns true and is still stored in lensText, so the return value does not
// tell whether lenses were read; callers have to look at lenses. The other members must be
// untouched, which means a text is checked in full before anything is written.
TEST(ParvaloLensText, RejectedTextsChangeOnlyTheStoredText)
{
    std::vector<std::string> six = fields(kSixLens);
    std::vector<std::string> sevenTeen(six.begin(), six.begin() + 17);
    std::vector<std::string> tooMany = fields(kSixLens);
    while (tooMany.size() < 41) tooMany.push_back("1");
    std::vector<std::string> zeroWidth = fields(kOneLens);
    zeroWidth[4] = "0";
    std::vector<std::string> infinite = fields(kSixLens);
    // Field 20 is the second coefficient of lens 0, well behind both lens blocks and the picture
    // size. A parser that stored values as it went would already have filled those by the time it
    // met this field.
    infinite[20] = "inf";
    std::vector<std::string> nan = fields(kOneLens);
    nan[6] = "nan";
    std::vector<std::string> huge = fields(kOneLens);
    // 1e60 is a valid double but is above the largest float, about 3.4e38.
    huge[7] = "1e60";
    std::vector<std::string> bigInt = fields(kOneLens);
    // Above 2147483647, the largest 32-bit int, so the radius can't be held.
    bigInt[1] = "99999999999";

    // The text cut short keeps 41 characters and ends in the middle of 179.5, leaving 11 fields.
    // The form 7 text has 19 fields, as many as forms 2 to 4 use, so its form number is what rules
    // it out. The last text consists of separators only and has no field at all.
    const std::string rejected[] = {
        join(sevenTeen),           // a two-lens text with 17 fields
        "5_960_1000_1000_1920",    // short one-lens text
        "6" + std::string(kSixLens).substr(1, 40),  // cut short
        join(tooMany),             // more fields than the table holds
        join(zeroWidth),           // zero picture size
        join(infinite),            // not finite
        join(nan),
        join(huge),                // does not fit a float
        join(bigInt),              // does not fit an int
        "7_1_2_3_4_5_6_7_8_9_10_11_12_13_14_15_16_17_18",  // unknown form
        "q6_1_2",
        "___",
    };
    for (const std::string& t : rejected) {
        SCOPED_TRACE(t);
        ImageData d;
        // Marker values that differ from anything the texts would give, so that a partial write
        // shows up below.
        d.type = 77;
        d.calibWidth = 11;
        d.fieldOfView = 3.5f;
        std::string text = t;
        EXPECT_TRUE(GetImageData(d, text));  // true whenever a text was given
        EXPECT_EQ(d.lensText, t);
        EXPECT_TRUE(d.lenses.empty());
        EXPECT_EQ(d.type, 77);
        EXPECT_EQ(d.calibWidth, 11);
        EXPECT_FLOAT_EQ(d.fieldOfView, 3.5f);
        EXPECT_FALSE(d.singleLens);
    }

    ImageData d;
    d.lensText = "kept";
    std::string empty;
    // Empty input is the one case that returns false, and it is also the one that leaves the old
    // lensText in place.
    EXPECT_FALSE(GetImageData(d, empty));
    EXPECT_EQ(d.lensText, "kept");
}

TEST(ParvaloRecords, CopiesAreDeepAndIndependent)
{
    ImageData a;
    std::string text = kSixLens;
    ASSERT_TRUE(GetImageData(a, text));
    ImageData b(a);
    // The source is changed after the copy was made; a copy that shared the lens storage would now
    // show radius 1.
    a.lenses[0].radius = 1;
    a.lensText = "changed";
    EXPECT_EQ(b.lenses[0].radius, 950);
    EXPECT_EQ(b.lensText, kSixLens);
    EXPECT_FLOAT_EQ(b.sixExtra[2], 0.3f);

    ImageData c;
    c = b;
    // Going through a reference makes this a real self-assignment. An operator that cleared its
    // own text or lenses before copying would lose the source, which is the same object.
    ImageData& alias = c;
    c = alias;  // self-assignment keeps everything
    EXPECT_EQ(c.lensText, kSixLens);
    ASSERT_EQ(c.lenses.size(), 2u);
    EXPECT_FLOAT_EQ(c.blendAngle, 185.0f);

    LenParam l;
    EXPECT_EQ(l.rotation0, 0.0f);
    EXPECT_EQ(l.coef4, 0.0f);
    LenParam m;
    m = b.lenses[1];
    EXPECT_EQ(m.centerX, 2880);
    EXPECT_FLOAT_EQ(m.coef2, 0.06f);

    PhotoParam p;
    EXPECT_EQ(p.cropWidth, 0);
    EXPECT_EQ(p.fieldOfView, 0.0);
    EXPECT_EQ(p.extraDoubles[3], 0.0);
    PanoData pd;
    pd.extra0 = 5;
    pd.photos.push_back(p);
    pd.photos[0].lensText = "x";
    // The copy has to reach through the vector into the text of each photo, not just the outer
    // record.
    PanoData pc(pd);
    pd.photos[0].lensText = "y";
    EXPECT_EQ(pc.photos[0].lensText, "x");
    EXPECT_EQ(pc.extra0, 5);
}

// ---------------------------------------------------------------------------
// Photos

TEST(ParvaloPhoto, OneLensCalibrationInLensModel)
{
    REQUIRE_FIXTURES();
    ImageData d;
    std::string path = fixture("fisheye.jpg");
    ASSERT_TRUE(GetParvalo(d, path));
    EXPECT_EQ(d.lensText, kOneLens);
    expectOneLens(d);

    PanoData p;
    ASSERT_TRUE(GetPanoParam(p, path));
    ASSERT_EQ(p.photos.size(), 1u);
    const PhotoParam& ph = p.photos[0];
    EXPECT_EQ(ph.lensText, kOneLens);
    EXPECT_EQ(ph.type, 5);
    // The crop is the square around the lens circle: its corner is centre minus radius, 1000 - 960
    // = 40, and its side is twice the radius, 1920.
    EXPECT_EQ(ph.cropX, 40);
    EXPECT_EQ(ph.cropY, 40);
    EXPECT_EQ(ph.cropWidth, 1920);
    EXPECT_EQ(ph.cropHeight, 1920);
    EXPECT_FLOAT_EQ(ph.calibWidth, 1920.0f);
    EXPECT_DOUBLE_EQ(ph.fieldOfView, 190.0);
    EXPECT_DOUBLE_EQ(ph.coef0, 1.0);
    EXPECT_DOUBLE_EQ(ph.coef3, 0.0);
}

// Here the text is found in the camera model, the fallback for an empty lens model. Two lenses
// give two photos, each with its own crop and rotations, while the values for the whole picture,
// such as the field of view, come from the shared record.
TEST(ParvaloPhoto, ModelHoldsTheCalibrationWhenLensModelIsEmpty)
{
    REQUIRE_FIXTURES();
    ImageData d;
    std::string path = fixture("model.jpg");
    ASSERT_TRUE(GetParvalo(d, path));
    EXPECT_EQ(d.lensText, kSixLens);
    ASSERT_EQ(d.lenses.size(), 2u);
    EXPECT_EQ(d.lenses[1].centerX, 2880);

    PanoData p;
    ASSERT_TRUE(GetPanoParam(p, path));
    ASSERT_EQ(p.photos.size(), 2u);
    EXPECT_EQ(p.photos[0].cropX, 10);   // 960 - 950
    EXPECT_EQ(p.photos[1].cropX, 1935); // 2880 - 945
    EXPECT_EQ(p.photos[1].cropWidth, 1890);
    EXPECT_DOUBLE_EQ(p.photos[0].rotation0, 0.5);
    EXPECT_DOUBLE_EQ(p.photos[0].rotation1, -1.25);
    EXPECT_DOUBLE_EQ(p.photos[0].rotation2, 90.0);
    // Coefficients pass through the floats of LenParam before they are widened to double. The
    // nearest float to 0.06 differs from the double 0.06 by far more than EXPECT_DOUBLE_EQ allows,
    // hence the cast from 0.06f.
    EXPECT_DOUBLE_EQ(p.photos[1].coef2, static_cast<double>(0.06f));
    EXPECT_DOUBLE_EQ(p.photos[1].extraDoubles[1], static_cast<double>(0.2f));
    EXPECT_DOUBLE_EQ(p.photos[0].fieldOfView, 195.0);
}

// The first argument has no effect on the result and must come back unchanged, as the last check
// shows. Asked about a photo, GetVideoSnNum answers with the lens text and not the serial, so
// callers need to pick the function by file kind.
TEST(ParvaloPhoto, SerialNumbersAndLensModel)
{
    REQUIRE_FIXTURES();
    std::string ignored = "ignored";
    std::string path = fixture("fisheye.jpg");
    EXPECT_EQ(GetImageSnNum(ignored, path), "KV0001234");
    EXPECT_EQ(GetVideoSnNum(ignored, path), kOneLens);  // a photo's LensModel
    std::string upper = fixture("UPPER.JPG");
    EXPECT_EQ(GetImageSnNum(ignored, upper), "KV0001234");
    std::string model = fixture("model.jpg");
    EXPECT_EQ(GetImageSnNum(ignored, model), "KV0005678");
    EXPECT_EQ(ignored, "ignored");
}

TEST(ParvaloPhoto, AspectRatioFromPixelDimensions)
{
    REQUIRE_FIXTURES();
    std::string path = fixture("fisheye.jpg");
    EXPECT_DOUBLE_EQ(GetImageAspectRatio(path), 1.5);  // 3000 x 2000
    std::string noDims = fixture("model.jpg");
    // Zero means the ratio is unknown; a caller that divides by it has to test for that first.
    EXPECT_EQ(GetImageAspectRatio(noDims), 0.0);
}

// The kind is taken from the end of the path and not from the content, so a valid photo named
// .jpeg is refused by every reader here. A path too short to hold a suffix must give the same
// empty answer.
TEST(ParvaloPhoto, SuffixDecidesTheKind)
{
    REQUIRE_FIXTURES();
    std::string ignored;
    std::string jpeg = fixture("fisheye.jpeg");  // same bytes, unknown kind
    ImageData d;
    EXPECT_FALSE(GetParvalo(d, jpeg));
    EXPECT_EQ(GetImageSnNum(ignored, jpeg), "");
    EXPECT_EQ(GetVideoSnNum(ignored, jpeg), "");
    EXPECT_EQ(GetImageAspectRatio(jpeg), 0.0);
    std::string shortPath = "pg";
    EXPECT_EQ(GetImageAspectRatio(shortPath), 0.0);
    EXPECT_TRUE(d.lensText.empty());
}

TEST(ParvaloPhoto, RealCameraSerials)
{
    // XMP comes before EXIF in this photo.
    KV_REQUIRE_MEDIA(gopro, "gopromax_GSAG2002.JPG");
    // These cameras pad the serial with NULs; all but the last are kept
    // (the caller trims them).
    auto expectSerial = [](const std::string& serial, const std::string& want) {
        // Without padding, find gives npos and substr returns the whole serial, so one check fits
        // padded and unpadded values. The next line then allows nothing but NULs after the
        // expected text.
        EXPECT_EQ(serial.substr(0, serial.find('\0')), want);
        EXPECT_EQ(serial.find_first_not_of('\0', want.size()), std::string::npos);
    };
    std::string ignored;
    std::string path = gopro;
    expectSerial(GetImageSnNum(ignored, path), "C3353424686268");
    EXPECT_DOUBLE_EQ(GetImageAspectRatio(path), 2.0);  // 5760 x 2880

    const std::string fusion = kvtest::mediaFile("fusion_GF075169.JPG");
    // The further cameras are optional: a missing file drops only its own checks, not the ones
    // already made.
    if (!fusion.empty()) {
        std::string p = fusion;
        expectSerial(GetImageSnNum(ignored, p), "C3201124582324");
        EXPECT_DOUBLE_EQ(GetImageAspectRatio(p), 3104.0 / 3000.0);
    }
    const std::string phone = kvtest::mediaFile("exiftool_Google.jpg");
    if (!phone.empty()) {
        std::string p = phone;
        EXPECT_EQ(GetImageSnNum(ignored, p), "");  // little-endian, no body serial
        EXPECT_DOUBLE_EQ(GetImageAspectRatio(p), 3072.0 / 4080.0);
    }
}

// Each case of a broken photo prints its line and gives empty results.
TEST(ParvaloPhoto, ExifErrorCodes)
{
    kvtest::TempDir dir;
    // Lengths are passed explicitly for the binary strings, because a string built from a bare
    // literal would end at the first NUL byte. They have to be kept in step with the bytes when a
    // case is edited.
    const std::string app1Start("\xFF\xD8\xFF\xE1", 4);
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    };
    // The segment length 0x001A is 26: 2 for the length itself, 14 for the Exif and TIFF headers
    // and 10 of filler. Only the byte order mark MX is wrong, so the failure can't come from the
    // size.
    const std::string exifMX = std::string("\x00\x1A", 2) + std::string("Exif\0\0MX\0\x2A\0\0\0\x08", 14) +
                               std::string(10, '\0');
    // Code 1982 stands for data that is too short or does not start as a JPEG, 1983 for no Exif
    // segment, 1984 for an unknown byte order and 1985 for bad sizes. In len15 the segment claims
    // 15 bytes where length and headers alone take 16. In badoffset the directory offset reads
    // 0xFFFFFFF0 in little-endian order, far beyond a segment of 32 bytes.
    const Case cases[] = {
        {"empty.jpg", "", "Error parsing EXIF: code 1982\n"},
        {"short.jpg", std::string("\xFF\xD8\xFF", 3), "Error parsing EXIF: code 1982\n"},
        {"gif.jpg", "GIF89a not a photo", "Error parsing EXIF: code 1982\n"},
        {"noapp1.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x02\0\0\x01\0\x01\0\0\xFF\xD9", 22),
         "Error parsing EXIF: code 1983\n"},
        {"jfifbody.jpg", app1Start + std::string("\x00\x14JFIF\0\0II\x2A\0\x08\0\0\0\0\0\0\0", 20),
         "Error parsing EXIF: code 1983\n"},
        {"mx.jpg", app1Start + exifMX, "Error parsing EXIF: code 1984\n"},
        {"len15.jpg", app1Start + std::string("\x00\x0F", 2) + std::string("Exif\0\0II\x2A\0\x08\0\0\0", 14) +
                          std::string(20, '\0'),
         "Error parsing EXIF: code 1985\n"},
        {"badoffset.jpg", app1Start + std::string("\x00\x20", 2) + std::string("Exif\0\0II\x2A\0\xF0\xFF\xFF\xFF", 14) +
                              std::string(20, '\0'),
         "Error parsing EXIF: code 1985\n"},
        {"missing.jpg", "", "Can't open file.\n"},
        {"folder.jpg", "", "Can't open file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        // missing.jpg is left uncreated and folder.jpg becomes a directory. Linux lets fopen open
        // a directory for reading, so a successful open alone does not prove that there is a file
        // to read.
        if (std::string(c.name) == "folder.jpg") {
            ASSERT_EQ(kvtest::run("mkdir " + kvtest::shellQuote(path)), 0);
        } else if (std::string(c.name) != "missing.jpg") {
            ASSERT_TRUE(kvtest::writeFile(path, c.bytes));
        }
        std::string ignored;
        testing::internal::CaptureStdout();
        const std::string serial = GetImageSnNum(ignored, path);
        // Equality with the whole output also fixes the count: each call prints its line once.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(serial, "");

        ImageData d;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(GetParvalo(d, path));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_TRUE(d.lensText.empty());
        EXPECT_EQ(GetImageAspectRatio(path), 0.0);
    }
}

// ---------------------------------------------------------------------------
// Videos

TEST(ParvaloVideo, CommentIsTheSerialAndOriginalFormatTheLensText)
{
    REQUIRE_FIXTURES();
    std::string ignored;
    // The second name shows that the suffix is matched without regard to case and that .mov files
    // are handled like .mp4.
    for (const char* name : {"one_lens.mp4", "ONE_LENS.MOV"}) {
        SCOPED_TRACE(name);
        std::string path = fixture(name);
        EXPECT_EQ(GetVideoSnNum(ignored, path), "KV-VIDEO-SN-42");
        EXPECT_EQ(GetImageSnNum(ignored, path), "");  // photos only
        ImageData d;
        ASSERT_TRUE(GetParvalo(d, path));
        expectOneLens(d);
        PanoData p;
        ASSERT_TRUE(GetPanoParam(p, path));
        ASSERT_EQ(p.photos.size(), 1u);
        EXPECT_EQ(p.photos[0].cropY, 40);
    }
    std::string plain = fixture("plain.mp4");
    EXPECT_EQ(GetVideoSnNum(ignored, plain), "");
    ImageData d;
    EXPECT_FALSE(GetParvalo(d, plain));
}

// GetImageData itself accepts form 2, but the video readers refuse it. The empty lensText shows
// that the text was turned down before it reached the record, since GetImageData stores even the
// texts it rejects.
TEST(ParvaloVideo, OnlyFiveAndSixFormsAreTakenFromVideos)
{
    REQUIRE_FIXTURES();
    std::string path = fixture("two_lens_type2.mp4");
    ImageData d;
    EXPECT_FALSE(GetParvalo(d, path));
    PanoData p;
    EXPECT_FALSE(GetPanoParam(p, path));
    EXPECT_TRUE(d.lensText.empty());
    EXPECT_TRUE(p.photos.empty());
}

TEST(ParvaloVideo, AspectRatio)
{
    REQUIRE_FIXTURES();
    std::string path = fixture("one_lens.mp4");
    EXPECT_DOUBLE_EQ(GetImageAspectRatio(path), 2.0);  // 320 x 160
    std::string missing = fixture("no_such_file.mp4");
    EXPECT_EQ(GetImageAspectRatio(missing), 0.0);
    std::string ignored;
    EXPECT_EQ(GetVideoSnNum(ignored, missing), "");

    kvtest::TempDir dir;
    std::string garbage = dir.file("garbage.mp4");
    // The suffix sends this file down the video path although it holds no container data, so the
    // failure has to come from opening it as a video.
    ASSERT_TRUE(kvtest::writeFile(garbage, std::string(4096, 'x')));
    EXPECT_EQ(GetImageAspectRatio(garbage), 0.0);
    ImageData d;
    EXPECT_FALSE(GetParvalo(d, garbage));
}

TEST(ParvaloVideo, RealVideoAspectRatio)
{
    KV_REQUIRE_MEDIA(mono, "testRoom1_1920Mono.mp4");
    std::string path = mono;
    EXPECT_DOUBLE_EQ(GetImageAspectRatio(path), 2.0);  // 1920 x 960
}

// ---------------------------------------------------------------------------
// Live stream

TEST(ParvaloStream, SilentListenerTimesOut)
{
    // A loopback listener that accepts the connection and never answers.
    int port = 0;
    const int listener = kvtest::loopbackSocket(&port, 4);
    ASSERT_GE(listener, 0);

    ImageData d;
    std::string address = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
    // A steady clock is not moved by changes to the system time, so the bounds below measure real
    // waiting.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GetRtspDuvelCali(d, address));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound tells a timeout from an immediate failure: the read has to wait for an
    // answer before it gives up. The upper bound catches a read that hangs.
    EXPECT_GE(seconds, 2.5);
    EXPECT_LT(seconds, 10.0);
    EXPECT_TRUE(d.lensText.empty());

    // The request reached the given address, and only that one.
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    // The connection was completed by the kernel and has been waiting in the listener's queue, so
    // accepting it after the client has given up still proves that the client connected.
    const int conn = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_NONBLOCK);
    EXPECT_GE(conn, 0);
    if (conn >= 0) ::close(conn);
    ::close(listener);

    std::string empty;
    EXPECT_FALSE(GetRtspDuvelCali(d, empty));
}

// The stream read takes "lens_param" from whatever the address opens; a
// local FLV file carries such metadata without a server.
TEST(ParvaloStream, LensParamIsCutAt255Characters)
{
    REQUIRE_FIXTURES();
    const std::string full = kvtest::readFile(fixture("long_lens_param.txt"));
    // The text must be longer than 255 characters, or the comparison below would hold without any
    // cut.
    ASSERT_EQ(full.size(), 300u);
    ImageData d;
    std::string address = fixture("long_lens_param.flv");
    ASSERT_TRUE(GetRtspDuvelCali(d, address));
    // This check alone pins the cut. The lens values come out the same for the cut and the whole
    // text, as the second parse shows, because the one-lens form needs only the first ten fields.
    EXPECT_EQ(d.lensText, full.substr(0, 255));
    expectOneLens(d);  // the extra fields lie beyond character 255

    // Uncut, the fields behind the one-lens form are extra and ignored.
    ImageData whole;
    std::string text = full;
    ASSERT_TRUE(GetImageData(whole, text));
    expectOneLens(whole);

    ImageData none;
    std::string noParam = fixture("no_lens_param.flv");
    EXPECT_FALSE(GetRtspDuvelCali(none, noParam));
    EXPECT_TRUE(none.lensText.empty());
}

// Counterpart of the silent listener: a connect to a loopback port without a listener is refused
// by the kernel straight away, so there is no answer to wait for and the call has to return false
// without running into a long timeout.
TEST(ParvaloStream, RefusedConnectionFailsAtOnce)
{
    // Bind and close a port, so nothing listens on it.
    const int port = kvtest::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    ImageData d;
    std::string address = "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GetRtspDuvelCali(d, address));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}
