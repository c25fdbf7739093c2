// MP4 (ISO base media) box tree: reads the box structure of a file into
// memory, lets callers add or remove boxes, and writes the file out again to
// a second device, copying the box contents it does not hold from the input
// and shifting every chunk offset by the distance the media data moved.
//
// The file is outside input: every size and offset is checked against the
// parent box and the device size, and a malformed file fails to load.
// Saving reports every short read or write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

// Box names shared by the box tree and the metadata injection.
namespace mp4names {
extern const char* const kContainerNames[20];
extern const char* const kSoundSampleEntryNames[12];
extern const char kStco[];
extern const char kCo64[];
extern const char kFree[];
extern const char kMdat[];
extern const char kFtyp[];
extern const char kHdlr[];
extern const char kVide[];
extern const char kUuid[];
extern const char kSA3D[];
extern const char kXml[];
extern const char kEsds[];
extern const char kSoun[];
extern const char kMeta[];
extern const char kStsd[];
extern const char kMp4a[];
extern const char kMoov[];
extern const char kTrak[];
extern const char kMdia[];

bool isContainerName(const char* name);
bool isSoundSampleEntryName(const char* name);
}  // namespace mp4names

// Big-endian reads and writes on a device; each answers false on a short
// read or write.
namespace mp4io {
bool readUint8(QIODevice* dev, uint8_t* value);
bool readUint16(QIODevice* dev, uint16_t* value);
bool readUint32(QIODevice* dev, uint32_t* value);
bool readUint64(QIODevice* dev, uint64_t* value);
bool writeUint8(QIODevice* dev, uint8_t value);
bool writeUint32(QIODevice* dev, uint32_t value);
bool writeUint64(QIODevice* dev, uint64_t value);
bool readBytes(QIODevice* dev, void* data, int64_t size);
bool writeBytes(QIODevice* dev, const void* data, int64_t size);
// From in-memory contents at a running index; false when past the end.
bool readUint32(const std::vector<uint8_t>& data, size_t* index, uint32_t* value);
bool readUint64(const std::vector<uint8_t>& data, size_t* index, uint64_t* value);
}  // namespace mp4io

// Progress traces and error messages of the box code and its callers;
// routed as Box::setTraceStream / Box::setErrorStream say.
void mp4box_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mp4box_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

class Box {
public:
    enum { kLeaf = 0, kContainer = 1 };

    Box();
    virtual ~Box();
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    virtual int type() const;
    virtual void print(const std::string& prefix) const;

    // Loads one leaf box at position; the box must end at or before end.
    static Box* load(QIODevice* in, int64_t position, int64_t end);

    // Writes the box to out; content not held in memory is copied from in.
    // Chunk offsets in "stco"/"co64" are shifted by delta. False on any
    // failed read or write, or when a shifted offset no longer fits.
    virtual bool save(QIODevice* in, QIODevice* out, int64_t delta) const;

    // Replaces the content by an in-memory copy of the given bytes.
    void setContents(const uint8_t* bytes, int64_t size);

    int64_t contentStart() const { return position + headerSize; }
    int64_t totalSize() const { return headerSize + contentSize; }
    bool hasContents() const { return contents != nullptr; }
    const std::vector<uint8_t>* contentBytes() const { return contents.get(); }

    // Where progress traces and error messages go (null silences them).
    // Defaults: standard output and standard error.
    static void setTraceStream(FILE* stream);
    static void setErrorStream(FILE* stream);

    int32_t typeCode = kLeaf;
    char name[5] = {0, 0, 0, 0, 0};
    int64_t position = 0;
    int64_t headerSize = 0;
    int64_t contentSize = 0;
    std::unique_ptr<std::vector<uint8_t>> contents;

protected:
    bool saveHeader(QIODevice* out) const;
    bool saveChunkOffsets(QIODevice* in, QIODevice* out, int64_t delta) const;
    bool copyContent(QIODevice* in, QIODevice* out, int64_t start, int64_t size) const;
};

class Container : public Box {
public:
    Container();
    ~Container() override;

    int type() const override;
    void print(const std::string& prefix) const override;

    // Loads the box at position as a leaf, a spatial-audio box or a
    // container with all its children; null when anything is malformed.
    static Box* load(QIODevice* in, int64_t position, int64_t end);

    bool save(QIODevice* in, QIODevice* out, int64_t delta) const override;

    // Recomputes the content sizes of this container and everything below.
    void resize();
    // Deletes every box of that name below this container.
    virtual void remove(const char* boxName);
    // Appends box as a child and takes it over; false (box untouched, still
    // the caller's) when a child of that name already exists.
    bool add(Box* box);
    // Moves the children of other into this container one by one; stops with
    // false at the first that cannot be added (that one stays in other).
    virtual bool merge(Container* other);

    int64_t innerHeaderSize = 0;
    std::vector<Box*> children;

protected:
    static Box* loadAt(QIODevice* in, int64_t position, int64_t end, int depth);
    static bool loadChildren(QIODevice* in, int64_t start, int64_t end, int depth,
                             std::vector<Box*>* out);
    friend class Mpeg4Container;
};

// The whole file.
class Mpeg4Container : public Container {
public:
    Mpeg4Container();

    void print(const std::string& prefix) const override;

    static Mpeg4Container* load(QIODevice* in);
    // Writes the whole file; false on any failure (the output is then partial
    // and must be discarded by the caller).
    bool save(QIODevice* in, QIODevice* out);
    bool merge(Container* other) override;
    void remove(const char* boxName) override;

    Box* moovBox = nullptr;
    Box* freeBox = nullptr;
    Box* ftypBox = nullptr;
    Box* firstMdatBox = nullptr;
    int64_t firstMdatContentStart = 0;

private:
    using Container::save;
    void noteTopLevelBoxes();
};

// Spatial-audio (ambisonic) box.
class SA3DBox : public Box {
public:
    SA3DBox();
    // An empty "SA3D" box for writing; content size stays unknown (-1).
    explicit SA3DBox(bool forWriting);

    static SA3DBox* load(QIODevice* in, int64_t position, int64_t end);
    // A new box with the given channel count (map 0, 1, 2, ...).
    static SA3DBox* create(uint32_t numChannels);
    // Writes header and fields in file order.
    bool saveFields(QIODevice* out) const;
    // e.g. "SN3D, ACN, periphonic, Order 1, 4, Channel(s), Channel Map: 0, 1, 2, 3"
    std::string ambisonicDescription() const;
    void printAmbisonic() const;

    uint8_t version = 0;
    uint8_t ambisonicType = 0;
    uint32_t ambisonicOrder = 0;
    uint8_t ambisonicChannelOrdering = 0;
    uint8_t ambisonicNormalization = 0;
    uint32_t numChannels = 0;
    std::vector<uint32_t> channelMap;
};
