/*
 * Reads the Exif data of a JPEG into linked tables that callers can search, extend, print and
 * release. The file is walked to its Exif segment, whose TIFF part is copied to memory; the file
 * is then closed and each directory is parsed from that copy into a list of nodes owning their own
 * values. A null-terminated array holds the tables, so the lookup and listing functions need no
 * separate count. Release that array after use; tag and thumbnail copies handed out are separate
 * allocations and outlive it. The tracing switch is process-wide and changes both the reader's
 * diagnostics and the listing format.
 */
#include "mediainfo/jpegExif.h"

#include "base/ByteOrder.h"
#include "mediainfo/jpegExifSegment.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

using namespace jpegexif;

namespace {

// Plain and unsynchronised, so set it before other threads read or print.
int g_tracing = 0;

constexpr uint16_t kMarkerSoi = 0xFFD8;
constexpr uint16_t kMarkerApp0 = 0xFFE0;
constexpr uint16_t kMarkerApp15 = 0xFFEF;

// A real file's entries point at bytes of their own, so together they copy at
// most the segment once. Entries of several tables aimed at the same bytes
// would otherwise let a 64 KiB segment cost gigabytes; past this many
// segments' worth they become error nodes.
constexpr uint64_t kCopiesOfSegment = 4;

// Gives the header defined values before the file is searched, so a JPEG without an Exif segment
// still leaves a plausible little-endian header in the context.
void resetHeader(ExifHeaderImage* h) {
    h->marker = kMarkerApp1;
    h->length = 0;
    std::memcpy(h->identifier, "Exif\0\0", 6);
    h->byteOrder = kOrderLittle;
    h->magic = kTiffMagic;
    h->firstIfdOffset = 8;
}

// Used for the trace line only; parsing goes through the byteorder readers with an explicit order
// and does not depend on the host.
bool hostIsBigEndian() {
    const uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// JPEG markers and segment lengths are big-endian.
uint16_t readBe16(const uint8_t* p) { return byteorder::read16(p, true); }

// Neither this nor get32 checks bounds: callers prove the range with inTiff first, and bigEndian
// must have been set from the header.
uint16_t get16(const ParseContext& c, const uint8_t* p) { return byteorder::read16(p, c.bigEndian); }

uint32_t get32(const ParseContext& c, const uint8_t* p) { return byteorder::read32(p, c.bigEndian); }

// True when [offset, offset + size) lies inside the TIFF data. 64-bit sums,
// so a crafted offset near 4 GiB cannot wrap around.
bool inTiff(const ParseContext& c, uint64_t offset, uint64_t size) {
    // The first test keeps the subtraction from wrapping. With 100 bytes of data, offset 98 and
    // size 4 fail because only 2 bytes remain, while offset 100 with size 0 passes.
    return offset <= c.tiffSize && size <= c.tiffSize - offset;
}

// An entry's data stored away from the entry: inside the TIFF data and
// within what the read may still copy (which it then uses up).
bool takeData(ParseContext& c, uint64_t offset, uint64_t size) {
    // A refused request leaves the allowance as it was, so one bad entry does not use up what
    // later entries may copy.
    if (!inTiff(c, offset, size) || size > c.dataLeft) return false;
    c.dataLeft -= size;
    return true;
}

// Advances the file by two bytes; the output is written only on success.
int readMarker(FILE* f, uint16_t* marker) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, f) != 2) return EXIF_ERR_READ;
    *marker = readBe16(b);
    return 0;
}

}  // namespace

// Returns the file position of the matching APP1 marker, 0 when there is none, or an error code.
// Zero is free to mean absent because the start-of-image marker occupies the first two bytes. The
// two output positions are left untouched on a match, so callers initialise them; walkEnd may be
// null, dqtPosition may not.
long jpegexif::findAppSegment(FILE* f, const char* identifier, size_t idLength, long* dqtPosition,
                              long* walkEnd) {
    if (std::fseek(f, 0, SEEK_SET) != 0) return EXIF_ERR_NOT_JPEG;
    uint16_t marker = 0;
    if (readMarker(f, &marker) != 0) return EXIF_ERR_READ;
    if (marker != kMarkerSoi) return EXIF_ERR_NOT_JPEG;

    long position = std::ftell(f);
    if (readMarker(f, &marker) != 0) return EXIF_ERR_READ;
    if (marker == kMarkerDqt) {
        *dqtPosition = position;
        if (walkEnd) *walkEnd = position;
        return 0;
    }
    // Only the unbroken run of APP0 to APP15 segments after the start marker is searched; the
    // first marker of another kind ends the walk.
    while (marker >= kMarkerApp0 && marker <= kMarkerApp15) {
        uint8_t lb[2];
        if (std::fread(lb, 1, 2, f) != 2) return EXIF_ERR_READ;
        const uint16_t length = readBe16(lb);
        // The length counts its own two bytes. Smaller values would make the unsigned subtraction
        // below wrap and the seek go backwards.
        if (length < 2) return EXIF_ERR_NOT_JPEG;
        const long afterLength = std::ftell(f);
        if (marker == kMarkerApp1 && idLength <= length - 2u) {
            // Compared piece by piece, so an identifier of any length fits.
            bool same = true;
            for (size_t done = 0; same && done < idLength;) {
                char id[16];
                const size_t piece = idLength - done < sizeof(id) ? idLength - done : sizeof(id);
                if (std::fread(id, 1, piece, f) != piece) return EXIF_ERR_READ;
                same = std::memcmp(id, identifier + done, piece) == 0;
                done += piece;
            }
            if (same) return position;
            if (std::fseek(f, afterLength, SEEK_SET) != 0) return EXIF_ERR_NOT_JPEG;
        }
        // For a length of 16 this skips 14 bytes past the length field. Seeking beyond the end of
        // a truncated file normally succeeds, so the marker read that follows is what reports the
        // truncation.
        if (std::fseek(f, afterLength + long(length) - 2, SEEK_SET) != 0) return EXIF_ERR_NOT_JPEG;
        position = std::ftell(f);
        if (readMarker(f, &marker) != 0) return EXIF_ERR_READ;
    }
    if (marker == kMarkerDqt) *dqtPosition = position;
    // Bytes that do not form a marker (high byte not 0xFF) leave walkEnd unset, so the caller can
    // tell that the walk lost its place.
    if (walkEnd && (marker >> 8) == 0xFF) *walkEnd = position;
    return 0;
}

