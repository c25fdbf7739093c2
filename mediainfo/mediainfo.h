// Media-info reader: kind, picture size, duration, lens calibration text,
// serial number and device type of a photo, a video or a network stream.
// Plain functions over records the caller owns; no state between calls.
#pragma once

#include <cstdint>

enum : int32_t {
    PANO_MEDIA_KIND_IMAGE = 0,
    PANO_MEDIA_KIND_VIDEO = 1,
    PANO_MEDIA_KIND_OTHER = 2,
};

// Device-type codes.
enum : int32_t {
    PANO_DEVICE_NONE = 0,
    PANO_DEVICE_ONE_LENS = 200,
    PANO_DEVICE_TWO_LENS = 201,
    PANO_DEVICE_K7 = 10,
    PANO_DEVICE_K8 = 11,
    PANO_DEVICE_K9 = 12,
    PANO_DEVICE_KM = 13,
    PANO_DEVICE_VX = 14,
    PANO_DEVICE_WQ = 15,
};

enum { PANO_MEDIA_TEXT_SIZE = 2000 };

struct PanoMediaInfoRecord {
    int32_t mediaKind;   // PANO_MEDIA_KIND_*
    int32_t width;       // -1 when not read
    int32_t height;      // -1 when not read
    int64_t duration;    // microseconds, videos only (0 when the file has none)
    int32_t deviceType;  // PANO_DEVICE_*
    char calibration[PANO_MEDIA_TEXT_SIZE];
    char serialNumber[PANO_MEDIA_TEXT_SIZE];  // "0" stands for a missing number
};

// Begins with exactly a PanoMediaInfoRecord.
struct PanoStreamInfoRecord {
    PanoMediaInfoRecord info;
    char cdnIp[PANO_MEDIA_TEXT_SIZE];
};

// Kind 2, sizes -1, device type 0, texts zero; duration is left as it is.
void initPanoMediaInfoRecord(PanoMediaInfoRecord* record);

// A local photo (.jpg/.jpeg/.png) or video (.mp4/.mov). True when it was
// read and its calibration text accepted.
bool panoMediaInfo(const char* path, PanoMediaInfoRecord* record);

// A network stream, given up after timeoutUs microseconds. True when it was
// opened and probed; its calibration text is taken as it stands.
bool panoStreamInfo(const char* url, int64_t timeoutUs, PanoStreamInfoRecord* record);

bool isTextEmpty(const char* text);
bool mediainfo_initialise();
void mediainfo_release();

// The steps of the reader, open for callers that need one of them alone.
int32_t mediaKindFromPath(const char* path);
bool readImageCalibration(const char* path, char* calibration, char* serialNumber);
bool readVideoCalibration(const char* path, char* calibration, char* serialNumber, int32_t* width,
                          int32_t* height, int64_t* duration);
// True when every "_"-separated token holds only 0-9, '-' and '.'.
bool isNumberList(const char* text);
// Applies the acceptance rule; on success fills the record's texts and device type.
bool acceptCalibration(const char* calibration, const char* serialNumber, PanoMediaInfoRecord* record);
// First serial code found ("K7", "K8", "K9", "KM", "VX", "WQ", in that order), or -1.
int32_t deviceTypeFromSerial(const char* serialNumber);

// Writers. Text tags ("make", "model", "software", "copyright", "artist",
// "datetime", exactly these lower-case names, at most 1000) go into the
// 0th IFD of a copy of a JPEG; a name outside the list fails before any
// file is touched, and so does a file whose Exif tables cannot be read whole.
bool writeJpegTextTags(const char* inputPath, const char* outputPath, const char* const* names,
                       const char* const* values, int count);
bool writeJpegTextTag(const char* inputPath, const char* outputPath, const char* name, const char* value);
// Copies a video into a new container, stream by stream without re-encoding,
// with the metadata entries set on the container.
bool writeVideoMetadata(const char* inputPath, const char* outputPath, const char* const* keys,
                        const char* const* values, int count);
// The 0th-IFD tag of a writer's name, or 0 when the name is not one of them.
uint16_t exifTagIdFromName(const char* name);
