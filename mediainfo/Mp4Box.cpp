/*
 * Parses an MP4 file into a tree of boxes that keep positions and sizes rather than bytes, and
 * writes the tree back by copying from the input. Mpeg4Container::load walks the top level with
 * loadChildren and loadAt, which call each other for nested containers and choose the loader by
 * box name. Mpeg4Container::save recomputes the sizes, works out how far the media data moves,
 * then hands that one shift down the tree, where the chunk offset tables apply it. The input must
 * stay readable and unchanged from load to save, since the recorded positions refer to it.
 */
#include "mediainfo/Mp4Box.h"

#include "base/ByteOrder.h"

#include <QIODevice>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace mp4names {
// Names are four bytes with no terminator in the file, so short ones are padded with a space, as
// in "raw ". The sound sample entries are listed here too because loadAt looks at
// kSoundSampleEntryNames only after this list has matched; a new entry format has to go into both.
const char* const kContainerNames[20] = {
    "mdia", "minf", "moov", "stbl", "stsd", "trak", "udta", "wave",
    "NONE", "raw ", "twos", "sowt", "fl32", "fl64", "in24", "in32", "ulaw", "alaw", "lpcm", "mp4a"};
const char* const kSoundSampleEntryNames[12] = {
    "NONE", "raw ", "twos", "sowt", "fl32", "fl64", "in24", "in32", "ulaw", "alaw", "lpcm", "mp4a"};
const char kStco[] = "stco";
const char kCo64[] = "co64";
const char kFree[] = "free";
const char kMdat[] = "mdat";
const char kFtyp[] = "ftyp";
const char kHdlr[] = "hdlr";
const char kVide[] = "vide";
const char kUuid[] = "uuid";
const char kSA3D[] = "SA3D";
const char kXml[] = "xml ";
const char kEsds[] = "esds";
const char kSoun[] = "soun";
const char kMeta[] = "meta";
const char kStsd[] = "stsd";
const char kMp4a[] = "mp4a";
const char kMoov[] = "moov";
const char kTrak[] = "trak";
const char kMdia[] = "mdia";

bool isContainerName(const char* name) {
    for (const char* n : kContainerNames)
        if (std::memcmp(n, name, 4) == 0) return true;
    return false;
}

bool isSoundSampleEntryName(const char* name) {
    for (const char* n : kSoundSampleEntryNames)
        if (std::memcmp(n, name, 4) == 0) return true;
    return false;
}
}  // namespace mp4names

namespace {
// Shared by all boxes in the process and replaced through Box::setTraceStream and
// Box::setErrorStream.
FILE* g_trace = stdout;
FILE* g_error = stderr;

// A null stream drops the message. Errors are flushed at once so that they are not left in a
// buffer if the program stops soon after; traces are frequent and skip that cost.
void printTo(FILE* stream, bool flush, const char* format, va_list args) {
    if (!stream) return;
    std::vfprintf(stream, format, args);
    if (flush) std::fflush(stream);
}
}  // namespace

void mp4box_trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printTo(g_trace, false, format, args);
    va_end(args);
}

void mp4box_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printTo(g_error, true, format, args);
    va_end(args);
}

namespace {


// The traces print 64-bit values as two %d halves. A position of 4294967304 (2^32 + 8) shows as
// lo32 = 8 and hi32 = 1.
int lo32(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int hi32(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)); }

// Compares exactly four bytes, so neither side needs a terminator, but both must have four
// readable bytes.
bool sameName(const char* a, const char* b) { return std::memcmp(a, b, 4) == 0; }

// Real files nest about ten levels; the limit only stops hostile nesting
// from exhausting the stack.
constexpr int kMaxDepth = 32;
// Upper bound on the buffer of copyContent, so a media data box of many gigabytes is copied
// without being held in memory.
constexpr int64_t kCopyPiece = 16 * 1024 * 1024;
// Entries of an offset table handled per round: 64 KiB of "stco" data or 128 KiB of "co64" data.
constexpr uint32_t kOffsetBatch = 16384;

// The size covers the whole box, header included. headerSize is 8, or 16 when a 64-bit size
// follows the name. The fifth byte of name stays zero so that it can be printed as a string.
struct Header {
    uint64_t size = 0;
    int64_t headerSize = 8;
    uint32_t size32 = 0;
    char name[5] = {0, 0, 0, 0, 0};
};

