// Synthetic lens pictures for the lens-model tests, made with the inverse of
// the lens projection: lens pixel -> (rho, alpha) -> theta -> turned lens
// direction -> undo the lens turns -> lens-grid direction -> model-space
// direction, whose code (oracle.h) becomes the pixel's colour. A model that
// unwarps such a picture correctly shows at every pixel the direction the
// view oracle computes for it.
//
// Lens-grid directions g and model-space directions D (the sphere's object
// space, oracle.h) are tied by the grid layout: grid point (column c, row i)
// belongs to the sphere vertex of column c and band i, which gives
// D = (-g.y, -g.z, -g.x).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "tests/render/oracle.h"
#include "render/panoRenderContext.h"
#include "tests/render/render_harness.h"

namespace kvlens {

using kvoracle::Vec3;

inline Vec3 modelFromGrid(Vec3 g)
{
    return {-g.y, -g.z, -g.x};
}
inline Vec3 gridFromModel(Vec3 d)
{
    return {-d.z, -d.x, -d.y};
}

// One lens as a calibration describes it (calibration pixels, degrees).
struct Lens {
    double cx = 0, cy = 0, radius = 0;
    double yaw = 0, pitch = 0, roll = 0;
    double k1 = 0, k2 = 0, k3 = 0;
};

inline double polynomial(const Lens& l, double r)
{
    return l.k1 * r * r * r * r + l.k2 * r * r * r + l.k3 * r * r + (1 - l.k1 - l.k2 - l.k3) * r;
}

// r with polynomial(r) = rho (bisection; the test polynomials rise on [0, 2]).
inline double inversePolynomial(const Lens& l, double rho)
{
    double lo = 0, hi = 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (polynomial(l, mid) < rho ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Lens turns, written with right-handed turns: turning by -t about (0, 0, -1)
// is turning by +t about +z, and so on for the other two axes.
inline Vec3 turnForward(const Lens& l, bool fisheye, Vec3 g)
{
    if (fisheye)
        return kvoracle::turnX(g, 90.0);
    return kvoracle::turnY(kvoracle::turnX(kvoracle::turnZ(g, l.yaw), l.pitch), l.roll);
}
inline Vec3 turnBack(const Lens& l, bool fisheye, Vec3 t)
{
    if (fisheye)
        return kvoracle::turnX(t, -90.0);
    return kvoracle::turnZ(kvoracle::turnX(kvoracle::turnY(t, -l.roll), -l.pitch), -l.yaw);
}

// Model-space direction seen at lens-picture point (px, py) (calibration
// pixels); false beyond rhoLimit of the circle's radius.
inline bool directionAt(const Lens& l, double fovDeg, bool fisheye, double px, double py, Vec3* out,
                        double rhoLimit = 1.03)
{
    const double dx = (px - l.cx) / l.radius, dy = (py - l.cy) / l.radius;
    const double rho = std::sqrt(dx * dx + dy * dy);
    if (rho > rhoLimit)
        return false;
    const double alpha = std::atan2(dy, dx);
    const double theta = inversePolynomial(l, rho) * fovDeg / 2.0 * kvoracle::kPi / 180.0;
    const Vec3 t = {std::sin(theta) * std::cos(alpha), std::cos(theta), std::sin(theta) * std::sin(alpha)};
    *out = modelFromGrid(turnBack(l, fisheye, t));
    return true;
}

// Forward projection of a model-space direction (for tests of where a
// direction lands).
inline void projectModel(const Lens& l, double fovDeg, bool fisheye, Vec3 d, double* px, double* py)
{
    const Vec3 t = turnForward(l, fisheye, gridFromModel(kvoracle::normalised(d)));
    const double theta = std::atan2(std::sqrt(t.x * t.x + t.z * t.z), t.y) * 180.0 / kvoracle::kPi;
    const double alpha = std::atan2(t.z, t.x);
    const double rho = polynomial(l, theta / (fovDeg / 2.0));
    *px = l.cx + l.radius * rho * std::cos(alpha);
    *py = l.cy + l.radius * rho * std::sin(alpha);
}

inline void putPixel(std::vector<uint8_t>* rgba, int width, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* p = &(*rgba)[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
}

// Direction-coded picture of the given lenses (texel centres at i + 0.5);
// black where no lens sees.
inline std::vector<uint8_t> synthesise(int width, int height, const std::vector<Lens>& lenses, double fovDeg,
                                       bool fisheye)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            putPixel(&rgba, width, x, y, 0, 0, 0);
            for (const Lens& l : lenses) {
                Vec3 d;
                if (directionAt(l, fovDeg, fisheye, x + 0.5, y + 0.5, &d)) {
                    putPixel(&rgba, width, x, y, kvoracle::encodeComponent(d.x), kvoracle::encodeComponent(d.y),
                             kvoracle::encodeComponent(d.z));
                    break;
                }
            }
        }
    }
    return rgba;
}

inline std::string number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

// "5_" text: radius, centre, picture size, fov, polynomial.
inline std::string fisheyeText(const Lens& l, int width, int height, double fov)
{
    return "5_" + number(l.radius) + "_" + number(l.cx) + "_" + number(l.cy) + "_" + std::to_string(width) + "_" +
           std::to_string(height) + "_" + number(fov) + "_" + number(l.k1) + "_" + number(l.k2) + "_" +
           number(l.k3);
}

inline std::string dualLensFields(const Lens& l)
{
    return number(l.radius) + "_" + number(l.cx) + "_" + number(l.cy) + "_" + number(l.yaw) + "_" +
           number(l.pitch) + "_" + number(l.roll);
}

// "2_" text (no polynomial) or, with polynomial, "6_" text.
inline std::string dualText(const Lens& a, const Lens& b, int width, int height, double fov, double blendFov,
                            bool polynomial)
{
    std::string s = (polynomial ? "6_" : "2_") + dualLensFields(a) + "_" + dualLensFields(b) + "_" +
                    std::to_string(width) + "_" + std::to_string(height);
    if (polynomial) {
        s += "_0_0_0_0_" + number(a.k1) + "_" + number(a.k2) + "_" + number(a.k3) + "_" + number(b.k1) + "_" +
             number(b.k2) + "_" + number(b.k3);
    } else {
        s += "_0_0";
    }
    return s + "_" + number(fov) + "_" + number(blendFov);
}

// The picture a LensScene keeps; a base so it is there before the scene.
struct SourceCopy {
    kvrender::Source source;
};

// A render context set up for one lens source (kept by copy), drawing into
// its own target.
class LensScene : private SourceCopy, public kvrender::Scene {
public:
    LensScene(const kvrender::Source& src, const kvrender::Options& o, const std::string& calibration)
        : SourceCopy{src}, kvrender::Scene(source, o, calibration)
    {
    }

    // The offscreen output texture as stored: rows from its first row, which
    // holds the north pole.
    std::vector<uint8_t> readOutputTexture()
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(PANO_OUTPUT_WIDTH) * PANO_OUTPUT_HEIGHT * 4);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, ctx()->outputTexture, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, PANO_OUTPUT_WIDTH, PANO_OUTPUT_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return rgba;
    }
};

}  // namespace kvlens
