// EXIF writing, Exif/XMP stripping and the JPEG text-tag writer. exiftool
// is the independent reader of what was written; ffmpeg's framemd5 shows
// the picture data came through untouched.
#include "tests/common/exif_builder.h"
#include "tests/common/exiftool_write.h"
#include "mediainfo/jpegExif.h"
#include "mediainfo/jpegExifWrite.h"
#include "mediainfo/mediainfo.h"
#include "tests/common/test_support.h"

#include <sys/resource.h>
#include <dirent.h>

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace exiftest;

namespace {

// Lets unique_ptr free the array through the library's own release call, so a test that leaves
// early on a failed ASSERT still gives the tables back. The deleter is not run for a null pointer.
struct ArrayDeleter {
    void operator()(IfdTableArray* a) const { releaseIfdTableArray(a); }
};
using ArrayPtr = std::unique_ptr<IfdTableArray, ArrayDeleter>;

// The returned pointer is empty when no tables were read. result then tells why: 0 for a photo
// without Exif. On a full read it is the number of tables.
ArrayPtr readTables(const std::string& path, int* result) {
    return ArrayPtr(readIfdTableArrayFromJPEGFile(path.c_str(), result));
}

// exiftool's reading of every tag, minus what depends on the file system or
// on where the thumbnail happens to be placed.
std::map<std::string, std::string> toolTags(const std::string& path) {
    std::string out;
    // With -n the values come as raw numbers instead of exiftool's worded forms, and -G1 puts the
    // exact IFD in front of each name, so the same tag in IFD0 and IFD1 stays apart.
    kvtest::run("exiftool -j -a -G1 -n -- " + kvtest::shellQuote(path) + " 2>/dev/null", &out);
    std::map<std::string, std::string> tags;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // One line of the JSON holds one tag. The line '"IFD0:Make": "Kavo",' gives the key
        // IFD0:Make and the value "Kavo" with its quotes still on, which is why the tests compare
        // with quoted strings; numbers have none. Brace lines have no quote and are skipped. If
        // open is npos, open + 1 wraps to 0, which is a valid start for find, and the check below
        // drops the line.
        const size_t open = line.find('"');
        const size_t close = line.find("\": ", open + 1);
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string key = line.substr(open + 1, close - open - 1);
        if (key == "SourceFile" || key.rfind("System:", 0) == 0 || key.rfind("ExifTool:", 0) == 0 ||
            key == "IFD1:ThumbnailOffset")
            continue;
        std::string value = line.substr(close + 3);
        // The last tag of the object has no comma after it, so the comma is removed only if it is
        // there. Otherwise a tag that became the last one would seem to have changed.
        if (!value.empty() && value.back() == ',') value.pop_back();
        tags[key] = value;
    }
    return tags;
}

// Stderr is read too, so complaints printed there count as warnings. The Validate line is left out
// because it is a summary that can itself contain the word Warning. Being a set, the result
// ignores order and repeats.
std::set<std::string> toolWarnings(const std::string& path) {
    std::string out;
    kvtest::run("exiftool -validate -warning -a -G1 -- " + kvtest::shellQuote(path) + " 2>&1", &out);
    std::set<std::string> warnings;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("Warning") != std::string::npos && line.find("Validate") == std::string::npos)
            warnings.insert(line);
    return warnings;
}

// The decoded picture's checksum lines.
std::string pictureMd5(const std::string& path) {
    std::string out;
    kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(path) + " -f framemd5 - 2>/dev/null", &out);
    std::string hashes;
    std::istringstream lines(out);
    std::string line;
    // Lines starting with # are framemd5's header, not picture data. If ffmpeg cannot decode the
    // file the result is empty, so a caller has to check for that before comparing.
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') hashes += line + "\n";
    return hashes;
}

// The -b option gives the thumbnail's raw bytes, so the result can be compared directly with the
// contents of a JPEG file. It is empty if the photo has no thumbnail.
std::string toolThumbnail(const std::string& path) {
    std::string out;
    kvtest::run("exiftool -b -ThumbnailImage -- " + kvtest::shellQuote(path) + " 2>/dev/null", &out);
    return out;
}

// What exiftool-written files must keep through a rewrite by us.
void expectSameAsExiftoolSees(const std::string& before, const std::string& after) {
    const auto a = toolTags(before);
    const auto b = toolTags(after);
    // Guards against a comparison that passes for nothing: if exiftool failed on both files, two
    // empty maps would be equal.
    EXPECT_GT(a.size(), 20u);
    // Pictures of a multi-picture file are given as file offsets, so they
    // move with the size of the Exif segment before them.
    const long long moved = (long long)kvtest::readFile(after).size() - (long long)kvtest::readFile(before).size();
    // An MPImageStart of 0 is not shifted and must stay 0, so it goes to the plain comparison. Any
    // other start must differ by exactly the growth of the file: with 40 bytes more, 5000 has to
    // become 5040. The difference is signed because the output may also be smaller.
    for (const auto& kv : a) {
        auto it = b.find(kv.first);
        if (it == b.end())
            ADD_FAILURE() << "lost " << kv.first;
        else if (kv.first.find(":MPImageStart") != std::string::npos && kv.second != "0")
            EXPECT_EQ(std::stoll(it->second) - std::stoll(kv.second), moved) << kv.first;
        else
            EXPECT_EQ(it->second, kv.second) << kv.first;
    }
    // The loop above finds lost and changed tags only; this one goes the other way and finds tags
    // that the rewrite added.
    for (const auto& kv : b)
        if (!a.count(kv.first)) ADD_FAILURE() << "new " << kv.first << " = " << kv.second;
}

