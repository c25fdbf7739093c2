// The one-lens, two-lens and stereo-pair models drawn through the render
// context: synthetic lens pictures (lens_synth.h) must unwarp to the
// directions the view oracle computes; blend weights, masks and stereo
// layouts are checked against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "tests/render/gl_fixture.h"
#include "tests/render/lens_synth.h"
#include "tests/render/oracle.h"
#include "render/models/panoLensModels.h"
#include "tests/render/render_harness.h"

using kvlens::Lens;
using kvlens::LensScene;
using kvoracle::Vec3;
using kvrender::cameraFor;
using kvrender::flatFor;
using kvrender::isBlack;
using kvrender::Options;
using kvrender::Report;
using kvrender::Source;

namespace {

// What a pixel seeing model direction d must show.
enum class Expect { Skip, Black, Direction };
using Rule = std::function<Expect(const Vec3& d)>;

// Pixel (x, y), seeing model direction d at equirect (u, v), against what
// it must show.
void checkPixel(Report* r, const std::vector<uint8_t>& img, int width, int x, int y, double u, double v,
                const Vec3& d, Expect e, double tolDeg)
{
    // Counts before looking at the rule, so black pixels also add to the total. Callers demand a
    // minimum total, which stops a comparison that skipped everything from passing.
    ++r->checked;
    const kvgl::Rgba p = kvgl::pixelAt(img, width, x, y);
    std::ostringstream s;
    s << "pixel " << x << "," << y << " (u " << u << ", v " << v << ")";
    // A black pixel carries no direction, so the angle and the worst error are left alone.
    if (e == Expect::Black) {
        if (!isBlack(p))
            r->fail(s.str() + " should be black");
        return;
    }
    const double a = kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), d);
    // The largest error is recorded for passing pixels too, and the failure message shows how far
    // off the view was overall.
    r->worst = std::max(r->worst, a);
    if (a > tolDeg) {
        s << " off by " << a << " deg";
        r->fail(s.str());
    }
}

// Perspective views: every pixel whose 3 x 3 neighbourhood sees the sphere.
Report compareView(const std::vector<uint8_t>& img, const kvoracle::Camera& cam, const Rule& rule, double tolDeg)
{
    // Each pixel's direction comes from the oracle, the rule says what that direction must show,
    // and checkPixel compares it with the colour drawn. The loops leave out the outermost pixels
    // because the neighbourhood test reads one pixel to every side.
    Report r;
    for (int y = 1; y < cam.height - 1; ++y) {
        for (int x = 1; x < cam.width - 1; ++x) {
            Vec3 d;
            if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere)
                continue;
            // A pixel on the border of two rule results, or at the sphere's outline, may be drawn
            // as either or as a mixture. Requiring the same result from all nine pixels drops
            // those. Skip counts as a result as well, so neighbours of a skipped band are dropped
            // too.
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1 && uniform; ++dx) {
                    Vec3 n;
                    uniform = kvoracle::pixelDirection(cam, x + dx, y + dy, &n) == kvoracle::Hit::Sphere &&
                              rule(n) == rule(d);
                }
            const Expect e = rule(d);
            if (!uniform || e == Expect::Skip)
                continue;
            double u, v;
            kvoracle::equirectCoord(d, &u, &v);
            // 0.03 of the height is 5.4 degrees around each pole.
            if (v < 0.03 || v > 0.97)
                continue;  // the sphere's poles are fans of thin triangles
            checkPixel(&r, img, cam.width, x, y, u, v, d, e, tolDeg);
        }
    }
    return r;
}

// Flat view (mode 6): the plane shows equirect (u, v).
Report compareFlat(const std::vector<uint8_t>& img, const kvoracle::Flat& f, const Rule& rule, double tolDeg)
{
    Report r;
    for (int y = 1; y < f.height - 1; ++y) {
        for (int x = 1; x < f.width - 1; ++x) {
            double u, v;
            // The short circuit matters: u and v are read after the oracle has confirmed that the
            // pixel lies on the plane. The margins leave out 3.6 degrees at the left and right
            // borders, where the panorama wraps, and 5.4 degrees at each pole.
            if (!kvoracle::flatPixelCoord(f, x, y, &u, &v) || u < 0.01 || u > 0.99 || v < 0.03 || v > 0.97)
                continue;
            const Vec3 d = kvoracle::equirectDirection(u, v);
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1 && uniform; ++dx) {
                    double nu, nv;
                    // As in compareView, all neighbours must lie on the plane and get the same
                    // rule result, so mask edges and the plane's border are left out.
                    uniform = kvoracle::flatPixelCoord(f, x + dx, y + dy, &nu, &nv) &&
                              rule(kvoracle::equirectDirection(nu, nv)) == rule(d);
                }
            const Expect e = rule(d);
            if (!uniform || e == Expect::Skip)
                continue;
            checkPixel(&r, img, f.width, x, y, u, v, d, e, tolDeg);
        }
    }
    return r;
}

// ---- One fisheye lens ----

constexpr int kFishW = 512, kFishH = 512;

// Circles measured in a picture `scale` times the texture's size.
Lens scaled(Lens l, int scale)
{
    // Centre and radius are lengths in pixels and grow with the picture. The remaining fields are
    // left as they are. At scale 2 a circle at (256, 250) with radius 244 becomes (512, 500) with
    // radius 488.
    l.cx *= scale;
    l.cy *= scale;
    l.radius *= scale;
    return l;
}

struct FisheyeCase {
    const char* name;
    // Given in pixels of the texture that is drawn, not of the picture named in the calibration
    // text.
    Lens lens;
    double fov;
    // Multiplies the circle and the picture size written to the calibration text, while the
    // texture keeps its size. With 2, the text describes a 1024 x 1024 picture for a 512 x 512
    // texture, so the model has to rescale what it reads.
    int calibScale;
};

const FisheyeCase kFisheyeCases[] = {
    {"equidistant 200", {256, 256, 250, 0, 0, 0, 0, 0, 0}, 200, 1},
    {"polynomial 190", {250, 262, 240, 0, 0, 0, 0.02, -0.05, 0.08}, 190, 1},
    {"measured at twice the size", {256, 250, 244, 0, 0, 0, -0.02, 0.03, 0.05}, 195, 2},
};

// Pixels near the mask edge are skipped; the sphere's mask edge is y = ylimt.
Rule fisheyeSphereRule(double fov)
{
    // The limit is a height on the unit sphere, linear in the field of view: 200 degrees gives (1
    // - 200 / 180) * 1.5 = -0.1667, 190 gives -0.0833 and 195 gives -0.125. It is close to the
    // sine of the rim's latitude but not equal to it.
    const double limit = (1.0 - fov / 180.0) * 1.5;
    return [limit](const Vec3& d) {
        // The 0.03 band on both sides of the edge covers interpolation across the mesh;
        // MaskEdgeAsDrawn measures the edge itself more tightly.
        if (std::fabs(d.y - limit) < 0.03)
            return Expect::Skip;
        return d.y > limit ? Expect::Direction : Expect::Black;
    };
}

// On the plane the edge is the latitude 90 - fov / 2.
Rule fisheyePlaneRule(double fov)
{
    // Rows of the plane are linear in latitude, so here the edge is a true angle: 200 degrees
    // gives latitude -10 and a height of sin(-10 degrees) = -0.1736, against -0.1667 on the
    // sphere. Using one rule for both modes would misjudge pixels in between.
    const double edge = std::sin((90.0 - fov / 2.0) * kvoracle::kPi / 180.0);
    return [edge](const Vec3& d) {
        if (std::fabs(d.y - edge) < 0.03)
            return Expect::Skip;
        return d.y > edge ? Expect::Direction : Expect::Black;
    };
}

