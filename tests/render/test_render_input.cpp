// Input conversion: every accepted pixel format reaches the screen with the
// right colours, rows and columns (checked through the flat view, which maps
// the converted picture 1:1 onto a surface of the picture's size).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/render/gl_fixture.h"
#include "tests/render/oracle.h"
#include "tests/render/render_harness.h"
#include "render/renderCompatibility.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

using kvrender::Options;
using kvrender::Scene;
using kvrender::Source;

namespace {

// Options for a flat view whose surface has the given size. When that size equals the picture's,
// surface pixel (x, y) shows picture pixel (x, y), so the tests can look up expected colours by
// plain coordinates. The remaining options keep their defaults, and callers change swap, flip,
// colour or offscreen on the returned copy.
Options flatOptions(int width, int height)
{
    Options o;
    o.mode = VIEW_MODE_ORIGINAL_ZOOM;
    o.width = width;
    o.height = height;
    return o;
}

// One Y, U, V sample. The tests use it both as the fill of a quadrant and as the input from which
// the expected RGB is worked out, so the two cannot drift apart.
struct Patch {
    uint8_t y, u, v;
};

// 4:2:0 frame of four uniform quadrants.
kvoracle::Planar420 quadrantFrame(int w, int h, const Patch p[4])
{
    // Rows are tight and the chroma planes are exactly half size, so w and h must be even. With w
    // = 5 the chroma row would have 2 samples while x = 4 writes sample 2, which already belongs
    // to the next row.
    kvoracle::Planar420 f;
    f.width = w;
    f.height = h;
    f.lineY = w;
    f.lineC = w / 2;
    f.y.resize(static_cast<size_t>(w) * h);
    f.u.resize(static_cast<size_t>(w / 2) * (h / 2));
    f.v.resize(f.u.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The quadrant index has the column in bit 0 and the row in bit 1: 0 top left, 1 top
            // right, 2 bottom left, 3 bottom right. In a 64x32 frame, pixel (40, 20) gives 2 + 1 =
            // 3.
            const Patch& q = p[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            f.y[static_cast<size_t>(y) * w + x] = q.y;
            // Chroma is written once per 2x2 block, from the block's top-left pixel. The quadrant
            // borders at w / 2 and h / 2 must therefore be even too, or a block would straddle two
            // patches and take the chroma of one of them.
            if ((x % 2) == 0 && (y % 2) == 0) {
                f.u[static_cast<size_t>(y / 2) * (w / 2) + x / 2] = q.u;
                f.v[static_cast<size_t>(y / 2) * (w / 2) + x / 2] = q.v;
            }
        }
    }
    return f;
}

class InputConversion : public kvgl::GlTest {};

// The same frame is laid out in four ways and must give the same picture each time. Since the
// expected colours do not depend on the format, exchanged chroma planes or a wrong interleaving
// order show up as a colour mismatch.
TEST_F(InputConversion, YuvFormatsGiveBt601Colours)
{
    // In studio-range BT.601 these samples are close to pure red, green and blue, plus a neutral
    // grey. The first three have U and V far apart, so a mix-up of the two cannot pass; the grey
    // checks luma alone.
    const Patch patches[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};
    const int w = 64, h = 32;
    const kvoracle::Planar420 frame = quadrantFrame(w, h, patches);
    const struct {
        int format;
        const char* name;
    } formats[] = {{RENDER_PIXEL_FORMAT_I420, "I420"},
                   {RENDER_PIXEL_FORMAT_YV12, "YV12"},
                   {RENDER_PIXEL_FORMAT_NV12, "NV12"},
                   {RENDER_PIXEL_FORMAT_NV21, "NV21"}};
    for (const auto& f : formats) {
        const Source src = kvrender::planarSource(frame, f.format);
        Scene scene(src, flatOptions(w, h));
        ASSERT_TRUE(scene.ok()) << f.name;
        const std::vector<uint8_t> img = scene.drawAndRead();
        for (int q = 0; q < 4; ++q) {
            // The centre of quadrant q, far from the borders where filtering blends neighbouring
            // patches. For q = 3 in a 64x32 frame: cx = 32 + 16 = 48 and cy = 16 + 8 = 24.
            const int cx = (q % 2) * (w / 2) + w / 4, cy = (q / 2) * (h / 2) + h / 4;
            double r, g, b;
            kvoracle::yuv601ToRgb(patches[q].y, patches[q].u, patches[q].v, &r, &g, &b);
            const kvgl::Rgba p = kvgl::pixelAt(img, w, cx, cy);
            // The formula can leave the byte range for saturated samples, so the expected value is
            // clamped as the screen value is. The tolerance of 2 covers rounding in the
            // conversion.
            EXPECT_NEAR(p.r, kvoracle::clampByte(r), 2) << f.name << " patch " << q;
            EXPECT_NEAR(p.g, kvoracle::clampByte(g), 2) << f.name << " patch " << q;
            EXPECT_NEAR(p.b, kvoracle::clampByte(b), 2) << f.name << " patch " << q;
        }
    }
}

// Top half one colour, bottom half another.
std::vector<uint8_t> twoBands(int w, int h, const uint8_t top[3], const uint8_t bottom[3])
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* c = y < h / 2 ? top : bottom;
            // Byte offset of a pixel in tight RGBA rows: four bytes per pixel and no padding, so
            // row y starts at y * w * 4.
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    return rgba;
}

