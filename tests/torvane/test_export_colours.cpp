// The export of one-colour clips as cameras and phones store them: ffmpeg
// reads the export, as it reads the clip, by its colour tags and sees the
// clip's colour; the tags say what the export wrote.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/colour_clips.h"
#include "tests/torvane/torvane_media.h"

namespace {

// The two lenses of a 256 x 128 picture side by side, 190 degrees each.
const char* const kTwoLenses = "2_64_64_64_180_0_0_64_192_64_0_0_0_256_128_0_0_190_190";

class ExportColours : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvtest::haveProgram("ffmpeg") || !kvtest::haveProgram("ffprobe")) {
            KV_SKIP_MISSING("ffmpeg/ffprobe not on PATH");
        }
    }

    // Exit status of one Converter run; its error output in `err`.
    int convert(const std::string& in, const std::string& out, const std::string& calibration,
                const std::string& layout, std::string* err)
    {
        const std::string errFile = tmp.file("stderr.txt");
        const std::string cmd = "HOME=" + kvtest::shellQuote(tmp.path()) + " exec " +
                                kvtest::shellQuote(CONVERTER_EXE) + " video " + kvtest::shellQuote(in) + " " +
                                kvtest::shellQuote(out) + " 256 128 256 128 " + kvtest::shellQuote(calibration) +
                                " " + layout + " 2 colours 10 >/dev/null 2>" + kvtest::shellQuote(errFile);
        int status = -1;
        for (int attempt = 1;; ++attempt) {
            status = kvtest::run(cmd);
            *err = kvtest::readFile(errFile);
            if (status == 0 || attempt == 3 || !kvtest::leakCheckerCrashed(*err)) {
                return status;
            }
        }
    }

    kvtest::TempDir tmp;
};

std::string tag(const std::string& path, const std::string& entry)
{
    return tvtest::probe(path, "v", "stream=" + entry);
}

// Drawn through the two-lens model, the clip's samples are read with its
// matrix and range and written as full-range BT.709, under those tags and
// the clip's own primaries and transfer. Passed on as decoded ("3"), the
// samples and every tag stay the clip's, also where the pictures are
// converted to 8-bit 4:2:0 on the way.
TEST_F(ExportColours, ExportsShowTheColoursTheClipsTagsGive)
{
    const struct {
        const char* layout;
        const char* calibration;
        const char* what;
    } ways[] = {{"1", kTwoLenses, "drawn"}, {"3", "", "as decoded"}};
    for (const kvcolour::Clip& c : kvcolour::clips()) {
        KV_REQUIRE_FIXTURE(clip, std::string("colour/") + c.file);
        const kvcolour::Rgb want = kvcolour::ffmpegCentre(clip, 5);
        ASSERT_GE(want.r, 0) << "ffmpeg did not decode " << clip;
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(c.what) + ", " + way.what);
            const std::string out = tmp.file(std::string(way.layout) + "_" + c.file);
            std::string err;
            ASSERT_EQ(convert(clip, out, way.calibration, way.layout, &err), 0) << err;
            const kvcolour::Rgb got = kvcolour::ffmpegCentre(out, 5);
            std::printf("%-45s %-10s file %d,%d,%d  export %d,%d,%d\n", c.what, way.what, want.r, want.g, want.b,
                        got.r, got.g, got.b);
            EXPECT_NEAR(got.r, want.r, 3);
            EXPECT_NEAR(got.g, want.g, 3);
            EXPECT_NEAR(got.b, want.b, 3);
            const bool drawn = std::string(way.layout) == "1";
            EXPECT_EQ(tag(out, "color_space"), drawn ? "bt709" : tag(clip, "color_space"));
            EXPECT_EQ(tag(out, "color_range"), drawn ? "pc" : tag(clip, "color_range"));
            EXPECT_EQ(tag(out, "color_primaries"), tag(clip, "color_primaries"));
            EXPECT_EQ(tag(out, "color_transfer"), tag(clip, "color_transfer"));
        }
    }
}

}  // namespace
