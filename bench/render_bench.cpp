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
#include "bench/render_bench_support.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <cmath>

namespace {

using namespace renderbench;

// ---- ours -------------------------------------------------------------------

// Median ms of one draw in view mode 1: with a new frame each time, or the
// redraw of the frame already uploaded (the view turns a little each time,
// as it does while the user drags).
bool timeOurs(const Frame& frame, GLuint fbo, bool offscreen, bool newFrame, int frames, double* ms)
{
    panoRenderSetupParam setup;
    panoRenderViewParam view;
    panoRenderPlaneTable table;
    fillSetup(&setup, &view, &table, frame, fbo, offscreen);

    panoRenderContext* ctx = panoRenderContext_create();
    if (!ctx || !panoRenderContext_setup(ctx, &setup, &view)) {
        panoRenderContext_free(ctx);
        return false;
    }
    drawFrame(ctx, &table, fbo, true);  // the frame a redraw shows
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    for (int i = -kWarmUp; i < frames; ++i) {
        if (!newFrame)
            panoRenderContext_setView(ctx, 65.0f, 0.5f * static_cast<float>(i + kWarmUp), 0.0f, 0.1f, 0.0f);
        const auto t0 = Clock::now();
        drawFrame(ctx, &table, fbo, newFrame);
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
    if (!openGl(&gl, "render_bench"))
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
            if (!parseThreadCounts(argv[++i], &threadCounts)) {
                std::fprintf(stderr, "render_bench: bad thread count list\n");
                return 2;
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
    return forEachThreadCount(threadCounts, "render_bench",
                              [&frame, frames](int threads) { return runThreads(frame, threads, frames); });
}
