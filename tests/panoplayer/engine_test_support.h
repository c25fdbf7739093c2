// Shared pieces of the engine tests: a queue with a hand-driven clock, a
// canvas that records what it would draw, and small picture files.
#pragma once

#include "panoplayer/View.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvengine {

// A task queue whose clock the test moves; sphereToScreen answers a fixed point.
class ManualContext : public KavoPanoPlayer::GLSurfaceRender {
public:
    ManualContext() { setClock([this] { return clockMs; }); }
    void sphereToScreen(float yaw, float pitch, int marginX, int marginY, float* out) override
    {
        lastSphere[0] = yaw, lastSphere[1] = pitch, lastMargins[0] = marginX, lastMargins[1] = marginY;
        out[0] = screenPoint[0];
        out[1] = screenPoint[1];
    }
    void onSurfaceCreated() override {}
    void frame() { onDrawFrame(); }

    int64_t clockMs = 1000000;
    float screenPoint[2] = {0, 0};
    float lastSphere[2] = {0, 0};
    int lastMargins[2] = {0, 0};
};

struct DrawCall {
    bool bitmap;
    float quad[8];
    float centre[2];
    float rotation[3];
    const uint8_t* pixels;
    int width, height;
};

class RecordingCanvas : public KavoPanoPlayer::Canvas {
public:
    std::vector<DrawCall> calls;

protected:
    void drawerBitmap(const float* quad, float cx, float cy, float rx, float ry, float rz, const uint8_t* rgba, int w,
                      int h) override
    {
        DrawCall c{true, {}, {cx, cy}, {rx, ry, rz}, rgba, w, h};
        std::copy(quad, quad + 8, c.quad);
        calls.push_back(c);
    }
    void drawerRect(const float* quad, const float*) override
    {
        DrawCall c{false, {}, {0, 0}, {0, 0, 0}, nullptr, 0, 0};
        std::copy(quad, quad + 8, c.quad);
        calls.push_back(c);
    }
};

// Writes a binary PPM of one colour.
inline bool writeSolidPpm(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x)
        row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    for (int y = 0; y < h; ++y)
        std::fwrite(row.data(), 1, row.size(), f);
    return std::fclose(f) == 0;
}

}  // namespace kvengine