// Reads a box header at position, bounded by end. Leaves the device right
// after the header. Reports and answers false when the header itself does
// not fit, the size is invalid or the box runs past end.
bool readHeader(QIODevice* in, int64_t position, int64_t end, Header* h, const char* boundsMessage) {
    // Subtracting from end, instead of adding 8 to position, keeps a position near the 64-bit
    // limit from overflowing.
    if (position < 0 || end - position < 8) {
        mp4box_error("Error: box header exceeds bounds at %lld.\n", static_cast<long long>(position));
        return false;
    }
    if (!in->seek(position) || !mp4io::readUint32(in, &h->size32) || !mp4io::readBytes(in, h->name, 4)) {
        mp4box_error("Error: cannot read box header at %lld.\n", static_cast<long long>(position));
        return false;
    }
    h->size = h->size32;
    h->headerSize = 8;
    // A 32-bit size of 1 is the format's marker for a 64-bit size stored after the name. The
    // header then takes 4 + 4 + 8 = 16 bytes, which must fit before end as well.
    if (h->size32 == 1) {
        if (end - position < 16 || !mp4io::readUint64(in, &h->size)) {
            mp4box_error("Error: box header exceeds bounds at %lld.\n", static_cast<long long>(position));
            return false;
        }
        h->headerSize = 16;
    }
    // Rejects a size smaller than the header itself: 0 and 2 to 7 in the short form, anything
    // below 16 in the long form. Callers rely on this to move forward by at least 8 bytes per box
    // and to get a content size that is never negative.
    if (h->size < 8 || h->size < static_cast<uint64_t>(h->headerSize)) {
        mp4box_error("Error, invalid size %llu in %s at %lld\n", static_cast<unsigned long long>(h->size), h->name,
             static_cast<long long>(position));
        return false;
    }
    // The cast is sound because end - position is at least 8 here. Once this check has passed, the
    // size also fits a signed 64-bit value, which the callers' casts depend on.
    if (h->size > static_cast<uint64_t>(end - position)) {
        mp4box_error("%s\n", boundsMessage);
        return false;
    }
    return true;
}

bool readAt(QIODevice* in, int64_t position, void* data, int64_t size) {
    return in->seek(position) && mp4io::readBytes(in, data, size);
}

void putBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t getBE32(const uint8_t* p) { return byteorder::read32(p, true); }

}  // namespace

// ---- big-endian device access ----

namespace mp4io {

// A size of 0 succeeds without touching the device, even a null one. Getting fewer bytes than
// asked for counts as failure, though the device may have moved on by then.
bool readBytes(QIODevice* dev, void* data, int64_t size) {
    if (size == 0) return true;
    return dev && dev->read(static_cast<char*>(data), size) == size;
}

bool writeBytes(QIODevice* dev, const void* data, int64_t size) {
    if (size == 0) return true;
    return dev && dev->write(static_cast<const char*>(data), size) == size;
}

bool readUint8(QIODevice* dev, uint8_t* value) { return readBytes(dev, value, 1); }

bool readUint16(QIODevice* dev, uint16_t* value) {
    uint8_t b[2];
    if (!readBytes(dev, b, 2)) return false;
    *value = byteorder::read16(b, true);
    return true;
}

bool readUint32(QIODevice* dev, uint32_t* value) {
    uint8_t b[4];
    if (!readBytes(dev, b, 4)) return false;
    *value = getBE32(b);
    return true;
}

// The high word comes first in the file. The value is assigned only after both halves have been
// read, so a failure leaves it as it was.
bool readUint64(QIODevice* dev, uint64_t* value) {
    uint32_t hi, lo;
    if (!readUint32(dev, &hi) || !readUint32(dev, &lo)) return false;
    *value = (uint64_t(hi) << 32) | lo;
    return true;
}

bool writeUint8(QIODevice* dev, uint8_t value) { return writeBytes(dev, &value, 1); }

bool writeUint32(QIODevice* dev, uint32_t value) {
    uint8_t b[4];
    putBE32(b, value);
    return writeBytes(dev, b, 4);
}

bool writeUint64(QIODevice* dev, uint64_t value) {
    uint8_t b[8];
    putBE32(b, static_cast<uint32_t>(value >> 32));
    putBE32(b + 4, static_cast<uint32_t>(value));
    return writeBytes(dev, b, 8);
}

bool readUint32(const std::vector<uint8_t>& data, size_t* index, uint32_t* value) {
    // The index is tested against the size first, because data.size() - *index is unsigned and
    // would wrap to a huge number for an index past the end. On failure the index does not move.
    if (*index > data.size() || data.size() - *index < 4) return false;
    *value = getBE32(data.data() + *index);
    *index += 4;
    return true;
}

bool readUint64(const std::vector<uint8_t>& data, size_t* index, uint64_t* value) {
    uint32_t hi, lo;
    // All eight bytes are checked up front, so the two reads below cannot fail and the index never
    // stops halfway through a value.
    if (*index > data.size() || data.size() - *index < 8) return false;
    readUint32(data, index, &hi);
    readUint32(data, index, &lo);
    *value = (uint64_t(hi) << 32) | lo;
    return true;
}

}  // namespace mp4io

// ---- Box ----

Box::Box() = default;
Box::~Box() = default;

