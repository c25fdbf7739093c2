// Equirectangular pictures drawn through the render context in every view
// mode, checked pixel by pixel against the geometric oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/render/gl_fixture.h"
#include "tests/render/oracle.h"
#include "tests/render/render_harness.h"

using kvoracle::Vec3;
using kvrender::isBlack;
using kvrender::Options;
using kvrender::Report;
using kvrender::Scene;
using kvrender::Source;

namespace {

// Draws a picture whose colours code directions on the sphere, reads the frame back and compares
// it with what the oracle computes for the same camera. Each test builds a source, describes the
// surface and view in Options, opens a Scene, and sets roll, zoom or pan on its context before
// drawing. Sphere views go through compareView, which measures errors as angles; flat views
// compare colours or picture coordinates. The oracle's camera is set up separately from the
// context, so a setting made on one has to be repeated on the other.
constexpr int kSrcW = 512, kSrcH = 256;

// Every pixel whose whole 3 x 3 neighbourhood sees one sphere point must show
// the direction the oracle computes; pixels that see nothing must be black.
Report compareView(const std::vector<uint8_t>& img, const kvoracle::Camera& cam, double tolDeg)
{
    // Only pixels really compared are counted as checked. Callers ask for a minimum count, so a
    // run that skipped nearly everything does not pass.
    Report r;
    for (int y = 0; y < cam.height; ++y) {
        for (int x = 0; x < cam.width; ++x) {
            Vec3 d;
            const kvoracle::Hit hit = kvoracle::pixelDirection(cam, x, y, &d);
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy) {
                for (int dx = -1; dx <= 1 && uniform; ++dx) {
                    Vec3 n;
                    // A neighbour may lie outside the image, at -1 or at the width, since only the
                    // oracle is asked and no pixel is read. A different kind of hit marks an
                    // outline, where rounding may decide the pixel either way.
                    uniform = kvoracle::pixelDirection(cam, x + dx, y + dy, &n) == hit;
                }
            }
            if (!uniform || hit == kvoracle::Hit::Ambiguous)
                continue;
            const kvgl::Rgba p = kvgl::pixelAt(img, cam.width, x, y);
            if (hit == kvoracle::Hit::None) {
                ++r.checked;
                if (!isBlack(p))
                    r.fail("pixel " + std::to_string(x) + "," + std::to_string(y) + " should be black");
                continue;
            }
            double u, v;
            kvoracle::equirectCoord(d, &u, &v);
            // With 256 rows and 512 columns this leaves out some 7 rows at each pole, where the
            // picture is squeezed together, and 2 columns on each side of the seam, where
            // filtering may mix colours from opposite edges.
            if (v < 0.03 || v > 0.97 || u < 0.004 || u > 0.996)
                continue;  // poles and the seam
            ++r.checked;
            // Turning the colour back into a direction makes the error an angle on the sphere, so
            // one tolerance serves the whole image.
            const double a = kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), d);
            r.worst = std::max(r.worst, a);
            if (a > tolDeg) {
                std::ostringstream s;
                s << "pixel " << x << "," << y << " off by " << a << " deg (u " << u << ", v " << v << ")";
                r.fail(s.str());
            }
        }
    }
    return r;
}

// Both formats start from the same coded picture, so I420 output can be judged by the same oracle
// as RGBA.
Source directionSource(bool i420)
{
    const std::vector<uint8_t> rgba = kvoracle::directionCodedEquirect(kSrcW, kSrcH);
    if (!i420)
        return kvrender::rgbaSource(rgba, kSrcW, kSrcH);
    return kvrender::planarSource(kvoracle::rgbaToI420(rgba, kSrcW, kSrcH, kSrcW, kSrcW / 2));
}

class RenderViews : public kvgl::GlTest {};

