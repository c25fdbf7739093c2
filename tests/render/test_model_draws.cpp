// The four-lens, cube and mesh models drawn through the render context and
// read back, checked against colours and directions computed in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "render/models/modelCube.h"
#include "render/models/modelMesh.h"
#include "tests/render/oracle.h"
#include "render/panoRenderContext.h"
#include "tests/common/test_support.h"

using kvoracle::Vec3;

namespace {

using Picture = std::vector<uint8_t>;

// Builds a tightly packed opaque picture whose rows are w x 4 bytes long, the line size that
// MultiScene declares for its inputs. Casting w first makes the size product run in size_t rather
// than int.
Picture solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    Picture p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = 255;
    }
    return p;
}

// A render context fed with several RGBA inputs, drawing into its own target.
class MultiScene {
public:
    // Fill `setup` beyond the inputs (device model, layout, texture size,
    // rectangles, calibration) before calling start().
    MultiScene(const std::vector<Picture>& inputs, int inputW, int inputH, int width, int height)
        : inputs_(inputs), width_(width), height_(height), target_(width, height)
    {
        // Zeroing comes first, so a setup field that neither this constructor nor a derived scene
        // fills in reaches the renderer as 0. Layout, texture size and rectangles written below
        // are starting values that derived scenes overwrite.
        memset(&setup_, 0, sizeof(setup_));
        setup_.rendererKind = 2;
        setup_.noFade = 1;
        setup_.sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
        for (size_t i = 0; i < inputs.size(); ++i) {
            panoRenderInput& in = setup_.inputs[i];
            in.width = inputW;
            in.height = inputH;
            in.lineSize[0] = inputW * 4;
            in.pixelFormat = RENDER_PIXEL_FORMAT_RGBA;
        }
        setup_.inputCount = static_cast<int32_t>(inputs.size());
        setup_.textureWidths[0] = inputW;
        setup_.textureHeights[0] = inputH;
        memset(&table_, 0, sizeof(table_));
        // The plane pointers refer to inputs_, the scene's own copy, and not to the constructor
        // argument. Callers may therefore pass temporaries such as colouredQuadrants(), and
        // inputs_ must not be resized or reassigned while the scene can still draw.
        for (size_t i = 0; i < inputs.size() && i < PANO_RENDER_PLANE_INPUTS; ++i)
            table_.planes[i][0] = inputs_[i].data();
        memset(&view_, 0, sizeof(view_));
    }
    // The destructor body runs before the members are destroyed, so the context is freed while the
    // target framebuffer, setup, view and plane pointers it was given still exist.
    ~MultiScene() { panoRenderContext_free(ctx_); }

    // Changes made through this reference count only before start(), which hands the struct to the
    // context.
    panoRenderSetupParam& setup() { return setup_; }

    // Meant for one call per scene: ctx_ holds a single context and the destructor frees that one.
    // The result is false when creation or setup fails, so tests assert on it before touching
    // ctx() or model().
    bool start(int mode, float yaw = 0, float pitch = 0, float fov = 0)
    {
        // Defaults go in first because they would overwrite the target framebuffer, yaw and pitch
        // set after them. A fov of 0 is passed on as it is; the mesh test computes its expected
        // pixels with 65 degrees after such a start.
        panoRenderViewParam_setDefaults(&view_, mode, fov);
        view_.returnFramebuffer = target_.id();
        view_.yaw = yaw;
        view_.pitch = pitch;
        ctx_ = panoRenderContext_create();
        return ctx_ && panoRenderContext_setup(ctx_, &setup_, &view_);
    }
    panoRenderContext* ctx() { return ctx_; }
    // Usable only after a successful start(), since it reaches through ctx_, which is null until
    // then.
    panoRenderModel* model() { return ctx_->sourceRender->model; }

    // Draws one frame over the whole target and returns its pixels as RGBA bytes. Weight maps and
    // view switches must be set between start() and this call to show up in the picture.
    Picture drawAndRead()
    {
        target_.bind();
        panoRenderContext_setFramebuffer(ctx_, target_.id());
        panoRenderContext_setViewport(ctx_, width_, height_);
        panoRenderContext_draw(ctx_, &table_, true);
        Picture out;
        target_.read(&out);
        return out;
    }

private:
    std::vector<Picture> inputs_;
    int width_, height_;
    kvgl::Framebuffer target_;
    panoRenderSetupParam setup_;
    panoRenderViewParam view_;
    panoRenderPlaneTable table_;
    panoRenderContext* ctx_ = nullptr;
};

// The tolerance is inclusive and applies to each colour channel separately; alpha is not compared.
// With tolerance 2 and an expected 128, values 126 to 130 pass, so a mean of 127.5 may be rounded
// either way.
bool near(const kvgl::Rgba& p, const uint8_t c[3], int tol)
{
    return std::abs(p.r - c[0]) <= tol && std::abs(p.g - c[1]) <= tol && std::abs(p.b - c[2]) <= tol;
}

std::string describe(const kvgl::Rgba& p)
{
    // The int casts make the stream print numbers; an 8-bit channel would otherwise come out as a
    // character.
    std::ostringstream s;
    s << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
    return s.str();
}

// ---------------------------------------------------------------- four lenses
//
// Quadrants of 128 x 128; each lens's image circle (radius 60) sits in the
// middle of its quadrant. Lens k is turned so that it looks at the middle of
// longitude quarter k of the output sphere (model longitude = yaw + 180).

constexpr int kQuad = 128;
// A lens sees 100 degrees from its axis. The farthest points of its longitude quarter are the
// poles, 90 degrees from an untilted axis and at most 94 with the 4 degree pitch. That gives rho =
// 94 / 100 = 0.94, so a whole quarter lies inside the image circle.
constexpr double kLensFov = 200;
// Pitch and roll are not zero, so the direction test depends on both turns. Leaving out the pitch
// alone would move directions by up to 4 degrees, beyond that test's limit of 2.5.
constexpr double kLensPitch = 4;
constexpr double kLensRoll = 10;

double lensYaw(int k)
{
    // Gives -135, -45, 45 and 135. Adding 180 yields longitudes 45, 135, 225 and 315, the middles
    // of quarters 0 to 3.
    return 90.0 * k - 135.0;
}