class FisheyeModel : public kvgl::GlTest {};

TEST_F(FisheyeModel, UnwarpsToTheOracleInModesOneAndSix)
{
    for (const FisheyeCase& c : kFisheyeCases) {
        // The picture is made with the lens as it is, in texture pixels.
        const std::vector<uint8_t> pic = kvlens::synthesise(kFishW, kFishH, {c.lens}, c.fov, true);
        const Source src = kvrender::rgbaSource(pic, kFishW, kFishH);
        // The calibration gets the scaled circle together with the scaled size, so their ratio
        // stays that of the picture.
        const std::string text = kvlens::fisheyeText(scaled(c.lens, c.calibScale), kFishW * c.calibScale,
                                                     kFishH * c.calibScale, c.fov);
        const struct {
            int mode;
            float yaw, pitch;
        } views[] = {{1, 0, 60}, {1, 120, 30}, {1, -70, 0}, {1, 200, -20}, {6, 0, 0}};
        for (const auto& v : views) {
            Options o;
            o.mode = v.mode;
            o.yaw = v.yaw;
            o.pitch = v.pitch;
            o.fov = 70;
            o.width = 240;
            o.height = 150;
            o.deviceModel = MODEL_DEVICE_SPHERE_FISHEYE;
            LensScene scene(src, o, text);
            ASSERT_TRUE(scene.ok()) << c.name << ": " << text;
            const std::vector<uint8_t> img = scene.drawAndRead();
            // Mode 6 is compared on a 2:1 plane with the latitude edge, the others on the sphere
            // with the linear limit. Both allow 2 degrees of error.
            const Report r = v.mode == 6 ? compareFlat(img, flatFor(o, 2.0), fisheyePlaneRule(c.fov), 2.0)
                                         : compareView(img, cameraFor(o), fisheyeSphereRule(c.fov), 2.0);
            // The view has 36000 pixels; at least 2000 must have been compared, or a picture
            // skipped almost everywhere would pass.
            EXPECT_GT(r.checked, 2000) << c.name << " mode " << v.mode;
            EXPECT_EQ(r.bad, 0) << c.name << " mode " << v.mode << " yaw " << v.yaw << " pitch " << v.pitch
                                << ": " << r.bad << "/" << r.checked << " bad, first " << r.first << ", worst "
                                << r.worst;
        }
    }
}

TEST_F(FisheyeModel, DeviceModelOneIsTheSameModel)
{
    // Takes the case with an off-centre circle and polynomial terms, so the other device number
    // has to read those fields too and not just a centred ideal lens.
    const FisheyeCase& c = kFisheyeCases[1];
    const std::vector<uint8_t> pic = kvlens::synthesise(kFishW, kFishH, {c.lens}, c.fov, true);
    Options o;
    o.pitch = 45;
    o.fov = 70;
    o.width = 200;
    o.height = 120;
    o.deviceModel = MODEL_DEVICE_SPHERE_FISHEYE_ALT;
    LensScene scene(kvrender::rgbaSource(pic, kFishW, kFishH), o, kvlens::fisheyeText(c.lens, kFishW, kFishH, c.fov));
    ASSERT_TRUE(scene.ok());
    const Report r = compareView(scene.drawAndRead(), cameraFor(o), fisheyeSphereRule(c.fov), 2.0);
    EXPECT_GT(r.checked, 2000);
    EXPECT_EQ(r.bad, 0) << r.first;
}

TEST_F(FisheyeModel, MaskLimitValues)
{
    // Calls the limit function directly on a zeroed model with three fields filled in, without
    // drawing.
    panoRenderModel m = {};
    // In ORIGINAL_ZOOM the factor is the plane's half height: (1 - 200 / 180) * 0.75 = -0.0833.
    // The other modes listed use 1.5 and ignore the half height, as the first row shows with 0.5.
    // A 180-degree lens gives 0 in both forms, and a narrower one a positive limit, 0.1667 for
    // 160.
    const struct {
        float fov;
        int mode;
        float halfHeight;
        float expected;
    } cases[] = {
        {200, VIEW_MODE_PERS, 0.5f, -0.16666667f},      // 1.5 x -1/9
        {200, VIEW_MODE_ORIGINAL_ZOOM, 1.0f, -0.11111111f},
        {200, VIEW_MODE_ORIGINAL_ZOOM, 0.75f, -0.08333333f},
        {180, VIEW_MODE_PERS, 1.0f, 0.0f},
        {180, VIEW_MODE_ORIGINAL_ZOOM, 1.0f, 0.0f},
        {160, VIEW_MODE_CURVED, 1.0f, 0.16666667f},
    };
    for (const auto& c : cases) {
        m.lensFov = c.fov;
        m.viewParam.viewMode = c.mode;
        m.planeHalfHeight = c.halfHeight;
        EXPECT_NEAR(modelSphereFisheye_maskLimit(&m), c.expected, 1e-6) << "fov " << c.fov << " mode " << c.mode;
    }
}

