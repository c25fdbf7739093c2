// The engine's path through the render context for every device model and
// source layout: create, set up, feed a frame, draw twice, free, and the same
// again with another picture. Each round must show the picture it was fed,
// leave no GL error, hand back every GL object it made and delete nothing it
// does not own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/render/gl_fixture.h"  // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include "tests/render/lens_synth.h"
#include "render/panoRenderContext.h"
#include "tests/common/test_support.h"

namespace {

using Picture = std::vector<uint8_t>;

constexpr int kSide = 64;     // sphere, mesh and lens pictures
constexpr int kQuarter = 32;  // four-lens quadrants and cube faces
// The viewport and the target framebuffer share this size, so the pixel read back at the centre is
// (48, 32).
constexpr int kViewW = 96, kViewH = 64;

// Tightly packed RGBA, four bytes a pixel, with opaque alpha. One colour throughout makes the
// expected pixel independent of how a lens, cube or mesh maps the picture, so a single check
// serves every row of the table.
Picture solid(int w, int h, const uint8_t c[3])
{
    Picture p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = c[0];
        p[i + 1] = c[1];
        p[i + 2] = c[2];
        p[i + 3] = 255;
    }
    return p;
}

// Four 17-field lens blocks looking along the four quarters.
std::string q6Text(int refW, int refH)
{
    // The text is q6_W_H followed by the four blocks. The fifth field of a block is 90 * k - 135,
    // which gives -135, -45, 45 and 135; the other sixteen fields are the same in each block.
    std::string t = "q6_" + std::to_string(refW) + "_" + std::to_string(refH);
    for (int k = 0; k < 4; ++k)
        t += "_1_1_30_30_" + std::to_string(90 * k - 135) + "_0_0_200_0_0_0_0_0_0_0_0_0";
    return t;
}

// A square facing the camera of the outside view (see test_model_draws).
const char* kQuadObj =
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";

struct Case {
    const char* name;
    int deviceModel;
    int sourceLayout;
    int viewMode;
};

