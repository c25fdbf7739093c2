// The offline renderer's CPU side: what it makes of a lens text, the grid
// directions and rotations, the mesh, the fisheye rings, the BGR picture of
// the calibration request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>
#include <algorithm>

#include "torvane/exportMemory.h"
#include "torvane/mediasource.h"
#include "torvane/TorvaneModes.h"
#include "torvane/re_opengl.h"

namespace {

std::string numbers(const char* prefix, int count, int first = 1)
{
    std::string s = prefix;
    for (int i = first; i < first + count; ++i) {
        s += "_" + std::to_string(i * 10 + 1);
    }
    return s;
}

TEST(TorvaneCalibration, SixFormReadsCoefficientsFovAndBlend)
{
    // 27 numbers: field i holds i * 10 + 1 except the ones set below.
    std::string t = "6_100_200_300_-10_5_6_400_500_600_0_7_8_1920_960_3.5_-2.5_9_8_0.1_0.2_0.3_0.4_0.5_0.6_195_190";
    calibrationBlock b{};
    ASSERT_TRUE(parseTwoLensCalibration(&b, t.c_str()));
    EXPECT_EQ(b.type, 6);
    EXPECT_EQ(b.referenceWidth, 1920);
    EXPECT_EQ(b.referenceHeight, 960);
    EXPECT_FLOAT_EQ(b.fov, 195.0f);
    EXPECT_FLOAT_EQ(b.blend, 190.0f);
    EXPECT_EQ(b.lens[0].radius, 100);
    EXPECT_EQ(b.lens[0].centerX, 200);
    EXPECT_EQ(b.lens[0].centerY, 300);
    EXPECT_FLOAT_EQ(b.lens[0].yaw, -10.0f);  // as the player reads it
    EXPECT_FLOAT_EQ(b.lens[0].pitch, 5.0f);
    EXPECT_FLOAT_EQ(b.lens[0].roll, 6.0f);
    EXPECT_EQ(b.lens[1].radius, 400);
    EXPECT_FLOAT_EQ(b.lens[1].yaw, 0.0f);
    EXPECT_FLOAT_EQ(b.lens[1].roll, 8.0f);
    EXPECT_FLOAT_EQ(b.lens[0].k1, 0.1f);
    EXPECT_FLOAT_EQ(b.lens[0].k2, 0.2f);
    EXPECT_FLOAT_EQ(b.lens[0].k3, 0.3f);
    EXPECT_FLOAT_EQ(b.lens[1].k1, 0.4f);
    EXPECT_FLOAT_EQ(b.lens[1].k3, 0.6f);
}

TEST(TorvaneCalibration, TwoFormHasNoCoefficients)
{
    calibrationBlock b{};
    b.lens[1].k1 = 0.9f;
    ASSERT_TRUE(parseTwoLensCalibration(&b, "2_240_240_240_0_0_0_240_720_240_180_0_0_960_480_11_12_190_185"));
    EXPECT_FLOAT_EQ(b.fov, 190.0f);
    EXPECT_FLOAT_EQ(b.blend, 185.0f);
    EXPECT_FLOAT_EQ(b.lens[1].k1, 0.0f);
    EXPECT_FLOAT_EQ(b.lens[0].yaw, 0.0f);
    EXPECT_FLOAT_EQ(b.lens[1].yaw, 180.0f);
}

TEST(TorvaneCalibration, RejectedTextsLeaveTheBlockAndDrawNothing)
{
    const std::string good = "2_240_240_240_0_0_0_240_720_240_180_0_0_960_480_0_0_190_190";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"null", ""},
        {"too short (18 numbers)", good.substr(0, good.rfind('_'))},
        {"unknown prefix", "7" + good.substr(1)},
        {"not finite", "2_240_240_240_0_0_0_240_720_240_180_0_0_960_480_0_0_nan_190"},
        {"zero fov", "2_240_240_240_0_0_0_240_720_240_180_0_0_960_480_0_0_0_190"},
        {"zero size", "2_240_240_240_0_0_0_240_720_240_180_0_0_0_480_0_0_190_190"},
        {"more than 40 numbers", numbers("2", 41)},
    };
    for (const Case& c : cases) {
        calibrationBlock b{};
        b.lens[0].radius = 77;
        EXPECT_FALSE(parseTwoLensCalibration(&b, c.text.empty() ? nullptr : c.text.c_str())) << c.what;
        EXPECT_EQ(b.lens[0].radius, 77) << c.what;
        EXPECT_EQ(b.referenceWidth, 0) << c.what;
        b.pictureWidth = b.pictureHeight = b.lumaLineSize = 960;
        EXPECT_FALSE(calibrationUsable(&b, LENS_MODEL_DUAL)) << c.what;
    }
    calibrationBlock one{};
    EXPECT_FALSE(parseOneLensCalibration(&one, "5_240_240_240_480_480_190_0_0"));  // 9 numbers
    ASSERT_TRUE(parseOneLensCalibration(&one, "5_240.9_250_260_480_470_190.5_0.1_0.2_0.3"));
    EXPECT_EQ(one.lens[0].radius, 240);
    EXPECT_EQ(one.lens[0].centerY, 260);
    EXPECT_EQ(one.referenceHeight, 470);
    EXPECT_FLOAT_EQ(one.fov, 190.5f);
    EXPECT_FLOAT_EQ(one.lens[0].k3, 0.3f);
}