std::string num(double v)
{
    char buf[32];
    // The %g format drops trailing zeros and keeps six significant digits, so 240.0 becomes "240"
    // and -135.0 becomes "-135".
    snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// "q6_" text; the block of lens k is (box x, y, diameter, height, yaw, pitch,
// roll, fov, k1-k3, offset x, y, two unused).
std::string q6Text(double refW, double refH, double boxX, double boxY, double diameter, double offX,
                   double fov = kLensFov)
{
    // The text starts with the reference quadrant size and is followed by four blocks of 17
    // numbers. The blocks differ only in yaw, because each lens has the same circle within its own
    // quadrant.
    std::string t = "q6_" + num(refW) + "_" + num(refH);
    for (int k = 0; k < 4; ++k) {
        // The zeros right after the field of view leave the lens without distortion. lensDirection
        // depends on this, as it inverts a purely linear relation between radius and angle.
        const double f[17] = {boxX, boxY, diameter, diameter, lensYaw(k), kLensPitch, kLensRoll, fov,
                              0, 0, 0, offX, 0, 0, 0, 0, 0};
        for (double v : f)
            t += "_" + num(v);
    }
    return t;
}

// The same circles in both layouts: 4003 gives the quadrant size and the
// boxes as they are; 4001 gives a reference quadrant twice as large, so its
// boxes and offsets are halved (box x 6 -> 3, offset 2 -> 1: centre 3 + 60 + 1).
std::string textFor(int deviceModel)
{
    // With this device model the circle centre is 4 + 60 = 64 on both axes, the middle of a 128
    // pixel quadrant.
    if (deviceModel == MODEL_DEVICE_SPHERE_KAVO_Q6_ALT)
        return q6Text(kQuad, kQuad, 4, 4, 120, 0);
    // Halving gives y = 4 + 60 = 64, and x reaches 64 through the offset. Both device models thus
    // describe the circles that lensDirection assumes, and one coded picture serves both.
    return q6Text(2 * kQuad, 2 * kQuad, 6, 8, 240, 2);
}

// Model-space direction seen at picture point (px, py) of lens k's circle,
// by inverting the lens projection (equidistant: theta = rho x fov / 2).
bool lensDirection(int k, double px, double py, Vec3* out)
{
    // Lenses are numbered row by row, so lens 3 is centred at (192, 192) in the 256 pixel picture.
    // The 60 below is the circle radius, which makes rho 1 on its rim.
    const double cx = (k % 2) * kQuad + 64.0, cy = (k / 2) * kQuad + 64.0;
    const double dx = (px - cx) / 60.0, dy = (py - cy) / 60.0;
    const double rho = std::sqrt(dx * dx + dy * dy);
    // The coded area extends to 61.2 pixels, slightly past the circle, so linear filtering at the
    // rim still mixes coded pixels and not black ones. On false, *out is left unwritten.
    if (rho > 1.02)
        return false;
    // Halfway out, rho = 0.5 gives theta = 0.5 x 100 = 50 degrees. At the centre theta is 0, so
    // the value of alpha does not matter there.
    const double theta = rho * kLensFov / 2.0 * kvoracle::kPi / 180.0, alpha = std::atan2(dy, dx);
    // The lens axis is +y here, picture right is +x and picture down is +z. The turns are then
    // undone in reverse order, roll first and yaw last, each with its sign flipped; another order
    // would give a different direction because rotations do not commute.
    const Vec3 turned = {std::sin(theta) * std::cos(alpha), std::cos(theta), std::sin(theta) * std::sin(alpha)};
    // The lens turns grid directions by yaw about +z, pitch about +x, roll about +y.
    const Vec3 g = kvoracle::turnZ(kvoracle::turnX(kvoracle::turnY(turned, -kLensRoll), -kLensPitch), -lensYaw(k));
    // Grid point (column c, row i) belongs to the sphere vertex of column c, band i.
    *out = {-g.y, -g.z, -g.x};
    return true;
}

// 2 x 2 picture whose every lens pixel encodes the direction it sees.
Picture directionCodedQuad()
{
    const int w = 2 * kQuad;
    Picture p(static_cast<size_t>(w) * w * 4, 0);
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < w; ++x) {
            // Picks the quadrant that holds the pixel: x = 200, y = 50 gives 0 x 2 + 1 = lens 1.
            const int k = (y / kQuad) * 2 + x / kQuad;
            uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
            q[3] = 255;
            Vec3 d;
            // Half a pixel is added because a texel's colour belongs to its centre. Pixels outside
            // the circle stay opaque black.
            if (lensDirection(k, x + 0.5, y + 0.5, &d)) {
                q[0] = kvoracle::encodeComponent(d.x);
                q[1] = kvoracle::encodeComponent(d.y);
                q[2] = kvoracle::encodeComponent(d.z);
            }
        }
    }
    return p;
}

std::vector<Picture> quadrantsOf(const Picture& whole)
{
    // Cuts the 256 x 256 picture into four separate inputs in lens order. The argument must have
    // exactly that size, since the offsets are computed from kQuad and not checked.
    const int w = 2 * kQuad;
    std::vector<Picture> out(4, Picture(static_cast<size_t>(kQuad) * kQuad * 4));
    for (int k = 0; k < 4; ++k) {
        for (int y = 0; y < kQuad; ++y) {
            // For lens 3 and y = 0 the offset is (128 x 256 + 128) x 4 = 131584 bytes, the first
            // pixel of the lower right quadrant. Rows of a quadrant are not adjacent in the
            // source, hence one copy per row.
            const uint8_t* src = &whole[((static_cast<size_t>((k / 2) * kQuad + y)) * w + (k % 2) * kQuad) * 4];
            memcpy(&out[k][static_cast<size_t>(y) * kQuad * 4], src, kQuad * 4);
        }
    }
    return out;
}

// Indexed by lens number. Two different entries differ by 255 in at least one channel, so the
// small tolerances used below cannot take one lens for another.
const uint8_t kLensColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

std::vector<Picture> colouredQuadrants()
{
    std::vector<Picture> out;
    for (const auto& c : kLensColours)
        out.push_back(solid(kQuad, kQuad, c[0], c[1], c[2]));
    return out;
}

// One map texel spans 360 / 64 = 5.625 degrees of longitude and 180 / 32 = 5.625 degrees of
// latitude. The border margins in the tests follow from this size.
constexpr int kWeightW = 64, kWeightH = 32;

