// 4 x 4 column-major float matrices (element (r, c) at 4c + r, translation
// at 12-14), the camera's Euler rotation, window projection/unprojection
// and sphere angle conversions. Stateless and re-entrant.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// result = lhs x rhs. result must not share storage with lhs.
void panoMatrix_multiply(float* result, int resultOffset, const float* lhs, int lhsOffset,
                         const float* rhs, int rhsOffset);
void panoMatrix_identity(float* m, int offset);
// m = m x T(x, y, z), in place.
void panoMatrix_translate(float* m, int offset, float x, float y, float z);
// m = m x S(x, y, z), in place.
void panoMatrix_scale(float* m, int offset, float x, float y, float z);
// m = rotation of angleDeg about the axis.
void panoMatrix_setRotate(float* m, int offset, float angleDeg, float x, float y, float z);
// m = m x rotation, in place.
void panoMatrix_rotate(float* m, int offset, float angleDeg, float x, float y, float z);
// dst = src x rotation (dst may be src).
void panoMatrix_rotateInto(const float* src, float* dst, float angleDeg, float x, float y, float z);
void panoMatrix_setRotateEuler(float* m, int offset, float xDeg, float yDeg, float zDeg);
// Camera rotation from (x, pitch y, yaw z) in radians; elements 3, 7,
// 11-14 are left as they are.
void panoMatrix_fromEuler(const float angles[3], float* m);
void panoMatrix_perspective(float* m, int offset, float fovyDeg, float aspect, float zNear, float zFar);
void panoMatrix_frustum(float* m, int offset, float left, float right, float bottom, float top,
                        float zNear, float zFar);
void panoMatrix_lookAt(float* m, int offset, float eyeX, float eyeY, float eyeZ, float centerX,
                       float centerY, float centerZ, float upX, float upY, float upZ);
// out = m x in (out must not be in).
void panoMatrix_transform(float out[4], const float* m, const float in[4]);
// false when m is singular (out then unspecified).
bool panoMatrix_invert(const float* m, float* out);
bool panoMatrix_project(const float obj[3], const float* m, const int32_t viewport[4], float win[3]);
bool panoMatrix_unproject(const float win[3], const float* m, const int32_t viewport[4], float obj[3]);
// (longitude a0, latitude a1) -> (cos a0 cos a1, sin a1, sin a0 cos a1).
void panoMatrix_anglesToVector(const float angles[2], float v[3]);
// v -> (longitude in [0, 2 pi), colatitude in (0, pi)).
void panoMatrix_vectorToAngles(const float v[3], float angles[2]);
void panoMatrix_uvToDegrees(const float uv[2], float out[2]);
float panoMatrix_length(float x, float y, float z);
float panoMatrix_toRadians(float degrees);
float panoMatrix_toDegrees(float radians);

#ifdef __cplusplus
}
#endif
