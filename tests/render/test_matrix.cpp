// Matrix and vector maths: products, inverse, projection round trips,
// rotations and the sphere angle conversions.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "render/panoMatrix.h"

namespace {

// Row r, column c of a column-major matrix.
float at(const float* m, int r, int c) { return m[4 * c + r]; }

// The tolerance is absolute, and passing 0 demands equal values.
void expectMatrixNear(const float* e, const float* a, float tol)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(e[i], a[i], tol) << "element " << i;
}

// Reference for a x b that shares no code with the library. Each element is summed in double and
// rounded once, and out must not overlap a or b because both are still read while it is written.
void naiveProduct(const float* a, const float* b, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += static_cast<double>(at(a, r, k)) * at(b, k, c);
            out[4 * c + r] = static_cast<float>(s);
        }
}

}  // namespace

TEST(Matrix, MultiplyWithOffsetsAndIdentity)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-3, 3);
    // Three matrices back to back: the product reads those at 16 and 32, and the identity check
    // reuses the one at 0.
    float store[48];
    for (float& f : store) f = d(rng);
    float expected[16];
    naiveProduct(store + 16, store + 32, expected);
    // Four guard slots, then the 16 elements written from offset 4 up to index 19.
    float result[20] = {};
    panoMatrix_multiply(result, 4, store, 16, store, 32);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], result[4 + i], 1e-4);
    EXPECT_EQ(0.0f, result[0]);  // nothing written before the offset

    float id[16];
    panoMatrix_identity(id, 0);
    float same[16];
    panoMatrix_multiply(same, 0, store, 0, id, 0);
    // Tolerance 0 works because every sum is one element times 1 plus zeros, which float
    // arithmetic keeps exactly.
    expectMatrixNear(store, same, 0);
}

TEST(Matrix, InverseOfRandomMatricesAndSingular)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int n = 0; n < 200; ++n) {
        float m[16];
        for (int i = 0; i < 16; ++i) m[i] = d(rng);
        // Indices 0, 5, 10 and 15 are the diagonal. The shift leaves it at least 3 in size, while
        // the other three entries of a row add up to at most 3, so the matrix stays far from
        // singular.
        for (int i = 0; i < 4; ++i) m[5 * i] += (n % 2 ? 4.0f : -4.0f);  // well conditioned
        // Swap rows 0 and 3 so pivoting has work to do (conditioning is kept).
        if (n % 3 == 0)
            for (int c = 0; c < 4; ++c) std::swap(m[4 * c], m[4 * c + 3]);
        float inv[16];
        // ASSERT rather than EXPECT, since the product below would otherwise read an inverse that
        // was not produced.
        ASSERT_TRUE(panoMatrix_invert(m, inv));
        float p[16];
        naiveProduct(m, inv, p);
        float id[16];
        panoMatrix_identity(id, 0);
        expectMatrixNear(id, p, 1e-5f);
    }
    // A zero on the diagonal only needs a row swap.
    const float perm[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    float inv[16];
    ASSERT_TRUE(panoMatrix_invert(perm, inv));
    expectMatrixNear(perm, inv, 0);  // a swap is its own inverse

    // The second column is twice the first, so the determinant is 0 although no entry pattern
    // looks empty.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 1, 2, 0};
    EXPECT_FALSE(panoMatrix_invert(singular, inv));
    const float zero[16] = {};
    EXPECT_FALSE(panoMatrix_invert(zero, inv));
}

