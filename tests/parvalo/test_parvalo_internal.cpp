// The EXIF reader and the lens-text parsers, from inside the library.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "parvalo/ExifReader.h"
#include "parvalo/LensRecords.h"
#include "lens/calibText.h"
#include "tests/common/exif_builder.h"
#include "lens/panoCalibration.h"
#include "tests/common/test_support.h"

using parvalo::ExifReader;
using Bytes = std::vector<uint8_t>;

namespace {

using exiftest::Entry;
using exiftest::TiffBuilder;

// Turns a TIFF block into the body of an EXIF segment. The tests hand the result straight to
// parseExifSegment, or wrap it with jpegWith to go through parseJpeg.
Bytes exifBody(const Bytes& tiff)
{
    return exiftest::bytes(exiftest::exifBody(tiff));
}

// Wraps a segment body in a minimal JPEG: start marker, a small APP0 segment, then APP1 with its
// length and the body, and the end marker. Other tests rely on the fixed offsets this gives: the
// APP1 marker starts at byte 8, its length at byte 10 and the body at byte 12.
Bytes jpegWith(const Bytes& body)
{
    Bytes j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x01, 0x02, 0xFF, 0xE1};
    // The segment length counts its own two bytes but not the marker. It is stored high byte first
    // whatever the byte order of the TIFF inside, and has 16 bits, so a body may hold at most
    // 65533 bytes.
    const size_t len = body.size() + 2;
    j.push_back(static_cast<uint8_t>(len >> 8));
    j.push_back(static_cast<uint8_t>(len));
    j.insert(j.end(), body.begin(), body.end());
    j.push_back(0xFF);
    j.push_back(0xD9);
    return j;
}

int parse(ExifReader& r, const Bytes& jpeg)
{
    return r.parseJpeg(jpeg.data(), jpeg.size());
}

}  // namespace

TEST(ExifReader, BigEndianDimensionsAsShortAndLong)
{
    TiffBuilder t(/*bigEndian=*/true);
    // The string is built with an explicit length because a plain C string would stop at the NUL,
    // which the count of 6 includes. Format 2 is ASCII, 3 SHORT and 4 LONG, so the width arrives
    // in two bytes and the height in four.
    const Bytes tiff = t.build({{0x0110, 2, 6, exiftest::bytes(std::string("KV-01\0", 6))}},
                               {{0xA002, 3, 1, t.u16({4000})}, {0xA003, 4, 1, t.u32({3000})}}, {});
    ExifReader r;
    ASSERT_EQ(parse(r, jpegWith(exifBody(tiff))), 0);
    EXPECT_FALSE(r.littleEndian);
    EXPECT_EQ(r.imageWidth, 4000u);
    EXPECT_EQ(r.imageHeight, 3000u);
    EXPECT_EQ(r.model, "KV-01");
}

// Runs in both byte orders, since values of up to four bytes sit inside the directory entry itself
// while longer ones are reached through an offset. Both routes must give the same text.
TEST(ExifReader, AsciiDropsOnlyTheLastNul)
{
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        TiffBuilder t(/*bigEndian=*/!le);
        const Bytes tiff = t.build(
            {{0x0110, 2, 3, exiftest::bytes(std::string("KV\0", 3))},  // inline
             {0x010F, 2, 2, exiftest::bytes("AB")}},                   // no NUL at all
            {{0xA434, 2, 10, exiftest::bytes(std::string("5_1_2_3_4\0", 10))},
             {0xA433, 2, 6, exiftest::bytes(std::string("LM\0\0\0\0", 6))},
             {0xA431, 2, 1, exiftest::bytes(std::string("\0", 1))}},
            {});
        ExifReader r;
        ASSERT_EQ(parse(r, jpegWith(exifBody(tiff))), 0);
        EXPECT_EQ(r.littleEndian, le);
        EXPECT_EQ(r.model, "KV");
        EXPECT_EQ(r.make, "AB");
        EXPECT_EQ(r.lensModel, "5_1_2_3_4");
        // Six bytes are stored and one NUL is dropped, so five characters remain, three of them
        // NULs. The expected string needs its explicit length, or it would shrink to two
        // characters and the comparison would fail.
        EXPECT_EQ(r.lensMake, std::string("LM\0\0\0", 5));
        EXPECT_EQ(r.bodySerialNumber, "");
    }
}

