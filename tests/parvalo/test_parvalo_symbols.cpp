// The shared library exports exactly its functions and records.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

TEST(ParvaloSymbols, ExportsExactlyTheSpecifiedNames)
{
    std::string out;
    ASSERT_EQ(kvtest::run("nm -D --defined-only -C " + kvtest::shellQuote(PARVALO_LIB), &out), 0);
    const std::string str = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";

    std::set<std::string> found;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "<address> <type> <name>"
        std::istringstream fieldsOf(line);
        std::string address, type;
        fieldsOf >> address >> type;
        std::string name;
        std::getline(fieldsOf, name);
        name.erase(0, name.find_first_not_of(' '));
        for (size_t at; (at = name.find(str)) != std::string::npos;) {
            name.replace(at, str.size(), "std::string");
        }
        EXPECT_TRUE(type == "T" || type == "W") << line;
        found.insert(name);
    }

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
    EXPECT_EQ(found, expected) << out;
}
