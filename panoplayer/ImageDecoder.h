// FFmpeg routines that turn one image file into one packed picture of a
// requested pixel format and bounded width, and the reader of the camera's
// model text (the lens calibration, when the camera wrote one) of a JPEG.
#pragma once

#include <cstdint>
#include <string>

namespace KavoPanoPlayer {

// Format request codes of ImageDecoder::decodeImage.
enum ImageFormatCode {
    IMAGE_FORMAT_GRAY8 = 1,
    IMAGE_FORMAT_RGBA = 2,
    IMAGE_FORMAT_RGB24 = 3,
    IMAGE_FORMAT_NV12 = 4,
    IMAGE_FORMAT_UYVY422 = 5,
    // any other code: planar YUV 4:2:0
};

struct DecodedImage {
    // Rows packed; zero-filled memory with FFmpeg's padding after the picture.
    // Whoever takes the result frees it with kv_picture_free.
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int format = 0;             // the request code the picture was made with
    int isJpeg = 0;             // 1 JPEG, 0 PNG, unchanged for other decoders
    std::string cameraModel;
};

class ImageDecoder {
public:
    // Decodes the file's first video stream. Wider pictures are scaled down
    // to maxWidth, keeping the aspect ratio; a picture that is then still
    // higher than maxWidth (the limit is that of a square texture) is scaled
    // down to that height. None is enlarged. When the file
    // holds several pictures the last one is kept. False, with the record
    // untouched, when nothing could be decoded.
    bool decodeImage(std::string path, int maxWidth, DecodedImage* out, int formatCode);
    // Uses the cache file when it decodes; otherwise tries to download into it.
    bool fetchAndDecodeImage(std::string url, std::string cachePath, int maxWidth, DecodedImage* out,
                             int formatCode);
    // Nothing is downloaded: always false.
    bool downloadFile(std::string url, std::string path);
    // Copies the input's streams into an image2 output without decoding.
    bool remuxToImage(std::string inputPath, std::string outputPath);
};

class ExifModelReader {
public:
    // Model of the 0th IFD when its count is above 54, else LensModel of
    // the Exif IFD; "" when neither is there (or Model is missing).
    std::string readCameraModel(std::string path);
};

}  // namespace KavoPanoPlayer
