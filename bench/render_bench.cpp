// New-frame cost of the render library beside FFmpeg's v360 filter doing the
// same projection (equirectangular 3840 x 1920 I420 -> flat 1920 x 1080, 65
// degrees vertical field of view, bilinear), both with the same number of
// threads: LP_NUM_THREADS for the software renderer, the filter graph's
// thread count (what -filter_threads sets) for v360. Each count runs in its
// own process, since the software renderer reads LP_NUM_THREADS once.
// Figures are medians of per-frame times; ours ends each frame with glFinish.
// Also: the redraw without a new frame, offscreen output off and on, and the
// new frame with the offscreen output on.
//
//   render_bench [--frames N] [--threads N[,N...]] [--dump-frame file.yuv]
//
// --dump-frame writes the frame (raw yuv420p) so that other tools can be timed
// on the same picture.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <sys/wait.h>
#include <unistd.h>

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
constexpr double kVerticalFov = 65.0;
constexpr int kWarmUp = 5;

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
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// ---- ours -------------------------------------------------------------------

struct GlTarget {
    GLFWwindow* window = nullptr;
    GLuint fbo = 0, colour = 0;
};

bool openGl(GlTarget* t)
{
    if (!glfwInit()) {
        std::fprintf(stderr, "render_bench: no display for a GL context\n");
        return false;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    t->window = glfwCreateWindow(200, 100, "render_bench", nullptr, nullptr);
    if (!t->window) {
        std::fprintf(stderr, "render_bench: cannot create a GL context\n");
        glfwTerminate();
        return false;
    }
    glfwMakeContextCurrent(t->window);
    glewExperimental = GL_TRUE;
    glewInit();
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &t->colour);
    glBindTexture(GL_TEXTURE_2D, t->colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kDstW, kDstH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &t->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->colour, 0);
    return true;
}

void closeGl(GlTarget* t)
{
    glDeleteFramebuffers(1, &t->fbo);
    glDeleteTextures(1, &t->colour);
    glfwDestroyWindow(t->window);
    glfwTerminate();
}

// Median ms of one draw in view mode 1: with a new frame each time, or the
// redraw of the frame already uploaded (the view turns a little each time,
// as it does while the user drags).
bool timeOurs(const Frame& frame, GLuint fbo, bool offscreen, bool newFrame, int frames, double* ms)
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
    panoRenderViewParam_setDefaults(&view, VIEW_MODE_PERS, 0);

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
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    panoRenderContext_setFramebuffer(ctx, fbo);
    panoRenderContext_setViewport(ctx, kDstW, kDstH);
    panoRenderContext_draw(ctx, &table, true);  // the frame a redraw shows
    glFinish();
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    for (int i = -kWarmUp; i < frames; ++i) {
        if (!newFrame)
            panoRenderContext_setView(ctx, 65.0f, 0.5f * static_cast<float>(i + kWarmUp), 0.0f, 0.1f, 0.0f);
        const auto t0 = Clock::now();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        panoRenderContext_setFramebuffer(ctx, fbo);
        panoRenderContext_setViewport(ctx, kDstW, kDstH);
        panoRenderContext_draw(ctx, &table, newFrame);
        glFinish();
        if (i >= 0)
            times.push_back(msSince(t0));
    }
    panoRenderContext_free(ctx);
    *ms = medianMs(times);
    return glGetError() == GL_NO_ERROR;
}

// ---- v360 -------------------------------------------------------------------

double horizontalFov()
{
    const double pi = std::acos(-1.0);
    const double t = std::tan(kVerticalFov * pi / 360.0);
    return 2.0 * std::atan2(t * kDstW / kDstH, 1.0) * 180.0 / pi;
}