// One-hot map of lens k: 255 over longitude quarter k, 0 elsewhere.
std::vector<uint8_t> quarterWeights(int k)
{
    std::vector<uint8_t> m(kWeightW * kWeightH, 0);
    for (int y = 0; y < kWeightH; ++y) {
        // The 64 columns split evenly, 16 to a quarter: lens 1 gets columns 16 to 31. The four
        // maps together cover each texel exactly once.
        for (int x = k * kWeightW / 4; x < (k + 1) * kWeightW / 4; ++x)
            m[y * kWeightW + x] = 255;
    }
    return m;
}

// Feeds four separate quadrant inputs that together stand for one 2 x 2 picture. Each input is 128
// pixels wide, while the texture size and rectangles describe the 256 pixel whole.
class FourLensScene : public MultiScene {
public:
    FourLensScene(const std::vector<Picture>& quadrants, int deviceModel, int width = 240, int height = 160,
                  const std::string& text = std::string())
        : MultiScene(quadrants, kQuad, kQuad, width, height)
    {
        panoRenderSetupParam& s = setup();
        s.deviceModel = deviceModel;
        // Replaces the single-input size set by the base constructor, because the rectangles below
        // are fractions of the complete picture. Their order, left to right and then down, must
        // match the lens numbering in lensDirection and quadrantsOf.
        s.textureWidths[0] = 2 * kQuad;
        s.textureHeights[0] = 2 * kQuad;
        const panoRenderRect rects[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f, 0.5f}};
        for (int k = 0; k < 4; ++k)
            s.textureRects[k] = rects[k];
        // An empty text selects the calibration that fits the device model, so a test that wants
        // an unusable one has to pass some non-empty text. The temporary string from textFor lives
        // until the end of this statement, long enough for the copy.
        snprintf(s.calibration, sizeof(s.calibration), "%s", text.empty() ? textFor(deviceModel).c_str() : text.c_str());
    }
    // Needs a started scene, because ctx() is null before that. The array index is the lens
    // number, and each map must hold kWeightW x kWeightH bytes.
    void setWeights(const std::vector<uint8_t> maps[4])
    {
        for (int k = 0; k < 4; ++k)
            panoRenderContext_setWeightMap(ctx(), maps[k].data(), kWeightW, kWeightH, k);
    }
    void setQuarterWeights()
    {
        std::vector<uint8_t> maps[4];
        for (int k = 0; k < 4; ++k)
            maps[k] = quarterWeights(k);
        setWeights(maps);
    }
};

// Longitude quarter of a model-space direction; -1 within `marginDeg` of a border.
int quarterOf(Vec3 d, double marginDeg)
{
    double u, v;
    kvoracle::equirectCoord(d, &u, &v);
    // With a margin of 4, longitude 92 lies 2 degrees into its quarter and gives -1, while 100
    // gives quarter 1. The margin is measured in longitude, so it covers less of the sphere
    // towards the poles.
    const double lon = u * 360.0;
    const double inQuarter = std::fmod(lon, 90.0);
    if (inQuarter < marginDeg || inQuarter > 90.0 - marginDeg)
        return -1;
    // The modulo folds longitude 360 back to quarter 0, a value that a margin of zero would let
    // through.
    return static_cast<int>(lon / 90.0) % 4;
}

kvoracle::Camera cameraFor(float yaw, float pitch, float fov, int w, int h)
{
    kvoracle::Camera cam;
    cam.mode = VIEW_MODE_PERS;
    cam.fovDeg = fov;
    cam.yawDeg = yaw;
    cam.pitchDeg = pitch;
    cam.width = w;
    cam.height = h;
    // Goes together with panoRenderContext_setFovUnlimited(ctx, true), which the tests comparing
    // against this camera call after start(). Without that pairing the oracle and the renderer
    // could place the picture differently.
    cam.noVerticalShift = true;
    return cam;
}

class FourLensModel : public kvgl::GlTest {};

TEST_F(FourLensModel, OneHotWeightsShowEachLensInItsLongitudeQuarter)
{
    const struct {
        float yaw, pitch;
    } views[] = {{0, 0}, {100, 20}, {-150, -30}, {45, 60}};
    for (int device : {MODEL_DEVICE_SPHERE_KAVO_Q6, MODEL_DEVICE_SPHERE_KAVO_Q6_ALT}) {
        for (const auto& v : views) {
            FourLensScene scene(colouredQuadrants(), device);
            // The view is fixed at start, so each combination of device and view gets a new scene.
            // The two calls after this one need the context that start creates.
            ASSERT_TRUE(scene.start(VIEW_MODE_PERS, v.yaw, v.pitch, 90));
            panoRenderContext_setFovUnlimited(scene.ctx(), true);
            scene.setQuarterWeights();
            const Picture img = scene.drawAndRead();
            const kvoracle::Camera cam = cameraFor(v.yaw, v.pitch, 90, 240, 160);
            int checked = 0, bad = 0;
            std::string first;
            int seen[4] = {0, 0, 0, 0};
            for (int y = 0; y < 160; y += 3) {
                for (int x = 0; x < 240; x += 3) {
                    Vec3 d;
                    if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere)
                        continue;
                    // Linear filtering blends the maps over a texel (5.6 degrees) at a border.
                    const int q = quarterOf(d, 4.0);
                    // The blend reaches half a texel, about 2.8 degrees, to either side of a
                    // border, so beyond 4 degrees one map alone is at 255 and the lens colour must
                    // appear pure.
                    if (q < 0)
                        continue;
                    ++checked;
                    ++seen[q];
                    const kvgl::Rgba p = kvgl::pixelAt(img, 240, x, y);
                    if (!near(p, kLensColours[q], 3)) {
                        if (first.empty())
                            first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " quarter " +
                                    std::to_string(q) + " shows " + describe(p);
                        ++bad;
                    }
                }
            }
            // The grid has 54 x 80 = 4320 samples. Requiring more than 2000 keeps the test from
            // passing when nearly all of them were skipped.
            EXPECT_GT(checked, 2000);
            EXPECT_EQ(bad, 0) << "device " << device << " yaw " << v.yaw << ": " << first;
            EXPECT_GT(seen[0] + seen[1] + seen[2] + seen[3], 0);
        }
    }
}

