#include "LensRecords.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "calibText.h"
#include "panoCalibration.h"

// ---------------------------------------------------------------------------
// Records

LenParam::LenParam()
    : radius(0), centerX(0), centerY(0), rotation0(0), rotation1(0), rotation2(0), coef0(0),
      coef1(0), coef2(0), coef3(0), coef4(0)
{
}

LenParam& LenParam::operator=(const LenParam& other)
{
    radius = other.radius;
    centerX = other.centerX;
    centerY = other.centerY;
    rotation0 = other.rotation0;
    rotation1 = other.rotation1;
    rotation2 = other.rotation2;
    coef0 = other.coef0;
    coef1 = other.coef1;
    coef2 = other.coef2;
    coef3 = other.coef3;
    coef4 = other.coef4;
    return *this;
}

ImageData::ImageData()
    : type(0), singleLens(false), reserved0(0), reserved1(0), calibWidth(0), calibHeight(0),
      fieldOfView(0), blendAngle(0), extra0(0), extra1(0), sixExtra{0, 0, 0, 0}
{
}

ImageData::ImageData(const ImageData& other)
    : lensText(other.lensText), type(other.type), singleLens(other.singleLens),
      reserved0(other.reserved0), reserved1(other.reserved1), calibWidth(other.calibWidth),
      calibHeight(other.calibHeight), fieldOfView(other.fieldOfView),
      blendAngle(other.blendAngle), lenses(other.lenses), extra0(other.extra0),
      extra1(other.extra1),
      sixExtra{other.sixExtra[0], other.sixExtra[1], other.sixExtra[2], other.sixExtra[3]}
{
}

ImageData& ImageData::operator=(const ImageData& other)
{
    if (this != &other) {
        lensText = other.lensText;
        lenses = other.lenses;
    }
    type = other.type;
    singleLens = other.singleLens;
    reserved0 = other.reserved0;
    reserved1 = other.reserved1;
    calibWidth = other.calibWidth;
    calibHeight = other.calibHeight;
    fieldOfView = other.fieldOfView;
    blendAngle = other.blendAngle;
    extra0 = other.extra0;
    extra1 = other.extra1;
    for (int i = 0; i < 4; ++i) {
        sixExtra[i] = other.sixExtra[i];
    }
    return *this;
}

ImageData::~ImageData() = default;

PhotoParam::PhotoParam()
    : calibWidth(0), calibHeight(0), cropX(0), cropY(0), cropWidth(0), cropHeight(0), type(0),
      fieldOfView(0), rotation0(0), rotation2(0), rotation1(0), coef0(0), coef1(0), coef2(0),
      coef3(0), coef4(0), extraDoubles{0, 0, 0, 0}, flag(false)
{
}

PhotoParam::PhotoParam(const PhotoParam& other) = default;
PhotoParam& PhotoParam::operator=(const PhotoParam& other) = default;
PhotoParam::~PhotoParam() = default;

PanoData::PanoData() : extra0(0), extra1(0) {}
PanoData::PanoData(const PanoData& other) = default;
PanoData& PanoData::operator=(const PanoData& other) = default;
PanoData::~PanoData() = default;

// ---------------------------------------------------------------------------
// Splitting and parsing

namespace parvalo {

namespace {

const float kType2Coefs[5] = {1.014f, -7.455f, 8.474f, 0.0183f, 0.0007f};

enum Form { FORM_NONE, FORM_ONE_LENS, FORM_TWO_LENS };

Form formOf(const std::string& text)
{
    const char* t = text.c_str();
    if (calibText_hasPrefix(t, "2_") || calibText_hasPrefix(t, "3_") ||
        calibText_hasPrefix(t, "4_") || calibText_hasPrefix(t, "6_")) {
        return FORM_TWO_LENS;
    }
    if (calibText_hasPrefix(t, "5_")) {
        return FORM_ONE_LENS;
    }
    return FORM_NONE;
}

// The render library's parsers decide whether a text is well formed (field
// count, usable numbers, non-zero sizes and field of view), so that a text is
// accepted or rejected alike wherever it is read.
bool wellFormed(const std::string& text, Form form)
{
    panoCalibration scratch;
    std::memset(&scratch, 0, sizeof scratch);
    if (form == FORM_ONE_LENS) {
        return calibText_parseFisheye(text.c_str(), &scratch);
    }
    if (form == FORM_TWO_LENS) {
        return calibText_parseDual(text.c_str(), &scratch);
    }
    return false;
}

// The numbers of one text. Every read checks its token; a number that does
// not convert (out of range, not finite) marks the whole text as bad.
class Numbers {
public:
    // True when the text holds exactly the fields of its form.
    bool load(const std::string& text, Form form)
    {
        int needed = 0;
        if (form == FORM_ONE_LENS) {
            needed = 10;
        } else if (form == FORM_TWO_LENS) {
            needed = calibText_hasPrefix(text.c_str(), "6_") ? 27 : 19;
        }
        return needed > 0 && wellFormed(text, form) && splitLensString(text, "_", tokens_) == needed;
    }

