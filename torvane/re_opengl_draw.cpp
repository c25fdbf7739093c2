// Programs, texture upload and drawing of the offline renderer.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

extern "C" {
#include <libavutil/log.h>
}

#include "render/shaderUtils.h"
#include "torvane/mediasource.h"
#include "torvane/re_opengl.h"

namespace {

const char* kVertexTwoLens = R"(
attribute vec4 a_Position;
attribute vec2 a_TexCoordinateA;
attribute vec2 a_TexCoordinateB;
uniform mat4 u_MVPMatrix;
varying vec2 v_TexCoordinateA;
varying vec2 v_TexCoordinateB;
varying float v_pos_x;
varying float v_pos_y;
varying float v_pos_z;
void main() {
    v_TexCoordinateA = a_TexCoordinateA;
    v_TexCoordinateB = a_TexCoordinateB;
    v_pos_x = a_Position.x;
    v_pos_y = a_Position.y;
    v_pos_z = a_Position.z;
    gl_Position = u_MVPMatrix * a_Position;
}
)";

const char* kVertexSingle = R"(
attribute vec4 a_Position;
attribute vec2 a_TexCoordinate;
uniform mat4 u_MVPMatrix;
varying vec2 v_TexCoordinate;
void main() {
    v_TexCoordinate = a_TexCoordinate;
    gl_Position = u_MVPMatrix * a_Position;
}
)";

// Software GL runs both sides of every branch, so the programs carry only
// the paths the engine draws: YUV planes in, no alternative texture input.
#define YUV_SAMPLING                                                     \
    "uniform sampler2D SamplerY;\n"                                      \
    "uniform sampler2D SamplerU;\n"                                      \
    "uniform sampler2D SamplerV;\n"                                      \
    "uniform mat3 colorConversionMatrix;\n"                              \
    "uniform vec3 colorOffset;\n"                                        \
    "vec3 colourAt(vec2 tc) {\n"                                         \
    "    vec3 yuv = vec3(texture2D(SamplerY, tc).r,\n"                   \
    "                    texture2D(SamplerU, tc).r,\n"                   \
    "                    texture2D(SamplerV, tc).r);\n"                  \
    "    return colorConversionMatrix * (yuv - colorOffset);\n"          \
    "}\n"

const char* kFragmentPlain = YUV_SAMPLING R"(
varying vec2 v_TexCoordinate;
void main() {
    gl_FragColor = vec4(colourAt(v_TexCoordinate), 1.0);
}
)";

// The gamma lifts the one-lens picture; colour is clamped first so that the
// power never sees a negative base.
const char* kFragmentForward = YUV_SAMPLING R"(
varying vec2 v_TexCoordinate;
void main() {
    vec3 rgb = clamp(colourAt(v_TexCoordinate), 0.0, 1.0);
    gl_FragColor = vec4(pow(rgb, vec3(1.0 / 0.85)), 1.0);
}
)";

// Lens 1 fills the middle half, lens 0 the outer quarters, blended over 2m
// degrees at the seams (90 and 270); the blend narrows towards the top.
const char* kFragmentTwoLens = YUV_SAMPLING R"(
uniform float v_maskdegree;
varying vec2 v_TexCoordinateA;
varying vec2 v_TexCoordinateB;
varying float v_pos_x;
varying float v_pos_y;
varying float v_pos_z;
void main() {
    float degree = v_pos_x * 180.0 + 180.0;
    float d = (v_pos_y + 1.0) * 90.0;
    float R = 90.0;
    float R1 = v_maskdegree / 2.0;
    // Blend half-width: the circle formula in the upper half, 90 within R1
    // of the top, none when the mask is 0.
    float e = 90.0 - d;
    float outer = sqrt(max(R * R - e * e, 0.0));
    float inner = sqrt(max((R - R1) * (R - R1) - e * e, 0.0));
    float upper = (d < R1 || d > 180.0 - R1 || outer <= 0.0) ? 90.0 : (outer - inner) / outer * 90.0;
    upper = R1 <= 0.0 ? 0.0 : upper;
    float m = d > 90.0 ? upper : v_maskdegree / 2.0;
    degree += (m > 90.0 && degree < 2.0 * m) ? 360.0 : 0.0;
    degree -= (m > 90.0 && degree > 360.0 - 2.0 * m) ? 360.0 : 0.0;
    // Weight of lens A: 1 in the outer quarters, 0 in the middle half,
    // linear over 2m degrees at each seam (a hard cut when m is 0).
    float width = max(2.0 * m, 1e-6);
    float a90 = 1.0 - clamp((degree - (90.0 - m)) / width, 0.0, 1.0);
    float a270 = clamp((degree - (270.0 - m)) / width, 0.0, 1.0);
    float a = degree <= 180.0 ? a90 : a270;
    gl_FragColor = vec4(mix(colourAt(v_TexCoordinateB), colourAt(v_TexCoordinateA), a), 1.0);
}
)";

