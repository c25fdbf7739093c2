// The shared library exports exactly its class, the leftover function and variable.
#include <set>
#include <string>

#include "tests/common/exported_symbols.h"

TEST(TorvaneSymbols, ExportsExactlyTheSpecifiedNames)
{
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
    EXPECT_EQ(kvtest::exportedNames(TORVANE_LIB, "TWB"), expected);
}
