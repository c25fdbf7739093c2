// Where the time of render_bench's view-mode-1 draw goes on the software
// renderer: the same context, frame, view and thread counts, with the model's
// fragment program replaced by cheaper ones (a constant colour, only the
// texture coordinates, one bilinear fetch, both fetches without the colour
// maths), the same maths on two screen triangles instead of the sphere, and
// the parts of a new frame's upload (luma plane, chroma pair, or the chroma
// planes as two 8-bit textures). Each figure is the lowest of several
// medians, since the machine may be shared; every draw ends with glFinish.
//
//   render_floor_bench [--frames N] [--rounds N] [--threads N[,N...]]
#include <string>
#include <vector>

#include "render/models/modelCommon.h"
#include "render/models/panoRenderModel.h"
#include "bench/render_bench_support.h"
#include "render/renderCompatibility.h"
#include "render/shaderUtils.h"

namespace {

using namespace renderbench;

// Fragment programs on the model's vertex program: luma on unit 0, the
// chroma pair on unit 1 (as the context binds them), the 8-bit chroma planes
// on units 2 and 3.
const char* const kHead =
    "uniform sampler2D u_Texture;\n"
    "uniform sampler2D sample1;\n"
    "uniform sampler2D chromaU;\n"
    "uniform sampler2D chromaV;\n"
    "uniform float alpha;\n"
    "varying vec2 v_TexCoordinate;\n";

// One row of the comparison. The body holds only main(), since buildReplacement puts kHead in
// front of it, so it can use the uniforms and the varying declared there but must not declare them
// again.
struct Variant {
    const char* name;
    std::string body;
};

// The models' colour maths for an untagged picture.
const std::string kToRgb = kvsampling::yuvToRgbSource(kv_colour{KV_COLOUR_BT601, 0}) +
                           "    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), alpha);\n}\n";

// The model's work in a plain program: both fetches and the colour maths.
std::string pairWithMaths()
{
    // The text stops with main() still open and `yuv` filled, because kToRgb reads `yuv`, writes
    // gl_FragColor and supplies the closing brace. A body that ends in kToRgb must therefore not
    // close main() itself.
    return std::string("void main() {\n    vec3 yuv;\n    yuv.x = texture2D(u_Texture, v_TexCoordinate).r;\n"
                       "    vec4 uv = texture2D(sample1, v_TexCoordinate);\n    yuv.y = uv.r;\n    yuv.z = uv.a;\n") +
           kToRgb;
}

std::vector<Variant> variants()
{
    // The rows add work step by step, so the difference between two of them prices one step: the
    // sixth minus the fifth is roughly the colour maths, and the seventh against the sixth is two
    // 8-bit chroma fetches against one fetch of the pair.
    return {
        {"constant colour", "void main() {\n    gl_FragColor = vec4(0.5, 0.25, 0.125, 1.0);\n}\n"},
        {"texture coordinates only", "void main() {\n    gl_FragColor = vec4(v_TexCoordinate, 0.0, 1.0);\n}\n"},
        {"one bilinear fetch (luma)",
         "void main() {\n    float y = texture2D(u_Texture, v_TexCoordinate).r;\n"
         "    gl_FragColor = vec4(y, y, y, 1.0);\n}\n"},
        {"one bilinear fetch (16-bit chroma pair)",
         "void main() {\n    vec4 c = texture2D(sample1, v_TexCoordinate);\n"
         "    gl_FragColor = vec4(c.r, c.a, 0.0, 1.0);\n}\n"},
        {"luma + chroma pair, no colour maths",
         "void main() {\n    float y = texture2D(u_Texture, v_TexCoordinate).r;\n"
         "    vec4 c = texture2D(sample1, v_TexCoordinate);\n"
         "    gl_FragColor = vec4(y, c.r, c.a, 1.0);\n}\n"},
        {"luma + chroma pair + colour maths", pairWithMaths()},
        {"luma + two 8-bit chroma textures + colour maths",
         "void main() {\n    vec3 yuv;\n    yuv.x = texture2D(u_Texture, v_TexCoordinate).r;\n"
         "    yuv.y = texture2D(chromaU, v_TexCoordinate).r;\n"
         "    yuv.z = texture2D(chromaV, v_TexCoordinate).r;\n" +
             kToRgb},
    };
}

struct Program {
    std::string name;
    // Zero marks a program that failed to build; runThreads reports it, skips its timing and has
    // nothing to delete for it.
    GLuint program = 0;
    double best = 0.0;
};

// Points the model at `program` (its own or a replacement).
void useProgram(panoRenderModel* model, GLuint program)
{
    // Locations belong to one linked program, so they are all looked up again with every swap;
    // keeping the old ones could send a value to the wrong uniform or attribute.
    model->program = program;
    model->mvpLocation = glGetUniformLocation(program, "u_MVPMatrix");
    model->positionLocation = glGetAttribLocation(program, "a_Position");
    model->texCoordLocation = glGetAttribLocation(program, "a_TexCoordinate");
    model->textureLocation = glGetUniformLocation(program, "u_Texture");
    model->alphaLocation = glGetUniformLocation(program, "alpha");
    // kHead declares no `isbgra`, and the simpler bodies leave `alpha` unused too. A lookup that
    // finds nothing gives -1, and GL silently ignores a glUniform call on -1, so one model can
    // drive all these programs.
    model->isbgraLocation = glGetUniformLocation(program, "isbgra");
}

GLuint buildReplacement(const std::string& body)
{
    const std::string fragment = std::string(kHead) + body;
    // The vertex program is the one the model's geometry is written for, so a replacement changes
    // only the cost per fragment.
    const GLuint program = createProgram(panomodel::kTexturedVertexShader, fragment.c_str());
    if (program == 0)
        return 0;
    // glUniform1i writes to the program in use, so this comes before the sampler units are set.
    // The values stay with the program, so once is enough; a sampler the body never reads has
    // location -1 and is skipped.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "sample1"), 1);
    glUniform1i(glGetUniformLocation(program, "chromaU"), 2);
    glUniform1i(glGetUniformLocation(program, "chromaV"), 3);
    return program;
}

// Makes an 8-bit, one-channel texture with storage but no contents, left bound to `unit` for later
// draws. The caller owns the name and deletes it. Unit 0 is active again on return.
GLuint makePlaneTexture(GLenum unit, int w, int h)
{
    GLuint texture = 0;
    glActiveTexture(unit);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and a texture with only level 0 would then
    // count as incomplete and not sample its picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    glActiveTexture(GL_TEXTURE0);
    return texture;
}

// Overwrites the whole plane in storage that must already be at least w x h, so a timed call
// measures the transfer and not a new allocation. The texture stays bound to `unit`.
void uploadPlane(GLenum unit, GLuint texture, int w, int h, const uint8_t* data)
{
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are packed with no padding. At the default alignment of 4, a plane 6 bytes wide
    // would be read as rows of 8 and come out skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
    glActiveTexture(GL_TEXTURE0);
}

// Lowest of `rounds` medians of `frames` runs of `step` (each ended by glFinish).
template <typename Step>
double lowestMedian(int rounds, int frames, Step step)
{
    double best = 0.0;
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        times.clear();
        // Negative steps are warm-up: they run and finish like the others but are not recorded, so
        // first-use costs stay out of the median. The step receives the negative index as well,
        // and redraw allows for that.
        for (int i = -kWarmUp; i < frames; ++i) {
            const auto t0 = Clock::now();
            step(i);
            // GL calls may return before the drawing is done, so without this wait the clock would
            // mostly measure queuing the commands.
            glFinish();
            if (i >= 0)
                times.push_back(msSince(t0));
        }
        const double m = medianMs(times);
        // The first round has to replace the starting 0.0, which would otherwise win every
        // comparison. Medians of 4.1, 3.8 and 5.0 give 3.8.
        best = r == 0 ? m : std::min(best, m);
    }
    return best;
}

