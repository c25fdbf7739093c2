// The shared library exports exactly its class, the leftover function and variable.
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

TEST(TorvaneSymbols, ExportsExactlyTheSpecifiedNames)
{
    std::string out;
    ASSERT_EQ(kvtest::run("nm -D --defined-only -C " + kvtest::shellQuote(TORVANE_LIB), &out), 0);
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
        EXPECT_TRUE(type == "T" || type == "W" || (type == "B" && name == "nTorvane")) << line;
        found.insert(name);
    }

    const std::set<std::string> expected = {
        "Torvane::Torvane()",
        "Torvane::~Torvane()",
        "Torvane::operator=(Torvane const&)",
        "Torvane::SetDelegate(VideoStitchDelegate*)",
        "Torvane::InitGLES2()",
        "Torvane::Stitch()",
        "Torvane::StitchImage()",
        "fnTorvane()",
        "nTorvane",
    };
    EXPECT_EQ(found, expected) << out;
}