// Hosts write Torvane's mode as a number: 0 two lenses, 1 the picture as
// decoded, 2 one fisheye lens. Each stands for its lens form and back; a
// form Torvane does not stitch has no number, and an unknown number is a
// form the renderer does not draw.
TEST(TorvaneModes, PublicNumbersKeepTheirLensForms)
{
    const std::pair<int, lensModelKind> modes[] = {
        {0, LENS_MODEL_DUAL}, {1, LENS_MODEL_EQUIRECT}, {2, LENS_MODEL_FISHEYE}};
    for (const auto& m : modes) {
        EXPECT_EQ(torvane::lensOfMode(m.first), m.second) << m.first;
        EXPECT_EQ(torvane::modeOf(m.second), m.first) << m.first;
    }
    EXPECT_EQ(torvane::modeOf(LENS_MODEL_QUAD), -1);
    EXPECT_EQ(torvane::modeOf(LENS_MODEL_STEREO), -1);
    for (int unknown : {-1, 3, 2002}) {
        EXPECT_EQ(torvane::lensOfMode(unknown), LENS_MODEL_KIND_COUNT) << unknown;
    }
}

std::unique_ptr<re_opengl_renderer> renderer(lensModelKind mode)
{
    std::unique_ptr<re_opengl_renderer> r(new re_opengl_renderer());
    std::memset(r.get(), 0, sizeof(re_opengl_renderer));
    r->mode = mode;
    return r;
}

// The player's two-lens text for a v360 dual fisheye (left circle turned
// half a turn, right circle not): the middle of the output (lens 1, set B)
// is the right circle's centre, its left and right edges (lens 0, set A)
// the left circle's centre. The "6_" fields 15 to 18 move nothing, as in
// the player.
TEST(TorvaneCalibration, TwoLensCoordinatesFollowThePlayersReading)
{
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"2_", "2_240_240_240_180_0_0_240_720_240_0_0_0_960_480_0_0_190_190"},
        {"-180 is 180", "2_240_240_240_-180_0_0_240_720_240_0_0_0_960_480_0_0_190_190"},
        {"6_ with offsets", "6_240_240_240_180_0_0_240_720_240_0_0_0_960_480_33_-21_5_6_0_0_0_0_0_0_190_190"},
    };
    // Float index of the top vertex of grid point (column, row) in a set.
    auto at = [](int column, int row) {
        const int step = row % 2 == 0 ? column : RE_GRID_COLUMNS - column;
        return (static_cast<size_t>(row) * (RE_GRID_COLUMNS + 1) + step) * 4;
    };
    for (const Case& c : cases) {
        auto r = renderer(LENS_MODEL_DUAL);
        ASSERT_TRUE(parseTwoLensCalibration(&r->calibration, c.text)) << c.what;
        r->calibration.pictureWidth = r->calibration.lumaLineSize = 960;
        r->calibration.pictureHeight = 480;
        r->texture.scaleX = r->texture.scaleY = 1.0f;
        buildTwoLensTexCoords(r.get());
        const size_t middle = at(80, 40);
        EXPECT_NEAR(r->texB[middle] * 960, 720, 0.5) << c.what;
        EXPECT_NEAR(r->texB[middle + 1] * 480, 240, 0.5) << c.what;
        for (int edge : {0, 160}) {
            EXPECT_NEAR(r->texA[at(edge, 40)] * 960, 240, 0.5) << c.what << " column " << edge;
            EXPECT_NEAR(r->texA[at(edge, 40) + 1] * 480, 240, 0.5) << c.what << " column " << edge;
        }
    }
}