// Warnings the input already had are accepted, and one that goes away is no failure. Only a line
// that is new in the output is reported.
void expectNoNewWarnings(const std::string& before, const std::string& after) {
    const std::set<std::string> old = toolWarnings(before);
    for (const std::string& w : toolWarnings(after))
        if (!old.count(w)) ADD_FAILURE() << "new exiftool warning: " << w;
}

// Two failed decodes would give equal empty strings, so the input's checksums must exist first.
// The ASSERT leaves only this helper; the calling test goes on.
void expectSamePicture(const std::string& before, const std::string& after) {
    const std::string a = pictureMd5(before);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(pictureMd5(after), a);
}

bool haveTools() { return kvtest::haveProgram("exiftool") && kvtest::haveProgram("ffmpeg"); }

// The result is null for a missing tag. number() and text() turn that into a value that can be
// compared, while direct users of node() rely on the tag being there.
ExifTagNode* node(IfdTableArray* a, uint32_t kind, uint16_t tag) {
    return tagNodeInTable(ifdTableOfKind(a, kind), tag);
}

// Gives the first number only. The value for a missing tag is 0xFFFFFFFF rather than 0, so that a
// pointer tag set to 0 can be told from one that was removed.
uint32_t number(IfdTableArray* a, uint32_t kind, uint16_t tag) {
    const ExifTagNode* n = node(a, kind, tag);
    return (n && n->numbers) ? n->numbers[0] : 0xFFFFFFFFu;
}

std::string text(IfdTableArray* a, uint32_t kind, uint16_t tag) {
    const ExifTagNode* n = node(a, kind, tag);
    return (n && n->bytes) ? reinterpret_cast<const char*>(n->bytes) : "<none>";
}

// The count of an ASCII tag includes the closing NUL, so "N" is stored with count 2. The info is
// released here whether or not the add worked, so the table must not depend on it afterwards.
// Returns 0 on success, otherwise the error of the step that failed.
int addText(IfdTableArray* a, uint32_t kind, uint16_t tag, const std::string& value) {
    int r = 0;
    ExifTagInfo* info = createTagInfo(tag, EXIF_TYPE_ASCII, uint32_t(value.size() + 1), &r);
    if (!info) return r;
    std::memcpy(info->bytes, value.c_str(), value.size() + 1);
    r = addTagToIfd(a, kind, info);
    releaseTagInfo(info);
    return r;
}

// A rational takes two values, so {48, 1, 51, 1, 2400, 100} is a tag of count 3. Rational values
// must come in complete pairs: the copy writes the whole list, but the room is made for two
// numbers per counted rational.
int addNumbers(IfdTableArray* a, uint32_t kind, uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    const bool rational = type == EXIF_TYPE_RATIONAL || type == EXIF_TYPE_SRATIONAL;
    int r = 0;
    ExifTagInfo* info = createTagInfo(tag, type, uint32_t(rational ? values.size() / 2 : values.size()), &r);
    if (!info) return r;
    std::copy(values.begin(), values.end(), info->numbers);
    r = addTagToIfd(a, kind, info);
    releaseTagInfo(info);
    return r;
}

// Sorted because readdir promises no order. The tests compare the full list, which also shows up
// temporary files left behind by a write.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The text starts with a space because it is appended straight after the byte order value. The
// Exif tags, the InteropIndex and the thumbnail together make the four tables that the tests
// expect to read: 0th, Exif, Interoperability and 1st.
const char* kToolTags =
    " -Make=Kavo -Model=Pano -Artist=Me -Orientation#=1 -XResolution=72 -YResolution=72"
    " -ResolutionUnit=inches -LensModel=L1 -ExposureTime=0.01 -ISO=100 -ExifVersion=0232"
    " -Software=Writer -InteropIndex=R98 -ExifImageWidth=96 -ExifImageHeight=48";

// An exiftool-tagged copy of the fixture photo with a thumbnail.
bool taggedPhoto(const std::string& to, const std::string& order, const std::string& more = "") {
    // The thumbnail option is in single quotes because the shell would take its < as a
    // redirection. Text passed in more is appended as it is, so it has to start with a space.
    const std::string dir = kvtest::fixtureDir() + "/exifwrite/";
    return kvtest::exiftoolTaggedCopy(dir + "base.jpg", to,
                                      "-ExifByteOrder=" + order + kToolTags + " '-ThumbnailImage<=" + dir +
                                          "thumb.jpg'" + more);
}

// A macro and not a function, because basePhoto has to be declared in the scope of the test that
// uses it.
#define REQUIRE_TOOLS_AND_FIXTURE()                                          \
    if (!haveTools()) KV_SKIP_MISSING("exiftool or ffmpeg not on PATH");          \
    KV_REQUIRE_FIXTURE(basePhoto, "exifwrite/base.jpg")