TEST_F(FourLensModel, EqualMissingOrZeroWeightsGiveTheMeanOfTheFourLenses)
{
    // Mean of red, green, blue and white: 127.5 in every channel. Lenses of
    // 360 degrees see every direction inside their circles, so each of the
    // four samples is its quadrant's colour everywhere.
    const uint8_t mean[3] = {128, 128, 128};
    // The three cases share one expected picture: equal weights must be divided by their sum, and
    // a zero sum or absent maps must fall back to equal shares.
    enum { Equal, Zero, Missing };
    for (int kind : {Equal, Zero, Missing}) {
        FourLensScene scene(colouredQuadrants(), MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 240, 160,
                            q6Text(kQuad, kQuad, 4, 4, 120, 0, 360));
        ASSERT_TRUE(scene.start(VIEW_MODE_PERS, 30, 10, 90));
        if (kind != Missing) {
            std::vector<uint8_t> maps[4];
            // Undivided weights of 77 would show up as 2 x 77 = 154 in each channel, since two of
            // the four colours have 255 there. That is far outside the tolerance around 128.
            for (auto& m : maps)
                m.assign(kWeightW * kWeightH, kind == Equal ? 77 : 0);
            scene.setWeights(maps);
        }
        const Picture img = scene.drawAndRead();
        int bad = 0;
        std::string first;
        for (int y = 0; y < 160; y += 4) {
            for (int x = 0; x < 240; x += 4) {
                const kvgl::Rgba p = kvgl::pixelAt(img, 240, x, y);
                if (!near(p, mean, 2)) {
                    if (first.empty())
                        first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " " + describe(p);
                    ++bad;
                }
            }
        }
        EXPECT_EQ(bad, 0) << "weights kind " << kind << ": " << first;
    }
}

TEST_F(FourLensModel, DirectionCodedLensesMatchTheViewOracle)
{
    // Built once for both device models, as textFor describes the same circles for each.
    const std::vector<Picture> quadrants = quadrantsOf(directionCodedQuad());
    const struct {
        float yaw, pitch;
    } views[] = {{0, 0}, {60, 25}, {-120, -40}, {170, 70}};
    for (int device : {MODEL_DEVICE_SPHERE_KAVO_Q6, MODEL_DEVICE_SPHERE_KAVO_Q6_ALT}) {
        for (const auto& v : views) {
            FourLensScene scene(quadrants, device);
            ASSERT_TRUE(scene.start(VIEW_MODE_PERS, v.yaw, v.pitch, 80));
            panoRenderContext_setFovUnlimited(scene.ctx(), true);
            scene.setQuarterWeights();
            const Picture img = scene.drawAndRead();
            const kvoracle::Camera cam = cameraFor(v.yaw, v.pitch, 80, 240, 160);
            int checked = 0, bad = 0;
            double worst = 0;
            std::string first;
            for (int y = 1; y < 159; ++y) {
                for (int x = 1; x < 239; ++x) {
                    Vec3 d;
                    // The margin can be smaller than in the plain colour test: near a border both
                    // neighbouring lenses code the same direction, so blending them barely changes
                    // the decoded result.
                    if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere || quarterOf(d, 1.5) < 0)
                        continue;
                    ++checked;
                    const kvgl::Rgba p = kvgl::pixelAt(img, 240, x, y);
                    // The pixel is decoded back to a direction and compared as an angle, which
                    // makes the limit of 2.5 mean the same all over the sphere. This catches
                    // lenses that are shifted, mirrored or turned, which flat colours would hide.
                    const double a = kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), d);
                    worst = std::max(worst, a);
                    if (a > 2.5) {
                        if (first.empty())
                            first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " off by " +
                                    std::to_string(a) + " deg";
                        ++bad;
                    }
                }
            }
            EXPECT_GT(checked, 20000);
            EXPECT_EQ(bad, 0) << "device " << device << " yaw " << v.yaw << " pitch " << v.pitch << ": " << first
                              << " (worst " << worst << ")";
        }
    }
}

TEST_F(FourLensModel, WeightMapsAreReadWithTheNorthPoleInTheFirstRow)
{
    // Lens 0 weighs the northern half, lens 3 the southern half. Lenses of
    // 360 degrees keep every sample inside their own quadrant.
    std::vector<uint8_t> maps[4];
    for (auto& m : maps)
        m.assign(kWeightW * kWeightH, 0);
    // Rows 0 to 15 go to lens 0 and rows 16 to 31 to lens 3; lenses 1 and 2 weigh nothing
    // anywhere. A map read upside down would swap red and white.
    for (int y = 0; y < kWeightH; ++y) {
        for (int x = 0; x < kWeightW; ++x)
            (y < kWeightH / 2 ? maps[0] : maps[3])[y * kWeightW + x] = 255;
    }
    // This device model halves the box, so 8 becomes 4 and the centre is 4 + 60 = 64 without an
    // offset. At 360 degrees, theta never exceeds 180, rho stays at 1 or less, and samples remain
    // within 60 pixels of the centre.
    FourLensScene scene(colouredQuadrants(), MODEL_DEVICE_SPHERE_KAVO_Q6, 240, 160,
                        q6Text(2 * kQuad, 2 * kQuad, 8, 8, 240, 0, 360));
    ASSERT_TRUE(scene.start(VIEW_MODE_PERS, 20, 0, 90));
    panoRenderContext_setFovUnlimited(scene.ctx(), true);
    scene.setWeights(maps);
    const Picture img = scene.drawAndRead();
    const kvoracle::Camera cam = cameraFor(20, 0, 90, 240, 160);
    int north = 0, south = 0, bad = 0;
    std::string first;
    for (int y = 0; y < 160; y += 2) {
        for (int x = 0; x < 240; x += 2) {
            Vec3 d;
            // A height of 0.1 is a latitude of about 5.7 degrees, slightly more than one map
            // texel, so the blend at the equator is left out.
            if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere || std::fabs(d.y) < 0.1)
                continue;
            const bool up = d.y > 0;
            (up ? north : south) += 1;
            const kvgl::Rgba p = kvgl::pixelAt(img, 240, x, y);
            if (!near(p, kLensColours[up ? 0 : 3], 3)) {
                if (first.empty())
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " " + describe(p);
                ++bad;
            }
        }
    }
    EXPECT_GT(north, 1000);
    EXPECT_GT(south, 1000);
    EXPECT_EQ(bad, 0) << first;
}

