// Drives a render context the way the engine does, for GL tests:
// create -> setup -> setFramebuffer -> setViewport -> draw -> glReadPixels.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "tests/render/oracle.h"
#include "render/panoRenderContext.h"

namespace kvrender {

// One decoded input picture with its own planes and line sizes.
struct Source {
    int format = RENDER_PIXEL_FORMAT_RGBA;
    int width = 0, height = 0;
    // Bytes per row of each plane, padding included, so it can be larger than the visible width.
    // Unused planes keep 0 here and an empty vector below.
    int lineSize[3] = {0, 0, 0};
    std::vector<uint8_t> planes[3];
};

// Fills plane 0 with tightly packed rows of four bytes per pixel, so a 64-pixel-wide picture gets
// a line size of 256. The other planes stay empty and reach the context as null pointers through
// fillPlaneTable.
inline Source rgbaSource(const std::vector<uint8_t>& rgba, int width, int height)
{
    Source s;
    s.format = RENDER_PIXEL_FORMAT_RGBA;
    s.width = width;
    s.height = height;
    s.lineSize[0] = width * 4;
    s.planes[0] = rgba;
    return s;
}

// Builds the requested plane layout from one I420-style picture, so the same test colours can be
// fed in several formats. A format other than YV12, NV12 or NV21 falls to the last branch, with U
// in plane 1 and V in plane 2.
inline Source planarSource(const kvoracle::Planar420& f, int format = RENDER_PIXEL_FORMAT_I420)
{
    Source s;
    s.format = format;
    s.width = f.width;
    s.height = f.height;
    s.lineSize[0] = f.lineY;
    s.planes[0] = f.y;
    if (format == RENDER_PIXEL_FORMAT_YV12) {
        s.lineSize[1] = s.lineSize[2] = f.lineC;
        s.planes[1] = f.v;
        s.planes[2] = f.u;
    } else if (format == RENDER_PIXEL_FORMAT_NV12 || format == RENDER_PIXEL_FORMAT_NV21) {
        // Interleaved chroma: two bytes per chroma pixel.
        const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
        // The line size doubles with its padding. A picture 5 pixels wide has 3 chroma pixels,
        // which fill 6 bytes of each row; the padding after them keeps the neutral value 128.
        s.lineSize[1] = f.lineC * 2;
        s.planes[1].assign(static_cast<size_t>(s.lineSize[1]) * ch, 128);
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                const uint8_t u = f.u[static_cast<size_t>(y) * f.lineC + x];
                const uint8_t v = f.v[static_cast<size_t>(y) * f.lineC + x];
                uint8_t* p = &s.planes[1][static_cast<size_t>(y) * s.lineSize[1] + 2 * x];
                p[0] = format == RENDER_PIXEL_FORMAT_NV12 ? u : v;
                p[1] = format == RENDER_PIXEL_FORMAT_NV12 ? v : u;
            }
        }
    } else {
        s.lineSize[1] = s.lineSize[2] = f.lineC;
        s.planes[1] = f.u;
        s.planes[2] = f.v;
    }
    return s;
}

struct Options {
    int mode = VIEW_MODE_PERS;
    float fov = 0;  // 0: the mode's default
    float yaw = 0, pitch = 0;
    int width = 320, height = 160;
    bool offscreen = false;
    bool noFade = true;
    bool flipInput = false;
    bool swapRedBlue = false;
    int deviceModel = MODEL_DEVICE_SPHERE;
    int sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
    kv_colour colour = {KV_COLOUR_BT601, 0};  // of YUV sources
};

// Zeroes the whole struct first, so whatever is not assigned below is 0. That also clears the
// calibration text, so a caller has to write calibration after this call.
inline void fillSetup(const Source& src, const Options& o, panoRenderSetupParam* setup)
{
    std::memset(setup, 0, sizeof(*setup));
    setup->rendererKind = 2;
    setup->deviceModel = o.deviceModel;
    setup->sourceLayout = o.sourceLayout;
    panoRenderInput& in = setup->inputs[0];
    in.width = src.width;
    in.height = src.height;
    for (int j = 0; j < 3; ++j)
        in.lineSize[j] = src.lineSize[j];
    in.pixelFormat = src.format;
    setup->textureRects[0] = panoRenderRect{0.0f, 0.0f, 1.0f, 1.0f};
    setup->inputCount = 1;
    setup->textureWidths[0] = src.width;
    setup->textureHeights[0] = src.height;
    setup->offscreenOutput = o.offscreen;
    setup->noFade = o.noFade;
    setup->flipInput = o.flipInput;
    setup->swapRedBlue = o.swapRedBlue;
    setup->colour = o.colour;
}