// Container::resize and Container::remove cast a child to Container on the strength of this
// answer, so a subclass may return kContainer only if it derives from Container.
int Box::type() const { return kLeaf; }

// The stream is not closed here or when it is replaced; it has to stay open for as long as it is
// set.
void Box::setTraceStream(FILE* stream) { g_trace = stream; }
void Box::setErrorStream(FILE* stream) { g_error = stream; }

void Box::print(const std::string& prefix) const {
    mp4box_trace("{%s}{%s} [{%lld}, {%lld}]\n", prefix.c_str(), name, static_cast<long long>(headerSize),
          static_cast<long long>(contentSize));
}

// A negative size is treated as 0. Afterwards contents is non-null even when empty, which makes
// save write from memory instead of from the input. The sizes of the enclosing containers are not
// adjusted; resize does that.
void Box::setContents(const uint8_t* bytes, int64_t size) {
    if (size < 0) size = 0;
    contents.reset(new std::vector<uint8_t>(bytes, bytes + size));
    contentSize = size;
}

// Only the header is read. The content stays in the file, and position, headerSize and contentSize
// are what save later uses to find and copy it.
Box* Box::load(QIODevice* in, int64_t position, int64_t end) {
    Header h;
    if (!in || !readHeader(in, position, end, &h, "Error: Leaf box size exceeds bounds.")) return nullptr;

    const int64_t contentSize = static_cast<int64_t>(h.size) - h.headerSize;
    const bool offsets = sameName(h.name, mp4names::kStco) || sameName(h.name, mp4names::kCo64);
    if (offsets) {
        // The offset table is rewritten on save, so it must fit its box.
        uint32_t vf = 0, count = 0;
        // The content is 4 bytes of version and flags, a 4-byte count, then the entries. With 24
        // bytes of content, "stco" has room for (24 - 8) / 4 = 4 offsets and "co64" for (24 - 8) /
        // 8 = 2. Dividing the space avoids multiplying a count taken from the file.
        const int64_t entry = sameName(h.name, mp4names::kStco) ? 4 : 8;
        // These reads depend on readHeader having left the device right after the header. The size
        // test comes first so that they cannot run into the next box.
        if (contentSize < 8 || !mp4io::readUint32(in, &vf) || !mp4io::readUint32(in, &count) ||
            static_cast<int64_t>(count) > (contentSize - 8) / entry) {
            mp4box_error("Error: chunk offset table exceeds box %s at %lld.\n", h.name, static_cast<long long>(position));
            return nullptr;
        }
    }

    Box* box = new Box();
    std::memcpy(box->name, h.name, 4);
    box->position = position;
    box->headerSize = h.headerSize;
    box->contentSize = contentSize;
    mp4box_trace(" content save %s,%d,%d \r\n", box->name, lo32(box->headerSize), hi32(box->headerSize));
    return box;
}

namespace {
// Writes a 16-byte (size field 1, then 64 bits) or an 8-byte header in the
// form the box had in the input; false for any other header size.
bool writeBoxHeader(QIODevice* out, const char* name, int64_t headerSize, int64_t total) {
    if (headerSize == 16)
        return mp4io::writeUint32(out, 1) && mp4io::writeBytes(out, name, 4) &&
               mp4io::writeUint64(out, static_cast<uint64_t>(total));
    if (headerSize != 8) return false;
    // A box keeps the header form it had in the input, so one that outgrows 4294967295 bytes fails
    // instead of switching to the 16-byte form, which would move everything behind it.
    if (total > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
        mp4box_error("Error: box %s too large for its size field.\n", name);
        return false;
    }
    return mp4io::writeUint32(out, static_cast<uint32_t>(total)) && mp4io::writeBytes(out, name, 4);
}
}  // namespace

bool Box::saveHeader(QIODevice* out) const {
    if (headerSize == 0) return true;  // the header travels with the content
    const int64_t total = totalSize();
    // Kept for the read-back of a 16-byte header, which returns to this place.
    const int64_t start = out->pos();
    if (!writeBoxHeader(out, name, headerSize, total)) return false;
    // The output must be readable as well as writable for this form. Reading the 16 bytes leaves
    // the device right behind the header, where the content has to go next.
    if (headerSize == 16) {
        // Read the header back: it must be what was just written.
        uint32_t size32 = 0;
        uint64_t size64 = 0;
        char check[4];
        if (!out->seek(start) || !mp4io::readUint32(out, &size32) || !mp4io::readBytes(out, check, 4) ||
            !mp4io::readUint64(out, &size64))
            return false;
        return size32 == 1 && std::memcmp(check, name, 4) == 0 && size64 == static_cast<uint64_t>(total);
    }
    return true;
}

