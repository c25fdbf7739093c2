/*
 * Reads camera settings and GPS position from the EXIF block of a JPEG held in memory. parseJpeg
 * clears the fields, finds the segment and passes its body to parseExifSegment, which learns the
 * byte order and then walks the first image directory, the Exif directory and the GPS directory.
 * For the first two, decodeEntry locates and bounds-checks an entry's values and keep stores the
 * known tags; readGps does both jobs for the third. The byte order is shared state that each
 * multi-byte read of the body relies on.
 */
#include "parvalo/ExifReader.h"

#include "base/ByteOrder.h"

#include <cstring>

namespace parvalo {

// All positions and lengths are 64-bit so that offsets read from the file
// (up to 2^32 - 1, plus counts times 12) can never wrap.
struct ExifReader::Entry {
    uint16_t tag = 0;
    uint16_t format = 0;
    uint32_t count = 0;
    // The entry's last four bytes read as one number: an offset from the TIFF header when the
    // values need more than four bytes, otherwise the bytes of the values themselves.
    uint32_t valueField = 0;
    const unsigned char* data = nullptr;  // the values, inside the body
    uint64_t bytes = 0;                   // their total size
};

namespace {

// These numbers are stored in the file, so they cannot be renumbered. A type left out here has
// size 0 in formatSize, and decodeEntry then skips its entries.
enum Format {
    FMT_BYTE = 1,
    FMT_ASCII = 2,
    FMT_SHORT = 3,
    FMT_LONG = 4,
    FMT_RATIONAL = 5,
    FMT_UNDEFINED = 7,
    FMT_SLONG = 9,
    FMT_SRATIONAL = 10,
};

uint64_t formatSize(uint16_t format)
{
    switch (format) {
    case FMT_BYTE:
    case FMT_ASCII:
    case FMT_UNDEFINED:
        return 1;
    case FMT_SHORT:
        return 2;
    case FMT_LONG:
    case FMT_SLONG:
        return 4;
    case FMT_RATIONAL:
    case FMT_SRATIONAL:
        return 8;
    default:
        return 0;
    }
}

// Cuts a single closing NUL, which the count usually includes: the four bytes "abc\0" give "abc".
// NULs further inside stay in the string, and a count of 0 gives an empty one.
std::string asciiValue(const unsigned char* data, uint32_t count)
{
    std::string s(reinterpret_cast<const char*>(data), count);
    if (!s.empty() && s.back() == '\0') {
        s.pop_back();
    }
    return s;
}

}  // namespace

ExifReader::ExifReader()
{
    clearExif();
}

// Zero, an empty string or '?' stands for "not found", so a caller cannot tell a missing number
// from a stored 0.
void ExifReader::clearExif()
{
    littleEndian = false;
    bitsPerSample = 0;
    imageDescription.clear();
    make.clear();
    model.clear();
    orientation = 0;
    software.clear();
    dateTime.clear();
    copyright.clear();
    exposureTime = 0;
    fNumber = 0;
    isoSpeedRatings = 0;
    dateTimeOriginal.clear();
    dateTimeDigitized.clear();
    shutterSpeedValue = 0;
    exposureBiasValue = 0;
    subjectDistance = 0;
    meteringMode = 0;
    flashUsed = false;
    focalLength = 0;
    subSecTimeOriginal.clear();
    imageWidth = 0;
    imageHeight = 0;
    focalPlaneXResolution = 0;
    focalPlaneYResolution = 0;
    focalLengthIn35mm = 0;
    bodySerialNumber.clear();
    lensMinFocalLength = 0;
    lensMaxFocalLength = 0;
    lensMinFNumber = 0;
    lensMaxFNumber = 0;
    lensMake.clear();
    lensModel.clear();
    gpsLatitude = 0;
    gpsLongitude = 0;
    gpsAltitude = 0;
    gpsDOP = 0;
    gpsAltitudeRef = 0;
    latDegrees = latMinutes = latSeconds = 0;
    latDirection = '?';
    lonDegrees = lonMinutes = lonSeconds = 0;
    lonDirection = '?';
}

// Checks no bounds: the caller must know that two bytes are readable here, and four in get32.
uint16_t ExifReader::get16(const unsigned char* p) const
{
    return byteorder::read16(p, !littleEndian);
}

uint32_t ExifReader::get32(const unsigned char* p) const
{
    return byteorder::read32(p, !littleEndian);
}

double ExifReader::rational(const unsigned char* p) const
{
    const double num = get32(p);
    const double den = get32(p + 4);
    // The denominator is a whole number, so this catches exactly 0 and avoids the division. The
    // pair 1 and 250 gives 0.004.
    if (den < 1e-20) {
        return 0.0;
    }
    return num / den;
}

int ExifReader::parseJpeg(const unsigned char* buf, size_t size)
{
    if (!buf || size < 4 || buf[0] != 0xFF || buf[1] != 0xD8) {
        return EXIF_NOT_JPEG;
    }
    clearExif();

    // Plain byte scan for the APP1 marker pair. Cameras often put an XMP
    // APP1 before the EXIF one, so the first pair whose body carries the
    // EXIF header wins; without one the first pair is taken as it is.
    static const unsigned char kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    // Both positions use size to mean "not found", which no marker position can equal.
    uint64_t first = size;
    uint64_t i = size;
    for (uint64_t p = 0; p + 1 < size; ++p) {
        if (buf[p] != 0xFF || buf[p + 1] != 0xE1) {
            continue;
        }
        if (first == size) {
            first = p;
        }
        // Two marker bytes and two length bytes come before the body, so the header is looked for
        // at p + 4 and ends at p + 10.
        if (p + 10 <= size && std::memcmp(buf + p + 4, kHeader, 6) == 0) {
            i = p;
            break;
        }
    }
    if (i == size) {
        // With no marker at all, size - 1 makes the next check return EXIF_NO_EXIF. A fallback to
        // the first pair gets the same answer from the header test in parseExifSegment, provided
        // its length passes.
        i = (first == size) ? size - 1 : first;
    }
    if (static_cast<uint64_t>(size) < i + 4) {
        return EXIF_NO_EXIF;
    }
    // JPEG lengths are big-endian whatever the byte order inside the EXIF body. The length counts
    // its own two bytes but not the marker, so the segment ends at i + 2 + len.
    const uint64_t len = (static_cast<uint64_t>(buf[i + 2]) << 8) | buf[i + 3];
    // The least useful length is 16: 2 for the length itself, 6 for the EXIF header and 8 for the
    // TIFF header.
    if (static_cast<uint64_t>(size) < i + len + 2 || len < 16) {
        return EXIF_CORRUPT;
    }
    // The rest of the file: offsets past the segment are tolerated.
    return parseExifSegment(buf + i + 4, static_cast<size_t>(size - (i + 4)));
}

// Expects the body to start at the EXIF header. It does not clear the fields, which parseJpeg does
// beforehand. If a later directory proves corrupt, the values already read from earlier ones stay
// set.
int ExifReader::parseExifSegment(const unsigned char* body, size_t size)
{
    static const unsigned char kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!body || size < 6 || std::memcmp(body, kHeader, 6) != 0) {
        return EXIF_NO_EXIF;
    }
    const uint64_t len = size;
    if (len < 14) {
        return EXIF_CORRUPT;
    }
    if (body[6] == 'I' && body[7] == 'I') {
        littleEndian = true;
    } else if (body[6] == 'M' && body[7] == 'M') {
        littleEndian = false;
    } else {
        return EXIF_UNKNOWN_BYTE_ORDER;
    }
    // The TIFF magic number also confirms the byte order: read the wrong way round, 42 would come
    // out as 10752.
    if (get16(body + 8) != 42) {
        return EXIF_CORRUPT;
    }

