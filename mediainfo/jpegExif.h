// jpegExif: reads the Exif APP1 segment of a JPEG file into one table of
// tags per IFD. The segment is outside input: every offset and size in it is
// checked against the segment before anything is read or allocated.
#pragma once

#include <cstdint>
#include <cstdio>

// IFD kinds: the kind of a table and the selector of every lookup.
enum : uint32_t {
    EXIF_IFD_0TH = 1,
    EXIF_IFD_1ST = 2,
    EXIF_IFD_EXIF = 3,
    EXIF_IFD_GPS = 4,
    EXIF_IFD_INTEROP = 5,
};

// Error codes of the library (results are negative).
enum : int {
    EXIF_ERR_READ = -1,       // file cannot be opened or a read is short
    EXIF_ERR_WRITE = -2,      // a write is short, or the output cannot be opened
    EXIF_ERR_NOT_JPEG = -3,   // no SOI at the start, or a seek fails
    EXIF_ERR_HEADER = -4,     // byte-order mark or magic not valid
    EXIF_ERR_IFD = -5,        // an IFD cannot be read
    EXIF_ERR_TOO_LARGE = -6,  // a rebuilt segment or table exceeds its 16-bit length
    EXIF_ERR_TYPE = -7,       // tag type outside 1..10
    EXIF_ERR_COUNT = -8,      // tag count 0
    EXIF_ERR_ARGUMENT = -9,   // missing argument
    EXIF_ERR_NO_TABLE = -10,  // no table of the requested kind
    EXIF_ERR_EXISTS = -11,    // the tag or table already exists
    EXIF_ERR_ADD = -12,       // a tag cannot be added
    EXIF_ERR_NO_MEMORY = -13, // out of memory
};

// TIFF field types.
enum : uint16_t {
    EXIF_TYPE_BYTE = 1,
    EXIF_TYPE_ASCII = 2,
    EXIF_TYPE_SHORT = 3,
    EXIF_TYPE_LONG = 4,
    EXIF_TYPE_RATIONAL = 5,
    EXIF_TYPE_SBYTE = 6,
    EXIF_TYPE_UNDEFINED = 7,
    EXIF_TYPE_SSHORT = 8,
    EXIF_TYPE_SLONG = 9,
    EXIF_TYPE_SRATIONAL = 10,
};

// Tag ids the readers of this project look up.
enum : uint16_t {
    EXIF_TAG_MODEL = 0x0110,
    EXIF_TAG_THUMB_OFFSET = 0x0201,
    EXIF_TAG_THUMB_LENGTH = 0x0202,
    EXIF_TAG_EXIF_IFD = 0x8769,
    EXIF_TAG_GPS_IFD = 0x8825,
    EXIF_TAG_INTEROP_IFD = 0xA005,
    EXIF_TAG_BODY_SERIAL = 0xA431,
    EXIF_TAG_LENS_MODEL = 0xA434,
    EXIF_TAG_LENS_SERIAL = 0xA435,
};

// One entry of a table. Numbers hold one uint32 per value (two per rational);
// bytes hold count bytes and one uncounted zero. An entry whose data could not
// be read has error 1 and both pointers null.
struct ExifTagNode {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t* numbers;
    uint8_t* bytes;
    uint16_t error;
    ExifTagNode* prev;
    ExifTagNode* next;
};

// What a lookup returns: an independent copy of a node, links zero.
typedef ExifTagNode ExifTagInfo;

// One parsed IFD.
struct IfdTable {
    uint32_t kind;
    uint16_t tagCount;
    ExifTagNode* tags;
    uint32_t nextIfdOffset;
    uint16_t ifdOffset;
    uint16_t ifdSize;
    uint8_t* thumbnail;
    uint32_t thumbnailSize;  // bytes held at thumbnail
};

// A null-terminated heap array of table pointers, in reading order.
typedef IfdTable* IfdTableArray;

// Reading, lookup and release.
IfdTableArray* readIfdTableArrayFromJPEGFile(const char* path, int* result);
ExifTagInfo* findTagInfoInIfdTableArray(IfdTableArray* array, uint32_t kind, uint16_t tagId);
void releaseTagInfo(ExifTagInfo* info);
int releaseIfdTableArray(IfdTableArray* array);
const char* exifTagName(uint32_t kind, uint16_t tagId);

// Table operations (also used when rewriting a segment).
IfdTable* ifdTableOfKind(IfdTableArray* array, uint32_t kind);
uint32_t ifdTableKind(const IfdTable* table);
ExifTagNode* tagNodeById(IfdTable* table, uint16_t tagId);
ExifTagNode* tagNodeInTable(IfdTable* table, uint16_t tagId);
int ifdTableCount(IfdTableArray* array);
IfdTable* newIfdTable(uint32_t kind, uint16_t tagCount, uint32_t nextIfdOffset);
ExifTagNode* appendTagNode(IfdTable* table, uint16_t tagId, uint16_t type, uint32_t count,
                           const uint32_t* numbers, const uint8_t* bytes);
void destroyIfdTable(IfdTable* table);
void freeTagRecord(ExifTagNode* node);

// Listing of a table, to standard output or into a growing heap text.
void printIfdTable(const IfdTable* table, char** text);
void printIfdTableToStdout(const IfdTable* table);
void printAllIfdTables(IfdTableArray* array);
void printIfdTableToText(const IfdTable* table, char** text);
void appendText(char** text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Heap copy of the 1st IFD's thumbnail; null with *result set on failure.
uint8_t* copyThumbnailData(IfdTableArray* array, uint32_t* size, int* result);

void setExifTracing(int on);