TEST_F(FourLensModel, ZoomableFlatModeIsTheEquirectangularPictureOfTheLenses)
{
    const std::vector<Picture> quadrants = quadrantsOf(directionCodedQuad());
    FourLensScene scene(quadrants, MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, 320, 200);
    ASSERT_TRUE(scene.start(VIEW_MODE_ORIGINAL_ZOOM));
    scene.setQuarterWeights();
    const Picture img = scene.drawAndRead();
    kvoracle::Flat flat;
    // The oracle's mode number has to describe the same layout as the view mode the scene was
    // started with.
    flat.mode = 6;
    flat.width = 320;
    flat.height = 200;
    int checked = 0, bad = 0;
    std::string first;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            double u, v;
            // Leaves out pixels beside the picture and the outer 3 percent at top and bottom,
            // which is 0.03 x 180 = 5.4 degrees around each pole.
            if (!kvoracle::flatPixelCoord(flat, x, y, &u, &v) || v < 0.03 || v > 0.97)
                continue;
            const Vec3 d = kvoracle::equirectDirection(u, v);
            if (quarterOf(d, 1.5) < 0)
                continue;
            ++checked;
            const kvgl::Rgba p = kvgl::pixelAt(img, 320, x, y);
            const double a = kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), d);
            if (a > 2.5) {
                if (first.empty())
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " off by " + std::to_string(a);
                ++bad;
            }
        }
    }
    EXPECT_GT(checked, 20000);
    EXPECT_EQ(bad, 0) << first;
}

// With its calibration or without it (a rejected text): the raw picture
// needs no lens.
TEST_F(FourLensModel, OriginalModeShowsTheWholeTwoByTwoPicture)
{
    // The empty text makes FourLensScene insert its usual calibration; the second text is handed
    // over as it stands.
    for (const char* text : {"", "Q6_1_2_3"}) {
        SCOPED_TRACE(text);
        FourLensScene scene(colouredQuadrants(), MODEL_DEVICE_SPHERE_KAVO_Q6, 320, 160, text);
        ASSERT_TRUE(scene.start(VIEW_MODE_ORIGINAL));
        // One-hot maps would leave parts of the quadrants dark if they were applied here. All four
        // colours are expected in full, so the raw picture must ignore the weights.
        scene.setQuarterWeights();
        const Picture img = scene.drawAndRead();
        kvoracle::Flat flat;
        flat.mode = 5;
        flat.width = 320;
        flat.height = 160;
        // A square picture in a 320 x 160 viewport fills 160 x 160 pixels and leaves bars at the
        // sides. At every second pixel that makes roughly 6400 samples inside and 6400 outside,
        // before the edges are skipped.
        flat.pictureAspect = 1.0;  // 256 x 256
        int bad = 0, inside = 0, outside = 0;
        std::string first;
        for (int y = 0; y < 160; y += 2) {
            for (int x = 0; x < 320; x += 2) {
                double u, v;
                const bool in = kvoracle::flatPixelCoord(flat, x, y, &u, &v);
                // Skips the seams between quadrants, where filtering mixes two colours, and the
                // left and right edges. The tests on u below also run for pixels outside the
                // picture, so the oracle has to fill in u even when it returns false.
                if (in && (std::fabs(u - 0.5) < 0.02 || std::fabs(v - 0.5) < 0.02 || u < 0.01 || u > 0.99))
                    continue;
                if (!in && (u > -0.01 && u < 1.01))
                    continue;  // the picture's left and right edges
                const kvgl::Rgba p = kvgl::pixelAt(img, 320, x, y);
                const uint8_t black[3] = {0, 0, 0};
                // v grows downwards: u = 0.3, v = 0.7 gives 2 + 0, the lower left quadrant of lens
                // 2.
                const uint8_t* want = in ? kLensColours[(v < 0.5 ? 0 : 2) + (u < 0.5 ? 0 : 1)] : black;
                (in ? inside : outside) += 1;
                if (!near(p, want, 3)) {
                    if (first.empty())
                        first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " " + describe(p);
                    ++bad;
                }
            }
        }
        EXPECT_GT(inside, 4000);
        EXPECT_GT(outside, 4000);
        EXPECT_EQ(bad, 0) << first;
    }
}

// A rejected calibration still gives a model (logged once); the sphere
// modes draw black instead of circles from unset lens fields.
TEST_F(FourLensModel, RejectedCalibrationDrawsBlackOnTheSphere)
{
    FourLensScene scene(colouredQuadrants(), MODEL_DEVICE_SPHERE_KAVO_Q6);
    // Overwrites the valid text that the constructor wrote, and has to happen before start() reads
    // it.
    snprintf(scene.setup().calibration, sizeof(scene.setup().calibration), "%s", "Q6_1_2_3");
    // Output is captured around start() only, since that is where the message is expected.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(scene.start(VIEW_MODE_PERS));
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t at = out.find("no usable lens calibration");
    EXPECT_NE(at, std::string::npos) << out;
    // Searching from one past the first hit shows that the message appears once. If it was never
    // found, npos + 1 wraps to 0 and the search simply starts over without a hit.
    EXPECT_EQ(out.find("no usable lens calibration", at + 1), std::string::npos) << out;
    ASSERT_NE(scene.model(), nullptr);
    scene.setQuarterWeights();
    const Picture img = scene.drawAndRead();
    const uint8_t kBlack[3] = {0, 0, 0};
    int notBlack = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x)
            notBlack += near(kvgl::pixelAt(img, 240, x, y), kBlack, 3) ? 0 : 1;
    EXPECT_EQ(notBlack, 0);
}

// ---------------------------------------------------------------- cube