TEST(TorvaneGeometry, GridDirectionsCoverTheSphere)
{
    gridHelper g{};
    g.width = 160;
    g.height = 80;
    struct Case {
        int c, r;
        float x, y, z;
    } cases[] = {
        {80, 40, 0, 1, 0},    // centre: straight ahead
        {120, 40, 1, 0, 0},   // longitude +90
        {40, 40, -1, 0, 0},   // longitude -90
        {0, 40, 0, -1, 0},    // left edge: behind
        {160, 40, 0, -1, 0},  // right edge: behind
        {80, 0, 0, 0, -1},    // top row: latitude -90
        {80, 80, 0, 0, 1},    // bottom row: latitude +90
    };
    for (const Case& c : cases) {
        gridDirection(&g, c.c, c.r);
        EXPECT_NEAR(g.direction[0], c.x, 1e-5) << c.c << "," << c.r;
        EXPECT_NEAR(g.direction[1], c.y, 1e-5) << c.c << "," << c.r;
        EXPECT_NEAR(g.direction[2], c.z, 1e-5) << c.c << "," << c.r;
    }
    gridAngles(&g, 100, 20);
    EXPECT_NEAR(g.longitude, 0.25 * M_PI, 1e-5);
    EXPECT_NEAR(g.latitude, -0.25 * M_PI, 1e-5);
}

TEST(TorvaneGeometry, RotateAboutAxisTurnsAboutTheNormalisedAxis)
{
    const float half = static_cast<float>(M_PI / 2);
    struct Case {
        float axis[3], v[3], angle, expect[3];
    } cases[] = {
        {{0, 0, 2}, {1, 0, 0}, half, {0, -1, 0}},   // axis length does not matter
        {{-1, 0, 0}, {0, 1, 0}, half, {0, 0, 1}},
        {{0, -1, 0}, {0, 0, 1}, half, {1, 0, 0}},
        {{0, 0, -1}, {0, 1, 0}, static_cast<float>(M_PI), {0, -1, 0}},
    };
    for (const Case& c : cases) {
        float v[3] = {c.v[0], c.v[1], c.v[2]};
        rotateAboutAxis(c.axis, c.angle, v);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(v[k], c.expect[k], 1e-5) << k;
        }
    }
    // Any axis stays put and lengths are kept.
    const float axis[3] = {1, 2, 3};
    float onAxis[3] = {2, 4, 6};
    rotateAboutAxis(axis, 0.7f, onAxis);
    EXPECT_NEAR(onAxis[0], 2, 1e-5);
    EXPECT_NEAR(onAxis[2], 6, 1e-5);
    float v[3] = {3, -1, 2};
    rotateAboutAxis(axis, 1.3f, v);
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), std::sqrt(14.0), 1e-5);
}

