// Damaged copies of an MP4 clip, made at test time: the clip with its index
// moved to the front and then cut short, the clip whose index points at
// the wrong bytes (index and data swapped after the index was moved), the
// clip with one sound sample whose size reads about 512 MB (a one-byte edit
// of its size table), and the clip with one picture chunk placed past the
// end of the file.
#pragma once

#include <cstdint>
#include <initializer_list>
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

namespace brokenmp4 {

inline uint32_t read32(const std::string& b, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void write32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}

// The boxes of `type` directly inside [begin, end): {offset, header, size}.
struct Box {
    size_t offset, header, size;
};

inline std::vector<Box> children(const std::string& b, size_t begin, size_t end, const char* type)
{
    std::vector<Box> found;
    size_t at = begin;
    while (at + 8 <= end) {
        uint64_t size = read32(b, at);
        size_t header = 8;
        if (size == 1 && at + 16 <= end) {
            size = (uint64_t(read32(b, at + 8)) << 32) | read32(b, at + 12);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end) break;
        if (b.compare(at + 4, 4, type) == 0) found.push_back({at, header, size_t(size)});
        at += size_t(size);
    }
    return found;
}

// The first box along `path` inside `outer`; size 0 when there is none.
inline Box descend(const std::string& b, Box outer, std::initializer_list<const char*> path)
{
    for (const char* type : path) {
        const std::vector<Box> inner = children(b, outer.offset + outer.header, outer.offset + outer.size, type);
        if (inner.empty()) return {0, 0, 0};
        outer = inner.front();
    }
    return outer;
}

// The sample table of the first track whose handler is `handler` ("soun",
// "vide"); size 0 when there is none.
inline Box sampleTable(const std::string& b, const char* handler)
{
    for (const Box& moov : children(b, 0, b.size(), "moov")) {
        for (const Box& trak : children(b, moov.offset + moov.header, moov.offset + moov.size, "trak")) {
            const Box hdlr = descend(b, trak, {"mdia", "hdlr"});
            // version and flags, pre-defined, then the handler type
            if (hdlr.size >= hdlr.header + 12 && b.compare(hdlr.offset + hdlr.header + 8, 4, handler) == 0)
                return descend(b, trak, {"mdia", "minf", "stbl"});
        }
    }
    return {0, 0, 0};
}

}  // namespace brokenmp4

// `clip` with the size of its sound sample `sample` made to read about
// 512 MB by one byte: FFmpeg fails that sample with "out of memory" on
// every read and never moves past it.
inline bool hugeSoundSampleCopy(const std::string& clip, int sample, const std::string& out)
{
    std::string b = readFile(clip);
    const brokenmp4::Box stbl = brokenmp4::sampleTable(b, "soun");
    const brokenmp4::Box stsz = stbl.size ? brokenmp4::descend(b, stbl, {"stsz"}) : stbl;
    if (!stsz.size) return false;
    const size_t body = stsz.offset + stsz.header;  // version and flags, common size, count
    if (brokenmp4::read32(b, body + 4) != 0 || brokenmp4::read32(b, body + 8) <= uint32_t(sample)) return false;
    b[body + 12 + 4 * size_t(sample)] = 0x20;
    return writeFile(out, b);
}

// `clip` with the picture chunk `fraction` of the way through its chunk
// table moved past the end of the file: reading stops there as at the end
// of the file, far short of the clip's stated length.
inline bool pictureChunkPastEndCopy(const std::string& clip, double fraction, const std::string& out)
{
    std::string b = readFile(clip);
    const brokenmp4::Box stbl = brokenmp4::sampleTable(b, "vide");
    const brokenmp4::Box stco = stbl.size ? brokenmp4::descend(b, stbl, {"stco"}) : stbl;
    if (!stco.size) return false;
    const size_t body = stco.offset + stco.header;  // version and flags, count
    const uint32_t chunks = brokenmp4::read32(b, body + 4);
    const uint32_t chunk = uint32_t(double(chunks) * fraction);
    if (chunk >= chunks) return false;
    brokenmp4::write32(b, body + 8 + 4 * size_t(chunk), uint32_t(b.size() + (1u << 20)));
    return writeFile(out, b);
}

}  // namespace kvtest
