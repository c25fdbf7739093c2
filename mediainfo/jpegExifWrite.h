// Writing half of jpegExif: edits the IFD tables read by jpegExif.h and
// writes a new JPEG whose Exif APP1 segment is rebuilt from them, the rest
// of the input copied unchanged; also copies a JPEG without its Exif or XMP
// segment. Results are the library's error codes (jpegExif.h).
//
// Every file written goes to a temporary file beside the output that is
// renamed over it once complete: a failed write leaves no partial output
// (and an existing output untouched), and the output may be the input.
#pragma once

#include "mediainfo/jpegExif.h"

// A tag record not linked to any table, with zeroed storage for `count`
// values (two numbers per rational, `count` bytes plus a zero for texts).
// Null with *result -7 (type), -8 (count 0) or -13 (memory).
ExifTagInfo* createTagInfo(uint16_t tagId, uint16_t type, uint32_t count, int* result);

// A new array with the old tables and a new empty table of the kind at the
// end; the old array is freed, its tables move over. Null with -11 when a
// table of that kind exists, -9 for a kind outside 1..5, -13 without memory;
// the old array is then left as it was.
IfdTableArray* insertIfdTableToIfdTableArray(IfdTableArray* array, uint32_t kind, int* result);

// Copies the tag into the first table of the kind, in tag order. 0, or -9,
// -10 (no table), -11 (tag already there), -12 (cannot be added).
int addTagToIfd(IfdTableArray* array, uint32_t kind, const ExifTagInfo* info);

bool ifdHasTag(IfdTableArray* array, uint32_t kind, uint16_t tagId);

// Entries with that id removed from the first table of the kind (0 without one).
int deleteTagById(IfdTableArray* array, uint32_t kind, uint16_t tagId);
int deleteTagFromTable(IfdTable* table, uint16_t tagId);

// Tables of the kind freed and taken out of the array (compacted in place).
int removeIfdTablesOfKind(IfdTableArray* array, uint32_t kind);

// Makes a numeric node (BYTE, SHORT, LONG and their signed forms) a single value.
bool setTagNumber(ExifTagNode* node, uint32_t value);

// Replaces the 1st IFD's thumbnail with a copy of the bytes and sets its
// length and offset tags. 0, -9, -10 (no 1st IFD), -12, -13.
int putThumbnail(IfdTableArray* array, const uint8_t* bytes, uint32_t size);

// Lays the tables out (adding pointer and thumbnail-offset tags to them as
// needed) and writes output = input with its Exif segment rebuilt. A file
// without one gets the segment after its APPn segments, before its first
// other marker (normally the quantisation tables). 1 on success; -6 when
// the segment or a table would not fit the 16-bit lengths of the format.
int updateExifSegmentInJPEGFile(const char* inputPath, const char* outputPath, IfdTableArray* array);

// 1 when a copy without that segment was written, 0 when the input has
// none (nothing written), negative on errors.
int stripExifSegment(const char* inputPath, const char* outputPath);
int stripXmpSegment(const char* inputPath, const char* outputPath);