TEST(TorvaneGeometry, MeshIsOneSnakingStripOverTheView)
{
    auto r = renderer(LENS_MODEL_DUAL);
    buildPlaneMesh(r.get());
    ASSERT_EQ(RE_VERTEX_COUNT, 25760);
    const float* p = r->positions;
    auto vertex = [p](int i, float x, float y) {
        EXPECT_FLOAT_EQ(p[2 * i], x) << i;
        EXPECT_FLOAT_EQ(p[2 * i + 1], y) << i;
    };
    vertex(0, -1, 1);
    vertex(1, -1, 0.975f);
    vertex(2 * 160, 1, 1);
    vertex(2 * 161, 1, 0.975f);  // row 1 runs back from the right
    vertex(2 * 161 + 1, 1, 0.95f);
    vertex(RE_VERTEX_COUNT - 1, -1, -1);
}

// Every cell of the grid is drawn exactly once, by one of the three kinds,
// with the strip's own two triangles; lens A's cells are the outer ones.
TEST(TorvaneGeometry, TwoLensCellsCoverTheGridOnce)
{
    const struct {
        float mask;
        bool split;
        bool oneLensCells;  // some cells go to the one-lens program
    } cases[] = {
        {10.0f, true, true}, {0.0f, true, true}, {-10.0f, true, true}, {60.0f, true, true},
        {10.0f, false, false}, {200.0f, true, false},
    };
    auto r = renderer(LENS_MODEL_DUAL);
    buildPlaneMesh(r.get());
    for (const auto& c : cases) {
        std::vector<uint16_t> indices(RE_CELL_INDEX_COUNT, 0xffff);
        int counts[3] = {-1, -1, -1};
        sortTwoLensCells(c.mask, c.split, indices.data(), counts);
        EXPECT_EQ(counts[0] + counts[1] + counts[2], RE_CELL_INDEX_COUNT) << c.mask;
        EXPECT_EQ(counts[0] > 0 && counts[1] > 0, c.oneLensCells) << c.mask;
        std::vector<int> seen(RE_GRID_ROWS * RE_GRID_COLUMNS, 0);
        for (int kind = 0, at = 0; kind < 3; at += counts[kind], ++kind) {
            for (int t = at; t < at + counts[kind]; t += 6) {
                const uint16_t* q = &indices[t];
                // Two triangles of one quad: k, k+1, k+2 and k+2, k+1, k+3.
                ASSERT_EQ(q[0] % 2, 0) << c.mask << " at " << t;
                const int k = q[0];
                ASSERT_EQ(q[1], k + 1);
                ASSERT_EQ(q[2], k + 2);
                ASSERT_EQ(q[3], k + 2);
                ASSERT_EQ(q[4], k + 1);
                ASSERT_EQ(q[5], k + 3);
                const float* p = r->positions;
                const float x0 = std::min(p[2 * k], p[2 * (k + 2)]);
                const float x1 = std::max(p[2 * k], p[2 * (k + 2)]);
                ASSERT_NEAR(x1 - x0, 0.0125f, 1e-5) << "not a cell: " << k;
                const int row = static_cast<int>(std::lround((1.0f - p[2 * k + 1]) / 0.025f));
                const int column = static_cast<int>(std::lround((x0 + 1.0f) / 0.0125f));
                ++seen[row * RE_GRID_COLUMNS + column];
                if (kind == 2) {
                    continue;
                }
                // Lens A fills the outer quarters, lens B the middle half.
                const double d0 = (x0 + 1.0) * 180.0, d1 = (x1 + 1.0) * 180.0;
                const bool outer = d1 <= 90.0 || d0 >= 270.0;
                EXPECT_EQ(outer, kind == 0) << "mask " << c.mask << " cell " << row << "," << column;
            }
        }
        for (size_t i = 0; i < seen.size(); ++i) {
            ASSERT_EQ(seen[i], 1) << "mask " << c.mask << " cell " << i / RE_GRID_COLUMNS << "," << i % RE_GRID_COLUMNS;
        }
    }
}

