// Render context: set-up failures, fade-in, offscreen output, redraws,
// callbacks and the host framebuffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/render/gl_fixture.h"
#include "tests/render/oracle.h"
#include "tests/render/render_harness.h"

using kvrender::Options;
using kvrender::Scene;
using kvrender::Source;

namespace {

// With one opaque colour everywhere, filtering and exact position do not matter, so a test can
// check which picture was drawn from a single pixel.
Source uniformSource(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return kvrender::rgbaSource(rgba, w, h);
}

// The 64 x 32 viewport has the same 2:1 shape as the pictures drawn with it, and the flat mode
// needs no view direction.
Options flatOptions()
{
    Options o;
    o.mode = VIEW_MODE_ORIGINAL_ZOOM;
    o.width = 64;
    o.height = 32;
    return o;
}

// Adds nothing to the GL fixture; it gives these tests their own suite name.
class RenderContext : public kvgl::GlTest {};

TEST_F(RenderContext, SetupRejectsWhatItCannotDraw)
{
    const Source src = uniformSource(32, 16, 10, 20, 30);
    // Unknown ids get no model.
    for (int device : {12345, -1}) {
        Options o = flatOptions();
        o.deviceModel = device;
        Scene scene(src, o);
        EXPECT_FALSE(scene.ok()) << "device model " << device;
        scene.draw();  // harmless
    }
    // The device model is left at its default here, so the layout id alone causes the refusal.
    Options o = flatOptions();
    o.sourceLayout = 7;
    Scene badLayout(src, o);
    EXPECT_FALSE(badLayout.ok());

    panoRenderContext* ctx = panoRenderContext_create();
    ASSERT_NE(ctx, nullptr);
    panoRenderSetupParam setup;
    panoRenderViewParam view;
    kvrender::fillSetup(src, flatOptions(), &setup);
    panoRenderViewParam_setDefaults(&view, VIEW_MODE_PERS, 0);
    // Each call leaves out one argument while the other two are valid, so each null check is
    // tested by itself. The refused calls must also leave the context without a view state, which
    // the next check reads.
    EXPECT_FALSE(panoRenderContext_setup(ctx, nullptr, &view));
    EXPECT_FALSE(panoRenderContext_setup(ctx, &setup, nullptr));
    EXPECT_FALSE(panoRenderContext_setup(nullptr, &setup, &view));
    EXPECT_EQ(panoRenderContext_getViewState(ctx), nullptr);
    EXPECT_EQ(panoRenderContext_getCanvas(nullptr), nullptr);
    panoRenderContext_draw(ctx, nullptr, false);  // before set-up: nothing happens
    panoRenderContext_free(ctx);
    panoRenderContext_free(nullptr);
}

// A lens model whose calibration is missing or rejected is still set up:
// mode 5 shows the raw picture, the sphere modes stay black, the canvas and
// the view operations are there, and set-up says why once.
TEST_F(RenderContext, LensModelWithoutCalibrationShowsTheRawPicture)
{
    const Source src = uniformSource(64, 32, 200, 120, 40);
    // The texts are either absent or do not satisfy their device's parser, so each case ends up
    // without a usable calibration.
    const struct {
        int device;
        const char* text;
    } cases[] = {
        {MODEL_DEVICE_SPHERE_FISHEYE, ""},
        {MODEL_DEVICE_SPHERE_DUAL, "2_1_2_3"},
        {MODEL_DEVICE_SPHERE_DUAL_ALT, "5_960_1000_980_1920_1920_190_0_0_0"},  // wrong form
        {MODEL_DEVICE_SPHERE_KAVO_Q6, ""},
        {MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, "q6_1_2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        for (int mode : {VIEW_MODE_ORIGINAL, VIEW_MODE_PERS, VIEW_MODE_ORIGINAL_ZOOM}) {
            SCOPED_TRACE(mode);
            Options o = flatOptions();
            o.deviceModel = c.device;
            o.mode = mode;
            // Set-up runs inside the Scene constructor, so the capture has to start before it and
            // stop before the first assertion that may leave the loop.
            testing::internal::CaptureStdout();
            Scene scene(src, o, c.text);
            const std::string out = testing::internal::GetCapturedStdout();
            ASSERT_TRUE(scene.ok());
            // Counts how often the message occurs by searching on from one character past the last
            // hit. Exactly one is expected: none would hide the reason, two would mean it was
            // reported again.
            size_t lines = 0;
            for (size_t at = out.find("no usable lens calibration"); at != std::string::npos;
                 at = out.find("no usable lens calibration", at + 1))
                ++lines;
            EXPECT_EQ(lines, 1u) << out;
            EXPECT_NE(panoRenderContext_getCanvas(scene.ctx()), nullptr);
            ASSERT_NE(panoRenderContext_getViewState(scene.ctx()), nullptr);

            const std::vector<uint8_t> img = scene.drawAndRead();
            // A pixel that is neither the picture colour nor black adds to neither counter.
            // Comparing one counter with the full 64 * 32 = 2048 therefore checks the whole image.
            int picture = 0, black = 0;
            for (int y = 0; y < o.height; ++y) {
                for (int x = 0; x < o.width; ++x) {
                    const kvgl::Rgba p = kvgl::pixelAt(img, o.width, x, y);
                    if (std::abs(p.r - 200) <= 2 && std::abs(p.g - 120) <= 2 && std::abs(p.b - 40) <= 2)
                        ++picture;
                    else if (kvrender::isBlack(p))
                        ++black;
                }
            }
            // The 2:1 picture fills the 2:1 viewport in mode 5; nothing of it
            // shows elsewhere.
            if (mode == VIEW_MODE_ORIGINAL)
                EXPECT_EQ(picture, o.width * o.height);
            else
                EXPECT_EQ(black, o.width * o.height);

            // Without a calibration the view still has to be stored and read back, although no
            // lens picture can be drawn from it.
            panoRenderContext_setView(scene.ctx(), 80.0f, 30.0f, 10.0f, 0.1f, 0.0f);
            float fov = 0, yaw = 0, pitch = 0;
            panoRenderContext_getView(scene.ctx(), &fov, &yaw, &pitch);
            EXPECT_FLOAT_EQ(fov, 80.0f);
            EXPECT_NEAR(yaw, 30.0f, 1e-4);
            EXPECT_NEAR(pitch, 10.0f, 1e-4);
        }
    }
}

TEST_F(RenderContext, FadeInStartsAtFortyPercent)
{
    const Source src = uniformSource(64, 32, 255, 255, 255);
    Options o = flatOptions();
    o.noFade = false;
    Scene scene(src, o);
    ASSERT_TRUE(scene.ok());
    std::vector<int> level;
    for (int frame = 1; frame <= 62; ++frame) {
        const std::vector<uint8_t> img = scene.drawAndRead();
        level.push_back(kvgl::pixelAt(img, o.width, o.width / 2, o.height / 2).r);
    }
    // 0.40 * 255 is 102; the tolerance of 1.5 covers rounding to 8 bits but not a whole 0.01 step,
    // which is 2.55.
    EXPECT_NEAR(level[0], 0.40 * 255, 1.5);
    EXPECT_NEAR(level[1], 0.41 * 255, 1.5);
    EXPECT_NEAR(level[29], 0.69 * 255, 1.5);
    EXPECT_LT(level[59], 255);   // frame 60: 0.99
    EXPECT_EQ(level[60], 255);   // frame 61: full
    EXPECT_EQ(level[61], 255);
    // Brightness may stand still but must not drop between two frames.
    for (size_t i = 1; i < level.size(); ++i)
        EXPECT_GE(level[i], level[i - 1]);
    // The counter goes up by one per draw and keeps counting after full brightness is reached at
    // frame 61. The 38 draws that follow bring the total to 100, where it turns to -1.
    EXPECT_EQ(scene.ctx()->fadeCounter, 62);
    for (int frame = 63; frame <= 100; ++frame)
        scene.draw();
    EXPECT_EQ(scene.ctx()->fadeCounter, -1) << "the fade ends after 100 frames";
}

TEST_F(RenderContext, NoFadeDrawsFullFromTheFirstFrame)
{
    const Source src = uniformSource(64, 32, 255, 255, 255);
    Scene scene(src, flatOptions());
    ASSERT_TRUE(scene.ok());
    const std::vector<uint8_t> img = scene.drawAndRead();
    EXPECT_EQ(kvgl::pixelAt(img, 64, 32, 16).r, 255);
    // Without the fade the counter does not advance, not even after a draw.
    EXPECT_EQ(scene.ctx()->fadeCounter, 0);
}

// Shared by the tests that install the callbacks, so each test resets what it checks before its
// own draws. The address of g_before doubles as the user pointer.
int g_before = 0, g_after = 0;
// Besides counting, it checks that the user pointer arrives unchanged, so a test installing it
// must register &g_before.
void countBefore(void* user)
{
    ++g_before;
    EXPECT_EQ(user, &g_before);
    // The offscreen target is still bound while the host draws its overlays.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_NE(bound, 0);
}
void countAfter(void*)
{
    ++g_after;
}

// Offscreen output changes nothing the user sees in mode 1.
TEST_F(RenderContext, OffscreenOutputShowsTheSamePicture)
{
    const int w = 512, h = 256;
    // The colour of each source pixel encodes its direction on the sphere, so a drawn pixel can be
    // decoded back to where it looks.
    const Source src = kvrender::rgbaSource(kvoracle::directionCodedEquirect(w, h), w, h);
    std::vector<uint8_t> pictures[2];
    for (int offscreen = 0; offscreen < 2; ++offscreen) {
        Options o;
        o.width = 200;
        o.height = 120;
        o.yaw = 40;
        o.pitch = 15;
        o.offscreen = offscreen != 0;
        Scene scene(src, o);
        ASSERT_TRUE(scene.ok());
        int size[2] = {0, 0};
        panoRenderContext_getOutputSize(scene.ctx(), size);
        // The output size is the same in both runs; it does not follow the 200 x 120 viewport or
        // the 512 x 256 source.
        EXPECT_EQ(size[0], 4096);
        EXPECT_EQ(size[1], 2048);
        EXPECT_EQ(scene.view().viewMode, offscreen ? VIEW_MODE_ORIGINAL_ZOOM : VIEW_MODE_PERS)
            << "offscreen output turns the caller's record to the flat mode";

        g_before = g_after = 0;
        const panoRenderDrawCallbacks callbacks = {countBefore, countAfter};
        panoRenderContext_setDrawCallbacks(scene.ctx(), &g_before, &callbacks);
        // This draw and the next make two. The after callback runs for both in either run, the
        // before callback only with the offscreen output on, which gives 2 and 0.
        pictures[offscreen] = scene.drawAndRead();
        scene.draw();
        EXPECT_EQ(g_before, offscreen ? 2 : 0);
        EXPECT_EQ(g_after, 2);
    }
    int far = 0, compared = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 200; ++x) {
            const kvgl::Rgba a = kvgl::pixelAt(pictures[0], 200, x, y);
            const kvgl::Rgba b = kvgl::pixelAt(pictures[1], 200, x, y);
            const kvoracle::Vec3 da = kvoracle::decodeDirection(a.r, a.g, a.b);
            double u, v;
            kvoracle::equirectCoord(da, &u, &v);
            // Near u = 0 and u = 1 the picture's left and right ends meet, and filtering across
            // them can mix unrelated colour codes. A strip of 1 % on each side is left out.
            if (u < 0.01 || u > 0.99)
                continue;  // the seam
            ++compared;
            // One source pixel spans 360 / 512 = 0.7 degrees, so the limit allows for about two of
            // them. Comparing angles instead of colours gives the tolerance the same meaning all
            // over the sphere.
            if (kvoracle::angleDeg(da, kvoracle::decodeDirection(b.r, b.g, b.b)) > 1.5)
                ++far;
        }
    }
    // Of 24000 pixels more than 20000 must take part, otherwise zero differences would say little.
    EXPECT_GT(compared, 20000);
    EXPECT_EQ(far, 0);
}

