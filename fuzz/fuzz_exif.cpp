// Feeds arbitrary bytes to the EXIF reader as a JPEG file, then looks up,
// lists and copies what it found.
#include "mediainfo/jpegExif.h"
#include "fuzz/memory_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The reader takes a path, so each run's bytes are put into one static memory file whose content
// is replaced.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kvfuzz::MemoryInput input("kv_fuzz_exif");
    input.set(data, size);

    int result = 0;
    IfdTableArray* array = readIfdTableArrayFromJPEGFile(input.path(), &result);
    if (!array) return 0;
    for (uint32_t kind = EXIF_IFD_0TH; kind <= EXIF_IFD_INTEROP; ++kind) {
        for (uint16_t tag : {uint16_t(EXIF_TAG_MODEL), uint16_t(EXIF_TAG_LENS_MODEL), uint16_t(EXIF_TAG_LENS_SERIAL),
                             uint16_t(EXIF_TAG_BODY_SERIAL),
                             uint16_t(0x0001), uint16_t(0x0112), uint16_t(0x927C)}) {
            // Each lookup is paired with its own release, while the array stays in use until the
            // end.
            ExifTagInfo* info = findTagInfoInIfdTableArray(array, kind, tag);
            releaseTagInfo(info);
        }
        // Starts null so that the free below is harmless if printing allocates nothing.
        char* text = nullptr;
        printIfdTableToText(ifdTableOfKind(array, kind), &text);
        std::free(text);
    }
    uint32_t thumbSize = 0;
    // The thumbnail copy belongs to the caller, apart from the array.
    std::free(copyThumbnailData(array, &thumbSize, &result));
    releaseIfdTableArray(array);
    return 0;
}