// The black mask's edge as drawn: on the plane (2:1 and a taller viewport)
// exactly at the latitude 90 - fov / 2, on the sphere at y = ylimt, which
// for a 200-degree lens lies below the lens's true rim (sin -10 degrees).
TEST_F(FisheyeModel, MaskEdgeAsDrawn)
{
    Lens lens{256, 256, 250, 0, 0, 0, 0, 0, 0};
    const double fov = 200;
    // A picture that is not black anywhere, so the mask is the only black.
    std::vector<uint8_t> pic(static_cast<size_t>(kFishW) * kFishH * 4);
    for (int y = 0; y < kFishH; ++y)
        for (int x = 0; x < kFishW; ++x)
            kvlens::putPixel(&pic, kFishW, x, y, 200, 200, 200);
    const Source src = kvrender::rgbaSource(pic, kFishW, kFishH);
    const std::string text = kvlens::fisheyeText(lens, kFishW, kFishH, fov);

    // 400 x 200 fits the 2:1 plane exactly, so its half height is 1. In 400 x 300 the plane is 200
    // of 300 rows high, half height 0.667, and the edge has to shrink with it.
    for (const int height : {200, 300}) {
        Options o;
        o.mode = 6;
        o.width = 400;
        o.height = height;
        o.deviceModel = MODEL_DEVICE_SPHERE_FISHEYE;
        LensScene scene(src, o, text);
        ASSERT_TRUE(scene.ok());
        const std::vector<uint8_t> img = scene.drawAndRead();
        double hw, hh;
        kvoracle::fitHalf(o.width, o.height, 2.0, &hw, &hh);
        // Latitude -10 is one ninth of the way from the equator to the pole at -90. This gives
        // -0.1111 for the 200-row viewport and -0.0741 for the 300-row one.
        const double edgeY = -hh / 9.0;  // latitude -10 on a plane of half height hh
        int checked = 0;
        for (int y = 0; y < o.height; ++y) {
            // Centre of the image row in the range 1 (top) to -1 (bottom); one row is 2 / height.
            const double ny = 1.0 - 2.0 * (y + 0.5) / o.height;
            // Leaves out the bars beyond the plane, which are black for another reason, and 1.5
            // rows on each side of the edge, where rounding decides.
            if (std::fabs(ny) > hh - 0.01 || std::fabs(ny - edgeY) < 1.5 * 2.0 / o.height)
                continue;
            // One column is enough, since on the plane the mask edge depends on the row alone.
            const kvgl::Rgba p = kvgl::pixelAt(img, o.width, o.width / 2, y);
            ++checked;
            // The picture has one colour throughout, so filtering cannot change it and an exact
            // 200 is expected. Dimming or blending at the edge would show.
            if (ny > edgeY)
                EXPECT_EQ(p.r, 200) << "row " << y << " above the edge, viewport height " << height;
            else
                EXPECT_TRUE(isBlack(p)) << "row " << y << " below the edge, viewport height " << height;
        }
        EXPECT_GT(checked, 100);
    }

    // Sphere: looking at the lens's rim, pixels between y = -0.1667 and
    // sin(-10 degrees) = -0.1736 are black although the lens sees them.
    // A narrow free view (no limits, no vertical shift) spreads them over rows.
    Options o;
    o.mode = 1;
    o.fov = 10;
    o.width = 200;
    o.height = 400;
    // Points the camera at the rim's latitude, so the mask edge falls within the view.
    o.pitch = -10;
    o.deviceModel = MODEL_DEVICE_SPHERE_FISHEYE;
    LensScene scene(src, o, text);
    ASSERT_TRUE(scene.ok());
    panoRenderContext_setFreeView(scene.ctx(), true);
    const std::vector<uint8_t> img = scene.drawAndRead();
    kvoracle::Camera cam = cameraFor(o);
    // The oracle's camera must match the free view set on the context, or each row would be
    // compared with the direction of another.
    cam.noVerticalShift = true;
    // The third counter is a subset of the second: rows the lens could see but the linear limit
    // already blackens.
    int above = 0, below = 0, between = 0;
    for (int y = 0; y < o.height; ++y) {
        Vec3 d;
        if (kvoracle::pixelDirection(cam, o.width / 2, y, &d) != kvoracle::Hit::Sphere)
            continue;
        const kvgl::Rgba p = kvgl::pixelAt(img, o.width, o.width / 2, y);
        // Rows within 0.002 of the limit go into neither count, because rounding may put them on
        // either side.
        if (d.y > -0.1667 + 0.002) {
            ++above;
            EXPECT_EQ(p.r, 200) << "row " << y << " y " << d.y;
        } else if (d.y < -0.1667 - 0.002) {
            ++below;
            EXPECT_TRUE(isBlack(p)) << "row " << y << " y " << d.y;
            // Counts the strip from about -0.1687 down to -0.1736. It exists because the limit is
            // linear and not the sine of the rim's latitude.
            if (d.y > std::sin(-10.0 * kvoracle::kPi / 180.0))
                ++between;
        }
    }
    EXPECT_GT(above, 50);
    EXPECT_GT(below, 50);
    EXPECT_GT(between, 2);  // the stand-in edge is visible, a few rows above the true rim
}

