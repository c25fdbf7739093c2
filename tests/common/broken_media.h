// Damaged copies of an MP4 clip, made at test time: the clip with its index
// moved to the front and then cut short, and the clip whose index points at
// the wrong bytes (index and data swapped after the index was moved).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace kvtest {

struct Mp4Box {
    std::string type;
    size_t offset;
    size_t size;
};

// The top-level boxes of an MP4 file's bytes; empty when they do not add up.
inline std::vector<Mp4Box> topLevelBoxes(const std::string& bytes) {
    std::vector<Mp4Box> boxes;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        uint64_t size = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | p[i];
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (size < 8 || at + size > bytes.size()) return {};
        boxes.push_back({bytes.substr(at + 4, 4), at, size_t(size)});
        at += size_t(size);
    }
    return at == bytes.size() ? boxes : std::vector<Mp4Box>{};
}

// Copies `clip` with its index in front of the data into `out`.
inline bool frontIndexCopy(const std::string& clip, const std::string& out) {
    return run("ffmpeg -hide_banner -loglevel error -y -i " + shellQuote(clip) +
               " -c copy -movflags +faststart " + shellQuote(out)) == 0;
}

// The front-index copy of `clip` cut after `fraction` of its bytes.
inline bool cutFrontIndexCopy(const std::string& clip, double fraction, const std::string& out) {
    if (!frontIndexCopy(clip, out + ".whole.mp4")) return false;
    const std::string bytes = readFile(out + ".whole.mp4");
    std::vector<Mp4Box> boxes = topLevelBoxes(bytes);
    if (boxes.size() < 2) return false;
    // The index must come first, or the cut would take it away.
    bool indexFirst = false;
    for (const Mp4Box& b : boxes) {
        if (b.type == "moov") indexFirst = true;
        if (b.type == "mdat") break;
    }
    if (!indexFirst) return false;
    return writeFile(out, bytes.substr(0, size_t(double(bytes.size()) * fraction)));
}

// The front-index copy of `clip` with its index moved back behind the data,
// its offsets left as they were: every offset now points at the wrong bytes.
inline bool swappedIndexCopy(const std::string& clip, const std::string& out) {
    if (!frontIndexCopy(clip, out + ".front.mp4")) return false;
    const std::string bytes = readFile(out + ".front.mp4");
    std::string head, index, rest;
    for (const Mp4Box& b : topLevelBoxes(bytes)) {
        const std::string box = bytes.substr(b.offset, b.size);
        if (b.type == "ftyp")
            head += box;
        else if (b.type == "moov")
            index = box;
        else
            rest += box;
    }
    if (head.empty() || index.empty() || rest.empty()) return false;
    return writeFile(out, head + rest + index);
}

}  // namespace kvtest