// Program builds report into the export log.
void logShader(const char* log)
{
    if (*log) {
        av_log(nullptr, AV_LOG_ERROR, "compileShader:\n%s\n \n", log);
    }
}

void logProgram(const char* log)
{
    if (*log) {
        av_log(nullptr, AV_LOG_ERROR, "linkProgram:\n%s", log);
    }
}

void logFailure(GLenum stage, GLuint program)
{
    if (stage == GL_VERTEX_SHADER) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to compile vertex shader\n");
    } else if (stage == 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to link program: %d\n", static_cast<int>(program));
    }
}

const shaderUtils_reports kBuildReports = {logShader, logProgram, logFailure};

// The GL errors that have words of their own.
const struct {
    GLenum error;
    const char* text;
} kGlErrors[] = {
    {GL_INVALID_ENUM, "GL Error: Enum argument is out of range \r\n"},
    {GL_INVALID_VALUE, "GL Error: Numeric value is out of range \r\n"},
    {GL_INVALID_OPERATION, "GL Error: Operation illegal in current state \r\n"},
    {GL_OUT_OF_MEMORY, "GL Error: Not enough memory to execute command \r\n"},
};

void lookUpLocations(re_program& p)
{
    const GLuint n = p.name;
    p.mvp = glGetUniformLocation(n, "u_MVPMatrix");
    p.position = glGetAttribLocation(n, "a_Position");
    p.texCoord = glGetAttribLocation(n, "a_TexCoordinate");
    p.texCoordA = glGetAttribLocation(n, "a_TexCoordinateA");
    p.texCoordB = glGetAttribLocation(n, "a_TexCoordinateB");
    p.samplers[0] = glGetUniformLocation(n, "SamplerY");
    p.samplers[1] = glGetUniformLocation(n, "SamplerU");
    p.samplers[2] = glGetUniformLocation(n, "SamplerV");
    p.matrix = glGetUniformLocation(n, "colorConversionMatrix");
    p.offset = glGetUniformLocation(n, "colorOffset");
    p.maskDegree = glGetUniformLocation(n, "v_maskdegree");
}

void setIdentity(float m[16])
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

struct Attribute {
    int location;
    const float* data;  // two floats per vertex, tightly packed
};

// One triangle strip from the given attributes; locations a program lacks
// (-1) are skipped.
void drawStrip(std::initializer_list<Attribute> attributes, int vertices)
{
    for (const Attribute& a : attributes) {
        if (a.location >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(a.location));
            glVertexAttribPointer(static_cast<GLuint>(a.location), 2, GL_FLOAT, GL_FALSE, 0, a.data);
        }
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
    for (const Attribute& a : attributes) {
        if (a.location >= 0) {
            glDisableVertexAttribArray(static_cast<GLuint>(a.location));
        }
    }
}

// Shared part of every mode's draw: textures, samplers, matrices.
void bindCommon(re_opengl_renderer* r, const re_program& p)
{
    glUseProgram(p.name);
    for (int k = 0; k < 3; ++k) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, r->texture.textures[k]);
        glUniform1i(p.samplers[k], k);
    }
    glUniformMatrix3fv(p.matrix, 1, GL_FALSE, r->texture.matrix);
    glUniform3fv(p.offset, 1, r->texture.colourOffset);
    setIdentity(r->model);
    setIdentity(r->view);
    // Drawn upside down, so the framebuffer's first row is the picture's top
    // row and the read-back needs no flip.
    r->model[5] = -1.0f;
    float mvp[16];
    multiplyMatrix4(r->model, r->view, mvp);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp);
}