// Swap and flip are independent switches, so the four combinations are tried on one source. The
// same source is reused, which also means that a Scene must not alter it.
TEST_F(InputConversion, RgbaSwapAndFlip)
{
    const int w = 32, h = 16;
    // Red and blue differ within each band, and the bands differ in all three channels. A missed
    // swap or a missed flip therefore changes the value read; equal channels would hide it.
    const uint8_t top[3] = {200, 50, 10}, bottom[3] = {20, 120, 240};
    const Source src = kvrender::rgbaSource(twoBands(w, h, top, bottom), w, h);
    const struct {
        bool swap, flip;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        Options o = flatOptions(w, h);
        o.swapRedBlue = c.swap;
        o.flipInput = c.flip;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        const std::vector<uint8_t> img = scene.drawAndRead();
        const uint8_t* shownTop = c.flip ? bottom : top;
        const uint8_t* shownBottom = c.flip ? top : bottom;
        // One row from each band, clear of the outer edge and of the border between the bands.
        // With h = 16 these are rows 2 and 13, with the border at row 8.
        for (int y : {2, h - 3}) {
            const uint8_t* e = y < h / 2 ? shownTop : shownBottom;
            const kvgl::Rgba p = kvgl::pixelAt(img, w, w / 2, y);
            // RGBA needs no colour arithmetic, so the bytes must match exactly. With the swap, the
            // top band {200, 50, 10} is expected as 10, 50, 200; green stays where it is.
            EXPECT_EQ(p.r, c.swap ? e[2] : e[0]) << "swap " << c.swap << " flip " << c.flip << " row " << y;
            EXPECT_EQ(p.g, e[1]);
            EXPECT_EQ(p.b, c.swap ? e[0] : e[2]) << "swap " << c.swap << " flip " << c.flip << " row " << y;
        }
    }
}

// The swap and flip of YUV frames, whose planes the models sample themselves.
TEST_F(InputConversion, YuvSwapAndFlip)
{
    const Patch patches[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};
    const int w = 64, h = 32;
    const kvoracle::Planar420 frame = quadrantFrame(w, h, patches);
    // The expectations are the same for the four layouts. Testing each one with each switch
    // matters because the chroma is reached differently in planar and interleaved formats.
    for (int format : {RENDER_PIXEL_FORMAT_I420, RENDER_PIXEL_FORMAT_YV12, RENDER_PIXEL_FORMAT_NV12,
                       RENDER_PIXEL_FORMAT_NV21}) {
        const Source src = kvrender::planarSource(frame, format);
        for (const bool swap : {false, true}) {
            for (const bool flip : {false, true}) {
                Options o = flatOptions(w, h);
                o.swapRedBlue = swap;
                o.flipInput = flip;
                Scene scene(src, o);
                ASSERT_TRUE(scene.ok());
                const std::vector<uint8_t> img = scene.drawAndRead();
                for (int q = 0; q < 4; ++q) {
                    const int cx = (q % 2) * (w / 2) + w / 4, cy = (q / 2) * (h / 2) + h / 4;
                    const Patch& e = patches[flip ? q ^ 2 : q];  // a flip swaps the rows of quadrants
                    double r, g, b;
                    kvoracle::yuv601ToRgb(e.y, e.u, e.v, &r, &g, &b);
                    const kvgl::Rgba p = kvgl::pixelAt(img, w, cx, cy);
                    const std::string what = "format " + std::to_string(format) + " swap " + std::to_string(swap) +
                                             " flip " + std::to_string(flip) + " patch " + std::to_string(q);
                    // The swap exchanges red and blue of the converted colour, not U and V of the
                    // input. The red patch 0 must come out blue; exchanging its chroma samples
                    // instead would give a different colour with a different green.
                    EXPECT_NEAR(p.r, kvoracle::clampByte(swap ? b : r), 2) << what;
                    EXPECT_NEAR(p.g, kvoracle::clampByte(g), 2) << what;
                    EXPECT_NEAR(p.b, kvoracle::clampByte(swap ? r : b), 2) << what;
                }
            }
        }
    }
}

// A NULL chroma plane in a new frame keeps that plane of the previous frame
// while the other planes change (the two chroma planes share one texture).
TEST_F(InputConversion, MissingChromaPlaneKeepsThePreviousOne)
{
    const int w = 32, h = 16;
    // The two samples differ in Y, U and V, so the colour on screen tells for each plane whether
    // it came from the old frame or the new one.
    const Patch before = {120, 60, 200}, after = {90, 180, 70};
    const Patch one[4] = {before, before, before, before}, two[4] = {after, after, after, after};
    const Source first = kvrender::planarSource(quadrantFrame(w, h, one));
    const Source second = kvrender::planarSource(quadrantFrame(w, h, two));
    for (int missing : {1, 2}) {  // U, then V
        Scene scene(first, flatOptions(w, h));
        ASSERT_TRUE(scene.ok());
        // This draw uploads a complete first frame. Without it there would be no previous chroma
        // for the second draw to fall back on.
        scene.draw();
        panoRenderPlaneTable table;
        kvrender::fillPlaneTable(second, &table);
        // The table otherwise points at the complete second frame, so one pointer is dropped while
        // its sibling chroma plane still carries new data. The planes belong to second, which must
        // outlive the draw.
        table.planes[0][missing] = nullptr;
        scene.target().bind();
        panoRenderContext_setViewport(scene.ctx(), w, h);
        panoRenderContext_draw(scene.ctx(), &table, true);
        // Expected mix of old and new: with U missing the sample is Y 90, U 60, V 70; with V
        // missing it is Y 90, U 180, V 200. An upload that overwrote both channels of the shared
        // texture would fail one of these.
        const double u = missing == 1 ? before.u : after.u, v = missing == 2 ? before.v : after.v;
        double r, g, b;
        kvoracle::yuv601ToRgb(after.y, u, v, &r, &g, &b);
        const kvgl::Rgba p = kvgl::pixelAt(scene.read(), w, w / 2, h / 2);
        EXPECT_NEAR(p.r, kvoracle::clampByte(r), 2) << "plane " << missing << " missing";
        EXPECT_NEAR(p.g, kvoracle::clampByte(g), 2) << "plane " << missing << " missing";
        EXPECT_NEAR(p.b, kvoracle::clampByte(b), 2) << "plane " << missing << " missing";
    }
}