// Returns 1 with the TIFF data loaded, 0 when the file has no Exif segment, or a negative error.
// The caller passes a zeroed context and frees c->tiff in each case, because a failed seek after
// the allocation leaves the buffer in place.
int jpegexif::openExifSegment(FILE* f, ParseContext* c) {
    resetHeader(&c->header);
    c->segmentStart = 0;
    c->dqtPosition = 0;
    const long start = findAppSegment(f, kExifIdentifier, kExifIdentifierLength, &c->dqtPosition, &c->walkEnd);
    if (start < 0) return int(start);
    if (start == 0) return 0;
    c->segmentStart = start;

    uint8_t h[kHeaderImageSize];
    if (std::fseek(f, start, SEEK_SET) != 0) return EXIF_ERR_HEADER;
    if (std::fread(h, 1, sizeof(h), f) != sizeof(h)) return EXIF_ERR_HEADER;
    c->header.marker = readBe16(h);
    c->header.length = readBe16(h + 2);
    std::memcpy(c->header.identifier, h + 4, 6);
    // Can be read before the byte order is known: the TIFF mark is two equal letters, II or MM,
    // and reads the same either way round.
    c->header.byteOrder = readBe16(h + 10);
    if (c->header.byteOrder != kOrderLittle && c->header.byteOrder != kOrderBig) return EXIF_ERR_HEADER;
    // Must come before the first get16 or get32, which take their byte order from this field.
    c->bigEndian = c->header.byteOrder == kOrderBig;
    c->header.magic = get16(*c, h + 12);
    if (c->header.magic != kTiffMagic) return EXIF_ERR_HEADER;
    c->header.firstIfdOffset = get32(*c, h + 14);
    // The length counts itself and the identifier before the TIFF header.
    if (c->header.length < 8 + 8) return EXIF_ERR_HEADER;

    // Two bytes of length and six of identifier are taken off: a length of 1008 gives 1000 bytes
    // of TIFF data and a copy allowance of 4000. The check above keeps this at 8 or more, so the
    // allocation is not empty.
    const uint64_t segmentTiff = uint64_t(c->header.length) - 8;
    c->dataLeft = kCopiesOfSegment * segmentTiff;
    c->tiff = static_cast<uint8_t*>(std::malloc(size_t(segmentTiff)));
    if (!c->tiff) return EXIF_ERR_NO_MEMORY;
    if (std::fseek(f, start + long(kTiffStartInSegment), SEEK_SET) != 0) return EXIF_ERR_NOT_JPEG;
    // A file cut inside the segment keeps what is there: entries whose data
    // lies past the cut become error nodes, like any read that comes short.
    c->tiffSize = std::fread(c->tiff, 1, size_t(segmentTiff), f);
    // Remembered so that loadIfdTable can accept a 0th IFD whose next-IFD offset was lost with the
    // end of the file.
    c->cut = c->tiffSize < segmentTiff;
    return 1;
}

