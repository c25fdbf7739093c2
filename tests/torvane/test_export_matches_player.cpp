// One v360-made two-lens clip and its one lens text: the player's view
// straight ahead at start and the Converter's export must both show the
// source panorama the right way round, not turned half a turn.
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "tests/render/render_harness.h"
#include "tests/torvane/torvane_media.h"

namespace {

constexpr int kW = 960, kH = 480;

// A packed picture of `channels` bytes a pixel, turned half a turn about the
// vertical: every row rolled by half its width.
std::vector<uint8_t> halfTurn(const std::vector<uint8_t>& picture, int w, int h, int channels)
{
    std::vector<uint8_t> out(picture.size());
    const size_t row = static_cast<size_t>(w) * channels, half = static_cast<size_t>(w / 2) * channels;
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = picture.data() + y * row;
        std::copy(in + half, in + row, out.begin() + y * row);
        std::copy(in, in + half, out.begin() + y * row + (row - half));
    }
    return out;
}

std::string originalFormat(const std::string& path)
{
    std::string out;
    kvtest::run("ffprobe -v error -show_entries format_tags=original_format -of default=nw=1:nk=1 " +
                    kvtest::shellQuote(path),
                &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

class ExportMatchesPlayer : public kvgl::GlTest {
protected:
    void SetUp() override
    {
        kvgl::GlTest::SetUp();
        if (!kvtest::haveProgram("ffmpeg") || !kvtest::haveProgram("ffprobe")) {
            KV_SKIP_MISSING("ffmpeg/ffprobe not on PATH");
        }
    }
    kvtest::TempDir tmp;
};

TEST_F(ExportMatchesPlayer, BothShowTheSourceTheRightWayRound)
{
    KV_REQUIRE_FIXTURE(clip, "torvane/dfe25.mp4");
    const std::string pattern = tvtest::fixture("pattern.png");
    // The clip carries the text both test suites use.
    const std::string text = originalFormat(clip);
    ASSERT_EQ(text, tvtest::kDualCalibration);

    // The player: the clip's first picture through the two-lens model, in
    // the view a two-lens 2:1 video opens with (perspective, yaw 0, pitch 0),
    // against the source panorama drawn by the plain equirectangular model
    // in the same view, as it is and turned half a turn.
    const std::vector<uint8_t> frame = tvtest::decodeRgb(clip, "select=eq(n\\,0)", "rgba");
    const std::vector<uint8_t> source = tvtest::decodeRgb(pattern, "", "rgba");
    ASSERT_EQ(frame.size(), static_cast<size_t>(kW) * kH * 4);
    ASSERT_EQ(source.size(), frame.size());
    const std::vector<uint8_t> turned = halfTurn(source, kW, kH, 4);
    kvrender::Options view;
    view.mode = VIEW_MODE_PERS;
    view.width = 320;
    view.height = 240;
    view.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
    kvrender::Options plain = view;
    plain.deviceModel = MODEL_DEVICE_SPHERE;
    // The scenes read their sources' planes while they draw.
    const kvrender::Source lenses = kvrender::rgbaSource(frame, kW, kH);
    const kvrender::Source panorama = kvrender::rgbaSource(source, kW, kH);
    const kvrender::Source panoramaTurned = kvrender::rgbaSource(turned, kW, kH);
    std::vector<uint8_t> shown, expected, wrong;
    {
        kvrender::Scene player(lenses, view, text);
        ASSERT_TRUE(player.ok());
        shown = player.drawAndRead();
    }
    {
        kvrender::Scene ahead(panorama, plain);
        ASSERT_TRUE(ahead.ok());
        expected = ahead.drawAndRead();
    }
    {
        kvrender::Scene behind(panoramaTurned, plain);
        ASSERT_TRUE(behind.ok());
        wrong = behind.drawAndRead();
    }
    ASSERT_EQ(shown.size(), expected.size());
    const double playerRight = tvtest::psnr(shown.data(), expected.data(), shown.size());
    const double playerTurned = tvtest::psnr(shown.data(), wrong.data(), shown.size());

    // The export: the Converter with the medium's own text.
    const std::string out = tmp.file("pano.mp4");
    const std::string cmd = "HOME=" + kvtest::shellQuote(tmp.path()) + " " + kvtest::shellQuote(CONVERTER_EXE) +
                            " video " + kvtest::shellQuote(clip) + " " + kvtest::shellQuote(out) +
                            " 960 480 960 480 '' 1 4 title 25 >/dev/null 2>&1";
    ASSERT_EQ(kvtest::run(cmd), 0);
    const std::vector<uint8_t> exported = tvtest::decodeRgb(out, "select=eq(n\\,12)");
    const std::vector<uint8_t> sourceRgb = tvtest::decodeRgb(pattern);
    ASSERT_EQ(exported.size(), static_cast<size_t>(kW) * kH * 3);
    ASSERT_EQ(sourceRgb.size(), exported.size());
    const std::vector<uint8_t> turnedRgb = halfTurn(sourceRgb, kW, kH, 3);
    const double exportRight = tvtest::psnr(exported.data(), sourceRgb.data(), exported.size());
    const double exportTurned = tvtest::psnr(exported.data(), turnedRgb.data(), exported.size());

    std::printf("player's view: %.2f dB against the source, %.2f dB against it turned half a turn\n", playerRight,
                playerTurned);
    std::printf("export: %.2f dB against the source, %.2f dB against it turned half a turn\n", exportRight,
                exportTurned);
    EXPECT_GE(playerRight, playerTurned + 6.0);
    EXPECT_GE(exportRight, exportTurned + 6.0);
}

}  // namespace