// This is pure arithmetic and needs no GL, so it is a plain TEST. It has its own suite name
// because googletest does not allow TEST and TEST_F in the same suite.
TEST(InputConversionScale, HidesPaddingToThreeDecimals)
{
    // 1918 / 1920 is 0.99895..., and the expected 0.998 shows that I420 cuts after three decimals
    // and does not round, which would give 0.999. Cutting downwards keeps the sampled range inside
    // the picture.
    EXPECT_FLOAT_EQ(renderCompatibility_paddingScale(RENDER_PIXEL_FORMAT_I420, 1918, 1920), 0.998f);
    EXPECT_FLOAT_EQ(renderCompatibility_paddingScale(RENDER_PIXEL_FORMAT_I420, 1920, 1920), 1.0f);
    // NV12 keeps the exact quotient, about 0.99896, without the cut to three decimals that I420
    // gets. The float comparison is tight enough to tell the two apart.
    EXPECT_FLOAT_EQ(renderCompatibility_paddingScale(RENDER_PIXEL_FORMAT_NV12, 1918, 1920), 1918.0f / 1920.0f);
    EXPECT_FLOAT_EQ(renderCompatibility_paddingScale(RENDER_PIXEL_FORMAT_RGBA, 640, 640), 1.0f);
}

// A frame 1918 wide in rows of 1920 bytes: the two padding columns (and the
// padding of the chroma rows) hold a loud colour that must never show.
TEST_F(InputConversion, PaddingColumnsNeverShow)
{
    // The picture needs 959 chroma columns, and a chroma row has 960, so there are two padding
    // columns in luma and one in each chroma plane.
    const int w = 1918, h = 64, lineY = 1920, lineC = 960;
    kvoracle::Planar420 f;
    f.width = w;
    f.height = h;
    f.lineY = lineY;
    f.lineC = lineC;
    // The planes are first filled completely with the loud colour, then the picture area is
    // overwritten with grey below. Whatever keeps the loud value is padding by construction.
    f.y.assign(static_cast<size_t>(lineY) * h, 235);
    f.u.assign(static_cast<size_t>(lineC) * (h / 2), 16);
    f.v.assign(static_cast<size_t>(lineC) * (h / 2), 240);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.y[static_cast<size_t>(y) * lineY + x] = 126;
    for (int y = 0; y < h / 2; ++y) {
        // Half the width is rounded up so that the last picture columns have their chroma sample.
        // The loop covers chroma columns 0 to 958 and leaves column 959 loud.
        for (int x = 0; x < (w + 1) / 2; ++x) {
            f.u[static_cast<size_t>(y) * lineC + x] = 128;
            f.v[static_cast<size_t>(y) * lineC + x] = 128;
        }
    }
    const Source src = kvrender::planarSource(f);
    const int vw = 480, vh = 240;  // the flat view is always 2:1
    Scene scene(src, flatOptions(vw, vh));
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    double r, g, b;
    kvoracle::yuv601ToRgb(126, 128, 128, &r, &g, &b);
    // With U = V = 128 the three channels are equal, so one value serves for all of them. Luma 126
    // comes to about 128 in studio range.
    const int grey = kvoracle::clampByte(r);
    int off = 0, lit = 0;
    for (int y = 0; y < vh; ++y) {
        for (int x = 0; x < vw; ++x) {
            const kvgl::Rgba p = kvgl::pixelAt(img, vw, x, y);
            // Black pixels skip the colour check but are not counted as lit. The later demand that
            // lit equals vw * vh stops a partly or wholly black picture from passing with off at
            // 0.
            if (p.r == 0 && p.g == 0 && p.b == 0)
                continue;  // outside the plane
            ++lit;
            if (std::abs(p.r - grey) > 2 || std::abs(p.g - grey) > 2 || std::abs(p.b - grey) > 2)
                ++off;
        }
    }
    EXPECT_EQ(lit, vw * vh);
    EXPECT_EQ(off, 0) << "padding colour leaked into " << off << " pixels";
    // The right-most column is picture, not padding.
    const kvgl::Rgba last = kvgl::pixelAt(img, vw, vw - 1, vh / 2);
    EXPECT_NEAR(last.r, grey, 2);
    EXPECT_NEAR(last.b, grey, 2);
}

// Chroma rows longer than half the luma row (odd widths, aligned decoders):
// each plane is read with its own line size, so columns stay straight.
TEST_F(InputConversion, ChromaWithItsOwnLineSizeIsNotSheared)
{
    // Half the luma row is 128 bytes while a chroma row has 160. Reading chroma with the derived
    // 128 would start each row 32 samples too early compared with the row above, and the columns
    // would slant.
    const int w = 250, h = 32, lineY = 256, lineC = 160;
    kvoracle::Planar420 f;
    f.width = w;
    f.height = h;
    f.lineY = lineY;
    f.lineC = lineC;
    f.y.assign(static_cast<size_t>(lineY) * h, 128);
    f.u.assign(static_cast<size_t>(lineC) * (h / 2), 128);
    f.v.assign(static_cast<size_t>(lineC) * (h / 2), 128);
    for (int y = 0; y < h / 2; ++y) {
        // U rises from 40 at column 0 to 218 at column 124 and is the same in each row; the
        // padding from column 125 on holds 255. Luma and V are constant, so a change in blue can
        // come from U alone.
        for (int x = 0; x < lineC; ++x)
            f.u[static_cast<size_t>(y) * lineC + x] = static_cast<uint8_t>(x < w / 2 ? 40 + (x * 180) / (w / 2) : 255);
    }
    const Source src = kvrender::planarSource(f);
    const int vw = 250, vh = 125;
    Scene scene(src, flatOptions(vw, vh));
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    int sheared = 0;
    for (int x = 2; x < vw - 2; ++x) {
        // Row 2 serves as the reference for its column, and the rows below must match it. The two
        // outermost rows and columns are left out because edge filtering may differ there.
        const kvgl::Rgba ref = kvgl::pixelAt(img, vw, x, 2);
        for (int y = 3; y < vh - 2; ++y) {
            const kvgl::Rgba p = kvgl::pixelAt(img, vw, x, y);
            if (std::abs(p.b - ref.b) > 3)
                ++sheared;
        }
    }
    EXPECT_EQ(sheared, 0);
    // Blue grows from left to right with U.
    EXPECT_LT(kvgl::pixelAt(img, vw, 5, vh / 2).b + 60, kvgl::pixelAt(img, vw, vw - 6, vh / 2).b);
}