// Tables read and written back unchanged: exiftool reads the same tags, the
// thumbnail and the picture data are the same, and no warning is added.
TEST(ExifWriting, UnchangedTablesRoundTripAsExiftoolReadsThem) {
    REQUIRE_TOOLS_AND_FIXTURE();
    kvtest::TempDir dir;
    // Both byte orders are run, since the writer must keep the one it finds; the last check of the
    // loop looks for it in the output.
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        const std::string in = dir.file(std::string(order) + ".jpg");
        const std::string out = dir.file(std::string(order) + "_out.jpg");
        ASSERT_TRUE(taggedPhoto(in, order));
        int result = 0;
        ArrayPtr a = readTables(in, &result);
        ASSERT_TRUE(a);
        ASSERT_EQ(result, 4);  // 0th, Exif, Interoperability, 1st
        ASSERT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get()), 1);

        expectSameAsExiftoolSees(in, out);
        expectNoNewWarnings(in, out);
        expectSamePicture(in, out);
        // The input's thumbnail is first compared with the fixture, so the next comparison cannot
        // pass with two empty results.
        const std::string thumb = toolThumbnail(in);
        EXPECT_EQ(thumb, kvtest::readFile(kvtest::fixtureDir() + "/exifwrite/thumb.jpg"));
        EXPECT_EQ(toolThumbnail(out), thumb);

        // Our own reading agrees too: same tables, and the thumbnail ends the segment.
        ArrayPtr b = readTables(out, &result);
        ASSERT_TRUE(b);
        EXPECT_EQ(result, 4);
        const std::string data = kvtest::readFile(out);
        const size_t app1 = data.find("\xFF\xE1");
        ASSERT_NE(app1, std::string::npos);
        // JPEG segment lengths are big-endian, even when the TIFF data inside the segment is II.
        const uint32_t length = (uint8_t(data[app1 + 2]) << 8) | uint8_t(data[app1 + 3]);
        // Thumbnail offsets count from the TIFF header, while the segment length also covers its
        // own 2 bytes and the 6 of "Exif\0\0". So the thumbnail's end must equal the length minus
        // 8 if nothing follows it.
        EXPECT_EQ(number(b.get(), EXIF_IFD_1ST, EXIF_TAG_THUMB_OFFSET) + number(b.get(), EXIF_IFD_1ST, EXIF_TAG_THUMB_LENGTH),
                  length - 8);
        // The byte order mark comes after the marker (2), the length (2) and "Exif\0\0" (6), that
        // is 10 bytes from the segment's start.
        EXPECT_EQ(data.substr(app1 + 10, 2), order);
    }
}

// A GPS table added to a file with Exif, Interoperability and 1st IFDs is
// placed after the Interoperability IFD and before the 1st, pointed at
// from the 0th IFD.
TEST(ExifWriting, AddedGpsTableLandsAfterExifAndInteroperability) {
    REQUIRE_TOOLS_AND_FIXTURE();
    kvtest::TempDir dir;
    const std::string in = dir.file("in.jpg");
    const std::string out = dir.file("gps.jpg");
    ASSERT_TRUE(taggedPhoto(in, "II"));
    int result = 0;
    ArrayPtr a = readTables(in, &result);
    ASSERT_TRUE(a);
    // Adding a kind that is already there returns null but leaves the caller's array as it was, so
    // a still owns it and the count stays at 4. Null alone does not mean that the array is gone.
    EXPECT_EQ(insertIfdTableToIfdTableArray(a.get(), EXIF_IFD_0TH, &result), nullptr);
    EXPECT_EQ(result, EXIF_ERR_EXISTS);
    EXPECT_EQ(ifdTableCount(a.get()), 4);
    // The returned array takes the place of the one passed in. The smart pointer therefore gives
    // up its pointer before the call and takes the new one afterwards, so that the old one is not
    // freed a second time.
    IfdTableArray* grown = insertIfdTableToIfdTableArray(a.release(), EXIF_IFD_GPS, &result);
    ASSERT_TRUE(grown);
    a.reset(grown);
    ASSERT_EQ(addNumbers(a.get(), EXIF_IFD_GPS, 0x00, EXIF_TYPE_BYTE, {2, 3, 0, 0}), 0);
    ASSERT_EQ(addText(a.get(), EXIF_IFD_GPS, 0x01, "N"), 0);
    // Degrees, minutes and seconds as three rationals: 48/1, 51/1 and 2400/100, the last being 24
    // seconds. exiftool has to turn this into 48 + 51/60 + 24/3600, about 48.8567.
    ASSERT_EQ(addNumbers(a.get(), EXIF_IFD_GPS, 0x02, EXIF_TYPE_RATIONAL, {48, 1, 51, 1, 2400, 100}), 0);
    ASSERT_EQ(addText(a.get(), EXIF_IFD_GPS, 0x03, "E"), 0);
    ASSERT_EQ(addNumbers(a.get(), EXIF_IFD_GPS, 0x04, EXIF_TYPE_RATIONAL, {2, 1, 21, 1, 0, 1}), 0);
    // A second tag with the same number is refused rather than replacing the first, and exiftool
    // must still read "N" below. A kind with no table in the array gives a different error.
    EXPECT_EQ(addText(a.get(), EXIF_IFD_GPS, 0x01, "S"), EXIF_ERR_EXISTS);
    EXPECT_EQ(addText(a.get(), EXIF_IFD_GPS + 10, 0x01, "S"), EXIF_ERR_NO_TABLE);
    // The caller never adds the pointer tag. It is missing until the write lays out the tables, so
    // code that looks at the tables before then must not count on it.
    EXPECT_FALSE(ifdHasTag(a.get(), EXIF_IFD_0TH, EXIF_TAG_GPS_IFD));
    ASSERT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get()), 1);
    // The layout added the pointer to the caller's tables.
    EXPECT_TRUE(ifdHasTag(a.get(), EXIF_IFD_0TH, EXIF_TAG_GPS_IFD));

    const auto tags = toolTags(out);
    EXPECT_EQ(tags.at("GPS:GPSVersionID"), "\"2 3 0 0\"");
    EXPECT_EQ(tags.at("GPS:GPSLatitudeRef"), "\"N\"");
    EXPECT_NEAR(std::stod(tags.at("GPS:GPSLatitude")), 48 + 51 / 60.0 + 24 / 3600.0, 1e-6);
    EXPECT_NEAR(std::stod(tags.at("GPS:GPSLongitude")), 2 + 21 / 60.0, 1e-6);
    EXPECT_EQ(tags.at("IFD0:Make"), "\"Kavo\"");
    EXPECT_EQ(tags.at("InteropIFD:InteropIndex"), "\"R98\"");
    expectNoNewWarnings(in, out);
    expectSamePicture(in, out);
    EXPECT_EQ(toolThumbnail(out), toolThumbnail(in));

    ArrayPtr b = readTables(out, &result);
    ASSERT_TRUE(b);
    EXPECT_EQ(result, 5);
    // A table's place is the offset stored by the table that leads to it: pointer tags for Exif,
    // Interoperability and GPS, but the next-IFD link of the 0th for the 1st. Comparing these
    // offsets gives the order in the file.
    const uint32_t exifAt = number(b.get(), EXIF_IFD_0TH, EXIF_TAG_EXIF_IFD);
    const uint32_t interopAt = number(b.get(), EXIF_IFD_EXIF, EXIF_TAG_INTEROP_IFD);
    const uint32_t gpsAt = number(b.get(), EXIF_IFD_0TH, EXIF_TAG_GPS_IFD);
    const uint32_t firstAt = ifdTableOfKind(b.get(), EXIF_IFD_0TH)->nextIfdOffset;
    EXPECT_LT(exifAt, interopAt);
    EXPECT_LT(interopAt, gpsAt);
    EXPECT_LT(gpsAt, firstAt);
    EXPECT_EQ(ifdTableCount(b.get()), 5);
}

