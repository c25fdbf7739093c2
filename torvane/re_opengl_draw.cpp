// Programs, texture upload and drawing of the offline renderer.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "render/shaderUtils.h"
#include "torvane/mediasource.h"
#include "torvane/re_opengl.h"

namespace {

// Both lens coordinates travel side by side with the raw mesh position. The position is passed on
// before the matrix is applied, so the fragment program can read it as longitude and latitude: the
// flip in bindCommon moves the picture but not the angles. The mesh supplies two floats per
// vertex, and GL fills in z as 0 and w as 1.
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

// Shared by both one-texture fragment programs. In two-lens mode its single coordinate is fed from
// either lens's buffer, so one program serves the cells of both lenses.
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

// Used for the picture as decoded and for the one-lens cells of the two-lens mode. It must stay
// free of any tone change: the blend program gives the plain colour at weight 0 or 1, and a
// difference here would show as an edge between neighbouring cells.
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
    // An empty log is skipped. The text goes in as an argument, not as the format, so percent
    // signs from the driver are printed as they are.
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

// Stage 0 stands for the link step, which no shader type uses as its value; the program name is
// printed for that step alone.
void logFailure(GLenum stage, GLuint program)
{
    if (stage == GL_VERTEX_SHADER) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to compile vertex shader\n");
    } else if (stage == 0) {
        av_log(nullptr, AV_LOG_ERROR, "Failed to link program: %d\n", static_cast<int>(program));
    }
}

// Filled by position, so the order must follow the fields of shaderUtils_reports.
const shaderUtils_reports kBuildReports = {logShader, logProgram, logFailure};

// The GL errors that have words of their own.
const struct {
    // checkGlError searches this table by code; a code that is not in it is logged as a number.
    GLenum error;
    const char* text;
} kGlErrors[] = {
    {GL_INVALID_ENUM, "GL Error: Enum argument is out of range \r\n"},
    {GL_INVALID_VALUE, "GL Error: Numeric value is out of range \r\n"},
    {GL_INVALID_OPERATION, "GL Error: Operation illegal in current state \r\n"},
    {GL_OUT_OF_MEMORY, "GL Error: Not enough memory to execute command \r\n"},
};

// One lookup serves all the programs here. A name the program lacks gives -1, which
// enableAttributes skips and the glUniform calls ignore, so a field that does not apply needs no
// special case. Locations belong to one linked program and must be looked up again after a
// rebuild.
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

// Zero bytes are 0.0f, so only the diagonal is left to set: elements 0, 5, 10 and 15.
void setIdentity(float m[16])
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// One vertex input of a draw. With buffer 0, `data` is the caller's own memory, read when the draw
// call is made, so it must still be valid then.
struct Attribute {
    int location;
    unsigned int buffer;  // a vertex buffer, or 0 for `data`
    const float* data;    // two floats per vertex, tightly packed
};

// Binds the given attributes; locations a program lacks (-1) are skipped.
void enableAttributes(std::initializer_list<Attribute> attributes)
{
    for (const Attribute& a : attributes) {
        if (a.location >= 0) {
            // glVertexAttribPointer records whichever buffer is bound at that moment, so the bind
            // has to come first. Binding 0 makes the pointer mean client memory.
            glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
            glEnableVertexAttribArray(static_cast<GLuint>(a.location));
            // With a buffer bound the last argument is a byte offset, hence null for its start.
            glVertexAttribPointer(static_cast<GLuint>(a.location), 2, GL_FLOAT, GL_FALSE, 0,
                                  a.buffer ? nullptr : a.data);
        }
    }
    // The attributes keep the buffers they were given; this only stops later calls from picking up
    // the last one by accident.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Enabled arrays are state of the context, not of the program. Left on, they would still be read
// by the next draw, whose program may use other locations. Pass the same list that was enabled.
void disableAttributes(std::initializer_list<Attribute> attributes)
{
    for (const Attribute& a : attributes) {
        if (a.location >= 0) {
            glDisableVertexAttribArray(static_cast<GLuint>(a.location));
        }
    }
}

// One triangle strip from the given attributes.
void drawStrip(std::initializer_list<Attribute> attributes, int vertices)
{
    enableAttributes(attributes);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
    disableAttributes(attributes);
}

// The cells of one kind, from the renderer's index buffer.
void drawCells(const re_buffers& b, int kind, std::initializer_list<Attribute> attributes)
{
    // Counts are indices, six to a cell, not cells.
    const int count = b.cellCounts[kind];
    if (count <= 0) {
        return;
    }
    // The kinds lie one after another in the index buffer, so a kind starts after the counts of
    // those before it. With counts of 600 and 1200 for the two lenses, the blended cells start at
    // index 1800, which is byte 3600.
    int first = 0;
    for (int k = 0; k < kind; ++k) {
        first += b.cellCounts[k];
    }
    enableAttributes(attributes);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.cells);
    // Sixteen-bit indices are enough because the mesh has 25760 vertices, below 65536. A finer
    // grid that passes that limit would need a wider index type here and in sortCells. The last
    // argument is a byte offset into the bound index buffer.
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * sizeof(uint16_t)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    disableAttributes(attributes);
}

