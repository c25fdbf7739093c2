// Input converter: plane upload and conversion to one RGBA texture.
#include "render/renderCompatibility.h"

#include <GL/glew.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "render/inputSampling.h"
#include "render/models/modelCommon.h"
#include "render/shaderUtils.h"
#include "render/renderPixelFormats.h"

namespace {

// Positions are already in clip space, so u_xform touches the texture coordinates alone. Its first
// element shrinks x to the part of the texture that holds picture, which keeps row padding out of
// the output.
const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "uniform mat4 u_xform;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    gl_Position = a_Position;\n"
    "    v_TexCoordinate = (u_xform * vec4(a_TexCoordinate, 1.0, 1.0)).xy;\n"
    "}\n";

// Used for formats that are copied without a colour matrix. drawInput sets isRenderBgra from the
// setup's swapRedBlue, and only the value 1 swaps red and blue.
const char* kFragmentRgba =
    "uniform sampler2D sample0;\n"
    "uniform int isRenderBgra;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    vec4 c = texture2D(sample0, v_TexCoordinate);\n"
    "    if (isRenderBgra == 1)\n"
    "        gl_FragColor = c.bgra;\n"
    "    else\n"
    "        gl_FragColor = c;\n"
    "}\n";

// The colour's matrix around the chroma fetch of the format (shared with
// the models' sampling functions).
const char* kYuvHead =
    "uniform sampler2D sample0;\n"
    "uniform sampler2D sample1;\n"
    "uniform sampler2D sample2;\n"
    "uniform int isRenderBgra;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    vec2 p = v_TexCoordinate;\n"
    "    vec3 yuv;\n"
    "    yuv.x = texture2D(sample0, p).r;\n";
// Reads a variable rgb that the head does not declare, so the text placed between the two has to
// leave the converted colour under that name. Alpha is fixed at 1.
const char* kYuvTail =
    "    if (isRenderBgra == 1)\n"
    "        gl_FragColor = vec4(rgb.b, rgb.g, rgb.r, 1.0);\n"
    "    else\n"
    "        gl_FragColor = vec4(rgb, 1.0);\n"
    "}\n";

// Corners in triangle strip order: top left, bottom left, top right, bottom right. The two
// coordinate tables below follow the same order and must change together with it.
const float kPositions[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};
// Texture v grows with y, so the first uploaded row lands at the bottom of the target.
const float kTexCoordsA[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
// The same corners with v reversed: the first uploaded row lands at the top.
const float kTexCoordsB[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

// The layout is the same by rows or columns as long as only the diagonal is set; m[0] is the x
// scale that setupInputTextures later overwrites.
void identity(float* m)
{
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Applies to the texture bound at the time of the call. GL's default minifying filter expects
// mipmaps, and since none are made here, a texture left with it would not be complete. Clamping
// keeps the filter from mixing in the opposite edge.
void setTextureParameters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Allocates storage without filling it and leaves the new texture bound on the active unit. The
// caller owns the returned name.
GLuint makeTexture(GLint internalFormat, int width, int height, GLenum format, GLenum type)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    setTextureParameters();
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, NULL);
    return texture;
}

// The conversion's fragment body for a format; empty when it has none.
std::string fragmentForFormat(int format, const kv_colour& colour)
{
    const kvpixel::Format& row = kvpixel::find(format);
    switch (row.fragment) {
    case kvpixel::Fragment::kCopy:
        return kFragmentRgba;
    case kvpixel::Fragment::kYuv:
        // The order of the pieces matters: the head declares p and yuv and reads the luma, the
        // format's fetch and the colour's conversion build on those, and the tail writes out the
        // result.
        return std::string(kYuvHead) + row.chromaFetch + kvsampling::yuvToRgbSource(colour) + kYuvTail;
    case kvpixel::Fragment::kNone:
        break;
    }
    return std::string();
}

// Whether every plane's line size can hold one row of the plane: 0 means
// tight rows; a shorter or negative (bottom-up) line size would make the
// upload read past the plane.
bool lineSizesHoldRows(const panoRenderInput* in, int i)
{
    const kvpixel::Format& row = kvpixel::find(in->pixelFormat);
    // Kept in 64 bits so that a huge width times the texel size cannot overflow. Planes left at 0,
    // as in formats that are not uploaded, are not checked below.
    int64_t rowBytes[3] = {0, 0, 0};
    if (row.source == kvpixel::PlaneSource::kUpload) {
        // The first plane must hold the full picture width: 1920 texels of 4 bytes need 7680
        // bytes, so a line size of 7000 is refused while 0 or 8192 passes.
        rowBytes[0] = static_cast<int64_t>(in->width) * row.texelBytes[0];
        // Chroma rows are cut to their line size: one texel must fit.
        for (int j = 1; j < row.planeCount && j < 3; ++j)
            rowBytes[j] = row.texelBytes[j];
    }
    for (int j = 0; j < 3; ++j) {
        const int line = in->lineSize[j];
        if (rowBytes[j] > 0 && (line < 0 || (line > 0 && line < rowBytes[j]))) {
            printf("renderCompatibility_setup: input %d plane %d line size %d cannot hold a row of %lld bytes; "
                   "the input is not drawn\n",
                   i, j, line, static_cast<long long>(rowBytes[j]));
            return false;
        }
    }
    return true;
}

// Plane textures of one input. False only for inputs that cannot be shown at
// all on this GL.
bool setupInputTextures(renderCompatibility* c, int i)
{
    const panoRenderInput* in = &c->setupCopy.inputs[i];
    renderCompatibilityInputTexture* tex = &c->inputTextures[i];
    const int f = in->pixelFormat;
    const kvpixel::Format& row = kvpixel::find(f);
    const int h = in->height;
    // The texture width in texels, which can exceed the picture width when rows are padded.
    int t = 0;
    switch (row.textureWidth) {
    case kvpixel::TextureWidth::kPicture:
        t = in->width;
        break;
    case kvpixel::TextureWidth::kLineSize:
        t = in->lineSize[0];
        if (t == 0)
            t = in->width;  // no line size given: rows are tight
        break;
    case kvpixel::TextureWidth::kHalfLineSize:
        // No fallback to the picture width here: a line size of 0 leaves t at 0, and an uploaded
        // input is then not drawn.
        t = in->lineSize[0] / 2;
        break;
    case kvpixel::TextureWidth::kNone:
        break;
    }
    // Scales x to the picture's share of the texture: 1900 picture texels in a 1920 wide texture
    // give about 0.99. It is set before the switch so that callback inputs, which return early,
    // get it as well.
    c->xforms[i][0] = renderCompatibility_paddingScale(f, in->width, t);

    switch (row.source) {
    case kvpixel::PlaneSource::kExternalOes:
        printf("renderCompatibility_setup: input %d uses pixel format %d (%s), "
               "which desktop OpenGL cannot sample\n", i, f, row.name);
        // The only case that returns false, which makes the whole setup fail. The other inputs
        // that cannot be drawn get a plane count of 0 and let the rest go on.
        return false;
    case kvpixel::PlaneSource::kCallback:
        // Two plugin textures per input; the table holds four inputs' worth.
        if (2 * i + 1 < PANO_RENDER_MAX_INPUTS) {
            // Input 1 takes entries 2 and 3, for example. ownsTextures stays 0 on this path, so
            // releaseInputTextures leaves these names to their owner.
            tex->planeTextures[0] = c->setupCopy.externalTextures[2 * i];
            tex->planeTextures[1] = c->setupCopy.externalTextures[2 * i + 1];
        }
        tex->planeCount = row.planeCount;
        return true;
    case kvpixel::PlaneSource::kNoUploadPath:
        printf("renderCompatibility_setup: input %d uses pixel format %d (%s), "
               "which has no upload path; it is not drawn\n", i, f, row.name);
        tex->planeCount = 0;
        return true;
    case kvpixel::PlaneSource::kNone:
    case kvpixel::PlaneSource::kUpload:
        break;
    }
    if (!lineSizesHoldRows(in, i)) {
        tex->planeCount = 0;  // never read past the planes: the input is not drawn
        return true;
    }
    if (t <= 0 || h <= 0) {
        tex->planeCount = 0;
        return true;
    }

    GLint ifmt[3] = {0, 0, 0};
    int widths[3] = {0, 0, 0}, heights[3] = {0, 0, 0}, rows[3] = {0, 0, 0};
    // Formats without a plane source end up with no planes, and uploadInput then skips the input.
    const int count = row.source == kvpixel::PlaneSource::kUpload ? row.planeCount : 0;
    for (int j = 0; j < count && j < 3; ++j) {
        const int bytes = row.texelBytes[j];
        ifmt[j] = static_cast<GLint>(row.planeFormats[j]);
        if (j == 0) {
            widths[0] = t;
            heights[0] = h;
            // Padded rows are read at their own stride.
            if (in->lineSize[0] > static_cast<int64_t>(t) * bytes && in->lineSize[0] % bytes == 0)
                rows[0] = in->lineSize[0] / bytes;
            continue;
        }
        const int d = row.chromaDivisor;
        // The texture size rounds down while tight source rows round up. A 1919 wide picture with
        // tight rows and a divisor of 2 gets a chroma texture of 959 texels read from rows of 960,
        // so the stride still matches the source.
        widths[j] = t / d;
        heights[j] = h / d;
        // Without a chroma line size the chroma rows are tight: the
        // picture's width divided and rounded up (not the luma line size's).
        rows[j] = in->lineSize[j] > 0 ? in->lineSize[j] / bytes : (in->width + d - 1) / d;
    }
    for (int j = 0; j < count; ++j) {
        tex->planeWidths[j] = widths[j];
        tex->planeHeights[j] = heights[j];
        tex->internalFormats[j] = ifmt[j];
        tex->formats[j] = ifmt[j];
        tex->types[j] = GL_UNSIGNED_BYTE;
        tex->rowLengths[j] = rows[j];
        // A plane that divides down to nothing keeps texture name 0, which uploadInput takes as a
        // sign to skip it.
        if (widths[j] > 0 && heights[j] > 0)
            tex->planeTextures[j] = makeTexture(ifmt[j], widths[j], heights[j], static_cast<GLenum>(ifmt[j]),
                                                GL_UNSIGNED_BYTE);
    }
    tex->planeCount = count;
    // Marks the names as made here, which is what allows releaseInputTextures to delete them and
    // renderCompatibility_pairChroma to add to them.
    tex->ownsTextures = 1;
    return true;
}

// Deletes the plane textures the converter made (external and callback
// textures belong to the plugin) and forgets every input's textures.
void releaseInputTextures(renderCompatibility* c)
{
    // Goes over all slots, not just inputCount, since an earlier setup may have used more inputs.
    // The filler thread is idle here because uploadInput waits for its job before returning.
    for (int i = 0; i < PANO_RENDER_MAX_INPUTS; ++i) {
        renderCompatibilityInputTexture* tex = &c->inputTextures[i];
        if (tex->ownsTextures) {
            for (int j = 0; j < 3; ++j) {
                if (tex->planeTextures[j] != 0)
                    glDeleteTextures(1, &tex->planeTextures[j]);
            }
            if (tex->chromaPair != 0)
                glDeleteTextures(1, &tex->chromaPair);
        }
        free(tex->chromaTexels);
        // Back to all zero, the state setupInputTextures counts on: it does not write every field
        // on its early returns.
        memset(tex, 0, sizeof(*tex));
    }
}

// Returns null only when memory runs out. A format without a conversion, or a program that fails
// to build, still yields a shader with program 0, which drawInput skips, so setup itself succeeds.
renderCompatibilityShader* makeShader(renderCompatibility* c)
{
    renderCompatibilityShader* s =
        static_cast<renderCompatibilityShader*>(calloc(1, sizeof(renderCompatibilityShader)));
    if (!s)
        return NULL;
    const renderCompatibilitySetup* setup = &c->setupCopy;
    memcpy(s->inputs, setup->inputs, sizeof(s->inputs));
    s->sharedInputs = 0;
    memcpy(s->textureRects, setup->textureRects, sizeof(s->textureRects));
    memcpy(s->textureWidths, setup->textureWidths, sizeof(s->textureWidths));
    memcpy(s->textureHeights, setup->textureHeights, sizeof(s->textureHeights));
    // Copies the texture names, so the plane textures must exist before this function is called.
    for (int i = 0; i < PANO_RENDER_MAX_INPUTS; ++i)
        memcpy(s->planeTextures[i], c->inputTextures[i].planeTextures, sizeof(s->planeTextures[i]));
    s->shaderInputCount = 1;
    s->flipInput = setup->flipInput;
    s->swapRedBlue = setup->swapRedBlue;
    s->rendererKind = c->rendererKind;
    for (int i = 0; i < c->inputCount; ++i) {
        if (kvpixel::find(setup->inputs[i].pixelFormat).source == kvpixel::PlaneSource::kExternalOes)
            s->hasExternal = 1;
    }
    // 0 is a valid location, so -1 has to stand for absent. drawInput checks the two attributes,
    // and GL ignores uniform writes to -1.
    s->positionLocation = s->texCoordLocation = -1;
    s->sample0Location = s->sample1Location = s->sample2Location = -1;
    s->xformLocation = s->isRenderBgraLocation = -1;

    // The format of input 0 picks the one program with which all inputs are drawn.
    const std::string body = fragmentForFormat(setup->inputs[0].pixelFormat, setup->colour);
    if (body.empty())
        return s;  // no conversion for this format: nothing is drawn
    const std::string fragment = shaderUtils_fragmentPrefix(c->rendererKind) + body;
    s->program = renderCompatibility_createProgram(kVertexShader, fragment.c_str());
    if (s->program == 0)
        return s;
    s->positionLocation = glGetAttribLocation(s->program, "a_Position");
    s->texCoordLocation = glGetAttribLocation(s->program, "a_TexCoordinate");
    // A copying program has no sample1 or sample2; their locations come back as -1 and setting
    // them has no effect.
    s->sample0Location = glGetUniformLocation(s->program, "sample0");
    s->sample1Location = glGetUniformLocation(s->program, "sample1");
    s->sample2Location = glGetUniformLocation(s->program, "sample2");
    s->xformLocation = glGetUniformLocation(s->program, "u_xform");
    s->isRenderBgraLocation = glGetUniformLocation(s->program, "isRenderBgra");
    return s;
}

// Expects the target framebuffer and the viewport to be set and the input's textures to be bound,
// which renderCompatibility_draw and uploadInput see to just before.
void drawInput(renderCompatibility* c, int i)
{
    renderCompatibilityShader* s = c->shader;
    if (!s || s->program == 0 || s->positionLocation < 0 || s->texCoordLocation < 0)
        return;
    glUseProgram(s->program);
    if (s->shaderInputCount == 1) {
        glUniformMatrix4fv(s->xformLocation, 1, GL_FALSE, c->xforms[i]);
        // Units 0 to 2 match the GL_TEXTURE0 + j binding in uploadInput.
        glUniform1i(s->sample0Location, 0);
        glUniform1i(s->sample1Location, 1);
        glUniform1i(s->sample2Location, 2);
        glUniform1i(s->isRenderBgraLocation, c->setupCopy.swapRedBlue);
    }
    bool tableB = c->setupCopy.flipInput != 0;
    if (s->hasExternal)
        tableB = !tableB;
    panomodel::attribute(s->positionLocation, 2, kPositions);
    panomodel::attribute(s->texCoordLocation, 2, tableB ? kTexCoordsB : kTexCoordsA);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    panomodel::disableAttribute(s->positionLocation);
    panomodel::disableAttribute(s->texCoordLocation);
}

// Fills the chroma pair from the planes the table holds: each byte c
// becomes c * 257 (the same 0-1 value at 16 bits). GL would widen too, but
// texel by texel and many times slower. False when the table holds neither
// chroma plane.
bool fillChromaPair(renderCompatibilityInputTexture* tex, const panoRenderPlaneTable* planes, int i)
{
    const int w = tex->planeWidths[1], h = tex->planeHeights[1];
    // Two-channel chroma holds both values in plane 1; otherwise planes 1 and 2 carry one value
    // per texel each.
    const bool interleaved = tex->formats[1] == GL_LUMINANCE_ALPHA;
    const uint8_t* first = planes->planes[i][1];
    const uint8_t* second = interleaved ? nullptr : planes->planes[i][2];
    if (!first && !second)
        return false;
    // Bytes per source row and bytes read of each (never past a row).
    size_t stride[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    // A row length of 0 means tight rows. With 959 texels in rows of 960 and one byte per texel,
    // the stride is 960 and 959 bytes are read; with rows shorter than the texture, only the row's
    // own bytes are read.
    for (int j = 1; j <= 2; ++j) {
        const int row = tex->rowLengths[j] > 0 ? tex->rowLengths[j] : w;
        const size_t n = interleaved ? 2 : 1;
        stride[j] = static_cast<size_t>(row) * n;
        count[j] = static_cast<size_t>(row < w ? row : w) * n;
    }
    for (int y = 0; y < h; ++y) {
        // Two 16-bit values per texel, packed without padding: with a width of 960, row 2 starts
        // at value 3840.
        uint16_t* out = tex->chromaTexels + static_cast<size_t>(w) * 2 * y;
        const uint8_t* a = first ? first + stride[1] * y : nullptr;
        const uint8_t* b = second ? second + stride[2] * y : nullptr;
        if (interleaved) {
            // The first plane is present here, since second is null for interleaved chroma and
            // both being null returned early. Multiplying by 257 maps 255 to 65535 and 128 to
            // 32896, the same fraction of full scale.
            for (size_t k = 0; k < count[1]; ++k)
                out[k] = static_cast<uint16_t>(a[k] * 257u);
        } else if (a && b && count[1] == count[2]) {
            // The usual case of two complete planes with equal row widths, written in one pass.
            for (size_t k = 0; k < count[1]; ++k) {
                out[2 * k] = static_cast<uint16_t>(a[k] * 257u);
                out[2 * k + 1] = static_cast<uint16_t>(b[k] * 257u);
            }
        } else {
            // A missing plane keeps its half of the previous frame.
            for (size_t k = 0; a && k < count[1]; ++k)
                out[2 * k] = static_cast<uint16_t>(a[k] * 257u);
            for (size_t k = 0; b && k < count[2]; ++k)
                out[2 * k + 1] = static_cast<uint16_t>(b[k] * 257u);
        }
    }
    return true;
}

// Must run on the GL thread, and after the fill has finished, because it reads chromaTexels.
void uploadChromaPair(const renderCompatibilityInputTexture* tex)
{
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, tex->chromaPair);
    // The texels are tight, so a row length meant for a padded source plane must not apply here.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tex->planeWidths[1], tex->planeHeights[1], GL_LUMINANCE_ALPHA,
                    GL_UNSIGNED_SHORT, tex->chromaTexels);
    // Puts back the alignment that renderCompatibility_draw and renderCompatibility_upload set for
    // byte planes; the luma upload can come after this call.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

}  // namespace

// Widens the chroma pair of a new frame on its own thread while the GL
// thread uploads the luma plane: the two took turns on the GL thread before.
struct renderCompatibilityChromaFiller {
    renderCompatibilityChromaFiller() : thread([this] { run(); }) {}

