/*
 * Edits the in-memory IFD tables and writes them back as a new Exif APP1 segment, or copies a JPEG
 * without its Exif or XMP segment. An update first lays the tables out, which fixes sizes, offsets
 * and pointer tags, then serializes them in that same order, and finally splices the bytes between
 * the head and the tail of the input. The layout must run before the serializer, which refuses
 * tables whose recorded place or size does not match what it writes. Output goes to a temporary
 * file that takes the final name once complete, so a failed run leaves an existing target as it
 * was.
 */
#include "mediainfo/jpegExifWrite.h"

#include "mediainfo/jpegExifSegment.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace jpegexif;

namespace {

// "http://ns.adobe.com/xap/", the start of the XMP namespace name that
// begins an XMP packet's APP1 data.
constexpr const char* kXmpIdentifier = "http://ns.adobe.com/xap/";
// Length without the terminating zero: the match is on a prefix, and in the file more of the
// namespace name follows it.
constexpr size_t kXmpIdentifierLength = 24;
constexpr size_t kCopyBlock = 8192;
// Largest value of a 16-bit field; it bounds the segment length, a table's size and its entry
// count.
constexpr uint64_t kMaxLength16 = 0xFFFF;
// Marker word, then the length word and what it counts: itself, "Exif\0\0"
// and the 8-byte TIFF header.
constexpr uint32_t kSegmentFixedLength = 16;
// The 0th IFD follows the TIFF header directly: 2 bytes of byte order, 2 of magic and 4 of offset.
constexpr uint32_t kFirstIfdOffset = 8;
// A layout settles in two passes (pointer tags added, then placed); more
// means the tables keep changing under it.
constexpr int kMaxLayoutPasses = 8;

// Must stay in step with the running offsets in layoutPass, or buildExifSegment fails its place
// check. The 1st IFD is last because its thumbnail has to end the segment.
const uint32_t kWriteOrder[] = {EXIF_IFD_0TH, EXIF_IFD_EXIF, EXIF_IFD_INTEROP, EXIF_IFD_GPS, EXIF_IFD_1ST};

bool knownType(uint16_t type) { return type >= EXIF_TYPE_BYTE && type <= EXIF_TYPE_SRATIONAL; }

// Types whose value fits one number slot. Rationals are left out because they need two, ASCII and
// UNDEFINED because they live in bytes.
bool isNumericSingleType(uint16_t type) {
    switch (type) {
    case EXIF_TYPE_BYTE:
    case EXIF_TYPE_SHORT:
    case EXIF_TYPE_LONG:
    case EXIF_TYPE_SBYTE:
    case EXIF_TYPE_SSHORT:
    case EXIF_TYPE_SLONG:
        return true;
    default:
        return false;
    }
}

bool isByteData(uint16_t type) { return type == EXIF_TYPE_ASCII || type == EXIF_TYPE_UNDEFINED; }

bool isRational(uint16_t type) { return type == EXIF_TYPE_RATIONAL || type == EXIF_TYPE_SRATIONAL; }

// Bytes one value of the type takes in the file.
uint64_t valueSize(uint16_t type) {
    switch (type) {
    case EXIF_TYPE_SHORT:
    case EXIF_TYPE_SSHORT:
        return 2;
    case EXIF_TYPE_LONG:
    case EXIF_TYPE_SLONG:
        return 4;
    case EXIF_TYPE_RATIONAL:
    case EXIF_TYPE_SRATIONAL:
        return 8;
    default:
        return 1;
    }
}

// Bytes a node's values take outside its entry, padded to an even count so
// every value and table that follows starts on a word boundary.
uint64_t outsideSize(const ExifTagNode* n) {
    // The product is 64-bit, so a large 32-bit count cannot wrap it. Values of up to 4 bytes sit
    // inside the entry: an ASCII count of 4 gives 0 here, while a count of 5 gives 6 with its
    // padding byte.
    const uint64_t size = valueSize(n->type) * n->count;
    if (size <= 4 && !isRational(n->type)) return 0;
    return size + (size & 1);
}

// Storage numbers take in memory: one uint32 per value, two per rational.
size_t numberSlots(uint16_t type, uint32_t count) { return size_t(count) * (isRational(type) ? 2 : 1); }

ExifTagNode* findNode(IfdTable* t, uint16_t tag) { return tagNodeInTable(t, tag); }

// The single number of a usable numeric node, or -1 when there is none.
int64_t nodeNumber(const ExifTagNode* n) {
    // The result is 64-bit so that -1 stays distinct from every stored uint32; a signed type's
    // negative value comes back as its large unsigned pattern.
    if (!n || n->error || !n->numbers || n->count == 0 || !isNumericSingleType(n->type)) return -1;
    return n->numbers[0];
}

// Detaches without freeing and without touching tagCount; both remain the caller's business. The
// cleared links let the node be inserted again.
void unlinkNode(IfdTable* t, ExifTagNode* n) {
    if (n->prev)
        n->prev->next = n->next;
    else
        t->tags = n->next;
    if (n->next) n->next->prev = n->prev;
    n->prev = n->next = nullptr;
}

// Moves a node (already in the table) before the first node with a larger
// tag id: TIFF wants the entries of an IFD in ascending order.
void placeInTagOrder(IfdTable* t, ExifTagNode* n) {
    // The node has to leave the list first, or the walk below could meet it and link it to itself.
    unlinkNode(t, n);
    ExifTagNode* before = t->tags;
    ExifTagNode* last = nullptr;
    // Passing equal ids too puts a duplicate after the ones already there. With 0x0110 and 0x8769
    // in the table, 0x0201 lands between them.
    while (before && before->tag <= n->tag) {
        last = before;
        before = before->next;
    }
    n->prev = last;
    n->next = before;
    if (last)
        last->next = n;
    else
        t->tags = n;
    if (before) before->prev = n;
}

// Callers keep tagCount right themselves: addTagToIfd and putThumbnail adjust it, and the layout
// recounts it in measureTable.
ExifTagNode* addNodeInOrder(IfdTable* t, uint16_t tag, uint16_t type, uint32_t count, const uint32_t* numbers,
                            const uint8_t* bytes) {
    ExifTagNode* n = appendTagNode(t, tag, type, count, numbers, bytes);
    if (n) placeInTagOrder(t, n);
    return n;
}

int countNodes(const IfdTable* t) {
    int n = 0;
    for (const ExifTagNode* p = t->tags; p; p = p->next) ++n;
    return n;
}

// Sets a pointer-like tag to one LONG value, adding it or reshaping an
// entry of another form. True in *changed when the table's size may have
// moved, so the layout must run again. False when it cannot be added.
bool setLongTag(IfdTable* t, uint16_t tag, uint32_t value, bool* changed) {
    // Three cases follow: absent, present in another form, or already one LONG. The last only
    // overwrites the number and leaves *changed alone, which is what lets the layout come to rest.
    ExifTagNode* n = findNode(t, tag);
    if (!n) {
        if (!addNodeInOrder(t, tag, EXIF_TYPE_LONG, 1, &value, nullptr)) return false;
        *changed = true;
        return true;
    }
    if (n->type != EXIF_TYPE_LONG || n->count != 1 || !n->numbers) {
        // Allocated before the old data is freed, so running out of memory leaves the node as it
        // was.
        auto* slot = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
        if (!slot) return false;
        std::free(n->numbers);
        std::free(n->bytes);
        n->numbers = slot;
        n->bytes = nullptr;
        n->type = EXIF_TYPE_LONG;
        n->count = 1;
        n->error = 0;
        *changed = true;
    }
    n->numbers[0] = value;
    return true;
}

// An existing tag set to 0; absent ones stay absent.
bool clearTag(IfdTable* t, uint16_t tag, bool* changed) {
    // The entry is kept with value 0 instead of being deleted. Absence counts as success.
    return !findNode(t, tag) || setLongTag(t, tag, 0, changed);
}

// Bytes of thumbnail the 1st IFD will carry: the length tag's value, which
// must not promise more than the table holds. -1 when it does.
int64_t thumbnailLength(IfdTable* first) {
    // A missing or unusable length tag gives -1 from nodeNumber and counts as no thumbnail. With
    // 4000 bytes held, a tag of 3000 yields 3000 and a tag of 5000 yields -1.
    const int64_t length = nodeNumber(findNode(first, EXIF_TAG_THUMB_LENGTH));
    if (length <= 0) return 0;
    return length <= int64_t(first->thumbnailSize) ? length : -1;
}

// Drops unusable nodes and computes the table's size; -6 when it exceeds 16 bits.
int measureTable(IfdTable* t) {
    // The successor is fetched first because the node may be freed in this step.
    for (ExifTagNode* n = t->tags; n;) {
        ExifTagNode* next = n->next;
        if (n->error || n->count == 0 || !knownType(n->type)) {
            unlinkNode(t, n);
            freeTagRecord(n);
        }
        n = next;
    }
    const int nodes = countNodes(t);
    // 12 bytes per entry, plus 2 for the entry count and 4 for the next-IFD offset. Two entries,
    // one of them a 20-byte ASCII value, make 24 + 6 + 20 = 50.
    uint64_t size = 12ull * uint64_t(nodes) + 6;
    for (const ExifTagNode* n = t->tags; n; n = n->next) size += outsideSize(n);
    // The thumbnail counts as part of the 1st IFD's size, matching buildExifSegment, which writes
    // it right after that table's values.
    if (t->kind == EXIF_IFD_1ST && t->thumbnail) {
        const int64_t thumb = thumbnailLength(t);
        if (thumb < 0) return EXIF_ERR_ARGUMENT;
        size += uint64_t(thumb);
    }
    if (nodes > int(kMaxLength16) || size > kMaxLength16) return EXIF_ERR_TOO_LARGE;
    t->tagCount = uint16_t(nodes);
    t->ifdSize = uint16_t(size);
    // Drops any offset left from reading; layoutPass sets it again for the 0th IFD when there is a
    // 1st one.
    t->nextIfdOffset = 0;
    return 0;
}

// One pass of the layout. Sets *changed when a tag was added or reshaped.
int layoutPass(IfdTableArray* array, bool* changed) {
    // Every size must be known before any offset, since each table starts where the previous ones
    // end.
    for (IfdTableArray* p = array; *p; ++p) {
        const int r = measureTable(*p);
        if (r < 0) return r;
    }
    IfdTable* zeroth = ifdTableOfKind(array, EXIF_IFD_0TH);
    // Without a 0th IFD there is nothing to anchor the others; updateExifSegmentInJPEGFile then
    // writes no Exif segment.
    if (!zeroth) return 0;
    IfdTable* exif = ifdTableOfKind(array, EXIF_IFD_EXIF);
    IfdTable* interop = ifdTableOfKind(array, EXIF_IFD_INTEROP);
    IfdTable* gps = ifdTableOfKind(array, EXIF_IFD_GPS);
    IfdTable* first = ifdTableOfKind(array, EXIF_IFD_1ST);
    auto size = [](const IfdTable* t) -> uint64_t { return t ? t->ifdSize : 0; };

    // An absent table has size 0, so the next one takes its place. With sizes 50 for the 0th, 100
    // for Exif, no Interop and 30 for GPS, the offsets are 58 for Exif, 158 for GPS and 188 for
    // the 1st.
    const uint64_t exifAt = kFirstIfdOffset + size(zeroth);
    const uint64_t interopAt = exifAt + size(exif);
    const uint64_t gpsAt = interopAt + size(interop);
    const uint64_t firstAt = gpsAt + size(gps);
    const uint64_t end = firstAt + size(first);
    // end already includes the 8-byte TIFF header, so only the length word and the identifier, 8
    // bytes together, are added. Passing this check also means the offsets below fit their 16-bit
    // fields.
    if (kSegmentFixedLength - kFirstIfdOffset + end > kMaxLength16) return EXIF_ERR_TOO_LARGE;

    zeroth->ifdOffset = uint16_t(kFirstIfdOffset);
    bool ok = true;
    if (first) {
        zeroth->nextIfdOffset = uint32_t(firstAt);
        first->ifdOffset = uint16_t(firstAt);
        // The thumbnail ends the segment.
        const int64_t thumb = first->thumbnail ? thumbnailLength(first) : 0;
        // A negative length cannot arrive here, as measureTable has already rejected it. With end
        // at 9000 and 4000 bytes of thumbnail, the offset tag becomes 5000.
        if (thumb > 0)
            ok = setLongTag(first, EXIF_TAG_THUMB_OFFSET, uint32_t(end - uint64_t(thumb)), changed);
        else
            // No thumbnail bytes are written, so nothing may point at them.
            ok = clearTag(first, EXIF_TAG_THUMB_OFFSET, changed);
    }
    if (exif) {
        exif->ifdOffset = uint16_t(exifAt);
        // Once ok is false the remaining tags are skipped, and the pass ends in EXIF_ERR_ADD.
        ok = ok && setLongTag(zeroth, EXIF_TAG_EXIF_IFD, uint32_t(exifAt), changed);
        ok = ok && (interop ? setLongTag(exif, EXIF_TAG_INTEROP_IFD, uint32_t(interopAt), changed)
                            : clearTag(exif, EXIF_TAG_INTEROP_IFD, changed));
    } else {
        ok = ok && clearTag(zeroth, EXIF_TAG_EXIF_IFD, changed);
    }
    if (interop) interop->ifdOffset = uint16_t(interopAt);
    if (gps) {
        gps->ifdOffset = uint16_t(gpsAt);
        ok = ok && setLongTag(zeroth, EXIF_TAG_GPS_IFD, uint32_t(gpsAt), changed);
    } else {
        ok = ok && clearTag(zeroth, EXIF_TAG_GPS_IFD, changed);
    }
    return ok ? 0 : EXIF_ERR_ADD;
}

int layoutIfdTables(IfdTableArray* array) {
    // Offsets from a pass that added a tag are stale: a new Exif pointer makes the 0th IFD 12
    // bytes longer, so an Exif table placed at 58 belongs at 70. The next pass measures again and,
    // adding nothing, stores the final values. The caller's tables are modified even when this
    // fails.
    for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
        bool changed = false;
        const int r = layoutPass(array, &changed);
        if (r < 0 || !changed) return r;
    }
    return EXIF_ERR_ADD;
}

