// The one-colour clips of make_colour_clips.sh and ffmpeg's own reading of
// them: the colour the player's and the export's pictures are held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace kvcolour {

struct Clip {
    const char* file;  // in the fixture folder's "colour"
    const char* what;
};

inline const std::vector<Clip>& clips()
{
    static const std::vector<Clip> all = {
        {"bt601.mp4", "BT.601 studio range, untagged"},
        {"bt709.mp4", "BT.709 studio range, tagged"},
        {"full.mp4", "full range yuvj420p, tagged pc"},
        {"hevc10.mp4", "10-bit HEVC, BT.709 studio range, tagged"},
        {"full422.mp4", "full range yuvj422p, tagged pc"},
    };
    return all;
}

inline std::string clipPath(const Clip& clip)
{
    return kvtest::fixtureDir() + "/colour/" + clip.file;
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};

// The mean colour of the 2 x 2 pixels at the centre of picture `index`, as
// ffmpeg decodes it, its scaler reading the file's colour tags (untagged:
// BT.601 studio range, full range for the yuvj formats).
inline Rgb ffmpegCentre(const std::string& path, int index = 0)
{
    std::string out;
    kvtest::run("ffmpeg -nostdin -v error -i " + kvtest::shellQuote(path) + " -vf 'select=eq(n\\," +
                    std::to_string(index) +
                    "),crop=2:2:(iw-2)/2:(ih-2)/2,scale=in_color_matrix=auto:in_range=auto,format=rgb24'"
                    " -frames:v 1 -f rawvideo -",
                &out);
    if (out.size() != 12)
        return Rgb();
    int sum[3] = {0, 0, 0};
    for (size_t i = 0; i < out.size(); ++i)
        sum[i % 3] += static_cast<uint8_t>(out[i]);
    return {(sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4};
}

}  // namespace kvcolour
