// Helpers shared by the tests: where the outside media and generated
// fixtures live, scratch folders, and running outside programs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvtest {

// Folder of the real outside media (empty string when it is absent).
std::string mediaDir();
// Full path of one outside media file, or "" when the file is missing.
std::string mediaFile(const std::string& name);
// Folder that CTest fixture steps fill with generated media.
std::string fixtureDir();
// Root of the source tree.
std::string sourceDir();
// The build's test output folder (screenshots for review), created on demand.
std::string outputDir();

// A fresh, empty folder under the system temp folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status and (optionally) its stdout.
int run(const std::string& command, std::string* out = nullptr);
// True when a program is on PATH.
bool haveProgram(const std::string& name);
// True when a sanitized child's error output shows the leak checker itself
// failing at exit (its stop-the-world step crashes now and then under load)
// and no leak report: the run says nothing about the program, so it may be
// run again.
bool leakCheckerCrashed(const std::string& errorOutput);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);
// Quotes a string for a POSIX shell.
std::string shellQuote(const std::string& s);

}  // namespace kvtest

// Skips the current test when an outside media file is missing.
#define KV_REQUIRE_MEDIA(var, name)                                               \
    const std::string var = ::kvtest::mediaFile(name);                            \
    if (var.empty()) GTEST_SKIP() << "outside media '" << name << "' not present"

// Skips the current test when a generated fixture file is missing.
#define KV_REQUIRE_FIXTURE(var, name)                                             \
    const std::string var = ::kvtest::fixtureDir() + "/" + name;                  \
    if (::kvtest::readFile(var).empty()) GTEST_SKIP() << "fixture '" << name << "' not generated"