    int integer(size_t n)
    {
        int v = 0;
        if (n >= tokens_.size() || !calibText_readInt(tokens_[n].c_str(), &v)) {
            ok = false;
        }
        return v;
    }

    float real(size_t n)
    {
        float v = 0;
        if (n >= tokens_.size() || !calibText_readFloat(tokens_[n].c_str(), &v)) {
            ok = false;
        }
        return v;
    }

    // Bounding square of a lens circle; it must fit 32-bit members.
    void crop(size_t first, PhotoParam& p)
    {
        const int64_t r = integer(first);
        const int64_t cx = integer(first + 1);
        const int64_t cy = integer(first + 2);
        const int64_t values[3] = {cx - r, cy - r, 2 * r};
        for (int64_t v : values) {
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
                ok = false;
                return;
            }
        }
        p.cropX = static_cast<int32_t>(values[0]);
        p.cropY = static_cast<int32_t>(values[1]);
        p.cropWidth = static_cast<int32_t>(values[2]);
        p.cropHeight = static_cast<int32_t>(values[2]);
    }

    bool ok = true;

private:
    std::vector<std::string> tokens_;
};

}  // namespace

int splitLensString(const std::string& text, const char* separator, std::vector<std::string>& out)
{
    out.clear();
    char* tokens[CALIB_TEXT_TOKENS_LENS];
    const int n = calibText_split(text.c_str(), tokens, CALIB_TEXT_TOKENS_LENS, separator);
    if (n < 0) {
        return -1;
    }
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out.emplace_back(tokens[i]);
    }
    calibText_freeTokens(tokens, n);
    return n;
}

void parseImageData(ImageData& data, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    data.lensText = text;
    const Form form = formOf(text);
    Numbers num;
    if (!num.load(text, form)) {
        return;
    }

    // Read everything into a scratch copy first, so that a bad number
    // leaves the caller's record as it was.
    ImageData out;
    if (form == FORM_ONE_LENS) {
        LenParam lens;
        out.type = num.integer(0);
        lens.radius = num.integer(1);
        lens.centerX = num.integer(2);
        lens.centerY = num.integer(3);
        out.calibWidth = num.integer(4);
        out.calibHeight = num.integer(5);
        out.fieldOfView = num.real(6);
        lens.coef0 = num.real(7);
        lens.coef1 = num.real(8);
        lens.coef2 = num.real(9);
        if (!num.ok) {
            return;
        }
        data.type = out.type;
        data.calibWidth = out.calibWidth;
        data.calibHeight = out.calibHeight;
        data.fieldOfView = out.fieldOfView;
        data.lenses.push_back(lens);
        data.singleLens = true;
        return;
    }

    LenParam lens[2];
    out.type = num.integer(0);
    for (int k = 0; k < 2; ++k) {
        const size_t base = 1 + 6 * static_cast<size_t>(k);
        lens[k].radius = num.integer(base);
        lens[k].centerX = num.integer(base + 1);
        lens[k].centerY = num.integer(base + 2);
        lens[k].rotation0 = num.real(base + 3);
        lens[k].rotation1 = num.real(base + 4);
        lens[k].rotation2 = num.real(base + 5);
    }
    out.calibWidth = num.integer(13);
    out.calibHeight = num.integer(14);
    // Whatever the type, the record keeps the values it had in these.
    out.fieldOfView = data.fieldOfView;
    out.blendAngle = data.blendAngle;
    out.extra0 = data.extra0;
    out.extra1 = data.extra1;
    for (int i = 0; i < 4; ++i) {
        out.sixExtra[i] = data.sixExtra[i];
    }

    if (out.type == 4) {
        out.fieldOfView = num.real(15);
        out.blendAngle = num.real(16);
        lens[0].coef2 = lens[1].coef2 = num.real(17);
    } else if (out.type == 6) {
        for (int i = 0; i < 4; ++i) {
            out.sixExtra[i] = num.real(15 + static_cast<size_t>(i));
        }
        for (int k = 0; k < 2; ++k) {
            const size_t base = 19 + 3 * static_cast<size_t>(k);
            lens[k].coef0 = num.real(base);
            lens[k].coef1 = num.real(base + 1);
            lens[k].coef2 = num.real(base + 2);
        }
        out.fieldOfView = num.real(25);
        out.blendAngle = num.real(26);
    } else {
        out.extra0 = num.integer(15);
        out.extra1 = num.integer(16);
        out.fieldOfView = num.real(17);
        out.blendAngle = num.real(18);
        if (out.type == 2) {
            for (LenParam& l : lens) {
                l.coef0 = kType2Coefs[0];
                l.coef1 = kType2Coefs[1];
                l.coef2 = kType2Coefs[2];
                l.coef3 = kType2Coefs[3];
                l.coef4 = kType2Coefs[4];
            }
        }
    }
    if (!num.ok) {
        return;
    }
    data.type = out.type;
    data.calibWidth = out.calibWidth;
    data.calibHeight = out.calibHeight;
    data.fieldOfView = out.fieldOfView;
    data.blendAngle = out.blendAngle;
    data.extra0 = out.extra0;
    data.extra1 = out.extra1;
    for (int i = 0; i < 4; ++i) {
        data.sixExtra[i] = out.sixExtra[i];
    }
    data.lenses.push_back(lens[0]);
    data.lenses.push_back(lens[1]);
}