// The rebuilt segment, in the data's byte order.
class SegmentWriter {
public:
    explicit SegmentWriter(bool bigEndian) : big_(bigEndian) {}

    void put8(uint8_t v) { out_.push_back(v); }
    void put16(uint16_t v) {
        if (big_) {
            put8(uint8_t(v >> 8));
            put8(uint8_t(v));
        } else {
            put8(uint8_t(v));
            put8(uint8_t(v >> 8));
        }
    }
    void put32(uint32_t v) {
        if (big_) {
            put16(uint16_t(v >> 16));
            put16(uint16_t(v));
        } else {
            put16(uint16_t(v));
            put16(uint16_t(v >> 16));
        }
    }
    // For the marker and segment length, which JPEG stores big-endian whatever the TIFF data uses.
    // The byte-order mark has two equal bytes, so it can go this way too.
    void putBe16(uint16_t v) {
        put8(uint8_t(v >> 8));
        put8(uint8_t(v));
    }
    void putBytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    // TIFF offset of the next byte written.
    uint64_t tiffOffset() const { return out_.size() - kTiffStartInSegment; }
    const std::vector<uint8_t>& bytes() const { return out_; }

    // A node's values as the file holds them.
    void putValues(const ExifTagNode* n) {
        // Byte data has no byte order. Null data is written as zeros so the output still has the
        // size the layout counted.
        if (isByteData(n->type)) {
            if (n->bytes)
                putBytes(n->bytes, n->count);
            else
                out_.resize(out_.size() + n->count, 0);
        } else {
            // A rational takes two slots, each written as 32 bits through the default case.
            // Narrower types keep their low bits, so a SHORT of 6 becomes 00 06 in big-endian data
            // and 06 00 in little-endian.
            const size_t slots = numberSlots(n->type, n->count);
            for (size_t i = 0; i < slots; ++i) {
                const uint32_t v = n->numbers ? n->numbers[i] : 0;
                switch (valueSize(n->type)) {
                case 1: put8(uint8_t(v)); break;
                case 2: put16(uint16_t(v)); break;
                default: put32(v); break;
                }
            }
        }
    }

private:
    bool big_;
    std::vector<uint8_t> out_;
};

