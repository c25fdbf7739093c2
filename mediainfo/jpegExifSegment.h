// Inside the jpegExif library: the walk over a JPEG's APPn segments and the
// state of one read or rewrite of its Exif segment. Shared by the reading
// and the writing half; not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace jpegexif {

constexpr uint16_t kMarkerDqt = 0xFFDB;
constexpr uint16_t kMarkerApp1 = 0xFFE1;
constexpr uint16_t kOrderLittle = 0x4949;  // "II"
constexpr uint16_t kOrderBig = 0x4D4D;     // "MM"
constexpr uint16_t kTiffMagic = 42;
// Marker, length and the 6-byte identifier stand before the TIFF data.
constexpr uint32_t kTiffStartInSegment = 10;
constexpr uint32_t kHeaderImageSize = 18;
// "Exif" and its terminating zero.
constexpr const char* kExifIdentifier = "Exif";
constexpr size_t kExifIdentifierLength = 5;

struct ExifHeaderImage {
    uint16_t marker;
    uint16_t length;
    char identifier[6];
    uint16_t byteOrder;
    uint16_t magic;
    uint32_t firstIfdOffset;
};

// State of one read or rewrite: where the segment lies and its TIFF data in memory.
struct ParseContext {
    long segmentStart;   // file position of the Exif APP1 marker, 0 when none
    long dqtPosition;    // first DQT marker met before any Exif segment, else 0
    long walkEnd;        // first marker after the APPn segments, when the walk got there
    ExifHeaderImage header;
    uint8_t* tiff;       // the segment's TIFF data (from the byte-order mark)
    uint64_t tiffSize;   // bytes of TIFF data held in the segment
    uint64_t dataLeft;   // bytes entries may still copy out of the TIFF data
    bool bigEndian;
    bool cut;            // the file ends inside the segment
};

// Walks the APPn segments right after SOI. Returns the file position of the
// APP1 segment whose data begins with the identifier (any length), 0 when
// none, or an error code. Stores the first DQT marker's position when the
// walk meets it, and in walkEnd (optional) the position of the marker that
// ended the walk.
long findAppSegment(FILE* f, const char* identifier, size_t idLength, long* dqtPosition, long* walkEnd = nullptr);

// Reads and checks the segment head, then loads the whole TIFF data of the
// segment into c->tiff (the caller frees it). 1 when ready, 0 when there is
// no Exif segment, else an error code.
int openExifSegment(FILE* f, ParseContext* c);

}  // namespace jpegexif
