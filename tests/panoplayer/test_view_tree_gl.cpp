// The view tree drawn through the real canvas drawer into a framebuffer.
#include "tests/panoplayer/engine_test_support.h"
#include "tests/render/gl_fixture.h"
#include "tests/common/test_support.h"

#include "render/canvasRender.h"

#include <gtest/gtest.h>

using namespace KavoPanoPlayer;

namespace {

// Checks one view from image file to pixels: its normal image is loaded, measure and layout place
// it at a preset projected point, and pass 1 draws it for the pixels to be read back and compared
// inside and outside its frame.
class ViewTreeGl : public kvgl::GlTest {};

TEST_F(ViewTreeGl, SolidStateImageFillsItsRectangleOnly)
{
    kvtest::TempDir dir;
    ASSERT_TRUE(kvengine::writeSolidPpm(dir.file("normal.ppm"), 16, 16, 40, 200, 90));
    // White differs from the expected colour in every channel, so drawing the pressed image by
    // mistake would fail the colour checks.
    ASSERT_TRUE(kvengine::writeSolidPpm(dir.file("pressed.ppm"), 16, 16, 255, 255, 255));
    const int W = 160, H = 120;
    kvgl::Framebuffer fb(W, H);
    ASSERT_TRUE(fb.complete());
    canvasRender* drawer = canvasRender_create(0);
    ASSERT_TRUE(canvasRender_setup(drawer));

    kvengine::ManualContext ctx;
    DecorView root(&ctx);
    View view(&ctx);
    LayoutParams p(48, 30);
    root.addView(&view, &p);
    view.setStateImages(dir.file("pressed.ppm"), dir.file("normal.ppm"));
    // The draw needs the decoded image, so the load must finish first.
    view.stateImages()->wait();
    const int L = 40, T = 20;
    // Layout takes the view's corner from this point, so it is set before the layout call.
    ctx.screenPoint[0] = L;
    ctx.screenPoint[1] = T;
    root.measure(W, H);
    root.layout(0, 0, W, H);
    ASSERT_EQ(view.getLeft(), L);
    ASSERT_EQ(view.getBottom(), T + 30);

    Canvas canvas;
    canvas.setDrawer(drawer);
    canvas.setSize(W, H);
    fb.bind();
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root.draw(&canvas, 1);
    std::vector<uint8_t> px;
    fb.read(&px);
    canvasRender_free(drawer);

    int inside = 0, outsideLit = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const kvgl::Rgba c = kvgl::pixelAt(px, W, x, y);
            // One pixel of slack on the rectangle's edges for rasterisation.
            const bool in = x >= L + 1 && x < L + 47 && y >= T + 1 && y < T + 29;
            // Columns 39, 40, 87 and 88 fall in neither region, so edge pixels may go either way.
            const bool out = x < L - 1 || x > L + 48 || y < T - 1 || y > T + 30;
            if (in) {
                EXPECT_NEAR(c.r, 40, 2) << x << "," << y;
                EXPECT_NEAR(c.g, 200, 2);
                EXPECT_NEAR(c.b, 90, 2);
                ++inside;
            } else if (out && (c.r | c.g | c.b)) {
                ++outsideLit;
            }
        }
    }
    // Columns 41 to 86 and rows 21 to 48 give 1288 pixels.
    EXPECT_EQ(inside, 46 * 28);
    EXPECT_EQ(outsideLit, 0);
}

}  // namespace