TEST(Matrix, ProjectUnprojectRoundTrip)
{
    float proj[16], view[16], mvp[16];
    panoMatrix_perspective(proj, 0, 65.0f, 16.0f / 9.0f, 0.1f, 100.0f);
    panoMatrix_lookAt(view, 0, 0.3f, -0.2f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f);
    // The view matrix is on the right, so it is applied to a point before the projection.
    panoMatrix_multiply(mvp, 0, proj, 0, view, 0);
    // x, y, width and height, with a non-zero origin so that a forgotten offset shows up.
    const int32_t vp[4] = {10, 20, 1600, 900};
    const float points[][3] = {{0, 0, -1}, {0.4f, 0.2f, -2}, {-1.5f, 0.7f, -5}, {0.1f, -0.3f, -0.5f}};
    for (const auto& obj : points) {
        float win[3], back[3];
        ASSERT_TRUE(panoMatrix_project(obj, mvp, vp, win));
        EXPECT_GE(win[2], 0.0f);
        EXPECT_LE(win[2], 1.0f);
        ASSERT_TRUE(panoMatrix_unproject(win, mvp, vp, back));
        // Depth gets coarser with distance, so the allowed error grows with it: at z = -5 it is
        // 0.002 * 5 + 0.0001 = 0.0101.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(obj[i], back[i], 2e-3f * std::fabs(obj[2]) + 1e-4f);
    }
    // The centre of the near plane lands at the viewport centre, depth 0.
    float ident[16];
    // An identity view puts the eye at the origin looking down -z, so expected window positions
    // can be worked out by hand.
    panoMatrix_identity(ident, 0);
    float pv[16];
    panoMatrix_multiply(pv, 0, proj, 0, ident, 0);
    const float nearCentre[3] = {0, 0, -0.1f};
    float win[3];
    ASSERT_TRUE(panoMatrix_project(nearCentre, pv, vp, win));
    // Half the viewport size plus its origin: 10 + 1600 / 2 = 810 across and 20 + 900 / 2 = 470
    // up.
    EXPECT_NEAR(10 + 800, win[0], 1e-3);
    EXPECT_NEAR(20 + 450, win[1], 1e-3);
    EXPECT_NEAR(0.0f, win[2], 1e-5);
    // Behind the camera: divided like any other point, depth above 1.
    const float behind[3] = {0, 0, 1};
    // At z = 1 the clip w is -1 and clip z about -1.202, so the divided depth is 1.202, or about
    // 1.101 in window range. Callers have to cull such points themselves, as the call still
    // succeeds.
    ASSERT_TRUE(panoMatrix_project(behind, pv, vp, win));
    EXPECT_GT(win[2], 1.0f);
}

TEST(Matrix, ProjectFailures)
{
    float m[16] = {};
    panoMatrix_identity(m, 0);
    m[15] = 0.0f;  // w = 0 for points at the origin
    const float origin[3] = {0, 0, 0};
    const int32_t vp[4] = {0, 0, 100, 100};
    // The 7s are markers: a failed projection must return before it writes the window position.
    float win[3] = {7, 7, 7};
    EXPECT_FALSE(panoMatrix_project(origin, m, vp, win));
    EXPECT_EQ(7.0f, win[0]);
    const float singular[16] = {};
    float obj[3];
    // Unprojecting needs the inverse of the matrix, and an all-zero one has none.
    EXPECT_FALSE(panoMatrix_unproject(win, singular, vp, obj));
}

TEST(Matrix, RotationAnchors)
{
    float m[16];
    panoMatrix_setRotate(m, 0, 90.0f, 0, 0, 1);
    // For a turn about z these must be exact zeros, whereas the sine and cosine entries below only
    // come close to their ideal values.
    for (int i : {2, 6, 8, 9}) EXPECT_EQ(0.0f, m[i]) << i;
    EXPECT_EQ(1.0f, m[10]);
    EXPECT_NEAR(1.0f, m[1], 1e-7);  // x goes to y
    EXPECT_NEAR(-1.0f, m[4], 1e-7);

    // Non-unit axes are normalised, also for the general formula.
    float src[16], a[16], b[16];
    // The bottom row is deliberately not 0, 0, 0, 1, so the source is a general matrix rather than
    // a rigid transform.
    for (int i = 0; i < 16; ++i) src[i] = static_cast<float>(i % 5) - 1.5f;
    panoMatrix_rotateInto(src, a, 33.0f, 0, 2, 0);
    panoMatrix_rotateInto(src, b, 33.0f, 0, 1, 0);
    expectMatrixNear(a, b, 1e-6f);
    // rotateInto may write over its source.
    float inPlace[16];
    memcpy(inPlace, src, sizeof(src));
    panoMatrix_rotateInto(inPlace, inPlace, 33.0f, 0, 1, 0);
    // Same input and angle as for b, so the results must be equal. A version that read elements it
    // had already overwritten would differ here.
    expectMatrixNear(b, inPlace, 0);

    // General axis: a turn about (1,1,1) by 120 degrees cycles the axes.
    panoMatrix_setRotate(m, 0, 120.0f, 1, 1, 1);
    EXPECT_NEAR(1.0f, at(m, 1, 0), 1e-6);  // x -> y
    EXPECT_NEAR(1.0f, at(m, 2, 1), 1e-6);  // y -> z
    EXPECT_NEAR(1.0f, at(m, 0, 2), 1e-6);  // z -> x

    // rotate = m x setRotate
    float base[16], r[16], expected[16];
    // Whole numbers from -5 to 5 in scrambled order, so that swapped rows or columns change the
    // result.
    for (int i = 0; i < 16; ++i) base[i] = static_cast<float>((i * 7) % 11) - 5.0f;
    panoMatrix_setRotate(r, 0, 40.0f, 0.2f, 0.5f, -1.0f);
    // The reference has to be computed first, because panoMatrix_rotate replaces base with its
    // result.
    naiveProduct(base, r, expected);
    panoMatrix_rotate(base, 0, 40.0f, 0.2f, 0.5f, -1.0f);
    expectMatrixNear(expected, base, 1e-4f);
}