// Mode 5: the raw picture letter-boxed with its own aspect, mask and all.
TEST_F(FisheyeModel, ModeFiveShowsTheRawPictureWithoutMask)
{
    // An aspect of 1.25, unlike the 2:1 of a panorama. In the 300 x 300 viewport it must cover 300
    // x 240 pixels, with bars of 30 rows above and below.
    const int w = 320, h = 256;
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h * 4);
    // Red rises from left to right and green from top to bottom, so a pixel's colour tells which
    // place of the picture it came from. The constant blue separates the picture from black bars
    // even in its dark corner.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            kvlens::putPixel(&pic, w, x, y, static_cast<uint8_t>(x * 255 / (w - 1)),
                             static_cast<uint8_t>(y * 255 / (h - 1)), 180);
    // The circle is smaller than the picture, so a good part of the picture lies outside it. Those
    // pixels are checked as well, and a mask applied in this mode would fail them.
    Lens lens{160, 128, 120, 0, 0, 0, 0, 0, 0};
    Options o;
    o.mode = 5;
    o.width = 300;
    o.height = 300;
    o.deviceModel = MODEL_DEVICE_SPHERE_FISHEYE;
    LensScene scene(kvrender::rgbaSource(pic, w, h), o, kvlens::fisheyeText(lens, w, h, 180));
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    const kvoracle::Flat f = flatFor(o, static_cast<double>(w) / h);
    int checked = 0, bad = 0;
    std::string first;
    for (int y = 0; y < o.height; ++y) {
        for (int x = 0; x < o.width; ++x) {
            double u, v;
            const bool inside = kvoracle::flatPixelCoord(f, x, y, &u, &v);
            const kvgl::Rgba p = kvgl::pixelAt(img, o.width, x, y);
            // Pixels off the plane must be black. A failure here raises the count but records no
            // position, so the message may be empty when the bars alone are wrong.
            if (!inside) {
                double u2, v2;
                // Letter-box bars are black (skip the pixel row touching the picture).
                if (!kvoracle::flatPixelCoord(f, x, y + 1, &u2, &v2) && !kvoracle::flatPixelCoord(f, x, y - 1, &u2, &v2)) {
                    ++checked;
                    if (!isBlack(p))
                        ++bad;
                }
                continue;
            }
            if (u < 0.01 || u > 0.99 || v < 0.01 || v > 0.99)
                continue;
            ++checked;
            // Texel i has its centre at (i + 0.5) / w, hence the half subtracted. At u = 0.5 this
            // is 159.5, halfway between two texels, with an expected red of 127.5.
            const double er = u * w - 0.5, eg = v * h - 0.5;  // texel index space
            const double expR = std::max(0.0, std::min(255.0, er * 255.0 / (w - 1)));
            const double expG = std::max(0.0, std::min(255.0, eg * 255.0 / (h - 1)));
            // Red and green get 3 steps for interpolation on the gradients; blue is constant and
            // gets 1.
            if (std::fabs(p.r - expR) > 3 || std::fabs(p.g - expG) > 3 || std::abs(p.b - 180) > 1) {
                ++bad;
                if (first.empty())
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    EXPECT_GT(checked, 60000);
    EXPECT_EQ(bad, 0) << first;
}

// ---- Two lenses ----

constexpr int kDualW = 1024, kDualH = 512;

struct DualCase {
    const char* name;
    Lens a, b;
    // Chooses the text form: true writes the "6_" form with the polynomial terms, false the "2_"
    // form without them.
    bool polynomial;
    int calibScale;
};

// Lens 0 takes the half x > 0 of the sphere: it looks along +x, which is
// a yaw of about 180 degrees; lens 1 looks along -x.
const DualCase kDualCases[] = {
    {"2_ equidistant", {256, 256, 250, 180, 0, 0}, {768, 256, 250, 0, 0, 0}, false, 1},
    {"2_ tilted lenses", {258, 252, 248, 177, 2.5, -3}, {765, 259, 246, 2, -1.5, 4}, false, 1},
    {"6_ polynomials",
     {256, 256, 250, 181, -2, 1.5, 0.02, -0.05, 0.08},
     {768, 256, 250, -1.5, 1, -2, -0.03, 0.04, 0.06},
     true, 1},
    {"6_ measured at twice the size",
     {255, 257, 249, 179, 1, -1, -0.02, 0.03, 0.05},
     {769, 255, 250, 1, -1, 1.5, 0.01, -0.02, 0.04},
     true, 2},
};

// Suits two 200-degree lenses facing opposite ways, which cover the whole sphere between them.
// With this rule no pixel may be black and none is skipped by the rule itself.
Rule everywhere()
{
    return [](const Vec3&) { return Expect::Direction; };
}

class DualModel : public kvgl::GlTest {};

TEST_F(DualModel, UnwarpsToTheOracleInEveryViewMode)
{
    for (const DualCase& c : kDualCases) {
        // Each lens sees 10 degrees past its half. The blend field of 190 uses part of this
        // overlap, and both lenses show the same direction there, so mixing them leaves the colour
        // right and the seam needs no exception.
        const double fov = 200;
        const std::vector<uint8_t> pic = kvlens::synthesise(kDualW, kDualH, {c.a, c.b}, fov, false);
        const Source src = kvrender::rgbaSource(pic, kDualW, kDualH);
        // Both circles and the full picture size are scaled together, as in the one-lens test,
        // while the texture keeps its size.
        const std::string text = kvlens::dualText(scaled(c.a, c.calibScale), scaled(c.b, c.calibScale),
                                                  kDualW * c.calibScale, kDualH * c.calibScale, fov, 190,
                                                  c.polynomial);
        const struct {
            int mode;
            // The views look at each lens's centre, at the seam between them and steeply up and
            // down, over several projections. The flat entry leaves the field of view at 0, since
            // its oracle does not use it.
            float yaw, pitch, fov;
        } views[] = {{1, 0, 0, 70},    {1, 90, 20, 70},  {1, -90, -30, 70}, {1, 180, 50, 70}, {1, 45, -60, 70},
                     {2, 30, 10, 110}, {2, -120, 0, 110}, {7, 0, -90, 110}, {7, 75, -40, 100}, {8, 90, 0, 90},
                     {8, -60, 25, 90}, {6, 0, 0, 0}};
        for (const auto& v : views) {
            Options o;
            o.mode = v.mode;
            o.yaw = v.yaw;
            o.pitch = v.pitch;
            o.fov = v.fov;
            o.width = 240;
            o.height = 150;
            o.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
            LensScene scene(src, o, text);
            ASSERT_TRUE(scene.ok()) << c.name << ": " << text;
            const std::vector<uint8_t> img = scene.drawAndRead();
            const Report r = v.mode == 6 ? compareFlat(img, flatFor(o, 2.0), everywhere(), 2.0)
                                         : compareView(img, cameraFor(o), everywhere(), 2.0);
            EXPECT_GT(r.checked, 3000) << c.name << " mode " << v.mode;
            EXPECT_EQ(r.bad, 0) << c.name << " mode " << v.mode << " yaw " << v.yaw << " pitch " << v.pitch
                                << ": " << r.bad << "/" << r.checked << " bad, first " << r.first << ", worst "
                                << r.worst;
        }
    }
}

TEST_F(DualModel, DeviceModel2000AndTheOtherPrefixesReadAlike)
{
    // Takes the tilted case, because an ignored angle or centre would show there as a wrong
    // direction.
    const DualCase& c = kDualCases[1];
    const std::vector<uint8_t> pic = kvlens::synthesise(kDualW, kDualH, {c.a, c.b}, 200, false);
    // Not const, because the loop overwrites the first character. The rest of the text stays the
    // same, so the three prefixes must lead to the same fields.
    std::string text = kvlens::dualText(c.a, c.b, kDualW, kDualH, 200, 190, false);
    for (const char prefix : {'2', '3', '4'}) {
        text[0] = prefix;
        Options o;
        o.yaw = 90;
        o.fov = 70;
        o.width = 200;
        o.height = 120;
        o.deviceModel = MODEL_DEVICE_SPHERE_DUAL_ALT;
        LensScene scene(kvrender::rgbaSource(pic, kDualW, kDualH), o, text);
        ASSERT_TRUE(scene.ok()) << text;
        const Report r = compareView(scene.drawAndRead(), cameraFor(o), everywhere(), 2.0);
        EXPECT_GT(r.checked, 3000);
        EXPECT_EQ(r.bad, 0) << prefix << ": " << r.first;
    }
}

TEST_F(DualModel, ModeFiveShowsTheRawTwoCirclePicture)
{
    const DualCase& c = kDualCases[0];
    const std::vector<uint8_t> pic = kvlens::synthesise(kDualW, kDualH, {c.a, c.b}, 200, false);
    Options o;
    o.mode = 5;
    o.width = 300;
    o.height = 200;
    o.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
    LensScene scene(kvrender::rgbaSource(pic, kDualW, kDualH), o,
                    kvlens::dualText(c.a, c.b, kDualW, kDualH, 200, 190, false));
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    // The raw 1024 x 512 picture is itself 2:1, so the plane has the same shape as for a panorama.
    const kvoracle::Flat f = flatFor(o, 2.0);
    int checked = 0, bad = 0;
    std::string first;
    for (int y = 0; y < o.height; ++y) {
        for (int x = 0; x < o.width; ++x) {
            double u, v;
            if (!kvoracle::flatPixelCoord(f, x, y, &u, &v))
                continue;
            // The picture's own direction there (both circles; the gap is black).
            const double px = u * kDualW, py = v * kDualH;
            Vec3 d;
            // Works from the raw picture back to the direction the lens recorded there, since this
            // mode does no unwarping.
            const bool inA = kvlens::directionAt(c.a, 200, false, px, py, &d, 0.97);
            // The second lens is asked when the first has no answer, so it cannot overwrite a
            // direction already found.
            const bool inB = !inA && kvlens::directionAt(c.b, 200, false, px, py, &d, 0.97);
            const kvgl::Rgba p = kvgl::pixelAt(img, o.width, x, y);
            if (!inA && !inB) {
                double qa = std::hypot(px - c.a.cx, py - c.a.cy), qb = std::hypot(px - c.b.cx, py - c.b.cy);
                // Black is demanded from 250 * 1.03 + 6 = 263.5 pixels away from both centres. The
                // ring between the circles' usable part and this distance is not checked, because
                // filtering mixes picture and background there.
                if (std::min(qa, qb) > 250 * 1.03 + 6) {
                    ++checked;
                    if (!isBlack(p))
                        ++bad;
                }
                continue;
            }
            ++checked;
            if (kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), d) > 3.0) {
                ++bad;
                if (first.empty())
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    EXPECT_GT(checked, 20000);
    EXPECT_EQ(bad, 0) << first;
}

// Lens 0's half of the picture solid red, lens 1's solid blue: the red share
// of a pixel is lens 0's weight.
std::vector<uint8_t> redBluePicture()
{
    // The split is at column 512. The blend lenses reach to 506 and from 518, so filtering inside
    // either circle does not pick up the other colour. A blended pixel is then (255 * w, 0, 255 *
    // (1 - w)) for a weight w of lens 0.
    std::vector<uint8_t> pic(static_cast<size_t>(kDualW) * kDualH * 4);
    for (int y = 0; y < kDualH; ++y)
        for (int x = 0; x < kDualW; ++x)
            kvlens::putPixel(&pic, kDualW, x, y, x < kDualW / 2 ? 255 : 0, 0, x < kDualW / 2 ? 0 : 255);
    return pic;
}

// Upright lenses without polynomial terms, placed so that the seam is the plane x = 0.
const Lens kBlendA{256, 256, 250, 180, 0, 0}, kBlendB{768, 256, 250, 0, 0, 0};

// Lens 0's weight on the sphere at object-space point (x, y).
double sphereWeight(double x, double y, double blendFov)
{
    // Width of the seam in degrees: 10 for a blend field of 190. Halved on each side it would be 5
    // degrees, but the band is measured in x: m = 10 / 180 = 0.0556.
    const double maskDegree = blendFov - 180.0;
    double m = maskDegree / 180.0;
    // Runs from 0 at the south pole to 180 at the north pole, linear in y and not in true
    // latitude. Below 5 the band narrows in proportion: y = -0.9722 gives 2.5 and halves m to
    // 0.0278. The north pole has no such narrowing.
    const double fromPole = (y + 1.0) * 90.0;
    if (fromPole < 5.0)
        m = fromPole * maskDegree / 5.0 / 180.0;
    if (x < -m)
        return 0.0;
    if (x > m)
        return 1.0;
    // Rises linearly across the band, from 0 at -m through 0.5 at x = 0 to 1 at m. For m = 0 the
    // division is avoided and the weight is a step that gives x = 0 to lens 0.
    return m > 0 ? (x + m) / (2 * m) : (x >= 0 ? 1.0 : 0.0);
}

TEST_F(DualModel, SphereBlendWeightsFollowTheSeamBand)
{
    const std::vector<uint8_t> pic = redBluePicture();
    const std::string text = kvlens::dualText(kBlendA, kBlendB, kDualW, kDualH, 200, 190, false);
    // The seam x = 0 lies at yaw 90 and -90 of the camera; look at it on the
    // horizon, high up and near the south pole, where the band narrows.
    const struct {
        float yaw, pitch, fov;
    } views[] = {{90, 0, 20}, {-90, 30, 20}, {90, -60, 30}, {-90, -80, 25}, {90, -88, 20}};
    // Summed over all views, because a view on the horizon adds nothing near the pole and a steep
    // one little elsewhere.
    int nearPole = 0, inBand = 0;
    for (const auto& v : views) {
        Options o;
        o.yaw = v.yaw;
        o.pitch = v.pitch;
        o.fov = v.fov;
        o.width = 200;
        o.height = 160;
        o.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
        LensScene scene(kvrender::rgbaSource(pic, kDualW, kDualH), o, text);
        ASSERT_TRUE(scene.ok());
        panoRenderContext_setFreeView(scene.ctx(), true);  // narrow views, no vertical shift
        const std::vector<uint8_t> img = scene.drawAndRead();
        kvoracle::Camera cam = cameraFor(o);
        // Must agree with the free view set on the context; even a small vertical offset would
        // move the directions near the pole.
        cam.noVerticalShift = true;
        int checked = 0, bad = 0;
        std::string first;
        for (int y = 1; y < o.height - 1; ++y) {
            for (int x = 1; x < o.width - 1; ++x) {
                Vec3 d;
                if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere)
                    continue;
                // The expected share of lens 0 at the pixel's own direction; 190 repeats the blend
                // field in the calibration text.
                const double w = sphereWeight(d.x, d.y, 190);
                // Skip pixels whose neighbours' weights jump (where the band
                // closes towards the pole).
                double lo = w, hi = w;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        Vec3 n;
                        // Any value that makes the spread exceed 0.2 would do. Setting 2 is enough
                        // because weights do not exceed 1, so pixels at the sphere's outline are
                        // dropped by the test below.
                        if (kvoracle::pixelDirection(cam, x + dx, y + dy, &n) != kvoracle::Hit::Sphere)
                            hi = 2;
                        const double wn = sphereWeight(n.x, n.y, 190);
                        lo = std::min(lo, wn);
                        hi = std::max(hi, wn);
                    }
                // Also drops the immediate surroundings of the south pole, where the band shrinks
                // to nothing.
                if (hi - lo > 0.2 || d.y < -0.9995)
                    continue;
                ++checked;
                // Counts pixels with a real mixture. Without them the test could pass on plain red
                // and plain blue areas alone.
                if (w > 0.02 && w < 0.98) {
                    ++inBand;
                    if ((d.y + 1.0) * 90.0 < 5.0)  // where the band narrows towards the pole
                        ++nearPole;
                }
                const kvgl::Rgba p = kvgl::pixelAt(img, o.width, x, y);
                // Red and blue are checked separately, so weights that do not add up to 1 fail
                // even when one of them is right.
                if (std::fabs(p.r - 255.0 * w) > 3 || std::fabs(p.b - 255.0 * (1 - w)) > 3) {
                    ++bad;
                    if (first.empty()) {
                        std::ostringstream s;
                        s << "pixel " << x << "," << y << " red " << int(p.r) << " blue " << int(p.b)
                          << ", weight " << w << " at x " << d.x << " y " << d.y;
                        first = s.str();
                    }
                }
            }
        }
        EXPECT_GT(checked, 5000) << "yaw " << v.yaw << " pitch " << v.pitch;
        EXPECT_EQ(bad, 0) << "yaw " << v.yaw << " pitch " << v.pitch << ": " << first;
    }
    EXPECT_GT(inBand, 500);
    // Makes sure the narrowing below 5 degrees was really seen and not merely skipped.
    EXPECT_GT(nearPole, 20);
}

// Expected colour of the flat plane at object-space point (x, y) with the
// plane's half width as x_rate; returns lens 0's (red) share.
double planeWeight(double x, double y, double xRate, double blendFov)
{
    const double maskDegree = blendFov - 180.0;
    // Turns x into degrees across the plane: -1 gives 0, the middle 180 and 1 gives 360.
    double d = x * 180.0 + 180.0;
    // Turns y into degrees from the bottom, 90 at the middle. y is not divided by the plane's half
    // height, so a plane of half height 0.625 ends at 1.625 * 90 = 146.25 and not at 180.
    const double t = (y + 1.0) * 90.0;
    const double r1 = maskDegree / 2.0;
    double M;
    // In the upper half the band widens towards the top. Just above the middle it starts at the
    // lower half's value; for r1 = 5 and t = 150, outer is 67.08, the inner root 60.21, and M =
    // 6.87 / 67.08 * 90 = 9.22.
    if (t > 90.0) {
        // Beyond 180 - r1 the inner root would be taken of a negative number, so the half width is
        // set to 90 there and the bands of the two seams meet.
        if (t < r1 || t > 180.0 - r1) {
            M = 90.0;
        } else {
            const double q = 90.0 - t;
            const double outer = std::sqrt(90.0 * 90.0 - q * q);
            M = (outer - std::sqrt((90.0 - r1) * (90.0 - r1) - q * q)) / outer * 90.0;
        }
    } else {
        // The lower half keeps a constant half width, 5 degrees for a blend field of 190.
        M = maskDegree / 2.0;
    }
    // A plane narrower than the viewport packs the same degrees into less width, so the band
    // shrinks in the same ratio as the seams' distance from the middle.
    M *= xRate;
    // Centres of the two seams: 90 and 270 for xRate 1, 135 and 225 for 0.5. Lens 1 fills the
    // space between them and lens 0 the rest.
    const double e0 = 180.0 - xRate * 90.0, e1 = 180.0 + xRate * 90.0;
    // A band that runs past the right end continues at the left, so a small d is moved up by a
    // full turn to be compared with it. The next test does the same for the left end.
    if (e1 + M > 360.0 && d < 2 * M)
        d += 360.0;
    if (e0 - M < 0.0 && d > 360.0 - 2 * M)
        d -= 360.0;
    // The intervals are open on the left and closed on the right, so the borders of neighbouring
    // ranges do not overlap.
    if (e0 + M < d && d <= e1 - M)
        return 0.0;
    // Lens 0 fades in to the right of its seam. With the seam at 270 and M = 5, d = 272.5 gives
    // (272.5 - 265) / 10 = 0.75.
    if (e1 - M < d && d <= e1 + M)
        return (d - (e1 - M)) / (2 * M);
    // Mirror image at the left seam: with the seam at 90 and M = 5, d = 87.5 gives 1 - (87.5 - 85)
    // / 10 = 0.75.
    if (e0 - M < d && d <= e0 + M)
        return 1.0 - (d - (e0 - M)) / (2 * M);
    return 1.0;
}

TEST_F(DualModel, PlaneBlendFollowsTheBandFormula)
{
    const std::vector<uint8_t> pic = redBluePicture();
    const std::string text = kvlens::dualText(kBlendA, kBlendB, kDualW, kDualH, 200, 190, false);
    // 2:1 (x_rate 1), wider than 2:1 (x_rate 0.5) and taller.
    const struct {
        // 400 x 200 fills the viewport. In 480 x 120 the plane is 240 pixels wide, half width 0.5,
        // with bars at the sides. In 300 x 240 it is 150 rows high, half height 0.625, with bars
        // above and below.
        int w, h;
    } sizes[] = {{400, 200}, {480, 120}, {300, 240}};
    for (const auto& s : sizes) {
        Options o;
        o.mode = 6;
        o.width = s.w;
        o.height = s.h;
        o.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
        LensScene scene(kvrender::rgbaSource(pic, kDualW, kDualH), o, text);
        ASSERT_TRUE(scene.ok());
        const std::vector<uint8_t> img = scene.drawAndRead();
        double hw, hh;
        // The half width serves both as the plane's border and as xRate in the formula.
        kvoracle::fitHalf(o.width, o.height, 2.0, &hw, &hh);
        int checked = 0, bad = 0, mixed = 0;
        std::string first;
        for (int y = 1; y < o.height - 1; ++y) {
            for (int x = 1; x < o.width - 1; ++x) {
                // Pixel centre in the range -1..1, with y pointing up while image rows count down.
                // The weight formula takes these values directly, since the plane is drawn without
                // a camera.
                const double nx = 2.0 * (x + 0.5) / o.width - 1.0, ny = 1.0 - 2.0 * (y + 0.5) / o.height;
                // Leaves out the bars and the outermost pixels of the plane; 2 / width is one
                // pixel.
                if (std::fabs(nx) > hw - 2.0 / o.width || std::fabs(ny) > hh - 2.0 / o.height)
                    continue;
                const double w = planeWeight(nx, ny, hw, 190);
                double lo = w, hi = w;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const double wn = planeWeight(2.0 * (x + dx + 0.5) / o.width - 1.0,
                                                      1.0 - 2.0 * (y + dy + 0.5) / o.height, hw, 190);
                        lo = std::min(lo, wn);
                        hi = std::max(hi, wn);
                    }
                // Drops pixels where the formula jumps from one row or column to the next, for
                // example where the half width switches to 90 near the top.
                if (hi - lo > 0.3)  // steps of the band's width
                    continue;
                ++checked;
                if (w > 0.02 && w < 0.98)
                    ++mixed;
                const kvgl::Rgba p = kvgl::pixelAt(img, o.width, x, y);
                // Alpha must stay 255 as well, so a blend that also mixed or scaled alpha would
                // fail.
                if (std::fabs(p.r - 255.0 * w) > 3 || std::fabs(p.b - 255.0 * (1 - w)) > 3 || p.a != 255) {
                    ++bad;
                    if (first.empty()) {
                        std::ostringstream m;
                        m << "pixel " << x << "," << y << " red " << int(p.r) << " blue " << int(p.b)
                          << ", weight " << w;
                        first = m.str();
                    }
                }
            }
        }
        // In the 480 x 120 viewport the plane covers just half of the pixels, so a third is a
        // bound that all three shapes can meet.
        EXPECT_GT(checked, o.width * o.height / 3) << s.w << "x" << s.h;
        EXPECT_GT(mixed, 100) << s.w << "x" << s.h;
        EXPECT_EQ(bad, 0) << s.w << "x" << s.h << ": " << first;
    }
}

