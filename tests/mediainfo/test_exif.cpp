/*
 * Builds small JPEG files around TIFF segments, reads them back through the EXIF reader, and
 * checks the tables, values, error marks and result codes. TiffBuilder makes a segment, exifBody
 * and jpegWith wrap it, and the bytes pass through a temporary file because the reader takes a
 * path. The text and numbers helpers fetch one tag as a plain string or vector, so a test can
 * compare it in one line. The closing tests take files written by exiftool or by cameras and hold
 * the result against exiftool's own reading.
 */
#include "mediainfo/jpegExif.h"
#include "tests/common/exif_builder.h"
#include "tests/mediainfo/exiftool_compare.h"
#include "tests/common/exiftool_write.h"
#include "tests/common/test_support.h"

#include <cstdint>
#include <cstring>
#include <memory>

using namespace exiftest;

namespace {

// Frees the tables even when an ASSERT leaves the test early.
struct ArrayDeleter {
    void operator()(IfdTableArray* a) const { releaseIfdTableArray(a); }
};
using ArrayPtr = std::unique_ptr<IfdTableArray, ArrayDeleter>;

// A lookup result is released on its own, separately from the array it was found in.
struct InfoDeleter {
    void operator()(ExifTagInfo* i) const { releaseTagInfo(i); }
};
using InfoPtr = std::unique_ptr<ExifTagInfo, InfoDeleter>;

// The pointer and the code have to be checked separately: a broken sub-table gives a negative code
// together with usable tables. Without an error the code is the number of tables.
ArrayPtr readFile(const std::string& path, int* result) {
    return ArrayPtr(readIfdTableArrayFromJPEGFile(path.c_str(), result));
}

std::string text(IfdTableArray* a, uint32_t kind, uint16_t tag) {
    InfoPtr info(findTagInfoInIfdTableArray(a, kind, tag));
    if (!info || info->error || !info->bytes) return "<none>";
    return reinterpret_cast<const char*>(info->bytes);
}

// An empty vector stands for a tag that is absent, in error or without numbers. The values are
// copied because the info is released on return.
std::vector<uint32_t> numbers(IfdTableArray* a, uint32_t kind, uint16_t tag) {
    InfoPtr info(findTagInfoInIfdTableArray(a, kind, tag));
    if (!info || info->error || !info->numbers) return {};
    // Types 5 and 10 are the rationals, with numerator and denominator in two slots: one value of
    // 300/1 has count 1 and gives {300, 1}.
    const size_t n = (info->type == 5 || info->type == 10) ? 2 * info->count : info->count;
    return std::vector<uint32_t>(info->numbers, info->numbers + n);
}

// Type, count and error mark have to agree before any data is compared, which also makes the count
// of one node valid as the length for the other. Two nodes that both hold no data are equal.
bool sameValue(const ExifTagNode* a, const ExifTagNode* b) {
    if (a->type != b->type || a->count != b->count || a->error != b->error) return false;
    if (a->bytes || b->bytes)
        return a->bytes && b->bytes && std::memcmp(a->bytes, b->bytes, a->count) == 0;
    if (a->numbers || b->numbers) {
        const size_t n = (a->type == 5 || a->type == 10) ? 2 * size_t(a->count) : a->count;
        return a->numbers && b->numbers && std::memcmp(a->numbers, b->numbers, n * 4) == 0;
    }
    return true;
}

// Callers check that both counts are above zero; otherwise cuts that were all refused would pass
// without having tested a table.
struct CutStats {
    int partial = 0;     // cuts that still gave tables
    int errorNodes = 0;  // entries marked as cut off
};

// Every copy of the file cut to one of the lengths is either refused with an
// error code, or gives tables whose entries are the whole file's entries,
// value for value, except the ones marked as errors.
CutStats expectCutCopiesKeepWholeEntries(const std::string& data, const std::vector<size_t>& lengths) {
    kvtest::TempDir dir;
    const std::string wholePath = dir.file("whole.jpg");
    // EXPECT is used because ASSERT needs a function that returns void. That is why a missing
    // reference is handled by an explicit return below.
    EXPECT_TRUE(kvtest::writeFile(wholePath, data));
    int wholeResult = 0;
    ArrayPtr whole = readFile(wholePath, &wholeResult);
    EXPECT_TRUE(whole);
    CutStats stats;
    if (!whole) return stats;
    const std::string path = dir.file("cut.jpg");
    for (size_t cut : lengths) {
        SCOPED_TRACE(cut);
        // Each round overwrites the same file. A length beyond the end gives the whole file, since
        // substr stops there.
        EXPECT_TRUE(kvtest::writeFile(path, data.substr(0, cut)));
        int result = 0;
        ArrayPtr a = readFile(path, &result);
        if (!a) {
            // Without tables only a negative code passes. A result of 0, meaning a JPEG without
            // Exif, fails here, so the lengths have to end inside or before the segment.
            EXPECT_LT(result, 0);
            continue;
        }
        ++stats.partial;
        // The array ends with a null pointer, so no count is needed.
        for (IfdTableArray* t = a.get(); *t; ++t) {
            IfdTable* reference = ifdTableOfKind(whole.get(), (*t)->kind);
            // A cut must not invent a table. The check also keeps a null table out of the lookup
            // below.
            if (!reference) {
                ADD_FAILURE() << "table of kind " << (*t)->kind << " not in the whole file";
                continue;
            }
            for (const ExifTagNode* n = (*t)->tags; n; n = n->next) {
                SCOPED_TRACE(n->tag);
                if (n->error) {
                    // An error node must not carry half-read data that a caller could take for the
                    // value.
                    EXPECT_FALSE(n->bytes || n->numbers);
                    ++stats.errorNodes;
                    continue;
                }
                const ExifTagNode* r = tagNodeById(reference, n->tag);
                // Checked in one expression, so a tag that the whole file lacks fails without
                // sameValue following a null pointer.
                EXPECT_TRUE(r && sameValue(n, r));
            }
        }
    }
    return stats;
}

// Far too long for the 4-byte value field of an entry, so it is stored elsewhere in the segment,
// with room to cut through its middle.
const std::string kLongModel(1500, 'M');

// One Exif segment holding every field type in every table.
TiffBuilder fullTiff(bool big) {
    // The index into ifds is the table kind used throughout these tests: 1 is the 0th IFD, 2 the
    // 1st, 3 Exif, 4 GPS and 5 Interop.
    TiffBuilder b(big);
    // Three letters and the closing zero byte make exactly 4 bytes, the most an entry can hold in
    // place. The Model below has to be reached through an offset, so both ways of reading are
    // covered.
    b.ifds[1] = {b.ascii(0x010F, "Kv1"),  // fits the value field
                 b.ascii(0x0110, kLongModel),
                 b.numbers(0x0112, 3, {6}),
                 b.numbers(0x011A, 5, {300, 1}),
                 b.numbers(0x0102, 3, {8, 8, 8}),
                 b.numbers(0x0111, 4, {100000, 7}),
                 b.ascii(0xA435, "KVK8SERIAL01")};
    // Negative values are given as their unsigned bit patterns, since the builder takes 32-bit
    // unsigned numbers.
    b.ifds[3] = {b.ascii(0xA434, "5_500_960_960_1920_1920_190_0_0_0"),
                 b.numbers(0x9204, 10, {uint32_t(-2), 3}),
                 b.numbers(0x9000, 6, {uint32_t(-5), 7, 0x80}),
                 b.numbers(0x8830, 8, {uint32_t(-300)}),
                 b.numbers(0x8831, 9, {uint32_t(-70000), 5}),
                 b.undefinedBytes(0x927C, std::string("maker\0note", 10)),
                 b.ascii(0xA431, "BODY-42")};
    b.ifds[4] = {b.numbers(0x00, 1, {2, 2, 0, 0}), b.ascii(0x01, "N")};
    b.ifds[5] = {b.ascii(0x0001, "R98")};
    b.ifds[2] = {b.numbers(0x0103, 3, {6})};
    // Begins and ends with the JPEG start and end markers; the bytes between are arbitrary,
    // because the reader only has to copy them.
    b.thumbnail = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    return b;
}

TEST(ExifReading, BothByteOrdersGiveTheSameTablesAndValues) {
    kvtest::TempDir dir;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::string path = dir.file(big ? "mm.jpg" : "ii.jpg");
        ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(fullTiff(big).build())}})));
        int result = 0;
        ArrayPtr a = readFile(path, &result);
        ASSERT_TRUE(a);
        // Success returns the number of tables, here one for each of the five kinds.
        EXPECT_EQ(result, 5);
        ASSERT_EQ(ifdTableCount(a.get()), 5);
        // Interop stands before GPS because it is reached through the Exif IFD, which is followed
        // to its end first. The 1st IFD, linked from the end of the 0th, comes last.
        const uint32_t order[] = {1, 3, 5, 4, 2};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(ifdTableKind(a.get()[i]), order[i]);

        EXPECT_EQ(text(a.get(), 1, 0x010F), "Kv1");
        EXPECT_EQ(text(a.get(), 1, 0x0110), kLongModel);
        EXPECT_EQ(numbers(a.get(), 1, 0x0112), std::vector<uint32_t>({6}));
        EXPECT_EQ(numbers(a.get(), 1, 0x011A), std::vector<uint32_t>({300, 1}));
        EXPECT_EQ(numbers(a.get(), 1, 0x0102), std::vector<uint32_t>({8, 8, 8}));
        EXPECT_EQ(numbers(a.get(), 1, 0x0111), std::vector<uint32_t>({100000, 7}));
        EXPECT_EQ(text(a.get(), 1, 0xA435), "KVK8SERIAL01");
        EXPECT_EQ(text(a.get(), 3, 0xA434), "5_500_960_960_1920_1920_190_0_0_0");
        EXPECT_EQ(numbers(a.get(), 3, 0x9204), std::vector<uint32_t>({uint32_t(-2), 3}));
        // Signed bytes and shorts keep their low bits in a zero-extended slot.
        EXPECT_EQ(numbers(a.get(), 3, 0x9000), std::vector<uint32_t>({0xFB, 7, 0x80}));
        // -300 is 0xFFFFFED4 in 32 bits, and a short keeps the lower half, 0xFED4.
        EXPECT_EQ(numbers(a.get(), 3, 0x8830), std::vector<uint32_t>({0xFED4}));
        EXPECT_EQ(numbers(a.get(), 3, 0x8831), std::vector<uint32_t>({uint32_t(-70000), 5}));
        // This value has a zero byte in the middle, so it is compared over its count of 10; text()
        // would stop at "maker".
        InfoPtr maker(findTagInfoInIfdTableArray(a.get(), 3, 0x927C));
        ASSERT_TRUE(maker && maker->bytes);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(maker->bytes), maker->count), std::string("maker\0note", 10));
        EXPECT_EQ(text(a.get(), 4, 0x01), "N");
        EXPECT_EQ(numbers(a.get(), 4, 0x00), std::vector<uint32_t>({2, 2, 0, 0}));
        EXPECT_EQ(text(a.get(), 5, 0x0001), "R98");
        // The serial tag of the Exif IFD is not found through the 0th IFD.
        EXPECT_EQ(text(a.get(), 1, 0xA431), "<none>");
        EXPECT_EQ(text(a.get(), 3, 0xA431), "BODY-42");

        uint32_t size = 0;
        // Starts at 1, so the 0 expected below has to come from the call.
        int r = 1;
        uint8_t* thumb = copyThumbnailData(a.get(), &size, &r);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(std::vector<uint8_t>(thumb, thumb + size), fullTiff(big).thumbnail);
        // The thumbnail is a copy that the caller releases with free.
        std::free(thumb);
        // Without a place for the size the call is refused with its own error code, although the
        // thumbnail exists.
        EXPECT_EQ(copyThumbnailData(a.get(), nullptr, &r), nullptr);
        EXPECT_EQ(r, EXIF_ERR_ARGUMENT);
    }
}