namespace {

// Zeroed memory leaves the links and data pointers null, so a half-filled node can be freed like a
// complete one.
ExifTagNode* newNode(uint16_t tag, uint16_t type, uint32_t count) {
    auto* n = static_cast<ExifTagNode*>(std::calloc(1, sizeof(ExifTagNode)));
    if (!n) return nullptr;
    n->tag = tag;
    n->type = type;
    n->count = count;
    return n;
}

// Appends at the tail to keep file order, which also decides that the first of several entries
// with the same tag is the one lookups find. The walk makes loading quadratic, but a segment below
// 64 KiB has room for at most about 5460 entries of 12 bytes.
void linkNode(IfdTable* t, ExifTagNode* n) {
    if (!t->tags) {
        t->tags = n;
        return;
    }
    ExifTagNode* last = t->tags;
    while (last->next) last = last->next;
    last->next = n;
    n->prev = last;
}

// Drops the data but keeps tag, type and count, so the entry still shows up in listings and
// lookups. The pointers are cleared because freeTagRecord frees them again later.
void markError(ExifTagNode* n) {
    std::free(n->numbers);
    std::free(n->bytes);
    n->numbers = nullptr;
    n->bytes = nullptr;
    n->error = 1;
}

// Size of one element as stored in the file. Rationals take 8 bytes and have their own branch in
// readEntryData, so they must not be sized here.
uint32_t elementSize(uint16_t type) {
    switch (type) {
    case EXIF_TYPE_BYTE:
    case EXIF_TYPE_SBYTE:
        return 1;
    case EXIF_TYPE_SHORT:
    case EXIF_TYPE_SSHORT:
        return 2;
    default:
        return 4;
    }
}

// Fills one node from its 12-byte entry. Data refused by the size checks or
// lying outside the segment leaves an error node.
void readEntryData(ParseContext& c, ExifTagNode* n, const uint8_t* raw) {
    const uint64_t segmentLength = c.header.length;
    // The last four bytes of an entry hold either the value itself or an offset to it. They are
    // decoded as an offset up front and used as one only where the data does not fit in four
    // bytes.
    const uint32_t valueOffset = get32(c, raw);
    const uint64_t count = n->count;
    // Refusing empty entries here also means that the allocations below have a size above zero.
    if (count == 0) {
        n->error = 1;
        return;
    }
    switch (n->type) {
    case EXIF_TYPE_ASCII:
    case EXIF_TYPE_UNDEFINED: {
        const uint8_t* src = raw;
        // Four bytes or fewer sit in the entry itself: a 4-character version string is read in
        // place, while 5 characters are fetched through the offset.
        if (count > 4) {
            // The length test comes first so that an absurd count is rejected before takeData
            // charges the allowance.
            if (count >= segmentLength || !takeData(c, valueOffset, count)) {
                n->error = 1;
                return;
            }
            src = c.tiff + valueOffset;
        }
        // The extra byte holds a terminating zero, so the text can be printed as a C string even
        // if the file left its own terminator out.
        n->bytes = static_cast<uint8_t*>(std::malloc(size_t(count) + 1));
        if (!n->bytes) {
            n->error = 1;
            return;
        }
        std::memcpy(n->bytes, src, size_t(count));
        n->bytes[count] = 0;
        return;
    }
    case EXIF_TYPE_RATIONAL:
    case EXIF_TYPE_SRATIONAL: {
        // Widened to 64 bits, so the largest 32-bit count cannot overflow. Even one rational needs
        // 8 bytes and therefore lives at the offset, not in the entry.
        const uint64_t size = 8 * count;
        if (size >= segmentLength || !takeData(c, valueOffset, size)) {
            n->error = 1;
            return;
        }
        n->numbers = static_cast<uint32_t*>(std::malloc(size_t(size)));
        if (!n->numbers) {
            n->error = 1;
            return;
        }
        // Numerator and denominator alternate: value i is numbers[2 * i] over numbers[2 * i + 1],
        // so 72/1 is stored as 72, 1.
        for (uint64_t i = 0; i < 2 * count; ++i) n->numbers[i] = get32(c, c.tiff + valueOffset + 4 * i);
        return;
    }
    case EXIF_TYPE_BYTE:
    case EXIF_TYPE_SHORT:
    case EXIF_TYPE_LONG:
    case EXIF_TYPE_SBYTE:
    case EXIF_TYPE_SSHORT:
    case EXIF_TYPE_SLONG: {
        const uint32_t element = elementSize(n->type);
        // Elements are widened to 32 bits in memory, and the limit below applies to that widened
        // size. With a segment length of 1000, 300 BYTE values would take 1200 bytes and become an
        // error node, although the file stores them in 300.
        const uint64_t storage = 4 * count;
        if (count > 1 && storage >= segmentLength) {
            n->error = 1;
            return;
        }
        const uint64_t dataSize = element * count;
        const uint8_t* src = raw;
        // Two SHORTs fill the four bytes in the entry; three need 6 bytes and are read through the
        // offset.
        if (dataSize > 4) {
            if (!takeData(c, valueOffset, dataSize)) {
                n->error = 1;
                return;
            }
            src = c.tiff + valueOffset;
        }
        n->numbers = static_cast<uint32_t*>(std::malloc(size_t(storage)));
        if (!n->numbers) {
            n->error = 1;
            return;
        }
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* p = src + i * element;
            // Signed values are kept as raw bits without sign extension: an SBYTE of -1 is stored
            // as 255. Readers must narrow to the type's width, as printNodeValue does.
            n->numbers[i] = element == 1 ? p[0] : element == 2 ? get16(c, p) : get32(c, p);
        }
        return;
    }
    default:
        n->error = 1;
        return;
    }
}

// A range test, so it relies on the type codes from BYTE to SRATIONAL being consecutive.
bool knownType(uint16_t type) { return type >= EXIF_TYPE_BYTE && type <= EXIF_TYPE_SRATIONAL; }

const ExifTagNode* findNode(const IfdTable* t, uint16_t tag) {
    for (const ExifTagNode* n = t ? t->tags : nullptr; n; n = n->next)
        if (n->tag == tag) return n;
    return nullptr;
}

// The single LONG value of a usable entry, or 0.
uint32_t pointerValue(const IfdTable* t, uint16_t tag) {
    // Zero can stand for absent because offset 0 is the TIFF header, where no IFD can start. The
    // type is not checked: a SHORT works too, a longer list gives its first number, and a text
    // entry gives 0.
    const ExifTagNode* n = findNode(t, tag);
    if (!n || n->error || !n->numbers) return 0;
    return n->numbers[0];
}

// Needs the finished node list of the 1st IFD, since offset and length come from its entries. A
// failure just leaves the thumbnail null and the table usable. The copy is not charged to the
// allowance; it happens at most once per 1st IFD and is bounded by the TIFF data.
void readThumbnail(const ParseContext& c, IfdTable* t) {
    const uint32_t offset = pointerValue(t, EXIF_TAG_THUMB_OFFSET);
    const uint32_t length = pointerValue(t, EXIF_TAG_THUMB_LENGTH);
    if (offset == 0 || length == 0) return;
    // The thumbnail lives inside the segment; any other length is a lie.
    if (uint64_t(length) >= c.header.length || !inTiff(c, offset, length)) return;
    t->thumbnail = static_cast<uint8_t*>(std::malloc(length));
    if (!t->thumbnail) return;
    std::memcpy(t->thumbnail, c.tiff + offset, length);
    t->thumbnailSize = length;
}