// A seam width of 0 (blendFov 180, or no blend field at all) is a hard step
// at x = 0, also where the band would close at the pole: every pixel is one
// lens or the other, never a 0 / 0 colour.
TEST_F(DualModel, ZeroSeamWidthIsAHardStep)
{
    const std::vector<uint8_t> pic = redBluePicture();
    // Two ways to get no seam: 180 makes the width 180 - 180 = 0 directly, and 0 stands for an
    // absent blend field, which must not turn into a width of -180.
    for (const double blendFov : {180.0, 0.0}) {
        const std::string text = kvlens::dualText(kBlendA, kBlendB, kDualW, kDualH, 200, blendFov, false);
        const struct {
            float yaw, pitch;
        } views[] = {{90, 0}, {-90, -85}, {90, -89.9f}};
        for (const auto& v : views) {
            Options o;
            o.yaw = v.yaw;
            o.pitch = v.pitch;
            o.fov = 40;
            // Odd sizes put a pixel centre exactly in the middle: column 80 of 161 has its centre
            // at 0. With the camera turned to the seam, this samples x = 0, where a width of 0
            // would divide zero by zero.
            o.width = 161;
            o.height = 121;
            o.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
            LensScene scene(kvrender::rgbaSource(pic, kDualW, kDualH), o, text);
            ASSERT_TRUE(scene.ok());
            const std::vector<uint8_t> img = scene.drawAndRead();
            // Unlike the band test, this one keeps the context's ordinary view, so the oracle's
            // camera is used without changes.
            const kvoracle::Camera cam = cameraFor(o);
            int red = 0, blue = 0, bad = 0;
            std::string first;
            for (int y = 0; y < o.height; ++y) {
                for (int x = 0; x < o.width; ++x) {
                    Vec3 d;
                    if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere)
                        continue;
                    const kvgl::Rgba p = kvgl::pixelAt(img, o.width, x, y);
                    // Exact values are required, with no tolerance: any mixture of the two
                    // colours, or a black or undefined pixel, is neither red nor blue.
                    const bool isRed = p.r == 255 && p.b == 0, isBlue = p.r == 0 && p.b == 255;
                    red += isRed;
                    blue += isBlue;
                    // Away from the seam the side is known too.
                    const bool wrongSide = (d.x > 0.01 && !isRed) || (d.x < -0.01 && !isBlue);
                    // Within 0.01 of the seam either lens is accepted, as rounding decides the
                    // side there, but the colour must still be pure.
                    if ((!isRed && !isBlue) || wrongSide) {
                        ++bad;
                        if (first.empty())
                            first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " r " +
                                    std::to_string(p.r) + " b " + std::to_string(p.b);
                    }
                }
            }
            // Both lenses have to be in sight, otherwise the view would not contain the seam at
            // all.
            EXPECT_GT(red, 1000) << blendFov << " pitch " << v.pitch;
            EXPECT_GT(blue, 1000) << blendFov << " pitch " << v.pitch;
            EXPECT_EQ(bad, 0) << "blendFov " << blendFov << " pitch " << v.pitch << ": " << first;
        }
    }
}

