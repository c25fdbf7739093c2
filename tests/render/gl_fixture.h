// GL test fixture: one hidden GLFW window per test process with a
// compatibility-profile context, GLEW initialised, and RGBA8 framebuffer
// objects as draw targets. Tests skip cleanly when no display is present.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvgl {

// Makes the shared context current (created on first use). False with a
// reason when no GL context can be made (no display).
bool ensureContext(std::string* why = nullptr);

// An RGBA8 colour target of a fixed size.
class Framebuffer {
public:
    Framebuffer(int width, int height);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    GLuint id() const { return fbo_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool complete() const { return complete_; }
    void bind() const;
    // Reads the whole target; rows are stored top row first.
    void read(std::vector<uint8_t>* rgba) const;

private:
    GLuint fbo_ = 0;
    GLuint texture_ = 0;
    int width_;
    int height_;
    bool complete_ = false;
};

// Pixel of a picture read with Framebuffer::read (x from the left, y from the top).
struct Rgba {
    uint8_t r, g, b, a;
};
inline Rgba pixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return Rgba{p[0], p[1], p[2], p[3]};
}

// Base of GL tests: skips when no context can be made, checks for GL errors
// after each test.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace kvgl

#define KV_REQUIRE_GL()                                   \
    do {                                                  \
        std::string kvWhy;                                \
        if (!kvgl::ensureContext(&kvWhy))                 \
            KV_SKIP_MISSING("no GL context: " << kvWhy); \
    } while (0)