// Copies in pieces of at most 16 MiB; 40 MiB go as 16, 16 and 8. The input is positioned once and
// then read straight on, so in and out have to be separate devices, or the writes would shift the
// read position.
bool Box::copyContent(QIODevice* in, QIODevice* out, int64_t start, int64_t size) const {
    if (size <= 0) return true;
    if (!in || !in->seek(start)) return false;
    std::vector<char> buffer(static_cast<size_t>(std::min(size, kCopyPiece)));
    int64_t left = size;
    while (left > 0) {
        const int64_t piece = std::min(left, kCopyPiece);
        if (!mp4io::readBytes(in, buffer.data(), piece) || !mp4io::writeBytes(out, buffer.data(), piece))
            return false;
        left -= piece;
    }
    return true;
}

// Writes the table with every offset moved by delta, a batch at a time. The number of bytes
// written is always contentSize, so the layout computed before saving still holds.
bool Box::saveChunkOffsets(QIODevice* in, QIODevice* out, int64_t delta) const {
    const bool wide = sameName(name, mp4names::kCo64);
    const int64_t entry = wide ? 8 : 4;
    const std::vector<uint8_t>* mem = contents.get();
    // The checks made at load are repeated because setContents may have replaced the table since
    // then.
    if (contentSize < 8 || (mem && static_cast<int64_t>(mem->size()) < contentSize)) return false;

    uint8_t head[8];
    if (mem) {
        std::memcpy(head, mem->data(), 8);
    } else if (!readAt(in, contentStart(), head, 8)) {
        return false;
    }
    const uint32_t count = getBE32(head + 4);
    if (static_cast<int64_t>(count) > (contentSize - 8) / entry) {
        mp4box_error("Error: chunk offset table exceeds box %s.\n", name);
        return false;
    }
    if (!mp4io::writeBytes(out, head, 8)) return false;

    // Sized for the largest round: a table of 20000 "stco" entries gets a batch of 16384 * 4 bytes
    // and is done in rounds of 16384 and 3616. A count of 0 gives an empty batch and skips the
    // loop.
    std::vector<uint8_t> batch(static_cast<size_t>(std::min<uint32_t>(count, kOffsetBatch) * entry));
    int64_t offset = 8;  // within the content
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = std::min<uint32_t>(count - done, kOffsetBatch);
        const int64_t bytes = n * entry;
        if (mem) {
            std::memcpy(batch.data(), mem->data() + offset, static_cast<size_t>(bytes));
        } else if (!mp4io::readBytes(in, batch.data(), bytes)) {
            return false;
        }
        // With no shift the entries pass through untouched and are not range-checked.
        if (delta != 0) {
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* p = batch.data() + i * entry;
                if (wide) {
                    const uint64_t v = (uint64_t(getBE32(p)) << 32) | getBE32(p + 4);
                    // The order of the tests matters: the first makes the cast to signed valid,
                    // the second rules out overflow for a positive delta, and only then is the sum
                    // formed to see whether it falls below zero.
                    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
                        (delta > 0 && static_cast<int64_t>(v) > std::numeric_limits<int64_t>::max() - delta) ||
                        static_cast<int64_t>(v) + delta < 0) {
                        mp4box_error("Error: shifted chunk offset out of range in %s.\n", name);
                        return false;
                    }
                    const uint64_t nv = static_cast<uint64_t>(static_cast<int64_t>(v) + delta);
                    putBE32(p, static_cast<uint32_t>(nv >> 32));
                    putBE32(p + 4, static_cast<uint32_t>(nv));
                } else {
                    // A wrapped 32-bit offset would point into the wrong data.
                    const int64_t nv = static_cast<int64_t>(getBE32(p)) + delta;
                    // For example, 4294967290 shifted by 10 gives 4294967300, above the limit of
                    // 4294967295, so the save fails. Converting the table to "co64" is not
                    // attempted.
                    if (nv < 0 || nv > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
                        mp4box_error("Error: shifted chunk offset out of range in %s.\n", name);
                        return false;
                    }
                    putBE32(p, static_cast<uint32_t>(nv));
                }
            }
        }
        if (!mp4io::writeBytes(out, batch.data(), bytes)) return false;
        done += n;
        offset += bytes;
    }

    // Anything after the table is kept as it is.
    const int64_t rest = contentSize - offset;
    // An "stco" box with 20 bytes of content and 2 entries ends its table at 8 + 2 * 4 = 16,
    // leaving 4 bytes to carry over.
    if (rest <= 0) return true;
    if (mem) return mp4io::writeBytes(out, mem->data() + offset, rest);
    return copyContent(in, out, contentStart() + offset, rest);
}