// Unlike the test that drops one chroma plane from a hand-made table, this one drops both and goes
// through replaceSource and the ordinary scene draw.
TEST_F(InputConversion, NullPlaneKeepsThePreviousPlane)
{
    const int w = 32, h = 16;
    const Patch grey[4] = {{126, 128, 128}, {126, 128, 128}, {126, 128, 128}, {126, 128, 128}};
    const Patch blue[4] = {{41, 240, 110}, {41, 240, 110}, {41, 240, 110}, {41, 240, 110}};
    const kvoracle::Planar420 first = quadrantFrame(w, h, grey);
    const kvoracle::Planar420 second = quadrantFrame(w, h, blue);
    Source a = kvrender::planarSource(first);
    Scene scene(a, flatOptions(w, h));
    ASSERT_TRUE(scene.ok());
    // Uploads the complete grey frame, whose neutral chroma the second frame is to inherit.
    scene.draw();
    // New luma only: chroma of the first frame stays.
    Source b = kvrender::planarSource(second);
    b.planes[1].clear();
    b.planes[2].clear();
    scene.replaceSource(b);
    const std::vector<uint8_t> img = scene.drawAndRead();
    double r, g, bb;
    // New luma 41 with the old neutral chroma is a dark grey of about 29 in each channel. Had the
    // chroma of the second frame been used, blue would be near 255, so the blue check separates
    // the two outcomes.
    kvoracle::yuv601ToRgb(41, 128, 128, &r, &g, &bb);
    const kvgl::Rgba p = kvgl::pixelAt(img, w, w / 2, h / 2);
    EXPECT_NEAR(p.r, kvoracle::clampByte(r), 2);
    EXPECT_NEAR(p.b, kvoracle::clampByte(bb), 2);
}

// Two different outcomes for formats that have no upload: packed 4:2:2 sets up and leaves the
// picture black, while an external texture makes the set-up itself fail. Callers can detect only
// the second through ok().
TEST_F(InputConversion, FormatsWithoutAnUploadPath)
{
    const int w = 32, h = 16;
    // The bytes are bright so that an accidental upload would be visible. At four bytes per pixel
    // the buffer is twice what the 4:2:2 line size of w * 2 calls for.
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4, 200);
    Source packed;
    packed.format = RENDER_PIXEL_FORMAT_PACKED422;
    packed.width = w;
    packed.height = h;
    packed.lineSize[0] = w * 2;
    packed.planes[0] = bytes;
    {
        // The inner block ends this scene before the next one is created, so the two set-ups do
        // not overlap.
        Scene scene(packed, flatOptions(w, h));
        EXPECT_TRUE(scene.ok()) << "packed 4:2:2 sets up and draws nothing";
        const std::vector<uint8_t> img = scene.drawAndRead();
        for (size_t i = 0; i < img.size(); i += 4)
            ASSERT_TRUE(img[i] == 0 && img[i + 1] == 0 && img[i + 2] == 0) << "pixel " << i / 4;
    }
    Source external = packed;
    external.format = RENDER_PIXEL_FORMAT_EXTERNAL_OES;
    {
        Scene scene(external, flatOptions(w, h));
        EXPECT_FALSE(scene.ok()) << "external OES textures do not exist on desktop GL";
        scene.draw();  // harmless after a failed set-up
    }
}

}  // namespace

namespace {

// User data of the texture callback: the texture names it has to bind, and a record of how it was
// called. lastInput starts at -1 so that a call for input 0 can be told from no call at all.
struct CallbackTextures {
    GLuint y = 0, uv = 0;
    int calls = 0;
    int lastInput = -1;
};

// Receives the CallbackTextures pointer that was registered with the callback. Luma goes to
// texture unit 0 and interleaved chroma to unit 1, which is where the conversion samples them.
void bindPluginTextures(void* user, int input)
{
    auto* t = static_cast<CallbackTextures*>(user);
    ++t->calls;
    t->lastInput = input;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->y);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, t->uv);
    // The active unit is global GL state. Going back to unit 0 keeps later texture binds in the
    // caller from replacing the chroma texture on unit 1.
    glActiveTexture(GL_TEXTURE0);
}

// Makes a one-level texture from tight rows and leaves it bound to the active unit. The caller
// owns the returned name and has to delete it.
GLuint pluginTexture(GLenum format, int w, int h, const std::vector<uint8_t>& data)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete and could not be sampled properly, so a filter without mipmaps has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL assumes rows aligned to 4 bytes by default. For widths that are not a multiple of 4 it
    // would then skip bytes between rows and read beyond the end of the vector.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, data.data());
    return t;
}