    ~renderCompatibilityChromaFiller()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the lock so that the thread cannot miss it between testing its condition
            // and going to sleep.
            quit = true;
        }
        changed.notify_all();
        // A fill in progress is finished first; the members it uses are destroyed only after the
        // thread has ended.
        thread.join();
    }

    // There is room for one job, so wait must be called before the next start. The thread works on
    // the caller's texture record and plane table without copying them, so both must stay valid
    // and unchanged until wait returns.
    void start(renderCompatibilityInputTexture* tex, const panoRenderPlaneTable* planes, int input)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            jobTex = tex;
            jobPlanes = planes;
            jobInput = input;
            pending = true;
        }
        changed.notify_all();
    }

    // Whether the pair was filled (the table held a chroma plane).
    bool wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Testing pending covers a job that finished before this call as well as spurious
        // wake-ups. With no job started it returns at once with the last result.
        changed.wait(lock, [this] { return !pending; });
        return filled;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return pending || quit; });
            // Quitting goes before a pending job: one that has not begun is dropped.
            if (quit)
                return;
            renderCompatibilityInputTexture* tex = jobTex;
            const panoRenderPlaneTable* planes = jobPlanes;
            const int input = jobInput;
            // The widening runs without the lock, so that start, wait and the destructor can take
            // it meanwhile. The job is copied to locals first for the same reason.
            lock.unlock();
            const bool ok = fillChromaPair(tex, planes, input);
            lock.lock();
            filled = ok;
            // Cleared after the result is stored and under the same lock, so a waiter that sees
            // pending false also sees the right filled value and the finished texels.
            pending = false;
            // Both sides sleep on the same condition variable, each with its own test, so all are
            // woken.
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    renderCompatibilityInputTexture* jobTex = nullptr;
    const panoRenderPlaneTable* jobPlanes = nullptr;
    int jobInput = 0;
    bool pending = false, filled = false, quit = false;
    std::thread thread;  // last: starts once the rest is made
};

