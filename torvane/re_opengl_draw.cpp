// Programs, texture upload and drawing of the offline renderer.
#include <GL/glew.h>

#include <cstring>
#include <initializer_list>

extern "C" {
#include <libavutil/log.h>
}

#include "mediasource.h"
#include "re_opengl.h"

namespace {

// Studio-range BT.709, column-major.
const float kColorMatrix[9] = {1.164f, 1.164f, 1.164f, 0.0f, -0.213f, 2.112f, 1.793f, -0.533f, 0.0f};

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
    "vec3 colourAt(vec2 tc) {\n"                                         \
    "    vec3 yuv = vec3(texture2D(SamplerY, tc).r - 16.0 / 255.0,\n"    \
    "                    texture2D(SamplerU, tc).r - 0.5,\n"             \
    "                    texture2D(SamplerV, tc).r - 0.5);\n"            \
    "    return colorConversionMatrix * yuv;\n"                          \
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
uniform float yaw0;
uniform float yaw1;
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
    bool swapped = yaw0 > yaw1;
    vec2 tcA = swapped ? v_TexCoordinateB : v_TexCoordinateA;
    vec2 tcB = swapped ? v_TexCoordinateA : v_TexCoordinateB;
    degree += (m > 90.0 && degree < 2.0 * m) ? 360.0 : 0.0;
    degree -= (m > 90.0 && degree > 360.0 - 2.0 * m) ? 360.0 : 0.0;
    // Weight of lens A: 1 in the outer quarters, 0 in the middle half,
    // linear over 2m degrees at each seam (a hard cut when m is 0).
    float width = max(2.0 * m, 1e-6);
    float a90 = 1.0 - clamp((degree - (90.0 - m)) / width, 0.0, 1.0);
    float a270 = clamp((degree - (270.0 - m)) / width, 0.0, 1.0);
    float a = degree <= 180.0 ? a90 : a270;
    gl_FragColor = vec4(mix(colourAt(tcB), colourAt(tcA), a), 1.0);
}
)";

GLuint compileShader(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        av_log(nullptr, AV_LOG_ERROR, "compileShader:\n%s\n \n", log);
    }
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool linkProgram(GLuint program)
{
    glLinkProgram(program);
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        av_log(nullptr, AV_LOG_ERROR, "linkProgram:\n%s", log);
    }
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    return ok != 0;
}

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
    p.maskDegree = glGetUniformLocation(n, "v_maskdegree");
    p.yaw0 = glGetUniformLocation(n, "yaw0");
    p.yaw1 = glGetUniformLocation(n, "yaw1");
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
void bindCommon(re_opengl_renderer* r)
{
    re_program& p = r->program;
    for (int k = 0; k < 3; ++k) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, r->texture.textures[k]);
        glUniform1i(p.samplers[k], k);
    }
    glUniformMatrix3fv(p.matrix, 1, GL_FALSE, r->texture.matrix);
    setIdentity(r->model);
    setIdentity(r->view);
    // Drawn upside down, so the framebuffer's first row is the picture's top
    // row and the read-back needs no flip.
    r->model[5] = -1.0f;
    float mvp[16];
    multiplyMatrix4(r->model, r->view, mvp);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp);
}

void drawTwoLens(re_opengl_renderer* r)
{
    re_program& p = r->program;
    glUniform1f(p.yaw0, r->yaw0);
    glUniform1f(p.yaw1, r->yaw1);
    if (r->calibration.blend != 0.0f) {
        r->mask = r->calibration.blend - 180.0f;
    }
    glUniform1f(p.maskDegree, r->mask);
    drawStrip({{p.position, r->positions}, {p.texCoordA, r->texA}, {p.texCoordB, r->texB}}, RE_VERTEX_COUNT);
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
    t.matrix = kColorMatrix;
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
    switch (error) {
    case GL_NO_ERROR:
        return;
    case GL_INVALID_ENUM:
        av_log(nullptr, AV_LOG_ERROR, "GL Error: Enum argument is out of range \r\n");
        return;
    case GL_INVALID_VALUE:
        av_log(nullptr, AV_LOG_ERROR, "GL Error: Numeric value is out of range \r\n");
        return;
    case GL_INVALID_OPERATION:
        av_log(nullptr, AV_LOG_ERROR, "GL Error: Operation illegal in current state \r\n");
        return;
    case GL_OUT_OF_MEMORY:
        av_log(nullptr, AV_LOG_ERROR, "GL Error: Not enough memory to execute command \r\n");
        return;
    default:
        av_log(nullptr, AV_LOG_ERROR, "Unknown GL Error %d \r\n", static_cast<int>(error));
    }
}

unsigned int buildProgram(const char* vertex, const char* fragment)
{
    GLuint program = glCreateProgram();
    GLuint vs = compileShader(GL_VERTEX_SHADER, vertex);
    if (!vs) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to compile vertex shader\n");
        glDeleteProgram(program);
        return 0;
    }
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragment);
    if (!fs) {
        glDeleteShader(vs);
        glDeleteProgram(program);
        return 0;
    }
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    const bool linked = linkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (!linked) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to link program: %d\n", program);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void initRenderer(re_opengl_renderer* r)
{
    re_program& p = r->program;
    if (r->mode == RE_MODE_TWO_LENS) {
        p.name = buildProgram(kVertexTwoLens, kFragmentTwoLens);
        av_log(nullptr, AV_LOG_INFO, "duvel_initShader mProgramHandle %d\n", p.name);
    } else if (r->mode == RE_MODE_PLAIN) {
        p.name = buildProgram(kVertexSingle, kFragmentPlain);
    } else {
        p.name = buildProgram(kVertexSingle, kFragmentForward);
    }
    lookUpLocations(p);
    if (r->mode != RE_MODE_PLAIN) {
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
        if (r->mode == RE_MODE_TWO_LENS) {
            buildTwoLensTexCoords(r);
        } else if (r->mode == RE_MODE_FISHEYE) {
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
    bindCommon(r);
    if (r->mode == RE_MODE_TWO_LENS) {
        drawTwoLens(r);
    } else if (r->mode == RE_MODE_FISHEYE) {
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
