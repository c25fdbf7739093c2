// Parvalo's readers of outside input: the EXIF reader (whole JPEG or one
// APP1 body) and the lens-text parsers. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parvalo/ExifReader.h"
#include "parvalo/LensRecords.h"
#include "base/Logger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Rejected lens texts log a line each; keep the run quiet and fast.
    Logger::setLevel(LOG_LEVEL_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0] % 3;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    if (mode == 0) {
        // An exact-size heap copy so that any read past the end is caught.
        std::vector<uint8_t> buf(rest, rest + n);
        parvalo::ExifReader r;
        r.parseJpeg(buf.empty() ? nullptr : buf.data(), buf.size());
    } else if (mode == 1) {
        std::vector<uint8_t> buf(rest, rest + n);
        parvalo::ExifReader r;
        r.parseExifSegment(buf.empty() ? nullptr : buf.data(), buf.size());
    } else {
        const std::string text(reinterpret_cast<const char*>(rest), n);
        ImageData d;
        parvalo::parseImageData(d, text);
        parvalo::parseImageData(d, text);
        PanoData p;
        parvalo::parsePanoData(p, text);
        std::vector<std::string> tokens;
        parvalo::splitLensString(text, "_", tokens);
    }
    return 0;
}