// Entries whose data the checks refuse stay as error nodes; the rest of the
// table is still read.
TEST(ExifReading, RefusedEntriesBecomeErrorNodes) {
    kvtest::TempDir dir;
    for (bool big : {false, true}) {
        TiffBuilder b(big);
        // raw takes tag, type, count and value field as given, so an entry can claim data that the
        // segment does not hold. The good entry at the end shows that reading goes on after the
        // refused ones.
        b.ifds[1] = {b.raw(0x010E, 2, 0, 0),                  // count 0
                     b.raw(0x010F, 2, 20000, 8),              // longer than the segment
                     b.raw(0x0131, 2, 0xFFFFFFF0u, 0x20),     // huge text
                     b.raw(0x0132, 2, 40, 0xFFFFFFF0u),       // offset wraps a 32-bit sum
                     b.raw(0x011A, 5, 0x20000000u, 8),        // 8 x count wraps 32 bits to 0
                     b.raw(0x011B, 5, 1, 0xFFFFFFFCu),        // rational outside the segment
                     b.raw(0x0111, 4, 0x40000001u, 8),        // 4 x count wraps 32 bits to 4
                     b.raw(0x0117, 3, 3, 0xFFFFFFFEu),        // shorts outside the segment
                     b.raw(0x0140, 11, 1, 0),                 // FLOAT: dropped
                     b.raw(0x0141, 12, 1, 8),                 // DOUBLE: dropped
                     b.raw(0x0142, 99, 1, 0),                 // unknown type: dropped
                     b.ascii(0x0110, "still read after the bad ones")};
        // The thumbnail starts at a valid offset of 8 but claims nearly 4 GiB. Both entries are
        // readable numbers; only the data they describe is out of bounds.
        b.ifds[2] = {b.raw(0x0201, 4, 1, 8), b.raw(0x0202, 4, 1, 0xFFFFFFF0u)};
        const std::string path = dir.file("bad.jpg");
        ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(b.build())}})));
        int result = 0;
        ArrayPtr a = readFile(path, &result);
        ASSERT_TRUE(a);
        // Refused entries neither turn the result into an error nor cost a table.
        EXPECT_EQ(result, 2);
        IfdTable* zeroth = ifdTableOfKind(a.get(), 1);
        ASSERT_TRUE(zeroth);
        for (uint16_t tag : {0x010E, 0x0131, 0x0132, 0x011A, 0x011B, 0x0111, 0x0117}) {
            SCOPED_TRACE(tag);
            ExifTagNode* n = tagNodeInTable(zeroth, uint16_t(tag));
            ASSERT_TRUE(n);
            EXPECT_EQ(n->error, 1);
            EXPECT_EQ(n->numbers, nullptr);
            EXPECT_EQ(n->bytes, nullptr);
        }
        // 20000 bytes lie beyond this small segment.
        EXPECT_EQ(tagNodeInTable(zeroth, 0x010F)->error, 1);
        // Types that the reader does not support leave no node at all, unlike the refused entries
        // above.
        for (uint16_t tag : {0x0140, 0x0141, 0x0142}) EXPECT_EQ(tagNodeInTable(zeroth, tag), nullptr);
        EXPECT_EQ(findTagInfoInIfdTableArray(a.get(), 1, 0x010E), nullptr) << "count 0 is not found";
        // An entry with a count above zero is still returned when refused, so callers have to look
        // at error before using the data. The entry with count 0 just above is in the table but
        // gives null here.
        InfoPtr flagged(findTagInfoInIfdTableArray(a.get(), 1, 0x0131));
        ASSERT_TRUE(flagged);
        EXPECT_EQ(flagged->error, 1);
        EXPECT_EQ(text(a.get(), 1, 0x0110), "still read after the bad ones");
        EXPECT_EQ(ifdTableOfKind(a.get(), 2)->thumbnail, nullptr) << "thumbnail length is bounded";
        uint32_t size = 0;
        int r = 0;
        EXPECT_EQ(copyThumbnailData(a.get(), &size, &r), nullptr);
        // The 1st IFD was read, but without a loaded thumbnail the answer is the same code as for
        // a missing table.
        EXPECT_EQ(r, EXIF_ERR_NO_TABLE);
    }
}