// Builds the whole APP1 segment from laid-out tables.
int buildExifSegment(IfdTableArray* array, bool bigEndian, std::vector<uint8_t>* segment) {
    uint64_t tablesSize = 0;
    for (uint32_t kind : kWriteOrder)
        if (const IfdTable* t = ifdTableOfKind(array, kind)) tablesSize += t->ifdSize;
    // Equals the sum layoutPass checked; testing it again keeps the 16-bit length word below from
    // being truncated.
    const uint64_t length = kSegmentFixedLength + tablesSize;
    if (length > kMaxLength16) return EXIF_ERR_TOO_LARGE;

    SegmentWriter w(bigEndian);
    w.putBe16(kMarkerApp1);
    w.putBe16(uint16_t(length));
    w.putBytes(reinterpret_cast<const uint8_t*>("Exif\0\0"), 6);
    w.putBe16(bigEndian ? kOrderBig : kOrderLittle);
    w.put16(kTiffMagic);
    w.put32(kFirstIfdOffset);

    for (uint32_t kind : kWriteOrder) {
        IfdTable* t = ifdTableOfKind(array, kind);
        if (!t) continue;
        // The layout and this walk must agree on every table's place.
        if (w.tiffOffset() != t->ifdOffset) return EXIF_ERR_ADD;
        // Outside values start after the count, the entries and the next-IFD offset: a table at 8
        // with 3 entries has them from 8 + 36 + 6 = 50.
        uint64_t dataAt = w.tiffOffset() + 12ull * t->tagCount + 6;
        w.put16(t->tagCount);
        for (const ExifTagNode* n = t->tags; n; n = n->next) {
            w.put16(n->tag);
            w.put16(n->type);
            w.put32(n->count);
            const uint64_t outside = outsideSize(n);
            // Only the offset is written now. The bytes follow in the second loop, which must
            // visit the nodes in the same order for these offsets to hold.
            if (outside) {
                w.put32(uint32_t(dataAt));
                dataAt += outside;
            } else {
                // Left-aligned in the 4-byte field.
                const uint64_t before = w.tiffOffset();
                // A single little-endian SHORT of 6 fills the field as 06 00 00 00.
                w.putValues(n);
                while (w.tiffOffset() < before + 4) w.put8(0);
            }
        }
        w.put32(t->nextIfdOffset);
        for (const ExifTagNode* n = t->tags; n; n = n->next) {
            const uint64_t outside = outsideSize(n);
            if (!outside) continue;
            const uint64_t before = w.tiffOffset();
            w.putValues(n);
            while (w.tiffOffset() < before + outside) w.put8(0);
        }
        if (kind == EXIF_IFD_1ST && t->thumbnail) {
            const int64_t thumb = thumbnailLength(t);
            if (thumb > 0) w.putBytes(t->thumbnail, size_t(thumb));
        }
        // Catches any disagreement with measureTable, such as a list that no longer matches
        // tagCount, before the segment reaches the caller.
        if (w.tiffOffset() != uint64_t(t->ifdOffset) + t->ifdSize) return EXIF_ERR_ADD;
    }
    *segment = w.bytes();
    return 0;
}