// The oracle's camera and flat view for a scene's options (the field of view
// as given: 0 where the mode's default applies).
inline kvoracle::Camera cameraFor(const Options& o)
{
    kvoracle::Camera cam;
    cam.mode = o.mode;
    cam.fovDeg = o.fov;
    cam.yawDeg = o.yaw;
    cam.pitchDeg = o.pitch;
    cam.width = o.width;
    cam.height = o.height;
    return cam;
}

inline kvoracle::Flat flatFor(const Options& o, double pictureAspect)
{
    kvoracle::Flat f;
    f.mode = o.mode;
    f.width = o.width;
    f.height = o.height;
    f.pictureAspect = pictureAspect;
    return f;
}

// What a pixel-by-pixel comparison found.
struct Report {
    int checked = 0;
    int bad = 0;
    double worst = 0;
    std::string first;

    // Counts a wrong pixel; the first one's description is kept.
    void fail(const std::string& what)
    {
        ++bad;
        if (first.empty())
            first = what;
    }
};

// Allows 3 steps per channel for rounding and ignores alpha.
inline bool isBlack(const kvgl::Rgba& p)
{
    return p.r <= 3 && p.g <= 3 && p.b <= 3;
}

// Stores pointers into the source's vectors and copies no pixels. Resizing or destroying those
// vectors leaves the table dangling.
inline void fillPlaneTable(const Source& src, panoRenderPlaneTable* table)
{
    std::memset(table, 0, sizeof(*table));
    for (int j = 0; j < 3; ++j)
        table->planes[0][j] = src.planes[j].empty() ? nullptr : const_cast<uint8_t*>(src.planes[j].data());
}

// A context set up for one source, drawing into its own framebuffer. The
// plane table points into src, which must outlive the scene.
class Scene {
public:
    Scene(const Source& src, const Options& o, const std::string& calibration = std::string())
        : options_(o), target_(o.width, o.height)
    {
        ctx_ = panoRenderContext_create();
        fillSetup(src, o, &setup_);
        // Copying one byte less than the field holds keeps the zero that fillSetup left at the
        // end, so the text stays terminated. Longer text is cut off.
        std::strncpy(setup_.calibration, calibration.c_str(), sizeof(setup_.calibration) - 1);
        panoRenderViewParam_setDefaults(&view_, o.mode, o.fov);
        // These follow the defaults, so setup receives the scene's own framebuffer and angles.
        view_.returnFramebuffer = target_.id();
        view_.yaw = o.yaw;
        view_.pitch = o.pitch;
        // A null context short-circuits the call and leaves the scene not ok. Tests check ok()
        // before they draw.
        ok_ = ctx_ && panoRenderContext_setup(ctx_, &setup_, &view_);
        fillPlaneTable(src, &table_);
    }
    // Runs before the members are destroyed, so the context goes while its framebuffer still
    // exists.
    ~Scene() { panoRenderContext_free(ctx_); }
    // The scene owns the context; a copy would free it a second time.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool ok() const { return ok_; }
    panoRenderContext* ctx() { return ctx_; }
    const panoRenderViewParam& view() const { return view_; }
    kvgl::Framebuffer& target() { return target_; }

    // One frame: the engine's per-frame calls.
    void draw(bool newFrame = true)
    {
        // Binding, framebuffer and viewport are set again on each frame, so GL state changed by a
        // test between frames does not carry over. Without a new frame the context gets a null
        // table and has to draw from what it already holds.
        target_.bind();
        panoRenderContext_setFramebuffer(ctx_, target_.id());
        panoRenderContext_setViewport(ctx_, options_.width, options_.height);
        panoRenderContext_draw(ctx_, newFrame ? &table_ : nullptr, newFrame);
    }
    std::vector<uint8_t> read()
    {
        std::vector<uint8_t> rgba;
        target_.read(&rgba);
        return rgba;
    }
    std::vector<uint8_t> drawAndRead()
    {
        draw();
        return read();
    }
    // Swaps the plane pointers alone. The setup keeps the first source's format, sizes and line
    // sizes, so the new source must match them, and it must outlive the later draws.
    void replaceSource(const Source& src) { fillPlaneTable(src, &table_); }

private:
    Options options_;
    kvgl::Framebuffer target_;
    panoRenderContext* ctx_ = nullptr;
    panoRenderSetupParam setup_;
    panoRenderViewParam view_;
    panoRenderPlaneTable table_;
    bool ok_ = false;
};

}  // namespace kvrender