TEST_F(RenderViews, CentrePixelOfModeOneShowsYawAndPitch)
{
    const Source src = directionSource(false);
    const struct {
        float yaw, pitch;
    } cases[] = {{0, 0}, {90, 0}, {-45, 30}, {170, -60}, {-135, 10}};
    for (const auto& c : cases) {
        Options o;
        // Odd sizes put the centre of pixel (80, 40) at 80.5 of 161 and 40.5 of 81, the exact
        // middle, so it looks along the view axis.
        o.width = 161;
        o.height = 81;
        o.yaw = c.yaw;
        o.pitch = c.pitch;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        panoRenderContext_setFovUnlimited(scene.ctx(), true);  // no vertical shift
        const std::vector<uint8_t> img = scene.drawAndRead();
        const kvgl::Rgba p = kvgl::pixelAt(img, o.width, 80, 40);
        // Yaw 90 gives u = 0.25, so a positive yaw moves left in the picture. Pitch 30 gives v =
        // 0.333, above the equator, because v counts down from the north pole.
        const Vec3 expected = kvoracle::equirectDirection(0.5 - c.yaw / 360.0, 0.5 - c.pitch / 180.0);
        EXPECT_LT(kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), expected), 1.5)
            << "yaw " << c.yaw << " pitch " << c.pitch;
    }
}

struct ViewCase {
    int mode;
    float yaw, pitch;
};