// Leaves the file position at the end, so callers seek before they read again. A failure gives -1,
// which callers see as a file too short.
long fileSize(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

// Copies the input's bytes [from, to) (to < 0: to the end) to the output.
int copyRange(FILE* in, FILE* out, long from, long to) {
    if (std::fseek(in, from, SEEK_SET) != 0) return EXIF_ERR_NOT_JPEG;
    uint8_t buffer[kCopyBlock];
    // -1 marks an open-ended copy and is not counted down, so the loop then ends at end of file or
    // on an error. Equal from and to copy nothing.
    long left = to < 0 ? -1 : to - from;
    while (left != 0) {
        const size_t want = (left < 0 || left > long(sizeof(buffer))) ? sizeof(buffer) : size_t(left);
        const size_t got = std::fread(buffer, 1, want, in);
        // End of file is success only for an open-ended copy; in a bounded one it means the range
        // is not all there. A short but non-empty read is written and the loop goes on.
        if (got == 0) {
            if (left < 0 && std::feof(in)) return 0;
            return EXIF_ERR_READ;
        }
        if (std::fwrite(buffer, 1, got, out) != got) return EXIF_ERR_WRITE;
        if (left > 0) left -= long(got);
    }
    return 0;
}

// A file written beside its final path and renamed over it when complete;
// removed instead when the write does not get that far.
class OutputFile {
public:
    // After a successful commit both members are empty and nothing happens; on other paths this
    // closes and deletes the partial file.
    ~OutputFile() {
        if (file_) std::fclose(file_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }

    // The same permissions a plain create would give: the process's umask applies.
    bool open(const char* path) {
        target_ = path;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name =
                target_ + ".kvtmp" + std::to_string(long(::getpid())) + "_" + std::to_string(attempt);
            // O_EXCL makes creation fail on an existing name, so another file is not overwritten;
            // the loop then tries the next number. The name extends the target path because rename
            // cannot cross file systems.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return false;
            }
            file_ = ::fdopen(fd, "wb");
            if (!file_) {
                ::close(fd);
                ::unlink(name.c_str());
                return false;
            }
            // Recorded only once the file is ours and has a stream, so the destructor does not
            // delete a file this object failed to open.
            temp_ = name;
            return true;
        }
        return false;
    }

    FILE* file() const { return file_; }

    int commit() {
        // Closing flushes buffered data, so a full disk may show up only here; renaming without
        // this check could install a truncated file.
        const bool closed = std::fclose(file_) == 0;
        // Cleared even when closing failed, so the destructor does not close the stream twice.
        // temp_ stays set on failure, which lets the destructor remove the file.
        file_ = nullptr;
        if (!closed || std::rename(temp_.c_str(), target_.c_str()) != 0) return EXIF_ERR_WRITE;
        temp_.clear();
        return 1;
    }

private:
    std::string target_;
    std::string temp_;
    FILE* file_ = nullptr;
};