// Median ms of pushing the frame through buffer -> v360 -> buffersink with
// `threads` filter threads; false when the filter cannot be built.
bool timeV360(const Frame& frame, int threads, int frames, double* ms)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    bool ok = graph && in && out;
    AVFilterContext *src = nullptr, *v360 = nullptr, *sink = nullptr;
    if (ok) {
        graph->nb_threads = threads;
        char args[256], v360Args[256];
        std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=yuv420p:time_base=1/25:pixel_aspect=1/1", kSrcW,
                      kSrcH);
        std::snprintf(v360Args, sizeof(v360Args), "input=e:output=flat:h_fov=%.4f:v_fov=%.4f:w=%d:h=%d:interp=linear",
                      horizontalFov(), kVerticalFov, kDstW, kDstH);
        ok = avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) >= 0 &&
             avfilter_graph_create_filter(&v360, avfilter_get_by_name("v360"), "v360", v360Args, nullptr, graph) >=
                 0 &&
             avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph) >= 0 &&
             avfilter_link(src, 0, v360, 0) >= 0 && avfilter_link(v360, 0, sink, 0) >= 0 &&
             avfilter_graph_config(graph, nullptr) >= 0;
    }
    if (ok) {
        in->format = AV_PIX_FMT_YUV420P;
        in->width = kSrcW;
        in->height = kSrcH;
        ok = av_frame_get_buffer(in, 0) >= 0;
    }
    if (ok) {
        const uint8_t* planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
        const int lines[3] = {kSrcW, kSrcW / 2, kSrcW / 2};
        av_image_copy(in->data, in->linesize, planes, lines, AV_PIX_FMT_YUV420P, kSrcW, kSrcH);
    }
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    for (int i = -kWarmUp; ok && i < frames; ++i) {
        in->pts = i + kWarmUp;
        const auto t0 = Clock::now();
        ok = av_buffersrc_add_frame_flags(src, in, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0 &&
             av_buffersink_get_frame(sink, out) >= 0;
        if (ok && i >= 0)
            times.push_back(msSince(t0));
        av_frame_unref(out);
    }
    av_frame_free(&out);
    av_frame_free(&in);
    avfilter_graph_free(&graph);
    *ms = medianMs(times);
    return ok;
}

// ---- one thread count --------------------------------------------------------

int runThreads(const Frame& frame, int threads, int frames)
{
    GlTarget gl;
    if (!openGl(&gl))
        return 1;
    std::printf("threads %d renderer: %s\n", threads, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    int status = 0;
    auto report = [&](const char* what, bool ok, double ms) {
        if (ok)
            std::printf("threads %d %s: %.2f ms\n", threads, what, ms);
        else
            std::printf("threads %d %s: failed\n", threads, what);
        status |= ok ? 0 : 1;
    };
    double ours = 0, v360 = 0, redrawOff = 0, redrawOn = 0, offscreenNew = 0;
    const bool oursOk = timeOurs(frame, gl.fbo, false, true, frames, &ours);
    const bool v360Ok = timeV360(frame, threads, frames, &v360);
    report("new frame, ours", oursOk, ours);
    report("new frame, v360", v360Ok, v360);
    if (oursOk && v360Ok && v360 > 0)
        std::printf("threads %d new frame ratio ours / v360: %.2f\n", threads, ours / v360);
    const bool offOk = timeOurs(frame, gl.fbo, false, false, frames, &redrawOff);
    const bool onOk = timeOurs(frame, gl.fbo, true, false, frames, &redrawOn);
    report("redraw without a new frame, offscreen output off", offOk, redrawOff);
    report("redraw without a new frame, offscreen output on", onOk, redrawOn);
    if (offOk && onOk && redrawOff > 0)
        std::printf("threads %d redraw ratio offscreen on / off: %.2f\n", threads, redrawOn / redrawOff);
    report("new frame with the offscreen output on, ours",
           timeOurs(frame, gl.fbo, true, true, frames, &offscreenNew), offscreenNew);
    std::fflush(stdout);
    closeGl(&gl);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 60;
    std::vector<int> threadCounts = {1, 3};
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                const long n = std::strtol(p, &end, 10);
                if (end == p || n < 1 || n > 64) {
                    std::fprintf(stderr, "render_bench: bad thread count list\n");
                    return 2;
                }
                threadCounts.push_back(static_cast<int>(n));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--dump-frame" && i + 1 < argc) {
            dump = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--threads N[,N...]] [--dump-frame file.yuv]\n", argv[0]);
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

    std::printf("render_bench: %dx%d I420 equirectangular -> %dx%d view mode 1 (%.0f deg vertical), "
                "median of %d frames; ours = upload + draw + glFinish, v360 = buffer -> v360 (bilinear) -> sink\n",
                kSrcW, kSrcH, kDstW, kDstH, kVerticalFov, frames);
    std::fflush(stdout);
    int status = 0;
    for (int threads : threadCounts) {
        const std::string value = std::to_string(threads);
        setenv("LP_NUM_THREADS", value.c_str(), 1);
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("render_bench: fork");
            return 1;
        }
        if (pid == 0)
            _exit(runThreads(frame, threads, frames));
        int child = 0;
        if (waitpid(pid, &child, 0) < 0 || !WIFEXITED(child) || WEXITSTATUS(child) != 0)
            status = 1;
    }
    return status;
}
