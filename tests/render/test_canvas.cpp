// Canvas drawer: bitmaps and rectangles drawn into a small target and read
// back; pixel positions follow from the quad corners given in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/canvasRender.h"
#include "tests/render/gl_fixture.h"
#include "tests/render/oracle.h"
#include "render/panoRenderContext.h"
#include "tests/render/render_harness.h"

namespace {

// With 40 pixels over the range -1..1, one unit is 20 pixels: coordinate c falls at (c + 1) * 20,
// so -0.5 is the left edge of pixel 10 and 0.5 the left edge of pixel 30.
constexpr int kSize = 40;

struct Colour {
    uint8_t r, g, b;
};

const Colour kRed = {255, 0, 0}, kGreen = {0, 255, 0}, kBlue = {0, 0, 255}, kWhite = {255, 255, 255};
// Differs from the colours the tests draw, so an untouched pixel can be told from a drawn one.
const Colour kBackground = {51, 51, 51};

// 2 x 2 bitmap, first row red, green; second row blue, white.
std::vector<uint8_t> bitmap2x2()
{
    const Colour c[4] = {kRed, kGreen, kBlue, kWhite};
    std::vector<uint8_t> p;
    for (const Colour& k : c) {
        p.push_back(k.r);
        p.push_back(k.g);
        p.push_back(k.b);
        p.push_back(255);
    }
    return p;
}

// Rows are packed without padding and opaque. A single colour makes the result independent of
// filtering and orientation, which suits the texture cache tests.
std::vector<uint8_t> solidBitmap(int w, int h, Colour c)
{
    std::vector<uint8_t> p;
    for (int i = 0; i < w * h; ++i) {
        p.push_back(c.r);
        p.push_back(c.g);
        p.push_back(c.b);
        p.push_back(255);
    }
    return p;
}

// Corners (left-top, left-bottom, right-top, right-bottom) of an axis-aligned square.
void square(float left, float bottom, float side, float out[8])
{
    // For left -0.5, bottom -0.5 and side 1 this gives (-0.5, 0.5), (-0.5, -0.5), (0.5, 0.5),
    // (0.5, -0.5). The y axis points up, so the top is bottom + side.
    const float c[8] = {left, bottom + side, left, bottom, left + side, bottom + side, left + side, bottom};
    memcpy(out, c, sizeof(c));
}

class Canvas : public kvgl::GlTest {
protected:
    void SetUp() override
    {
        kvgl::GlTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be tested
        // here too. Both members then stay null, and TearDown passes the null canvas to
        // canvasRender_free.
        if (IsSkipped())
            return;
        target_.reset(new kvgl::Framebuffer(kSize, kSize));
        canvas_ = canvasRender_create(0);
        ASSERT_TRUE(canvasRender_setup(canvas_));
        // Besides erasing, this leaves the target bound and the viewport at full size, and the
        // tests' draw calls rely on both.
        clear();
    }
    void TearDown() override
    {
        // The canvas and the target are released before the base class tears down, in the reverse
        // order of SetUp.
        canvasRender_free(canvas_);
        target_.reset();
        kvgl::GlTest::TearDown();
    }
    void clear()
    {
        target_->bind();
        glViewport(0, 0, kSize, kSize);
        glClearColor(kBackground.r / 255.0f, kBackground.g / 255.0f, kBackground.b / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Pixel at GL window position (x, y from the bottom).
    kvgl::Rgba at(int x, int y)
    {
        // Reads back the whole target for each pixel asked for. The image's rows count from the
        // top, so window row 0 is image row 39.
        std::vector<uint8_t> img;
        target_->read(&img);
        return kvgl::pixelAt(img, kSize, x, kSize - 1 - y);
    }
    // Allows 2 steps per channel and does not compare alpha.
    void expect(int x, int y, Colour c, const std::string& what)
    {
        const kvgl::Rgba p = at(x, y);
        EXPECT_NEAR(p.r, c.r, 2) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.g, c.g, 2) << what << " at " << x << "," << y;
        EXPECT_NEAR(p.b, c.b, 2) << what << " at " << x << "," << y;
    }

    std::unique_ptr<kvgl::Framebuffer> target_;
    canvasRender* canvas_ = nullptr;
};

TEST_F(Canvas, BitmapFillsItsQuadWithTheFirstRowAtTheBottom)
{
    // The quad (-0.5, -0.5)..(0.5, 0.5) covers window pixels 10..29 both ways.
    float corners[8];
    square(-0.5f, -0.5f, 1.0f, corners);
    const std::vector<uint8_t> bmp = bitmap2x2();
    canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, bmp.data(), 2, 2);
    // The first four cells lie inside the quarters, the last four on the quad's outermost pixels,
    // which pins its extent. They all avoid the middle, where linear filtering could mix colours:
    // pixel 12 is at (12.5 - 10) / 20 = 0.125 across the bitmap, before the first texel centre at
    // 0.25.
    const struct {
        int x, y;
        Colour c;
    } cells[] = {{12, 12, kRed}, {27, 12, kGreen}, {12, 27, kBlue}, {27, 27, kWhite},
                 {10, 10, kRed}, {29, 10, kGreen}, {10, 29, kBlue}, {29, 29, kWhite}};
    for (const auto& c : cells)
        expect(c.x, c.y, c.c, "bitmap cell");
    // Just outside the quad nothing was drawn.
    for (const auto& p : {std::make_pair(9, 20), std::make_pair(30, 20), std::make_pair(20, 9), std::make_pair(20, 30)})
        expect(p.first, p.second, kBackground, "outside");
    // No angles: the matrix is the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(canvas_->mvp[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST_F(Canvas, AnglesTurnTheBitmapAboutTheGivenCentre)
{
    const std::vector<uint8_t> bmp = bitmap2x2();
    float corners[8];
    // 90 degrees about z around the origin: (x, y) -> (-y, x).
    square(-0.5f, -0.5f, 1.0f, corners);
    // Pixel 12 has its centre at 12.5 / 20 - 1 = -0.375. The red corner at (-0.375, -0.375)
    // therefore moves to (0.375, -0.375), which is pixel (27, 12).
    canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 90, bmp.data(), 2, 2);
    expect(27, 12, kRed, "turned 90");
    expect(27, 27, kGreen, "turned 90");
    expect(12, 12, kBlue, "turned 90");
    expect(12, 27, kWhite, "turned 90");
    // 180 degrees about the centre of a quad off the origin: it stays in place, upside down.
    clear();
    square(0.0f, 0.0f, 0.8f, corners);  // window pixels 20..35
    // A half turn about (0.4, 0.4) sends (x, y) to (0.8 - x, 0.8 - y). Red at pixel 22, coordinate
    // 0.125, lands at 0.675, pixel 33. Turned about the origin instead, the quad would move to
    // pixels 4..19 and these checks would fail.
    canvasRender_drawBitmap(canvas_, corners, 0.4f, 0.4f, 0, 0, 180, bmp.data(), 2, 2);
    expect(33, 33, kRed, "turned 180");
    expect(22, 33, kGreen, "turned 180");
    expect(33, 22, kBlue, "turned 180");
    expect(22, 22, kWhite, "turned 180");
    expect(18, 28, kBackground, "turned 180, outside");
}

// The cache is looked up by width and height, not by content: equal sizes reuse one texture and
// upload into it, while 3 x 2 after 2 x 2 takes a second slot.
TEST_F(Canvas, BitmapsOfOneSizeShareOneTexture)
{
    float corners[8];
    square(-1, -1, 2, corners);
    const std::vector<uint8_t> red = solidBitmap(2, 2, kRed), blue = solidBitmap(2, 2, kBlue);
    canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, red.data(), 2, 2);
    expect(20, 20, kRed, "first");
    canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, blue.data(), 2, 2);
    expect(20, 20, kBlue, "second upload replaces the first");
    EXPECT_EQ(canvas_->textureCount, 1);
    const std::vector<uint8_t> wide = solidBitmap(3, 2, kGreen);
    canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, wide.data(), 3, 2);
    expect(20, 20, kGreen, "other size");
    EXPECT_EQ(canvas_->textureCount, 2);
    EXPECT_NE(canvas_->textureCache[0].texture, canvas_->textureCache[1].texture);
}

