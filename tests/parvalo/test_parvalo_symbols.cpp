// The shared library exports exactly its functions and records.
#include <set>
#include <string>

#include "tests/common/exported_symbols.h"

// Compares whole sets, so an additional export fails the test just as a missing one does.
TEST(ParvaloSymbols, ExportsExactlyTheSpecifiedNames)
{
    // Demangled signatures, so changing a parameter type counts as a change of name. LenParam
    // appears with fewer members than the other records.
    const std::set<std::string> expected = {
        "GetParvalo(ImageData&, std::string&)",
        "GetPanoParam(PanoData&, std::string&)",
        "GetImageData(ImageData&, std::string&)",
        "GetRtspDuvelCali(ImageData&, std::string&)",
        "GetImageSnNum(std::string&, std::string&)",
        "GetVideoSnNum(std::string&, std::string&)",
        "GetImageAspectRatio(std::string&)",
        "LenParam::LenParam()",
        "LenParam::operator=(LenParam const&)",
        "ImageData::ImageData()",
        "ImageData::ImageData(ImageData const&)",
        "ImageData::operator=(ImageData const&)",
        "ImageData::~ImageData()",
        "PhotoParam::PhotoParam()",
        "PhotoParam::PhotoParam(PhotoParam const&)",
        "PhotoParam::operator=(PhotoParam const&)",
        "PhotoParam::~PhotoParam()",
        "PanoData::PanoData()",
        "PanoData::PanoData(PanoData const&)",
        "PanoData::operator=(PanoData const&)",
        "PanoData::~PanoData()",
    };
    // T and W are the symbol letters for global code and weak symbols; member functions defined
    // inline are usually emitted as weak.
    EXPECT_EQ(kvtest::exportedNames(PARVALO_LIB, "TW"), expected);
}