void parsePanoData(PanoData& data, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    const Form form = formOf(text);
    Numbers num;
    if (!num.load(text, form)) {
        return;
    }

    if (form == FORM_ONE_LENS) {
        PhotoParam p;
        p.lensText = text;
        p.type = num.integer(0);
        num.crop(1, p);
        p.calibWidth = static_cast<float>(num.integer(4));
        p.calibHeight = static_cast<float>(num.integer(5));
        p.fieldOfView = num.real(6);
        p.coef0 = num.real(7);
        p.coef1 = num.real(8);
        p.coef2 = num.real(9);
        if (num.ok) {
            data.photos.push_back(p);
        }
        return;
    }

    PhotoParam p[2];
    const int type = num.integer(0);
    const float calibWidth = static_cast<float>(num.integer(13));
    const float calibHeight = static_cast<float>(num.integer(14));
    int32_t extra0 = data.extra0;
    int32_t extra1 = data.extra1;
    for (int k = 0; k < 2; ++k) {
        const size_t base = 1 + 6 * static_cast<size_t>(k);
        p[k].lensText = text;
        p[k].type = type;
        p[k].calibWidth = calibWidth;
        p[k].calibHeight = calibHeight;
        num.crop(base, p[k]);
        p[k].rotation0 = num.real(base + 3);
        p[k].rotation1 = num.real(base + 4);
        p[k].rotation2 = num.real(base + 5);
        if (type == 4) {
            p[k].fieldOfView = num.real(15);
            p[k].coef2 = num.real(17);
        } else if (type == 6) {
            for (int i = 0; i < 4; ++i) {
                p[k].extraDoubles[i] = num.real(15 + static_cast<size_t>(i));
            }
            const size_t c = 19 + 3 * static_cast<size_t>(k);
            p[k].coef0 = num.real(c);
            p[k].coef1 = num.real(c + 1);
            p[k].coef2 = num.real(c + 2);
            p[k].fieldOfView = num.real(25);
        } else {
            p[k].fieldOfView = num.real(17);
            if (type == 2) {
                p[k].coef0 = kType2Coefs[0];
                p[k].coef1 = kType2Coefs[1];
                p[k].coef2 = kType2Coefs[2];
                p[k].coef3 = kType2Coefs[3];
                p[k].coef4 = kType2Coefs[4];
            }
        }
    }
    if (type != 4 && type != 6) {
        extra0 = num.integer(15);
        extra1 = num.integer(16);
    }
    if (!num.ok) {
        return;
    }
    data.extra0 = extra0;
    data.extra1 = extra1;
    data.photos.push_back(p[0]);
    data.photos.push_back(p[1]);
}

}  // namespace parvalo
