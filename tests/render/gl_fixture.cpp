/*
 * Creates one hidden window with a GL context on first demand and shares it among the tests of the
 * process. The outcome of that single attempt, window or error text, stays in file-level
 * variables, so later calls just make the context current or repeat the reason. Framebuffer calls
 * GL directly and therefore needs a successful ensureContext first. GlTest makes that call before
 * each test and checks the GL error state afterwards.
 */
#include "tests/render/gl_fixture.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>

namespace kvgl {

namespace {

GLFWwindow* g_window = nullptr;
// Set before the attempt, so a failed set-up is not repeated for each test.
bool g_tried = false;
std::string g_error;

void onGlfwError(int code, const char* text)
{
    g_error = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}

}  // namespace

bool ensureContext(std::string* why)
{
    if (!g_tried) {
        g_tried = true;
        // Installed before glfwInit so that a failure there already leaves its text in g_error.
        glfwSetErrorCallback(onGlfwError);
        if (!glfwInit()) {
            if (g_error.empty())
                g_error = "glfwInit failed";
        } else {
            // The context lives until the process ends: unloading the driver
            // before the leak check would hide whose memory is still held.
            glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
            // A 2.1 request gives a compatibility context, never a core one.
            glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
            glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
            glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
            g_window = glfwCreateWindow(200, 100, "kv-gl-test", nullptr, nullptr);
            if (g_window) {
                glfwMakeContextCurrent(g_window);
                // Makes GLEW load entry points even when the driver does not list their extension.
                glewExperimental = GL_TRUE;
                const GLenum err = glewInit();
                // GLEW reports a missing GLX display when the context does not come from GLX, as
                // on Wayland. The GL functions are loaded by then, so this result is accepted.
                if (err != GLEW_OK && err != GLEW_ERROR_NO_GLX_DISPLAY) {
                    g_error = "glewInit failed";
                    glfwDestroyWindow(g_window);
                    g_window = nullptr;
                }
                // Errors raised during loading would otherwise stay queued for the next caller
                // that checks.
                while (glGetError() != GL_NO_ERROR) {
                }
            } else if (g_error.empty()) {
                g_error = "no window";
            }
        }
    }
    if (g_window)
        glfwMakeContextCurrent(g_window);
    if (!g_window && why)
        *why = g_error;
    return g_window != nullptr;
}

Framebuffer::Framebuffer(int width, int height) : width_(width), height_(height)
{
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // The default minifying filter needs mipmaps, and this texture has only level 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Framebuffer::~Framebuffer()
{
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &texture_);
}

void Framebuffer::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void Framebuffer::read(std::vector<uint8_t>* rgba) const
{
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> bottomUp(row * height_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // Row starts are then not padded, matching the row size computed above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    rgba->resize(bottomUp.size());
    // GL returns the bottom row first. With height 100, output row 0 is copied from row 99.
    for (int y = 0; y < height_; ++y)
        std::copy_n(&bottomUp[(height_ - 1 - y) * row], row, &(*rgba)[y * row]);
}

void GlTest::SetUp()
{
    std::string why;
    if (!ensureContext(&why))
        KV_SKIP_MISSING("no GL context: " << why);
    // Clears leftovers so that TearDown reports only errors of this test.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void GlTest::TearDown()
{
    // TearDown also runs after a skipped SetUp, when there is no context to query.
    if (!g_window)
        return;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "GL error left by the test";
}

}  // namespace kvgl