// A photo with no Exif segment gets one after its APPn segments, before
// the quantisation tables; nothing else of the file changes.
TEST(ExifWriting, JfifOnlyPhotoGetsTheSegmentBeforeTheQuantisationTables) {
    REQUIRE_TOOLS_AND_FIXTURE();
    kvtest::TempDir dir;
    // The fixture (JFIF, then a comment, then DQT) and a synthetic one (JFIF, then DQT).
    const std::string synthetic = dir.file("jfif_dqt.jpg");
    // The length 14 is given because the body contains NUL bytes; without it the string would end
    // after "JFIF".
    ASSERT_TRUE(kvtest::writeFile(synthetic, jpegWith({{0xFFE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)}})));
    for (const std::string& in : {basePhoto, synthetic}) {
        SCOPED_TRACE(in);
        // Starts at 1 so that the check for 0 shows the reader really set it.
        int result = 1;
        ASSERT_EQ(readTables(in, &result), nullptr);
        ASSERT_EQ(result, 0);
        // With a null array the insert makes a new one, which is how tables are started for a
        // photo that has none.
        IfdTableArray* raw = insertIfdTableToIfdTableArray(nullptr, EXIF_IFD_0TH, &result);
        ASSERT_TRUE(raw);
        ArrayPtr a(raw);
        // Model is added before Make on purpose, so that the order check below means something:
        // 0x010F has to end up in front of 0x0110.
        ASSERT_EQ(addText(a.get(), EXIF_IFD_0TH, 0x0110, "JfifModel"), 0);
        ASSERT_EQ(addText(a.get(), EXIF_IFD_0TH, 0x010F, "JfifMake"), 0);
        // Inserted in tag order, whatever the order of the calls.
        EXPECT_EQ(ifdTableOfKind(a.get(), EXIF_IFD_0TH)->tags->tag, 0x010F);
        const std::string out = dir.file("out.jpg");
        ASSERT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get()), 1);

        const std::string before = kvtest::readFile(in);
        const std::string after = kvtest::readFile(out);
        const size_t app1 = after.find("\xFF\xE1");
        ASSERT_NE(app1, std::string::npos);
        const size_t length = (uint8_t(after[app1 + 2]) << 8) | uint8_t(after[app1 + 3]);
        EXPECT_EQ(after.substr(app1 + 4, 6), std::string("Exif\0\0", 6));
        // The input has no byte order to keep here, so the writer uses its own default, II.
        EXPECT_EQ(after.substr(app1 + 10, 2), "II");
        // Cut the segment out again and the input is back, byte for byte.
        EXPECT_EQ(after.substr(0, app1) + after.substr(app1 + 2 + length), before);
        EXPECT_EQ(after.substr(2, 2), "\xFF\xE0") << "JFIF stays first";
        EXPECT_LT(app1, after.find("\xFF\xDB")) << "before the quantisation tables";
        // Shows that the APP1 found above is the inserted one and was not in the input.
        EXPECT_EQ(before.find("\xFF\xE1"), std::string::npos);
        if (in == synthetic) EXPECT_EQ(after.substr(app1 + 2 + length, 2), "\xFF\xDB") << "right before DQT";

        const auto tags = toolTags(out);
        EXPECT_EQ(tags.at("IFD0:Make"), "\"JfifMake\"");
        EXPECT_EQ(tags.at("IFD0:Model"), "\"JfifModel\"");
        if (in == basePhoto) expectSamePicture(in, out);
    }
}