// Pixel format 15: the plugin binds its own Y and interleaved chroma textures.
TEST_F(InputConversion, TextureCallbackFeedsTheConversion)
{
    const int w = 32, h = 16;
    CallbackTextures tex;
    tex.y = pluginTexture(GL_LUMINANCE, w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 145));
    std::vector<uint8_t> uv(static_cast<size_t>(w / 2) * (h / 2) * 2);
    for (size_t i = 0; i < uv.size(); i += 2) {
        // U comes first and V second, as in NV12. In a luminance-alpha texture U is read from the
        // colour channels and V from alpha. With luma 145 the sample is the green patch of the
        // earlier tests.
        uv[i] = 54;
        uv[i + 1] = 34;
    }
    tex.uv = pluginTexture(GL_LUMINANCE_ALPHA, w / 2, h / 2, uv);

    // Only format and size are given. There are no planes, because the pixels come from the
    // plugin's textures.
    Source src;
    src.format = RENDER_PIXEL_FORMAT_TEXTURE_CALLBACK;
    src.width = w;
    src.height = h;
    Options o = flatOptions(w, h);
    panoRenderContext* ctx = panoRenderContext_create();
    panoRenderSetupParam setup;
    kvrender::fillSetup(src, o, &setup);
    // The struct starts out uninitialised, so the texture names are added after fillSetup has
    // filled it in. Slot 0 is luma and slot 1 chroma, matching the units the callback binds.
    setup.externalTextures[0] = tex.y;
    setup.externalTextures[1] = tex.uv;
    panoRenderViewParam view;
    panoRenderViewParam_setDefaults(&view, o.mode, 0);
    kvgl::Framebuffer target(w, h);
    view.returnFramebuffer = target.id();
    ASSERT_TRUE(panoRenderContext_setup(ctx, &setup, &view));
    const renderCompatibilityTextureCallback cb = bindPluginTextures;
    // The context is driven by hand here because the callback is registered between set-up and
    // draw. Both tex and cb are locals that stay alive until the context is freed.
    panoRenderContext_setTextureCallback(ctx, &tex, &cb);

    panoRenderPlaneTable table;
    // With null plane pointers the draw has no pixels to upload, so the right colour can come only
    // from the textures that the callback binds.
    std::memset(&table, 0, sizeof(table));
    target.bind();
    panoRenderContext_setFramebuffer(ctx, target.id());
    panoRenderContext_setViewport(ctx, w, h);
    panoRenderContext_draw(ctx, &table, true);
    // One draw with one input means one call, made for input index 0.
    EXPECT_EQ(tex.calls, 1);
    EXPECT_EQ(tex.lastInput, 0);
    std::vector<uint8_t> img;
    target.read(&img);
    double r, g, b;
    kvoracle::yuv601ToRgb(145, 54, 34, &r, &g, &b);
    const kvgl::Rgba p = kvgl::pixelAt(img, w, w / 2, h / 2);
    EXPECT_NEAR(p.r, kvoracle::clampByte(r), 2);
    EXPECT_NEAR(p.g, kvoracle::clampByte(g), 2);
    EXPECT_NEAR(p.b, kvoracle::clampByte(b), 2);
    panoRenderContext_free(ctx);
    // The plugin's textures are the plugin's: still alive after the context.
    EXPECT_TRUE(glIsTexture(tex.y));
    EXPECT_TRUE(glIsTexture(tex.uv));
    glDeleteTextures(1, &tex.y);
    glDeleteTextures(1, &tex.uv);
}

// A valid baseline for the converter: one input, one converted texture of the same size, covering
// the full 0 to 1 range. Tests change single fields of it to see which combinations are accepted.
renderCompatibilitySetup converterSetup(int format, int w, int h, uint32_t returnFramebuffer)
{
    renderCompatibilitySetup s;
    // Zeroing also clears sharedTexture, separateInputs and the colour, so a test that does not
    // set them gets no sharing and a converted input.
    std::memset(&s, 0, sizeof(s));
    s.returnFramebuffer = returnFramebuffer;
    s.inputs[0].width = w;
    s.inputs[0].height = h;
    // Line sizes are in bytes. For w = 16, RGBA gets 64 and the other formats get 16 for the first
    // plane; the second and third plane get 8, which fits tight I420 chroma.
    s.inputs[0].lineSize[0] = format == RENDER_PIXEL_FORMAT_RGBA ? w * 4 : w;
    s.inputs[0].lineSize[1] = s.inputs[0].lineSize[2] = w / 2;
    s.inputs[0].pixelFormat = format;
    s.convertCount = 1;
    s.textureWidths[0] = w;
    s.textureHeights[0] = h;
    s.textureRects[0] = panoRenderRect{0.0f, 0.0f, 1.0f, 1.0f};
    return s;
}

TEST_F(InputConversion, ConverterSetupRules)
{
    kvgl::Framebuffer host(8, 8);
    renderCompatibilityResult result;
    // Count and shared-texture flag must agree.
    const struct {
        // A count of 1 goes with an unshared texture; 1 with sharing and 4 without it are refused.
        // Counts of 0 and 9 are refused as well, the latter even though the shared flag is set.
        int count, shared;
        bool ok;
    } rules[] = {{0, 0, false}, {1, 1, false}, {1, 0, true}, {4, 0, false}, {9, 1, false}};
    for (const auto& rule : rules) {
        // Each rule gets its own converter so that one outcome cannot influence the next. It is
        // freed whether or not the set-up succeeded, so freeing must also cope with a refused
        // set-up.
        renderCompatibility* c = renderCompatibility_create(2);
        renderCompatibilitySetup s = converterSetup(RENDER_PIXEL_FORMAT_RGBA, 16, 8, host.id());
        s.convertCount = rule.count;
        s.sharedTexture = rule.shared;
        EXPECT_EQ(renderCompatibility_setup(c, &s, &result), rule.ok) << rule.count << "/" << rule.shared;
        renderCompatibility_free(c);
    }
    // A zero-sized converted texture cannot be a framebuffer.
    {
        renderCompatibility* c = renderCompatibility_create(2);
        renderCompatibilitySetup s = converterSetup(RENDER_PIXEL_FORMAT_RGBA, 16, 8, host.id());
        s.textureWidths[0] = 0;
        EXPECT_FALSE(renderCompatibility_setup(c, &s, &result));
        renderCompatibility_free(c);
    }
    // Formats without a conversion shader still set up; the result names the
    // converted texture and the host framebuffer, which stays bound.
    for (int format : {RENDER_PIXEL_FORMAT_RGBA_ALT1, RENDER_PIXEL_FORMAT_RGB, RENDER_PIXEL_FORMAT_RESERVED_11,
                       RENDER_PIXEL_FORMAT_RESERVED_13, RENDER_PIXEL_FORMAT_RESERVED_14}) {
        renderCompatibility* c = renderCompatibility_create(2);
        renderCompatibilitySetup s = converterSetup(format, 16, 8, host.id());
        ASSERT_TRUE(renderCompatibility_setup(c, &s, &result)) << format;
        // Program 0 means that no shader was built. The texture and framebuffer checks that follow
        // show that the rest of the set-up was carried out all the same.
        EXPECT_EQ(c->shader->program, 0u);
        EXPECT_EQ(result.textureCount, 1);
        EXPECT_EQ(result.textures[0], c->textures[0]);
        EXPECT_EQ(result.framebuffer, c->framebuffer);
        EXPECT_EQ(result.returnFramebuffer, host.id());
        EXPECT_EQ(result.width, 16);
        EXPECT_EQ(result.height, 8);
        // Set-up has to bind the converter's own framebuffer to attach the texture. The binding is
        // queried from GL itself, to show that the host's was put back before returning.
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), host.id());
        renderCompatibility_free(c);
    }
    // Null arguments give a plain false, and freeing a null converter does nothing, so callers can
    // clean up without checking first.
    EXPECT_FALSE(renderCompatibility_setup(nullptr, nullptr, &result));
    renderCompatibility_free(nullptr);
}

