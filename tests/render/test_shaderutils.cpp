// Program building on a real GL context: failures leave no GL objects
// behind, the guarded precision line compiles on desktop GL, and a built
// program draws what its source says.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include "render/shaderUtils.h"

namespace {

// Compiles and links small GLSL programs in one hidden GL 2.1 context, then checks the returned
// handles, the printed or reported logs and the pixels drawn. The context is created once for the
// suite and shared through window_, and SetUp skips a test when it is null. Leaks are found by
// counting live object names around failed builds, so tests delete the programs they build. Text
// on standard output is captured around a build, while the caller-report variant collects its
// messages in the global heard.
const char* kVertex =
    "attribute vec4 a_Position;\n"
    "varying vec2 v_pos;\n"
    "void main() { v_pos = a_Position.xy; gl_Position = a_Position; }\n";

// Has no precision statement, so the prefix test finds that text only when the prefix supplied it.
// Leaving v_pos unread is legal GLSL; reading a varying that the vertex stage never declares is
// what makes the link cases fail.
const char* kFragment =
    "uniform vec4 u_Colour;\n"
    "void main() { gl_FragColor = u_Colour; }\n";

class ShaderUtilsGL : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!glfwInit()) {
            return;
        }
        // Hints affect only windows created after them, and glfwInit resets them, so they sit
        // between the two calls. Version 2.1 accepts the attribute, varying and gl_FragColor
        // syntax of the sources above.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        window_ = glfwCreateWindow(64, 64, "shaderutils", nullptr, nullptr);
        if (!window_) {
            return;
        }
        glfwMakeContextCurrent(window_);
        // GLEW reads this flag inside glewInit, which in turn needs a current context to load the
        // entry points.
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) {
            glfwDestroyWindow(window_);
            // Back to null, so SetUp skips instead of running tests with unloaded GL functions.
            window_ = nullptr;
        }
    }
    // The context stays until the process ends: terminating GLFW unloads the
    // GL driver, and its process-lifetime allocations would then show up as
    // leaks of an unknown module instead of the suppressed driver.
    static void TearDownTestSuite() {}
    void SetUp() override
    {
        if (!window_) KV_SKIP_MISSING("no GL context (no display)");
    }

    // No shader or program object with a small name exists.
    static int liveObjects()
    {
        int n = 0;
        // Shaders and programs share one name space, so an id adds at most 1. Names from 256 up
        // are not looked at.
        for (GLuint id = 1; id < 256; ++id) n += (glIsShader(id) ? 1 : 0) + (glIsProgram(id) ? 1 : 0);
        return n;
    }

    static GLFWwindow* window_;
};

GLFWwindow* ShaderUtilsGL::window_ = nullptr;

// Draws a full-viewport quad with the program and reads the centre pixel.
std::vector<unsigned char> drawCentre(GLuint program, const float colour[4])
{
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    // glUniform4fv acts on the program in use, so glUseProgram has to come first.
    glUniform4fv(glGetUniformLocation(program, "u_Colour"), 1, colour);
    const GLint pos = glGetAttribLocation(program, "a_Position");
    static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    // With no buffer bound to GL_ARRAY_BUFFER the pointer is read as client memory. Two floats per
    // vertex are given; GL fills in z = 0 and w = 1.
    glVertexAttribPointer(static_cast<GLuint>(pos), 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(static_cast<GLuint>(pos));
    std::vector<unsigned char> px(4);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glUseProgram(0);
    return px;
}

}  // namespace

TEST_F(ShaderUtilsGL, FailuresLeaveNothingBehind)
{
    // Runs before any program is built in this context, so every live object
    // would be a leak of the failed builds.
    ASSERT_EQ(0, liveObjects());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0u, createProgram("void main() { gl_Position = undefined_thing; }\n", kFragment));
    // One stage is valid here, so the later count would also reveal a leaked object of the good
    // stage.
    EXPECT_EQ(0u, createProgram(kVertex, "void main() { gl_FragColor = vec4(1.0) * ; }\n"));
    // Compiles, but the fragment stage reads a varying nobody writes: link error.
    EXPECT_EQ(0u, createProgram(kVertex, "varying vec3 v_missing;\nvoid main() { gl_FragColor = vec4(v_missing, 1.0); }\n"));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("compileShader:\n")) << "compile errors are printed";
    EXPECT_EQ(0, liveObjects());
    EXPECT_EQ(0u, createProgram(nullptr, kFragment));

    // Starts non-zero, so the check for 0 below proves that a failed compile overwrites the
    // handle.
    GLuint shader = 99;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(compileShader(&shader, GL_FRAGMENT_SHADER, "not glsl"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, shader);
    EXPECT_EQ(0, liveObjects());
}

