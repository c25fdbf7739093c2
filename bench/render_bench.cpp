// Milliseconds per frame of uploading, converting and drawing a 3840 x 1920
// I420 equirectangular frame into a 1920 x 1080 target, in view modes 1 and
// 6, with and without the offscreen output. Each frame ends with glFinish
// inside the timing; the figure is the median of many frames.
//
//   render_bench [--frames N] [--dump-frame file.yuv]
//
// --dump-frame writes the frame (raw yuv420p) so that other tools can be timed
// on the same picture.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panoRenderContext.h"

namespace {

constexpr int kSrcW = 3840, kSrcH = 1920;
constexpr int kDstW = 1920, kDstH = 1080;

struct Frame {
    std::vector<uint8_t> y, u, v;
};

// A picture with detail everywhere: a grid over smooth gradients.
Frame makeFrame()
{
    Frame f;
    f.y.resize(static_cast<size_t>(kSrcW) * kSrcH);
    f.u.resize(static_cast<size_t>(kSrcW / 2) * (kSrcH / 2));
    f.v.resize(f.u.size());
    for (int y = 0; y < kSrcH; ++y) {
        for (int x = 0; x < kSrcW; ++x) {
            const bool line = (x % 120) < 3 || (y % 120) < 3;
            f.y[static_cast<size_t>(y) * kSrcW + x] = line ? 235 : static_cast<uint8_t>(16 + (x + y) % 200);
        }
    }
    for (int y = 0; y < kSrcH / 2; ++y) {
        for (int x = 0; x < kSrcW / 2; ++x) {
            f.u[static_cast<size_t>(y) * (kSrcW / 2) + x] = static_cast<uint8_t>(16 + (x * 224) / (kSrcW / 2));
            f.v[static_cast<size_t>(y) * (kSrcW / 2) + x] = static_cast<uint8_t>(16 + (y * 224) / (kSrcH / 2));
        }
    }
    return f;
}

double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool runCase(const Frame& frame, GLuint fbo, int mode, bool offscreen, int frames, double* ms)
{
    panoRenderSetupParam setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.rendererKind = 2;
    setup.deviceModel = MODEL_DEVICE_SPHERE;
    setup.sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
    setup.inputs[0].width = kSrcW;
    setup.inputs[0].height = kSrcH;
    setup.inputs[0].lineSize[0] = kSrcW;
    setup.inputs[0].lineSize[1] = kSrcW / 2;
    setup.inputs[0].lineSize[2] = kSrcW / 2;
    setup.inputs[0].pixelFormat = RENDER_PIXEL_FORMAT_I420;
    setup.textureRects[0] = panoRenderRect{0.0f, 0.0f, 1.0f, 1.0f};
    setup.inputCount = 1;
    setup.textureWidths[0] = kSrcW;
    setup.textureHeights[0] = kSrcH;
    setup.offscreenOutput = offscreen ? 1 : 0;
    setup.noFade = 1;

    panoRenderViewParam view;
    std::memset(&view, 0, sizeof(view));
    view.returnFramebuffer = fbo;
    panoRenderViewParam_setDefaults(&view, mode, 0);

    panoRenderPlaneTable table;
    std::memset(&table, 0, sizeof(table));
    table.planes[0][0] = const_cast<uint8_t*>(frame.y.data());
    table.planes[0][1] = const_cast<uint8_t*>(frame.u.data());
    table.planes[0][2] = const_cast<uint8_t*>(frame.v.data());

    panoRenderContext* ctx = panoRenderContext_create();
    if (!ctx || !panoRenderContext_setup(ctx, &setup, &view)) {
        panoRenderContext_free(ctx);
        return false;
    }
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    for (int i = -5; i < frames; ++i) {  // five frames of warm-up
        const auto t0 = std::chrono::steady_clock::now();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        panoRenderContext_setFramebuffer(ctx, fbo);
        panoRenderContext_setViewport(ctx, kDstW, kDstH);
        panoRenderContext_draw(ctx, &table, true);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        if (i >= 0)
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    panoRenderContext_free(ctx);
    *ms = medianMs(times);
    return glGetError() == GL_NO_ERROR;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 60;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dump-frame" && i + 1 < argc) {
            dump = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--dump-frame file.yuv]\n", argv[0]);
            return 2;
        }
    }
    const Frame frame = makeFrame();
    if (!dump.empty()) {
        FILE* f = std::fopen(dump.c_str(), "wb");
        if (!f || std::fwrite(frame.y.data(), 1, frame.y.size(), f) != frame.y.size() ||
            std::fwrite(frame.u.data(), 1, frame.u.size(), f) != frame.u.size() ||
            std::fwrite(frame.v.data(), 1, frame.v.size(), f) != frame.v.size()) {
            std::fprintf(stderr, "render_bench: cannot write %s\n", dump.c_str());
            if (f)
                std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }

    if (!glfwInit()) {
        std::fprintf(stderr, "render_bench: no display for a GL context\n");
        return 1;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(200, 100, "render_bench", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "render_bench: cannot create a GL context\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    glewInit();
    while (glGetError() != GL_NO_ERROR) {
    }

    GLuint fbo = 0, colour = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kDstW, kDstH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);

    std::printf("render_bench: %dx%d I420 equirectangular -> %dx%d RGBA, median of %d frames, "
                "upload + conversion + draw + glFinish\n",
                kSrcW, kSrcH, kDstW, kDstH, frames);
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    int status = 0;
    for (int offscreen = 0; offscreen < 2; ++offscreen) {
        for (int mode : {VIEW_MODE_PERS, VIEW_MODE_ORIGINAL_ZOOM}) {
            double ms = 0;
            if (!runCase(frame, fbo, mode, offscreen != 0, frames, &ms)) {
                std::printf("mode %d offscreen %s: failed\n", mode, offscreen ? "on" : "off");
                status = 1;
                continue;
            }
            std::printf("mode %d offscreen %s: %.2f ms/frame\n", mode, offscreen ? "on" : "off", ms);
        }
    }
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &colour);
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