// The full colour maths on two triangles covering the view, reading about as
// many texels per pixel as the view does: the draw without the sphere's
// triangle edges.
double timeScreenQuad(GLuint fbo, int rounds, int frames)
{
    // Corners at -1 and 1 map to 0.4 ± 0.135 across and 0.5 ± 0.18 down, so the quad reads the
    // picture from 0.265 to 0.535 and from 0.32 to 0.68.
    static const char* const kQuadVertex =
        "attribute vec2 a_Position;\n"
        "varying vec2 v_TexCoordinate;\n"
        "void main() {\n"
        "    v_TexCoordinate = vec2(0.4, 0.5) + a_Position * vec2(0.135, 0.18);\n"
        "    gl_Position = vec4(a_Position, 0.0, 1.0);\n"
        "}\n";
    const std::string fragment = std::string(kHead) + pairWithMaths();
    const GLuint program = createProgram(kQuadVertex, fragment.c_str());
    // A negative time stands for a program that did not build; the caller prints it as -1.00 ms.
    if (program == 0)
        return -1.0;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_Texture"), 0);
    glUniform1i(glGetUniformLocation(program, "sample1"), 1);
    // A uniform that is never set is zero, and here no model sets `alpha` before the draw.
    glUniform1f(glGetUniformLocation(program, "alpha"), 1.0f);
    // In strip order the first three corners make one triangle and the last three the other,
    // sharing the diagonal.
    static const float kCorners[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    const GLint position = glGetAttribLocation(program, "a_Position");
    // The step sets its own target, viewport and program because it does not go through drawFrame.
    // It binds no textures, so it needs the luma and chroma pair that the earlier draws left on
    // units 0 and 1.
    const double ms = lowestMedian(rounds, frames, [&](int) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kDstW, kDstH);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        // This passes an address in client memory, which GL reads as such only while no buffer is
        // bound to GL_ARRAY_BUFFER.
        glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, kCorners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(static_cast<GLuint>(position));
    });
    glDeleteProgram(program);
    return ms;
}

