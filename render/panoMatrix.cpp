/*
 * Builds and combines 4 x 4 float matrices for the renderer and converts between points, angles
 * and window positions. Matrices are column-major, so element (row, column) sits at 4 * column +
 * row and the translation at 12 to 14, and vectors are columns multiplied from the right. The
 * in-place operations multiply on the right, so the step added last acts on a vector first.
 * Rotations go through panoMatrix_multiply with a temporary, while projecting and unprojecting
 * build on the transform and the inverse.
 */
#include "render/panoMatrix.h"

#include <cmath>
#include <cstring>

namespace {

// Float factor used by panoMatrix_rotateInto and panoMatrix_setRotateEuler, whereas degToRadD
// multiplies in double; the two can differ in the last bits, so swapping them can change results
// slightly.
const float kDegToRadF = 0.017453292f;

float degToRadD(float deg)
{
    return static_cast<float>(static_cast<double>(deg) * (M_PI / 180.0));
}

float fcos(float a) { return static_cast<float>(cos(static_cast<double>(a))); }
float fsin(float a) { return static_cast<float>(sin(static_cast<double>(a))); }
float fsqrt(float a) { return static_cast<float>(sqrt(static_cast<double>(a))); }

// General rotation about a unit axis, column-major, into r[0..15].
void generalRotation(float* r, float c, float s, float x, float y, float z)
{
    // The axis must already have length 1, or the result also scales. A positive angle turns
    // counter-clockwise seen from the tip of the axis: for z and 90 degrees, r[1] = 1 and r[4] =
    // -1, so +x goes to +y.
    const float nc = 1.0f - c;
    memset(r, 0, 16 * sizeof(float));
    r[0] = x * x * nc + c;
    r[1] = x * y * nc + z * s;
    r[2] = z * x * nc - y * s;
    r[4] = x * y * nc - z * s;
    r[5] = y * y * nc + c;
    r[6] = y * z * nc + x * s;
    r[8] = z * x * nc + y * s;
    r[9] = y * z * nc - x * s;
    r[10] = z * z * nc + c;
    r[15] = 1.0f;
}

void normaliseAxis(float& x, float& y, float& z)
{
    const float len = panoMatrix_length(x, y, z);
    // A unit axis is left untouched to avoid needless rounding, and a zero axis to avoid dividing
    // by 0.
    if (len != 1.0f && len != 0.0f) {
        const float inv = 1.0f / len;
        x *= inv;
        y *= inv;
        z *= inv;
    }
}

// Writes out while still reading a and b, so out must be separate storage.
void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise3(float v[3])
{
    const float len = panoMatrix_length(v[0], v[1], v[2]);
    if (len != 0.0f) {
        const float inv = 1.0f / len;
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

}  // namespace

extern "C" {

// Computes lhs * rhs one column at a time. Column i of the result needs only column i of rhs, and
// col buffers it, so result may be the same matrix as rhs. It must not overlap lhs, since all of
// lhs is read again for the next column.
void panoMatrix_multiply(float* result, int ro, const float* lhs, int lo, const float* rhs, int rro)
{
    for (int i = 0; i < 4; ++i) {
        float col[4];
        for (int k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < 4; ++j) {
                sum += lhs[lo + 4 * j + k] * rhs[rro + 4 * i + j];
            }
            col[k] = sum;
        }
        for (int k = 0; k < 4; ++k) {
            result[ro + 4 * i + k] = col[k];
        }
    }
}

void panoMatrix_identity(float* m, int offset)
{
    memset(m + offset, 0, 16 * sizeof(float));
    m[offset + 0] = m[offset + 5] = m[offset + 10] = m[offset + 15] = 1.0f;
}

// Equals m * T, so the offset is expressed in m's own rotated and scaled axes; only the last
// column changes.
void panoMatrix_translate(float* m, int offset, float x, float y, float z)
{
    float* a = m + offset;
    for (int i = 0; i < 4; ++i) {
        a[12 + i] += a[i] * x + a[4 + i] * y + a[8 + i] * z;
    }
}

// Equals m * S: the first three columns are scaled, while a translation already in m stays as it
// is.
void panoMatrix_scale(float* m, int offset, float x, float y, float z)
{
    float* a = m + offset;
    for (int i = 0; i < 4; ++i) {
        a[i] *= x;
        a[4 + i] *= y;
        a[8 + i] *= z;
    }
}

void panoMatrix_setRotate(float* m, int offset, float angleDeg, float x, float y, float z)
{
    float* r = m + offset;
    const float a = degToRadD(angleDeg);
    const float s = fsin(a);
    const float c = fcos(a);
    // The exact positive unit axes get their matrix directly, without the products and rounding of
    // the general formula. Other axes, including (-1, 0, 0) and (2, 0, 0), take the last branch,
    // which normalises first.
    if (x == 1.0f && y == 0.0f && z == 0.0f) {
        memset(r, 0, 16 * sizeof(float));
        r[5] = r[10] = c;
        r[6] = s;
        r[9] = -s;
        r[0] = 1.0f;
    } else if (x == 0.0f && y == 1.0f && z == 0.0f) {
        memset(r, 0, 16 * sizeof(float));
        r[0] = r[10] = c;
        r[8] = s;
        r[2] = -s;
        r[5] = 1.0f;
    } else if (x == 0.0f && y == 0.0f && z == 1.0f) {
        memset(r, 0, 16 * sizeof(float));
        r[0] = r[5] = c;
        r[1] = s;
        r[4] = -s;
        r[10] = 1.0f;
    } else {
        normaliseAxis(x, y, z);
        generalRotation(r, c, s, x, y, z);
        // generalRotation has already set the corner element that the three short branches share
        // below.
        return;
    }
    r[15] = 1.0f;
}

void panoMatrix_rotate(float* m, int offset, float angleDeg, float x, float y, float z)
{
    float rot[16];
    float tmp[16];
    // The product goes to tmp because panoMatrix_multiply must not write over its left operand.
    panoMatrix_setRotate(rot, 0, angleDeg, x, y, z);
    panoMatrix_multiply(tmp, 0, m, offset, rot, 0);
    memcpy(m + offset, tmp, sizeof(tmp));
}

// Like panoMatrix_rotate but with a separate destination; dst may also be src, since the product
// is finished in tmp before it is copied. It uses the general formula for every axis.
void panoMatrix_rotateInto(const float* src, float* dst, float angleDeg, float x, float y, float z)
{
    const float a = angleDeg * kDegToRadF;
    normaliseAxis(x, y, z);
    float rot[16];
    float tmp[16];
    generalRotation(rot, fcos(a), fsin(a), x, y, z);
    panoMatrix_multiply(tmp, 0, src, 0, rot, 0);
    memcpy(dst, tmp, sizeof(tmp));
}

void panoMatrix_setRotateEuler(float* m, int offset, float xDeg, float yDeg, float zDeg)
{
    float* r = m + offset;
    const float x = xDeg * kDegToRadF, y = yDeg * kDegToRadF, z = zDeg * kDegToRadF;
    const float cx = fcos(x), sx = fsin(x);
    const float cy = fcos(y), sy = fsin(y);
    const float cz = fcos(z), sz = fsin(z);
    const float cxsy = cx * sy;
    const float sxsy = sx * sy;
    r[0] = cy * cz;
    r[1] = -cy * sz;
    r[2] = sy;
    r[3] = 0.0f;
    r[4] = cxsy * cz + cx * sz;
    r[5] = -cxsy * sz + cx * cz;
    r[6] = -sx * cy;
    r[7] = 0.0f;
    r[8] = -sxsy * cz + sx * sz;
    r[9] = sxsy * sz + sx * cz;
    r[10] = cx * cy;
    r[11] = 0.0f;
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
}

// Angles are in radians. The result turns a vector by -angles[2] about y, then -angles[1] about x,
// then -angles[0] about z. Elements 3, 7, 11 and 12 to 14 are not written, so the caller must have
// set them, for example with panoMatrix_identity.
void panoMatrix_fromEuler(const float angles[3], float* m)
{
    const float cx = fcos(angles[0]), sx = fsin(angles[0]);
    const float cy = fcos(angles[1]), sy = fsin(angles[1]);
    const float cz = fcos(angles[2]), sz = fsin(angles[2]);
    m[0] = cz * cx + sz * sy * sx;
    m[1] = -cz * sx + sz * sy * cx;
    m[2] = sz * cy;
    m[4] = sx * cy;
    m[5] = cx * cy;
    m[6] = -sy;
    m[8] = -sz * cx + cz * sy * sx;
    m[9] = sx * sz + cz * sy * cx;
    m[10] = cz * cy;
    m[15] = 1.0f;
}

void panoMatrix_perspective(float* m, int offset, float fovyDeg, float aspect, float zNear, float zFar)
{
    float* r = m + offset;
    // Dividing by 360 instead of 180 converts to radians and halves the angle in one step. A fovy
    // of 90 gives f = 1, and with aspect 2 the x scale is 0.5.
    const float f = static_cast<float>(1.0 / tan(static_cast<double>(fovyDeg) * (M_PI / 360.0)));
    memset(r, 0, 16 * sizeof(float));
    r[0] = f / aspect;
    r[5] = f;
    // Together with r[14] this maps z = -zNear to -1 and z = -zFar to 1 after the division by w =
    // -z. With 1 and 3 the two terms are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, z = -3 gives (6
    // - 3) / 3 = 1. aspect must not be 0 and the two planes must differ, as neither is checked
    // here.
    r[10] = (zFar + zNear) / (zNear - zFar);
    r[11] = -1.0f;
    r[14] = 2.0f * zFar * zNear / (zNear - zFar);
}

void panoMatrix_frustum(float* m, int offset, float left, float right, float bottom, float top, float zNear,
                        float zFar)
{
    // Impossible volumes leave m unchanged, and the caller gets no signal.
    if (left == right || bottom == top || zNear == zFar || zNear <= 0.0f || zFar <= 0.0f) {
        return;
    }
    float* r = m + offset;
    memset(r, 0, 16 * sizeof(float));
    r[0] = 2.0f * zNear / (right - left);
    r[5] = 2.0f * zNear / (top - bottom);
    // These two terms are 0 for a symmetric volume and shift an off-centre one. With left -1,
    // right 3 and near 1, r[0] and r[8] are both 0.5, so x = 3 on the near plane lands at 1.5 -
    // 0.5 = 1.
    r[8] = (right + left) / (right - left);
    r[9] = (top + bottom) / (top - bottom);
    r[10] = (zFar + zNear) / (zNear - zFar);
    r[11] = -1.0f;
    r[14] = 2.0f * zFar * zNear / (zNear - zFar);
}

// The rows are side, true up and minus forward, so the view looks along -z. up need not be unit
// length or at right angles to the view, but it must not be parallel to it: the cross product
// would then be 0 and leave no side axis.
void panoMatrix_lookAt(float* m, int offset, float eyeX, float eyeY, float eyeZ, float centerX, float centerY,
                       float centerZ, float upX, float upY, float upZ)
{
    float f[3] = {centerX - eyeX, centerY - eyeY, centerZ - eyeZ};
    normalise3(f);
    const float up[3] = {upX, upY, upZ};
    float s[3];
    cross(f, up, s);
    normalise3(s);
    float u[3];
    cross(s, f, u);
    float* r = m + offset;
    r[0] = s[0];
    r[1] = u[0];
    r[2] = -f[0];
    r[3] = 0.0f;
    r[4] = s[1];
    r[5] = u[1];
    r[6] = -f[1];
    r[7] = 0.0f;
    r[8] = s[2];
    r[9] = u[2];
    r[10] = -f[2];
    r[11] = 0.0f;
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
    // Applied on the right, so the eye moves to the origin before the turn. From eye (0, 0, 5)
    // looking at the origin with up +y, the origin ends up at (0, 0, -5).
    panoMatrix_translate(m, offset, -eyeX, -eyeY, -eyeZ);
}

// out must not be in, whose components are still needed after out[0] is written.
void panoMatrix_transform(float out[4], const float* m, const float in[4])
{
    for (int i = 0; i < 4; ++i) {
        out[i] = m[i] * in[0] + m[i + 4] * in[1] + m[i + 8] * in[2] + m[i + 12] * in[3];
    }
}

// Gauss-Jordan elimination with row pivoting. m is copied before anything is written, so out may
// be the same matrix; on failure out is untouched.
bool panoMatrix_invert(const float* m, float* out)
{
    // Rows of [M | I]; rows are swapped by pointer.
    float storage[4][8];
    float* row[4];
    for (int r = 0; r < 4; ++r) {
        row[r] = storage[r];
        for (int c = 0; c < 4; ++c) {
            storage[r][c] = m[4 * c + r];
            storage[r][4 + c] = (r == c) ? 1.0f : 0.0f;
        }
    }
    for (int k = 0; k < 4; ++k) {
        // Bubble the largest remaining pivot up, from the bottom.
        for (int r = 3; r > k; --r) {
            if (std::fabs(row[r][k]) > std::fabs(row[r - 1][k])) {
                float* t = row[r];
                row[r] = row[r - 1];
                row[r - 1] = t;
            }
        }
        // The largest candidate is already in place, so a 0 here means the whole rest of the
        // column is 0 and m is singular. The test is exact: a nearly singular matrix still gets
        // through.
        if (row[k][k] == 0.0f) {
            return false;
        }
        for (int r = k + 1; r < 4; ++r) {
            const float factor = row[r][k] / row[k][k];
            for (int c = k; c < 8; ++c) {
                row[r][c] -= factor * row[k][c];
            }
        }
    }
    // Works from the last row up: each pivot is scaled to 1 and its column cleared in the rows
    // above, until the left half is the identity and the right half the inverse.
    for (int k = 3; k >= 0; --k) {
        const float inv = 1.0f / row[k][k];
        for (int c = 0; c < 8; ++c) {
            row[k][c] *= inv;
        }
        for (int r = 0; r < k; ++r) {
            const float factor = row[r][k];
            for (int c = 0; c < 8; ++c) {
                row[r][c] -= factor * row[k][c];
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[4 * c + r] = row[r][4 + c];
        }
    }
    return true;
}

// m is the full model-to-clip matrix. win[2] is depth from 0 at the near plane to 1 at the far
// one. In a 1920-wide viewport at 0, a normalised x of 0.5 gives 1.5 * 1920 / 2 = 1440. Only w = 0
// is refused, and win then stays unset.
bool panoMatrix_project(const float obj[3], const float* m, const int32_t viewport[4], float win[3])
{
    const float in[4] = {obj[0], obj[1], obj[2], 1.0f};
    float v[4];
    panoMatrix_transform(v, m, in);
    if (v[3] == 0.0f) {
        return false;
    }
    const float x = v[0] / v[3], y = v[1] / v[3], z = v[2] / v[3];
    win[0] = static_cast<float>(viewport[0]) + (1.0f + x) * static_cast<float>(viewport[2]) / 2.0f;
    win[1] = static_cast<float>(viewport[1]) + (1.0f + y) * static_cast<float>(viewport[3]) / 2.0f;
    win[2] = (1.0f + z) / 2.0f;
    return true;
}

// Reverses panoMatrix_project with the same m and viewport: window x 1440 of 1920 goes back to
// 0.5. The inverse is recomputed on each call. obj is written only on success.
bool panoMatrix_unproject(const float win[3], const float* m, const int32_t viewport[4], float obj[3])
{
    if (viewport[2] == 0 || viewport[3] == 0) {
        return false;
    }
    const float v[4] = {
        (win[0] - static_cast<float>(viewport[0])) * 2.0f / static_cast<float>(viewport[2]) - 1.0f,
        (win[1] - static_cast<float>(viewport[1])) * 2.0f / static_cast<float>(viewport[3]) - 1.0f,
        2.0f * win[2] - 1.0f,
        1.0f,
    };
    float inv[16];
    if (!panoMatrix_invert(m, inv)) {
        return false;
    }
    float r[4];
    panoMatrix_transform(r, inv, v);
    if (r[3] == 0.0f) {
        return false;
    }
    obj[0] = r[0] / r[3];
    obj[1] = r[1] / r[3];
    obj[2] = r[2] / r[3];
    return true;
}

// Angles are in radians: angles[0] runs from +x toward +z, angles[1] is the height above the x-z
// plane. The result has unit length.
void panoMatrix_anglesToVector(const float angles[2], float v[3])
{
    const float c0 = fcos(angles[0]), s0 = fsin(angles[0]);
    const float c1 = fcos(angles[1]), s1 = fsin(angles[1]);
    v[0] = c0 * c1;
    v[1] = s1;
    v[2] = s0 * c1;
}

// Accepts any length. angles[1] is measured down from +y, 0 to pi, not up from the x-z plane as in
// panoMatrix_anglesToVector: a height of e there comes back as pi/2 - e.
void panoMatrix_vectorToAngles(const float v[3], float angles[2])
{
    const float x = v[0], y = v[1], z = v[2];
    const float r = fsqrt(z * z + x * x);
    if (r == 0.0f) {
        // On the axis the longitude is undefined; keep it finite.
        angles[0] = 0.0f;
        angles[1] = y > 0.0f ? 0.0f : (y < 0.0f ? static_cast<float>(M_PI) : static_cast<float>(M_PI / 2.0));
        return;
    }
    // Rounding can push x / r a hair past 1.
    double q = static_cast<double>(x / r);
    q = q > 1.0 ? 1.0 : (q < -1.0 ? -1.0 : q);
    double a0 = acos(q);
    // acos covers only half a turn, so negative z is mirrored into the other half: (0, 0, -1)
    // gives 2 pi - pi/2 = 3 pi/2.
    if (z < 0.0f) {
        a0 = 2.0 * M_PI - a0;
    }
    angles[0] = static_cast<float>(a0);
    angles[1] = static_cast<float>(atan(static_cast<double>(-y / r)) + M_PI / 2.0);
}

// Centres the picture on 0: (0.75, 0.5) becomes 90 degrees across and 0 up or down.
void panoMatrix_uvToDegrees(const float uv[2], float out[2])
{
    out[0] = uv[0] * 360.0f - 180.0f;
    out[1] = uv[1] * 180.0f - 90.0f;
}

float panoMatrix_length(float x, float y, float z)
{
    return fsqrt(x * x + y * y + z * z);
}

float panoMatrix_toRadians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * M_PI / 180.0);
}

float panoMatrix_toDegrees(float radians)
{
    return static_cast<float>(static_cast<double>(radians) * 180.0 / M_PI);
}

}  // extern "C"