TEST(ExifWriting, StripXmpLeavesExifAndStripExifLeavesXmp) {
    REQUIRE_TOOLS_AND_FIXTURE();
    kvtest::TempDir dir;
    const std::string in = dir.file("xmp.jpg");
    ASSERT_TRUE(taggedPhoto(in, "MM", " -XMP-dc:Title=Panorama -XMP-dc:Creator=Kavo"));
    const auto tags = toolTags(in);
    ASSERT_EQ(tags.at("XMP-dc:Title"), "\"Panorama\"");

    const std::string noXmp = dir.file("no_xmp.jpg");
    ASSERT_EQ(stripXmpSegment(in.c_str(), noXmp.c_str()), 1);
    const auto left = toolTags(noXmp);
    for (const auto& kv : left) EXPECT_EQ(kv.first.rfind("XMP", 0), std::string::npos) << kv.first;
    for (const auto& kv : tags) {
        if (kv.first.rfind("XMP", 0) == 0) continue;
        auto it = left.find(kv.first);
        ASSERT_NE(it, left.end()) << kv.first;
        EXPECT_EQ(it->second, kv.second) << kv.first;
    }
    EXPECT_EQ(toolThumbnail(noXmp), toolThumbnail(in));
    expectSamePicture(in, noXmp);
    int result = 0;
    ArrayPtr a = readTables(noXmp, &result);
    // Our own reader must still find all four tables, so removing XMP did not take the Exif
    // segment, which is also an APP1.
    EXPECT_EQ(result, 4);

    // Nothing left to strip: 0 and no file.
    const std::string again = dir.file("again.jpg");
    EXPECT_EQ(stripXmpSegment(noXmp.c_str(), again.c_str()), 0);
    EXPECT_TRUE(kvtest::readFile(again).empty());

    const std::string noExif = dir.file("no_exif.jpg");
    ASSERT_EQ(stripExifSegment(in.c_str(), noExif.c_str()), 1);
    const auto xmpOnly = toolTags(noExif);
    EXPECT_EQ(xmpOnly.at("XMP-dc:Title"), "\"Panorama\"");
    // rfind with position 0 matches only at the start of the key, so this rules out IFD0 and IFD1
    // tags while XMP keys pass.
    for (const auto& kv : xmpOnly) EXPECT_EQ(kv.first.rfind("IFD", 0), std::string::npos) << kv.first;
    expectSamePicture(in, noExif);
    // again.jpg has not been created by the earlier call, as a strip with nothing to remove
    // returns 0 without writing. A missing input is a negative error instead, so callers must tell
    // 0 from below 0.
    EXPECT_EQ(stripExifSegment(noExif.c_str(), again.c_str()), 0);
    EXPECT_EQ(stripXmpSegment(dir.file("missing.jpg").c_str(), again.c_str()), EXIF_ERR_READ);
}

TEST(ExifWriting, RealCameraPhotoRoundTrips) {
    if (!haveTools()) KV_SKIP_MISSING("exiftool or ffmpeg not on PATH");
    KV_REQUIRE_MEDIA(in, "gopromax_GSAG2002.JPG");
    kvtest::TempDir dir;
    const std::string out = dir.file("gopro.jpg");
    int result = 0;
    ArrayPtr a = readTables(in, &result);
    ASSERT_TRUE(a);
    // The number of tables depends on the camera, so only a lower limit is checked here. The rest
    // of the test compares the input with the output.
    ASSERT_GE(result, 2);
    ASSERT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get()), 1);
    expectSameAsExiftoolSees(in, out);
    expectNoNewWarnings(in, out);
    expectSamePicture(in, out);
    EXPECT_EQ(toolThumbnail(out), toolThumbnail(in));
}