struct InputFile {
    FILE* f = nullptr;
    // A null path gives a null f, the same as a file that cannot be opened, so callers test f
    // alone.
    explicit InputFile(const char* path) : f(path ? std::fopen(path, "rb") : nullptr) {}
    ~InputFile() {
        if (f) std::fclose(f);
    }
};

// Output = input without the APP1 segment that begins with the identifier.
int stripAppSegment(const char* inputPath, const char* outputPath, const char* identifier, size_t idLength) {
    if (!outputPath) return EXIF_ERR_ARGUMENT;
    InputFile in(inputPath);
    if (!in.f) return EXIF_ERR_READ;
    long dqt = 0;
    const long start = findAppSegment(in.f, identifier, idLength, &dqt);
    // 0 means the segment is absent, and no output file is made in that case. A finished copy
    // returns 1, from commit.
    if (start <= 0) return int(start);
    uint8_t lb[2];
    if (std::fseek(in.f, start + 2, SEEK_SET) != 0) return EXIF_ERR_NOT_JPEG;
    if (std::fread(lb, 1, 2, in.f) != 2) return EXIF_ERR_READ;
    // The length word is big-endian and counts itself but not the marker. A segment at 20 with
    // length 18 ends at 20 + 2 + 18 = 40.
    const long end = start + 2 + long((lb[0] << 8) | lb[1]);
    // Checked before the output is opened, because seeking past the end would succeed and the tail
    // would be silently empty.
    if (fileSize(in.f) < end) return EXIF_ERR_READ;

    OutputFile out;
    if (!out.open(outputPath)) return EXIF_ERR_WRITE;
    int r = copyRange(in.f, out.file(), 0, start);
    if (r == 0) r = copyRange(in.f, out.file(), end, -1);
    return r < 0 ? r : out.commit();
}

}  // namespace