// ---- Calibration problems ----

class LensCalibration : public kvgl::GlTest {};

// A missing or rejected calibration still sets the model up, but the sphere
// modes draw black instead of circles from unset lens fields.
TEST_F(LensCalibration, MissingOrRejectedTextDrawsBlack)
{
    // Every byte is 90, well above the black threshold, so black output cannot come from the
    // picture.
    const std::vector<uint8_t> pic(64 * 32 * 4, 90);
    const Source src = kvrender::rgbaSource(pic, 64, 32);
    const Lens a{16, 16, 15, 180, 0, 0}, b{48, 16, 15, 0, 0, 0};
    // Serves three purposes: accepted by the two-lens model, rejected by the one-lens model as the
    // wrong form, and, with its first character changed to 6, rejected for its number of fields.
    const std::string goodDual = kvlens::dualText(a, b, 64, 32, 200, 190, false);
    const std::string goodFisheye = kvlens::fisheyeText(a, 64, 32, 190);
    const struct {
        int device;
        std::string text;
        // Says whether something must be visible. The stereo model is marked true although its
        // text is empty, because it draws without one.
        bool calibrated;
    } cases[] = {
        {MODEL_DEVICE_SPHERE_FISHEYE, goodFisheye, true},
        {MODEL_DEVICE_SPHERE_FISHEYE, "", false},
        {MODEL_DEVICE_SPHERE_FISHEYE, goodDual, false},          // wrong form
        {MODEL_DEVICE_SPHERE_FISHEYE, "5_15_16_16_64_32", false}, // too few fields
        {MODEL_DEVICE_SPHERE_FISHEYE, "5_15_16_16_64_32_0_0_0_0", false},  // fov 0
        {MODEL_DEVICE_SPHERE_FISHEYE_ALT, "5_15_16_16_0_32_190_0_0_0", false},  // width 0
        {MODEL_DEVICE_SPHERE_DUAL, goodDual, true},
        {MODEL_DEVICE_SPHERE_DUAL, "", false},
        {MODEL_DEVICE_SPHERE_DUAL, goodFisheye, false},
        {MODEL_DEVICE_SPHERE_DUAL, "6" + goodDual.substr(1), false},  // "6_" needs 27 fields
        {MODEL_DEVICE_SPHERE_DUAL_ALT, "2_a_b_c", false},
        {MODEL_DEVICE_SPHERE_Tesk3D, "", true},  // reads no calibration
    };
    for (const auto& c : cases) {
        Options o;
        o.width = 64;
        o.height = 32;
        o.deviceModel = c.device;
        LensScene scene(src, o, c.text);
        SCOPED_TRACE("device " + std::to_string(c.device) + " text '" + c.text + "'");
        // Setup succeeds in the rejected cases as well, so a caller cannot learn from its result
        // that the calibration was refused.
        ASSERT_TRUE(scene.ok());
        const std::vector<uint8_t> img = scene.drawAndRead();
        int black = 0;
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x)
                black += kvrender::isBlack(kvgl::pixelAt(img, o.width, x, y)) ? 1 : 0;
        // An accepted text needs at least one pixel that is not black, since a correct view may
        // still contain some mask. A rejected one must leave all 2048 pixels black.
        if (c.calibrated)
            EXPECT_LT(black, o.width * o.height);
        else
            EXPECT_EQ(black, o.width * o.height);
    }
}