// The two-thread test picks rows by index (0, 4 and 6 against 2, 8 and 9), so a row inserted in
// the middle changes what that test plays. The mesh row uses the outside view because its square
// is placed to face that camera.
const Case kCases[] = {
    {"equirectangular", MODEL_DEVICE_SPHERE, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    {"one lens (1)", MODEL_DEVICE_SPHERE_FISHEYE_ALT, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    {"one lens (11)", MODEL_DEVICE_SPHERE_FISHEYE, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    {"two lenses (2000)", MODEL_DEVICE_SPHERE_DUAL_ALT, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    {"two lenses (2002)", MODEL_DEVICE_SPHERE_DUAL, PANO_SOURCE_LAYOUT_SPHERE_ALT, VIEW_MODE_PERS},
    {"stereo pair", MODEL_DEVICE_SPHERE_Tesk3D, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    {"four lenses (4001)", MODEL_DEVICE_SPHERE_KAVO_Q6, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    {"four lenses (4003)", MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS},
    // The engine keeps the device model -1 for cube and mesh sources.
    {"cube faces", -1, PANO_SOURCE_LAYOUT_CUBE, VIEW_MODE_PERS},
    {"mesh", -1, PANO_SOURCE_LAYOUT_MESH, VIEW_MODE_OUTSIDE},
};

// Live GL objects of each kind among the first names.
struct LiveObjects {
    // Counts are compared, not names, so a round may leave objects under different names as long
    // as the number of each kind is the same.
    int textures = 0, framebuffers = 0, renderbuffers = 0, buffers = 0, programs = 0, shaders = 0;
    bool operator==(const LiveObjects& o) const
    {
        return textures == o.textures && framebuffers == o.framebuffers && renderbuffers == o.renderbuffers &&
               buffers == o.buffers && programs == o.programs && shaders == o.shaders;
    }
};

// gtest uses this to print both sides when an EXPECT_EQ on two counts fails; without it the
// message would show raw bytes.
std::ostream& operator<<(std::ostream& s, const LiveObjects& o)
{
    return s << "textures " << o.textures << ", framebuffers " << o.framebuffers << ", renderbuffers "
             << o.renderbuffers << ", buffers " << o.buffers << ", programs " << o.programs << ", shaders "
             << o.shaders;
}

LiveObjects liveObjects()
{
    // A deleted program lives on while it is current.
    glUseProgram(0);
    LiveObjects o;
    // Name 0 is never an object, so the scan starts at 1. The glIs calls ask the context current
    // on this thread, and names above 4096 would go uncounted.
    for (GLuint n = 1; n <= 4096; ++n) {
        o.textures += glIsTexture(n) ? 1 : 0;
        o.framebuffers += glIsFramebuffer(n) ? 1 : 0;
        o.renderbuffers += glIsRenderbuffer(n) ? 1 : 0;
        o.buffers += glIsBuffer(n) ? 1 : 0;
        o.programs += glIsProgram(n) ? 1 : 0;
        o.shaders += glIsShader(n) ? 1 : 0;
    }
    return o;
}

// Objects of the host that the library must never delete.
struct HostObjects {
    GLuint texture = 0, framebuffer = 0, program = 0;
    HostObjects()
    {
        // Generating a texture or framebuffer only reserves its name; glIsTexture and
        // glIsFramebuffer stay false until the first bind. Without the binds alive() would fail
        // from the start. glCreateProgram makes its object at once.
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // This leaves framebuffer 0 bound, so code that makes a HostObjects has to bind its own
        // target again before it draws.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        program = glCreateProgram();
    }
    ~HostObjects()
    {
        glDeleteTextures(1, &texture);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteProgram(program);
    }
    bool alive() const
    {
        return glIsTexture(texture) && glIsFramebuffer(framebuffer) && glIsProgram(program);
    }
};

// The set-up record the engine writes for a case, and the pictures it feeds.
struct Feed {
    // The table holds raw pointers into the buffers of inputs. The pictures must stay in place and
    // unchanged for as long as the table is drawn, and a copied Feed would still point at the
    // pictures of the first one.
    panoRenderSetupParam setup;
    std::vector<Picture> inputs;
    panoRenderPlaneTable table;
};

void makeFeed(const Case& c, const uint8_t colour[3], const std::string& meshPath, bool offscreen, Feed* f)
{
    panoRenderSetupParam& s = f->setup;
    // Fields a branch below does not set stay zero, among them the calibration text and the
    // rectangles of a cube source.
    memset(&s, 0, sizeof(s));
    s.rendererKind = 2;
    s.deviceModel = c.deviceModel;
    s.sourceLayout = c.sourceLayout;
    s.noFade = 1;
    s.offscreenOutput = offscreen ? 1 : 0;
    int inputs = 1, w = kSide, h = kSide;
    // The four inputs are 32 x 32 each and together form one 64 x 64 picture, which is the size
    // written to the set-up. The rectangles are fractions of that picture: k = 1 starts at x 0.5
    // and k = 2 at y 0.5.
    if (c.deviceModel == MODEL_DEVICE_SPHERE_KAVO_Q6 || c.deviceModel == MODEL_DEVICE_SPHERE_KAVO_Q6_ALT) {
        inputs = 4;
        w = h = kQuarter;
        s.textureWidths[0] = 2 * w;
        s.textureHeights[0] = 2 * h;
        const panoRenderRect rects[4] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f, 0.5f}};
        for (int k = 0; k < 4; ++k)
            s.textureRects[k] = rects[k];
        // 4001 measures the quadrants at twice their size, 4003 as they are.
        const std::string text = c.deviceModel == MODEL_DEVICE_SPHERE_KAVO_Q6 ? q6Text(2 * w, 2 * h) : q6Text(w, h);
        snprintf(s.calibration, sizeof(s.calibration), "%s", text.c_str());
    } else if (c.sourceLayout == PANO_SOURCE_LAYOUT_CUBE) {
        inputs = 6;
        w = h = kQuarter;
        s.separateInputs = 1;
        s.textureWidths[0] = w;
        s.textureHeights[0] = h;
    } else {
        s.textureWidths[0] = w;
        s.textureHeights[0] = h;
        s.textureRects[0] = panoRenderRect{0, 0, 1, 1};
        kvlens::Lens a, b;
        a.radius = 30;
        a.cx = 16;
        a.cy = 32;
        // The copy is taken before b is changed, so both circles share radius 30 and cy 32 and
        // differ in cx (16 and 48) and in yaw (0 is left as it was in a, 180 in b).
        b = a;
        b.cx = 48;
        b.yaw = 180;
        // Stays empty for the equirectangular and stereo cases and for a device model that matches
        // no branch. A mesh source carries the path of its file in the calibration field.
        std::string text;
        if (c.deviceModel == MODEL_DEVICE_SPHERE_FISHEYE || c.deviceModel == MODEL_DEVICE_SPHERE_FISHEYE_ALT)
            text = kvlens::fisheyeText(a, w, h, 200);
        else if (c.deviceModel == MODEL_DEVICE_SPHERE_DUAL || c.deviceModel == MODEL_DEVICE_SPHERE_DUAL_ALT)
            text = kvlens::dualText(a, b, w, h, 200, 190, c.deviceModel == MODEL_DEVICE_SPHERE_DUAL);
        else if (c.sourceLayout == PANO_SOURCE_LAYOUT_MESH)
            text = meshPath;
        snprintf(s.calibration, sizeof(s.calibration), "%s", text.c_str());
    }
    s.inputCount = inputs;
    memset(&f->table, 0, sizeof(f->table));
    f->inputs.clear();
    for (int i = 0; i < inputs; ++i)
        f->inputs.push_back(solid(w, h, colour));
    // Pointers are taken in a second loop, once inputs has stopped growing. RGBA has a single
    // plane, so only plane 0 is set, and its line size is in bytes: 128 for a 32-pixel row, 256
    // for a 64-pixel one.
    for (int i = 0; i < inputs; ++i) {
        panoRenderInput& in = s.inputs[i];
        in.width = w;
        in.height = h;
        in.lineSize[0] = w * 4;
        in.pixelFormat = RENDER_PIXEL_FORMAT_RGBA;
        f->table.planes[i][0] = f->inputs[i].data();
    }
}

// One round of the engine's calls for a case.
void playRound(const Case& c, const uint8_t colour[3], const std::string& meshPath, bool offscreen,
               kvgl::Framebuffer& target)
{
    const std::string what = std::string(c.name) + (offscreen ? ", offscreen output" : "");
    // Must come before the first host set is made: the comparison at the end subtracts both host
    // sets from the later count.
    const LiveObjects before = liveObjects();
    HostObjects earlier;

    Feed feed;
    makeFeed(c, colour, meshPath, offscreen, &feed);
    panoRenderViewParam view;
    memset(&view, 0, sizeof(view));
    panoRenderViewParam_setDefaults(&view, c.viewMode, 0);
    view.returnFramebuffer = target.id();

    panoRenderContext* ctx = panoRenderContext_create();
    ASSERT_NE(ctx, nullptr) << what;
    // The constructor of the host objects left framebuffer 0 bound, so the target has to be bound
    // again before the set-up.
    target.bind();
    ASSERT_TRUE(panoRenderContext_setup(ctx, &feed.setup, &view)) << what;
    int size[2] = {0, 0};
    panoRenderContext_getOutputSize(ctx, size);
    panoRenderContext_setViewport(ctx, kViewW, kViewH);
    ASSERT_NE(panoRenderContext_getCanvas(ctx), nullptr) << what;
    // Reading the error also clears it, so this check and the later ones each report on the calls
    // made since the one before.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what << ": set-up";

    const bool fourLens = c.deviceModel > 4000;
    std::vector<uint8_t> weights(16 * 8, 255);
    // The weight maps are handed over before the first draw only. The second draw has to work with
    // what the context kept from the first.
    for (int frame = 0; frame < 2; ++frame) {
        target.bind();
        panoRenderContext_setFramebuffer(ctx, target.id());
        panoRenderContext_setViewport(ctx, kViewW, kViewH);
        if (fourLens && frame == 0) {
            for (int k = 0; k < 4; ++k)
                panoRenderContext_setWeightMap(ctx, weights.data(), 16, 8, k);
        }
        panoRenderContext_draw(ctx, &feed.table, true);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what << ": draw " << frame + 1;
    }
    std::vector<uint8_t> img;
    // The read follows the second draw, so the checked pixel belongs to the repeated frame. The
    // tolerance of 3 steps in 255 leaves room for rounding on the way through the shaders.
    target.read(&img);
    const kvgl::Rgba p = kvgl::pixelAt(img, kViewW, kViewW / 2, kViewH / 2);
    EXPECT_NEAR(p.r, colour[0], 3) << what;
    EXPECT_NEAR(p.g, colour[1], 3) << what;
    EXPECT_NEAR(p.b, colour[2], 3) << what;

    // If the context deleted a name during set-up but still held on to it, GL could give that name
    // to this set. A second delete in the free would then destroy a host object, and alive() would
    // turn false.
    HostObjects later;  // may take names the set-up gave back
    target.bind();
    panoRenderContext_free(ctx);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what << ": free";
    EXPECT_TRUE(earlier.alive()) << what << ": the free deleted a host object";
    EXPECT_TRUE(later.alive()) << what << ": the free deleted a host object";
    // Compared without the two host sets, which are still alive here.
    LiveObjects after = liveObjects();
    // Each host set owns one texture, one framebuffer and one program. With one framebuffer before
    // the round there are three here, and 3 - 2 = 1 matches again. The target existed before the
    // round and is in both counts.
    after.textures -= 2;
    after.framebuffers -= 2;
    after.programs -= 2;
    EXPECT_EQ(after, before) << what << ": GL objects left behind or deleted twice";
}

class RenderLifecycle : public kvgl::GlTest {};

TEST_F(RenderLifecycle, EveryModelSetsUpDrawsAndFreesTwice)
{
    kvtest::TempDir dir;
    const std::string meshPath = dir.file("quad.obj");
    ASSERT_TRUE(kvtest::writeFile(meshPath, kQuadObj));
    kvgl::Framebuffer target(kViewW, kViewH);
    ASSERT_TRUE(target.complete());
    // The two colours differ by at least 120 in every channel (200 to 40, 60 to 180, 30 to 220),
    // far beyond the tolerance of 3, so a picture left over from the first round cannot pass in
    // the second.
    const uint8_t first[3] = {200, 60, 30};
    const uint8_t second[3] = {40, 180, 220};
    for (const Case& c : kCases) {
        for (bool offscreen : {false, true}) {
            playRound(c, first, meshPath, offscreen, target);
            playRound(c, second, meshPath, offscreen, target);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Set-ups that fail (no calibration for a lens model, an unknown device
// model, a pixel format desktop GL cannot sample) leave the engine with a
// context that draws nothing and must still give every GL object back.
TEST_F(RenderLifecycle, FailedSetupsLeaveNothingBehind)
{
    kvgl::Framebuffer target(kViewW, kViewH);
    ASSERT_TRUE(target.complete());
    const uint8_t colour[3] = {90, 90, 90};
    const struct {
        const char* name;
        int deviceModel;
        int pixelFormat;
    } failures[] = {
        {"unknown device model", 4242, RENDER_PIXEL_FORMAT_RGBA},
        {"external texture", MODEL_DEVICE_SPHERE, RENDER_PIXEL_FORMAT_EXTERNAL_OES},
    };
    for (const auto& f : failures) {
        for (bool offscreen : {false, true}) {
            const std::string what = std::string(f.name) + (offscreen ? ", offscreen output" : "");
            const LiveObjects before = liveObjects();
            const Case c = {f.name, f.deviceModel, PANO_SOURCE_LAYOUT_SPHERE, VIEW_MODE_PERS};
            Feed feed;
            makeFeed(c, colour, std::string(), offscreen, &feed);
            // makeFeed writes RGBA into every input, so the format under test has to be put in
            // afterwards.
            for (int i = 0; i < feed.setup.inputCount; ++i)
                feed.setup.inputs[i].pixelFormat = f.pixelFormat;
            panoRenderViewParam view;
            memset(&view, 0, sizeof(view));
            panoRenderViewParam_setDefaults(&view, VIEW_MODE_PERS, 0);
            view.returnFramebuffer = target.id();
            panoRenderContext* ctx = panoRenderContext_create();
            ASSERT_NE(ctx, nullptr);
            target.bind();
            // An EXPECT, not an ASSERT, so that the draws and the free still run on the context
            // whatever the set-up returned.
            EXPECT_FALSE(panoRenderContext_setup(ctx, &feed.setup, &view)) << what;
            for (int frame = 0; frame < 2; ++frame) {
                target.bind();
                panoRenderContext_setFramebuffer(ctx, target.id());
                panoRenderContext_setViewport(ctx, kViewW, kViewH);
                panoRenderContext_draw(ctx, &feed.table, true);
            }
            panoRenderContext_free(ctx);
            // GL keeps an error until it is read, so this one check covers the set-up, both draws
            // and the free. No host objects exist in this test, and the counts compare directly.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
            EXPECT_EQ(liveObjects(), before) << what << ": GL objects left behind or deleted twice";
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Two players each drive their own context on their own GL thread: nothing
// of one (picture, model, GL objects) may show in the other.
TEST_F(RenderLifecycle, TwoContextsOnTwoThreadsKeepTheirOwnState)
{
    kvtest::TempDir dir;
    const std::string meshPath = dir.file("quad.obj");
    ASSERT_TRUE(kvtest::writeFile(meshPath, kQuadObj));
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    // The last argument is null, so the two contexts share no objects. Each thread therefore
    // counts its own names, and equal names in both contexts refer to different objects.
    GLFWwindow* windows[2] = {glfwCreateWindow(32, 32, "kv-gl-a", nullptr, nullptr),
                              glfwCreateWindow(32, 32, "kv-gl-b", nullptr, nullptr)};
    if (!windows[0] || !windows[1]) {
        for (GLFWwindow* w : windows)
            if (w)
                glfwDestroyWindow(w);
        KV_SKIP_UNAVAILABLE("no second GL context from this driver");
    }
    GLFWwindow* mainWindow = glfwGetCurrentContext();
    glfwMakeContextCurrent(nullptr);
    // Interleaved so that the two threads set up, draw and free at once.
    const Case* plays[2][3] = {{&kCases[0], &kCases[4], &kCases[6]}, {&kCases[2], &kCases[8], &kCases[9]}};
    // Red against blue: a picture that crossed over would be 170 off in both channels.
    const uint8_t colours[2][3] = {{210, 40, 40}, {40, 40, 210}};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop variable changes while the threads start.
        // Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads[t] = std::thread([&, t] {
            glfwMakeContextCurrent(windows[t]);
            {
                // The inner block destroys the target while this thread's context is still
                // current; its GL names could not be deleted after the release below.
                kvgl::Framebuffer target(kViewW, kViewH);
                EXPECT_TRUE(target.complete());
                for (int round = 0; round < 3; ++round) {
                    for (const Case* c : plays[t])
                        playRound(*c, colours[t], meshPath, round == 1, target);
                }
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
            }
            glFinish();
            // GLFW requires that a window's context is not current on another thread when the
            // window is destroyed, so each thread lets go of its context before it ends, and the
            // main thread destroys the windows after the joins.
            glfwMakeContextCurrent(nullptr);
        });
    }
    for (std::thread& t : threads)
        t.join();
    glfwMakeContextCurrent(mainWindow);
    for (GLFWwindow* w : windows)
        glfwDestroyWindow(w);
    glfwMakeContextCurrent(mainWindow);
}

}  // namespace