TEST(ExifReading, NumbersNeedingTheWholeSegmentAreRefused) {
    // A segment of length L refuses 4 x count >= L for integers and
    // 8 x count >= L for rationals, even when the bytes would be there.
    kvtest::TempDir dir;
    TiffBuilder b(false);
    std::vector<uint32_t> bytes(3000, 7);
    // The first tag has 3000 real bytes in the segment, yet 4 x 3000 = 12000 exceeds its length,
    // so it is refused. The second has five values, and 4 x 5 = 20 is well below it.
    b.ifds[1] = {b.numbers(0x0102, 1, bytes), b.numbers(0x0103, 1, {1, 2, 3, 4, 5})};
    const std::vector<uint8_t> tiff = b.build();
    // Guards the premise: the segment length is the TIFF data plus 6 marker bytes and 2 length
    // bytes. If that reached 12000, the first tag would be accepted and the test would prove
    // nothing.
    ASSERT_LT(tiff.size() + 8, 4 * 3000u);
    const std::string path = dir.file("n.jpg");
    ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(tiff)}})));
    int result = 0;
    ArrayPtr a = readFile(path, &result);
    ASSERT_TRUE(a);
    EXPECT_EQ(tagNodeInTable(ifdTableOfKind(a.get(), 1), 0x0102)->error, 1);
    EXPECT_EQ(numbers(a.get(), 1, 0x0103), std::vector<uint32_t>({1, 2, 3, 4, 5}));
}