    // First image directory; TIFF offset o is body position o + 6.
    const uint64_t o = get32(body + 10);
    if (!(o + 6 < len && o + 8 <= len)) {
        return EXIF_CORRUPT;
    }
    const uint64_t n = get16(body + o + 6);
    // The directory holds a 2-byte count at o + 6, n entries of 12 bytes and a 4-byte link to the
    // next directory, so it ends at o + 12 + 12n. With o = 8 and n = 3 the body needs at least 56
    // bytes.
    if (o + 12 + 12 * n > len) {
        return EXIF_CORRUPT;
    }
    // A position equal to len means "no such directory", because the range tests below then fail.
    // keep replaces it when the first directory holds the pointer tag.
    uint64_t exifPos = len;
    uint64_t gpsPos = len;
    for (uint64_t k = 0; k < n; ++k) {
        Entry e;
        // An entry with an unknown type or with values outside the body is passed over, and the
        // rest are still read.
        if (decodeEntry(body, len, o + 8 + 12 * k, e)) {
            keep(e, DIR_FIRST, exifPos, gpsPos);
        }
    }

    // Exif directory.
    if (len >= exifPos + 4) {
        const uint64_t count = get16(body + exifPos);
        // A position too close to the end merely skips this directory, but a count that runs past
        // the body fails the whole parse.
        if (exifPos + 6 + 12 * count > len) {
            return EXIF_CORRUPT;
        }
        // keep wants both positions but writes them only for the first directory, so these two
        // merely fill the parameters.
        uint64_t unusedExif = len;
        uint64_t unusedGps = len;
        for (uint64_t k = 0; k < count; ++k) {
            Entry e;
            if (decodeEntry(body, len, exifPos + 2 + 12 * k, e)) {
                keep(e, DIR_EXIF, unusedExif, unusedGps);
            }
        }
    }