// ---- Stereo pair ----

// Each eye's panorama direction-coded; the right eye's colours inverted, so
// it decodes to the opposite direction.
std::vector<uint8_t> stereoPicture(int w, int h, panoStereoLayout layout)
{
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Sampled at pixel centres, so the direction matches what the oracle computes for the
            // same texture coordinate.
            double u = (x + 0.5) / w, v = (y + 0.5) / h;
            bool right = false;
            if (layout == PANO_STEREO_TOP_BOTTOM) {
                // The lower half belongs to the right eye, and v is stretched to the full height
                // of its panorama: 0.75 in the picture is 0.5, the horizon, for that eye.
                right = v >= 0.5;
                v = right ? 2 * v - 1 : 2 * v;
            } else if (layout == PANO_STEREO_SIDE_BY_SIDE) {
                // The same in the other direction: the right half belongs to the right eye, and u
                // = 0.25 in the picture is the middle of the left eye's panorama.
                right = u >= 0.5;
                u = right ? 2 * u - 1 : 2 * u;
            }
            const Vec3 d = kvoracle::equirectDirection(u, v);
            uint8_t c[3] = {kvoracle::encodeComponent(d.x), kvoracle::encodeComponent(d.y),
                            kvoracle::encodeComponent(d.z)};
            // The inversion puts the eyes 180 degrees apart at equal positions, so mixing them up
            // gives an error far above any tolerance. For the WHOLE layout this is not reached.
            if (right)
                for (uint8_t& k : c)
                    k = static_cast<uint8_t>(255 - k);
            kvlens::putPixel(&pic, w, x, y, c[0], c[1], c[2]);
        }
    }
    return pic;
}

// The direction at the centre of a view with this yaw and pitch. The middle of the panorama is yaw
// 0, and a positive yaw moves left: yaw 40 gives u = 0.5 - 40 / 360 = 0.389. A positive pitch
// moves up.
Vec3 forward(double yawDeg, double pitchDeg)
{
    return kvoracle::equirectDirection(0.5 - yawDeg / 360.0, 0.5 - pitchDeg / 180.0);
}

// For a right-eye pixel the result is the negative of the direction seen, so callers compare it
// with a negated vector.
Vec3 decodeAt(const std::vector<uint8_t>& img, int width, int x, int y)
{
    const kvgl::Rgba p = kvgl::pixelAt(img, width, x, y);
    return kvoracle::decodeDirection(p.r, p.g, p.b);
}

class StereoModel : public kvgl::GlTest {};

TEST_F(StereoModel, LayoutBySize)
{
    // Square pictures are read as top and bottom, 4:1 as side by side, the rest as one panorama.
    // The odd widths pin the tolerance: 10 pixels over the exact width still count (970 x 960, 970
    // x 240), 11 do not (971 x 960, 971 x 240).
    const struct {
        int w, h;
        panoStereoLayout layout;
    } cases[] = {
        {960, 960, PANO_STEREO_TOP_BOTTOM}, {960, 240, PANO_STEREO_SIDE_BY_SIDE}, {960, 480, PANO_STEREO_WHOLE},
        {965, 960, PANO_STEREO_TOP_BOTTOM}, {971, 960, PANO_STEREO_WHOLE},        {970, 960, PANO_STEREO_TOP_BOTTOM},
        {970, 240, PANO_STEREO_SIDE_BY_SIDE}, {971, 240, PANO_STEREO_WHOLE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modelSphereTesk3D_layout(c.w, c.h), c.layout) << c.w << "x" << c.h;
        // Drawn: mode 1 shows the left eye (or, for other sizes, the whole
        // picture) looking forward.
        const std::vector<uint8_t> pic = stereoPicture(c.w, c.h, c.layout);
        Options o;
        o.yaw = 40;
        // With odd sizes, pixel (40, 30) lies exactly at the centre of the view, so its direction
        // is that of the yaw alone.
        o.width = 81;
        o.height = 61;
        o.fov = 60;
        o.deviceModel = MODEL_DEVICE_SPHERE_Tesk3D;
        LensScene scene(kvrender::rgbaSource(pic, c.w, c.h), o, "");
        ASSERT_TRUE(scene.ok());
        panoRenderContext_setFovUnlimited(scene.ctx(), true);
        const std::vector<uint8_t> img = scene.drawAndRead();
        // The centre pixel is enough to tell the layouts apart here, as the picture was coded for
        // the expected one.
        EXPECT_LT(kvoracle::angleDeg(decodeAt(img, o.width, 40, 30), forward(40, 0)), 2.0) << c.w << "x" << c.h;
    }
}