// An IFD is a 2-byte count, 12 bytes per entry, then a 4-byte offset of the next IFD. Returns a
// table the caller owns, or null when the structure itself does not fit; a single entry with bad
// data does not fail the table.
IfdTable* loadIfdTable(ParseContext& c, uint32_t offset, uint32_t kind) {
    if (!inTiff(c, offset, 2)) return nullptr;
    const uint16_t count = get16(c, c.tiff + offset);
    uint32_t nextOffset = 0;
    if (kind == EXIF_IFD_0TH) {
        // The next-IFD offset follows the entries wherever the IFD starts.
        const uint64_t at = uint64_t(offset) + 2 + 12ull * count;
        // For an IFD at offset 8 with 3 entries the next offset is at 8 + 2 + 36 = 46. In an uncut
        // segment its absence fails the table; other kinds do not read it and keep 0.
        if (inTiff(c, at, 4))
            nextOffset = get32(c, c.tiff + at);
        else if (!c.cut)
            return nullptr;
        // Cut off: no 1st IFD to follow.
    }
    // The table records the count given by the file, which can exceed the number of nodes because
    // entries of unknown type are skipped below.
    IfdTable* t = newIfdTable(kind, count, nextOffset);
    if (!t) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(offset) + 2 + 12ull * i;
        // A missing entry discards the whole table, even in a cut file; only data stored away from
        // its entry may be missing without that.
        if (!inTiff(c, at, 12)) {
            destroyIfdTable(t);
            return nullptr;
        }
        // Entry layout: tag in bytes 0-1, type in 2-3, count in 4-7, value or offset in 8-11.
        const uint8_t* e = c.tiff + at;
        const uint16_t tag = get16(c, e);
        const uint16_t type = get16(c, e + 2);
        const uint32_t n = get32(c, e + 4);
        if (!knownType(type)) continue;
        ExifTagNode* node = newNode(tag, type, n);
        if (!node) {
            destroyIfdTable(t);
            return nullptr;
        }
        readEntryData(c, node, e + 8);
        // Failed entries are linked as well, so a listing shows them as errors instead of silently
        // dropping them.
        if (node->error) markError(node);
        linkNode(t, node);
    }
    // Must follow the loop, because the thumbnail is located through nodes linked there.
    if (kind == EXIF_IFD_1ST) readThumbnail(c, t);
    return t;
}

const char* kindName(uint32_t kind) {
    switch (kind) {
    case EXIF_IFD_0TH: return "0th";
    case EXIF_IFD_1ST: return "1st";
    case EXIF_IFD_EXIF: return "Exif";
    case EXIF_IFD_GPS: return "GPS";
    case EXIF_IFD_INTEROP: return "Interoperability";
    default: return "";
    }
}

struct TagName {
    uint16_t id;
    const char* name;
};

