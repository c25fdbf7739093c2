// Builds Exif segments byte by byte for the tests, in either byte order, so
// that a case can place any tag, count or offset where it wants, and wraps
// them into small JPEG files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace exiftest {

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> payload;  // values already in the file's byte order
    bool forceValue = false;       // write `value` into the value field as it is
    uint32_t value = 0;
};

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : big_(bigEndian) {}

    void put16(std::vector<uint8_t>& v, uint16_t x) const {
        if (big_) {
            v.push_back(uint8_t(x >> 8));
            v.push_back(uint8_t(x));
        } else {
            v.push_back(uint8_t(x));
            v.push_back(uint8_t(x >> 8));
        }
    }
    void put32(std::vector<uint8_t>& v, uint32_t x) const {
        if (big_) {
            for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
        } else {
            for (int s = 0; s <= 24; s += 8) v.push_back(uint8_t(x >> s));
        }
    }

    Entry ascii(uint16_t tag, const std::string& text) const {
        Entry e{tag, 2, uint32_t(text.size() + 1), {}, false, 0};
        e.payload.assign(text.begin(), text.end());
        e.payload.push_back(0);
        return e;
    }
    Entry undefinedBytes(uint16_t tag, const std::string& data) const {
        Entry e{tag, 7, uint32_t(data.size()), {}, false, 0};
        e.payload.assign(data.begin(), data.end());
        return e;
    }
    Entry numbers(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) const {
        Entry e{tag, type, 0, {}, false, 0};
        const bool rational = type == 5 || type == 10;
        e.count = uint32_t(rational ? values.size() / 2 : values.size());
        for (uint32_t x : values) {
            if (type == 1 || type == 6)
                e.payload.push_back(uint8_t(x));
            else if (type == 3 || type == 8)
                put16(e.payload, uint16_t(x));
            else
                put32(e.payload, x);
        }
        return e;
    }
    Entry raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) const {
        Entry e{tag, type, count, {}, true, value};
        return e;
    }

    // Payloads in this builder's byte order, for entries whose count a case
    // sets itself.
    std::vector<uint8_t> u16(std::initializer_list<uint16_t> values) const {
        std::vector<uint8_t> b;
        for (uint16_t x : values) put16(b, x);
        return b;
    }
    std::vector<uint8_t> u32(std::initializer_list<uint32_t> values) const {
        std::vector<uint8_t> b;
        for (uint32_t x : values) put32(b, x);
        return b;
    }
    std::vector<uint8_t> rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> values) const {
        std::vector<uint8_t> b;
        for (const auto& x : values) {
            put32(b, x.first);
            put32(b, x.second);
        }
        return b;
    }

    // IFDs by kind (1 0th, 2 1st, 3 Exif, 4 GPS, 5 Interop). Pointer tags to
    // the Exif, GPS and Interop IFDs and the 0th IFD's next offset are added.
    std::map<int, std::vector<Entry>> ifds;
    uint32_t zerothOffset = 8;
    std::vector<uint8_t> thumbnail;  // placed in the data area, pointed at by the 1st IFD
    bool pointZerothNextTo1st = true;

    std::vector<uint8_t> build() const;
    // The 0th, Exif and GPS IFDs in one go; an empty list leaves its IFD out.
    std::vector<uint8_t> build(std::vector<Entry> zeroth, std::vector<Entry> exif, std::vector<Entry> gps) const {
        TiffBuilder b(*this);
        b.ifds.clear();
        b.ifds[1] = std::move(zeroth);
        if (!exif.empty()) b.ifds[3] = std::move(exif);
        if (!gps.empty()) b.ifds[4] = std::move(gps);
        return b.build();
    }

private:
    bool big_;
};

