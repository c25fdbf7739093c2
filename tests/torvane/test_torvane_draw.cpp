// The offline renderer's two-lens draw: the cells one lens fills alone are
// drawn with the one-lens program, and the picture is the same, byte for
// byte, as drawing every cell with the blend program.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "torvane/mediasource.h"
#include "torvane/re_opengl.h"

namespace {

class TorvaneDraw : public kvgl::GlTest {};

// A 4:2:0 picture whose planes all vary, so that the two lenses and the
// mixing zones show different colours everywhere.
struct Picture {
    Picture(int w, int h) : width(w), height(h), y(w * h), u(w / 2 * (h / 2)), v(w / 2 * (h / 2))
    {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                y[r * w + c] = static_cast<uint8_t>(16 + (c * 7 + r * 3) % 220);
            }
        }
        for (int r = 0; r < h / 2; ++r) {
            for (int c = 0; c < w / 2; ++c) {
                u[r * (w / 2) + c] = static_cast<uint8_t>(30 + (c * 5) % 190);
                v[r * (w / 2) + c] = static_cast<uint8_t>(40 + (r * 9 + c) % 180);
            }
        }
    }
    capture_frame frame()
    {
        capture_frame f{};
        f.data[0] = y.data();
        f.data[1] = u.data();
        f.data[2] = v.data();
        f.linesize[0] = width;
        f.linesize[1] = f.linesize[2] = width / 2;
        f.width = width;
        f.height = height;
        f.colour = kv_colour{KV_COLOUR_BT709, 0};
        return f;
    }
    int width, height;
    std::vector<uint8_t> y, u, v;
};

std::vector<uint8_t> readBack(const re_opengl_renderer& r)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(r.view_width) * r.view_height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, r.view_width, r.view_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return rgba;
}

TEST_F(TorvaneDraw, OneLensCellsGiveTheBlendProgramsPicture)
{
    const int w = 640, h = 320;
    // The blend field: a narrow and a wide blend, a hard cut, and one below
    // 180 (the seams move outwards, cut hard).
    for (const int blend : {185, 190, 230, 180, 172}) {
        SCOPED_TRACE("blend " + std::to_string(blend));
        std::unique_ptr<re_opengl_renderer> r(new re_opengl_renderer());
        std::memset(r.get(), 0, sizeof(re_opengl_renderer));
        r->mode = LENS_MODEL_DUAL;
        r->view_width = w;
        r->view_height = h;
        const std::string text = "2_160_160_160_0_0_0_160_480_160_180_0_0_640_320_0_0_190_" + std::to_string(blend);
        ASSERT_TRUE(parseCalibration(r.get(), text.c_str()));
        initRenderer(r.get());
        ASSERT_NE(r->oneLens.name, 0u);
        Picture picture(w, h);
        const capture_frame frame = picture.frame();
        uploadFrame(r.get(), &frame);
        ASSERT_TRUE(r->calibrationUsable);
        drawFrame(r.get());
        const std::vector<uint8_t> split = readBack(*r);
        // The cells were split: both lenses have cells of their own.
        EXPECT_GT(r->buffers.cellCounts[RE_CELLS_LENS_A], 0);
        EXPECT_GT(r->buffers.cellCounts[RE_CELLS_LENS_B], 0);

        // Without the one-lens program every cell is blended.
        const unsigned int oneLens = r->oneLens.name;
        r->oneLens.name = 0;
        drawFrame(r.get());
        r->oneLens.name = oneLens;
        EXPECT_EQ(r->buffers.cellCounts[RE_CELLS_BLENDED], RE_CELL_INDEX_COUNT);
        const std::vector<uint8_t> blended = readBack(*r);

        ASSERT_EQ(split.size(), blended.size());
        size_t differing = 0, first = split.size();
        for (size_t i = 0; i < split.size(); ++i) {
            if (split[i] != blended[i]) {
                ++differing;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(differing, 0u) << "first at pixel " << (first / 4) % w << "," << (first / 4) / w;
        // Not a black picture: the lenses were drawn.
        size_t lit = 0;
        for (size_t i = 0; i < blended.size(); i += 4) {
            lit += blended[i] + blended[i + 1] + blended[i + 2] > 30 ? 1 : 0;
        }
        EXPECT_GT(lit, blended.size() / 4 / 2);
        freeRenderer(r.get());
    }
}

}  // namespace