// Edits of the tables and the results of the writing calls, on built files.
TEST(ExifWriting, TableEditsAndTheirResults) {
    int result = 0;
    // A refused request gives null and puts the reason in result; an unsupported type and a count
    // of 0 have separate errors.
    EXPECT_EQ(createTagInfo(0x010F, 11, 1, &result), nullptr);
    EXPECT_EQ(result, EXIF_ERR_TYPE);
    EXPECT_EQ(createTagInfo(0x010F, EXIF_TYPE_ASCII, 0, &result), nullptr);
    EXPECT_EQ(result, EXIF_ERR_COUNT);
    ExifTagInfo* rational = createTagInfo(0x011A, EXIF_TYPE_RATIONAL, 2, &result);
    ASSERT_TRUE(rational);
    // Count 2 makes room for four numbers, so index 3 is the last one.
    EXPECT_EQ(rational->numbers[3], 0u) << "two numbers a rational, zeroed";
    EXPECT_FALSE(setTagNumber(rational, 5)) << "rationals are not single numbers";
    releaseTagInfo(rational);

    kvtest::TempDir dir;
    TiffBuilder b(true);
    // The keys of ifds do not follow the file order: 1 is the 0th IFD, 3 the Exif IFD and 2 the
    // 1st, as the reads below show. The 0x010E entry has count 0, which the reader keeps as a node
    // marked with an error.
    b.ifds[1] = {b.raw(0x010E, 2, 0, 0), b.ascii(0x0110, "Model"), b.numbers(0x0112, 3, {1}),
                 b.numbers(0x0102, 3, {8, 8, 8})};
    b.ifds[3] = {b.ascii(0xA434, "Lens")};
    b.ifds[2] = {b.numbers(0x0103, 3, {6})};
    b.thumbnail = {0xFF, 0xD8, 9, 8, 7, 0xFF, 0xD9};
    const std::string in = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::writeFile(in, jpegWith({{0xFFE1, exifBody(b.build())}})));
    ArrayPtr a = readTables(in, &result);
    ASSERT_TRUE(a);
    ASSERT_EQ(node(a.get(), EXIF_IFD_0TH, 0x010E)->error, 1);

    // Setting a number replaces the whole value: the three 8s become a single 16 and the count
    // drops from 3 to 1.
    EXPECT_TRUE(setTagNumber(node(a.get(), EXIF_IFD_0TH, 0x0102), 16));
    EXPECT_EQ(node(a.get(), EXIF_IFD_0TH, 0x0102)->count, 1u);
    // The result is the number of tags removed. Deleting again, or from a table that does not
    // exist, gives 0 and is not an error.
    EXPECT_EQ(deleteTagById(a.get(), EXIF_IFD_EXIF, 0xA434), 1);
    EXPECT_EQ(deleteTagById(a.get(), EXIF_IFD_EXIF, 0xA434), 0);
    EXPECT_EQ(deleteTagById(a.get(), EXIF_IFD_GPS, 0x0001), 0);
    // Eleven bytes against the seven of the built thumbnail, so the length tag and the layout have
    // to follow the new size. The refused null call comes after the good one, and the read further
    // down shows that it left this thumbnail in place.
    const uint8_t newThumb[] = {0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 0xFF, 0xD9};
    EXPECT_EQ(putThumbnail(a.get(), newThumb, sizeof(newThumb)), 0);
    EXPECT_EQ(putThumbnail(a.get(), nullptr, 4), EXIF_ERR_ARGUMENT);

    const std::string out = dir.file("out.jpg");
    ASSERT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get()), 1);
    ArrayPtr r = readTables(out, &result);
    ASSERT_TRUE(r);
    // Still three tables: the Exif table is written although its only tag was deleted. Emptying a
    // table does not remove it.
    EXPECT_EQ(result, 3);
    EXPECT_EQ(node(r.get(), EXIF_IFD_0TH, 0x010E), nullptr) << "error nodes are not written";
    EXPECT_EQ(text(r.get(), EXIF_IFD_0TH, 0x0110), "Model");
    EXPECT_EQ(number(r.get(), EXIF_IFD_0TH, 0x0102), 16u);
    EXPECT_EQ(node(r.get(), EXIF_IFD_EXIF, 0xA434), nullptr);
    IfdTable* first = ifdTableOfKind(r.get(), EXIF_IFD_1ST);
    ASSERT_TRUE(first && first->thumbnail);
    EXPECT_EQ(std::vector<uint8_t>(first->thumbnail, first->thumbnail + first->thumbnailSize),
              std::vector<uint8_t>(std::begin(newThumb), std::end(newThumb)));
    const std::string written = kvtest::readFile(out);
    // The byte order mark follows the start marker (2), the segment's marker and length (4) and
    // "Exif\0\0" (6), so it is at offset 12.
    EXPECT_EQ(written.substr(2 + 4 + 6, 2), "MM") << "the input's byte order is kept";
    // The segment length at offsets 4 and 5 counts itself but not the marker, so the segment ends
    // at 2 + 2 + length. For the input the same place is worked out from the body size plus the 2
    // length bytes.
    EXPECT_EQ(written.substr(2 + 2 + (uint8_t(written[4]) << 8 | uint8_t(written[5]))),
              kvtest::readFile(in).substr(2 + 2 + exifBody(b.build()).size() + 2))
        << "the rest of the file follows the segment unchanged";

    // A length tag promising more thumbnail than the table holds is refused.
    ASSERT_TRUE(setTagNumber(node(r.get(), EXIF_IFD_1ST, EXIF_TAG_THUMB_LENGTH), sizeof(newThumb) + 1));
    EXPECT_EQ(updateExifSegmentInJPEGFile(out.c_str(), dir.file("long_thumb.jpg").c_str(), r.get()),
              EXIF_ERR_ARGUMENT);
    // The right length, 11, is put back because the same tables are written again below and would
    // be refused with 12.
    ASSERT_TRUE(setTagNumber(node(r.get(), EXIF_IFD_1ST, EXIF_TAG_THUMB_LENGTH), sizeof(newThumb)));

    // Without the Exif table the pointer to it is set to 0.
    EXPECT_EQ(removeIfdTablesOfKind(r.get(), EXIF_IFD_EXIF), 1);
    EXPECT_EQ(removeIfdTablesOfKind(r.get(), EXIF_IFD_EXIF), 0);
    EXPECT_EQ(ifdTableCount(r.get()), 2);
    // Input and output are the same path here. The writer must not damage the source while it is
    // still copying from it.
    ASSERT_EQ(updateExifSegmentInJPEGFile(out.c_str(), out.c_str(), r.get()), 1) << "in place";
    ArrayPtr s = readTables(out, &result);
    ASSERT_TRUE(s);
    EXPECT_EQ(result, 2);
    // The pointer tag stays in the 0th IFD with the value 0. Had it been dropped, number() would
    // give 0xFFFFFFFF.
    EXPECT_EQ(number(s.get(), EXIF_IFD_0TH, EXIF_TAG_EXIF_IFD), 0u);
    // Besides temporary files, this shows that the refused write did not create long_thumb.jpg.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"in.jpg", "out.jpg"}));

    EXPECT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), nullptr), EXIF_ERR_ARGUMENT);
    EXPECT_EQ(updateExifSegmentInJPEGFile(dir.file("none.jpg").c_str(), out.c_str(), s.get()), EXIF_ERR_READ);
}