TEST(ExifReader, NumbersFormatsAndRepeats)
{
    TiffBuilder t(/*bigEndian=*/false);
    // Each entry is a tag, a format, a count and the value bytes. The table mixes accepted values
    // with ones whose format or count does not fit the tag; a misfit must leave its field at the
    // default without stopping the entries after it.
    const Bytes tiff = t.build(
        {{0x0110, 3, 1, t.u16({7})},  // Model must be ASCII: not kept
         {0x0112, 3, 1, t.u16({6})},
         {0x0102, 3, 3, t.u16({8, 8, 8})}},
        {{0x829D, 5, 1, t.rationals({{28, 10}})},
         {0x829A, 5, 1, t.rationals({{1, 0}})},  // zero denominator
         {0x9209, 3, 1, t.u16({1})},
         {0x8827, 3, 1, t.u16({400})},
         {0xA432, 5, 2, t.rationals({{10, 1}, {24, 2}})},  // two of four values
         {0xA434, 2, 4, exiftest::bytes(std::string("old\0", 4))},
         {0xA434, 2, 4, exiftest::bytes(std::string("new\0", 4))},  // later one wins
         {0xA002, 4, 0, {}},                                    // LONG without a value
         {0xA003, 9, 1, t.u32({5})},                            // SLONG: not taken
         {0x9999, 12, 1, t.u32({1})}},                          // unknown format
        {});
    ExifReader r;
    ASSERT_EQ(parse(r, jpegWith(exifBody(tiff))), 0);
    EXPECT_EQ(r.model, "");
    EXPECT_EQ(r.orientation, 6);
    EXPECT_EQ(r.bitsPerSample, 8);
    EXPECT_DOUBLE_EQ(r.fNumber, 2.8);
    // A rational of 1/0 has to read as exactly 0, not as infinity.
    EXPECT_EQ(r.exposureTime, 0.0);
    EXPECT_TRUE(r.flashUsed);
    EXPECT_EQ(r.isoSpeedRatings, 400);
    EXPECT_DOUBLE_EQ(r.lensMinFocalLength, 10.0);
    EXPECT_DOUBLE_EQ(r.lensMaxFocalLength, 12.0);
    // The lens tag should carry four rationals, but only two are present: 10/1 and 24/2 give the
    // focal lengths 10 and 12, and the f-number stays 0.
    EXPECT_EQ(r.lensMinFNumber, 0.0);
    EXPECT_EQ(r.lensModel, "new");
    EXPECT_EQ(r.imageWidth, 0u);
    EXPECT_EQ(r.imageHeight, 0u);
}