// Blend half-width at row angle d (degrees from the bottom), as the
// two-lens program computes it.
double blendHalfWidth(double d, double mask)
{
    const double R = 90.0, R1 = mask / 2.0;
    if (d <= 90.0) {
        return mask / 2.0;
    }
    if (R1 <= 0.0) {
        return 0.0;
    }
    if (d < R1 || d > 180.0 - R1) {
        return 90.0;
    }
    const double e = 90.0 - d;
    const double outer = std::sqrt(std::max(R * R - e * e, 0.0));
    const double inner = std::sqrt(std::max((R - R1) * (R - R1) - e * e, 0.0));
    return outer > 0.0 ? (outer - inner) / outer * 90.0 : 90.0;
}

// Software GL shades every pixel at full cost, so the blend program only
// runs where two lenses mix: each band of grid rows draws its seams with it
// and the columns that one lens fills alone with the one-lens program.
// The results are the same as drawing everything with the blend program.
void drawTwoLens(re_opengl_renderer* r)
{
    if (r->calibration.blend != 0.0f) {
        r->mask = r->calibration.blend - 180.0f;
    }
    const re_program& blend = r->program;
    glUseProgram(blend.name);
    glUniform1f(blend.maskDegree, r->mask);
    const float* lensA = r->texA;
    const float* lensB = r->texB;
    const int W = r->view_width, H = r->view_height;
    const int rowVertices = (RE_GRID_COLUMNS + 1) * 2;
    const bool split = r->oneLens.name != 0 && r->mask / 2.0f <= 90.0f;

    glEnable(GL_SCISSOR_TEST);
    // The upper half in bands of 5 grid rows, the lower half (fixed blend) as one.
    for (int i0 = 0; i0 < RE_GRID_ROWS;) {
        const int i1 = i0 < RE_GRID_ROWS / 2 ? i0 + 5 : RE_GRID_ROWS;
        // Grid row i shows d from 180 - i * 2.25 down; one degree of margin.
        const double mmax = blendHalfWidth(180.0 - i0 * 180.0 / RE_GRID_ROWS, r->mask) + 1.0;
        const int y0 = std::max(0, i0 * H / RE_GRID_ROWS - 1);
        const int y1 = std::min(H, (i1 * H + RE_GRID_ROWS - 1) / RE_GRID_ROWS + 1);
        auto column = [W](double degree) { return static_cast<int>(std::floor(degree / 360.0 * W)); };
        const int aEnd = std::max(0, column(90.0 - mmax) - 1);
        const int bStart = column(90.0 + mmax) + 2;
        const int bEnd = column(270.0 - mmax) - 1;
        const int aStart = std::min(W, column(270.0 + mmax) + 2);
        struct Rect {
            const re_program* program;
            int x0, x1;
            const float* coords;
        };
        Rect rects[5];
        int n = 0;
        if (!split || mmax >= 90.0 || bStart >= bEnd) {
            rects[n++] = {&blend, 0, W, nullptr};
        } else {
            rects[n++] = {&r->oneLens, 0, aEnd, lensA};
            rects[n++] = {&blend, aEnd, bStart, nullptr};
            rects[n++] = {&r->oneLens, bStart, bEnd, lensB};
            rects[n++] = {&blend, bEnd, aStart, nullptr};
            rects[n++] = {&r->oneLens, aStart, W, lensA};
        }
        const float* positions = r->positions + static_cast<ptrdiff_t>(i0) * rowVertices * 2;
        const int count = (i1 - i0) * rowVertices;
        const ptrdiff_t offset = static_cast<ptrdiff_t>(i0) * rowVertices * 2;
        for (int k = 0; k < n; ++k) {
            const Rect& rc = rects[k];
            if (rc.x1 <= rc.x0) {
                continue;
            }
            glUseProgram(rc.program->name);
            glScissor(rc.x0, y0, rc.x1 - rc.x0, y1 - y0);
            if (rc.program == &blend) {
                drawStrip({{blend.position, positions}, {blend.texCoordA, r->texA + offset},
                           {blend.texCoordB, r->texB + offset}},
                          count);
            } else {
                drawStrip({{rc.program->position, positions}, {rc.program->texCoord, rc.coords + offset}}, count);
            }
        }
        i0 = i1;
    }
    glDisable(GL_SCISSOR_TEST);
}