const uint8_t kFaceColours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                    {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// Face whose axis a direction lies closest to; -1 near an edge.
int faceOf(Vec3 d)
{
    const double a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
    int axis = 0;
    // The strict comparison keeps the earlier axis on a tie; such a direction is then dropped by
    // the edge check below.
    for (int i = 1; i < 3; ++i)
        axis = a[i] > a[axis] ? i : axis;
    for (int i = 0; i < 3; ++i) {
        // A ratio of 0.93 is an angle of about 42.9 degrees, so a band of some 2 degrees beside
        // the 45 degree edge is skipped. For (0.6, 0.1, -0.79) the ratio is 0.76, and the negative
        // z axis gives face 1.
        if (i != axis && a[i] > 0.93 * a[axis])
            return -1;
    }
    // Faces by the corner table: 0 +z, 1 -z, 2 +x, 3 -x, 4 +y, 5 -y.
    const double s = axis == 0 ? d.x : (axis == 1 ? d.y : d.z);
    const int positive[3] = {2, 4, 0}, negative[3] = {3, 5, 1};
    return s > 0 ? positive[axis] : negative[axis];
}

class CubeScene : public MultiScene {
public:
    CubeScene(int width = 160, int height = 120)
        : MultiScene(faces(), 4, 4, width, height)
    {
        // Replaces the sphere layout set by the base constructor and declares the six faces as
        // inputs of their own, in the face order of kFaceColours.
        setup().sourceLayout = PANO_SOURCE_LAYOUT_CUBE;
        setup().separateInputs = 1;
    }
    // Static because it is called for the base class argument, before the CubeScene part of the
    // object exists.
    static std::vector<Picture> faces()
    {
        std::vector<Picture> out;
        for (const auto& c : kFaceColours)
            out.push_back(solid(4, 4, c[0], c[1], c[2]));
        return out;
    }
};

class CubeModel : public kvgl::GlTest {};

TEST_F(CubeModel, DefaultCameraLooksAtTheBackFaceAlongMinusZ)
{
    // Odd sizes give the picture a true middle pixel: (80, 60) has 80 columns and 60 rows on
    // either side.
    CubeScene scene(161, 121);
    ASSERT_TRUE(scene.start(VIEW_MODE_PERS));
    const Picture img = scene.drawAndRead();
    // Identity camera: the view runs along -z, the axis of face 1 ("b").
    EXPECT_TRUE(near(kvgl::pixelAt(img, 161, 80, 60), kFaceColours[1], 2))
        << describe(kvgl::pixelAt(img, 161, 80, 60));
}

TEST_F(CubeModel, EachViewingDirectionShowsItsFace)
{
    const struct {
        float yaw, pitch;
    } views[] = {{0, 0}, {90, 0}, {180, 0}, {-90, 0}, {30, 80}, {-20, -80}, {45, 35}, {-135, -20}};
    // Counted across the views, since a single view shows only some faces. The final loop demands
    // that each of the six was checked somewhere.
    int facesSeen[6] = {0, 0, 0, 0, 0, 0};
    for (const auto& v : views) {
        CubeScene scene;
        ASSERT_TRUE(scene.start(VIEW_MODE_PERS, v.yaw, v.pitch, 90));
        panoRenderContext_setFovUnlimited(scene.ctx(), true);
        const Picture img = scene.drawAndRead();
        const kvoracle::Camera cam = cameraFor(v.yaw, v.pitch, 90, 160, 120);
        int checked = 0, bad = 0;
        std::string first;
        for (int y = 0; y < 120; y += 2) {
            for (int x = 0; x < 160; x += 2) {
                Vec3 d;
                if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere)
                    continue;
                // The oracle turns sphere sources by -90 degrees about y; the cube is not turned.
                const int f = faceOf(kvoracle::turnY(d, -90.0));
                if (f < 0)
                    continue;
                ++checked;
                ++facesSeen[f];
                const kvgl::Rgba p = kvgl::pixelAt(img, 160, x, y);
                if (!near(p, kFaceColours[f], 2)) {
                    if (first.empty())
                        first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " face " +
                                std::to_string(f) + " shows " + describe(p);
                    ++bad;
                }
            }
        }
        EXPECT_GT(checked, 1000);
        EXPECT_EQ(bad, 0) << "yaw " << v.yaw << " pitch " << v.pitch << ": " << first;
    }
    for (int f = 0; f < 6; ++f)
        EXPECT_GT(facesSeen[f], 0) << "face " << f;
}

TEST_F(CubeModel, FacePicturesLieAsTheCornerTableSays)
{
    // Every face shows the same 2 x 2 picture: red, green / blue, white.
    const uint8_t quadrant[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // The four colours are appended as two rows of two pixels, so index 1 is top right and index 2
    // bottom left. Unlike single-colour faces, this reveals a face that is mirrored or rotated.
    Picture pic;
    for (const auto& c : quadrant)
        pic.insert(pic.end(), {c[0], c[1], c[2], 255});
    const struct {
        float yaw, pitch;
    } views[] = {{0, 0}, {90, 0}, {180, 0}, {-90, 0}, {10, 89}, {-10, -89}};
    for (const auto& v : views) {
        MultiScene scene(std::vector<Picture>(6, pic), 2, 2, 120, 120);
        scene.setup().sourceLayout = PANO_SOURCE_LAYOUT_CUBE;
        scene.setup().separateInputs = 1;
        ASSERT_TRUE(scene.start(VIEW_MODE_PERS, v.yaw, v.pitch, 80));
        panoRenderContext_setFovUnlimited(scene.ctx(), true);
        const Picture img = scene.drawAndRead();
        const kvoracle::Camera cam = cameraFor(v.yaw, v.pitch, 80, 120, 120);
        int checked = 0, bad = 0;
        std::string first;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 120; ++x) {
                Vec3 d;
                if (kvoracle::pixelDirection(cam, x, y, &d) != kvoracle::Hit::Sphere)
                    continue;
                d = kvoracle::turnY(d, -90.0);
                const int f = faceOf(d);
                if (f < 0)
                    continue;
                // Point on the cube, then face coordinates from the corners:
                // P = C0 + a (C1 - C0) + b (C2 - C0) on a flat face.
                const double m = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
                // Dividing by the largest component moves the point onto a cube of half size 1:
                // (0.4, 0.2, -0.8) becomes (0.5, 0.25, -1).
                const double p[3] = {d.x / m, d.y / m, d.z / m};
                const float(*c)[3] = modelCube_faceCorners[f];
                double a = 0, b = 0;
                for (int k = 0; k < 3; ++k) {
                    const double e1 = c[1][k] - c[0][k], e2 = c[2][k] - c[0][k];
                    // An edge parallel to an axis has one non-zero component, and only that one
                    // can be solved for. With an edge from -1 to 1 and p = 0.5, a = 1.5 / 2 =
                    // 0.75. The check also avoids dividing by zero on the other axes.
                    if (e1 != 0)
                        a = (p[k] - c[0][k]) / e1;
                    if (e2 != 0)
                        b = (p[k] - c[0][k]) / e2;
                }
                // Texel centres of a two-texel row lie at 0.25 and 0.75. Points kept here have a
                // and b at most 0.24 or at least 0.76, outside the range where two texels are
                // mixed.
                if (std::fabs(a - 0.5) < 0.26 || std::fabs(b - 0.5) < 0.26)  // filtering between texels
                    continue;
                ++checked;
                // Here a picks the column and b the row: a = 0.8, b = 0.1 gives index 1, green.
                const int q = (b < 0.5 ? 0 : 2) + (a < 0.5 ? 0 : 1);
                const kvgl::Rgba px = kvgl::pixelAt(img, 120, x, y);
                if (!near(px, quadrant[q], 3)) {
                    if (first.empty())
                        first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " face " +
                                std::to_string(f) + " quadrant " + std::to_string(q) + " shows " + describe(px);
                    ++bad;
                }
            }
        }
        EXPECT_GT(checked, 1500);
        EXPECT_EQ(bad, 0) << "yaw " << v.yaw << " pitch " << v.pitch << ": " << first;
    }
}