// A direction or altitude reference may come before or after the value it applies to, so the sign
// cannot be settled from the order of the entries. Here S comes before its latitude, while W and
// the altitude reference come after their values.
TEST(ExifReader, GpsPositionWithDirections)
{
    TiffBuilder t(/*bigEndian=*/true);
    const Bytes tiff = t.build(
        {}, {},
        {{1, 2, 2, exiftest::bytes(std::string("S\0", 2))},
         {2, 5, 3, t.rationals({{45, 1}, {30, 1}, {0, 1}})},
         {4, 10, 3, t.rationals({{10, 1}, {15, 1}, {36, 1}})},
         {3, 2, 2, exiftest::bytes(std::string("W\0", 2))},  // letter after its value
         {6, 5, 1, t.rationals({{100, 2}})},
         {5, 1, 1, Bytes{1}},
         {11, 5, 1, t.rationals({{3, 2}})},
         {2, 5, 2, t.rationals({{1, 1}, {2, 1}})}});  // count 2: ignored
    ExifReader r;
    ASSERT_EQ(parse(r, jpegWith(exifBody(tiff))), 0);
    // 45 + 30/60 + 0/3600 is 45.5, and S makes it negative. The later repeat with only two
    // rationals must not replace it, although a repeat in a usable form would win.
    EXPECT_DOUBLE_EQ(r.gpsLatitude, -45.5);
    EXPECT_DOUBLE_EQ(r.latDegrees, 45);
    EXPECT_DOUBLE_EQ(r.latMinutes, 30);
    EXPECT_EQ(r.latDirection, 'S');
    // 10 + 15/60 + 36/3600 is 10.26, negated for W. The input uses format 10, the signed rational,
    // so that is accepted beside format 5. The sum is not exact in binary, hence the tolerance.
    EXPECT_NEAR(r.gpsLongitude, -10.26, 1e-12);
    EXPECT_EQ(r.lonDirection, 'W');
    // 100/2 is 50, and the reference value 1 means below sea level, so the altitude turns
    // negative.
    EXPECT_DOUBLE_EQ(r.gpsAltitude, -50.0);
    EXPECT_EQ(r.gpsAltitudeRef, 1);
    EXPECT_DOUBLE_EQ(r.gpsDOP, 1.5);
}

// One reader is used twice. Fields that the second picture does not set must return to their
// defaults, or the serial number of one picture would be reported for the next.
TEST(ExifReader, ClearedBetweenParses)
{
    TiffBuilder t(/*bigEndian=*/false);
    ExifReader r;
    ASSERT_EQ(parse(r, jpegWith(exifBody(t.build({}, {{0xA431, 2, 4, exiftest::bytes("SN1")}}, {})))), 0);
    EXPECT_EQ(r.bodySerialNumber, "SN1");
    ASSERT_EQ(parse(r, jpegWith(exifBody(t.build({{0x0131, 2, 2, exiftest::bytes("x")}}, {}, {})))), 0);
    EXPECT_EQ(r.bodySerialNumber, "");
    EXPECT_EQ(r.latDirection, '?');
    EXPECT_EQ(r.software, "x");
}