// Shared by the 0th, 1st and Exif IFDs. GPS and interoperability tags have their own tables
// because their ids overlap: 0x0001 is a name in both.
const TagName kMainNames[] = {
    {0x0100, "ImageWidth"}, {0x0101, "ImageLength"}, {0x0102, "BitsPerSample"},
    {0x0103, "Compression"}, {0x0106, "PhotometricInterpretation"}, {0x010E, "ImageDescription"},
    {0x010F, "Make"}, {0x0110, "Model"}, {0x0111, "StripOffsets"}, {0x0112, "Orientation"},
    {0x0115, "SamplesPerPixel"}, {0x0116, "RowsPerStrip"}, {0x0117, "StripByteCounts"},
    {0x011A, "XResolution"}, {0x011B, "YResolution"}, {0x011C, "PlanarConfiguration"},
    {0x0128, "ResolutionUnit"}, {0x012D, "TransferFunction"}, {0x0131, "Software"},
    {0x0132, "DateTime"}, {0x013B, "Artist"}, {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"}, {0x0201, "JPEGInterchangeFormat"},
    {0x0202, "JPEGInterchangeFormatLength"}, {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"}, {0x0213, "YCbCrPositioning"}, {0x0214, "ReferenceBlackWhite"},
    {0x4746, "Rating"}, {0x8298, "Copyright"}, {0x829A, "ExposureTime"}, {0x829D, "FNumber"},
    {0x8769, "ExifIFDPointer"}, {0x8822, "ExposureProgram"}, {0x8824, "SpectralSensitivity"},
    {0x8825, "GPSInfoIFDPointer"}, {0x8827, "PhotographicSensitivity"}, {0x8828, "OECF"},
    {0x8830, "SensitivityType"}, {0x8831, "StandardOutputSensitivity"},
    {0x8832, "RecommendedExposureIndex"}, {0x8833, "ISOSpeed"}, {0x8834, "ISOSpeedLatitudeyyy"},
    {0x8835, "ISOSpeedLatitudezzz"}, {0x9000, "ExifVersion"}, {0x9003, "DateTimeOriginal"},
    {0x9004, "DateTimeDigitized"}, {0x9101, "ComponentsConfiguration"},
    {0x9102, "CompressedBitsPerPixel"}, {0x9201, "ShutterSpeedValue"}, {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"}, {0x9204, "ExposureBiasValue"}, {0x9205, "MaxApertureValue"},
    {0x9206, "SubjectDistance"}, {0x9207, "MeteringMode"}, {0x9208, "LightSource"},
    {0x9209, "Flash"}, {0x920A, "FocalLength"}, {0x9214, "SubjectArea"}, {0x927C, "MakerNote"},
    {0x9286, "UserComment"}, {0x9290, "SubSecTime"}, {0x9291, "SubSecTimeOriginal"},
    {0x9292, "SubSecTimeDigitized"}, {0xA000, "FlashPixVersion"}, {0xA001, "ColorSpace"},
    {0xA002, "PixelXDimension"}, {0xA003, "PixelYDimension"}, {0xA004, "RelatedSoundFile"},
    {0xA005, "InteroperabilityIFDPointer"}, {0xA20B, "FlashEnergy"},
    {0xA20C, "SpatialFrequencyResponse"}, {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"}, {0xA210, "FocalPlaneResolutionUnit"},
    {0xA214, "SubjectLocation"}, {0xA215, "ExposureIndex"}, {0xA217, "SensingMethod"},
    {0xA300, "FileSource"}, {0xA301, "SceneType"}, {0xA302, "CFAPattern"},
    {0xA401, "CustomRendered"}, {0xA402, "ExposureMode"}, {0xA403, "WhiteBalance"},
    {0xA404, "DigitalZoomRatio"}, {0xA405, "FocalLengthIn35mmFormat"},
    {0xA406, "SceneCaptureType"}, {0xA407, "GainControl"}, {0xA408, "Contrast"},
    {0xA409, "Saturation"}, {0xA40A, "Sharpness"}, {0xA40B, "DeviceSettingDescription"},
    {0xA40C, "SubjectDistanceRange"}, {0xA420, "ImageUniqueID"}, {0xA430, "CameraOwnerName"},
    {0xA431, "BodySerialNumber"}, {0xA432, "LensSpecification"}, {0xA433, "LensMake"},
    {0xA434, "LensModel"}, {0xA435, "LensSerialNumber"}, {0xA500, "Gamma"},
};

const TagName kGpsNames[] = {
    {0x00, "GPSVersionID"}, {0x01, "GPSLatitudeRef"}, {0x02, "GPSLatitude"},
    {0x03, "GPSLongitudeRef"}, {0x04, "GPSLongitude"}, {0x05, "GPSAltitudeRef"},
    {0x06, "GPSAltitude"}, {0x07, "GPSTimeStamp"}, {0x08, "GPSSatellites"}, {0x09, "GPSStatus"},
    {0x0A, "GPSMeasureMode"}, {0x0B, "GPSDOP"}, {0x0C, "GPSSpeedRef"}, {0x0D, "GPSSpeed"},
    {0x0E, "GPSTrackRef"}, {0x0F, "GPSTrack"}, {0x10, "GPSImgDirectionRef"},
    {0x11, "GPSImgDirection"}, {0x12, "GPSMapDatum"}, {0x13, "GPSDestLatitudeRef"},
    {0x14, "GPSDestLatitude"}, {0x15, "GPSDestLongitudeRef"}, {0x16, "GPSDestLongitude"},
    {0x17, "GPSBearingRef"}, {0x18, "GPSBearing"}, {0x19, "GPSDestDistanceRef"},
    {0x1A, "GPSDestDistance"}, {0x1B, "GPSProcessingMethod"}, {0x1C, "GPSAreaInformation"},
    {0x1D, "GPSDateStamp"}, {0x1E, "GPSDifferential"}, {0x1F, "GPSHPositioningError"},
};

const TagName kInteropNames[] = {
    {0x0001, "InteroperabilityIndex"}, {0x0002, "InteroperabilityVersion"},
};

// The array size is deduced, so tables can grow without a count to maintain. Returns null for an
// unknown id; exifTagName turns that into a printable name.
template <size_t N>
const char* lookupName(const TagName (&table)[N], uint16_t id) {
    for (const TagName& t : table)
        if (t.id == id) return t.name;
    return nullptr;
}

// Where a listing goes: standard output, or the end of a heap text. The text
// keeps its length and grows by doubling, so a listing costs time linear in
// its length instead of a length count and a reallocation per piece.
struct Listing {
    char** text;      // null: standard output
    size_t length;    // characters in *text
    size_t capacity;  // bytes allocated at *text
};

// The longest piece one format gives.
constexpr size_t kPieceMax = 4095;

// Text passed in must be null or come from malloc, as it may be reallocated. Its true allocation
// size is unknown, so only length + 1 is assumed and the first addition normally reallocates.
Listing openListing(char** text) {
    const size_t length = text && *text ? std::strlen(*text) : 0;
    return {text, length, text && *text ? length + 1 : 0};
}

// Room for `more` characters and the terminating zero; false when memory ran out.
bool reserve(Listing* out, size_t more) {
    // Example: with 250 characters in 256 bytes, 10 more need 261, so the capacity doubles to 512.
    // Only for listings that go to a text; the stdout case must be handled before calling.
    const size_t need = out->length + more + 1;
    if (need <= out->capacity) return true;
    size_t grown = out->capacity < 256 ? 256 : out->capacity;
    while (grown < need) grown *= 2;
    // With no text yet this acts as malloc. The result goes to a separate variable because a
    // failed realloc leaves the old block valid and still owned by the caller.
    char* bigger = static_cast<char*>(std::realloc(*out->text, grown));
    if (!bigger) return false;
    *out->text = bigger;
    out->capacity = grown;
    return true;
}

// Formats a piece of at most kPieceMax characters, in place at the text's
// end (once more after growing it when it did not fit); a piece that finds
// no memory is left out.
void vput(Listing* out, const char* format, va_list ap) {
    if (!out->text) {
        char piece[kPieceMax + 1];
        piece[0] = '\0';
        std::vsnprintf(piece, sizeof(piece), format, ap);
        std::fputs(piece, stdout);
        return;
    }
    // Guarantees at least the terminator's byte, so the text pointer is not null and room is at
    // least 1 below.
    if (!reserve(out, 0)) return;
    va_list again;
    // The first formatting consumes ap, so the retry needs its own copy of the arguments.
    va_copy(again, ap);
    const size_t room = out->capacity - out->length;
    int n = std::vsnprintf(*out->text + out->length, room < kPieceMax + 1 ? room : kPieceMax + 1, format, ap);
    // vsnprintf returns the length the full piece would have had, which is clipped to what may be
    // kept.
    const size_t piece = n < 0 ? 0 : size_t(n) < kPieceMax ? size_t(n) : kPieceMax;
    // Equality counts as too small because of the terminator: with room for 10 bytes, a
    // 10-character piece was cut to 9 and is formatted again after growing.
    if (piece >= room) {
        if (reserve(out, piece))
            n = std::vsnprintf(*out->text + out->length, piece + 1, format, again);
        else
            n = -1;
    }
    va_end(again);
    // The failed attempt may have left part of the piece in the buffer; putting the terminator
    // back at the old end removes it.
    if (n < 0) {
        (*out->text)[out->length] = '\0';
        return;
    }
    out->length += piece;
}

// A value in decimal and the character after it, as "%d " or "%u/" give
// it, without a format to read for each of a table's many values.
void putNumber(Listing* out, int64_t value, char after) {
    static const char kPairs[] =
        "0001020304050607080910111213141516171819"
        "2021222324252627282930313233343536373839"
        "4041424344454647484950515253545556575859"
        "6061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Filled from the back, since digits come out lowest first. The longest case is 19 digits, a
    // sign and the trailing character, 21 bytes in all.
    char digits[24];
    char* first = digits + sizeof(digits);
    *--first = after;
    // Negating as unsigned keeps the smallest 64-bit value, whose positive counterpart does not
    // fit int64_t, well defined.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    // For 12345 the steps emit 45, then 23, and leave 1 for the single-digit branch below. A
    // remainder of 10 to 99 takes one last pair, which avoids a leading zero.
    while (magnitude >= 100) {  // two digits a step
        const size_t pair = size_t(magnitude % 100) * 2;
        magnitude /= 100;
        *--first = kPairs[pair + 1];
        *--first = kPairs[pair];
    }
    if (magnitude >= 10) {
        *--first = kPairs[magnitude * 2 + 1];
        *--first = kPairs[magnitude * 2];
    } else {
        *--first = char('0' + magnitude);
    }
    if (value < 0) *--first = '-';
    const size_t size = size_t(digits + sizeof(digits) - first);
    if (!out->text) {
        std::fwrite(first, 1, size, stdout);
        return;
    }
    if (!reserve(out, size)) return;
    std::memcpy(*out->text + out->length, first, size);
    out->length += size;
    (*out->text)[out->length] = '\0';
}

// The attribute lets the compiler check the arguments against the format string.
void put(Listing* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(Listing* out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vput(out, format, ap);
    va_end(ap);
}

// Prints according to the type code and tolerates missing data, because appendTagNode can create
// nodes with a count but no values.
void printNodeValue(const ExifTagNode* n, Listing* out) {
    if (n->error) {
        put(out, "(error)");
        return;
    }
    const uint32_t* v = n->numbers;
    switch (n->type) {
    case EXIF_TYPE_BYTE:
        for (uint32_t i = 0; v && i < n->count; ++i) putNumber(out, v[i], ' ');
        break;
    case EXIF_TYPE_ASCII:
        // Printing stops at the first zero byte, so text after an embedded zero is not shown, and
        // very long text is cut at the piece limit.
        put(out, "[%s]", n->bytes ? reinterpret_cast<const char*>(n->bytes) : "");
        break;
    case EXIF_TYPE_SHORT:
        for (uint32_t i = 0; v && i < n->count; ++i) putNumber(out, uint16_t(v[i]), ' ');
        break;
    case EXIF_TYPE_LONG:
        for (uint32_t i = 0; v && i < n->count; ++i) putNumber(out, v[i], ' ');
        break;
    case EXIF_TYPE_RATIONAL:
        for (uint32_t i = 0; v && i < n->count; ++i) {
            putNumber(out, v[2 * i], '/');
            putNumber(out, v[2 * i + 1], ' ');
        }
        break;
    case EXIF_TYPE_SBYTE:
        // Narrowing restores the sign that the widened storage does not carry: 255 prints as -1.
        // The other signed types below do the same at their own widths.
        for (uint32_t i = 0; v && i < n->count; ++i) putNumber(out, int8_t(v[i] & 0xFF), ' ');
        break;
    case EXIF_TYPE_UNDEFINED: {
        // Opaque data is previewed by its first 16 bytes, printable ASCII as characters and the
        // rest in hex; 20 bytes show 16 and then the omission note.
        const uint32_t shown = n->count < 16 ? n->count : 16;
        for (uint32_t i = 0; n->bytes && i < shown; ++i) {
            const uint8_t b = n->bytes[i];
            if (b >= 0x20 && b < 0x7F)
                put(out, "%c ", b);
            else
                put(out, "0x%02x ", b);
        }
        if (n->count > 16) put(out, "(omitted)");
        break;
    }
    case EXIF_TYPE_SSHORT:
        for (uint32_t i = 0; v && i < n->count; ++i) putNumber(out, int16_t(v[i] & 0xFFFF), ' ');
        break;
    case EXIF_TYPE_SLONG:
        for (uint32_t i = 0; v && i < n->count; ++i) putNumber(out, int32_t(v[i]), ' ');
        break;
    case EXIF_TYPE_SRATIONAL:
        for (uint32_t i = 0; v && i < n->count; ++i) {
            putNumber(out, int32_t(v[2 * i]), '/');
            putNumber(out, int32_t(v[2 * i + 1]), ' ');
        }
        break;
    default:
        break;
    }
}

}  // namespace

void setExifTracing(int on) { g_tracing = on; }

// On success *result is the number of tables. Null with 0 means the JPEG has no Exif segment. If
// one directory fails, *result is an error but the tables that did load are still returned, so
// callers must check and release the array independently of the code.
IfdTableArray* readIfdTableArrayFromJPEGFile(const char* path, int* result) {
    int dummy = 0;
    if (!result) result = &dummy;
    if (!path) {
        *result = EXIF_ERR_READ;
        return nullptr;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *result = EXIF_ERR_READ;
        return nullptr;
    }
    // Zeroing matters: the error path below frees c.tiff, which must be null if it was not
    // allocated.
    ParseContext c{};
    const int opened = openExifSegment(f, &c);
    std::fclose(f);
    if (opened <= 0) {
        std::free(c.tiff);
        *result = opened;
        return nullptr;
    }
    if (g_tracing)
        std::printf("system: %s-endian\n  data: %s-endian\n", hostIsBigEndian() ? "big" : "little",
                    c.bigEndian ? "big" : "little");

    // At most five slots are used, one per kind loaded below; the array must grow if another kind
    // is followed.
    IfdTable* tables[6] = {};
    int count = 0;
    bool failed = false;
    // Records a failure without stopping, so a broken GPS directory does not prevent the 1st IFD
    // from being read.
    auto load = [&](uint32_t offset, uint32_t kind) -> IfdTable* {
        IfdTable* t = loadIfdTable(c, offset, kind);
        if (!t) {
            failed = true;
            if (g_tracing) std::printf("critical error in %s IFD\n", kindName(kind));
            return nullptr;
        }
        tables[count++] = t;
        return t;
    };

    // The array order follows from these calls: 0th, Exif, Interoperability, GPS, 1st, with absent
    // ones left out. Each kind is loaded at most once, so directories whose offsets point back at
    // each other cannot cause a loop.
    IfdTable* zeroth = load(c.header.firstIfdOffset, EXIF_IFD_0TH);
    if (zeroth) {
        if (const uint32_t at = pointerValue(zeroth, EXIF_TAG_EXIF_IFD)) {
            if (IfdTable* exif = load(at, EXIF_IFD_EXIF)) {
                if (const uint32_t ia = pointerValue(exif, EXIF_TAG_INTEROP_IFD)) load(ia, EXIF_IFD_INTEROP);
            }
        }
        if (const uint32_t gps = pointerValue(zeroth, EXIF_TAG_GPS_IFD)) load(gps, EXIF_IFD_GPS);
        if (zeroth->nextIfdOffset) load(zeroth->nextIfdOffset, EXIF_IFD_1ST);
    }
    // Nodes and thumbnail hold their own copies, so nothing in the tables points into this buffer.
    std::free(c.tiff);

    *result = failed ? EXIF_ERR_IFD : count;
    // Reached with no tables only if the 0th IFD failed, in which case *result already holds the
    // IFD error.
    if (count == 0) return nullptr;
    // The extra zeroed slot is the null terminator that the functions walking the array stop at.
    auto* array = static_cast<IfdTableArray*>(std::calloc(size_t(count) + 1, sizeof(IfdTableArray)));
    if (!array) {
        for (int i = 0; i < count; ++i) destroyIfdTable(tables[i]);
        *result = EXIF_ERR_NO_MEMORY;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) array[i] = tables[i];
    return array;
}

IfdTable* ifdTableOfKind(IfdTableArray* array, uint32_t kind) {
    for (IfdTableArray* p = array; p && *p; ++p)
        if ((*p)->kind == kind) return *p;
    return nullptr;
}

uint32_t ifdTableKind(const IfdTable* table) { return table ? table->kind : 0; }

// The table must not be null here; tagNodeInTable is the variant that accepts null. The node
// returned still belongs to the table.
ExifTagNode* tagNodeById(IfdTable* table, uint16_t tagId) {
    for (ExifTagNode* n = table->tags; n; n = n->next)
        if (n->tag == tagId) return n;
    return nullptr;
}

ExifTagNode* tagNodeInTable(IfdTable* table, uint16_t tagId) {
    return table ? tagNodeById(table, tagId) : nullptr;
}

// Counts up to the terminator, which also works after a partly failed read, where the result code
// is an error instead of a count.
int ifdTableCount(IfdTableArray* array) {
    int n = 0;
    for (IfdTableArray* p = array; p && *p; ++p) ++n;
    return n;
}

// A deep copy with null links, so it stays valid after the table array is released. The error flag
// is copied too.
static ExifTagInfo* duplicateTagNode(const ExifTagNode* src) {
    ExifTagInfo* info = newNode(src->tag, src->type, src->count);
    if (!info) return nullptr;
    info->error = src->error;
    if (src->numbers) {
        // Bytes per value in memory: a rational takes two 32-bit numbers, the other numeric types
        // one.
        const size_t per = (src->type == EXIF_TYPE_RATIONAL || src->type == EXIF_TYPE_SRATIONAL) ? 8 : 4;
        info->numbers = static_cast<uint32_t*>(std::malloc(per * src->count));
        if (!info->numbers) {
            std::free(info);
            return nullptr;
        }
        std::memcpy(info->numbers, src->numbers, per * src->count);
    }
    if (src->bytes) {
        info->bytes = static_cast<uint8_t*>(std::malloc(size_t(src->count) + 1));
        if (!info->bytes) {
            std::free(info->numbers);
            std::free(info);
            return nullptr;
        }
        // Includes the terminating zero, so copied text remains a C string.
        std::memcpy(info->bytes, src->bytes, size_t(src->count) + 1);
    }
    return info;
}

ExifTagInfo* findTagInfoInIfdTableArray(IfdTableArray* array, uint32_t kind, uint16_t tagId) {
    IfdTable* t = ifdTableOfKind(array, kind);
    if (!t) return nullptr;
    const ExifTagNode* n = tagNodeById(t, tagId);
    // An entry with count 0 is reported as not found. A damaged entry with a nonzero count is
    // returned, with its error flag set and no data, so callers must look at the flag before the
    // values.
    if (!n || n->count == 0) return nullptr;
    return duplicateTagNode(n);
}

void releaseTagInfo(ExifTagInfo* info) { freeTagRecord(info); }

// Does not unlink the node: freeing one that is still in a table would leave its neighbours
// pointing at released memory.
void freeTagRecord(ExifTagNode* node) {
    if (!node) return;
    std::free(node->numbers);
    std::free(node->bytes);
    std::free(node);
}

// The count is stored as given; appendTagNode does not update it, so the caller chooses it to
// match what will be appended.
IfdTable* newIfdTable(uint32_t kind, uint16_t tagCount, uint32_t nextIfdOffset) {
    auto* t = static_cast<IfdTable*>(std::calloc(1, sizeof(IfdTable)));
    if (!t) return nullptr;
    t->kind = kind;
    t->tagCount = tagCount;
    t->nextIfdOffset = nextIfdOffset;
    return t;
}

// Copies the caller's values, which may be released afterwards. For rationals numbers must hold 2
// * count entries, for other types count; bytes must hold count bytes without needing a
// terminator. Linking comes last, so a failed allocation returns null with the table unchanged.
ExifTagNode* appendTagNode(IfdTable* table, uint16_t tagId, uint16_t type, uint32_t count,
                           const uint32_t* numbers, const uint8_t* bytes) {
    if (!table) return nullptr;
    ExifTagNode* n = newNode(tagId, type, count);
    if (!n) return nullptr;
    if (numbers && count) {
        const size_t per = (type == EXIF_TYPE_RATIONAL || type == EXIF_TYPE_SRATIONAL) ? 8 : 4;
        n->numbers = static_cast<uint32_t*>(std::malloc(per * count));
        if (!n->numbers) {
            freeTagRecord(n);
            return nullptr;
        }
        std::memcpy(n->numbers, numbers, per * count);
    }
    if (bytes) {
        n->bytes = static_cast<uint8_t*>(std::malloc(size_t(count) + 1));
        if (!n->bytes) {
            freeTagRecord(n);
            return nullptr;
        }
        std::memcpy(n->bytes, bytes, count);
        n->bytes[count] = 0;
    }
    linkNode(table, n);
    return n;
}

void destroyIfdTable(IfdTable* table) {
    if (!table) return;
    ExifTagNode* n = table->tags;
    while (n) {
        // Saved first because the node is gone after the next call.
        ExifTagNode* next = n->next;
        freeTagRecord(n);
        n = next;
    }
    std::free(table->thumbnail);
    std::free(table);
}

// Invalidates the tables and the nodes found in them. Null is accepted, and the result is 0 in
// each case.
int releaseIfdTableArray(IfdTableArray* array) {
    for (IfdTableArray* p = array; p && *p; ++p) destroyIfdTable(*p);
    std::free(array);
    return 0;
}

// Returns a string constant, not null, so it can be printed directly and must not be freed.
const char* exifTagName(uint32_t kind, uint16_t tagId) {
    const char* name = nullptr;
    if (kind >= EXIF_IFD_0TH && kind <= EXIF_IFD_EXIF)
        name = lookupName(kMainNames, tagId);
    else if (kind == EXIF_IFD_GPS)
        name = lookupName(kGpsNames, tagId);
    else if (kind == EXIF_IFD_INTEROP)
        name = lookupName(kInteropNames, tagId);
    return name ? name : "(unknown)";
}

// A null text prints to standard output instead. Otherwise *text must be null or a malloc block
// and may move, so pointers into the old text become invalid.
void appendText(char** text, const char* format, ...) {
    Listing out = openListing(text);
    va_list ap;
    va_start(ap, format);
    vput(&out, format, ap);
    va_end(ap);
}

void printIfdTable(const IfdTable* table, char** text) {
    if (!table) return;
    // One listing serves the whole table, so the existing text is measured once and not again for
    // each piece.
    Listing listing = openListing(text);
    Listing* out = &listing;
    const char* title = "";
    switch (table->kind) {
    case EXIF_IFD_0TH: title = "0TH"; break;
    case EXIF_IFD_1ST: title = "1ST"; break;
    case EXIF_IFD_EXIF: title = "EXIF"; break;
    case EXIF_IFD_GPS: title = "GPS"; break;
    case EXIF_IFD_INTEROP: title = "Interoperability"; break;
    default: break;
    }
    put(out, "\n{%s IFD}", title);
    if (g_tracing)
        put(out, " tags=%u\n", unsigned(table->tagCount));
    else
        put(out, "\n");
    int index = 0;
    for (const ExifTagNode* n = table->tags; n; n = n->next, ++index) {
        const char* name = exifTagName(table->kind, n->tag);
        if (g_tracing) {
            put(out, "tag[%02d] 0x%04X %s\n", index, unsigned(n->tag), name);
            put(out, "\ttype=%u count=%u ", unsigned(n->type), n->count);
            put(out, "val=");
        } else {
            put(out, " - %s: ", name[0] ? name : "(unknown)");
        }
        printNodeValue(n, out);
        put(out, "\n");
    }
}

void printIfdTableToStdout(const IfdTable* table) { printIfdTable(table, nullptr); }

void printAllIfdTables(IfdTableArray* array) {
    for (IfdTableArray* p = array; p && *p; ++p) printIfdTable(*p, nullptr);
}

void printIfdTableToText(const IfdTable* table, char** text) {
    // The old value of *text is overwritten without being freed, so the caller must not pass its
    // only pointer to a block. The new text is the caller's to free, and stays null for a null
    // table.
    if (!text) return;
    *text = nullptr;
    printIfdTable(table, text);
}

// Returns a malloc copy for the caller to free, independent of the array. On failure *size is not
// written and *result distinguishes bad arguments, no thumbnail and lack of memory.
uint8_t* copyThumbnailData(IfdTableArray* array, uint32_t* size, int* result) {
    int dummy = 0;
    if (!result) result = &dummy;
    if (!array || !size) {
        *result = EXIF_ERR_ARGUMENT;
        return nullptr;
    }
    IfdTable* t = ifdTableOfKind(array, EXIF_IFD_1ST);
    if (!t || !t->thumbnail) {
        *result = EXIF_ERR_NO_TABLE;
        return nullptr;
    }
    const uint32_t length = pointerValue(t, EXIF_TAG_THUMB_LENGTH);
    if (length == 0) {
        *result = EXIF_ERR_NO_TABLE;
        return nullptr;
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) {
        *result = EXIF_ERR_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(copy, t->thumbnail, length);
    *size = length;
    *result = 0;
    return copy;
}