bool Box::save(QIODevice* in, QIODevice* out, int64_t delta) const {
    mp4box_trace(" save content  %s,%d,%d \r\n", name, lo32(headerSize), hi32(headerSize));
    if (!out || !saveHeader(out)) return false;
    // Offset tables are handled before the general case because they need the shift whether they
    // are in memory or still in the input.
    if (sameName(name, mp4names::kStco) || sameName(name, mp4names::kCo64))
        return saveChunkOffsets(in, out, delta);
    if (contents) {
        // The header has already announced contentSize bytes, so a shorter buffer has to fail. A
        // longer one is cut at contentSize.
        if (static_cast<int64_t>(contents->size()) < contentSize) return false;
        return mp4io::writeBytes(out, contents->data(), contentSize);
    }
    return copyContent(in, out, contentStart(), contentSize);
}

// ---- Container ----

Container::Container() { typeCode = kContainer; }

// A container owns its children. Box has a virtual destructor, so deleting a nested container
// frees its whole subtree.
Container::~Container() {
    for (Box* b : children) delete b;
}

int Container::type() const { return kContainer; }

void Container::print(const std::string& prefix) const {
    mp4box_trace("{%s} {%s} [{%lld}, {%lld}]\n", prefix.c_str(), name, static_cast<long long>(headerSize),
          static_cast<long long>(contentSize));
    // Each level appends one branch mark to the prefix it was given, so the depth of a box shows
    // as the number of marks before it.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->print(prefix + (i + 1 == children.size() ? " └──" : " ├──"));
}

Box* Container::load(QIODevice* in, int64_t position, int64_t end) {
    if (!in) return nullptr;
    return loadAt(in, position, end, 0);
}

// Loads boxes back to back from start until end is reached exactly; no child can run past it, as
// each is bounded by end. One bad child discards all of its siblings: they are deleted and out is
// emptied, so the caller has nothing to free.
bool Container::loadChildren(QIODevice* in, int64_t start, int64_t end, int depth, std::vector<Box*>* out) {
    int64_t pos = start;
    while (pos < end) {
        Box* child = loadAt(in, pos, end, depth);
        if (!child) {
            mp4box_error("Error, failed to load box.\n");
            for (Box* b : *out) delete b;
            out->clear();
            return false;
        }
        out->push_back(child);
        pos += child->totalSize();  // at least 8: every loaded box is
    }
    return true;
}

// Looks at the name first, then lets the matching loader read the header again from position. The
// depth counts from 0 at the top level and grows by one per container.
Box* Container::loadAt(QIODevice* in, int64_t position, int64_t end, int depth) {
    if (depth > kMaxDepth) {
        mp4box_error("Error: boxes nested too deeply at %lld.\n", static_cast<long long>(position));
        return nullptr;
    }
    if (position < 0 || end - position < 8) {
        mp4box_error("Error: box header exceeds bounds at %lld.\n", static_cast<long long>(position));
        return nullptr;
    }
    uint32_t size32 = 0;
    char name[5] = {0, 0, 0, 0, 0};
    if (!in->seek(position) || !mp4io::readUint32(in, &size32) || !mp4io::readBytes(in, name, 4)) {
        mp4box_error("Error: cannot read box header at %lld.\n", static_cast<long long>(position));
        return nullptr;
    }

    bool isContainer = mp4names::isContainerName(name);
    // An "mp4a" box of 12 bytes has only 4 bytes of content, too few for a sample entry, whose
    // version field sits at bytes 8 and 9. Treated as a container it would fail the size check
    // below and the load with it, so it is kept as a leaf.
    if (isContainer && sameName(name, mp4names::kMp4a) && size32 == 12) isContainer = false;
    if (!isContainer) {
        if (sameName(name, mp4names::kSA3D)) return SA3DBox::load(in, position, end);
        return Box::load(in, position, end);
    }

    Header h;
    if (!readHeader(in, position, end, &h, "Error: Container box size exceeds bounds.")) return nullptr;
    const int64_t boxEnd = position + static_cast<int64_t>(h.size);
    const int64_t contentStart = position + h.headerSize;

    // Number of content bytes that come before the first child box. They are not parsed further;
    // save copies them from the input.
    int64_t inner = 0;
    if (sameName(name, mp4names::kStsd)) {
        // Version and flags, then the entry count, 4 bytes each.
        inner = 8;
    } else if (mp4names::isSoundSampleEntryName(name)) {
        uint16_t version = 0;
        // The version follows 8 bytes that all sample entries share, so at least 10 bytes of
        // content are needed to read it.
        if (boxEnd - contentStart < 10 || !in->seek(contentStart + 8) || !mp4io::readUint16(in, &version)) {
            mp4box_error("Error: Container box size exceeds bounds.\n");
            return nullptr;
        }
        in->seek(contentStart);
        // The version decides how long the fixed sound fields are. In a version 0 entry with an
        // 8-byte header, the first child starts 8 + 28 = 36 bytes after the start of the box.
        if (version == 0) inner = 28;
        else if (version == 1) inner = 44;
        else if (version == 2) inner = 64;
        else mp4box_error("Unsupported sample description version:%d\n", version);
    }
    if (inner > boxEnd - contentStart) {
        mp4box_error("Error: Container box size exceeds bounds.\n");
        return nullptr;
    }

    Container* box = new Container();
    std::memcpy(box->name, name, 4);
    box->position = position;
    box->headerSize = h.headerSize;
    // Includes the inner header bytes, in line with what resize computes.
    box->contentSize = static_cast<int64_t>(h.size) - h.headerSize;
    box->innerHeaderSize = inner;
    // The result needs no test of its own: a failure leaves children empty, and the check below
    // turns that into a failed load. A container that has no child boxes at all ends the same way.
    loadChildren(in, contentStart + inner, boxEnd, depth + 1, &box->children);
    mp4box_trace("newbox %s %d %d %d %d \r\n", box->name, lo32(position), hi32(position), lo32(box->headerSize),
          hi32(box->headerSize));
    if (box->children.empty()) {
        delete box;
        return nullptr;
    }
    return box;
}

