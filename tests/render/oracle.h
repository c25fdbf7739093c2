// Geometric oracle of the panorama views, computed from first principles:
// a ray from the camera through a pixel, the per-mode eye offset and near
// plane, the intersection with the unit sphere, and the map from a sphere
// direction to a source coordinate. Also direction-coded sources, whose
// every pixel's colour tells the direction it sees, and BT.601 helpers.
//
// Conventions (model space of the sphere, as drawn):
//   equirect (u, v), u to the right, v down, both 0..1;
//   longitude = 2 pi u, latitude = pi / 2 - pi v;
//   direction = (cos lat cos lon, sin lat, cos lat sin lon).
// The camera looks along -z of eye space; yaw turns about +y, pitch lifts the
// view; the model is turned by -90 degrees about y and rolled about the
// view axis before the camera applies.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kvoracle {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scale(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 normalised(Vec3 a)
{
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? scale(a, 1.0 / l) : a;
}
inline double angleDeg(Vec3 a, Vec3 b)
{
    const double c = dot(normalised(a), normalised(b));
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / kPi;
}

// Right-handed turns by `deg` degrees.
inline Vec3 turnX(Vec3 v, double deg)
{
    const double c = std::cos(deg * kPi / 180), s = std::sin(deg * kPi / 180);
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
inline Vec3 turnY(Vec3 v, double deg)
{
    const double c = std::cos(deg * kPi / 180), s = std::sin(deg * kPi / 180);
    return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}
inline Vec3 turnZ(Vec3 v, double deg)
{
    const double c = std::cos(deg * kPi / 180), s = std::sin(deg * kPi / 180);
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

// ---- Equirectangular coordinates ----

inline Vec3 equirectDirection(double u, double v)
{
    const double lon = 2 * kPi * u, lat = kPi / 2 - kPi * v;
    return {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
}

inline void equirectCoord(Vec3 d, double* u, double* v)
{
    d = normalised(d);
    double lon = std::atan2(d.z, d.x);
    if (lon < 0)
        lon += 2 * kPi;
    const double lat = std::asin(std::max(-1.0, std::min(1.0, d.y)));
    *u = lon / (2 * kPi);
    *v = 0.5 - lat / kPi;
}

// ---- Direction coding ----

inline uint8_t encodeComponent(double c)
{
    return static_cast<uint8_t>(std::lround(std::max(0.0, std::min(255.0, 127.5 * (1.0 + c)))));
}
inline Vec3 decodeDirection(uint8_t r, uint8_t g, uint8_t b)
{
    return normalised({r / 127.5 - 1.0, g / 127.5 - 1.0, b / 127.5 - 1.0});
}

// RGBA equirect picture whose pixel colours encode the direction of their centres.
inline std::vector<uint8_t> directionCodedEquirect(int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Vec3 d = equirectDirection((x + 0.5) / width, (y + 0.5) / height);
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = encodeComponent(d.x);
            p[1] = encodeComponent(d.y);
            p[2] = encodeComponent(d.z);
            p[3] = 255;
        }
    }
    return rgba;
}

// ---- BT.601 limited range ----

struct Yuv {
    double y, u, v;  // 8-bit code values
};
inline Yuv rgbToYuv601(double r, double g, double b)
{
    return {16.0 + (65.738 * r + 129.057 * g + 25.064 * b) / 256.0,
            128.0 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256.0,
            128.0 + (112.439 * r - 94.154 * g - 18.285 * b) / 256.0};
}
// 8-bit RGB of 8-bit Y, Cb, Cr, not clamped.
inline void yuv601ToRgb(double y, double u, double v, double* r, double* g, double* b)
{
    const double yy = 1.164383 * (y - 16.0);
    *r = yy + 1.596027 * (v - 128.0);
    *g = yy - 0.391762 * (u - 128.0) - 0.812968 * (v - 128.0);
    *b = yy + 2.017232 * (u - 128.0);
}
inline uint8_t clampByte(double v)
{
    return static_cast<uint8_t>(std::lround(std::max(0.0, std::min(255.0, v))));
}

// A planar 4:2:0 frame with line sizes of its own.
struct Planar420 {
    int width = 0, height = 0;
    int lineY = 0, lineC = 0;
    std::vector<uint8_t> y, u, v;
};

// I420 planes of an RGBA picture (chroma: average of each 2 x 2 block).
// Padding bytes of every row are set to padY / padC.
inline Planar420 rgbaToI420(const std::vector<uint8_t>& rgba, int width, int height, int lineY, int lineC,
                            uint8_t padY = 0, uint8_t padC = 128)
{
    Planar420 f;
    f.width = width;
    f.height = height;
    f.lineY = lineY;
    f.lineC = lineC;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    f.y.assign(static_cast<size_t>(lineY) * height, padY);
    f.u.assign(static_cast<size_t>(lineC) * ch, padC);
    f.v.assign(static_cast<size_t>(lineC) * ch, padC);
    for (int yy = 0; yy < height; ++yy) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(yy) * width + x) * 4];
            f.y[static_cast<size_t>(yy) * lineY + x] = clampByte(rgbToYuv601(p[0], p[1], p[2]).y);
        }
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            double su = 0, sv = 0;
            int n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * cx + dx, yy = 2 * cy + dy;
                    if (x >= width || yy >= height)
                        continue;
                    const uint8_t* p = &rgba[(static_cast<size_t>(yy) * width + x) * 4];
                    const Yuv c = rgbToYuv601(p[0], p[1], p[2]);
                    su += c.u;
                    sv += c.v;
                    ++n;
                }
            }
            f.u[static_cast<size_t>(cy) * lineC + cx] = clampByte(su / n);
            f.v[static_cast<size_t>(cy) * lineC + cx] = clampByte(sv / n);
        }
    }
    return f;
}