// Entries of several tables that all point at the same bytes: what the
// reader holds stays within a few times the segment, however many there are.
TEST(ExifReading, EntriesSharingTheirBytesCannotMultiplyTheSegment) {
    kvtest::TempDir dir;
    TiffBuilder b(false);
    const std::string pad(7000, 'p');
    std::vector<Entry> zeroth = {b.undefinedBytes(0x927C, pad)};
    // The Exif and GPS pointers lead back to the 0th IFD at offset 8.
    zeroth.push_back(b.raw(0x8769, 4, 1, 8));
    zeroth.push_back(b.raw(0x8825, 4, 1, 8));
    // Each entry claims the same 6000 bytes from offset 8. That is 1.2 million bytes for one
    // table, and the table is read three times, while the segment holds only the 7000 bytes of
    // padding and the entries.
    for (uint16_t i = 0; i < 200; ++i) zeroth.push_back(b.raw(uint16_t(0x0300 + i), 2, 6000, 8));
    b.ifds[1] = zeroth;
    const std::vector<uint8_t> tiff = b.build();
    const std::string path = dir.file("shared.jpg");
    ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(tiff)}})));

    int result = 0;
    ArrayPtr a = readFile(path, &result);
    ASSERT_TRUE(a);
    // The 0th IFD counts three times, as itself and once for each pointer leading back to it.
    EXPECT_EQ(result, 3);
    uint64_t held = 0;
    int flagged = 0;
    for (IfdTableArray* p = a.get(); *p; ++p) {
        for (const ExifTagNode* n = (*p)->tags; n; n = n->next) {
            if (n->bytes) held += n->count;
            // Numbers are held in 4-byte slots, whatever their width in the file.
            if (n->numbers) held += 4ull * n->count;
            flagged += n->error;
        }
    }
    EXPECT_LE(held, 8 * tiff.size()) << "bytes held for a " << tiff.size() << "-byte segment";
    // At least one entry must have been refused; otherwise the bound above would hold without the
    // limit having been reached.
    EXPECT_GT(flagged, 0);
    // The first entry, read before any sharing, is whole.
    InfoPtr note(findTagInfoInIfdTableArray(a.get(), 1, 0x927C));
    ASSERT_TRUE(note);
    ASSERT_EQ(note->error, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(note->bytes), note->count), pad);
}