// Separate inputs (cube faces) hand their own textures on, unconverted.
TEST_F(InputConversion, SeparateInputsSkipTheConversion)
{
    const int w = 16, h = 8;
    kvgl::Framebuffer host(8, 8);
    renderCompatibility* c = renderCompatibility_create(2);
    renderCompatibilitySetup s = converterSetup(RENDER_PIXEL_FORMAT_RGBA, w, h, host.id());
    // Six inputs are more than one, so the shared flag must be set for the count to be accepted.
    // separateInputs then makes the result list one texture per input.
    s.convertCount = 6;
    s.sharedTexture = 1;
    s.separateInputs = 1;
    for (int i = 1; i < 6; ++i)
        s.inputs[i] = s.inputs[0];
    renderCompatibilityResult result;
    ASSERT_TRUE(renderCompatibility_setup(c, &s, &result));
    EXPECT_EQ(result.textureCount, 6);
    for (int i = 0; i < 6; ++i) {
        // The names handed on are the first plane texture of each input, not the converted
        // texture. They stay owned by the converter and die with it.
        EXPECT_EQ(result.textures[i], c->inputTextures[i].planeTextures[0]);
        EXPECT_NE(result.textures[i], 0u);
    }
    // One buffer serves as the pixels of the six faces. Its value 200 differs from the green
    // marker in each colour channel, so a conversion would be noticed.
    std::vector<uint8_t> face(static_cast<size_t>(w) * h * 4, 200);
    panoRenderPlaneTable table;
    std::memset(&table, 0, sizeof(table));
    for (int i = 0; i < 6; ++i)
        table.planes[i][0] = face.data();
    // Mark the converted texture, convert, and check it was left alone.
    glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
    // The marker is pure green. After the draw, red must still be 0 and green 255; a converted
    // face would have left 200 in both.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderCompatibility_draw(c, &table);
    glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
    uint8_t px[4] = {0, 0, 0, 0};
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), c->framebuffer);
    // Unbinds the converter's framebuffer before the converter that owns it is freed.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    renderCompatibility_free(c);
}

}  // namespace

