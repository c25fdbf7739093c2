// Reads arbitrary bytes as a JPEG, edits the tables it found (or starts new
// ones), writes the file back and reads the result again: whatever the
// input, a write that reports success must give a file whose tables read
// whole and hold the edit.
#include "mediainfo/jpegExif.h"
#include "mediainfo/jpegExifWrite.h"
#include "fuzz/memory_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The folder and the name are made once, so each run writes to the same path.
const std::string& outputPath() {
    static const std::string p = kvfuzz::memoryFolder() + "/out.jpg";
    return p;
}

// The size counts the closing zero: "fuzz" takes 5 bytes.
void addText(IfdTableArray* a, uint32_t kind, uint16_t tag, const char* value) {
    int r = 0;
    ExifTagInfo* info = createTagInfo(tag, EXIF_TYPE_ASCII, uint32_t(std::strlen(value) + 1), &r);
    if (!info) std::abort();
    std::memcpy(info->bytes, value, std::strlen(value) + 1);
    addTagToIfd(a, kind, info);
    releaseTagInfo(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kvfuzz::MemoryInput input("kv_fuzz_exif_write");
    input.set(data, size);
    const char* in = input.path();
    const std::string& out = outputPath();
    // The last byte chooses the edits. It stays part of the input, so the JPEG header still begins
    // at byte 0.
    const uint8_t choice = size ? data[size - 1] : 0;

    int result = 0;
    IfdTableArray* array = readIfdTableArrayFromJPEGFile(in, &result);
    // The edits below need this table. Insertion may hand back another pointer, which then
    // replaces the old one; when it fails, the old array is still ours to release.
    if (!ifdTableOfKind(array, EXIF_IFD_0TH)) {
        IfdTableArray* grown = insertIfdTableToIfdTableArray(array, EXIF_IFD_0TH, &result);
        if (!grown) {
            releaseIfdTableArray(array);
            return 0;
        }
        array = grown;
    }
    // Any earlier value goes first, so that the lookup after rereading can find only the new text.
    deleteTagById(array, EXIF_IFD_0TH, 0x0131);
    addText(array, EXIF_IFD_0TH, 0x0131, "fuzz");
    if (choice & 1) deleteTagById(array, EXIF_IFD_0TH, 0x0112);
    if ((choice & 2) && !ifdTableOfKind(array, EXIF_IFD_GPS)) {
        if (IfdTableArray* grown = insertIfdTableToIfdTableArray(array, EXIF_IFD_GPS, &result)) array = grown;
        addText(array, EXIF_IFD_GPS, 0x01, "N");
    }
    if (choice & 4) {
        const uint8_t thumb[] = {0xFF, 0xD8, 0xFF, 0xD9, 0};
        // The shift gives 0 or 1: choice 0x84 passes 5 bytes, including the trailing zero, and
        // 0x04 passes 4.
        putThumbnail(array, thumb, 4 + (choice >> 7));
    }
    if (choice & 8) setTagNumber(tagNodeInTable(ifdTableOfKind(array, EXIF_IFD_EXIF), 0xA002), choice);
    if (choice & 16) removeIfdTablesOfKind(array, EXIF_IFD_INTEROP);

    const int written = updateExifSegmentInJPEGFile(in, out.c_str(), array);
    releaseIfdTableArray(array);
    // Only a return of 1 is held to the promise. The edited array is already released, so the
    // check rests on what the file holds.
    if (written == 1) {
        IfdTableArray* again = readIfdTableArrayFromJPEGFile(out.c_str(), &result);
        ExifTagInfo* software = findTagInfoInIfdTableArray(again, EXIF_IFD_0TH, 0x0131);
        if (result <= 0 || !software || !software->bytes || std::strcmp((const char*)software->bytes, "fuzz") != 0)
            std::abort();
        releaseTagInfo(software);
        releaseIfdTableArray(again);
    }
    // The written file goes first, so the strip calls start without an output in place.
    std::remove(out.c_str());
    stripXmpSegment(in, out.c_str());
    stripExifSegment(in, out.c_str());
    std::remove(out.c_str());
    return 0;
}
