// Cross-check of the two-lens model with an independent tool: FFmpeg's v360
// filter turns an equirectangular picture into a dual-fisheye one for two
// ideal equidistant lenses; with the matching "2_" calibration the render
// context's offscreen 4096 x 2048 output must give the original picture back.
// The same comparison runs on a real dual-fisheye photo, against v360's
// unwarping of it with a calibration derived from the photo.
//
// v360's dual fisheye: two circles side by side, each filling its half of
// the picture, the left one looking along +x of the model space, the right
// one along -x, north up in both. In calibration terms: lens 0 is the left
// circle turned by yaw 180, lens 1 the right one with no turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "tests/render/lens_synth.h"
#include "tests/render/oracle.h"
#include "tests/render/render_harness.h"
#include "tests/common/test_support.h"

using kvlens::Lens;
using kvlens::LensScene;
using kvoracle::Vec3;

namespace {

constexpr int kOutW = PANO_OUTPUT_WIDTH, kOutH = PANO_OUTPUT_HEIGHT;

// Runs ffmpeg; false (with its messages) when it fails.
bool ffmpeg(const std::string& args, std::string* log)
{
    return kvtest::run("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1", log) == 0;
}

// RGB24 raw file -> RGBA.
std::vector<uint8_t> readRgb24(const std::string& path, int width, int height)
{
    const std::string data = kvtest::readFile(path);
    if (data.size() != static_cast<size_t>(width) * height * 3)
        return {};
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        rgba[i * 4] = static_cast<uint8_t>(data[i * 3]);
        rgba[i * 4 + 1] = static_cast<uint8_t>(data[i * 3 + 1]);
        rgba[i * 4 + 2] = static_cast<uint8_t>(data[i * 3 + 2]);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

std::string rgb24Of(const std::vector<uint8_t>& rgba)
{
    std::string out(rgba.size() / 4 * 3, '\0');
    for (size_t i = 0, n = rgba.size() / 4; i < n; ++i) {
        out[i * 3] = static_cast<char>(rgba[i * 4]);
        out[i * 3 + 1] = static_cast<char>(rgba[i * 4 + 1]);
        out[i * 3 + 2] = static_cast<char>(rgba[i * 4 + 2]);
    }
    return out;
}

std::string size(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

// First picture of a media file as raw RGB24.
bool decodeRgb24(const std::string& media, const std::string& raw, std::string* log)
{
    return ffmpeg("-i " + kvtest::shellQuote(media) + " -frames:v 1 -pix_fmt rgb24 -f rawvideo " +
                      kvtest::shellQuote(raw),
                  log);
}

// Raw RGB24 picture through v360 with `options` (projections and fields of
// view) into a raw RGB24 picture of outW x outH.
bool v360(const std::string& in, int w, int h, const std::string& options, int outW, int outH,
          const std::string& out, std::string* log)
{
    return ffmpeg("-f rawvideo -pix_fmt rgb24 -s " + size(w, h) + " -i " + kvtest::shellQuote(in) + " -vf v360=" +
                      options + ":interp=linear:w=" + std::to_string(outW) + ":h=" + std::to_string(outH) +
                      " -frames:v 1 -pix_fmt rgb24 -f rawvideo " + kvtest::shellQuote(out),
                  log);
}

// An RGBA picture mirrored left to right.
std::vector<uint8_t> mirrored(const std::vector<uint8_t>& rgba, int w, int h)
{
    std::vector<uint8_t> out(rgba.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::copy_n(&rgba[(static_cast<size_t>(y) * w + x) * 4], 4,
                        &out[(static_cast<size_t>(y) * w + (w - 1 - x)) * 4]);
    return out;
}

// The output texture stores the panorama mirrored left to right (the
// equirectangular model that shows it reads u as 1 - u); this puts it back
// in picture order.
std::vector<uint8_t> unmirror(const std::vector<uint8_t>& tex)
{
    return mirrored(tex, kOutW, kOutH);
}

// With KV_LENS_SAVE_DIR set, keeps a PNG of a stitched picture for a look by eye.
void saveForEye(const std::string& name, const std::vector<uint8_t>& rgba, int w, int h)
{
    const char* dir = std::getenv("KV_LENS_SAVE_DIR");
    if (!dir || !*dir)
        return;
    const std::string raw = std::string(dir) + "/" + name + ".rgb";
    if (!kvtest::writeFile(raw, rgb24Of(rgba)))
        return;
    std::string log;
    ffmpeg("-f rawvideo -pix_fmt rgb24 -s " + size(w, h) + " -i " + kvtest::shellQuote(raw) + " -frames:v 1 " +
               kvtest::shellQuote(std::string(dir) + "/" + name + ".png"),
           &log);
    std::remove(raw.c_str());
}

// 2 x 2 box average of a 4096 x 2048 picture.
std::vector<uint8_t> halve(const std::vector<uint8_t>& big)
{
    const int w = kOutW / 2, h = kOutH / 2;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int s = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        s += big[((static_cast<size_t>(2 * y + dy)) * kOutW + 2 * x + dx) * 4 + c];
                out[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((s + 2) / 4);
            }
    return out;
}

// PSNR over the RGB channels of rows [rowFrom, rowTo).
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int rowFrom, int rowTo)
{
    double se = 0;
    size_t n = 0;
    for (int y = rowFrom; y < rowTo; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 4 + c;
                const double d = static_cast<double>(a[i]) - b[i];
                se += d * d;
                ++n;
            }
    const double mse = se / static_cast<double>(n);
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Renders a dual-fisheye RGBA picture through the context's offscreen output
// and returns the panorama in picture order, 4096 x 2048.
std::vector<uint8_t> stitch(const std::vector<uint8_t>& rgba, int w, int h, const std::string& calibration)
{
    kvrender::Options o;
    o.offscreen = true;
    o.width = 64;
    o.height = 32;
    o.deviceModel = MODEL_DEVICE_SPHERE_DUAL;
    LensScene scene(kvrender::rgbaSource(rgba, w, h), o, calibration);
    EXPECT_TRUE(scene.ok()) << calibration;
    if (!scene.ok())
        return {};
    scene.drawAndRead();
    return unmirror(scene.readOutputTexture());
}

// The "2_" calibration of v360's dual fisheye of the given size and fov.
std::string v360Calibration(int w, int h, double fov, double blendFov, Lens* a = nullptr, Lens* b = nullptr)
{
    const Lens l0{w / 4.0, h / 2.0, w / 4.0, 180, 0, 0};
    const Lens l1{3 * w / 4.0, h / 2.0, w / 4.0, 0, 0, 0};
    if (a)
        *a = l0;
    if (b)
        *b = l1;
    return kvlens::dualText(l0, l1, w, h, fov, blendFov, false);
}

class V360CrossCheck : public kvgl::GlTest {
protected:
    void SetUp() override
    {
        kvgl::GlTest::SetUp();
        if (!kvtest::haveProgram("ffmpeg"))
            KV_SKIP_MISSING("the ffmpeg program is not on PATH");
    }
};

// Direction-coded panorama -> v360 dual fisheye -> stitched: every output
// pixel must show its own direction again.
TEST_F(V360CrossCheck, DirectionCodedPanoramaComesBack)
{
    kvtest::TempDir dir;
    const int ew = 2048, eh = 1024, fw = 2048, fh = 1024;
    ASSERT_TRUE(kvtest::writeFile(dir.file("eq.rgb"), rgb24Of(kvoracle::directionCodedEquirect(ew, eh))));
    std::string log;
    ASSERT_TRUE(v360(dir.file("eq.rgb"), ew, eh, "e:dfisheye:h_fov=200:v_fov=200", fw, fh, dir.file("df.rgb"), &log))
        << log;
    const std::vector<uint8_t> fisheye = readRgb24(dir.file("df.rgb"), fw, fh);
    ASSERT_FALSE(fisheye.empty());

    const std::vector<uint8_t> out = stitch(fisheye, fw, fh, v360Calibration(fw, fh, 200, 190));
    ASSERT_FALSE(out.empty());
    std::vector<double> errors;
    errors.reserve(static_cast<size_t>(kOutW) * kOutH);
    for (int y = 0; y < kOutH; ++y) {
        for (int x = 0; x < kOutW; ++x) {
            const uint8_t* p = &out[(static_cast<size_t>(y) * kOutW + x) * 4];
            const Vec3 d = kvoracle::equirectDirection((x + 0.5) / kOutW, (y + 0.5) / kOutH);
            errors.push_back(kvoracle::angleDeg(kvoracle::decodeDirection(p[0], p[1], p[2]), d));
        }
    }
    double sum = 0;
    for (double e : errors)
        sum += e;
    const double mean = sum / static_cast<double>(errors.size());
    std::sort(errors.begin(), errors.end());
    const double p99 = errors[errors.size() * 99 / 100];
    const double worst = errors.back();
    std::printf("v360 round trip of a direction-coded panorama: mean %.3f deg, 99%% within %.3f deg, worst %.3f deg\n",
                mean, p99, worst);
    // Colour coding alone costs up to about 0.45 degrees; two resamplings
    // and the 2.25-degree vertex grid add a little.
    EXPECT_LT(mean, 0.5);
    EXPECT_LT(p99, 1.2);
    EXPECT_LT(worst, 2.0);
}

// The same with a real panorama, compared by PSNR at the original size.
TEST_F(V360CrossCheck, RealPanoramaComesBack)
{
    KV_REQUIRE_MEDIA(room, "testRoom1_2kMono.jpg");
    kvtest::TempDir dir;
    // Lens circles of 2048 pixels for 200 degrees: finer than the panorama,
    // so the round trip loses little to the fisheye picture's resolution.
    const int ew = 2048, eh = 1024, fw = 4096, fh = 2048;
    std::string log;
    ASSERT_TRUE(decodeRgb24(room, dir.file("eq.rgb"), &log)) << log;
    const std::vector<uint8_t> original = readRgb24(dir.file("eq.rgb"), ew, eh);
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(v360(dir.file("eq.rgb"), ew, eh, "e:dfisheye:h_fov=200:v_fov=200", fw, fh, dir.file("df.rgb"), &log))
        << log;
    const std::vector<uint8_t> fisheye = readRgb24(dir.file("df.rgb"), fw, fh);
    ASSERT_FALSE(fisheye.empty());

    // What the resampling alone allows: v360 itself back to a 4096 x 2048
    // panorama, halved like ours.
    ASSERT_TRUE(v360(dir.file("df.rgb"), fw, fh, "dfisheye:e:ih_fov=200:iv_fov=200", kOutW, kOutH,
                     dir.file("back.rgb"), &log))
        << log;
    const std::vector<uint8_t> back = readRgb24(dir.file("back.rgb"), kOutW, kOutH);
    ASSERT_FALSE(back.empty());

    const std::vector<uint8_t> out = stitch(fisheye, fw, fh, v360Calibration(fw, fh, 200, 190));
    ASSERT_FALSE(out.empty());
    const std::vector<uint8_t> small = halve(out);
    // The poles are fans of thin triangles on both sides; leave 3 degrees.
    const int margin = eh / 60;
    const double ours = psnr(small, original, ew, margin, eh - margin);
    saveForEye("testRoom_roundtrip", small, ew, eh);
    const double tool = psnr(halve(back), original, ew, margin, eh - margin);
    // Mirrored, the same picture must score clearly worse: the check can tell.
    const double wrong = psnr(mirrored(small, ew, eh), original, ew, margin, eh - margin);
    std::printf("v360 round trip of testRoom1_2kMono.jpg: PSNR %.2f dB (v360 both ways %.2f dB, mirrored %.2f dB)\n",
                ours, tool, wrong);
    EXPECT_GT(ours, tool - 1.0);
    EXPECT_GT(ours, 24.0);
    EXPECT_LT(wrong, ours - 3.0);
}

// Image circles of a dual-fisheye photo: in each half, the bounding box of
// the pixels brighter than the dark surround.
void findCircle(const std::vector<uint8_t>& rgba, int w, int h, int x0, int x1, double* cx, double* cy, double* r)
{
    int minX = x1, maxX = x0 - 1, minY = h, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            if (p[0] + p[1] + p[2] > 3 * 24) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    *cx = (minX + maxX + 1) / 2.0;
    *cy = (minY + maxY + 1) / 2.0;
    *r = std::max(maxX + 1 - minX, maxY + 1 - minY) / 2.0;
}

// A real dual-fisheye photo (no calibration of its own): its circles are
// found in the picture, the lenses taken as ideal 195-degree lenses, and
// the stitched panorama compared with v360's unwarping of the same photo.
TEST_F(V360CrossCheck, RealDualFisheyePhotoMatchesV360)
{
    KV_REQUIRE_MEDIA(photo, "psv_dualfisheye.jpg");
    kvtest::TempDir dir;
    const int fw = 800, fh = 400;
    std::string log;
    ASSERT_TRUE(decodeRgb24(photo, dir.file("df.rgb"), &log)) << log;
    const std::vector<uint8_t> fisheye = readRgb24(dir.file("df.rgb"), fw, fh);
    ASSERT_FALSE(fisheye.empty());

    double cx0, cy0, r0, cx1, cy1, r1;
    findCircle(fisheye, fw, fh, 0, fw / 2, &cx0, &cy0, &r0);
    findCircle(fisheye, fw, fh, fw / 2, fw, &cx1, &cy1, &r1);
    std::printf("circles found: (%.1f, %.1f) r %.1f and (%.1f, %.1f) r %.1f\n", cx0, cy0, r0, cx1, cy1, r1);
    // The photo's circles fill their halves.
    EXPECT_NEAR(cx0, fw / 4.0, 4);
    EXPECT_NEAR(cx1, 3 * fw / 4.0, 4);
    EXPECT_NEAR(cy0, fh / 2.0, 4);
    EXPECT_NEAR(r0, fw / 4.0, 6);

    // v360 models the same ideal lenses as circles filling each half.
    const Lens a{cx0, cy0, fw / 4.0, 180, 0, 0}, b{cx1, cy1, fw / 4.0, 0, 0, 0};
    ASSERT_TRUE(v360(dir.file("df.rgb"), fw, fh, "dfisheye:e:ih_fov=195:iv_fov=195", kOutW, kOutH,
                     dir.file("eq.rgb"), &log))
        << log;
    const std::vector<uint8_t> reference = readRgb24(dir.file("eq.rgb"), kOutW, kOutH);
    ASSERT_FALSE(reference.empty());

    const int margin = kOutH / 60;
    for (const double blendFov : {180.0, 190.0}) {
        const std::string text = kvlens::dualText(a, b, fw, fh, 195, blendFov, false);
        const std::vector<uint8_t> out = stitch(fisheye, fw, fh, text);
        ASSERT_FALSE(out.empty());
        const double value = psnr(out, reference, kOutW, margin, kOutH - margin);
        saveForEye("psv_dualfisheye_blend" + std::to_string(static_cast<int>(blendFov)), out, kOutW, kOutH);
        std::printf("psv_dualfisheye.jpg, calibration %s: PSNR %.2f dB against v360\n", text.c_str(), value);
        // Ideal lenses on both sides; they differ only in the blend band
        // and the resampling of an 800 x 400 picture.
        EXPECT_GT(value, blendFov == 180.0 ? 32.0 : 30.0) << text;
    }
}

}  // namespace

namespace {

// Bilinear sample of an RGBA picture at texel-space point (x, y) (texel
// centres at i + 0.5), clamped at the edges.
void sample(const std::vector<uint8_t>& rgba, int w, int h, double x, double y, double out[3])
{
    x -= 0.5;
    y -= 0.5;
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    for (int c = 0; c < 3; ++c)
        out[c] = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const int sx = std::max(0, std::min(w - 1, ix + dx)), sy = std::max(0, std::min(h - 1, iy + dy));
            const double wgt = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
            for (int c = 0; c < 3; ++c)
                out[c] += wgt * rgba[(static_cast<size_t>(sy) * w + sx) * 4 + c];
        }
}

class FisheyePhoto : public kvgl::GlTest {};

// A real single-lens photo (about 190 degrees, no calibration of its own):
// its circle is taken as centred with the picture's height as diameter.
// Every stitched pixel seeing the lens's half of the sphere must show the
// photo's colour where the lens projection, computed here independently,
// puts that direction; below the lens's rim the panorama is black.
TEST_F(FisheyePhoto, StitchedPanoramaFollowsTheLensProjection)
{
    KV_REQUIRE_MEDIA(photo, "fusion_GF075169.JPG");
    if (!kvtest::haveProgram("ffmpeg"))
        KV_SKIP_MISSING("the ffmpeg program is not on PATH");
    kvtest::TempDir dir;
    const int fw = 3104, fh = 3000;
    std::string log;
    ASSERT_TRUE(decodeRgb24(photo, dir.file("f.rgb"), &log)) << log;
    const std::vector<uint8_t> pic = readRgb24(dir.file("f.rgb"), fw, fh);
    ASSERT_FALSE(pic.empty());
    const double fov = 190;
    const Lens lens{fw / 2.0, fh / 2.0, fh / 2.0, 0, 0, 0};
    const std::string text = kvlens::fisheyeText(lens, fw, fh, fov);

    kvrender::Options o;
    o.offscreen = true;
    o.width = 64;
    o.height = 32;
    o.deviceModel = MODEL_DEVICE_SPHERE_FISHEYE;
    std::vector<uint8_t> out;
    {
        LensScene scene(kvrender::rgbaSource(pic, fw, fh), o, text);
        ASSERT_TRUE(scene.ok()) << text;
        scene.drawAndRead();
        out = unmirror(scene.readOutputTexture());
    }
    saveForEye("fusion_fisheye", out, kOutW, kOutH);

    // Mean colour difference over a grid of pixels between 5 and 80 degrees
    // of latitude, for the true directions and for directions turned 3
    // degrees about the lens axis (which must match clearly worse).
    double diff = 0, turned = 0;
    int n = 0, black = 0, blackChecked = 0;
    for (int y = 0; y < kOutH; y += 16) {
        for (int x = 3; x < kOutW; x += 16) {
            const double u = (x + 0.5) / kOutW, v = (y + 0.5) / kOutH;
            const double lat = 90.0 - 180.0 * v;
            const uint8_t* p = &out[(static_cast<size_t>(y) * kOutW + x) * 4];
            if (lat < -6.0) {
                ++blackChecked;
                black += p[0] <= 3 && p[1] <= 3 && p[2] <= 3;
                continue;
            }
            if (lat < 5.0 || lat > 80.0)
                continue;
            const Vec3 d = kvoracle::equirectDirection(u, v);
            double px, py, c[3], t[3];
            kvlens::projectModel(lens, fov, true, d, &px, &py);
            sample(pic, fw, fh, px, py, c);
            kvlens::projectModel(lens, fov, true, kvoracle::turnY(d, 3.0), &px, &py);
            sample(pic, fw, fh, px, py, t);
            for (int k = 0; k < 3; ++k) {
                diff += std::fabs(c[k] - p[k]);
                turned += std::fabs(t[k] - p[k]);
            }
            ++n;
        }
    }
    diff /= 3.0 * n;
    turned /= 3.0 * n;
    std::printf("fusion_GF075169.JPG, calibration %s: mean colour difference %.2f (turned 3 degrees: %.2f) over %d "
                "pixels\n",
                text.c_str(), diff, turned, n);
    EXPECT_GT(n, 10000);
    EXPECT_LT(diff, 3.0);
    EXPECT_GT(turned, 4.0 * diff);
    EXPECT_EQ(black, blackChecked);
}

}  // namespace