// Writes the header, the inner header bytes and then the children in order, passing the same delta
// to each. The header comes from contentSize, so resize must have run after any change to the
// tree.
bool Container::save(QIODevice* in, QIODevice* out, int64_t delta) const {
    mp4box_trace("Container content %s %d %d \r\n", name, lo32(headerSize), hi32(headerSize));
    if (!out || !writeBoxHeader(out, name, headerSize, totalSize())) return false;
    if (innerHeaderSize > 0) {
        mp4box_trace("seek  %d\r\n", lo32(contentStart()));
        if (!copyContent(in, out, contentStart(), innerHeaderSize)) return false;
    }
    for (const Box* child : children)
        if (!child->save(in, out, delta)) return false;
    return true;
}

// Works from the bottom up: a nested container is resized before its total is added. Leaves keep
// the size they have. An "stsd" box with one child of 100 bytes gets 8 + 100 = 108 bytes of
// content.
void Container::resize() {
    contentSize = innerHeaderSize;
    for (Box* child : children) {
        if (child->type() == kContainer) static_cast<Container*>(child)->resize();
        contentSize += child->totalSize();
    }
    mp4box_trace("m_iContentSize %d \r\n", lo32(contentSize));
}

// A match is deleted with everything below it; other containers are searched in turn. Pointers to
// deleted boxes held elsewhere become invalid, which is why Mpeg4Container overrides this.
void Container::remove(const char* boxName) {
    contentSize = 0;
    std::vector<Box*> kept;
    for (Box* child : children) {
        if (sameName(child->name, boxName)) {
            delete child;
            continue;
        }
        if (child->type() == kContainer) static_cast<Container*>(child)->remove(boxName);
        contentSize += child->totalSize();
        kept.push_back(child);
    }
    // Until this swap children still holds the deleted pointers, so nothing in the loop may go
    // back to it.
    children.swap(kept);
}

// Only direct children are compared. The content size is left alone, so resize is needed before
// the tree is written.
bool Container::add(Box* box) {
    if (!box) return false;
    for (const Box* child : children) {
        if (sameName(child->name, box->name)) {
            // Two boxes of one name are never combined; the old one stays.
            mp4box_error("Error, cannot merge leafs.\n");
            return false;
        }
    }
    children.push_back(box);
    return true;
}

bool Container::merge(Container* other) {
    if (!other) return false;
    while (!other->children.empty()) {
        Box* child = other->children.front();
        // The child is added here before it is erased from other. If the order were reversed, a
        // refused child would belong to neither container and leak.
        if (!add(child)) return false;
        other->children.erase(other->children.begin());
    }
    return true;
}

// ---- Mpeg4Container ----

Mpeg4Container::Mpeg4Container() = default;

void Mpeg4Container::print(const std::string& prefix) const {
    mp4box_trace("mpeg4 [%lld]\n", static_cast<long long>(contentSize));
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->print(prefix + (i + 1 == children.size() ? " └──" : " ├──"));
}

bool Mpeg4Container::merge(Container*) {
    mp4box_error("Cannot merge mpeg4 files\n");
    return false;
}

// The base class may just have deleted boxes that moovBox and the other shortcuts point to, so
// they are looked up again. firstMdatContentStart is not changed, as it describes the input.
void Mpeg4Container::remove(const char* boxName) {
    Container::remove(boxName);
    noteTopLevelBoxes();
}

// The pointers are shortcuts into children and own nothing; one stays null if no such box exists.
// For "moov", "free" and "ftyp" the last box of that name wins, for "mdat" the first.
void Mpeg4Container::noteTopLevelBoxes() {
    moovBox = freeBox = ftypBox = firstMdatBox = nullptr;
    for (Box* b : children) {
        if (sameName(b->name, mp4names::kMoov)) moovBox = b;
        else if (sameName(b->name, mp4names::kFree)) freeBox = b;
        else if (sameName(b->name, mp4names::kFtyp)) ftypBox = b;
        else if (sameName(b->name, mp4names::kMdat) && !firstMdatBox) firstMdatBox = b;
    }
}

