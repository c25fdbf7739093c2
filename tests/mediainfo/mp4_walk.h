// A small MP4 reader of the tests' own, separate from the box tree under
// test: lists tracks with their handler, "uuid" children and chunk offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mp4walk {

// Offset and size cover the whole trak box, header included. The chunk offsets hold the entries in
// file order, widened to 64 bits for both kinds of offset box.
struct Track {
    std::string handler;
    int64_t offset = 0;  // of the trak box
    int64_t size = 0;
    int uuidCount = 0;
    std::vector<std::string> uuidPayloads;  // content of each uuid child
    std::string offsetBox;                  // "stco" or "co64"
    int64_t entriesAt = 0;                  // file position of the first entry
    std::vector<uint64_t> chunkOffsets;
};

struct Top {
    std::string name;
    int64_t offset = 0;
    int64_t size = 0;
};

// When ok is false the lists may still hold what was read before the walk stopped, so ok has to be
// checked first.
struct File {
    bool ok = false;
    std::vector<Top> top;
    std::vector<Track> tracks;
};

// Reads n bytes with the highest first: 00 00 01 02 gives 258. The caller has to keep p + n within
// the data.
inline uint64_t be(const std::string& d, size_t p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(d[p + i]);
    return v;
}

namespace detail {
// cur points into f->tracks, whose growth can move its elements. It is therefore taken after the
// push_back and cleared once that trak has been walked.
struct Walker {
    const std::string& d;
    File* f;
    Track* cur = nullptr;
    bool bad = false;

    void walk(size_t start, size_t end, int depth) {
        size_t pos = start;
        while (pos + 8 <= end && !bad) {
            // The size counts the header too. The value 1 means that the real size follows the
            // name in 8 bytes, which makes the header 16 bytes long.
            uint64_t size = be(d, pos, 4);
            size_t head = 8;
            if (size == 1) {
                if (pos + 16 > end) { bad = true; return; }
                size = be(d, pos + 8, 8);
                head = 16;
            }
            // A size below the header, 0 included, would keep pos from moving past it. Comparing
            // with end - pos avoids a sum that could wrap for a 64-bit size.
            if (size < head || size > end - pos) { bad = true; return; }
            const std::string name = d.substr(pos + 4, 4);
            if (depth == 0) f->top.push_back({name, int64_t(pos), int64_t(size)});
            if (name == "trak") {
                f->tracks.push_back(Track());
                cur = &f->tracks.back();
                cur->offset = int64_t(pos);
                cur->size = int64_t(size);
                walk(pos + head, pos + size, depth + 1);
                cur = nullptr;
            } else if (name == "moov" || name == "mdia" || name == "minf" || name == "stbl") {
                walk(pos + head, pos + size, depth + 1);
            } else if (cur && name == "hdlr" && size >= head + 12) {
                // Eight bytes of version, flags and a reserved field come before the 4-letter
                // handler, hence the 12 bytes asked for above.
                cur->handler = d.substr(pos + head + 8, 4);
            } else if (cur && name == "uuid" && depth == 2) {
                // Depth 2 means a direct child of a trak inside moov; uuid boxes elsewhere are not
                // counted.
                cur->uuidCount++;
                cur->uuidPayloads.push_back(d.substr(pos + head, size - head));
            } else if (cur && (name == "stco" || name == "co64")) {
                const int w = name == "stco" ? 4 : 8;
                const uint64_t n = be(d, pos + head + 4, 4);
                // The count has 32 bits and an entry at most 8 bytes, so the product cannot wrap
                // in 64 bits.
                if (head + 8 + n * w > size) { bad = true; return; }
                cur->offsetBox = name;
                cur->entriesAt = int64_t(pos + head + 8);
                for (uint64_t i = 0; i < n; ++i) cur->chunkOffsets.push_back(be(d, pos + head + 8 + i * w, w));
            }
            pos += size;
        }
        // Fewer than 8 bytes left over are tolerated inside a container but make the file bad at
        // the top level.
        if (pos != end && depth == 0) bad = true;
    }
};
}  // namespace detail

inline File parse(const std::string& data) {
    File f;
    detail::Walker w{data, &f};
    w.walk(0, data.size(), 0);
    // Empty data never enters the loop and sets no error, so the top list has to be checked as
    // well.
    f.ok = !w.bad && !f.top.empty();
    return f;
}

}  // namespace mp4walk