TEST(ExifReading, BrokenPointersGivePartialTablesWithIfdError) {
    kvtest::TempDir dir;
    TiffBuilder b(true);
    // The Exif pointer leads far outside the segment. The GPS pointer leads to 10, two bytes into
    // the 0th IFD at 8, where a tag id stands in the place of an entry count.
    b.ifds[1] = {b.raw(0x8769, 4, 1, 0x7FFFFFF0u), b.raw(0x8825, 4, 1, 10), b.ascii(0x0110, "Cam")};
    const std::string path = dir.file("p.jpg");
    ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(b.build())}})));
    int result = 0;
    ArrayPtr a = readFile(path, &result);
    // The error code comes together with tables, so a negative result does not mean that there is
    // nothing to use or release.
    EXPECT_EQ(result, EXIF_ERR_IFD);
    ASSERT_TRUE(a);
    EXPECT_EQ(text(a.get(), 1, 0x0110), "Cam");
    EXPECT_EQ(ifdTableOfKind(a.get(), 3), nullptr);
}

TEST(ExifReading, ZerothIfdAwayFromOffsetEightKeepsItsNextOffset) {
    kvtest::TempDir dir;
    TiffBuilder b(false);
    // The link to the 1st IFD stands behind the last entry of the 0th, so its place moves with the
    // table. A reader that took 8 for granted would look for it in the wrong bytes.
    b.zerothOffset = 40;
    b.ifds[1] = {b.ascii(0x0110, "Shifted"), b.numbers(0x0112, 3, {1})};
    b.ifds[2] = {b.numbers(0x0103, 3, {6})};
    const std::string path = dir.file("s.jpg");
    ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(b.build())}})));
    int result = 0;
    ArrayPtr a = readFile(path, &result);
    ASSERT_TRUE(a);
    // Two tables show that the link was found and followed.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(text(a.get(), 1, 0x0110), "Shifted");
    EXPECT_EQ(numbers(a.get(), 2, 0x0103), std::vector<uint32_t>({6}));
}