// A segment that would not fit its 16-bit length is refused, and so is a
// write that fails midway: neither leaves an output behind or touches an
// existing one.
TEST(ExifWriting, OversizedSegmentsAndFailedWritesLeaveNoOutput) {
    kvtest::TempDir dir;
    TiffBuilder b(false);
    b.ifds[1] = {b.ascii(0x0110, "Model")};
    const std::string in = dir.file("in.jpg");
    std::string photo = jpegWith({{0xFFE1, exifBody(b.build())}});
    // A long comment after the segment, so that the copy takes several blocks.
    std::string comment;
    appendSegment(comment, 0xFFFE, std::string(60000, 'c'));
    // Goes in two bytes before the end, so that the closing marker stays last.
    photo.insert(photo.size() - 2, comment);
    ASSERT_TRUE(kvtest::writeFile(in, photo));
    const std::string out = dir.file("out.jpg");
    // Known old contents, so that each refused or failed write below can be shown to have left the
    // file alone.
    ASSERT_TRUE(kvtest::writeFile(out, "old output"));

    int result = 0;
    ArrayPtr a = readTables(in, &result);
    ASSERT_TRUE(a);
    // Head 16, a 0th IFD of two entries 30, "Model" 6: a text of 65482
    // bytes makes the longest segment (values are padded to even sizes).
    const uint32_t room = 0xFFFE - 16 - 30 - 6;
    // The closing NUL brings this to 65482 bytes, and the segment length to exactly 0xFFFE. The
    // head of 16 is the length field (2), "Exif\0\0" (6) and the TIFF header (8); the IFD of 30 is
    // its count (2), two entries of 12 and the next link (4).
    ASSERT_EQ(addText(a.get(), EXIF_IFD_0TH, 0x010E, std::string(room - 1, 'x')), 0);
    ASSERT_EQ(updateExifSegmentInJPEGFile(in.c_str(), dir.file("full.jpg").c_str(), a.get()), 1);
    EXPECT_EQ(kvtest::readFile(dir.file("full.jpg")).substr(4, 2), "\xFF\xFE");
    ASSERT_EQ(deleteTagById(a.get(), EXIF_IFD_0TH, 0x010E), 1);
    // With the NUL this is 65484 bytes, two more than fit. The length would be 0x10000, which 16
    // bits cannot hold.
    ASSERT_EQ(addText(a.get(), EXIF_IFD_0TH, 0x010E, std::string(room + 1, 'x')), 0);
    EXPECT_EQ(updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get()), EXIF_ERR_TOO_LARGE);
    EXPECT_EQ(kvtest::readFile(out), "old output");

    // The file-size limit cuts the copy short.
    ASSERT_EQ(deleteTagById(a.get(), EXIF_IFD_0TH, 0x010E), 1);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write call fail with an
    // error that the writer can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Less than the 60000-byte comment, so the copy starts but cannot finish. Only the soft limit
    // is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked only after the limit is restored. An ASSERT that failed in
    // between would leave the test with the limit still on, and later tests could not write their
    // files. The limit is also restored before the signal, so the default action cannot strike.
    const int cut = updateExifSegmentInJPEGFile(in.c_str(), out.c_str(), a.get());
    const int stripped = stripExifSegment(in.c_str(), out.c_str());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(cut, EXIF_ERR_WRITE);
    EXPECT_EQ(stripped, EXIF_ERR_WRITE);
    EXPECT_EQ(kvtest::readFile(out), "old output");
    // full.jpg comes from the write that fitted; nothing remains of the two that failed partway.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"full.jpg", "in.jpg", "out.jpg"}));

    // A file cut inside its Exif segment is not rewritten.
    const std::string cutFile = dir.file("cut.jpg");
    // The first 20 bytes reach to the end of the TIFF header, so just 10 bytes of what follows are
    // left and the segment's stated length runs past the end of the file.
    ASSERT_TRUE(kvtest::writeFile(cutFile, photo.substr(0, 30)));
    EXPECT_LT(updateExifSegmentInJPEGFile(cutFile.c_str(), out.c_str(), a.get()), 0);
    EXPECT_EQ(kvtest::readFile(out), "old output");
}