void drawFisheye(re_opengl_renderer* r)
{
    re_program& p = r->program;
    drawStrip({{p.position, r->positions}, {p.texCoord, r->texA}}, RE_VERTEX_COUNT);
}

void drawQuad(re_opengl_renderer* r)
{
    static const float positions[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
    static const float coords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    drawStrip({{r->program.position, positions}, {r->program.texCoord, coords}}, 4);
}

void specifyPlane(GLuint texture, int width, int height, const uint8_t* data, bool create)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    if (create) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
    }
}

// The matrix (column-major, as the program takes it) and offset that read
// samples of these colours.
void useColour(textureRecord& t, kv_colour colour)
{
    if (t.colourSet && t.colour.matrix == colour.matrix && t.colour.full_range == colour.full_range) {
        return;
    }
    float rows[9];
    kv_colour_to_rgb(colour, rows, t.colourOffset);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            t.colourMatrix[column * 3 + row] = rows[row * 3 + column];
        }
    }
    t.matrix = t.colourMatrix;
    t.colour = colour;
    t.colourSet = true;
}

void uploadPlanes(re_opengl_renderer* r, const capture_frame* f)
{
    textureRecord& t = r->texture;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool create = false;
    if (t.textures[0] == 0) {
        glGenTextures(3, t.textures);
        av_log(nullptr, AV_LOG_INFO, "texture id %d,%d,%d error %d \r\n", t.textures[0], t.textures[1],
               t.textures[2], glGetError());
        create = true;
    }
    // Storage is made again only when the picture's size changes.
    create = create || t.lineWidth != f->linesize[0] || t.height != f->height || t.chromaWidth[0] != f->linesize[1] ||
             t.chromaWidth[1] != f->linesize[2];
    useColour(t, f->colour);
    t.lineWidth = f->linesize[0];
    t.height = f->height;
    t.chromaWidth[0] = f->linesize[1];
    t.chromaWidth[1] = f->linesize[2];
    t.scaleX = static_cast<float>(f->width) / static_cast<float>(f->linesize[0]);
    t.scaleY = 1.0f;
    const int chromaRows = (f->height + 1) / 2;
    specifyPlane(t.textures[0], f->linesize[0], f->height, f->data[0], create);
    specifyPlane(t.textures[1], f->linesize[1], chromaRows, f->data[1], create);
    specifyPlane(t.textures[2], f->linesize[2], chromaRows, f->data[2], create);
}

}  // namespace

void multiplyMatrix4(const float a[16], const float b[16], float out[16])
{
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) {
                s += a[k * 4 + row] * b[col * 4 + k];
            }
            out[col * 4 + row] = s;
        }
    }
}

void checkGlError()
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) {
        return;
    }
    for (const auto& known : kGlErrors) {
        if (known.error == error) {
            av_log(nullptr, AV_LOG_ERROR, "%s", known.text);
            return;
        }
    }
    av_log(nullptr, AV_LOG_ERROR, "Unknown GL Error %d \r\n", static_cast<int>(error));
}

unsigned int buildProgram(const char* vertex, const char* fragment)
{
    return shaderUtils_buildProgram(vertex, fragment, &kBuildReports);
}

void initRenderer(re_opengl_renderer* r)
{
    re_program& p = r->program;
    if (r->mode == LENS_MODEL_DUAL) {
        p.name = buildProgram(kVertexTwoLens, kFragmentTwoLens);
        av_log(nullptr, AV_LOG_INFO, "duvel_initShader mProgramHandle %d\n", p.name);
        r->oneLens.name = buildProgram(kVertexSingle, kFragmentPlain);
        lookUpLocations(r->oneLens);
    } else if (r->mode == LENS_MODEL_EQUIRECT) {
        p.name = buildProgram(kVertexSingle, kFragmentPlain);
    } else {
        p.name = buildProgram(kVertexSingle, kFragmentForward);
    }
    lookUpLocations(p);
    if (r->mode != LENS_MODEL_EQUIRECT) {
        buildPlaneMesh(r);
    }
    checkGlError();
}