namespace {

// Uploads the planes of input i that the table holds (the texture callback
// binds its own). False when the input has nothing to convert.
bool uploadInput(renderCompatibility* c, const panoRenderPlaneTable* planes, int i)
{
    const kvpixel::PlaneSource source = kvpixel::find(c->setupCopy.inputs[i].pixelFormat).source;
    if (source == kvpixel::PlaneSource::kExternalOes)
        return false;
    renderCompatibilityInputTexture* tex = &c->inputTextures[i];
    const bool callback = source == kvpixel::PlaneSource::kCallback;
    // The callback runs on each upload, before the draw, and is given the index of the input so
    // that it can bind the textures for it.
    if (callback && c->textureCallback)
        c->textureCallback(c->textureCallbackUser, i);
    // The plane table holds pointers for its first six inputs only.
    int planeCount = callback || i >= PANO_RENDER_PLANE_INPUTS ? 0 : tex->planeCount;
    // A pair replaces the separate chroma uploads, so the loop below handles just the luma plane.
    const bool pair = tex->chromaPair != 0 && planeCount > 1;
    renderCompatibilityChromaFiller* filler = pair ? c->chromaFiller : nullptr;
    if (pair) {
        planeCount = 1;
        // Started before the luma upload so that the two overlap. Without a thread the same fill
        // and upload run here in turn.
        if (filler)
            filler->start(tex, planes, i);
        else if (fillChromaPair(tex, planes, i))
            uploadChromaPair(tex);
    }
    for (int j = 0; j < planeCount && j < 3; ++j) {
        const uint8_t* data = planes->planes[i][j];
        // A plane missing from the table is neither uploaded nor bound, and its texture keeps the
        // previous picture.
        if (!data || tex->planeTextures[j] == 0)
            continue;
        glActiveTexture(GL_TEXTURE0 + j);
        glBindTexture(GL_TEXTURE_2D, tex->planeTextures[j]);
        int width = tex->planeWidths[j];
        if (tex->rowLengths[j] > 0 && tex->rowLengths[j] < width)
            width = tex->rowLengths[j];  // never read past a row of the source
        // Lets GL step over row padding: a 1900 wide texture read from rows of 1920 texels skips
        // 20 after each row. A value of 0 means that rows are as wide as the upload.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, tex->rowLengths[j]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, tex->planeHeights[j], static_cast<GLenum>(tex->formats[j]),
                        static_cast<GLenum>(tex->types[j]), data);
    }
    // Row length is lasting GL state and would skew a later upload that expects tight rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Waiting here ends the thread's use of the plane table before control returns to the caller,
    // who may then reuse the planes. If the table held no chroma, the pair texture keeps its
    // previous content.
    if (filler && filler->wait())
        uploadChromaPair(tex);
    // Without uploaded planes converting would draw unbound textures.
    return callback || tex->planeCount != 0;
}

}  // namespace

