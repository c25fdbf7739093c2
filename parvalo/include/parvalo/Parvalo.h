// Parvalo: lens metadata of photos, videos and live streams.
//
// The records below are laid out for direct member access by the caller, and
// std::string / std::vector cross the library boundary: build the caller with
// the same compiler and standard library as the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#if defined(PARVALO_BUILDING)
#define PARVALO_API __attribute__((visibility("default")))
#else
#define PARVALO_API
#endif

// One lens of a calibration, single precision.
struct PARVALO_API LenParam {
    int32_t radius;
    int32_t centerX;
    int32_t centerY;
    float rotation0;
    float rotation1;
    float rotation2;
    float coef0;
    float coef1;
    float coef2;
    float coef3;
    float coef4;

    LenParam();
    LenParam(const LenParam& other) = default;
    LenParam& operator=(const LenParam& other);
};

// A parsed calibration text with its lenses.
struct PARVALO_API ImageData {
    std::string lensText;   // the text last given to a parse
    int32_t type;           // the text's first number
    bool singleLens;        // set by a "5_" parse
    int32_t reserved0;
    int32_t reserved1;
    int32_t calibWidth;
    int32_t calibHeight;
    float fieldOfView;
    float blendAngle;
    std::vector<LenParam> lenses;  // appended by each parse
    int32_t extra0;
    int32_t extra1;
    float sixExtra[4];

    ImageData();
    ImageData(const ImageData& other);
    ImageData& operator=(const ImageData& other);
    ~ImageData();
};

// One lens of a calibration, double precision, its circle as a crop square.
struct PARVALO_API PhotoParam {
    std::string lensText;
    float calibWidth;
    float calibHeight;
    int32_t cropX;
    int32_t cropY;
    int32_t cropWidth;
    int32_t cropHeight;
    int32_t type;
    double fieldOfView;
    double rotation0;
    double rotation2;
    double rotation1;
    double coef0;
    double coef1;
    double coef2;
    double coef3;
    double coef4;
    double extraDoubles[4];
    bool flag;

    PhotoParam();
    PhotoParam(const PhotoParam& other);
    PhotoParam& operator=(const PhotoParam& other);
    ~PhotoParam();
};

// A parsed calibration text as crop squares.
struct PARVALO_API PanoData {
    std::vector<PhotoParam> photos;  // appended by each parse
    int32_t extra0;
    int32_t extra1;

    PanoData();
    PanoData(const PanoData& other);
    PanoData& operator=(const PanoData& other);
    ~PanoData();
};

// Lens text of a ".jpg" photo or ".mp4"/".mov" video parsed into data.
// False when the file has no lens text (data untouched).
PARVALO_API bool GetParvalo(ImageData& data, std::string& path);
// The same lens text parsed into crop squares.
PARVALO_API bool GetPanoParam(PanoData& data, std::string& path);
// Parses a lens text given directly; false when it is empty.
PARVALO_API bool GetImageData(ImageData& data, std::string& lensText);
// Lens text ("lens_param") of a live stream, read with a 3-second time-out;
// the first 255 characters are taken.
PARVALO_API bool GetRtspDuvelCali(ImageData& data, std::string& address);
// Body serial number of a JPEG photo ("" when none). The first argument is unused.
PARVALO_API std::string GetImageSnNum(std::string& unused, std::string& path);
// Serial text of a video ("comment" tag) or photo (lens model); "" when none.
PARVALO_API std::string GetVideoSnNum(std::string& unused, std::string& path);
// Width / height of a photo or video, 0 when unknown.
PARVALO_API double GetImageAspectRatio(std::string& path);