TEST_F(CubeModel, FlatViewModesBecomePerspective)
{
    for (int mode : {VIEW_MODE_ORIGINAL, VIEW_MODE_ORIGINAL_ZOOM}) {
        CubeScene scene(161, 121);
        ASSERT_TRUE(scene.start(mode));
        // The replaced mode must be visible in the model itself, and the picture must match the
        // one the default perspective camera gives, with face 1 in the middle.
        EXPECT_EQ(scene.model()->viewParam.viewMode, VIEW_MODE_PERS);
        EXPECT_EQ(scene.model()->textureCount, 6);
        const Picture img = scene.drawAndRead();
        EXPECT_TRUE(near(kvgl::pixelAt(img, 161, 80, 60), kFaceColours[1], 2)) << "mode " << mode;
    }
}

// ---------------------------------------------------------------- mesh

// A 3 x 3 grid of distinct colours, each a block of 3 x 3 texels (so that
// filtering near a block's middle returns its colour).
constexpr int kTex = 9;

const uint8_t* blockColour(int bx, int by)
{
    // Static storage keeps the returned pointer valid after the call; each call writes the same
    // values again. Both arguments must be 0 to 2, with by counted from the top. Block (2, 0) is
    // (240, 40, 0) and the middle block is (140, 140, 255).
    static uint8_t colours[3][3][3];
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            colours[y][x][0] = static_cast<uint8_t>(40 + 100 * x);
            colours[y][x][1] = static_cast<uint8_t>(40 + 100 * y);
            colours[y][x][2] = static_cast<uint8_t>(x == 1 && y == 1 ? 255 : 0);
        }
    }
    return colours[by][bx];
}

Picture texelBlocks()
{
    Picture p(kTex * kTex * 4);
    for (int y = 0; y < kTex; ++y) {
        for (int x = 0; x < kTex; ++x) {
            uint8_t* q = &p[(y * kTex + x) * 4];
            memcpy(q, blockColour(x / 3, y / 3), 3);
            q[3] = 255;
        }
    }
    return p;
}

// Square of half size 1 in the plane z = 0 facing +z (counter-clockwise seen
// from +z), with OBJ texture coordinates (v upwards). The unused vertex
// (0, 0, 2) makes the mesh's radius 2.
std::string quadObj(bool reversed)
{
    // Texture v runs upwards while picture rows run downwards, so the lower left corner with "vt 0
    // 0" must show the bottom row of blocks.
    std::string t =
        "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 2\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n";
    // OBJ indices count from 1. Swapping the last two corners of each triangle turns its winding
    // around while position, texture coordinate and normal stay attached to each corner, so only
    // the facing changes.
    t += reversed ? "f 1/1/1 3/3/1 2/2/1\nf 1/1/1 4/4/1 3/3/1\n" : "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
    return t;
}

class MeshScene : public MultiScene {
public:
    MeshScene(const std::string& path, int width = 200, int height = 150)
        : MultiScene({texelBlocks()}, kTex, kTex, width, height)
    {
        setup().sourceLayout = PANO_SOURCE_LAYOUT_MESH;
        setup().textureRects[0] = panoRenderRect{0, 0, 1, 1};
        // For the mesh layout the calibration field carries the path of the OBJ file, which
        // therefore has to exist in its intended state before start().
        snprintf(setup().calibration, sizeof(setup().calibration), "%s", path.c_str());
    }
};

// Window pixel (x from the left, y from the top) of model point (x, y, 0)
// seen from the mode-9 camera at distance `distance` with a vertical field of view.
void projectPoint(double x, double y, double distance, double fovDeg, int w, int h, int* px, int* py)
{
    // Dividing by 360 instead of 180 takes half the field of view. For x = 1.3, distance 3, 65
    // degrees and 200 x 150: t = 0.637, ndcX = 0.433 / 0.849 = 0.51, so the pixel column is 151.
    // The distance must be positive.
    const double t = std::tan(fovDeg * kvoracle::kPi / 360.0);
    const double ndcX = (x / distance) / (t * w / h), ndcY = (y / distance) / t;
    *px = static_cast<int>((ndcX + 1.0) / 2.0 * w);
    *py = static_cast<int>((1.0 - ndcY) / 2.0 * h);
}

class MeshModel : public kvgl::GlTest {};