// Returns a zero-filled, unlinked record for the caller to fill in. Failure gives null with the
// reason in *result.
ExifTagInfo* createTagInfo(uint16_t tagId, uint16_t type, uint32_t count, int* result) {
    int dummy = 0;
    if (!result) result = &dummy;
    if (!knownType(type)) {
        *result = EXIF_ERR_TYPE;
        return nullptr;
    }
    if (count == 0) {
        *result = EXIF_ERR_COUNT;
        return nullptr;
    }
    auto* info = static_cast<ExifTagInfo*>(std::calloc(1, sizeof(ExifTagInfo)));
    if (!info) {
        *result = EXIF_ERR_NO_MEMORY;
        return nullptr;
    }
    info->tag = tagId;
    info->type = type;
    info->count = count;
    // The extra byte is the terminating zero that count does not include.
    if (isByteData(type))
        info->bytes = static_cast<uint8_t*>(std::calloc(size_t(count) + 1, 1));
    else
        info->numbers = static_cast<uint32_t*>(std::calloc(numberSlots(type, count), sizeof(uint32_t)));
    // Just one of the two was requested, so both being null means that allocation failed.
    if (!info->bytes && !info->numbers) {
        std::free(info);
        *result = EXIF_ERR_NO_MEMORY;
        return nullptr;
    }
    *result = 0;
    return info;
}