extern "C" {

float renderCompatibility_paddingScale(int pixelFormat, int width, int textureWidth)
{
    // Also keeps the division below from dividing by zero; an unknown width means no scaling.
    if (textureWidth <= 0)
        return 1.0f;
    const float ratio = static_cast<float>(width) / static_cast<float>(textureWidth);
    if (kvpixel::find(pixelFormat).threeDecimalScale) {
        if (width == textureWidth)
            return 1.0f;
        // Cuts down to three decimals after a small step back, so the result falls just below the
        // true ratio: 1900 / 1920 = 0.98958 becomes 0.989, and an exact 0.5 becomes 0.499.
        // Sampling thus stops short of the padding.
        return static_cast<float>(floor((ratio - 0.00005) * 1000.0) / 1000.0);
    }
    return ratio;
}

uint32_t renderCompatibility_createProgram(const char* vertexSource, const char* fragmentSource)
{
    // The same steps; its fragment prefix is empty.
    return createProgram(vertexSource, fragmentSource);
}

renderCompatibility* renderCompatibility_create(int rendererKind)
{
    // Zeroed memory is the valid empty state: later code takes a name of 0 or a null pointer as
    // not made yet. No GL call is made here.
    renderCompatibility* c = static_cast<renderCompatibility*>(calloc(1, sizeof(renderCompatibility)));
    if (c)
        c->rendererKind = rendererKind;
    return c;
}

bool renderCompatibility_initFbo(renderCompatibility* c, const renderCompatibilitySetup* setup)
{
    if (!c || !setup)
        return false;
    // Called again, it replaces the framebuffer and its textures, so texture names handed out
    // earlier in a renderCompatibilityResult are no longer valid.
    if (c->framebuffer != 0) {
        glDeleteFramebuffers(1, &c->framebuffer);
        c->framebuffer = 0;
        for (int i = 0; i < PANO_RENDER_MAX_INPUTS; ++i) {
            if (c->textures[i] != 0)
                glDeleteTextures(1, &c->textures[i]);
            c->textures[i] = 0;
        }
    }
    if (c->spareFramebuffer == 0) {
        glGenFramebuffers(1, &c->spareFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, c->spareFramebuffer);
        glGenRenderbuffers(1, &c->spareRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, c->spareRenderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->spareRenderbuffer);
    }
    glGenFramebuffers(1, &c->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
    // A count of 0, as in a converter not yet set up, or one out of range falls back to one target
    // texture.
    const int count = c->textureCount > 0 && c->textureCount <= PANO_RENDER_MAX_INPUTS ? c->textureCount : 1;
    for (int i = 0; i < count; ++i) {
        c->textures[i] = makeTexture(GL_RGBA, setup->textureWidths[i], setup->textureHeights[i], GL_RGBA,
                                     GL_UNSIGNED_BYTE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, c->textures[i], 0);
    }
    // The converter's own framebuffer stays bound on return, whatever the result;
    // renderCompatibility_setup binds the host's again after calling this.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool renderCompatibility_setup(renderCompatibility* c, const renderCompatibilitySetup* setup,
                               renderCompatibilityResult* out)
{
    if (!c || !setup || !out)
        return false;
    c->setupCopy = *setup;
    const int count = setup->convertCount;
    if (count <= 0 || count > PANO_RENDER_MAX_INPUTS)
        return false;
    // sharedTexture must agree with the count: 0 for a single input, 1 for several that are drawn
    // into one target.
    if ((count == 1 && setup->sharedTexture != 0) || (count > 1 && setup->sharedTexture != 1))
        return false;
    // A picture without pixels cannot be drawn, whether converted or sampled
    // directly: refuse it as the conversion target would.
    if (setup->inputs[0].width <= 0 || setup->inputs[0].height <= 0) {
        printf("renderCompatibility_initFbo failure, w:%d, h:%d\n", setup->inputs[0].width, setup->inputs[0].height);
        return false;
    }
    // Has to come before setupInputTextures, which changes only the x scale of these matrices.
    for (int i = 0; i < count; ++i)
        identity(c->xforms[i]);
    c->inputCount = count;
    c->textureCount = 1;

    if (c->framebuffer == 0 && !renderCompatibility_initFbo(c, setup)) {
        printf("renderCompatibility_initFbo failure, w:%d, h:%d\n", setup->inputs[0].width, setup->inputs[0].height);
        glBindFramebuffer(GL_FRAMEBUFFER, setup->returnFramebuffer);
        return false;
    }
    // A converter set up again makes its plane textures anew.
    releaseInputTextures(c);
    for (int i = 0; i < count; ++i) {
        if (!setupInputTextures(c, i)) {
            glBindFramebuffer(GL_FRAMEBUFFER, setup->returnFramebuffer);
            return false;
        }
    }
    // The old program was built for the previous format and colour, so it is replaced along with
    // the plane textures.
    if (c->shader) {
        if (c->shader->program != 0)
            glDeleteProgram(c->shader->program);
        free(c->shader);
    }
    c->shader = makeShader(c);

    memset(out, 0, sizeof(*out));
    out->textureCount = 1;
    out->textures[0] = c->textures[0];
    // With separate inputs nothing is converted: the result lists the first plane texture of each
    // input instead of the common target, and renderCompatibility_draw only uploads.
    if (setup->separateInputs) {
        for (int i = 0; i < count; ++i)
            out->textures[i] = c->inputTextures[i].planeTextures[0];
        out->textureCount = count;
    }
    out->framebuffer = c->framebuffer;
    out->returnFramebuffer = setup->returnFramebuffer;
    out->width = setup->textureWidths[0];
    out->height = setup->textureHeights[0];
    // Leave the host's framebuffer bound, not ours.
    glBindFramebuffer(GL_FRAMEBUFFER, setup->returnFramebuffer);
    return true;
}

void renderCompatibility_draw(renderCompatibility* c, const panoRenderPlaneTable* planes)
{
    if (!c || !planes)
        return;
    // Source rows may have any byte length. GL's default alignment of 4 would read a 959 byte row
    // as 960 and slant the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, c->framebuffer);
    for (int i = 0; i < c->inputCount; ++i) {
        if (!uploadInput(c, planes, i))
            continue;
        if (c->setupCopy.separateInputs)
            continue;
        // Rectangles are fractions of the common target: with a target 3840 wide, x 0.5 and width
        // 0.5 give a viewport from 1920 that is 1920 wide.
        const int w = c->setupCopy.textureWidths[0], h = c->setupCopy.textureHeights[0];
        const panoRenderRect* r = &c->setupCopy.textureRects[i];
        glViewport(static_cast<int>(w * r->x), static_cast<int>(h * r->y), static_cast<int>(w * r->width),
                   static_cast<int>(h * r->height));
        // A conversion is a copy: never blend with the previous frame.
        glDisable(GL_BLEND);
        drawInput(c, i);
    }
    glActiveTexture(GL_TEXTURE0);
    // The host's framebuffer is bound again, but the viewport and the disabled blending stay as
    // the last converted input left them.
    glBindFramebuffer(GL_FRAMEBUFFER, c->setupCopy.returnFramebuffer);
}

// Uploads without converting, for use with renderCompatibility_bindPlanes. No framebuffer or
// viewport is touched.
void renderCompatibility_upload(renderCompatibility* c, const panoRenderPlaneTable* planes)
{
    if (!c || !planes)
        return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < c->inputCount; ++i)
        uploadInput(c, planes, i);
    glActiveTexture(GL_TEXTURE0);
}

// Belongs after renderCompatibility_setup, which releases any pairs together with the plane
// textures. Inputs that already have a pair are passed over, so a repeated call does no harm.
void renderCompatibility_pairChroma(renderCompatibility* c)
{
    if (!c)
        return;
    for (int i = 0; i < c->inputCount; ++i) {
        renderCompatibilityInputTexture* tex = &c->inputTextures[i];
        const int w = tex->planeWidths[1], h = tex->planeHeights[1];
        if (!tex->ownsTextures || !kvpixel::yuvPlanes(kvpixel::find(c->setupCopy.inputs[i].pixelFormat)) ||
            tex->planeCount < 2 ||
            tex->chromaPair != 0 || w <= 0 || h <= 0)
            continue;
        // Two 16-bit values per texel: 960 x 540 chroma takes 1,036,800 values, about 2 MB. The
        // memory is cleared so that texels never filled have a defined value.
        tex->chromaTexels = static_cast<uint16_t*>(calloc(static_cast<size_t>(w) * h * 2, sizeof(uint16_t)));
        if (!tex->chromaTexels)
            continue;  // the chroma planes stay in use
        glGenTextures(1, &tex->chromaPair);
        glBindTexture(GL_TEXTURE_2D, tex->chromaPair);
        setTextureParameters();
        // The 16-bit internal format matches the widened texels, so GL can take them without
        // converting each one.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE16_ALPHA16, w, h, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_SHORT, NULL);
        // One thread serves all inputs, which works because uploadInput finishes one input's job
        // before the next begins.
        if (!c->chromaFiller) {
            // Without a thread the GL thread fills the pair itself.
            try {
                // Running out of memory gives null, while a thread that cannot be started throws;
                // both end in the same fallback.
                c->chromaFiller = new (std::nothrow) renderCompatibilityChromaFiller();
            } catch (const std::system_error&) {
                c->chromaFiller = nullptr;
            }
        }
    }
}

void renderCompatibility_bindPlanes(const renderCompatibility* c, int input)
{
    if (!c || input < 0 || input >= c->inputCount)
        return;
    const renderCompatibilityInputTexture* tex = &c->inputTextures[input];
    if (tex->chromaPair != 0) {
        // The pair takes unit 1 and the luma unit 0; unit 2 is left alone, so the sampling shader
        // must read both chroma values from unit 1.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, tex->chromaPair);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex->planeTextures[0]);
        return;
    }
    // Counts down so that plane 0 is bound last.
    for (int j = tex->planeCount - 1; j >= 0 && j < 3; --j) {
        glActiveTexture(GL_TEXTURE0 + j);
        glBindTexture(GL_TEXTURE_2D, tex->planeTextures[j]);
    }
    glActiveTexture(GL_TEXTURE0);
}

void renderCompatibility_setTextureCallback(renderCompatibility* c, void* user,
                                            const renderCompatibilityTextureCallback* callback)
{
    if (!c || !callback)
        return;
    // The callback itself is copied, so the caller's variable may go away. The user pointer is
    // merely stored and has to stay valid as long as inputs are uploaded.
    c->textureCallback = *callback;
    c->textureCallbackUser = user;
}

// Binds nothing now: the new framebuffer is the one bound at the end of the next
// renderCompatibility_draw.
void renderCompatibility_setFramebuffer(renderCompatibility* c, uint32_t framebuffer)
{
    if (c)
        c->setupCopy.returnFramebuffer = framebuffer;
}

// Needs the GL context that made the objects to be current, as it deletes textures, framebuffers
// and the program. Parts that were never made are skipped, so a converter whose setup failed can
// be freed too.
void renderCompatibility_free(renderCompatibility* c)
{
    if (!c)
        return;
    if (c->shader) {
        if (c->shader->program != 0)
            glDeleteProgram(c->shader->program);
        free(c->shader);
    }
    if (c->framebuffer != 0)
        glDeleteFramebuffers(1, &c->framebuffer);
    if (c->spareFramebuffer != 0)
        glDeleteFramebuffers(1, &c->spareFramebuffer);
    if (c->spareRenderbuffer != 0)
        glDeleteRenderbuffers(1, &c->spareRenderbuffer);
    for (int i = 0; i < PANO_RENDER_MAX_INPUTS; ++i) {
        if (c->textures[i] != 0)
            glDeleteTextures(1, &c->textures[i]);
    }
    releaseInputTextures(c);
    // The destructor joins the thread. Its texel buffers are already freed by now, which holds
    // because no job outlives uploadInput.
    delete c->chromaFiller;
    free(c);
}

}  // extern "C"