Mpeg4Container* Mpeg4Container::load(QIODevice* in) {
    // Loading jumps to recorded positions and needs the total size, so the device must be open and
    // support random access.
    if (!in || !in->isOpen() || in->isSequential()) {
        mp4box_error("Error, failed to load .mp4 file.\n");
        return nullptr;
    }
    const int64_t size = in->size();
    std::vector<Box*> boxes;
    if (size <= 0 || !in->seek(0) || !loadChildren(in, 0, size, 0, &boxes) || boxes.empty()) {
        mp4box_error("Error, failed to load .mp4 file.\n");
        return nullptr;
    }

    Mpeg4Container* file = new Mpeg4Container();
    // The new object takes the boxes over before the checks below, so deleting it on failure frees
    // them too.
    file->children.swap(boxes);
    file->noteTopLevelBoxes();
    if (!file->moovBox) {
        mp4box_error("Error, file does not contain moov box.\n");
        delete file;
        return nullptr;
    }
    if (!file->firstMdatBox) {
        mp4box_error("Error, file does not contain mdat box.\n");
        delete file;
        return nullptr;
    }
    // Records where the first media data began in the input. The shift computed in save is
    // measured from this value.
    file->firstMdatContentStart = file->firstMdatBox->contentStart();
    file->contentSize = 0;
    // The file has no header of its own, so its content is simply the sum of its top-level boxes.
    for (const Box* b : file->children) file->contentSize += b->totalSize();
    mp4box_trace("mdat %d,%d,%d \r\n", lo32(file->firstMdatContentStart), hi32(file->firstMdatContentStart),
          lo32(file->firstMdatBox->position));
    return file;
}

// Runs in two passes: the first computes the new layout without writing, the second writes the
// boxes. The output should stand at its beginning, because the layout counts from 0 and chunk
// offsets are measured from the start of the file.
bool Mpeg4Container::save(QIODevice* in, QIODevice* out) {
    if (!in || !out) return false;
    // The layout pass adds up totalSize, so the sizes must be brought up to date before it.
    resize();

    // Chunk offsets are shifted by the move of the first media data box; a
    // later one that moves by a different amount would get wrong offsets.
    int64_t pos = 0;
    int64_t newMdatContentStart = firstMdatContentStart;
    int64_t mdatShift = 0;
    bool seenMdat = false;
    for (const Box* b : children) {
        if (sameName(b->name, mp4names::kMdat)) {
            const int64_t shift = pos - b->position;
            if (!seenMdat) {
                seenMdat = true;
                mdatShift = shift;
                // If "mdat" started at 1000 with an 8-byte header and 60 bytes were added before
                // it, its content moves from 1008 to 1068 and delta becomes 60. If the growth
                // comes after it, delta stays 0.
                if (b == firstMdatBox) newMdatContentStart = pos + b->headerSize;
            } else if (shift != mdatShift) {
                mp4box_error("Error: media data boxes move by different amounts.\n");
                return false;
            }
        }
        pos += b->totalSize();
    }
    const int64_t delta = newMdatContentStart - firstMdatContentStart;

    for (const Box* b : children)
        if (!b->save(in, out, delta)) return false;
    return true;
}

// ---- SA3DBox ----

SA3DBox::SA3DBox() = default;

// The size of -1 makes saveFields refuse the box until a real content size has been set, as create
// does.
SA3DBox::SA3DBox(bool) {
    std::memcpy(name, mp4names::kSA3D, 4);
    headerSize = 8;
    contentSize = -1;
}