TEST(TorvaneGeometry, LensPixelProjectsThroughTheEquidistantLens)
{
    auto r = renderer(LENS_MODEL_DUAL);
    calibrationBlock& b = r->calibration;
    b.referenceWidth = 2000;
    b.referenceHeight = 1000;
    b.pictureWidth = 1000;  // half the reference size
    b.pictureHeight = 500;
    b.fov = 180.0f;
    panoLens lens{};
    lens.radius = 400;
    lens.centerX = 500;
    lens.centerY = 450;
    float px[2];
    lensPixel(r.get(), 80, 40, &lens, px);  // straight ahead: the centre
    EXPECT_NEAR(px[0], 500 * 0.5, 1e-3);
    EXPECT_NEAR(px[1], 450 * 0.5, 1e-3);
    lensPixel(r.get(), 120, 40, &lens, px);  // 90 degrees right: the rim
    EXPECT_NEAR(px[0], (500 + 400) * 0.5, 1e-2);
    EXPECT_NEAR(px[1], 450 * 0.5, 1e-2);
    lensPixel(r.get(), 80, 20, &lens, px);  // 45 degrees up: half the radius above
    EXPECT_NEAR(px[0], 500 * 0.5, 1e-2);
    EXPECT_NEAR(px[1], (450 - 200) * 0.5, 1e-2);
    lens.yaw = 180.0f;  // turned half round: what was behind is now the centre
    lensPixel(r.get(), 0, 40, &lens, px);
    EXPECT_NEAR(px[0], 500 * 0.5, 1e-2);
}

TEST(TorvaneGeometry, FisheyeRingsRunOutFromTheCentre)
{
    auto r = renderer(LENS_MODEL_FISHEYE);
    calibrationBlock& b = r->calibration;
    ASSERT_TRUE(parseOneLensCalibration(&b, "5_400_500_450_1000_1000_200_0_0_0"));
    b.pictureWidth = 500;  // half the reference
    b.pictureHeight = 500;
    b.lumaLineSize = 512;  // the texture is the padded line
    buildFisheyeTexCoords(r.get());
    const int R = 200, cx = 250, cy = 225;
    const double step = R * 0.03926991 / (200.0 * M_PI / 360.0);
    auto at = [&](int ring, int j, int outer) { return r->texA + ((ring * 161 + j) * 2 + outer) * 2; };
    // Ring 0 starts at the centre; column 0 points straight down the picture.
    EXPECT_NEAR(at(0, 0, 0)[0], cx / 512.0, 1e-5);
    EXPECT_NEAR(at(0, 0, 0)[1], cy / 500.0, 1e-5);
    EXPECT_NEAR(at(10, 0, 1)[1], (cy + 11 * step) / 500.0, 1e-4);
    // Odd rings run back: step 0 is column 160, a full turn.
    EXPECT_NEAR(at(11, 0, 0)[0], (cx + std::sin(160 * 0.03926991) * 11 * step) / 512.0, 1e-4);
    // A quarter turn round: column 40 points along +x.
    EXPECT_NEAR(at(20, 40, 0)[0], (cx + 20 * step) / 512.0, 1e-4);
    // 200 degrees: ceil(44.4) = 45 rows, rings 0..43 filled, the rest stays 0.
    EXPECT_GT(at(43, 5, 1)[1], 0.0f);
    for (int ring : {44, 60, 79}) {
        EXPECT_EQ(at(ring, 7, 0)[0], 0.0f) << ring;
        EXPECT_EQ(at(ring, 7, 1)[1], 0.0f) << ring;
    }
}

