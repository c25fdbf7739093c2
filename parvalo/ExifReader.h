// EXIF reader for JPEG photos: finds the APP1 segment, walks the first image
// directory, the Exif directory and the GPS directory and keeps a fixed set
// of tags. Works only inside the buffer it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace parvalo {

enum ExifCode {
    EXIF_OK = 0,
    EXIF_NOT_JPEG = 1982,
    EXIF_NO_EXIF = 1983,
    EXIF_UNKNOWN_BYTE_ORDER = 1984,
    EXIF_CORRUPT = 1985,
};

class ExifReader {
public:
    ExifReader();

    // A whole JPEG file image; 0 or an ExifCode.
    int parseJpeg(const unsigned char* buf, size_t size);
    // An APP1 body from its "Exif\0\0" header on; 0 or an ExifCode.
    int parseExifSegment(const unsigned char* body, size_t size);
    void clearExif();

    bool littleEndian;

    // First image directory.
    uint16_t bitsPerSample;
    std::string imageDescription;
    std::string make;
    std::string model;
    uint16_t orientation;
    std::string software;
    std::string dateTime;
    std::string copyright;

    // Exif directory.
    double exposureTime;
    double fNumber;
    uint16_t isoSpeedRatings;
    std::string dateTimeOriginal;
    std::string dateTimeDigitized;
    double shutterSpeedValue;
    double exposureBiasValue;
    double subjectDistance;
    uint16_t meteringMode;
    bool flashUsed;
    double focalLength;
    std::string subSecTimeOriginal;
    uint32_t imageWidth;   // PixelXDimension
    uint32_t imageHeight;  // PixelYDimension
    double focalPlaneXResolution;
    double focalPlaneYResolution;
    uint16_t focalLengthIn35mm;
    std::string bodySerialNumber;
    double lensMinFocalLength;
    double lensMaxFocalLength;
    double lensMinFNumber;
    double lensMaxFNumber;
    std::string lensMake;
    std::string lensModel;

    // GPS directory.
    double gpsLatitude;
    double gpsLongitude;
    double gpsAltitude;
    double gpsDOP;
    unsigned char gpsAltitudeRef;
    double latDegrees, latMinutes, latSeconds;
    char latDirection;
    double lonDegrees, lonMinutes, lonSeconds;
    char lonDirection;

private:
    struct Entry;
    enum Dir { DIR_FIRST, DIR_EXIF };

    uint16_t get16(const unsigned char* p) const;
    uint32_t get32(const unsigned char* p) const;
    double rational(const unsigned char* p) const;
    bool decodeEntry(const unsigned char* body, uint64_t size, uint64_t at, Entry& e) const;
    void keep(const Entry& e, Dir dir, uint64_t& exifPos, uint64_t& gpsPos);
    void readGps(const unsigned char* body, uint64_t size, uint64_t at);
};

}  // namespace parvalo