// On success the old array is freed and its tables move to the returned one, so the caller must
// drop the old pointer. On failure null is returned and the old array remains valid.
IfdTableArray* insertIfdTableToIfdTableArray(IfdTableArray* array, uint32_t kind, int* result) {
    int dummy = 0;
    if (!result) result = &dummy;
    if (kind < EXIF_IFD_0TH || kind > EXIF_IFD_INTEROP) {
        *result = EXIF_ERR_ARGUMENT;
        return nullptr;
    }
    if (ifdTableOfKind(array, kind)) {
        *result = EXIF_ERR_EXISTS;
        return nullptr;
    }
    const int count = ifdTableCount(array);
    // Two more slots than tables: one for the new table and one for the terminating null, which
    // calloc supplies.
    auto* grown = static_cast<IfdTableArray*>(std::calloc(size_t(count) + 2, sizeof(IfdTableArray)));
    IfdTable* table = newIfdTable(kind, 0, 0);
    // Either allocation may have succeeded alone, so both are released.
    if (!grown || !table) {
        std::free(grown);
        destroyIfdTable(table);
        *result = EXIF_ERR_NO_MEMORY;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) grown[i] = array[i];
    grown[count] = table;
    std::free(array);
    *result = 0;
    return grown;
}

int addTagToIfd(IfdTableArray* array, uint32_t kind, const ExifTagInfo* info) {
    if (!array || !info) return EXIF_ERR_ARGUMENT;
    IfdTable* t = ifdTableOfKind(array, kind);
    if (!t) return EXIF_ERR_NO_TABLE;
    // A second entry with the same id is refused; to replace a tag, delete it first.
    if (findNode(t, info->tag)) return EXIF_ERR_EXISTS;
    const bool hasData = isByteData(info->type) ? info->bytes != nullptr : info->numbers != nullptr;
    // The data must be in the member that fits the type. A full table is refused because one more
    // would wrap the 16-bit count to 0.
    if (info->error || info->count == 0 || !knownType(info->type) || !hasData || t->tagCount == kMaxLength16)
        return EXIF_ERR_ADD;
    if (!addNodeInOrder(t, info->tag, info->type, info->count, info->numbers, info->bytes)) return EXIF_ERR_ADD;
    ++t->tagCount;
    return 0;
}

bool ifdHasTag(IfdTableArray* array, uint32_t kind, uint16_t tagId) {
    return findNode(ifdTableOfKind(array, kind), tagId) != nullptr;
}

int deleteTagFromTable(IfdTable* table, uint16_t tagId) {
    if (!table) return 0;
    int removed = 0;
    // Repeats until the id is gone, so duplicates are removed as well and the result can exceed 1.
    while (ExifTagNode* n = findNode(table, tagId)) {
        unlinkNode(table, n);
        freeTagRecord(n);
        ++removed;
        // Guards against wrapping below 0 when the stored count is lower than the number of nodes
        // in the list.
        if (table->tagCount) --table->tagCount;
    }
    return removed;
}

int deleteTagById(IfdTableArray* array, uint32_t kind, uint16_t tagId) {
    return deleteTagFromTable(ifdTableOfKind(array, kind), tagId);
}

int removeIfdTablesOfKind(IfdTableArray* array, uint32_t kind) {
    if (!array) return 0;
    int removed = 0;
    // Compacts in place, with keep trailing p: removing GPS from 0th, GPS, 1st leaves 0th, 1st,
    // null. The allocation keeps its size. A GPS or Exif pointer tag left in the 0th IFD is set to
    // 0 by the next layout.
    IfdTableArray* keep = array;
    for (IfdTableArray* p = array; *p; ++p) {
        if ((*p)->kind == kind) {
            destroyIfdTable(*p);
            ++removed;
        } else {
            *keep++ = *p;
        }
    }
    *keep = nullptr;
    return removed;
}