// Where the segment stands and what the file is decide the result code.
TEST(ExifReading, SegmentWalkAndResultCodes) {
    kvtest::TempDir dir;
    TiffBuilder b(false);
    b.ifds[1] = {b.ascii(0x0110, "Walk")};
    const std::string exif = exifBody(b.build());
    // The length is given because the data contains zero bytes.
    std::string jfif("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    // XMP uses the same APP1 marker as Exif, so only the beginning of the body tells the two
    // apart.
    std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>";

    std::string badOrder = exif;
    // The body starts with the 6-byte marker, so index 6 is the first letter of the byte order and
    // index 8 the low byte of the number 42 that follows it.
    badOrder[6] = 'X';
    std::string badMagic = exif;
    badMagic[8] = 43;
    // Only 4 bytes follow the marker, while a TIFF header takes 8.
    std::string shortHeader("Exif\0\0II*\0", 10);

    // A result of 0 means a valid JPEG in which no Exif was found, negative codes mean a refused
    // file. The walk ends at the first segment that is not an APPn: with DQT in front, the Exif
    // behind it is not read and the result is 0. A segment length counts its own two bytes, so a
    // value of 1 is malformed.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        bool tables;
    } cases[] = {
        {"jfif then exif", jpegWith({{0xFFE0, jfif}, {0xFFE1, exif}}), 1, true},
        {"xmp app1 skipped", jpegWith({{0xFFE0, jfif}, {0xFFE1, xmp}, {0xFFE1, exif}}), 1, true},
        {"exif after dqt", std::string("\xFF\xD8\xFF\xDB\x00\x04\x01\x01", 8) +
                               jpegWith({{0xFFE1, exif}}).substr(2), 0, false},
        {"no exif", jpegWith({{0xFFE0, jfif}}), 0, false},
        {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), EXIF_ERR_NOT_JPEG, false},
        {"empty file", std::string(), EXIF_ERR_READ, false},
        {"bad byte order", jpegWith({{0xFFE1, badOrder}}), EXIF_ERR_HEADER, false},
        {"bad magic", jpegWith({{0xFFE1, badMagic}}), EXIF_ERR_HEADER, false},
        {"segment shorter than a header", jpegWith({{0xFFE1, shortHeader}}), EXIF_ERR_HEADER, false},
        {"segment length below two", std::string("\xFF\xD8\xFF\xE1\x00\x01", 6), EXIF_ERR_NOT_JPEG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("walk.jpg");
        ASSERT_TRUE(kvtest::writeFile(path, c.bytes));
        // No case expects 99, so a call that leaves the result unset fails.
        int result = 99;
        ArrayPtr a = readFile(path, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(bool(a), c.tables);
        if (a) EXPECT_EQ(text(a.get(), 1, 0x0110), "Walk");
    }
    int result = 0;
    EXPECT_EQ(readFile(dir.file("missing.jpg"), &result), nullptr);
    // A file that cannot be opened gives the same code as an empty one.
    EXPECT_EQ(result, EXIF_ERR_READ);
}

// A file cut inside its Exif segment gives the entries that are whole; the
// ones whose data lies past the cut are marked as errors. A cut before the
// tables are whole is refused.
TEST(ExifReading, CutSegmentsKeepTheWholeEntries) {
    const std::vector<uint8_t> tiff = fullTiff(true).build();
    const std::string whole = jpegWith({{0xFFE1, exifBody(tiff)}});
    // Start marker, segment marker and length field take 2 bytes each in front of, and on top of,
    // the body.
    const size_t segmentEnd = 2 + 2 + exifBody(tiff).size() + 2;
    std::vector<size_t> cuts;
    // Every length up to 64 covers the markers, the header and the first entries. After that the
    // step is 97, which is 8 x 12 + 1, so successive cuts fall at shifting places within the
    // 12-byte entries.
    for (size_t cut = 1; cut < segmentEnd; cut += (cut < 64 ? 1 : 97)) cuts.push_back(cut);
    const CutStats stats = expectCutCopiesKeepWholeEntries(whole, cuts);
    EXPECT_GT(stats.partial, 0);
    EXPECT_GT(stats.errorNodes, 0);

    // Cut in the middle of the long Model text: every table is there, the
    // values held in the entries themselves are whole, Model is an error.
    const size_t model = whole.find(kLongModel);
    ASSERT_NE(model, std::string::npos);
    kvtest::TempDir dir;
    const std::string path = dir.file("cut.jpg");
    // Keeps 750 of the 1500 letters, so the text begins inside the file but does not end there.
    ASSERT_TRUE(kvtest::writeFile(path, whole.substr(0, model + kLongModel.size() / 2)));
    int result = 0;
    ArrayPtr a = readFile(path, &result);
    ASSERT_TRUE(a);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(text(a.get(), 1, 0x010F), "Kv1");
    EXPECT_EQ(numbers(a.get(), 1, 0x0112), std::vector<uint32_t>({6}));
    InfoPtr cutModel(findTagInfoInIfdTableArray(a.get(), 1, 0x0110));
    ASSERT_TRUE(cutModel);
    EXPECT_EQ(cutModel->error, 1);
    EXPECT_EQ(cutModel->bytes, nullptr);
    const size_t lens = whole.find("5_500_960_960");
    ASSERT_NE(lens, std::string::npos);
    // Whether the lens text survives depends on where the builder placed it, so the expectation
    // follows from its position relative to the cut.
    EXPECT_EQ(text(a.get(), 3, 0xA434), lens < model ? "5_500_960_960_1920_1920_190_0_0_0" : "<none>");
}

TEST(ExifReading, TagNamesAndListing) {
    EXPECT_STREQ(exifTagName(1, 0x0110), "Model");
    EXPECT_STREQ(exifTagName(3, 0xA434), "LensModel");
    EXPECT_STREQ(exifTagName(2, 0x4746), "Rating");
    EXPECT_STREQ(exifTagName(4, 0x18), "GPSBearing");
    EXPECT_STREQ(exifTagName(5, 0x0002), "InteroperabilityVersion");
    // Names depend on the table: 0x0110 is Model in the 0th IFD but has no meaning in the GPS
    // table.
    EXPECT_STREQ(exifTagName(4, 0x0110), "(unknown)");
    EXPECT_STREQ(exifTagName(1, 0x1234), "(unknown)");

    kvtest::TempDir dir;
    const std::string path = dir.file("l.jpg");
    ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(fullTiff(false).build())}})));
    int result = 0;
    ArrayPtr a = readFile(path, &result);
    ASSERT_TRUE(a);
    // Starts as an invalid address on purpose: this call has to overwrite the pointer without
    // reading or freeing it, unlike printIfdTable, which adds to a text already there.
    char* listing = reinterpret_cast<char*>(1);
    printIfdTableToText(ifdTableOfKind(a.get(), 3), &listing);
    ASSERT_TRUE(listing);
    const std::string s(listing);
    std::free(listing);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the listing.
    EXPECT_EQ(s.rfind("\n{EXIF IFD}\n", 0), 0u) << s;
    EXPECT_NE(s.find(" - LensModel: [5_500_960_960_1920_1920_190_0_0_0]\n"), std::string::npos) << s;
    // Rationals are listed as a fraction, not as a quotient, and keep their sign.
    EXPECT_NE(s.find(" - ExposureBiasValue: -2/3 \n"), std::string::npos) << s;
    // The stored slots are 0xFB, 7 and 0x80; the listing turns them back into signed bytes.
    EXPECT_NE(s.find(" - ExifVersion: -5 7 -128 \n"), std::string::npos) << s;
    EXPECT_NE(s.find(" - SensitivityType: -300 \n"), std::string::npos) << s;
    // Undefined data is listed byte by byte, with a byte that has no printable form written in
    // hexadecimal.
    EXPECT_NE(s.find(" - MakerNote: m a k e r 0x00 n o t e \n"), std::string::npos) << s;
}

