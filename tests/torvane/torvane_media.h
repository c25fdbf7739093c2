// What the Torvane tests read back from the files they stitch: pictures
// decoded by the ffmpeg program, PSNR, and stream facts from ffprobe.
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace tvtest {

inline std::string fixture(const std::string& name)
{
    return kvtest::fixtureDir() + "/torvane/" + name;
}

// The "2_" text that matches the fixtures' v360 dual-fisheye pictures, as the
// player reads it (the player's own tests use the same form): lens 0 is the
// left (back) circle turned half a turn, lens 1 the right (front) one,
// 190 degrees each.
inline const char* kDualCalibration = "2_240_240_240_180_0_0_240_720_240_0_0_0_960_480_0_0_190_190";

// Every frame (or those a filter keeps) of a picture or video, packed
// (RGB24 unless another pixel format is named).
inline std::vector<uint8_t> decodeRgb(const std::string& path, const std::string& filter = "",
                                      const std::string& pixelFormat = "rgb24")
{
    std::string out;
    const std::string vf = filter.empty() ? "" : " -vf " + kvtest::shellQuote(filter);
    kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(path) + vf +
                    " -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " -",
                &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// PSNR of a against b over n bytes (8-bit samples).
inline double psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double se = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        se += d * d;
    }
    const double mse = se / static_cast<double>(n);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// One ffprobe entry ("stream=nb_read_frames" etc.) of the first stream of a
// kind ("v" or "a"); empty when there is none.
inline std::string probe(const std::string& path, const std::string& stream, const std::string& entry)
{
    std::string out;
    kvtest::run("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries " + entry +
                    " -of default=nw=1:nk=1 " + kvtest::shellQuote(path),
                &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    const size_t nl = out.find('\n');
    return nl == std::string::npos ? out : out.substr(0, nl);
}

// Nested folders of 200 characters under `base`, the deepest ending before
// character 1,000 of its path: a file in it can have a path longer than
// 1,023 characters whose first 1,023 name another file in the same folder.
// Empty when a folder cannot be made.
inline std::string deepFolder(const std::string& base)
{
    std::string dir = base;
    while (dir.size() + 201 < 1000) {
        dir += "/" + std::string(200, 'd');
        if (::mkdir(dir.c_str(), 0755) != 0) {
            return "";
        }
    }
    return dir;
}

// Writes the first picture of `video` to the image file `image`.
inline bool writeFirstPicture(const std::string& video, const std::string& image)
{
    return kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(video) + " -frames:v 1 " +
                       kvtest::shellQuote(image)) == 0;
}

}  // namespace tvtest
