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

// A fresh, empty folder under the system temp folder (TMPDIR, which the test
// runner points at a folder of the program's own), or under `parent` when
// given, removed by the destructor.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string& parent);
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
// True when `path` is a regular file with at least one byte.
bool nonEmptyFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);
// Quotes a string for a POSIX shell.
std::string shellQuote(const std::string& s);

}  // namespace kvtest

// Every skip says which kind it is; the test runner (tests/sanitizers/
// run_test.sh) reads the marker and the run's summary lists the skips.
// KV_SKIP_MISSING: something the install scripts or the fixture steps provide
// (a program, a locale, a font, openbox, a generated fixture, a file of the
// shared media while its folder is there). A full run fails on such a skip:
// whatever it guarded went unchecked.
// KV_SKIP_UNAVAILABLE: something this machine cannot have (a hardware decoder,
// a feature of the GL driver, an IPv6 loopback, the shared media folder
// itself). Allowed, and listed at the end of the run.
// Use these two, never GTEST_SKIP directly. Both stream like GTEST_SKIP():
//   if (!haveProgram("exiftool")) KV_SKIP_MISSING("exiftool");
#define KV_SKIP_MISSING(what) GTEST_SKIP() << "kv-skip missing: " << what
#define KV_SKIP_UNAVAILABLE(what) GTEST_SKIP() << "kv-skip unavailable: " << what

// Skips when a program the install scripts provide is not on PATH.
#define KV_REQUIRE_PROGRAM(name)                                                  \
    if (!::kvtest::haveProgram(name)) KV_SKIP_MISSING("program '" << (name) << "' not on PATH")

// Skips for outside media that is not there: allowed when the shared media
// folder is absent, a missing prerequisite when the folder is there.
#define KV_SKIP_NO_MEDIA(what)                                                    \
    GTEST_SKIP() << (::kvtest::mediaDir().empty()                                 \
                         ? "kv-skip unavailable: shared media folder absent: "    \
                         : "kv-skip missing: outside media not present: ")        \
                 << what

// Skips the current test when an outside media file is missing.
#define KV_REQUIRE_MEDIA(var, name)                                               \
    const std::string var = ::kvtest::mediaFile(name);                            \
    if (var.empty()) KV_SKIP_NO_MEDIA("'" << name << "'")

// Skips the current test when a generated fixture file is missing.
#define KV_REQUIRE_FIXTURE(var, name)                                             \
    const std::string var = ::kvtest::fixtureDir() + "/" + name;                  \
    if (!::kvtest::nonEmptyFile(var)) KV_SKIP_MISSING("fixture '" << name << "' not generated")