// Where two texts part, for a short failure message about long ones.
std::string firstDifference(const std::string& got, const std::string& want) {
    // Stops at the end of the shorter text when one is the beginning of the other. The two
    // excerpts can then be empty, but substr stays within its range.
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
           std::to_string(at) + ": \"" + got.substr(at, 20) + "\" for \"" + want.substr(at, 20) + "\"";
}

// A segment near its 64 KiB limit lists whole, one piece per value, and a
// listing into a text the caller holds adds to what is there.
TEST(ExifReading, ListingOfAFullSegmentIsWholeAndAddsToTheCallersText) {
    TiffBuilder b(false);
    // The widest numbers first; then tags of fewer values each than a
    // quarter of the segment's bytes.
    std::vector<Entry> tags = {b.numbers(0x0117, 4, {0, 9, 10, 99, 100, 4294967295u}),
                               b.numbers(0x0214, 9, {uint32_t(INT32_MIN), uint32_t(-1), 2147483647u})};
    // The expected listing is put together next to the tags and in the same order, so each value
    // is compared with its source.
    std::string want =
        "\n{0TH IFD}\n - StripByteCounts: 0 9 10 99 100 4294967295 \n"
        " - ReferenceBlackWhite: -2147483648 -1 2147483647 \n";
    // Four tags of 14000 bytes make 56000, which stays below the 65535 a segment length can
    // express. It also keeps 4 x 14000 below the length of this segment, so the reader does not
    // refuse them.
    for (const auto& [tag, name] : {std::pair<uint16_t, const char*>{0x927C, "MakerNote"}, {0x9286, "UserComment"},
                                    {0xA302, "CFAPattern"}, {0xA40B, "DeviceSettingDescription"}}) {
        std::vector<uint32_t> values;
        want += std::string(" - ") + name + ": ";
        for (uint32_t i = 0; i < 14000; ++i) {
            // Steps of 7 pass through all 256 byte values before repeating, as 7 and 256 share no
            // factor. The tag shifts the start: 0x927C begins with 124, 131, 138.
            values.push_back((i * 7 + tag) % 256);
            want += std::to_string(values.back()) + " ";
        }
        want += "\n";
        // Written as type 1, BYTE, so that MakerNote is listed as numbers here and not as
        // characters.
        tags.push_back(b.numbers(tag, 1, values));
    }
    kvtest::TempDir dir;
    const std::string path = dir.file("full.jpg");
    ASSERT_TRUE(kvtest::writeFile(path, jpegWith({{0xFFE1, exifBody(b.build(tags, {}, {}))}})));
    int result = 0;
    ArrayPtr a = readFile(path, &result);
    ASSERT_TRUE(a);
    IfdTable* zeroth = ifdTableOfKind(a.get(), 1);
    ASSERT_TRUE(zeroth);

    char* listing = nullptr;
    printIfdTableToText(zeroth, &listing);
    ASSERT_TRUE(listing);
    const std::string got(listing);
    std::free(listing);
    EXPECT_TRUE(got == want) << firstDifference(got, want);

    // Comes from malloc because the calls below take its address and may replace the block as the
    // text grows. The final free has to match whichever block is left.
    char* text = static_cast<char*>(std::malloc(5));
    std::memcpy(text, "head", 5);
    printIfdTable(zeroth, &text);
    // One more append shows that the text is still properly ended and can grow after the long
    // listing.
    appendText(&text, "%s", "tail");
    ASSERT_TRUE(text);
    const std::string whole(text);
    std::free(text);
    EXPECT_TRUE(whole == "head" + want + "tail") << firstDifference(whole, "head" + want + "tail");
}