TEST_F(Canvas, MoreSizesThanCacheSlotsStillDraw)
{
    float corners[8];
    square(-1, -1, 2, corners);
    const Colour colours[3] = {kRed, kGreen, kBlue};
    // Collects the texture names seen after every draw, so a texture created for a slot in
    // addition to its first one would push the set above the cache size.
    std::set<GLuint> names;
    // Goes three sizes past the capacity to force evictions. The colour changes with n (green,
    // blue, red), so drawing the previous bitmap's texture by mistake shows at once.
    for (int n = 1; n <= CANVAS_TEXTURE_CACHE_SIZE + 3; ++n) {
        const Colour c = colours[n % 3];
        const std::vector<uint8_t> bmp = solidBitmap(n, 1, c);
        canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, bmp.data(), n, 1);
        expect(20, 20, c, "size " + std::to_string(n) + "x1");
        EXPECT_LE(canvas_->textureCount, CANVAS_TEXTURE_CACHE_SIZE);
        for (int i = 0; i < canvas_->textureCount; ++i)
            names.insert(canvas_->textureCache[i].texture);
    }
    EXPECT_EQ(canvas_->textureCount, CANVAS_TEXTURE_CACHE_SIZE);
    EXPECT_EQ(names.size(), static_cast<size_t>(CANVAS_TEXTURE_CACHE_SIZE)) << "slots are reused, not added";
    // Each cached size is held once, and the newest sizes are among them.
    std::set<std::pair<int, int>> sizes;
    for (int i = 0; i < CANVAS_TEXTURE_CACHE_SIZE; ++i)
        sizes.insert({canvas_->textureCache[i].width, canvas_->textureCache[i].height});
    EXPECT_EQ(sizes.size(), static_cast<size_t>(CANVAS_TEXTURE_CACHE_SIZE));
    EXPECT_EQ(sizes.count({CANVAS_TEXTURE_CACHE_SIZE + 3, 1}), 1u);
    // An evicted size comes back and draws.
    const std::vector<uint8_t> again = solidBitmap(1, 1, kWhite);
    // White was not used in the loop, so old contents cannot pass for this bitmap.
    canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, again.data(), 1, 1);
    expect(20, 20, kWhite, "size 1x1 again");
}