// Takes a count of floats, not bytes or vertices: the mesh passes 51520, which is 206080 bytes. GL
// copies the data during the call, so the buffer does not follow later changes to the array.
GLuint vertexBuffer(const float* data, size_t floats)
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(floats * sizeof(float)), data, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return name;
}

// The mesh and its lens coordinates go to the GL once: they are made at
// the first upload and never change after.
void makeVertexBuffers(re_opengl_renderer* r)
{
    re_buffers& b = r->buffers;
    // A non-zero position buffer marks the whole set as made. The picture as decoded needs none,
    // since drawQuad brings its own four corners.
    if (b.positions != 0 || r->mode == LENS_MODEL_EQUIRECT) {
        return;
    }
    b.positions = vertexBuffer(r->positions, RE_VERTEX_COUNT * 2);
    b.texA = vertexBuffer(r->texA, RE_VERTEX_COUNT * 2);
    // The fisheye mode has a single set of coordinates, so its second buffer stays 0.
    if (r->mode == LENS_MODEL_DUAL) {
        b.texB = vertexBuffer(r->texB, RE_VERTEX_COUNT * 2);
    }
}

// Sorted again only when the blend changes (in practice once per run).
void sortCells(re_opengl_renderer* r, bool split)
{
    re_buffers& b = r->buffers;
    // The exact float comparison is enough because cellsMask is a plain copy of the mask, not a
    // value worked out again.
    if (b.cellsSorted && b.cellsMask == r->mask && b.cellsSplit == split) {
        return;
    }
    // Room for the full grid: 80 rows of 160 cells with 6 indices each, 76800 in all, however the
    // cells fall into the three kinds.
    std::vector<uint16_t> indices(RE_CELL_INDEX_COUNT);
    sortTwoLensCells(r->mask, split, indices.data(), b.cellCounts);
    // The buffer name is kept over later sorts; glBufferData replaces its contents.
    if (b.cells == 0) {
        glGenBuffers(1, &b.cells);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.cells);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    b.cellsMask = r->mask;
    b.cellsSplit = split;
    b.cellsSorted = true;
}

// Shared part of every mode's draw: textures, samplers, matrices.
void bindCommon(re_opengl_renderer* r, const re_program& p)
{
    // glUniform calls write to the program in use, so this must come first. Each program keeps its
    // own uniform values, which is why drawFrame runs this function once for each program it will
    // draw with.
    glUseProgram(p.name);
    for (int k = 0; k < 3; ++k) {
        // Plane k goes on texture unit k, and the sampler is given the unit number, not the
        // texture name. Uploads bind all three planes in turn to whichever unit is active, so the
        // bindings have to be set again for each draw.
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, r->texture.textures[k]);
        glUniform1i(p.samplers[k], k);
    }
    // GL_FALSE means no transpose: useColour has already stored the matrix column by column.
    glUniformMatrix3fv(p.matrix, 1, GL_FALSE, r->texture.matrix);
    glUniform3fv(p.offset, 1, r->texture.colourOffset);
    setIdentity(r->model);
    setIdentity(r->view);
    // Drawn upside down, so the framebuffer's first row is the picture's top
    // row and the read-back needs no flip.
    r->model[5] = -1.0f;
    // The view is the identity, so the product is just the flip: a vertex at y = 1 lands at clip y
    // = -1, the framebuffer's first row.
    float mvp[16];
    multiplyMatrix4(r->model, r->view, mvp);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp);
}