TEST(Matrix, TranslateScaleTransform)
{
    float m[16];
    panoMatrix_setRotate(m, 0, 90.0f, 0, 1, 0);
    panoMatrix_translate(m, 0, 1, 2, 3);  // m x T: translate first, then rotate
    const float p[4] = {0, 0, 0, 1};
    float out[4];
    // The point is the origin with w = 1, so the output is simply the rotated translation.
    panoMatrix_transform(out, m, p);
    // Rotating (1, 2, 3) by 90 degrees about y gives (3, 2, -1).
    EXPECT_NEAR(3.0f, out[0], 1e-6);
    EXPECT_NEAR(2.0f, out[1], 1e-6);
    EXPECT_NEAR(-1.0f, out[2], 1e-6);
    EXPECT_EQ(1.0f, out[3]);

    float s[16];
    panoMatrix_identity(s, 0);
    panoMatrix_translate(s, 0, 5, 0, 0);
    // Scale also multiplies on the right, so the point is scaled before it is moved: 1 * 2 + 5 =
    // 7. The opposite order would give (1 + 5) * 2 = 12.
    panoMatrix_scale(s, 0, 2, 3, 4);
    const float q[4] = {1, 1, 1, 1};
    panoMatrix_transform(out, s, q);
    EXPECT_EQ(7.0f, out[0]);
    EXPECT_EQ(3.0f, out[1]);
    EXPECT_EQ(4.0f, out[2]);
}

TEST(Matrix, CameraEulerIsComposedTurns)
{
    // fromEuler(x, y, z) = Rz(-x) Ry... written out: turn about z by -x,
    // about x by -y, about y by -z (applied right to left).
    const float angles[3] = {0.3f, -0.7f, 1.1f};
    float m[16];
    // Marker value that reveals which elements fromEuler writes.
    for (float& f : m) f = 9.0f;
    panoMatrix_fromEuler(angles, m);
    float rz[16], rx[16], ry[16], t[16], expected[16];
    // The angles are in radians but setRotate takes degrees. Note the order: angles[0] turns about
    // z, angles[1] about x and angles[2] about y.
    panoMatrix_setRotate(rz, 0, -panoMatrix_toDegrees(angles[0]), 0, 0, 1);
    panoMatrix_setRotate(rx, 0, -panoMatrix_toDegrees(angles[1]), 1, 0, 0);
    panoMatrix_setRotate(ry, 0, -panoMatrix_toDegrees(angles[2]), 0, 1, 0);
    naiveProduct(rz, rx, t);
    naiveProduct(t, ry, expected);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(expected, r, c), at(m, r, c), 1e-6) << r << "," << c;
    EXPECT_EQ(1.0f, m[15]);
    // Translation and bottom row are not set by fromEuler, so a caller must initialise them before
    // using the matrix as a full 4x4.
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(9.0f, m[i]) << "element " << i << " must be left alone";

    // The degree form's anchors.
    float e[16];
    panoMatrix_setRotateEuler(e, 0, 0, 90, 0);
    // Here x goes to +z, the opposite sense to setRotate by 90 degrees about y, which takes x to
    // -z. The two are not interchangeable.
    EXPECT_NEAR(1.0f, e[2], 1e-6);
    EXPECT_NEAR(0.0f, e[0], 1e-6);
    EXPECT_NEAR(1.0f, e[5], 1e-6);
    EXPECT_EQ(1.0f, e[15]);
}

