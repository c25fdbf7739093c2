// What ffprobe and ffmpeg read from a stitch test's files.
#pragma once

#include "tests/common/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stitchtest {

// The values of ffprobe's entries, one a line, without the last newline.
inline std::string probe(const std::string& args, const std::string& path) {
    std::string out;
    kvtest::run("ffprobe -v error " + args + " -of default=nw=1:nk=1 " + kvtest::shellQuote(path), &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The bytes of frame `n` of a file in `pixFmt` (ffmpeg follows the stream's range tags).
inline std::string rawFrame(const std::string& path, const std::string& pixFmt, int n = 0) {
    kvtest::TempDir dir;
    const std::string raw = dir.file("f.raw");
    kvtest::run("ffmpeg -v error -y -i " + kvtest::shellQuote(path) + " -vf " +
                kvtest::shellQuote("select=eq(n\\," + std::to_string(n) + ")") + " -frames:v 1 -f rawvideo -pix_fmt " +
                pixFmt + " " + kvtest::shellQuote(raw));
    return kvtest::readFile(raw);
}

}  // namespace stitchtest