int runThreads(const Frame& frame, int threads, int frames, int rounds)
{
    GlTarget gl;
    if (!openGl(&gl, "render_floor_bench"))
        return 1;
    std::printf("threads %d renderer: %s\n", threads, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    panoRenderSetupParam setup;
    panoRenderViewParam view;
    panoRenderPlaneTable table;
    fillSetup(&setup, &view, &table, frame, gl.fbo, false);
    panoRenderContext* ctx = panoRenderContext_create();
    if (!ctx || !panoRenderContext_setup(ctx, &setup, &view)) {
        std::printf("threads %d: render set-up failed\n", threads);
        panoRenderContext_free(ctx);
        closeGl(&gl);
        return 1;
    }
    drawFrame(ctx, &table, gl.fbo, true);

    const int cw = kSrcW / 2, ch = kSrcH / 2;
    // The chroma planes have half the luma's width and height. They take units 2 and 3 so that the
    // context's textures on units 0 and 1 stay bound.
    const GLuint chromaU = makePlaneTexture(GL_TEXTURE2, cw, ch);
    const GLuint chromaV = makePlaneTexture(GL_TEXTURE3, cw, ch);
    uploadPlane(GL_TEXTURE2, chromaU, cw, ch, frame.u.data());
    uploadPlane(GL_TEXTURE3, chromaV, cw, ch, frame.v.data());

    // The view turns a little each frame, as in render_bench's redraw.
    auto redraw = [&](int i) {
        // Adding kWarmUp makes the angle start at 0 on the first warm-up step and grow by 0.5 a
        // step. Every round restarts there, so all programs are timed on the same series of views.
        panoRenderContext_setView(ctx, 65.0f, 0.5f * static_cast<float>(i + kWarmUp), 0.0f, 0.1f, 0.0f);
        drawFrame(ctx, &table, gl.fbo, false);
    };
    panoRenderModel* model = ctx->sourceRender->model;
    // Kept so that the model can get its program back once the replacements are timed; the context
    // still owns it.
    const GLuint own = model->program;
    std::vector<Program> programs;
    for (const Variant& v : variants())
        programs.push_back({v.name, buildReplacement(v.body), 0.0});
    programs.push_back({"the model's own program (the redraw)", own, 0.0});
    for (Program& p : programs) {
        if (p.program == 0) {
            std::printf("threads %d draw, %s: program failed\n", threads, p.name.c_str());
            continue;
        }
        useProgram(model, p.program);
        p.best = lowestMedian(rounds, frames, redraw);
        std::printf("threads %d draw, %s: %.2f ms\n", threads, p.name.c_str(), p.best);
    }
    // Restored before the deletions, so the model never holds the name of a deleted program.
    useProgram(model, own);
    for (const Program& p : programs) {
        if (p.program != own && p.program != 0)
            glDeleteProgram(p.program);
    }
    std::printf("threads %d draw, colour maths on two screen triangles (no sphere): %.2f ms\n", threads,
                timeScreenQuad(gl.fbo, rounds, frames));

    // Borrowed from the context, so it is valid only until panoRenderContext_free below.
    const renderCompatibilityInputTexture* planes = &ctx->converter->inputTextures[0];
    std::printf("threads %d upload, luma plane: %.2f ms\n", threads, lowestMedian(rounds, frames, [&](int) {
                    uploadPlane(GL_TEXTURE0, planes->planeTextures[0], kSrcW, kSrcH, frame.y.data());
                }));
    // Taking the luma figure above from this one leaves roughly the cost of the chroma pair, to
    // set against the two 8-bit planes timed next.
    std::printf("threads %d upload, luma plane + 16-bit chroma pair (what a new frame uploads): %.2f ms\n", threads,
                lowestMedian(rounds, frames, [&](int) { renderCompatibility_upload(ctx->converter, &table); }));
    std::printf("threads %d upload, chroma planes as two 8-bit textures: %.2f ms\n", threads,
                lowestMedian(rounds, frames, [&](int) {
                    uploadPlane(GL_TEXTURE2, chromaU, cw, ch, frame.u.data());
                    uploadPlane(GL_TEXTURE3, chromaV, cw, ch, frame.v.data());
                }));
    // GL keeps an error flag until it is read, so this one check can catch an error from any
    // earlier call. It must come before closeGl, while the context is still there to ask.
    const bool ok = glGetError() == GL_NO_ERROR;
    glDeleteTextures(1, &chromaU);
    glDeleteTextures(1, &chromaV);
    panoRenderContext_free(ctx);
    std::fflush(stdout);
    closeGl(&gl);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = 20, rounds = 3;
    std::vector<int> threadCounts = {1, 3};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            // Text that is not a number reads as 0 and is raised to 1, so lowestMedian always has
            // at least one time to work on.
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc && parseThreadCounts(argv[i + 1], &threadCounts)) {
            // The condition read the list without moving on, so the step past it happens here. A
            // list that does not parse falls through to the usage message.
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--rounds N] [--threads N[,N...]]\n", argv[0]);
            return 2;
        }
    }
    // Made once and passed by reference, so every thread count draws and uploads the same picture.
    const Frame frame = makeFrame();
    std::printf("render_floor_bench: %dx%d I420 equirectangular -> %dx%d view mode 1 (%.0f deg vertical); "
                "lowest of %d medians of %d frames, each ended by glFinish\n",
                kSrcW, kSrcH, kDstW, kDstH, kVerticalFov, rounds, frames);
    return forEachThreadCount(threadCounts, "render_floor_bench", [&frame, frames, rounds](int threads) {
        return runThreads(frame, threads, frames, rounds);
    });
}