    // GPS directory.
    if (len < gpsPos + 4) {
        // A file without a GPS directory is normal, so what was read so far counts as success.
        return EXIF_OK;
    }
    const uint64_t count = get16(body + gpsPos);
    if (gpsPos + 6 + 12 * count > len) {
        return EXIF_CORRUPT;
    }
    if (count == 0) {
        return EXIF_OK;
    }
    for (uint64_t k = 0; k < count; ++k) {
        readGps(body, len, gpsPos + 2 + 12 * k);
    }
    // The direction letters may come before or after their values.
    if (latDirection == 'S') {
        gpsLatitude = -gpsLatitude;
    }
    if (lonDirection == 'W') {
        gpsLongitude = -gpsLongitude;
    }
    // Altitude is stored as a positive number, with reference 1 marking a height below sea level.
    if (gpsAltitudeRef == 1) {
        gpsAltitude = -gpsAltitude;
    }
    return EXIF_OK;
}

bool ExifReader::decodeEntry(const unsigned char* body, uint64_t size, uint64_t at, Entry& e) const
{
    if (at + 12 > size) {
        return false;
    }
    const unsigned char* p = body + at;
    e.tag = get16(p);
    e.format = get16(p + 2);
    e.count = get32(p + 4);
    e.valueField = get32(p + 8);
    const uint64_t unit = formatSize(e.format);
    if (unit == 0) {
        return false;
    }
    e.bytes = unit * e.count;
    // Values of up to four bytes sit in the entry itself: two shorts fit there, while three take 6
    // bytes and are found through the offset.
    if (e.bytes <= 4) {
        e.data = p + 8;
        return true;
    }
    // File offsets count from the TIFF header, which starts 6 bytes into the body.
    const uint64_t off = static_cast<uint64_t>(e.valueField) + 6;
    if (off + e.bytes > size) {
        return false;
    }
    e.data = body + off;
    return true;
}