// The host's framebuffer may change after set-up (a resize): the offscreen
// pass hands back to the latest one.
TEST_F(RenderContext, OffscreenPassReturnsToTheLatestFramebuffer)
{
    const Source src = uniformSource(64, 32, 250, 200, 20);
    Options o = flatOptions();
    o.offscreen = true;
    Scene scene(src, o);
    ASSERT_TRUE(scene.ok());
    kvgl::Framebuffer other(o.width, o.height);
    ASSERT_TRUE(other.complete());
    // Both targets start out blue, a colour far from the picture's (250, 200, 20), so it is clear
    // afterwards which of them was drawn into.
    for (kvgl::Framebuffer* fb : {&scene.target(), &other}) {
        fb->bind();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    other.bind();
    // Comes after set-up, which already knew the scene's own target. The context has to use this
    // later id when its offscreen pass ends.
    panoRenderContext_setFramebuffer(scene.ctx(), other.id());
    panoRenderContext_setViewport(scene.ctx(), o.width, o.height);
    panoRenderPlaneTable table;
    kvrender::fillPlaneTable(src, &table);
    panoRenderContext_draw(scene.ctx(), &table, true);

    std::vector<uint8_t> img;
    other.read(&img);
    const kvgl::Rgba p = kvgl::pixelAt(img, o.width, 32, 16);
    EXPECT_EQ(p.r, 250);
    EXPECT_EQ(p.g, 200);
    EXPECT_EQ(p.b, 20);
    scene.target().read(&img);
    const kvgl::Rgba untouched = kvgl::pixelAt(img, o.width, 32, 16);
    EXPECT_EQ(untouched.r, 0);
    EXPECT_EQ(untouched.b, 255) << "the set-up framebuffer must not receive the picture";
}

TEST_F(RenderContext, DrawWithoutANewFrameRedrawsTheOldPicture)
{
    const Source red = uniformSource(64, 32, 220, 10, 10);
    const Source green = uniformSource(64, 32, 10, 220, 10);
    Scene scene(red, flatOptions());
    ASSERT_TRUE(scene.ok());
    scene.draw();
    // Changes what the scene would hand over next; nothing reaches the context until a draw passes
    // it on as a new frame.
    scene.replaceSource(green);
    scene.draw(false);
    EXPECT_EQ(kvgl::pixelAt(scene.read(), 64, 32, 16).r, 220);
    panoRenderPlaneTable table;
    kvrender::fillPlaneTable(green, &table);
    scene.target().bind();
    // The green planes are in the table, but the flag is false, so the picture must stay red. The
    // flag decides, not the presence of a table.
    panoRenderContext_draw(scene.ctx(), &table, false);  // a table without the new-frame flag
    EXPECT_EQ(kvgl::pixelAt(scene.read(), 64, 32, 16).r, 220);
    scene.draw(true);
    EXPECT_EQ(kvgl::pixelAt(scene.read(), 64, 32, 16).g, 220);
}

// With the offscreen output on, a redraw without a new frame shows the last
// frame's panorama in the turned view, a new frame replaces it, and a host
// drawing overlays into the panorama gets its call on every draw. RGBA and
// I420 (whose planes the model samples itself).
TEST_F(RenderContext, OffscreenRedrawsTurnTheLastFrame)
{
    const int w = 512, h = 256;
    const std::vector<uint8_t> coded = kvoracle::directionCodedEquirect(w, h);
    // All bytes start at 255 and the red of each pixel is then set to 40, which leaves alpha
    // opaque.
    std::vector<uint8_t> flat(coded.size(), 255);
    for (size_t i = 0; i < flat.size(); i += 4)
        flat[i] = 40;  // one colour: (40, 255, 255)
    for (const bool i420 : {false, true}) {
        // Builds the same picture in either format. The I420 strides w and w / 2 are the tight
        // ones for a luma plane and its half-width chroma planes.
        auto sourceOf = [&](const std::vector<uint8_t>& rgba) {
            return i420 ? kvrender::planarSource(kvoracle::rgbaToI420(rgba, w, h, w, w / 2))
                        : kvrender::rgbaSource(rgba, w, h);
        };
        const Source first = sourceOf(coded), second = sourceOf(flat);
        const char* name = i420 ? "I420" : "RGBA";
        Options o;
        // With odd sizes pixel (80, 40) is the exact middle of the view, so it shows the view
        // direction itself and no half-pixel correction is needed.
        o.width = 161;
        o.height = 81;
        o.offscreen = true;
        Scene scene(first, o);
        ASSERT_TRUE(scene.ok()) << name;
        panoRenderContext_setFovUnlimited(scene.ctx(), true);  // no vertical shift
        scene.draw();
        scene.replaceSource(second);  // not shown until a draw with a new frame
        g_before = 0;
        for (const float yaw : {90.0f, -45.0f, 170.0f}) {
            panoRenderContext_setView(scene.ctx(), 65.0f, yaw, 0.0f, 0.1f, 0.0f);
            // Only 170 passes this test, so the callback is installed for the last of the three
            // redraws and the count after the loop is 1.
            if (yaw > 100.0f) {  // a host with overlays from here on
                const panoRenderDrawCallbacks callbacks = {countBefore, nullptr};
                panoRenderContext_setDrawCallbacks(scene.ctx(), &g_before, &callbacks);
            }
            scene.draw(false);
            const kvgl::Rgba p = kvgl::pixelAt(scene.read(), o.width, 80, 40);
            // The panorama's middle column is yaw 0 and u falls as yaw grows: 90 gives 0.25, -45
            // gives 0.625 and 170 gives about 0.028.
            const kvoracle::Vec3 expected = kvoracle::equirectDirection(0.5 - yaw / 360.0, 0.5);
            EXPECT_LT(kvoracle::angleDeg(kvoracle::decodeDirection(p.r, p.g, p.b), expected), 1.5)
                << name << " yaw " << yaw;
        }
        EXPECT_EQ(g_before, 1) << name << ": overlays are drawn into the panorama on every draw";
        // The callback is still installed, so this draw raises the count to 2 while the new
        // picture replaces the old one.
        scene.draw(true);
        const kvgl::Rgba p = kvgl::pixelAt(scene.read(), o.width, 80, 40);
        EXPECT_NEAR(p.r, 40, 3) << name << ": a new frame replaces the panorama";
        EXPECT_NEAR(p.g, 255, 3) << name;
        EXPECT_NEAR(p.b, 255, 3) << name;
        EXPECT_EQ(g_before, 2) << name;
    }
}

TEST_F(RenderContext, CalibrationIsCopiedBounded)
{
    const Source src = uniformSource(32, 16, 1, 2, 3);
    panoRenderContext* ctx = panoRenderContext_create();
    panoRenderSetupParam setup;
    kvrender::fillSetup(src, flatOptions(), &setup);
    // The whole field is filled without a zero byte, so a copy that looked for the end of the text
    // would run past it.
    std::memset(setup.calibration, 'x', sizeof(setup.calibration));  // no terminator
    panoRenderViewParam view;
    panoRenderViewParam_setDefaults(&view, VIEW_MODE_PERS, 0);
    ASSERT_TRUE(panoRenderContext_setup(ctx, &setup, &view));
    ASSERT_NE(ctx->sourceRender->model, nullptr);
    // The model's text is cut at 1999 characters and ends with a terminator, which strlen needs to
    // return at all.
    EXPECT_EQ(std::strlen(ctx->sourceRender->model->calibration), 1999u);
    panoRenderContext_free(ctx);
}

int g_inputCalls = 0;
// Checks the user pointer and that the flat mode is reported as flat. The view state arrives as a
// writable pointer, so the callback may change it during the draw.
void onInput(void* user, panoRenderViewState* view, float*, bool flat, float*, float*, float*)
{
    ++g_inputCalls;
    EXPECT_EQ(user, &g_inputCalls);
    EXPECT_TRUE(flat);
    view->panX = 0.0f;
}

TEST_F(RenderContext, ForwardsToTheActiveObject)
{
    const Source src = uniformSource(64, 32, 9, 9, 9);
    Scene scene(src, flatOptions());
    ASSERT_TRUE(scene.ok());
    // The negative pitch makes sure the sign survives the way there and back.
    panoRenderContext_setView(scene.ctx(), 80, 30, -20, 0.1f, 0);
    float fov = 0, yaw = 0, pitch = 0;
    panoRenderContext_getView(scene.ctx(), &fov, &yaw, &pitch);
    EXPECT_FLOAT_EQ(fov, 80);
    EXPECT_NEAR(yaw, 30, 1e-4);
    EXPECT_NEAR(pitch, -20, 1e-4);
    const panoRenderInputCallback cb = onInput;
    panoRenderContext_setInputCallback(scene.ctx(), &g_inputCalls, &cb);
    // Registering again replaces the first callback and does not add to it: two draws give two
    // calls below, not four.
    panoRenderContext_setInputCallback(scene.ctx(), &g_inputCalls, &cb);  // the first cell is released
    g_inputCalls = 0;
    scene.draw();
    scene.draw();
    EXPECT_EQ(g_inputCalls, 2);
    panoRenderContext_setRoll(scene.ctx(), 180);
    EXPECT_FLOAT_EQ(scene.ctx()->sourceRender->model->roll, 180);
    const uint8_t weights[4] = {0, 64, 128, 255};
    panoRenderContext_setWeightMap(scene.ctx(), weights, 2, 2, 1);
    // A texture name of 0 means none in GL, so a nonzero name shows that slot 1 received a
    // texture. The call after it names a slot that does not exist and must simply return.
    EXPECT_NE(scene.ctx()->sourceRender->model->weightTextures[1], 0u);
    panoRenderContext_setWeightMap(scene.ctx(), weights, 2, 2, 4);  // no such slot
}

}  // namespace

namespace {

// Until the host names a framebuffer, the offscreen pass hands back to the
// one of the set-up record, as the conversion does.
TEST_F(RenderContext, OffscreenPassReturnsToTheSetupFramebufferByDefault)
{
    const Source src = uniformSource(64, 32, 30, 220, 90);
    Options o = flatOptions();
    o.offscreen = true;
    Scene scene(src, o);
    ASSERT_TRUE(scene.ok());
    // setFramebuffer is not called in this test, so the target from set-up is the one expected to
    // receive the picture. Clearing it to blue first means the colours read back must come from
    // the draw.
    scene.target().bind();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    panoRenderContext_setViewport(scene.ctx(), o.width, o.height);
    panoRenderPlaneTable table;
    kvrender::fillPlaneTable(src, &table);
    panoRenderContext_draw(scene.ctx(), &table, true);
    const kvgl::Rgba p = kvgl::pixelAt(scene.read(), o.width, 32, 16);
    EXPECT_EQ(p.r, 30);
    EXPECT_EQ(p.g, 220);
    EXPECT_EQ(p.b, 90);
}

}  // namespace