TEST(TorvaneCalibrationRequest, PictureIsBlueGreenRedAtTheLumaLineWidth)
{
    // 4 x 2 picture, Y line 6 (padded), chroma lines 4 (wider than needed).
    uint8_t y[12] = {100, 100, 100, 100, 9, 9, 100, 100, 100, 100, 9, 9};
    uint8_t u[4] = {128, 200, 0, 0};
    uint8_t v[4] = {128, 50, 0, 0};
    capture_frame f{};
    f.data[0] = y;
    f.data[1] = u;
    f.data[2] = v;
    f.linesize[0] = 6;
    f.linesize[1] = f.linesize[2] = 4;
    f.width = 4;
    f.height = 2;
    uint8_t out[6 * 2 * 3];
    ASSERT_TRUE(convertYuv420ToBgr(&f, out));
    // Neutral grey stays grey.
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 100);
    // u = 72, v = -78: blue 227.5, green 130.9, red -9.4 (clamped).
    EXPECT_EQ(out[2 * 3 + 0], 227);
    EXPECT_EQ(out[2 * 3 + 1], 130);
    EXPECT_EQ(out[2 * 3 + 2], 0);
    // Second row reads the same chroma row.
    EXPECT_EQ(out[(6 + 3) * 3 + 0], 227);
    f.data[2] = nullptr;
    EXPECT_FALSE(convertYuv420ToBgr(&f, out));
}

}  // namespace

namespace {

// The machine's available memory is read from its own line, whatever stands
// around it; a text without it is unknown (0), which refuses nothing.
TEST(TorvaneMemory, AvailableMemoryIsTheMemAvailableLine)
{
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"MemTotal:       24576000 kB\nMemFree:         1000000 kB\nMemAvailable:   19000000 kB\n",
         19000000ull * 1024},
        {"MemAvailable:          4 kB\n", 4096},
        {"MemTotal:       24576000 kB\nMemFree:         1000000 kB\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(torvane::availableMemoryOf(c.text), c.bytes) << c.text;
    }
}

// The estimate covers what exports were seen to take: a two-lens video at
// 16384 x 8192 on 8 cores held 20.2 GB when the machine's out-of-memory
// killer ended it, and a 10 s one at 3840 x 1920 on 4 cores peaked at
// 1352 MB. It grows with the size and the encoder's threads, and a photo
// needs far less than a video.
TEST(TorvaneMemory, TheEstimateCoversWhatExportsTake)
{
    const uint64_t mb = 1ull << 20;
    const uint64_t gb = 1ull << 30;
    const int64_t big = 16384ll * 8192;
    const int64_t uhd = 3840 * 1920;
    EXPECT_GE(torvane::exportMemoryNeed(16384, 8192, big, true, 8), 202 * gb / 10);
    EXPECT_GE(torvane::exportMemoryNeed(3840, 1920, uhd, true, 4), 1352 * mb);
    // Not so far above that sizes a machine manages are refused.
    EXPECT_LE(torvane::exportMemoryNeed(3840, 1920, uhd, true, 4), 2 * 1352 * mb);
    EXPECT_LT(torvane::exportMemoryNeed(16384, 8192, big, false, 8), 3 * gb);
    EXPECT_LT(torvane::exportMemoryNeed(3840, 1920, 3840 * 1920, true, 8),
              torvane::exportMemoryNeed(7680, 3840, 7680 * 3840, true, 8));
    EXPECT_LT(torvane::exportMemoryNeed(7680, 3840, 7680 * 3840, true, 2),
              torvane::exportMemoryNeed(7680, 3840, 7680 * 3840, true, 32));
}

// A size whose buffers exceed the available memory is refused with both
// figures; one that fits, or an unknown available memory, is not.
TEST(TorvaneMemory, RefusalNamesTheSizeAndBothFigures)
{
    const uint64_t mb = 1ull << 20;
    const std::string refused = torvane::memoryRefusal(16384, 8192, 18000 * mb, 12000 * mb);
    EXPECT_NE(refused.find("16384 x 8192"), std::string::npos) << refused;
    EXPECT_NE(refused.find("18000 MB"), std::string::npos) << refused;
    EXPECT_NE(refused.find("12000 MB"), std::string::npos) << refused;
    EXPECT_EQ(torvane::memoryRefusal(3840, 1920, 1000 * mb, 12000 * mb), "");
    EXPECT_EQ(torvane::memoryRefusal(16384, 8192, 18000 * mb, 0), "");
}

}  // namespace