// Where one lens fills the picture alone the blend program gives exactly
// that lens's colour, so those cells are drawn with the one-lens program;
// the results are the same as drawing everything with the blend program.
void drawTwoLens(re_opengl_renderer* r)
{
    // A blend of 0 leaves the mask as it was. Otherwise the mask is the excess over 180 degrees: a
    // blend of 200 gives 20, so in the lower half of the picture lens A fades out from 80 to 100
    // degrees and returns from 260 to 280.
    if (r->calibration.blend != 0.0f) {
        r->mask = r->calibration.blend - 180.0f;
    }
    const re_program& blend = r->program;
    glUseProgram(blend.name);
    glUniform1f(blend.maskDegree, r->mask);
    // Above a half-width of 90 degrees the two seams' blend zones overlap, so no cell can be left
    // to one lens. In that case, or when the one-lens program did not build, the blend program
    // draws every cell.
    const bool split = r->oneLens.name != 0 && r->mask / 2.0f <= 90.0f;
    sortCells(r, split);
    const re_buffers& b = r->buffers;
    if (split) {
        const re_program& one = r->oneLens;
        // The uniforms of this program were set by bindCommon in drawFrame; here it only has to be
        // made current.
        glUseProgram(one.name);
        drawCells(b, RE_CELLS_LENS_A, {{one.position, b.positions, nullptr}, {one.texCoord, b.texA, nullptr}});
        drawCells(b, RE_CELLS_LENS_B, {{one.position, b.positions, nullptr}, {one.texCoord, b.texB, nullptr}});
    }
    // The one-lens draws changed the current program, so the blend program is chosen again before
    // its cells.
    glUseProgram(blend.name);
    drawCells(b, RE_CELLS_BLENDED,
              {{blend.position, b.positions, nullptr}, {blend.texCoordA, b.texA, nullptr}, {blend.texCoordB, b.texB, nullptr}});
}

// Draws the whole mesh as one strip, which works because the rows snake back and forth. It relies
// on bindCommon having left r->program in use.
void drawFisheye(re_opengl_renderer* r)
{
    re_program& p = r->program;
    drawStrip({{p.position, r->buffers.positions, nullptr}, {p.texCoord, r->buffers.texA, nullptr}}, RE_VERTEX_COUNT);
}

void drawQuad(re_opengl_renderer* r)
{
    // Corners in strip order. The vertex at y = 1 takes texture row 0, the first row uploaded and
    // so the picture's top, in line with the flip in bindCommon.
    static const float positions[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
    static const float coords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    drawStrip({{r->program.position, 0, positions}, {r->program.texCoord, 0, coords}}, 4);
}

// Puts one 8-bit plane into its texture. With `create` the storage is made anew; without it the
// storage must already have exactly this size, which uploadPlanes ensures by comparing sizes
// first.
void specifyPlane(GLuint texture, int width, int height, const uint8_t* data, bool create)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    if (create) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
        // The default minifying filter expects mipmaps, and none are made here; without this
        // setting the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping keeps the linear filter from mixing in samples of the opposite edge at the
        // border.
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
    // Only the matrix and the range decide the conversion, so frames that agree in both reuse the
    // stored values.
    if (t.colourSet && t.colour.matrix == colour.matrix && t.colour.full_range == colour.full_range) {
        return;
    }
    float rows[9];
    kv_colour_to_rgb(colour, rows, t.colourOffset);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Turns rows into columns: rows[1], which is row 0 and column 1, goes to element 3.
            t.colourMatrix[column * 3 + row] = rows[row * 3 + column];
        }
    }
    // The pointer refers to an array inside this same record, so a copied record would still point
    // at the original's matrix.
    t.matrix = t.colourMatrix;
    t.colour = colour;
    t.colourSet = true;
}

void uploadPlanes(re_opengl_renderer* r, const capture_frame* f)
{
    textureRecord& t = r->texture;
    // Line sizes need not be multiples of 4, the default row alignment. With the default, GL would
    // step 964 bytes for a 961-byte row and the plane would come out slanted.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool create = false;
    // Texture name 0 means nothing has been uploaded yet. uploadFrame tests the same field, so its
    // first-frame work has to run before the names are made here.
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
    // Stored only after the comparison above, which needs the sizes of the previous frame.
    t.lineWidth = f->linesize[0];
    t.height = f->height;
    t.chromaWidth[0] = f->linesize[1];
    t.chromaWidth[1] = f->linesize[2];
    // The textures are as wide as the line size, padding included; this is the share that holds
    // picture. A width of 1920 in lines of 2048 gives 0.9375.
    t.scaleX = static_cast<float>(f->width) / static_cast<float>(f->linesize[0]);
    t.scaleY = 1.0f;
    // Rounded up, so an odd height keeps its last chroma row: 1081 luma rows go with 541.
    const int chromaRows = (f->height + 1) / 2;
    specifyPlane(t.textures[0], f->linesize[0], f->height, f->data[0], create);
    specifyPlane(t.textures[1], f->linesize[1], chromaRows, f->data[1], create);
    specifyPlane(t.textures[2], f->linesize[2], chromaRows, f->data[2], create);
}

}  // namespace