bool setTagNumber(ExifTagNode* node, uint32_t value) {
    if (!node || !isNumericSingleType(node->type)) return false;
    // An entry whose data could not be read has no storage yet; giving it some and clearing error
    // below makes it usable again. A longer existing array is reused with count 1.
    if (!node->numbers) {
        node->numbers = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
        if (!node->numbers) return false;
    }
    node->numbers[0] = value;
    node->count = 1;
    node->error = 0;
    return true;
}

int putThumbnail(IfdTableArray* array, const uint8_t* bytes, uint32_t size) {
    if (!array || !bytes || size == 0) return EXIF_ERR_ARGUMENT;
    IfdTable* first = ifdTableOfKind(array, EXIF_IFD_1ST);
    if (!first) return EXIF_ERR_NO_TABLE;
    // Copied before the old thumbnail is freed, so bytes may point into the thumbnail being
    // replaced. An image too large for the segment is not refused here but by the next layout.
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) return EXIF_ERR_NO_MEMORY;
    std::memcpy(copy, bytes, size);
    bool changed = false;
    // setLongTag does not update tagCount, so the difference in nodes, 0 to 2, is added
    // afterwards. The offset tag gets 0 for now, since its real value is known only to the layout.
    const int before = countNodes(first);
    if (!setLongTag(first, EXIF_TAG_THUMB_LENGTH, size, &changed) ||
        !setLongTag(first, EXIF_TAG_THUMB_OFFSET, 0, &changed)) {
        std::free(copy);
        return EXIF_ERR_ADD;
    }
    first->tagCount = uint16_t(first->tagCount + (countNodes(first) - before));
    std::free(first->thumbnail);
    first->thumbnail = copy;
    first->thumbnailSize = size;
    return 0;
}

int updateExifSegmentInJPEGFile(const char* inputPath, const char* outputPath, IfdTableArray* array) {
    if (!array || !outputPath) return EXIF_ERR_ARGUMENT;
    // Done before any file is touched. It changes the caller's tables: unusable entries are
    // dropped and pointer tags are added or rewritten.
    int r = layoutIfdTables(array);
    if (r < 0) return r;

    InputFile in(inputPath);
    if (!in.f) return EXIF_ERR_READ;
    ParseContext c{};
    r = openExifSegment(in.f, &c);
    // Only the segment's position, length and byte order are needed, so the loaded TIFF data goes
    // at once, on the error path too.
    std::free(c.tiff);
    if (r < 0) return r;
    // The head copied before the new segment, and where the input resumes.
    long headEnd = 0;
    long resume = 0;
    // An existing segment is replaced: the copy stops at its marker and resumes after it, the 2
    // marker bytes being outside the length. Otherwise the new segment is inserted after the APPn
    // segments and no input is skipped.
    if (r == 1) {
        headEnd = c.segmentStart;
        resume = c.segmentStart + 2 + long(c.header.length);
        if (fileSize(in.f) < resume) return EXIF_ERR_READ;
    } else {
        headEnd = c.walkEnd;
        resume = headEnd;
        if (headEnd <= 0) return EXIF_ERR_NOT_JPEG;
    }

    std::vector<uint8_t> segment;
    // With no 0th IFD the segment stays empty, and the output is the input minus any Exif segment
    // it had.
    if (ifdTableOfKind(array, EXIF_IFD_0TH)) {
        r = buildExifSegment(array, c.bigEndian, &segment);
        if (r < 0) return r;
    }

    // Opened only after the segment is built, so errors up to here create no file. The input stays
    // open through the rename, so both paths may name the same file.
    OutputFile out;
    if (!out.open(outputPath)) return EXIF_ERR_WRITE;
    r = copyRange(in.f, out.file(), 0, headEnd);
    if (r < 0) return r;
    if (!segment.empty() && std::fwrite(segment.data(), 1, segment.size(), out.file()) != segment.size())
        return EXIF_ERR_WRITE;
    r = copyRange(in.f, out.file(), resume, -1);
    return r < 0 ? r : out.commit();
}

int stripExifSegment(const char* inputPath, const char* outputPath) {
    // The terminating zero is part of the match, so an identifier that merely starts with the same
    // four letters is not taken.
    return stripAppSegment(inputPath, outputPath, kExifIdentifier, kExifIdentifierLength);
}

int stripXmpSegment(const char* inputPath, const char* outputPath) {
    return stripAppSegment(inputPath, outputPath, kXmpIdentifier, kXmpIdentifierLength);
}