// Offsets and counts from the file never lead outside the buffer.
TEST(ExifReader, OutOfRangeDataIsSkippedOrRejected)
{
    TiffBuilder t(/*bigEndian=*/false);
    // Entry values outside the body are skipped; the rest still counts.
    {
        // Both entries are chosen so that offset plus count overflows 32 bits: 0xFFFFFFF0 + 100
        // wraps to 84, and 0x10 + 0xFFFFFFFF wraps to 15. A bounds check done in 32 bits would
        // take either for a position near the start of the data.
        Entry far{0xA434, 2, 100, {}, true, 0xFFFFFFF0u};
        Entry wrap{0xA433, 2, 0xFFFFFFFFu, {}, true, 0x10};
        const Bytes tiff = t.build({}, {far, wrap, {0xA431, 2, 3, exiftest::bytes("ok")}}, {});
        ExifReader r;
        ASSERT_EQ(parse(r, jpegWith(exifBody(tiff))), 0);
        EXPECT_EQ(r.lensModel, "");
        EXPECT_EQ(r.lensMake, "");
        EXPECT_EQ(r.bodySerialNumber, "ok");
    }
    // Exif directory past the end: nothing to read there.
    {
        // A bad pointer to the Exif directory still returns 0, unlike a bad offset to the first
        // directory, which is reported as corrupt further down.
        Entry ptr{0x8769, 4, 1, t.u32({0xFFFFFFF0u})};
        ExifReader r;
        EXPECT_EQ(parse(r, jpegWith(exifBody(t.build({ptr}, {}, {})))), 0);
    }
    // GPS rationals past the end are not read.
    {
        // Three rationals take 24 bytes, and 0xFFFFFFF8 + 24 wraps to 16 in 32 bits, so this range
        // check also has to hold without wrapping.
        Entry lat{2, 5, 3, {}, true, 0xFFFFFFF8u};
        ExifReader r;
        ASSERT_EQ(parse(r, jpegWith(exifBody(t.build({}, {}, {lat})))), 0);
        EXPECT_EQ(r.gpsLatitude, 0.0);
    }

    // Directory counts that run past the data, a missing 42, a short body.
    auto withCount = [&](size_t countAt, uint16_t count) {
        // Builds a layout with all three directories and overwrites the two count bytes at the
        // given position, low byte first to match the little-endian builder.
        Bytes tiff = t.build({{0x0112, 3, 1, t.u16({1})}}, {{0xA002, 3, 1, t.u16({1})}},
                             {{1, 2, 2, exiftest::bytes("N")}});
        tiff[countAt] = static_cast<uint8_t>(count);
        tiff[countAt + 1] = static_cast<uint8_t>(count >> 8);
        return tiff;
    };
    // A directory is a two-byte count, 12 bytes per entry and a four-byte link. The first one
    // starts after the 8-byte header and holds three entries: the orientation and the pointers to
    // the other two. That puts the Exif directory at 8 + 2 + 36 + 4 = 50 and the GPS directory at
    // 50 + 2 + 12 + 4 = 68. All values fit inside their entries, so nothing lies between the
    // directories.
    const size_t firstDir = 8;
    const size_t exifDir = firstDir + 2 + 12 * 3 + 4;
    const size_t gpsDir = exifDir + 2 + 12 + 4;
    Bytes no42 = t.build({}, {}, {});
    // Byte 2 is the low byte of the 42 that follows the byte-order letters. Bytes 4 to 7, changed
    // below, hold the offset of the first directory.
    no42[2] = 43;
    Bytes offsetPastEnd = t.build({}, {}, {});
    offsetPastEnd[4] = 0xFF;
    offsetPastEnd[5] = 0xFF;
    offsetPastEnd[6] = 0xFF;
    offsetPastEnd[7] = 0xFF;
    // A GPS count of 2 is already too much: that directory comes last and has one entry, so a
    // second would end at 68 + 2 + 24 = 94, past the end of the data at 86. The short body has
    // seven header bytes where eight are needed.
    const struct {
        const char* what;
        Bytes tiff;
    } corrupt[] = {
        {"first directory count", withCount(firstDir, 0xFFFF)},
        {"exif directory count", withCount(exifDir, 500)},
        {"gps directory count", withCount(gpsDir, 2)},
        {"no 42", no42},
        {"first directory past the end", offsetPastEnd},
        {"short body", Bytes{'I', 'I', 42, 0, 8, 0, 0}},
    };
    for (const auto& c : corrupt) {
        SCOPED_TRACE(c.what);
        ExifReader r;
        const Bytes body = exifBody(c.tiff);
        // The same damage must give the same code whether the segment is parsed directly or found
        // inside a JPEG.
        EXPECT_EQ(r.parseExifSegment(body.data(), body.size()), parvalo::EXIF_CORRUPT);
        EXPECT_EQ(parse(r, jpegWith(body)), parvalo::EXIF_CORRUPT);
    }
    // Sanity: the untouched layout parses.
    ExifReader r;
    // Writes the count that is already there. If the computed offset were wrong, this would damage
    // the layout, so the case also checks the positions used for the corrupt ones.
    const Bytes good = exifBody(withCount(exifDir, 1));
    EXPECT_EQ(r.parseExifSegment(good.data(), good.size()), 0);
    EXPECT_EQ(r.latDirection, 'N');
}