namespace {

// Line sizes that cannot hold a row of the picture (smaller than a row, or
// negative as for bottom-up frames whose plane pointer is the top row at the
// end of the buffer): the converter must not read past the planes it was
// given, and then draws nothing of that input.
TEST_F(InputConversion, LineSizesThatCannotHoldARowAreNotRead)
{
    const int w = 64, h = 32;
    struct Case {
        const char* name;
        int format;
        int lineSize[3];
    } cases[] = {
        {"I420 luma line below the width", RENDER_PIXEL_FORMAT_I420, {w / 2, w / 2, w / 2}},
        {"I420 bottom-up", RENDER_PIXEL_FORMAT_I420, {-w, -w / 2, -w / 2}},
        {"I420 bottom-up chroma", RENDER_PIXEL_FORMAT_I420, {w, -w / 2, -w / 2}},
        {"NV12 bottom-up chroma", RENDER_PIXEL_FORMAT_NV12, {w, -w, 0}},
        {"RGBA line below the width", RENDER_PIXEL_FORMAT_RGBA, {w * 2, 0, 0}},
        {"RGBA bottom-up", RENDER_PIXEL_FORMAT_RGBA, {-w * 4, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each plane holds exactly |lineSize| x rows bytes, bright everywhere.
        Source src;
        src.format = c.format;
        src.width = w;
        src.height = h;
        const int planes = c.format == RENDER_PIXEL_FORMAT_RGBA ? 1 : (c.format == RENDER_PIXEL_FORMAT_NV12 ? 2 : 3);
        for (int j = 0; j < planes; ++j) {
            src.lineSize[j] = c.lineSize[j];
            const int rows = j == 0 ? h : h / 2;
            // The allocation follows the given line size, not the picture. For the first case luma
            // has 32 x 32 = 1024 bytes while 64 x 32 pixels would need 2048, so an upload by
            // picture size would run past the end.
            src.planes[j].assign(static_cast<size_t>(std::abs(c.lineSize[j])) * rows, 235);
        }
        Scene scene(src, flatOptions(w, h));
        ASSERT_TRUE(scene.ok()) << c.name;
        panoRenderPlaneTable table;
        std::memset(&table, 0, sizeof(table));
        for (int j = 0; j < planes; ++j) {
            const int rows = j == 0 ? h : h / 2;
            uint8_t* base = src.planes[j].data();
            // Bottom-up planes start at their last row in memory.
            table.planes[0][j] = c.lineSize[j] < 0 ? base + static_cast<size_t>(-c.lineSize[j]) * (rows - 1) : base;
        }
        scene.target().bind();
        panoRenderContext_setFramebuffer(scene.ctx(), scene.target().id());
        panoRenderContext_setViewport(scene.ctx(), w, h);
        panoRenderContext_draw(scene.ctx(), &table, true);
        const std::vector<uint8_t> img = scene.read();
        const kvgl::Rgba p = kvgl::pixelAt(img, w, w / 2, h / 2);
        // The planes are bright, so a near-black centre means that nothing was drawn. In the cases
        // where only the chroma lines are unusable this holds as well: the valid luma is not shown
        // on its own.
        EXPECT_TRUE(p.r <= 3 && p.g <= 3 && p.b <= 3) << c.name << ": the input is not drawn";
    }
}

}  // namespace

namespace {

// RGBA rows padded past the picture (aligned decoders) are read at their own
// line size: no padding shows and columns stay straight.
TEST_F(InputConversion, PaddedRgbaRowsAreNotSheared)
{
    // A row has 64 pixels of which 60 are picture, so 16 bytes of padding follow the 240 bytes of
    // picture.
    const int w = 60, h = 30, line = 64 * 4;
    std::vector<uint8_t> rgba(static_cast<size_t>(line) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < line / 4; ++x) {
            uint8_t* p = &rgba[static_cast<size_t>(y) * line + x * 4];
            const bool padding = x >= w;
            // The left half is red, the right half blue and the padding green. Each fault thus has
            // its own sign: green means that padding shows, and red or blue in the wrong half
            // means slanted rows.
            p[0] = !padding && x < w / 2 ? 230 : 0;
            p[1] = padding ? 230 : 0;
            p[2] = !padding && x >= w / 2 ? 230 : 0;
            p[3] = 255;
        }
    }
    Source src = kvrender::rgbaSource(rgba, w, h);
    // rgbaSource is told just the width and height, so the padded line size has to be set
    // afterwards.
    src.lineSize[0] = line;
    // Twice the picture's size, so each picture column covers two on screen. The outermost columns
    // are checked too, which catches green blended in by filtering at the right edge.
    const int vw = 120, vh = 60;
    Scene scene(src, flatOptions(vw, vh));
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    int wrong = 0;
    for (int y = 0; y < vh; ++y) {
        for (int x = 0; x < vw; ++x) {
            // Skips columns 58 to 62 around the border at 60.
            if (std::abs(x - vw / 2) <= 2)
                continue;  // the filtered edge between the halves
            const kvgl::Rgba p = kvgl::pixelAt(img, vw, x, y);
            const bool left = x < vw / 2;
            if (p.g > 3 || std::abs(p.r - (left ? 230 : 0)) > 3 || std::abs(p.b - (left ? 0 : 230)) > 3)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// A luma line size with unset chroma line sizes: the chroma planes hold
// tight rows of half the picture's width (rounded up), whatever the luma
// padding, and are read as such.
TEST_F(InputConversion, UnsetChromaLineSizesAreTightRows)
{
    // A tight chroma row has 25 samples, whereas half the luma line would be 32. Deriving the
    // chroma line from luma padding would need 32 * 16 = 512 bytes of an I420 plane that has 25 *
    // 16 = 400.
    const int w = 50, h = 32, lineY = 64, cw = (w + 1) / 2, ch = h / 2;
    for (int format : {RENDER_PIXEL_FORMAT_I420, RENDER_PIXEL_FORMAT_NV12}) {
        Source src;
        src.format = format;
        src.width = w;
        src.height = h;
        // The other line sizes are left unset on purpose; they are what this case is about.
        src.lineSize[0] = lineY;
        src.planes[0].assign(static_cast<size_t>(lineY) * h, 126);
        const int planes = format == RENDER_PIXEL_FORMAT_NV12 ? 2 : 3;
        // NV12 holds U and V in one plane, so its rows are twice as long: 800 bytes in all against
        // 400 for each I420 plane.
        const size_t chromaBytes = static_cast<size_t>(cw) * ch * (format == RENDER_PIXEL_FORMAT_NV12 ? 2 : 1);
        for (int j = 1; j < planes; ++j)
            src.planes[j].assign(chromaBytes, 128);
        const int vw = 100, vh = 50;
        Scene scene(src, flatOptions(vw, vh));
        ASSERT_TRUE(scene.ok()) << format;
        const std::vector<uint8_t> img = scene.drawAndRead();
        double r, g, b;
        kvoracle::yuv601ToRgb(126, 128, 128, &r, &g, &b);
        const int grey = kvoracle::clampByte(r);
        // The chroma texture has no padding columns to filter with at the
        // right edge; the rest must be the plain grey.
        int off = 0;
        for (int y = 0; y < vh; ++y) {
            // The view is twice the picture's width, so the four columns left out are two picture
            // columns, or one chroma sample.
            for (int x = 0; x < vw - 4; ++x) {
                const kvgl::Rgba p = kvgl::pixelAt(img, vw, x, y);
                if (std::abs(p.r - grey) > 2 || std::abs(p.g - grey) > 2 || std::abs(p.b - grey) > 2)
                    ++off;
            }
        }
        EXPECT_EQ(off, 0) << "format " << format;
    }
}

}  // namespace

namespace {

// Counts textures by probing names, as GL has no call that lists them. It relies on the driver
// giving out small names: those above 4096 are missed. A name that was generated but never bound
// does not count as a texture.
int liveTextures()
{
    int n = 0;
    for (GLuint name = 1; name <= 4096; ++name)
        n += glIsTexture(name) ? 1 : 0;
    return n;
}

// Setting a converter up again replaces its plane textures instead of
// leaving the first set behind; its free gives the rest back.
TEST_F(InputConversion, ConverterSetUpAgainReplacesItsPlaneTextures)
{
    kvgl::Framebuffer host(8, 8);
    // Taken after the host framebuffer exists, so whatever textures that one holds are part of the
    // baseline and do not disturb the differences below.
    const int before = liveTextures();
    renderCompatibility* c = renderCompatibility_create(2);
    renderCompatibilityResult result;
    renderCompatibilitySetup s = converterSetup(RENDER_PIXEL_FORMAT_I420, 16, 8, host.id());
    ASSERT_TRUE(renderCompatibility_setup(c, &s, &result));
    const int once = liveTextures();
    EXPECT_EQ(once, before + 4) << "the converted texture and three planes";
    // Same converter, with no free in between. If the second set-up kept the old textures, the
    // count would grow; it must stay at the first set-up's number.
    ASSERT_TRUE(renderCompatibility_setup(c, &s, &result));
    EXPECT_EQ(liveTextures(), once);
    renderCompatibility_free(c);
    EXPECT_EQ(liveTextures(), before);
}

// FFmpeg's scaler's RGB of a picture of one Y, Cb, Cr sample read with a
// colour's matrix and range.
kvgl::Rgba ffmpegRgb(const Patch& p, const kv_colour& c)
{
    const int w = 16, h = 16;
    // The picture is uniform, so neither chroma position nor interpolation can affect the result
    // and any pixel would do. Each chroma plane has 8 x 8 = 64 samples.
    const std::vector<uint8_t> y(w * h, p.y), u(w * h / 4, p.u), v(w * h / 4, p.v);
    const uint8_t* src[4] = {y.data(), u.data(), v.data(), nullptr};
    const int srcLines[4] = {w, w / 2, w / 2, 0};
    std::vector<uint8_t> rgb(w * h * 3 + 64);
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dstLines[4] = {w * 3, 0, 0, 0};
    // Input and output have the same size, so this is a pure colour conversion. The flags ask for
    // accurate rounding and full horizontal chroma resolution, which keeps the reference close to
    // the exact formula.
    SwsContext* s = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // here, and the early return keeps the null context from being used.
    EXPECT_NE(s, nullptr);
    if (!s)
        return kvgl::Rgba{0, 0, 0, 0};
    // Matrices other than BT.709 and BT.2020 fall through to BT.601.
    const int space = c.matrix == KV_COLOUR_BT709    ? SWS_CS_ITU709
                      : c.matrix == KV_COLOUR_BT2020 ? SWS_CS_BT2020
                                                     : SWS_CS_ITU601;
    // The source range follows the colour under test, while the RGB output is always full range.
    // Brightness 0 and 1 << 16 for contrast and saturation are neutral, since the scaler takes
    // these as 16.16 fixed-point numbers.
    sws_setColorspaceDetails(s, sws_getCoefficients(space), c.full_range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    sws_scale(s, src, srcLines, 0, h, dst, dstLines);
    sws_freeContext(s);
    // The centre pixel: (8 * 16 + 8) * 3 = byte 408 in tight RGB rows.
    const uint8_t* px = &rgb[(h / 2 * w + w / 2) * 3];
    return kvgl::Rgba{px[0], px[1], px[2], 255};
}

// YUV read with each matrix and range, through the models' own sampling of
// the planes (two layouts, and again through the offscreen output) and
// through the converter's pass: the colours FFmpeg's scaler gives the same
// samples.
TEST_F(InputConversion, YuvIsReadWithItsMatrixAndRange)
{
    // The last patch has luma 235, which is white (255) in studio range but stays 235 in full
    // range. That makes a wrong range visible even without any chroma.
    const Patch patches[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    const int w = 64, h = 32;
    const kvoracle::Planar420 frame = quadrantFrame(w, h, patches);
    const kv_colour colours[] = {{KV_COLOUR_BT601, 0}, {KV_COLOUR_BT601, 1}, {KV_COLOUR_BT709, 0},
                                 {KV_COLOUR_BT709, 1}, {KV_COLOUR_BT2020, 0}, {KV_COLOUR_BT2020, 1}};
    const struct {
        const char* name;
        int format;
        bool offscreen;
    } paths[] = {{"I420 sampled", RENDER_PIXEL_FORMAT_I420, false},
                 {"NV12 sampled", RENDER_PIXEL_FORMAT_NV12, false},
                 {"I420 sampled into the offscreen output", RENDER_PIXEL_FORMAT_I420, true}};
    auto expectColour = [](const kvgl::Rgba& got, const kvgl::Rgba& want, const std::string& what) {
        EXPECT_NEAR(got.r, want.r, 2) << what;
        EXPECT_NEAR(got.g, want.g, 2) << what;
        EXPECT_NEAR(got.b, want.b, 2) << what;
    };
    for (const kv_colour& colour : colours) {
        const std::string name =
            "matrix " + std::to_string(colour.matrix) + (colour.full_range ? " full range" : " studio range");
        kvgl::Rgba want[4];
        // The reference is computed once per colour and then used for both the sampled paths and
        // the converter, so the two are held to the same values.
        for (int q = 0; q < 4; ++q)
            want[q] = ffmpegRgb(patches[q], colour);
        for (const auto& path : paths) {
            const Source src = kvrender::planarSource(frame, path.format);
            Options o = flatOptions(w, h);
            o.colour = colour;
            o.offscreen = path.offscreen;
            Scene scene(src, o);
            ASSERT_TRUE(scene.ok()) << name << ", " << path.name;
            const std::vector<uint8_t> img = scene.drawAndRead();
            for (int q = 0; q < 4; ++q) {
                const int cx = (q % 2) * (w / 2) + w / 4, cy = (q / 2) * (h / 2) + h / 4;
                expectColour(kvgl::pixelAt(img, w, cx, cy), want[q],
                             name + ", " + path.name + ", patch " + std::to_string(q));
            }
        }
        // The converter draws the picture into its own texture.
        kvgl::Framebuffer host(8, 8);
        // This part goes around the scene and tests the converter alone. The colour is passed in
        // its set-up, so a converter is made for each matrix and range.
        renderCompatibility* c = renderCompatibility_create(2);
        renderCompatibilitySetup s = converterSetup(RENDER_PIXEL_FORMAT_I420, w, h, host.id());
        s.colour = colour;
        renderCompatibilityResult result;
        ASSERT_TRUE(renderCompatibility_setup(c, &s, &result));
        const Source src = kvrender::planarSource(frame);
        panoRenderPlaneTable table;
        kvrender::fillPlaneTable(src, &table);
        renderCompatibility_draw(c, &table);
        // The draw's result is in the converter's texture, not in the host's framebuffer, so the
        // converter's framebuffer is bound for reading. It has to be read before the free below,
        // which takes the texture away.
        glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
        std::vector<uint8_t> converted(static_cast<size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, converted.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        renderCompatibility_free(c);
        for (int q = 0; q < 4; ++q) {
            const int cx = (q % 2) * (w / 2) + w / 4, cy = (q / 2) * (h / 2) + h / 4;
            expectColour(kvgl::pixelAt(converted, w, cx, cy), want[q],
                         name + ", converted, patch " + std::to_string(q));
        }
    }
}

}  // namespace