// The parameter chooses the source format, false for RGBA and true for I420, so both go through
// the same list of views.
class PerspectiveViews : public kvgl::GlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PerspectiveViews, MatchTheOracle)
{
    const bool i420 = GetParam();
    const Source src = directionSource(i420);
    const ViewCase cases[] = {
        {1, 0, 0},    {1, 30, 20},   {1, -100, -35}, {1, 170, 60},  {2, 0, 0},     {2, 60, -30},
        {2, -150, 45}, {8, 20, 10},  {8, -80, -50},  {7, 0, -90},   {7, 120, -60}, {7, -30, 20},
    };
    for (const ViewCase& c : cases) {
        Options o;
        o.mode = c.mode;
        o.yaw = c.yaw;
        o.pitch = c.pitch;
        o.width = 240;
        o.height = 150;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        const std::vector<uint8_t> img = scene.drawAndRead();

        kvoracle::Camera cam = kvrender::cameraFor(o);
        // This test gives no field of view in the options, so the oracle takes over the angle the
        // scene uses.
        cam.fovDeg = scene.view().fov;
        // One source column spans 360 / 512, about 0.7 degrees, so the tolerance of 2 is a little
        // under three columns.
        const Report r = compareView(img, cam, 2.0);
        EXPECT_GT(r.checked, o.width * o.height / 3) << "mode " << c.mode;
        EXPECT_EQ(r.bad, 0) << "mode " << c.mode << " yaw " << c.yaw << " pitch " << c.pitch << ": " << r.first
                            << " (" << r.bad << " of " << r.checked << ", worst " << r.worst << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(RgbaAndI420, PerspectiveViews, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "I420" : "RGBA"; });

TEST_F(RenderViews, PortraitViewportKeepsTheHorizontalFieldOfView)
{
    const Source src = directionSource(false);
    Options o;
    o.width = 121;
    o.height = 241;
    o.fov = 70;
    Scene scene(src, o);
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();

    const kvoracle::Camera cam = kvrender::cameraFor(o);
    const Report r = compareView(img, cam, 2.0);
    EXPECT_EQ(r.bad, 0) << r.first;

    // Left and right edge of the middle row: 70 degrees apart, less one pixel.
    const kvgl::Rgba l = kvgl::pixelAt(img, o.width, 0, 120);
    const kvgl::Rgba rr = kvgl::pixelAt(img, o.width, o.width - 1, 120);
    const double across = kvoracle::angleDeg(kvoracle::decodeDirection(l.r, l.g, l.b),
                                             kvoracle::decodeDirection(rr.r, rr.g, rr.b));
    // The centres of pixels 0 and 120 are 120 / 121 of the width apart, which gives about 69.4
    // degrees. Row 120 is the middle of 241, so the angle between them is purely horizontal.
    EXPECT_NEAR(across, 70.0 * (o.width - 1) / o.width, 1.5);
}

// Mode 6 at zoom 1 on a 2:1 surface of the picture's size shows the picture itself.
TEST_F(RenderViews, FlatModeReproducesTheSource)
{
    for (bool i420 : {false, true}) {
        const std::vector<uint8_t> rgba = kvoracle::directionCodedEquirect(kSrcW, kSrcH);
        const Source src = directionSource(i420);
        Options o;
        o.mode = VIEW_MODE_ORIGINAL_ZOOM;
        // At this size the plane fills the surface and each pixel covers one source pixel, so
        // colours can be compared directly without decoding directions.
        o.width = kSrcW;
        o.height = kSrcH;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        const std::vector<uint8_t> img = scene.drawAndRead();
        const int tol = i420 ? 6 : 2;  // chroma is shared by 2 x 2 pixels
        int bad = 0;
        for (int y = 0; y < kSrcH; ++y) {
            for (int x = 0; x < kSrcW; ++x) {
                const kvgl::Rgba p = kvgl::pixelAt(img, kSrcW, x, y);
                const uint8_t* s = &rgba[(static_cast<size_t>(y) * kSrcW + x) * 4];
                if (std::abs(p.r - s[0]) > tol || std::abs(p.g - s[1]) > tol || std::abs(p.b - s[2]) > tol)
                    ++bad;
            }
        }
        EXPECT_EQ(bad, 0) << (i420 ? "I420" : "RGBA");
    }
}

struct FlatCase {
    int mode;
    int width, height;
    float zoom, panX, panY;
};

TEST_F(RenderViews, FlatModesMatchTheOracle)
{
    const Source src = directionSource(false);
    const FlatCase cases[] = {
        {5, 200, 200, 1, 0, 0},           // letter-boxed: bars above and below
        {5, 400, 100, 1, 0, 0},           // pillar-boxed: bars left and right
        {5, 300, 150, 1, 0, 0},           // fills the surface
        {6, 300, 200, 1, 0, 0},           // plane fitted to 2:1
        {6, 300, 150, 1.5f, 0.25f, -0.1f},  // zoomed and panned
    };
    for (const FlatCase& c : cases) {
        Options o;
        o.mode = c.mode;
        o.width = c.width;
        o.height = c.height;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        // This is the live state that the next draw reads, so zoom and pan can be written straight
        // into it.
        panoRenderViewState* state = panoRenderContext_getViewState(scene.ctx());
        ASSERT_NE(state, nullptr);
        state->zoom = c.zoom;
        state->panX = c.panX;
        state->panY = c.panY;
        const std::vector<uint8_t> img = scene.drawAndRead();

        kvoracle::Flat f = kvrender::flatFor(o, static_cast<double>(kSrcW) / kSrcH);
        f.zoom = c.zoom;
        f.panX = c.panX;
        f.panY = c.panY;
        int bad = 0, inside = 0, outside = 0;
        std::string first;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                double u, v;
                bool edge = false;
                const bool in = kvoracle::flatPixelCoord(f, x, y, &u, &v);
                // A pixel is left out when a direct neighbour falls on the other side of the
                // picture's border, because rounding may put it on either side.
                for (int d = -1; d <= 1; d += 2) {
                    double uu, vv;
                    edge |= kvoracle::flatPixelCoord(f, x + d, y, &uu, &vv) != in;
                    edge |= kvoracle::flatPixelCoord(f, x, y + d, &uu, &vv) != in;
                }
                if (edge)
                    continue;
                const kvgl::Rgba p = kvgl::pixelAt(img, c.width, x, y);
                bool wrong;
                if (!in) {
                    ++outside;
                    wrong = !isBlack(p);
                } else {
                    // Unlike on the sphere, u needs no margin: the flat picture does not wrap
                    // around, and its left and right borders are already left out as edges.
                    if (v < 0.03 || v > 0.97)
                        continue;
                    ++inside;
                    wrong = kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b),
                                               kvoracle::equirectDirection(u, v)) > 2.0;
                }
                // The count goes up for each wrong pixel, but only the first position is kept for
                // the message.
                if (wrong && bad++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
            }
        }
        EXPECT_EQ(bad, 0) << "mode " << c.mode << " " << c.width << "x" << c.height << " first at " << first;
        EXPECT_GT(inside, 0);
        // On 200 x 200 the 2:1 picture takes 100 rows, leaving about 20000 pixels of bars against
        // the 8000 asked for. A surface that is itself 2:1 has no bars to count.
        if (c.mode == 5 && c.width != 2 * c.height)
            EXPECT_GT(outside, c.width * c.height / 5) << "expected black bars";
    }
}