TEST_F(ShaderUtilsGL, BuiltProgramDrawsItsColour)
{
    const GLuint program = createProgram(kVertex, kFragment);
    ASSERT_NE(0u, program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const std::vector<unsigned char> px = drawCentre(program, colour);
    // Channels are stored as value * 255: 0.25 gives 63.75, 0.5 gives 127.5 and 0.75 gives 191.25.
    // The tolerance of 1 covers either rounding; 1.0 is exactly 255.
    EXPECT_NEAR(64, px[0], 1);
    EXPECT_NEAR(128, px[1], 1);
    EXPECT_NEAR(191, px[2], 1);
    EXPECT_EQ(255, px[3]);
    glDeleteProgram(program);
}

TEST_F(ShaderUtilsGL, PrecisionPrefixByRendererKind)
{
    EXPECT_STREQ("", shaderUtils_fragmentPrefix(2));
    EXPECT_STREQ("", shaderUtils_fragmentPrefix(4));
    EXPECT_STREQ("", fragmentPrefix);
    for (int kind = 0; kind <= 4; ++kind) {
        SCOPED_TRACE(kind);
        const std::string fragment = std::string(shaderUtils_fragmentPrefix(kind)) + kFragment;
        // Both sides are booleans: kinds 0 and 1 must carry the precision line, kinds 2 to 4 must
        // not.
        EXPECT_EQ(kind <= 1, fragment.find("precision mediump float;") != std::string::npos);
        const GLuint program = createProgram(kVertex, fragment.c_str());
        ASSERT_NE(0u, program) << "every renderer kind must build on desktop GL";
        const float colour[4] = {1.0f, 0.0f, 0.5f, 1.0f};
        const std::vector<unsigned char> px = drawCentre(program, colour);
        EXPECT_EQ(255, px[0]);
        EXPECT_EQ(0, px[1]);
        EXPECT_NEAR(128, px[2], 1);
        glDeleteProgram(program);
    }
}

TEST_F(ShaderUtilsGL, WarningStillBuildsAndIsPrinted)
{
    testing::internal::CaptureStdout();
    // An unknown extension marked warn yields a warning rather than an error. The directive must
    // precede other GLSL statements, hence its place before kFragment.
    const GLuint program = createProgram(kVertex, (std::string("#extension GL_KV_not_an_extension : warn\n") + kFragment).c_str());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(0u, program);
    // Position 0 means the log opens with the header; a missing header gives npos and fails as
    // well.
    EXPECT_EQ(0u, log.find("compileShader:\n")) << log;
    glDeleteProgram(program);
}

namespace {

// What a build with the caller's reports says, stage by stage.
struct Heard {
    std::vector<std::string> shaderLogs, programLogs;
    // The failure callback appends to this list and to failedPrograms together, so equal indexes
    // describe the same failure.
    std::vector<GLenum> failedStages;
    std::vector<GLuint> failedPrograms;
};
// Global because the callbacks are captureless lambdas used as plain function pointers and cannot
// carry a test's state. Assign a fresh Heard before a build, or entries from the previous one are
// counted again.
Heard heard;

const shaderUtils_reports kRecording = {
    [](const char* log) { heard.shaderLogs.emplace_back(log); },
    [](const char* log) { heard.programLogs.emplace_back(log); },
    [](GLenum stage, GLuint program) {
        heard.failedStages.push_back(stage);
        heard.failedPrograms.push_back(program);
    },
};

}  // namespace

TEST_F(ShaderUtilsGL, BuildReportsEachFailedStageToTheCaller)
{
    // A baseline instead of 0, so the test does not depend on what is alive when it starts.
    const int before = liveObjects();
    const struct {
        const char* what;
        const char* vertex;
        const char* fragment;
        // The stage the failure callback must name; 0 stands for the link step.
        GLenum stage;
        bool shaderLog, programLog;
    } cases[] = {
        {"vertex", "void main() { gl_Position = undefined_thing; }\n", kFragment, GL_VERTEX_SHADER, true, false},
        {"fragment", kVertex, "void main() { gl_FragColor = vec4(1.0) * ; }\n", GL_FRAGMENT_SHADER, true, false},
        {"link", kVertex, "varying vec3 v_missing;\nvoid main() { gl_FragColor = vec4(v_missing, 1.0); }\n", 0,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard = Heard();
        testing::internal::CaptureStdout();
        EXPECT_EQ(0u, shaderUtils_buildProgram(c.vertex, c.fragment, &kRecording));
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "the caller's reports only";
        // Fatal on mismatch, because the next lines index element 0.
        ASSERT_EQ(1u, heard.failedStages.size());
        EXPECT_EQ(c.stage, heard.failedStages[0]);
        EXPECT_NE(0u, heard.failedPrograms[0]) << "the program is named before it goes";
        if (c.shaderLog) {
            ASSERT_FALSE(heard.shaderLogs.empty());
            // The last entry is the one checked, since more than one shader log is allowed.
            EXPECT_NE("", heard.shaderLogs.back()) << "the driver's reason";
        }
        if (c.programLog) {
            ASSERT_EQ(1u, heard.programLogs.size());
            EXPECT_NE("", heard.programLogs[0]);
        }
        EXPECT_EQ(before, liveObjects());
    }

    // A good build reports no failure and draws; no reports at all stays silent.
    heard = Heard();
    const GLuint program = shaderUtils_buildProgram(kVertex, kFragment, &kRecording);
    ASSERT_NE(0u, program);
    EXPECT_TRUE(heard.failedStages.empty());
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(255, drawCentre(program, colour)[1]);
    glDeleteProgram(program);
    testing::internal::CaptureStdout();
    // With null reports a failing build must still return 0 and print nothing.
    EXPECT_EQ(0u, shaderUtils_buildProgram(cases[0].vertex, kFragment, nullptr));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0u, shaderUtils_buildProgram(nullptr, kFragment, &kRecording));
    EXPECT_EQ(before, liveObjects());
}
