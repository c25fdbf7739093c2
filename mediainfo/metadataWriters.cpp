/*
 * Writes text tags into a copy of a JPEG and metadata entries into a copy of a video. The JPEG
 * path checks all names and values first, then loads the Exif tables, swaps the named tags in
 * memory and writes the output in one last step, so an earlier failure creates no file. The video
 * path is handed whole to the FFmpeg helper.
 */
#include "mediainfo/mediainfo.h"

#include "mediainfo/ffmpegUtils.h"
#include "mediainfo/jpegExifWrite.h"

#include <cstdio>
#include <cstring>

namespace {

// Bounds the id array kept on the stack.
constexpr int kMaxTextTags = 1000;

struct NamedTag {
    const char* name;
    uint16_t id;
};

// No id here is 0, which leaves 0 free to mean an unknown name.
const NamedTag kTextTags[] = {
    {"make", 0x010F},      {"model", 0x0110},  {"software", 0x0131},
    {"copyright", 0x8298}, {"artist", 0x013B}, {"datetime", 0x0132},
};

}  // namespace

uint16_t exifTagIdFromName(const char* name) {
    if (!name) return 0;
    for (const NamedTag& t : kTextTags)
        if (std::strcmp(t.name, name) == 0) return t.id;
    return 0;
}

bool writeJpegTextTags(const char* inputPath, const char* outputPath, const char* const* names,
                       const char* const* values, int count) {
    if (!inputPath || !outputPath || !names || !values || count < 0 || count > kMaxTextTags) return false;
    uint16_t ids[kMaxTextTags];
    for (int i = 0; i < count; ++i) {
        ids[i] = exifTagIdFromName(names[i]);
        if (ids[i] == 0 || !values[i]) return false;
    }

    int result = 0;
    IfdTableArray* array = readIfdTableArrayFromJPEGFile(inputPath, &result);
    // Tables read only in part would be written back as the whole Exif data.
    if (result < 0) {
        releaseIfdTableArray(array);
        return false;
    }
    if (array) {
        // Old entries go first because addTagToIfd refuses a tag already present. For the same
        // reason a name given twice fails the call.
        for (int i = 0; i < count; ++i) deleteTagById(array, EXIF_IFD_0TH, ids[i]);
    } else {
        array = insertIfdTableToIfdTableArray(nullptr, EXIF_IFD_0TH, &result);
        if (!array) {
            std::printf("insertIfdTableToIfdTableArray: ret=%d\n", result);
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        const size_t length = std::strlen(values[i]);
        // The count includes the closing zero: "abc" is stored as 4 bytes.
        ExifTagInfo* info = createTagInfo(ids[i], EXIF_TYPE_ASCII, uint32_t(length + 1), &result);
        if (!info) {
            std::printf("createTagInfo: ret=%d\n", result);
            releaseIfdTableArray(array);
            return false;
        }
        std::memcpy(info->bytes, values[i], length + 1);
        const int added = addTagToIfd(array, EXIF_IFD_0TH, info);
        // The table holds its own copy, so the record is released whether or not adding worked.
        releaseTagInfo(info);
        if (added < 0) {
            releaseIfdTableArray(array);
            return false;
        }
    }
    result = updateExifSegmentInJPEGFile(inputPath, outputPath, array);
    if (result < 0) std::printf("updateExifSegmentInJPEGFile: ret=%d\n", result);
    releaseIfdTableArray(array);
    return result == 1;
}

bool writeJpegTextTag(const char* inputPath, const char* outputPath, const char* name, const char* value) {
    return writeJpegTextTags(inputPath, outputPath, &name, &value, 1);
}

bool writeVideoMetadata(const char* inputPath, const char* outputPath, const char* const* keys,
                        const char* const* values, int count) {
    // The helper reports success as 0.
    return ffmpegUtils_remuxWithMetadata(inputPath, outputPath, keys, values, count) == 0;
}