// The engine turns upside-down cameras' pictures with a roll of 180 degrees.
TEST_F(RenderViews, RollTurnsThePictureAboutTheViewAxis)
{
    const Source src = directionSource(false);
    {
        Options o;
        o.width = 200;
        o.height = 120;
        o.yaw = 25;
        o.pitch = -10;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        panoRenderContext_setRoll(scene.ctx(), 180);
        const std::vector<uint8_t> img = scene.drawAndRead();
        kvoracle::Camera cam = kvrender::cameraFor(o);
        cam.fovDeg = scene.view().fov;
        // The roll was set on the context and is not part of the options, so the oracle's camera
        // has to be given it as well.
        cam.rollDeg = 180;
        const Report r = compareView(img, cam, 2.0);
        EXPECT_GT(r.checked, 10000);
        EXPECT_EQ(r.bad, 0) << r.first;
    }
    {
        Options o;
        o.mode = VIEW_MODE_ORIGINAL_ZOOM;
        o.width = kSrcW;
        o.height = kSrcH;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        panoRenderContext_setRoll(scene.ctx(), 180);
        const std::vector<uint8_t> img = scene.drawAndRead();
        // Upside down and mirrored: pixel (x, y) shows source (W-1-x, H-1-y).
        const std::vector<uint8_t> rgba = kvoracle::directionCodedEquirect(kSrcW, kSrcH);
        int bad = 0;
        // A sparse grid is enough here, since a wrong turn would displace the whole picture and
        // not single pixels.
        for (int y = 0; y < kSrcH; y += 7) {
            for (int x = 0; x < kSrcW; x += 5) {
                const kvgl::Rgba p = kvgl::pixelAt(img, kSrcW, x, y);
                // Pixel (0, 0) expects index 255 * 512 + 511 = 131071, the last source pixel. A
                // half turn is the same in both directions, so the sign of the roll does not
                // matter.
                const uint8_t* e = &rgba[(static_cast<size_t>(kSrcH - 1 - y) * kSrcW + (kSrcW - 1 - x)) * 4];
                if (std::abs(p.r - e[0]) > 2 || std::abs(p.g - e[1]) > 2 || std::abs(p.b - e[2]) > 2)
                    ++bad;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// The camera follows setViewMode at the next frame, with the per-mode eye.
TEST_F(RenderViews, ViewModeChangeAppliesAtTheNextFrame)
{
    const Source src = directionSource(false);
    Options o;
    o.width = 200;
    o.height = 120;
    Scene scene(src, o);
    ASSERT_TRUE(scene.ok());
    // A frame in the starting mode comes first, so the change has to reach a context that has
    // already drawn.
    scene.draw();
    panoRenderContext_setViewMode(scene.ctx(), VIEW_MODE_LITTLE_PLANET);
    // The near plane of 0.1 and eye at 0 passed here are those of mode 1. The waiting change to
    // mode 7 must replace them with its own at the next frame, or the picture would be seen from
    // the sphere's centre.
    panoRenderContext_setView(scene.ctx(), 125, 30, -80, 0.1f, 0);
    const std::vector<uint8_t> img = scene.drawAndRead();
    // The options still describe the starting view, so the camera is written out by hand and not
    // taken from cameraFor.
    kvoracle::Camera cam;
    cam.mode = 7;
    cam.fovDeg = 125;
    cam.yawDeg = 30;
    cam.pitchDeg = -80;
    cam.width = o.width;
    cam.height = o.height;
    const Report r = compareView(img, cam, 2.0);
    EXPECT_GT(r.checked, 1000);
    EXPECT_EQ(r.bad, 0) << r.first;
}

}  // namespace