TEST_F(Canvas, RectangleFillsItsQuadEvenAfterATurnedBitmap)
{
    float corners[8];
    const float yellow[4] = {1, 1, 0, 1};
    // Before any bitmap.
    square(-0.5f, -0.5f, 0.5f, corners);  // pixels 10..19
    // No bitmap has been drawn yet, so the rectangle cannot lean on a matrix or other state left
    // by one.
    canvasRender_drawRect(canvas_, corners, yellow);
    expect(11, 11, {255, 255, 0}, "first rectangle");
    expect(18, 18, {255, 255, 0}, "first rectangle");
    expect(21, 15, kBackground, "first rectangle, outside");
    // After a bitmap turned by 90 degrees the rectangle is not turned.
    const std::vector<uint8_t> bmp = bitmap2x2();
    float bitmapCorners[8];
    square(0.5f, 0.5f, 0.4f, bitmapCorners);
    canvasRender_drawBitmap(canvas_, bitmapCorners, 0.7f, 0.7f, 0, 0, 90, bmp.data(), 2, 2);
    square(-1.0f, 0.0f, 0.5f, corners);  // pixels 0..9 by 20..29
    // If the bitmap's turn about (0.7, 0.7) were still in force, (x, y) would go to (1.4 - y, x)
    // and the rectangle would leave the pixels checked below. Its rows start at 20, above the
    // first rectangle's 10..19, so the two do not overlap.
    canvasRender_drawRect(canvas_, corners, yellow);
    expect(1, 21, {255, 255, 0}, "second rectangle");
    expect(8, 28, {255, 255, 0}, "second rectangle");
    expect(11, 25, kBackground, "second rectangle, outside");
}

TEST_F(Canvas, TextureDrawFillsTheViewport)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const std::vector<uint8_t> bmp = bitmap2x2();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, bmp.data());
    // The texture has a single level, and GL's default minifying filter expects mipmaps, without
    // which the texture is incomplete. Nearest filtering also keeps the four colours unmixed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    target_->bind();
    canvasRender_drawTexture(canvas_, tex, 1.0f);
    expect(5, 5, kRed, "whole viewport");
    expect(35, 5, kGreen, "whole viewport");
    expect(5, 35, kBlue, "whole viewport");
    expect(35, 35, kWhite, "whole viewport");
    glDeleteTextures(1, &tex);
}

TEST_F(Canvas, FreeingTheCanvasDeletesItsTextures)
{
    float corners[8];
    square(-1, -1, 2, corners);
    // Three different sizes are needed to fill three slots; repeating one size would reuse its
    // texture.
    for (int n = 1; n <= 3; ++n) {
        const std::vector<uint8_t> bmp = solidBitmap(n, n, kRed);
        canvasRender_drawBitmap(canvas_, corners, 0, 0, 0, 0, 0, bmp.data(), n, n);
    }
    // The names are copied out first because the cache is part of the canvas and cannot be read
    // once that is freed.
    std::vector<GLuint> names;
    for (int i = 0; i < canvas_->textureCount; ++i)
        names.push_back(canvas_->textureCache[i].texture);
    ASSERT_EQ(names.size(), 3u);
    // Shows that the names are live textures beforehand, so the false results after the free mean
    // something.
    for (GLuint n : names)
        EXPECT_TRUE(glIsTexture(n));
    canvasRender_free(canvas_);
    // Keeps TearDown from freeing the same canvas again.
    canvas_ = nullptr;
    for (GLuint n : names)
        EXPECT_FALSE(glIsTexture(n)) << n;
    canvasRender_free(nullptr);
}

TEST_F(Canvas, RenderContextMakesOneAtSetUp)
{
    // A null context is accepted and yields no canvas.
    EXPECT_EQ(panoRenderContext_getCanvas(nullptr), nullptr);
    const std::vector<uint8_t> rgba = kvoracle::directionCodedEquirect(64, 32);
    kvrender::Options o;
    o.width = 64;
    o.height = 32;
    kvrender::Scene scene(kvrender::rgbaSource(rgba, 64, 32), o);
    ASSERT_TRUE(scene.ok());
    canvasRender* c = panoRenderContext_getCanvas(scene.ctx());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->program, 0u);
    EXPECT_EQ(c->precision, 0);
    // Created but not set up, this context has no canvas yet, which shows that setup makes it.
    panoRenderContext* fresh = panoRenderContext_create();
    EXPECT_EQ(panoRenderContext_getCanvas(fresh), nullptr);
    panoRenderContext_free(fresh);
}

}  // namespace