void uploadFrame(re_opengl_renderer* r, const capture_frame* f)
{
    if (!f || !f->data[0] || !f->data[1] || !f->data[2] || f->linesize[0] <= 0 || f->height <= 0) {
        return;
    }
    if (r->texture.textures[0] == 0) {
        r->texture.lineWidth = f->linesize[0];
        r->texture.height = f->height;
        r->texture.scaleX = static_cast<float>(f->width) / static_cast<float>(f->linesize[0]);
        r->texture.scaleY = 1.0f;
        calibrationBlock& b = r->calibration;
        b.pictureWidth = f->width;
        b.pictureHeight = f->height;
        b.lumaLineSize = f->linesize[0];
        av_log(nullptr, AV_LOG_INFO, "render text w %d,h %d\n", b.pictureWidth, b.pictureHeight);
        if (r->mode == LENS_MODEL_DUAL) {
            buildTwoLensTexCoords(r);
        } else if (r->mode == LENS_MODEL_FISHEYE) {
            requestCalibration(&b, f);
            buildFisheyeTexCoords(r);
        }
        r->calibrationUsable = calibrationUsable(&b, r->mode);
        if (!r->calibrationUsable) {
            av_log(nullptr, AV_LOG_ERROR, "no usable lens calibration: the stitched picture is black\n");
        }
    }
    uploadPlanes(r, f);
    checkGlError();
}

void createDataFBO(re_opengl_renderer* r)
{
    glGenFramebuffers(1, &r->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, r->framebuffer);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    av_log(nullptr, AV_LOG_ERROR, "createDataFBO renderer.view_w %d view_h %d maxsize %d\n", r->view_width,
           r->view_height, maxSize);
    glGenRenderbuffers(1, &r->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, r->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, r->view_width, r->view_height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, r->renderbuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        const char* text = "[ERROR] Unknow error.";
        switch (status) {
        case 0x8CA6: text = "[ERROR] Framebuffer incomplete: Color attached images have different internal formats."; break;
        case 0x8CA7: text = "[ERROR] Framebuffer incomplete: Draw buffer."; break;
        case 0x8CD6: text = "[ERROR] Framebuffer incomplete: Attachment is NOT complete.   "; break;
        case 0x8CD7: text = "[ERROR] Framebuffer incomplete: No image is attached to FBO."; break;
        case 0x8CDD: text = "[ERROR] Unsupported by FBO implementation."; break;
        default: break;
        }
        av_log(nullptr, AV_LOG_ERROR, "%s\n", text);
    }
    av_log(nullptr, AV_LOG_INFO, "Incomplete filter FBO: %d\n", static_cast<int>(status));
}

void drawFrame(re_opengl_renderer* r)
{
    if (r->texture.textures[0] == 0) {
        return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(r->program.name);
    glViewport(0, 0, r->view_width, r->view_height);
    if (r->framebuffer == 0) {
        createDataFBO(r);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, r->framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    checkGlError();
    if (!r->calibrationUsable || r->program.name == 0) {
        return;
    }
    if (r->mode == LENS_MODEL_DUAL && r->oneLens.name) {
        bindCommon(r, r->oneLens);
    }
    bindCommon(r, r->program);
    if (r->mode == LENS_MODEL_DUAL) {
        drawTwoLens(r);
    } else if (r->mode == LENS_MODEL_FISHEYE) {
        drawFisheye(r);
    } else {
        drawQuad(r);
    }
    checkGlError();
}

void freeRenderer(re_opengl_renderer* r)
{
    if (r->texture.textures[0]) {
        glDeleteTextures(3, r->texture.textures);
    }
    if (r->program.name) {
        glDeleteProgram(r->program.name);
    }
    if (r->oneLens.name) {
        glDeleteProgram(r->oneLens.name);
        r->oneLens.name = 0;
    }
    if (r->framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &r->framebuffer);
    }
    if (r->renderbuffer) {
        glDeleteRenderbuffers(1, &r->renderbuffer);
    }
    std::memset(&r->texture, 0, sizeof r->texture);
    r->program.name = 0;
    r->framebuffer = 0;
    r->renderbuffer = 0;
}
