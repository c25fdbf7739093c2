// Screen and sphere mapping of the render object: window positions of the
// last drawn frame to yaw and pitch and back, for the whole view and for
// each eye of a side-by-side view.
#include <string.h>

#include "render/panoMatrix.h"
#include "render/panoRenderMotion.h"

namespace {

using kvmotion::kPi;

// Converts between window positions and sphere directions using the matrices and viewport stored
// in the model. Both directions first build the same window camera, for the full view or one eye's
// half, then unproject or project through it. Callers count y from the top while the matrix
// helpers count it from the bottom, so each direction flips it. This value marks a sphere point
// that has no place on screen.
const float kOutside = -2147483648.0f;

// Window coordinates of one camera: viewport and projection x camera with
// the eye offsets (elements 13 and 14) negated.
enum Eye { kFull, kLeft, kRight };

// Use viewport and m only after a true result; a failed call may have filled part of the viewport.
bool windowCamera(const panoRender* render, Eye eye, int32_t viewport[4], float m[16])
{
    if (!render || !render->model)
        return false;
    const panoRenderModel* model = render->model;
    const int w = model->viewPortWidth, h = model->viewPortHeight;
    const float* camera = model->viewMatrix;
    viewport[0] = 0;
    viewport[1] = 0;
    viewport[2] = w;
    viewport[3] = h;
    if (eye == kLeft) {
        // Integer halves keep both eyes the same size: a width of 1921 gives 960 each, and the
        // last column belongs to neither.
        viewport[2] = w / 2;
        camera = model->leftEyeViewMatrix;
    } else if (eye == kRight) {
        viewport[0] = w / 2;
        viewport[2] = w / 2;
        camera = model->rightEyeViewMatrix;
    }
    // A window one pixel wide passes as a full view but fails for an eye, whose half is 0.
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return false;
    float k[16];
    // The offsets are negated in a copy, so the model's own camera stays intact.
    memcpy(k, camera, sizeof(k));
    k[13] = -k[13];
    k[14] = -k[14];
    panoMatrix_multiply(m, 0, model->projectionMatrix, 0, k, 0);
    return true;
}

void screenToSphere(panoRender* render, Eye eye, float x, float y, float out[2])
{
    int32_t vp[4];
    float m[16];
    if (!out || !windowCamera(render, eye, vp, m))
        return;
    // With a height of 1080, y 0 becomes 1079. Depth 0.7 picks a point on the pixel's ray between
    // the near plane at 0 and the far plane at 1.
    const float win[3] = {x, static_cast<float>(vp[3]) - 1.0f - y, 0.7f};
    float p[3] = {0.0f, 0.0f, 0.0f};
    panoMatrix_unproject(win, m, vp, p);
    panoMatrix_vectorToAngles(p, out);
}

void sphereToScreen(panoRender* render, Eye eye, float yawDeg, float pitchDeg, int marginX, int marginY,
                    float out[2])
{
    if (!out)
        return;
    // Set first, so that each later early return already reports the point as outside.
    out[0] = kOutside;
    out[1] = kOutside;
    int32_t vp[4];
    float m[16];
    // This must precede the row lookup, as it rules out a null render or model.
    if (!windowCamera(render, eye, vp, m))
        return;
    // A flat view shows no direction of the sphere.
    if (kvmotion::currentRow(render).flat())
        return;
    // Yaw is shifted by a quarter turn: 0 degrees becomes pi/2 and 90 becomes pi.
    const float angles[2] = {
        static_cast<float>(static_cast<double>(yawDeg) * kPi / 180.0 + kPi / 2.0),
        static_cast<float>(static_cast<double>(pitchDeg) * kPi / 180.0),
    };
    float v[3];
    panoMatrix_anglesToVector(angles, v);
    float win[3];
    if (!panoMatrix_project(v, m, vp, win))
        return;
    // Measured from the viewport's own origin, so the right eye's half
    // passes as a whole.
    const float left = static_cast<float>(vp[0]), bottom = static_cast<float>(vp[1]);
    // For the right eye of a 1920 window, a marginX of 20 accepts x from 940 to 1940.
    const bool inside = win[1] >= bottom - static_cast<float>(marginY) &&
                        win[0] >= left - static_cast<float>(marginX) &&
                        win[0] <= left + static_cast<float>(vp[2]) + static_cast<float>(marginX) &&
                        win[1] <= bottom + static_cast<float>(vp[3]) + static_cast<float>(marginY) &&
                        win[2] >= 1.0f && win[2] < 2.0f;
    if (!inside)
        return;
    out[0] = win[0];
    // Margins can put the result beyond the window: at height 1080, a bottom-based y of -5 returns
    // 1084.
    out[1] = static_cast<float>(vp[3]) - 1.0f - win[1];
}

}  // namespace

extern "C" {

void panoRender_screenToSphere(panoRender* render, float x, float y, float out[2])
{
    screenToSphere(render, kFull, x, y, out);
}

void panoRender_screenToSphereLeftEye(panoRender* render, float x, float y, float out[2])
{
    screenToSphere(render, kLeft, x, y, out);
}

// x still counts from the whole window's left edge, so at width 1920 this eye covers 960 to 1919.
void panoRender_screenToSphereRightEye(panoRender* render, float x, float y, float out[2])
{
    screenToSphere(render, kRight, x, y, out);
}

void panoRender_sphereToScreen(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                               float out[2])
{
    sphereToScreen(render, kFull, yawDeg, pitchDeg, marginX, marginY, out);
}

// A positive marginX can accept points that lie in the right eye's half.
void panoRender_sphereToScreenLeftEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                      float out[2])
{
    sphereToScreen(render, kLeft, yawDeg, pitchDeg, marginX, marginY, out);
}

void panoRender_sphereToScreenRightEye(panoRender* render, float yawDeg, float pitchDeg, int marginX, int marginY,
                                       float out[2])
{
    sphereToScreen(render, kRight, yawDeg, pitchDeg, marginX, marginY, out);
}

}  // extern "C"