TEST(Matrix, PerspectiveFrustumLookAt)
{
    float p[16];
    panoMatrix_perspective(p, 0, 90.0f, 2.0f, 1.0f, 3.0f);
    // cot(45 degrees) = 1, divided by the aspect 2 gives 0.5. The depth terms are -(3 + 1) / (3 -
    // 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    EXPECT_NEAR(0.5f, p[0], 1e-6);
    EXPECT_NEAR(1.0f, p[5], 1e-6);
    EXPECT_FLOAT_EQ(-2.0f, p[10]);
    EXPECT_EQ(-1.0f, p[11]);
    EXPECT_FLOAT_EQ(-3.0f, p[14]);
    EXPECT_EQ(0.0f, p[15]);

    float f[16];
    for (float& x : f) x = 5.0f;
    panoMatrix_frustum(f, 0, -1, 1, -1, 1, 0.0f, 10.0f);
    for (float x : f) EXPECT_EQ(5.0f, x);  // near 0: untouched
    // The same view volume as the perspective above, given by its edges: 2 * 1 / 4 = 0.5 and 2 * 1
    // / 2 = 1.
    panoMatrix_frustum(f, 0, -2, 2, -1, 1, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(0.5f, f[0]);
    EXPECT_FLOAT_EQ(1.0f, f[5]);
    EXPECT_FLOAT_EQ(-2.0f, f[10]);
    EXPECT_FLOAT_EQ(-3.0f, f[14]);

    float v[16], id[16];
    panoMatrix_lookAt(v, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0);
    panoMatrix_identity(id, 0);
    expectMatrixNear(id, v, 1e-7f);
    // Looking straight down -z needs no rotation, which leaves a translation by minus the eye
    // position.
    panoMatrix_lookAt(v, 0, 1, 2, 3, 1, 2, 2, 0, 1, 0);
    EXPECT_NEAR(-1.0f, v[12], 1e-6);
    EXPECT_NEAR(-2.0f, v[13], 1e-6);
    EXPECT_NEAR(-3.0f, v[14], 1e-6);
}

TEST(Matrix, AngleConversions)
{
    float a[2];
    const float negZ[3] = {0, 0, -1};
    panoMatrix_vectorToAngles(negZ, a);
    // Longitude runs from +x towards +z over 0 to 2 pi, so -z lies at three quarters of a turn.
    // The second angle is measured down from +y.
    EXPECT_NEAR(3 * M_PI / 2, a[0], 1e-6);
    EXPECT_NEAR(M_PI / 2, a[1], 1e-6);
    const float posX[3] = {1, 0, 0};
    panoMatrix_vectorToAngles(posX, a);
    EXPECT_NEAR(0.0, a[0], 1e-7);
    EXPECT_NEAR(M_PI / 2, a[1], 1e-6);
    // Poles keep finite angles.
    const float up[3] = {0, 1, 0};
    panoMatrix_vectorToAngles(up, a);
    // x and z are both 0 at a pole, so the longitude has no meaningful value there and only has to
    // be a usable number.
    EXPECT_TRUE(std::isfinite(a[0]));
    EXPECT_NEAR(0.0, a[1], 1e-7);

    // anglesToVector takes a latitude, vectorToAngles answers a colatitude.
    const float in[2] = {2.0f, 0.4f};
    float v[3];
    panoMatrix_anglesToVector(in, v);
    EXPECT_NEAR(cos(2.0) * cos(0.4), v[0], 1e-6);
    EXPECT_NEAR(sin(0.4), v[1], 1e-6);
    EXPECT_NEAR(sin(2.0) * cos(0.4), v[2], 1e-6);
    EXPECT_NEAR(1.0f, panoMatrix_length(v[0], v[1], v[2]), 1e-6);
    panoMatrix_vectorToAngles(v, a);
    EXPECT_NEAR(2.0, a[0], 1e-5);
    // The round trip does not return the second input: latitude 0.4 comes back as pi / 2 - 0.4,
    // about 1.171.
    EXPECT_NEAR(M_PI / 2 - 0.4, a[1], 1e-5);
    const float back[2] = {5.0f, -1.0f};
    panoMatrix_anglesToVector(back, v);
    panoMatrix_vectorToAngles(v, a);
    EXPECT_NEAR(5.0, a[0], 1e-5);  // z < 0: 2 pi - acos
    EXPECT_NEAR(M_PI / 2 + 1.0, a[1], 1e-5);

    const float uv[2] = {0.25f, 1.0f};
    float deg[2];
    panoMatrix_uvToDegrees(uv, deg);
    // Fits a centred mapping: (0.25 - 0.5) * 360 = -90 and (1 - 0.5) * 180 = 90.
    EXPECT_FLOAT_EQ(-90.0f, deg[0]);
    EXPECT_FLOAT_EQ(90.0f, deg[1]);
    EXPECT_NEAR(M_PI, panoMatrix_toRadians(180.0f), 1e-6);
    EXPECT_NEAR(90.0f, panoMatrix_toDegrees(static_cast<float>(M_PI / 2)), 1e-5);
    EXPECT_FLOAT_EQ(5.0f, panoMatrix_length(3, 0, 4));
}
