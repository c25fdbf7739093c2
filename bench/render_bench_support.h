// What the render benchmarks share: the test picture, the GL target, the
// render set-up of the measured case (equirectangular 3840 x 1920 I420 ->
// 1920 x 1080 perspective view) and one child process per thread count.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/panoRenderContext.h"

namespace renderbench {

// Width and height are even, so the I420 chroma planes are exactly half of each: 1920 x 960.
constexpr int kSrcW = 3840, kSrcH = 1920;
constexpr int kDstW = 1920, kDstH = 1080;
constexpr double kVerticalFov = 65.0;
// Draws made before timing starts, so one-off costs stay out of the median. The timing loops count
// from -kWarmUp: 60 frames mean 65 draws, of which the last 60 are recorded.
constexpr int kWarmUp = 5;

// Planes are packed without row padding, so each line size equals the plane width. `y` holds
// 7372800 bytes, `u` and `v` 1843200 each.
struct Frame {
    std::vector<uint8_t> y, u, v;
};

// A picture with detail everywhere: a grid over smooth gradients.
inline Frame makeFrame()
{
    Frame f;
    f.y.resize(static_cast<size_t>(kSrcW) * kSrcH);
    f.u.resize(static_cast<size_t>(kSrcW / 2) * (kSrcH / 2));
    f.v.resize(f.u.size());
    for (int y = 0; y < kSrcH; ++y) {
        for (int x = 0; x < kSrcW; ++x) {
            // Grid lines are 3 pixels wide and 120 apart, at luma 235; between them the gradient
            // runs from 16 to 215. Pixel (10, 10) is off the grid and gets 16 + 20 = 36.
            const bool line = (x % 120) < 3 || (y % 120) < 3;
            f.y[static_cast<size_t>(y) * kSrcW + x] = line ? 235 : static_cast<uint8_t>(16 + (x + y) % 200);
        }
    }
    for (int y = 0; y < kSrcH / 2; ++y) {
        for (int x = 0; x < kSrcW / 2; ++x) {
            // Runs from 16 at the left edge to 239 at the right one; the line below does the same
            // from top to bottom.
            f.u[static_cast<size_t>(y) * (kSrcW / 2) + x] = static_cast<uint8_t>(16 + (x * 224) / (kSrcW / 2));
            f.v[static_cast<size_t>(y) * (kSrcW / 2) + x] = static_cast<uint8_t>(16 + (y * 224) / (kSrcH / 2));
        }
    }
    return f;
}

// Takes a copy because it sorts. An even count averages the middle two, so 4, 1, 3, 2 gives 2.5;
// an empty list gives 0.
inline double medianMs(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A hidden window's context drawing into a 1920 x 1080 RGBA texture.
struct GlTarget {
    GLFWwindow* window = nullptr;
    GLuint fbo = 0, colour = 0;
};

// On failure it has already undone its own GLFW set-up, so closeGl() is for the successful case
// only. On success the context is current and the framebuffer is bound.
inline bool openGl(GlTarget* t, const char* program)
{
    if (!glfwInit()) {
        std::fprintf(stderr, "%s: no display for a GL context\n", program);
        return false;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    t->window = glfwCreateWindow(200, 100, program, nullptr, nullptr);
    if (!t->window) {
        std::fprintf(stderr, "%s: cannot create a GL context\n", program);
        glfwTerminate();
        return false;
    }
    glfwMakeContextCurrent(t->window);
    glewExperimental = GL_TRUE;
    glewInit();
    // Clears errors left by the start-up. timeOurs() judges its run by glGetError(), so an old
    // error would count as a failed measurement.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &t->colour);
    glBindTexture(GL_TEXTURE_2D, t->colour);
    // The null pointer only reserves storage. Drawing goes into this texture, so the small size of
    // the hidden window does not matter.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kDstW, kDstH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &t->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->colour, 0);
    return true;
}

inline void closeGl(GlTarget* t)
{
    // The GL objects go first, while their context still exists; destroying the window takes the
    // context with it.
    glDeleteFramebuffers(1, &t->fbo);
    glDeleteTextures(1, &t->colour);
    glfwDestroyWindow(t->window);
    glfwTerminate();
}

// The measured case: the frame as one I420 input of the equirectangular
// model, view mode 1 into `fbo`.
inline void fillSetup(panoRenderSetupParam* setup, panoRenderViewParam* view, panoRenderPlaneTable* table,
                      const Frame& frame, GLuint fbo, bool offscreen)
{
    // Clears everything first, so any field not set below is zero.
    std::memset(setup, 0, sizeof(*setup));
    setup->rendererKind = 2;
    setup->deviceModel = MODEL_DEVICE_SPHERE;
    setup->sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
    setup->inputs[0].width = kSrcW;
    setup->inputs[0].height = kSrcH;
    setup->inputs[0].lineSize[0] = kSrcW;
    setup->inputs[0].lineSize[1] = kSrcW / 2;
    setup->inputs[0].lineSize[2] = kSrcW / 2;
    setup->inputs[0].pixelFormat = RENDER_PIXEL_FORMAT_I420;
    setup->textureRects[0] = panoRenderRect{0.0f, 0.0f, 1.0f, 1.0f};
    setup->inputCount = 1;
    setup->textureWidths[0] = kSrcW;
    setup->textureHeights[0] = kSrcH;
    setup->offscreenOutput = offscreen ? 1 : 0;
    setup->noFade = 1;

    std::memset(view, 0, sizeof(*view));
    view->returnFramebuffer = fbo;
    panoRenderViewParam_setDefaults(view, VIEW_MODE_PERS, 0);

    std::memset(table, 0, sizeof(*table));
    // The table borrows the frame's memory, so the frame must outlive every draw that uses the
    // table. The casts are there only because the table's pointers are not const.
    table->planes[0][0] = const_cast<uint8_t*>(frame.y.data());
    table->planes[0][1] = const_cast<uint8_t*>(frame.u.data());
    table->planes[0][2] = const_cast<uint8_t*>(frame.v.data());
}

// One draw of the context into `fbo` at the view size, ended by glFinish.
inline void drawFrame(panoRenderContext* ctx, const panoRenderPlaneTable* table, GLuint fbo, bool newFrame)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    panoRenderContext_setFramebuffer(ctx, fbo);
    panoRenderContext_setViewport(ctx, kDstW, kDstH);
    panoRenderContext_draw(ctx, table, newFrame);
    // GL may queue commands and return early; waiting here makes the caller's clock cover the
    // finished drawing.
    glFinish();
}

// Parses "1,3" into thread counts (1-64); false on anything else.
inline bool parseThreadCounts(const char* text, std::vector<int>* out)
{
    // Empties the list first, so the caller's defaults are gone even when parsing fails.
    out->clear();
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < 1 || n > 64)
            return false;
        out->push_back(static_cast<int>(n));
        // Steps over one comma. For "1,3" the first pass stores 1 and moves to "3", the second
        // stores 3 and stops at the end. Any other leftover character makes the next strtol fail.
        p = *end == ',' ? end + 1 : end;
    }
    return !out->empty();
}

// Runs `run(threads)` in a child process per thread count, since the
// software renderer reads LP_NUM_THREADS once; non-zero when any failed.
template <typename Run>
int forEachThreadCount(const std::vector<int>& threadCounts, const char* program, Run run)
{
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    int status = 0;
    for (int threads : threadCounts) {
        const std::string value = std::to_string(threads);
        // Set before the fork so that the child inherits it. `run` has to open its GL context
        // itself, in the child, for the value to count.
        setenv("LP_NUM_THREADS", value.c_str(), 1);
        const pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "%s: fork failed\n", program);
            return 1;
        }
        if (pid == 0)
            _exit(run(threads));
        int child = 0;
        // Waiting here keeps the runs one after another, so they do not compete for the processor.
        // A child that ends by a signal counts as failed too, and the remaining counts still run.
        if (waitpid(pid, &child, 0) < 0 || !WIFEXITED(child) || WEXITSTATUS(child) != 0)
            status = 1;
    }
    return status;
}

}  // namespace renderbench