// Files written by exiftool, in both byte orders, read back as exiftool reads them.
TEST(ExifReading, ExiftoolWrittenFilesMatchExiftool) {
    KV_REQUIRE_PROGRAM("exiftool");
    KV_REQUIRE_FIXTURE(base, "mediainfo/base.jpg");
    kvtest::TempDir dir;
    const std::string longModel = "6_" + std::string(60, '1') + "_2_3";
    std::string veryLong;
    // Running numbers make each part of the text different, so a piece that is lost or moved
    // changes the comparison.
    for (int i = 0; veryLong.size() < 1900; ++i) veryLong += std::to_string(i) + "_";
    veryLong = "2_" + veryLong + "9";
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        const std::string path = dir.file(std::string(order) + ".jpg");
        // The '#' makes exiftool take 8 as the stored number and not as a description.
        // LensSerialNumber is forced into the 0th IFD, while SerialNumber goes to the Exif IFD,
        // and the checks below look for each in its own table.
        const std::string args = std::string("-ExifByteOrder=") + order + " -Make=Kavo -Model=" +
                                 kvtest::shellQuote(longModel) + " -LensModel=" + kvtest::shellQuote(veryLong) +
                                 " -IFD0:LensSerialNumber=KVK8000123 -SerialNumber=BODY77 -Orientation#=8";
        ASSERT_TRUE(kvtest::exiftoolTaggedCopy(base, path, args));
        int result = 0;
        ArrayPtr a = readFile(path, &result);
        ASSERT_TRUE(a);
        // At least the 0th and Exif IFDs are needed for the tags set above; the base picture may
        // bring more.
        EXPECT_GE(result, 2);
        EXPECT_EQ(text(a.get(), 1, 0x0110), longModel);
        EXPECT_EQ(text(a.get(), 3, 0xA434), veryLong);
        EXPECT_EQ(text(a.get(), 1, 0xA435), "KVK8000123");
        EXPECT_EQ(text(a.get(), 3, 0xA431), "BODY77");
        EXPECT_EQ(numbers(a.get(), 1, 0x0112), std::vector<uint32_t>({8}));
        const CompareResult cmp = compareWithExiftool(path, a.get());
        // A minimum is required because empty output from exiftool would give no value comparisons
        // at all.
        EXPECT_GE(cmp.compared, 8);
        for (const std::string& m : cmp.mismatches) ADD_FAILURE() << m;
    }
}

// Real camera files nobody here wrote: the reader agrees with exiftool, and
// copies cut inside their Exif segment keep only whole entries.
TEST(ExifReading, RealCameraPhotosMatchExiftool) {
    KV_REQUIRE_PROGRAM("exiftool");
    // A null text or a width of 0 marks a field that is not checked for that photo.
    struct Photo {
        const char* name;
        bool bigEndian;
        const char* model;
        const char* bodySerial;
        uint32_t exifWidth, exifHeight;
    } photos[] = {
        {"gopromax_GSAG2002.JPG", true, "GoPro Max", "C3353424686268", 5760, 2880},
        {"fusion_GF075169.JPG", true, nullptr, "C3201124582324", 0, 0},
        {"exiftool_Google.jpg", false, "Pixel 8 Pro", nullptr, 3072, 4080},
    };
    int found = 0;
    for (const Photo& p : photos) {
        SCOPED_TRACE(p.name);
        const std::string path = kvtest::mediaFile(p.name);
        // A missing photo is passed over; the test is skipped as a whole only when none of them is
        // there.
        if (path.empty()) continue;
        ++found;
        int result = 0;
        ArrayPtr a = readFile(path, &result);
        ASSERT_TRUE(a);
        EXPECT_GE(result, 2);
        if (p.model) EXPECT_EQ(text(a.get(), 1, 0x0110), p.model);
        if (p.bodySerial) EXPECT_EQ(text(a.get(), 3, 0xA431), p.bodySerial);
        // None of these cameras writes the lens serial number into the 0th IFD.
        EXPECT_EQ(text(a.get(), 1, 0xA435), "<none>");
        if (p.exifWidth) {
            EXPECT_EQ(numbers(a.get(), 3, 0xA002), std::vector<uint32_t>({p.exifWidth}));
            EXPECT_EQ(numbers(a.get(), 3, 0xA003), std::vector<uint32_t>({p.exifHeight}));
        }
        const CompareResult cmp = compareWithExiftool(path, a.get());
        EXPECT_GE(cmp.compared, 15);
        for (const std::string& m : cmp.mismatches) ADD_FAILURE() << m;

        // Byte order as exiftool sees it.
        std::string order;
        kvtest::run("exiftool -n -s3 -ExifByteOrder -- " + kvtest::shellQuote(path), &order);
        // Only the first two letters are compared, since the program's output ends with a line
        // break.
        EXPECT_EQ(order.substr(0, 2), p.bigEndian ? "MM" : "II");

        const std::string data = kvtest::readFile(path);
        const size_t app1 = data.find("Exif");
        ASSERT_NE(app1, std::string::npos);
        // The first cut ends inside the segment marker and the second leaves 4 bytes of the 8-byte
        // TIFF header, so neither can give tables. The later ones reach further into the entries
        // and their data.
        expectCutCopiesKeepWholeEntries(data, {size_t(3), app1 + 10, app1 + 200, app1 + 1000, app1 + 4000});
    }
    if (!found) KV_SKIP_NO_MEDIA("(none of the camera photos)");
}

}  // namespace