// Computes a times b with column-major storage, so b acts first on a vertex. `out` must not be a
// or b, as it is written while both are still being read.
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

// glGetError returns one recorded error and clears it, so a call logs at most one. The error may
// stem from any GL call since the last check, not just the latest one.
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

// Needs the context current and the mode already set, since the mode picks the programs. Lens
// coordinates are not built here: they depend on the picture size, which is known only at the
// first upload.
void initRenderer(re_opengl_renderer* r)
{
    re_program& p = r->program;
    if (r->mode == LENS_MODEL_DUAL) {
        p.name = buildProgram(kVertexTwoLens, kFragmentTwoLens);
        av_log(nullptr, AV_LOG_INFO, "duvel_initShader mProgramHandle %d\n", p.name);
        // This program only saves work: if it fails to build, drawTwoLens sends every cell through
        // the blend program.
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
    // A frame that fails this test changes nothing, so the first-frame setup waits for the next
    // complete one. The line size is also a divisor below.
    if (!f || !f->data[0] || !f->data[1] || !f->data[2] || f->linesize[0] <= 0 || f->height <= 0) {
        return;
    }
    // Runs once, for the first accepted frame, and must precede uploadPlanes, which makes the
    // texture names tested here. The picture sizes go into the calibration block before the
    // coordinates are built from it.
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
            // The calibration is requested with the first picture and has to come before the
            // coordinates that are worked out from it.
            requestCalibration(&b, f);
            buildFisheyeTexCoords(r);
        }
        // Judged last, once the block has been filled. The answer holds for all later frames, so
        // the message below is logged once and not for each frame.
        r->calibrationUsable = calibrationUsable(&b, r->mode);
        if (!r->calibrationUsable) {
            av_log(nullptr, AV_LOG_ERROR, "no usable lens calibration: the stitched picture is black\n");
        }
    }
    uploadPlanes(r, f);
    checkGlError();
}

// Makes the offscreen target at the current view size and leaves it bound. It has a colour
// attachment only, which suffices because drawFrame turns the depth and stencil tests off.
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
    // Logged whatever the outcome, so a complete framebuffer also appears here with its status
    // code.
    av_log(nullptr, AV_LOG_INFO, "Incomplete filter FBO: %d\n", static_cast<int>(status));
}

void drawFrame(re_opengl_renderer* r)
{
    // Before the first accepted upload nothing is touched, not even the clear.
    if (r->texture.textures[0] == 0) {
        return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glUseProgram(r->program.name);
    glViewport(0, 0, r->view_width, r->view_height);
    // Made at the first draw and then kept. The storage keeps the view size of that moment, while
    // the viewport follows the current fields, so the view size must not change afterwards.
    if (r->framebuffer == 0) {
        createDataFBO(r);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, r->framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    checkGlError();
    // Placed after the clear on purpose: without a usable calibration or program the result is an
    // opaque black picture, not the previous frame.
    if (!r->calibrationUsable || r->program.name == 0) {
        return;
    }
    // Has to follow the first upload, which built the coordinates copied here.
    makeVertexBuffers(r);
    // The main program is set up last so that it is the one in use when drawFisheye or drawQuad
    // runs; neither of them selects a program.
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

// The context must be current. Names are zeroed as they are given back, so a second call finds
// nothing to delete. Drawing again takes a new initRenderer, since the programs are gone.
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
    re_buffers& b = r->buffers;
    // Some of these may be 0, such as the second lens's buffer in fisheye mode, so each is tested
    // before it is deleted.
    const GLuint buffers[4] = {b.positions, b.texA, b.texB, b.cells};
    for (GLuint name : buffers) {
        if (name) {
            glDeleteBuffers(1, &name);
        }
    }
    // Clearing the whole record also drops the sorted mark and the counts, so the next draw builds
    // and sorts again.
    std::memset(&b, 0, sizeof b);
    // With the texture names back at 0, the next upload counts as the first again and repeats the
    // size and calibration setup; the stored colours are worked out anew as well.
    std::memset(&r->texture, 0, sizeof r->texture);
    r->program.name = 0;
    r->framebuffer = 0;
    r->renderbuffer = 0;
}