SA3DBox* SA3DBox::load(QIODevice* in, int64_t position, int64_t end) {
    if (!in || position < 0 || end - position < 8) {
        mp4box_error("Error: SA3D box size exceeds bounds.\n");
        return nullptr;
    }
    char boxName[5] = {0, 0, 0, 0, 0};
    uint32_t size32 = 0;
    if (!in->seek(position) || !mp4io::readUint32(in, &size32) || !mp4io::readBytes(in, boxName, 4)) return nullptr;
    if (!sameName(boxName, mp4names::kSA3D)) {
        mp4box_error("Error: box is not an SA3D box.\n");
        return nullptr;
    }
    Header h;
    if (!readHeader(in, position, end, &h, "Error: SA3D box size exceeds bounds.")) return nullptr;

    // Fixed fields take 12 bytes, then four per channel.
    const int64_t body = static_cast<int64_t>(h.size) - h.headerSize;
    std::unique_ptr<SA3DBox> box(new SA3DBox());
    box->position = position;
    // Treats the whole box, header included, as content starting at position, so Box::save copies
    // it unchanged. Edits to the parsed fields therefore do not reach the output that way.
    // totalSize still gives the full size.
    box->headerSize = 0;
    box->contentSize = static_cast<int64_t>(h.size);
    // The fixed fields add up to 1 + 1 + 4 + 1 + 1 + 4 = 12 bytes and are read in file order. Four
    // channels need a body of at least 12 + 4 * 4 = 28 bytes. Checking the count here keeps a
    // false one from causing a huge allocation in the resize below.
    if (body < 12 || !mp4io::readUint8(in, &box->version) || !mp4io::readUint8(in, &box->ambisonicType) ||
        !mp4io::readUint32(in, &box->ambisonicOrder) || !mp4io::readUint8(in, &box->ambisonicChannelOrdering) ||
        !mp4io::readUint8(in, &box->ambisonicNormalization) || !mp4io::readUint32(in, &box->numChannels) ||
        static_cast<int64_t>(box->numChannels) > (body - 12) / 4) {
        mp4box_error("Error: SA3D box size exceeds bounds.\n");
        return nullptr;
    }
    box->channelMap.resize(box->numChannels);
    for (uint32_t& c : box->channelMap)
        if (!mp4io::readUint32(in, &c)) return nullptr;
    return box.release();
}

// The caller owns the result. Version, type, ordering and normalization keep their default of 0,
// and the order is 1 whatever the channel count. Four channels give 28 bytes of content, 36 with
// the header.
SA3DBox* SA3DBox::create(uint32_t channels) {
    SA3DBox* box = new SA3DBox(true);
    box->numChannels = channels;
    box->ambisonicOrder = 1;
    box->channelMap.resize(channels);
    for (uint32_t i = 0; i < channels; ++i) box->channelMap[i] = i;
    box->contentSize = 12 + 4 * static_cast<int64_t>(channels);
    return box;
}

bool SA3DBox::saveFields(QIODevice* out) const {
    // Accepts only boxes set up for writing: one from load has a headerSize of 0, and one without
    // a computed size has -1. The size written comes from contentSize, so code that changes
    // channelMap must update numChannels and contentSize to match.
    if (!out || headerSize != 8 || contentSize < 0) return false;
    bool ok = mp4io::writeUint32(out, static_cast<uint32_t>(totalSize())) && mp4io::writeBytes(out, name, 4) &&
              mp4io::writeUint8(out, version) && mp4io::writeUint8(out, ambisonicType) &&
              mp4io::writeUint32(out, ambisonicOrder) && mp4io::writeUint8(out, ambisonicChannelOrdering) &&
              mp4io::writeUint8(out, ambisonicNormalization) && mp4io::writeUint32(out, numChannels);
    // The first failed write ends the loop.
    for (size_t i = 0; ok && i < channelMap.size(); ++i) ok = mp4io::writeUint32(out, channelMap[i]);
    return ok;
}

namespace {
// Only the value 0 has a name in these three helpers; any other is shown by number, such as
// "unknown type 2".
std::string typeText(uint8_t v) { return v == 0 ? "periphonic" : "unknown type " + std::to_string(v); }
std::string orderingText(uint8_t v) { return v == 0 ? "ACN" : "unknown ordering " + std::to_string(v); }
std::string normalizationText(uint8_t v) { return v == 0 ? "SN3D" : "unknown normalization " + std::to_string(v); }
std::string mapText(const std::vector<uint32_t>& map) {
    std::string s;
    // The separator goes before every entry but the first, so an empty map gives an empty string.
    for (size_t i = 0; i < map.size(); ++i) s += (i ? ", " : "") + std::to_string(map[i]);
    return s;
}
}  // namespace

std::string SA3DBox::ambisonicDescription() const {
    return normalizationText(ambisonicNormalization) + ", " + orderingText(ambisonicChannelOrdering) + ", " +
           typeText(ambisonicType) + ", Order " + std::to_string(ambisonicOrder) + ", " +
           std::to_string(numChannels) + ", Channel(s), Channel Map: " + mapText(channelMap);
}

// Goes to the trace stream, so nothing appears when that stream is null.
void SA3DBox::printAmbisonic() const {
    mp4box_trace("\t\tAmbisonic Type: %s\n", typeText(ambisonicType).c_str());
    mp4box_trace("\t\tAmbisonic Order: %u\n", ambisonicOrder);
    mp4box_trace("\t\tAmbisonic Channel Ordering: %s\n", orderingText(ambisonicChannelOrdering).c_str());
    mp4box_trace("\t\tAmbisonic Normalization: %s\n", normalizationText(ambisonicNormalization).c_str());
    mp4box_trace("\t\tNumber of Channels: %u\n", numChannels);
    mp4box_trace("\t\tChannel Map: %s\n", mapText(channelMap).c_str());
}