inline std::vector<uint8_t> TiffBuilder::build() const {
    auto ifdSize = [](size_t n) { return uint32_t(2 + 12 * n + 4); };
    std::map<int, std::vector<Entry>> all = ifds;
    if (!all.count(1)) all[1] = {};
    // Placeholders for the pointer tags, fixed up once offsets are known.
    if (all.count(3)) all[1].push_back(raw(0x8769, 4, 1, 0));
    if (all.count(4)) all[1].push_back(raw(0x8825, 4, 1, 0));
    if (all.count(5)) all[3].push_back(raw(0xA005, 4, 1, 0));
    if (!thumbnail.empty()) {
        all[2].push_back(raw(0x0201, 4, 1, 0));
        all[2].push_back(raw(0x0202, 4, 1, uint32_t(thumbnail.size())));
    }

    std::map<int, uint32_t> at;
    uint32_t pos = zerothOffset;
    const int order[] = {1, 3, 5, 4, 2};
    for (int k : order) {
        if (!all.count(k)) continue;
        at[k] = pos;
        pos += ifdSize(all[k].size());
    }
    uint32_t dataPos = pos;
    const uint32_t thumbAt = dataPos;
    dataPos += uint32_t(thumbnail.size());

    std::vector<uint8_t> out;
    out.push_back(big_ ? 'M' : 'I');
    out.push_back(big_ ? 'M' : 'I');
    put16(out, 42);
    put32(out, zerothOffset);
    out.resize(zerothOffset, 0);

    std::vector<uint8_t> data;
    for (int k : order) {
        if (!all.count(k)) continue;
        std::vector<Entry>& list = all[k];
        put16(out, uint16_t(list.size()));
        for (Entry& e : list) {
            if (e.tag == 0x8769 && e.forceValue && e.value == 0) e.value = at[3];
            if (e.tag == 0x8825 && e.forceValue && e.value == 0) e.value = at[4];
            if (e.tag == 0xA005 && e.forceValue && e.value == 0) e.value = at[5];
            if (e.tag == 0x0201 && e.forceValue && e.value == 0) e.value = thumbAt;
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            if (e.forceValue) {
                put32(out, e.value);
            } else if (e.payload.size() <= 4) {
                std::vector<uint8_t> field = e.payload;
                field.resize(4, 0);
                out.insert(out.end(), field.begin(), field.end());
            } else {
                put32(out, dataPos + uint32_t(data.size()));
                data.insert(data.end(), e.payload.begin(), e.payload.end());
                if (data.size() % 2) data.push_back(0);
            }
        }
        put32(out, (k == 1 && pointZerothNextTo1st && all.count(2)) ? at[2] : 0);
    }
    out.insert(out.end(), thumbnail.begin(), thumbnail.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Text bytes as they stand, without an added zero.
inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline void appendSegment(std::string& jpeg, uint16_t marker, const std::string& body) {
    const size_t len = body.size() + 2;
    jpeg.push_back(char(marker >> 8));
    jpeg.push_back(char(marker & 0xFF));
    jpeg.push_back(char((len >> 8) & 0xFF));
    jpeg.push_back(char(len & 0xFF));
    jpeg += body;
}

inline std::string exifBody(const std::vector<uint8_t>& tiff) {
    std::string body("Exif\0\0", 6);
    body.append(tiff.begin(), tiff.end());
    return body;
}

// SOI, the given segments, then a token DQT and EOI: enough for the reader.
inline std::string jpegWith(const std::vector<std::pair<uint16_t, std::string>>& segments) {
    std::string j("\xFF\xD8", 2);
    for (const auto& s : segments) appendSegment(j, s.first, s.second);
    appendSegment(j, 0xFFDB, std::string(65, '\1'));
    j += std::string("\xFF\xD9", 2);
    return j;
}

// Puts an Exif APP1 right after SOI of a real JPEG.
inline std::string insertExif(const std::string& jpeg, const std::vector<uint8_t>& tiff) {
    std::string seg;
    appendSegment(seg, 0xFFE1, exifBody(tiff));
    return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

}  // namespace exiftest
