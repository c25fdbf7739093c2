// Test photos tagged by exiftool, a writer independent of the readers under test.
#pragma once

#include "tests/common/test_support.h"

#include <string>

namespace kvtest {

// Copies the picture at `from` to `to`, then lets exiftool write the tag
// arguments (e.g. "-Model=Kavo -ExifByteOrder=MM") into the copy in place.
// True when both steps worked.
inline bool exiftoolTaggedCopy(const std::string& from, const std::string& to, const std::string& args) {
    const std::string picture = readFile(from);
    return !picture.empty() && writeFile(to, picture) &&
           run("exiftool -q -overwrite_original " + args + " -- " + shellQuote(to)) == 0;
}

}  // namespace kvtest