// Separates the failures: no JPEG at all, a JPEG without EXIF, and EXIF that is damaged or has an
// unknown byte order.
TEST(ExifReader, JpegLevelCodes)
{
    ExifReader r;
    EXPECT_EQ(r.parseJpeg(nullptr, 10), parvalo::EXIF_NOT_JPEG);
    // The start is that of a JPEG, but three bytes are too few to be accepted as one.
    const Bytes three = {0xFF, 0xD8, 0xFF};
    EXPECT_EQ(r.parseJpeg(three.data(), three.size()), parvalo::EXIF_NOT_JPEG);
    const Bytes png = {0x89, 'P', 'N', 'G', 0, 0};
    EXPECT_EQ(r.parseJpeg(png.data(), png.size()), parvalo::EXIF_NOT_JPEG);
    // The APP1 marker pair at the very end, with no room for a length.
    const Bytes tail = {0xFF, 0xD8, 0x00, 0xFF, 0xE1, 0x00};
    EXPECT_EQ(r.parseJpeg(tail.data(), tail.size()), parvalo::EXIF_NO_EXIF);
    // A segment length longer than the file.
    Bytes longSeg = jpegWith(exifBody(TiffBuilder(/*bigEndian=*/false).build({}, {}, {})));
    // Byte 10 is the high byte of the APP1 length, so the segment now claims at least 0x7F00 =
    // 32512 bytes.
    longSeg[10] = 0x7F;
    EXPECT_EQ(r.parseJpeg(longSeg.data(), longSeg.size()), parvalo::EXIF_CORRUPT);
    const Bytes mx = {'E', 'x', 'i', 'f', 0, 0, 'M', 'X', 0, 42, 0, 0, 0, 8};
    EXPECT_EQ(r.parseExifSegment(mx.data(), mx.size()), parvalo::EXIF_UNKNOWN_BYTE_ORDER);
    // Only the sixth byte differs from a proper EXIF header. That makes it a foreign segment, not
    // a corrupt one.
    const Bytes notExif = {'E', 'x', 'i', 'f', 0, 1, 'I', 'I', 42, 0, 8, 0, 0, 0};
    EXPECT_EQ(r.parseExifSegment(notExif.data(), notExif.size()), parvalo::EXIF_NO_EXIF);
}

TEST(ExifReader, ExifSegmentAfterAnotherApp1)
{
    TiffBuilder t(/*bigEndian=*/true);
    const Bytes body = exifBody(t.build({}, {{0xA431, 2, 4, exiftest::bytes("SN9")}}, {}));
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    // The text has 28 characters, so the length is 30 and fits in the low byte. The search must
    // not stop at this first APP1 just because it holds something else.
    Bytes j = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, static_cast<uint8_t>(xmp.size() + 2)};
    j.insert(j.end(), xmp.begin(), xmp.end());
    const Bytes exif = jpegWith(body);
    j.insert(j.end(), exif.begin() + 8, exif.end());  // its APP1 segment onwards
    ExifReader r;
    ASSERT_EQ(r.parseJpeg(j.data(), j.size()), 0);
    EXPECT_EQ(r.bodySerialNumber, "SN9");

    // Only a non-EXIF APP1: no EXIF data.
    Bytes onlyXmp(j.begin(), j.begin() + 6 + static_cast<long>(xmp.size()));
    EXPECT_EQ(r.parseJpeg(onlyXmp.data(), onlyXmp.size()), parvalo::EXIF_NO_EXIF);
}

TEST(ExifReader, ValuesMayLieBehindTheSegment)
{
    // The segment length covers only the header; the directory follows it.
    TiffBuilder t(/*bigEndian=*/false);
    Bytes body = exifBody(t.build({}, {{0xA431, 2, 8, exiftest::bytes(std::string("SN-REST\0", 8))}}, {}));
    // The length 0x10 covers its own two bytes, the six-byte EXIF header and the eight-byte TIFF
    // header. The directory and the serial number, which is too long to sit in its entry, lie
    // beyond it, so reading must be bounded by the buffer and not by the segment.
    Bytes j = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10};
    j.insert(j.end(), body.begin(), body.end());
    ExifReader r;
    ASSERT_EQ(r.parseJpeg(j.data(), j.size()), 0);
    EXPECT_EQ(r.bodySerialNumber, "SN-REST");
}