// Stores an entry from decodeEntry in the field for its tag. Tags are looked up per directory, so
// one that turns up in the wrong directory is ignored.
void ExifReader::keep(const Entry& e, Dir dir, uint64_t& exifPos, uint64_t& gpsPos)
{
    // These tests cover both type and length, so each read below stays inside the entry's values.
    // An entry of another type leaves its field as it was.
    const bool isAscii = e.format == FMT_ASCII;
    const bool isShort = e.format == FMT_SHORT && e.count >= 1;
    const bool isLong = e.format == FMT_LONG && e.bytes >= 4;
    const bool isRational = e.format == FMT_RATIONAL && e.bytes >= 8;

    if (dir == DIR_FIRST) {
        switch (e.tag) {
        case 0x0102:
            if (isShort) bitsPerSample = get16(e.data);
            break;
        case 0x010E:
            if (isAscii) imageDescription = asciiValue(e.data, e.count);
            break;
        case 0x010F:
            if (isAscii) make = asciiValue(e.data, e.count);
            break;
        case 0x0110:
            if (isAscii) model = asciiValue(e.data, e.count);
            break;
        case 0x0112:
            if (isShort) orientation = get16(e.data);
            break;
        case 0x0131:
            if (isAscii) software = asciiValue(e.data, e.count);
            break;
        case 0x0132:
            if (isAscii) dateTime = asciiValue(e.data, e.count);
            break;
        case 0x8298:
            if (isAscii) copyright = asciiValue(e.data, e.count);
            break;
        case 0x8769:
        case 0x8825: {
            // A short fills only the first two bytes of the value field. In a big-endian file, 200
            // stored that way with zeros after it would read as 13107200 if taken as 32 bits.
            const uint64_t value = isShort ? get16(e.data) : e.valueField;
            (e.tag == 0x8769 ? exifPos : gpsPos) = value + 6;
            break;
        }
        default:
            break;
        }
        return;
    }

    switch (e.tag) {
    case 0x829A:
        if (isRational) exposureTime = rational(e.data);
        break;
    case 0x829D:
        if (isRational) fNumber = rational(e.data);
        break;
    case 0x8827:
        if (isShort) isoSpeedRatings = get16(e.data);
        break;
    case 0x9003:
        if (isAscii) dateTimeOriginal = asciiValue(e.data, e.count);
        break;
    case 0x9004:
        if (isAscii) dateTimeDigitized = asciiValue(e.data, e.count);
        break;
    case 0x9201:
        if (isRational) shutterSpeedValue = rational(e.data);
        break;
    case 0x9204:
        if (isRational) exposureBiasValue = rational(e.data);
        break;
    case 0x9206:
        if (isRational) subjectDistance = rational(e.data);
        break;
    case 0x9207:
        if (isShort) meteringMode = get16(e.data);
        break;
    case 0x9209:
        if (isShort) flashUsed = e.valueField != 0;
        break;
    case 0x920A:
        if (isRational) focalLength = rational(e.data);
        break;
    case 0x9291:
        if (isAscii) subSecTimeOriginal = asciiValue(e.data, e.count);
        break;
    case 0xA002:
        // Writers may store image dimensions as either long or short, so both are accepted here
        // and for the height.
        if (isLong) imageWidth = get32(e.data);
        else if (isShort) imageWidth = get16(e.data);
        break;
    case 0xA003:
        if (isLong) imageHeight = get32(e.data);
        else if (isShort) imageHeight = get16(e.data);
        break;
    case 0xA20E:
        if (isRational) focalPlaneXResolution = rational(e.data);
        break;
    case 0xA20F:
        if (isRational) focalPlaneYResolution = rational(e.data);
        break;
    case 0xA405:
        if (isShort) focalLengthIn35mm = get16(e.data);
        break;
    case 0xA431:
        if (isAscii) bodySerialNumber = asciiValue(e.data, e.count);
        break;
    case 0xA432:
        if (isRational) {
            double* const slots[4] = {&lensMinFocalLength, &lensMaxFocalLength, &lensMinFNumber,
                                      &lensMaxFNumber};
            // The tag lists shortest and longest focal length, then the lowest f-number at each. A
            // shorter list fills only the first slots, and extra values are ignored.
            for (uint64_t r = 0; r < 4 && r < e.count; ++r) {
                *slots[r] = rational(e.data + 8 * r);
            }
        }
        break;
    case 0xA433:
        if (isAscii) lensMake = asciiValue(e.data, e.count);
        break;
    case 0xA434:
        if (isAscii) lensModel = asciiValue(e.data, e.count);
        break;
    default:
        break;
    }
}

// Works on the raw entry without decodeEntry, so it makes its own range checks. Signs are left to
// parseExifSegment, which applies them after the last entry.
void ExifReader::readGps(const unsigned char* body, uint64_t size, uint64_t at)
{
    if (at + 12 > size) {
        return;
    }
    const unsigned char* p = body + at;
    const uint16_t tag = get16(p);
    const uint16_t format = get16(p + 2);
    const uint32_t count = get32(p + 4);
    const uint64_t off = static_cast<uint64_t>(get32(p + 8)) + 6;
    const bool rationalFormat = format == FMT_RATIONAL || format == FMT_SRATIONAL;

    switch (tag) {
    case 1:
        // The direction letter fits in the value field, so it is read in place; a NUL there counts
        // as unknown.
        latDirection = p[8] ? static_cast<char>(p[8]) : '?';
        break;
    case 3:
        lonDirection = p[8] ? static_cast<char>(p[8]) : '?';
        break;
    case 5:
        gpsAltitudeRef = p[8];
        break;
    case 2:
    case 4:
        // Degrees, minutes and seconds are three rationals of 8 bytes each, hence 24 bytes. With
        // any other count the coordinate is left alone.
        if (rationalFormat && count == 3 && off + 24 <= size) {
            const double deg = rational(body + off);
            const double min = rational(body + off + 8);
            const double sec = rational(body + off + 16);
            // For example, 48 degrees, 30 minutes and 36 seconds give 48 + 0.5 + 0.01 = 48.51.
            const double decimal = deg + min / 60.0 + sec / 3600.0;
            if (tag == 2) {
                latDegrees = deg;
                latMinutes = min;
                latSeconds = sec;
                gpsLatitude = decimal;
            } else {
                lonDegrees = deg;
                lonMinutes = min;
                lonSeconds = sec;
                gpsLongitude = decimal;
            }
        }
        break;
    case 6:
    case 11:
        // Only the first rational is used, so 8 bytes must be in range however large the count is.
        if (rationalFormat && count >= 1 && off + 8 <= size) {
            (tag == 6 ? gpsAltitude : gpsDOP) = rational(body + off);
        }
        break;
    default:
        break;
    }
}

}  // namespace parvalo