TEST_F(MeshModel, TexturedQuadSeenFromOutside)
{
    kvtest::TempDir dir;
    const std::string path = dir.file("quad.obj");
    ASSERT_TRUE(kvtest::writeFile(path, quadObj(false)));
    MeshScene scene(path);
    ASSERT_TRUE(scene.start(VIEW_MODE_OUTSIDE));
    // The camera starts 1.5 radii away.
    EXPECT_FLOAT_EQ(scene.model()->modelRadius, 2.0f);
    EXPECT_FLOAT_EQ(scene.model()->eyeZ, -3.0f);
    const Picture img = scene.drawAndRead();
    // Point (0.8, 0.8) has texture coordinates (0.9, 0.9) with v upwards, so it lies in the right
    // column and the top row, block (2, 0). Each point falls between texels of a single block,
    // where filtering cannot change the colour.
    const struct {
        double x, y;
        int texelX, texelY;  // block of the picture, rows from the top
    } points[] = {{0, 0, 1, 1}, {-0.8, -0.8, 0, 2}, {0.8, 0.8, 2, 0}, {0.8, -0.8, 2, 2}, {-0.8, 0.8, 0, 0}};
    for (const auto& pt : points) {
        int px, py;
        projectPoint(pt.x, pt.y, 3.0, 65.0, 200, 150, &px, &py);
        const uint8_t* t = blockColour(pt.texelX, pt.texelY);
        const kvgl::Rgba p = kvgl::pixelAt(img, 200, px, py);
        EXPECT_TRUE(near(p, t, 3)) << "quad point " << pt.x << "," << pt.y << " pixel " << px << "," << py << " "
                                   << describe(p);
    }
    // Around the quad: the clear colour.
    int px, py;
    // The quad's right edge at x = 1 projects to column 139, so column 151 is clearly beside it.
    projectPoint(1.3, 0, 3.0, 65.0, 200, 150, &px, &py);
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_TRUE(near(kvgl::pixelAt(img, 200, px, py), black, 1));
}

TEST_F(MeshModel, ReversedWindingIsCulled)
{
    kvtest::TempDir dir;
    const std::string path = dir.file("reversed.obj");
    ASSERT_TRUE(kvtest::writeFile(path, quadObj(true)));
    MeshScene scene(path);
    ASSERT_TRUE(scene.start(VIEW_MODE_OUTSIDE));
    // Six vertices prove that the file was loaded, so the black picture below comes from culling
    // and not from a failed load.
    EXPECT_EQ(scene.model()->vertexCount, 6);
    const Picture img = scene.drawAndRead();
    int lit = 0;
    for (size_t i = 0; i < img.size(); i += 4)
        lit += (img[i] | img[i + 1] | img[i + 2]) > 2 ? 1 : 0;
    EXPECT_EQ(lit, 0);
}

TEST_F(MeshModel, MissingOrBrokenFileDrawsAnEmptyMesh)
{
    kvtest::TempDir dir;
    const std::string broken = dir.file("broken.obj");
    // The extra face refers to vertex 9 while the file has five. The two valid faces before it
    // must be dropped as well, which the vertex count of 0 checks.
    ASSERT_TRUE(kvtest::writeFile(broken, quadObj(false) + "f 1/1/1 2/2/1 9/3/1\n"));
    for (const std::string& path : {dir.file("absent.obj"), broken}) {
        MeshScene scene(path);
        testing::internal::CaptureStdout();
        // Start succeeds even without a mesh; the failure shows in the log and in the empty model.
        // With no radius to scale by, the eye stays at 0.
        ASSERT_TRUE(scene.start(VIEW_MODE_OUTSIDE));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.find("Open Falied!") != std::string::npos || out.find("rejected") != std::string::npos)
            << out;
        EXPECT_EQ(scene.model()->vertexCount, 0);
        EXPECT_FLOAT_EQ(scene.model()->eyeZ, 0.0f);
        const Picture img = scene.drawAndRead();
        int lit = 0;
        for (size_t i = 0; i < img.size(); i += 4)
            lit += (img[i] | img[i + 1] | img[i + 2]) > 2 ? 1 : 0;
        EXPECT_EQ(lit, 0) << path;
    }
}

TEST_F(MeshModel, VertexBuffersHoldTheMeshAndAreReleased)
{
    kvtest::TempDir dir;
    const std::string path = dir.file("quad.obj");
    ASSERT_TRUE(kvtest::writeFile(path, quadObj(false)));
    MeshScene scene(path);
    ASSERT_TRUE(scene.start(VIEW_MODE_OUTSIDE));
    panoRenderModel* m = scene.model();
    if (!glGenVertexArrays)
        KV_SKIP_UNAVAILABLE("no vertex array objects in this GL");
    modelMesh_initBuffers(m);
    ASSERT_EQ(m->buffersReady, 1);
    ASSERT_TRUE(glIsBuffer(m->vertexBuffer));
    // A vertex takes 8 floats, so the six vertices of the quad make 48 floats or 192 bytes.
    std::vector<float> back(static_cast<size_t>(m->vertexCount) * 8);
    glBindBuffer(GL_ARRAY_BUFFER, m->vertexBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(back.size() * sizeof(float)), back.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(memcmp(back.data(), m->vertexData, back.size() * sizeof(float)), 0);
    // The names are saved before the release so that the checks below do not depend on what it
    // leaves in the model.
    const GLuint buffer = m->vertexBuffer, array = m->vertexArray;
    modelMesh_release(m);
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsVertexArray(array));
    EXPECT_EQ(m->vertexData, nullptr);
    EXPECT_EQ(m->faces, nullptr);
    // Drawing a released mesh draws nothing and fails nothing.
    const Picture img = scene.drawAndRead();
    // This is the red channel of the middle pixel, row 75 and column 100. The middle block would
    // give 140 there if the quad were still drawn.
    EXPECT_EQ(img[(75 * 200 + 100) * 4], 0);
}

TEST_F(MeshModel, OriginalModeShowsTheFlatPicture)
{
    kvtest::TempDir dir;
    const std::string path = dir.file("quad.obj");
    ASSERT_TRUE(kvtest::writeFile(path, quadObj(false)));
    // Unlike the cube, a mesh scene keeps the original mode and shows its input picture, so the
    // expected colours need no projection.
    MeshScene scene(path, 150, 150);
    ASSERT_TRUE(scene.start(VIEW_MODE_ORIGINAL));
    const Picture img = scene.drawAndRead();
    // A square picture fills a square viewport; block (x, y) covers the
    // pixels x * 50 .. x * 50 + 49, rows from the top.
    for (int ty = 0; ty < 3; ++ty) {
        for (int tx = 0; tx < 3; ++tx) {
            // Samples the middle of each block, away from the filtered borders: block (2, 0) is
            // read at pixel (125, 25).
            const kvgl::Rgba p = kvgl::pixelAt(img, 150, tx * 50 + 25, ty * 50 + 25);
            EXPECT_TRUE(near(p, blockColour(tx, ty), 3)) << tx << "," << ty << " " << describe(p);
        }
    }
}

}  // namespace