// ---- Perspective views (modes 1, 2, 7, 8) ----

struct Camera {
    int mode = 1;
    double fovDeg = 65;  // vertical on landscape surfaces, horizontal on portrait ones
    double yawDeg = 0;
    double pitchDeg = 0;
    double rollDeg = 0;
    int width = 0, height = 0;
    bool noVerticalShift = false;  // e.g. fovUnlimited
};

struct EyePlacement {
    double nearPlane;
    double eyeZ;           // sphere centre at (0, verticalShift, eyeZ) in eye space
    double verticalShift;
};

inline EyePlacement eyeForMode(const Camera& cam)
{
    switch (cam.mode) {
    case 2:
    case 8:
        return {0.34, -1.2, 0.0};
    case 7:
        return {0.001, -0.999, 0.0};
    default: {
        double shift = -(cam.pitchDeg * kPi / 180.0) * 0.25;
        shift = std::max(-0.5, std::min(0.5, shift));
        if (cam.noVerticalShift)
            shift = 0;
        return {0.1, 0.0, shift};
    }
    }
}

// Vertical field of view of the projection.
inline double projectionFovDeg(const Camera& cam)
{
    const double aspect = static_cast<double>(cam.width) / cam.height;
    if (aspect >= 1.0)
        return cam.fovDeg;
    return 2.0 * std::atan(std::tan(cam.fovDeg * kPi / 360.0) / aspect) * 180.0 / kPi;
}

enum class Hit { None, Sphere, Ambiguous };

// Direction (model space) of the sphere point seen through the pixel
// (x, y) (pixel centres, y from the top). Ambiguous when two sphere points
// lie beyond the near plane or a hit sits on the near plane's edge.
inline Hit pixelDirection(const Camera& cam, double x, double y, Vec3* out)
{
    const EyePlacement eye = eyeForMode(cam);
    const double aspect = static_cast<double>(cam.width) / cam.height;
    const double t = std::tan(projectionFovDeg(cam) * kPi / 360.0);
    const double nx = 2.0 * (x + 0.5) / cam.width - 1.0;
    const double ny = 1.0 - 2.0 * (y + 0.5) / cam.height;
    const Vec3 ray = {nx * t * aspect, ny * t, -1.0};  // depth of ray point s is s
    const Vec3 centre = {0.0, eye.verticalShift, eye.eyeZ};
    const double a = dot(ray, ray), b = -2.0 * dot(ray, centre), c = dot(centre, centre) - 1.0;
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return Hit::None;
    const double r = std::sqrt(disc);
    const double roots[2] = {(-b - r) / (2 * a), (-b + r) / (2 * a)};
    double chosen = -1;
    int visible = 0;
    for (double s : roots) {
        if (s > 0 && std::fabs(s - eye.nearPlane) < 0.03 * eye.nearPlane + 0.002)
            return Hit::Ambiguous;
        if (s >= eye.nearPlane && s <= 100.0) {
            ++visible;
            chosen = s;
        }
    }
    if (visible == 0)
        return Hit::None;
    if (visible > 1)
        return Hit::Ambiguous;
    // Eye space -> world: undo the translation, then the camera turn
    // (pitch about x after yaw about y).
    const Vec3 e = sub(scale(ray, chosen), centre);
    const Vec3 world = turnY(turnX(e, cam.pitchDeg), cam.yawDeg);
    // World -> model: undo the model's -90 degree turn about y and its roll.
    *out = turnZ(turnY(world, 90.0), -cam.rollDeg);
    return Hit::Sphere;
}

// ---- Flat views (modes 5, 6) ----

struct Flat {
    int mode = 6;
    int width = 0, height = 0;
    double pictureAspect = 2.0;  // mode 5 fits the picture's own aspect; mode 6 always 2:1
    double zoom = 1.0, panX = 0.0, panY = 0.0;
    double rollDeg = 0.0;
};

inline void fitHalf(int width, int height, double aspect, double* hw, double* hh)
{
    if (height > width / aspect) {
        *hw = 1.0;
        *hh = (1.0 / aspect) * width / height;
    } else {
        *hh = 1.0;
        *hw = height * aspect / width;
    }
}

// Source coordinate shown at the pixel (y from the top); false outside the picture.
inline bool flatPixelCoord(const Flat& f, double x, double y, double* u, double* v)
{
    double nx = 2.0 * (x + 0.5) / f.width - 1.0;
    double ny = 1.0 - 2.0 * (y + 0.5) / f.height;
    double hw, hh;
    if (f.mode == 6) {
        fitHalf(f.width, f.height, 2.0, &hw, &hh);
        nx = (nx - f.panX) / f.zoom;
        ny = (ny - f.panY) / f.zoom;
    } else {
        fitHalf(f.width, f.height, f.pictureAspect, &hw, &hh);
    }
    const Vec3 p = turnZ({nx, ny, 0.0}, -f.rollDeg);
    *u = (p.x + hw) / (2 * hw);
    *v = (hh - p.y) / (2 * hh);
    return *u >= 0 && *u <= 1 && *v >= 0 && *v <= 1;
}

}  // namespace kvoracle
