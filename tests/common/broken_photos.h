// Damaged copies of a good baseline JPEG, made at test time: its frame header
// claiming a 0 x 0 picture, the file cut short before its picture data, and a
// quantisation table with an impossible precision.
#pragma once

#include <string>
#include <vector>

namespace kvtest {

struct BrokenPhoto {
    std::string name;
    std::string bytes;  // empty when the source is not a baseline JPEG
};

// Offset of the first marker 0xFF `code` in a JPEG's bytes, or npos.
inline size_t jpegMarker(const std::string& jpeg, unsigned char code) {
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == code) return i;
    return std::string::npos;
}

inline std::vector<BrokenPhoto> brokenPhotos(const std::string& jpeg) {
    const size_t sof = jpegMarker(jpeg, 0xC0);
    const size_t dqt = jpegMarker(jpeg, 0xDB);
    if (sof == std::string::npos || dqt == std::string::npos || sof + 9 > jpeg.size()) return {};
    std::vector<BrokenPhoto> out;
    std::string zeroSize = jpeg;
    zeroSize.replace(sof + 5, 4, std::string(4, '\0'));  // height and width
    out.push_back({"SOF 0x0", zeroSize});
    out.push_back({"cut short", jpeg.substr(0, sof + 4)});
    std::string badTable = jpeg;
    badTable[dqt + 4] = '\xF0';  // precision 15
    out.push_back({"damaged header", badTable});
    return out;
}

}  // namespace kvtest