// The text-tag writer, read back by exiftool.
TEST(JpegTextTagWriter, MakeAndModelReadBackAsIfd0Tags) {
    REQUIRE_TOOLS_AND_FIXTURE();
    kvtest::TempDir dir;
    const std::string tagged = dir.file("tagged.jpg");
    ASSERT_TRUE(taggedPhoto(tagged, "MM"));
    const char* names[] = {"make", "model", "datetime"};
    const char* values[] = {"KavoMake", "Kavo Model 2", "2024:01:02 03:04:05"};
    // The plain photo has no Exif and gets a new segment; the tagged one already has Make and
    // Model, whose values have to be replaced and not refused as duplicates.
    for (const std::string& in : {basePhoto, tagged}) {
        SCOPED_TRACE(in);
        const std::string out = dir.file("out.jpg");
        ASSERT_TRUE(writeJpegTextTags(in.c_str(), out.c_str(), names, values, 3));
        const auto before = toolTags(in);
        const auto after = toolTags(out);
        EXPECT_EQ(after.at("IFD0:Make"), "\"KavoMake\"");
        EXPECT_EQ(after.at("IFD0:Model"), "\"Kavo Model 2\"");
        EXPECT_EQ(after.at("IFD0:ModifyDate"), "\"2024:01:02 03:04:05\"");
        // expectSameAsExiftoolSees cannot be used here because it would report the tags that were
        // meant to change or be added. Make and Model are left out for that reason, and the others
        // must be unchanged.
        for (const auto& kv : before) {
            if (kv.first == "IFD0:Make" || kv.first == "IFD0:Model") continue;
            auto it = after.find(kv.first);
            ASSERT_NE(it, after.end()) << kv.first;
            EXPECT_EQ(it->second, kv.second) << kv.first;
        }
        // The plain photo's new segment holds just the tags given here, so its warnings are not
        // compared with those of a file that had no Exif.
        if (in == tagged) expectNoNewWarnings(in, out);
        expectSamePicture(in, out);
        // Written in place on the earlier output, and Make is read again to show that a later call
        // keeps what the first one wrote.
        ASSERT_TRUE(writeJpegTextTag(out.c_str(), out.c_str(), "software", "KavoPlay"));
        EXPECT_EQ(toolTags(out).at("IFD0:Software"), "\"KavoPlay\"");
        EXPECT_EQ(toolTags(out).at("IFD0:Make"), "\"KavoMake\"");
    }
    EXPECT_EQ(exifTagIdFromName("copyright"), 0x8298);
    EXPECT_EQ(exifTagIdFromName("artist"), 0x013B);
}

TEST(JpegTextTagWriter, RefusedRequestsTouchNoFile) {
    kvtest::TempDir dir;
    TiffBuilder good(false);
    good.ifds[1] = {good.ascii(0x0110, "Model")};
    const std::string in = dir.file("in.jpg");
    ASSERT_TRUE(kvtest::writeFile(in, jpegWith({{0xFFE1, exifBody(good.build())}})));
    // The Exif pointer leads nowhere: the tables come back in part (-5).
    TiffBuilder broken(false);
    // The pointer is far beyond the end of the file while the Model tag beside it can be read. The
    // writer must refuse such a file, because rewriting from partly read tables would lose what
    // could not be reached.
    broken.ifds[1] = {broken.raw(0x8769, 4, 1, 0x7FFFFFF0u), broken.ascii(0x0110, "Model")};
    const std::string partial = dir.file("partial.jpg");
    ASSERT_TRUE(kvtest::writeFile(partial, jpegWith({{0xFFE1, exifBody(broken.build())}})));
    const std::string out = dir.file("out.jpg");

    const char* twice[] = {"make", "make"};
    const char* values[] = {"A", "B"};
    // Names are matched exactly: "make" is accepted but "Make" is not, and "lensmodel" is not a
    // known name. The last two cases have a good name, so their refusal comes from the input file.
    struct Case {
        const char* name;
        std::string input;
        const char* tag;
    } cases[] = {
        {"capital M", in, "Make"},
        {"unknown name", in, "lensmodel"},
        {"partial tables", partial, "make"},
        {"missing input", dir.file("none.jpg"), "make"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(writeJpegTextTag(c.input.c_str(), out.c_str(), c.tag, "Kavo"));
        // The folder list is checked after each case, so a file left by one of them is reported
        // under that case's name.
        EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"in.jpg", "partial.jpg"}));
    }
    // The same name twice in one call is refused as a whole; neither value is written.
    EXPECT_FALSE(writeJpegTextTags(in.c_str(), out.c_str(), twice, values, 2));
    // The arrays hold two entries, so this count has to be turned down before index 2 is read.
    EXPECT_FALSE(writeJpegTextTags(in.c_str(), out.c_str(), twice, values, 1001));
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"in.jpg", "partial.jpg"}));
}

}  // namespace
