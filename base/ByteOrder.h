// 16- and 32-bit values stored in either byte order, as TIFF/Exif data and
// MP4 boxes hold them. Header-only, so that libparvalo.so reads its EXIF
// with the same code without linking the media-info library.
#pragma once

#include <cstdint>

namespace byteorder {

inline uint16_t read16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t read32(const uint8_t* p, bool bigEndian) {
    if (bigEndian)
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

}  // namespace byteorder