TEST_F(StereoModel, ModesOneAndSixShowTheLeftEye)
{
    for (const panoStereoLayout layout : {PANO_STEREO_TOP_BOTTOM, PANO_STEREO_SIDE_BY_SIDE}) {
        // The two sizes meet the layout rule exactly, 1:1 and 4:1, so each eye's panorama is 2:1:
        // 512 x 256 or 256 x 128.
        const int w = 512, h = layout == PANO_STEREO_TOP_BOTTOM ? 512 : 128;
        const std::vector<uint8_t> pic = stereoPicture(w, h, layout);
        for (const int mode : {1, 6}) {
            Options o;
            o.mode = mode;
            o.yaw = 30;
            o.pitch = 20;
            o.fov = 70;
            o.width = 240;
            o.height = 150;
            o.deviceModel = MODEL_DEVICE_SPHERE_Tesk3D;
            LensScene scene(kvrender::rgbaSource(pic, w, h), o, "");
            ASSERT_TRUE(scene.ok());
            const std::vector<uint8_t> img = scene.drawAndRead();
            // Leaves out 3.6 degrees on each side of the panorama's left and right border. In the
            // side-by-side picture one of these borders touches the other eye's inverted half, and
            // filtering may mix the two.
            const Rule skipSeam = [](const Vec3& d) {
                double u, v;
                kvoracle::equirectCoord(d, &u, &v);
                return (u < 0.01 || u > 0.99) ? Expect::Skip : Expect::Direction;
            };
            // Both comparisons expect the plain direction. A pixel taken from the right eye would
            // decode to the opposite one and fail.
            const Report r = mode == 6 ? compareFlat(img, flatFor(o, 2.0), skipSeam, 2.0)
                                       : compareView(img, cameraFor(o), skipSeam, 2.0);
            EXPECT_GT(r.checked, 5000);
            EXPECT_EQ(r.bad, 0) << "layout " << layout << " mode " << mode << ": " << r.first;
        }
    }
}

TEST_F(StereoModel, TwoEyeModesDrawEachEyeFromItsOwnPanorama)
{
    for (const panoStereoLayout layout : {PANO_STEREO_TOP_BOTTOM, PANO_STEREO_SIDE_BY_SIDE}) {
        const int w = 512, h = layout == PANO_STEREO_TOP_BOTTOM ? 512 : 128;
        const std::vector<uint8_t> pic = stereoPicture(w, h, layout);
        for (const int mode : {VIEW_MODE_VR_SIDE_BY_SIDE, VIEW_MODE_VR_TOP_BOTTOM}) {
            Options o;
            o.mode = mode;
            o.yaw = -50;
            o.fov = 70;
            o.width = 240;
            o.height = 240;
            o.deviceModel = MODEL_DEVICE_SPHERE_Tesk3D;
            LensScene scene(kvrender::rgbaSource(pic, w, h), o, "");
            ASSERT_TRUE(scene.ok());
            const std::vector<uint8_t> img = scene.drawAndRead();
            // Read from the scene's own view parameters, in radians, so the test follows the
            // default offset and does not repeat its value.
            const double offsetDeg = scene.view().eyeYawOffset * 180.0 / kvoracle::kPi;
            // Eye viewports: mode 3 left | right; mode 4 left eye in the
            // lower half of the surface (the last rows of the picture read).
            int lx, ly, rx, ry;
            if (mode == VIEW_MODE_VR_SIDE_BY_SIDE) {
                // Centres of the two eye viewports in image coordinates: each is 120 x 240 here
                // and 240 x 120 in the other mode.
                lx = 60, ly = 120, rx = 180, ry = 120;
            } else {
                lx = 120, ly = 180, rx = 120, ry = 60;
            }
            const Vec3 left = decodeAt(img, o.width, lx, ly);
            const Vec3 right = decodeAt(img, o.width, rx, ry);
            EXPECT_LT(kvoracle::angleDeg(left, forward(-50, 0)), 2.0) << "layout " << layout << " mode " << mode;
            // The left eye looks along the given yaw; the right eye's yaw is smaller by the
            // offset.
            const Vec3 f = forward(-50 - offsetDeg, 0);
            // The right eye's picture is inverted, so a correct pixel decodes to the negative of
            // the direction it looks in.
            EXPECT_LT(kvoracle::angleDeg(right, {-f.x, -f.y, -f.z}), 2.0) << "layout " << layout << " mode " << mode;
            // Every pixel of an eye's viewport comes from that eye's picture:
            // its direction lies within the eye's field of view of forward.
            int checked = 0, bad = 0;
            // Every third pixel is sampled, 79 in each direction. Two lines next to the border
            // between the eyes fall away, which leaves about 6080 samples, above the minimum of
            // 5000.
            for (int y = 2; y < o.height - 2; y += 3) {
                for (int x = 2; x < o.width - 2; x += 3) {
                    const bool inLeft = mode == VIEW_MODE_VR_SIDE_BY_SIDE ? x < o.width / 2 : y >= o.height / 2;
                    // Pixels close to the line between the two viewports are left out, as either
                    // eye may touch them.
                    if (std::abs(x - o.width / 2) < 3 && mode == VIEW_MODE_VR_SIDE_BY_SIDE)
                        continue;
                    if (std::abs(y - o.height / 2) < 3 && mode == VIEW_MODE_VR_TOP_BOTTOM)
                        continue;
                    Vec3 d = decodeAt(img, o.width, x, y);
                    ++checked;
                    const Vec3 expect = inLeft ? forward(-50, 0) : Vec3{-f.x, -f.y, -f.z};
                    // 90 degrees is a coarse limit but separates the eyes: with a field of view of
                    // 70 the right picture stays well below it, and the inverted one lies near the
                    // opposite direction.
                    if (kvoracle::angleDeg(d, expect) > 90)
                        ++bad;
                }
            }
            EXPECT_GT(checked, 5000);
            EXPECT_EQ(bad, 0) << "layout " << layout << " mode " << mode;
        }
    }
}

TEST_F(StereoModel, ModeFiveShowsTheWholeTwoPanoramaPicture)
{
    const int w = 256, h = 256;
    const std::vector<uint8_t> pic = stereoPicture(w, h, PANO_STEREO_TOP_BOTTOM);
    Options o;
    o.mode = 5;
    o.width = 200;
    o.height = 200;
    o.deviceModel = MODEL_DEVICE_SPHERE_Tesk3D;
    LensScene scene(kvrender::rgbaSource(pic, w, h), o, "");
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    // The whole square picture is shown, not one eye's half, so the aspect is 1 and the plane
    // fills the viewport.
    const kvoracle::Flat f = flatFor(o, 1.0);
    int checked = 0, bad = 0;
    for (int y = 2; y < o.height - 2; ++y) {
        for (int x = 2; x < o.width - 2; ++x) {
            double u, v;
            // Leaves out the line where the two panoramas meet, since filtering mixes a direction
            // with an inverted one there, and the left and right borders.
            if (!kvoracle::flatPixelCoord(f, x, y, &u, &v) || std::fabs(v - 0.5) < 0.02 || u < 0.01 || u > 0.99)
                continue;
            const bool right = v > 0.5;
            // Maps the picture's v back into the eye's own panorama, the reverse of what
            // stereoPicture did: 0.25 and 0.75 both become 0.5, the horizon.
            const Vec3 d = kvoracle::equirectDirection(u, right ? 2 * v - 1 : 2 * v);
            const Vec3 expect = right ? Vec3{-d.x, -d.y, -d.z} : d;
            ++checked;
            if (kvoracle::angleDeg(decodeAt(img, o.width, x, y), expect) > 3.0)
                ++bad;
        }
    }
    EXPECT_GT(checked, 30000);
    EXPECT_EQ(bad, 0);
}

}  // namespace
