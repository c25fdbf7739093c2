// The names a shared library exports, as the symbol tests compare them.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/common/test_support.h"

namespace kvtest {

// Demangled names of the defined dynamic symbols of lib, with the long
// spelling of std::string shortened. Each symbol's type letter must be one
// of allowedTypes (e.g. "TW" for code, "B" for a zeroed variable); any
// other fails the calling test.
inline std::set<std::string> exportedNames(const std::string& lib, const std::string& allowedTypes)
{
    std::string out;
    EXPECT_EQ(run("nm -D --defined-only -C " + shellQuote(lib), &out), 0);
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
        EXPECT_TRUE(type.size() == 1 && allowedTypes.find(type) != std::string::npos) << line;
        found.insert(name);
    }
    return found;
}

}  // namespace kvtest