// ---------------------------------------------------------------------------
// Lens text

TEST(LensText, SplitIsBoundedAndSkipsEmptyTokens)
{
    std::vector<std::string> out;
    // The result is the number of tokens, or -1 when there are none. The same vector is reused
    // throughout, so the checks for empty also show that a failing call clears earlier tokens.
    EXPECT_EQ(parvalo::splitLensString("__5__1_2__", "_", out), 3);
    EXPECT_EQ(out, (std::vector<std::string>{"5", "1", "2"}));
    EXPECT_EQ(parvalo::splitLensString("", "_", out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(parvalo::splitLensString("____", "_", out), -1);

    // Forty tokens are the limit. One more makes the whole split fail; the list is not cut off at
    // forty.
    std::string forty = "1";
    for (int i = 1; i < 40; ++i) forty += "_1";
    EXPECT_EQ(parvalo::splitLensString(forty, "_", out), 40);
    EXPECT_EQ(parvalo::splitLensString(forty + "_1", "_", out), -1);
    EXPECT_TRUE(out.empty());
}

TEST(LensText, PanoDataTwoLensForms)
{
    // With the leading form number as number 0, each lens takes six fields: radius, centre x and
    // y, and three rotations. Numbers 13 and 14 are the calibration size, and the last four are
    // read differently by each form.
    const std::string tail = "_950_960_960_1_2_3_945_2880_960_4_5_6_3840_1920_7_8_195_185";
    PanoData p;
    parvalo::parsePanoData(p, "2" + tail);
    ASSERT_EQ(p.photos.size(), 2u);
    // Form 2 carries no coefficients, so these constants are expected for both lenses. Their
    // digits are those of short decimals such as 1.014 stored as float and widened to double; the
    // exact comparison would fail against the double 1.014.
    const double fixed[5] = {1.0140000581741333, -7.454999923706055, 8.473999977111816,
                             0.018300000578165054, 0.000699999975040555};
    for (const PhotoParam& ph : p.photos) {
        EXPECT_EQ(ph.type, 2);
        EXPECT_EQ(ph.coef0, fixed[0]);
        EXPECT_EQ(ph.coef1, fixed[1]);
        EXPECT_EQ(ph.coef2, fixed[2]);
        EXPECT_EQ(ph.coef3, fixed[3]);
        EXPECT_EQ(ph.coef4, fixed[4]);
        EXPECT_DOUBLE_EQ(ph.fieldOfView, 195.0);
        EXPECT_FLOAT_EQ(ph.calibWidth, 3840.0f);
        EXPECT_FLOAT_EQ(ph.calibHeight, 1920.0f);
    }
    EXPECT_EQ(p.extra0, 7);
    EXPECT_EQ(p.extra1, 8);
    EXPECT_DOUBLE_EQ(p.photos[1].rotation0, 4.0);
    EXPECT_DOUBLE_EQ(p.photos[1].rotation2, 6.0);
    // The crop starts at the centre minus the radius: 960 - 945 = 15.
    EXPECT_EQ(p.photos[1].cropY, 15);

    PanoData four;
    parvalo::parsePanoData(four, "4" + tail);
    ASSERT_EQ(four.photos.size(), 2u);
    EXPECT_DOUBLE_EQ(four.photos[0].fieldOfView, 7.0);  // number 15
    EXPECT_DOUBLE_EQ(four.photos[0].coef2, 195.0);      // number 17
    EXPECT_EQ(four.photos[0].coef0, 0.0);
    EXPECT_EQ(four.extra0, 0);

    // Parsing appends.
    parvalo::parsePanoData(four, "3" + tail);
    EXPECT_EQ(four.photos.size(), 4u);
    EXPECT_EQ(four.photos[3].coef0, 0.0);
}

TEST(LensText, CropSquareMustFitAnInt)
{
    PanoData p;
    // The crop square is twice the radius wide, 4000000000 here, which exceeds the largest int,
    // 2147483647. The radius alone still fits, so the image parser below accepts the same text.
    parvalo::parsePanoData(p, "5_2000000000_1000_1000_1920_1920_190_1_0_0");
    EXPECT_TRUE(p.photos.empty());
    ImageData d;
    parvalo::parseImageData(d, "5_2000000000_1000_1000_1920_1920_190_1_0_0");
    ASSERT_EQ(d.lenses.size(), 1u);
    EXPECT_EQ(d.lenses[0].radius, 2000000000);
}

TEST(LensText, NumbersIgnoreTheProcessLocale)
{
    const char* old = setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that was
    // returned. In the German locale the decimal sign is a comma, so a locale-aware conversion
    // would read 190.5 as 190.
    const std::string saved = old ? old : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        KV_SKIP_MISSING("de_DE.UTF-8 locale not generated");
    }
    ImageData d;
    parvalo::parseImageData(d, "5_960_1000_1000_1920_1920_190.5_1.25_0_0");
    // Restored before the assertions, since a failing ASSERT leaves the function and would keep
    // the German locale for later tests.
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(d.lenses.size(), 1u);
    EXPECT_FLOAT_EQ(d.fieldOfView, 190.5f);
    EXPECT_FLOAT_EQ(d.lenses[0].coef0, 1.25f);
}

// A text is accepted or rejected alike here and in the render library (the
// same rule from the lens library).
TEST(LensText, SameAcceptanceAsTheRenderLibrary)
{
    // This dual form has 19 fields, the one with leading 6 has 27 and the single-lens form has 10.
    // Cutting the last field off either dual form must reject it, while surplus fields do no harm.
    const std::string two = "2_950_960_960_1_2_3_945_2880_960_4_5_6_3840_1920_7_8_195_185";
    const std::string six =
        "6_950_960_960_0.5_-1.25_90_945_2880_960_179.5_1.5_-90_3840_1920_0.1_0.2_0.3_0.4_"
        "0.01_0.02_0.03_0.04_0.05_0.06_195_185";
    const std::string one = "5_960_1000_1000_1920_1920_190_1_0_0";
    // Numbers must also be finite as float: 1e39 is above the float maximum of about 3.4e38 and is
    // refused just like inf.
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {one, true},
        {two, true},
        {"4" + two.substr(1), true},
        {six, true},
        {one + "_1", true},  // extra fields are ignored
        {one + "_1_x", true},
        {two.substr(0, two.rfind('_')), false},
        {six.substr(0, six.rfind('_')), false},
        {"5_960_1000_1000_0_1920_190_1_0_0", false},   // zero width
        {"5_960_1000_1000_1920_1920_0_1_0_0", false},  // zero field of view
        {"2_950_960_960_1_2_3_945_2880_960_4_5_6_3840_1920_7_8_0_185", false},
        {"5_960_1000_1000_1920_1920_190_inf_0_0", false},
        {"5_960_1000_1000_1920_1920_190_1e39_0_0", false},
        {"5_960_1000_1000_1920_1920_190_1_0_x", true},  // no digits read as 0
        {"8_960_1000_1000_1920_1920_190_1_0_0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        panoCalibration cal{};
        // The render library has separate parsers for one lens and two, so the test picks by
        // prefix. A text with an unknown form, such as the one starting with 8, goes to the dual
        // parser and must fail there.
        const bool render = calibText_hasPrefix(c.text.c_str(), "5_")
                                ? calibText_parseFisheye(c.text.c_str(), &cal)
                                : calibText_parseDual(c.text.c_str(), &cal);
        EXPECT_EQ(render, c.accepted);
        // Fresh records for each case, because parsing appends: lenses left from an accepted text
        // would make a rejected one look accepted.
        ImageData d;
        parvalo::parseImageData(d, c.text);
        EXPECT_EQ(!d.lenses.empty(), c.accepted);
        PanoData p;
        parvalo::parsePanoData(p, c.text);
        EXPECT_EQ(!p.photos.empty(), c.accepted);
    }
}
