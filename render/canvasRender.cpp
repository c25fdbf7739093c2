// Canvas drawer: bitmaps and filled quads over the panorama.
#include "render/canvasRender.h"

#include <GL/glew.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "render/models/modelCommon.h"
#include "render/panoMatrix.h"
#include "render/renderCompatibility.h"
#include "render/shaderUtils.h"

namespace {

const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "uniform mat4 uMvpMatrix;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    gl_Position = uMvpMatrix * a_Position;\n"
    "    v_TexCoordinate = a_TexCoordinate;\n"
    "}\n";

// One program serves both kinds of quad. Uniforms keep their values between draws, so each draw
// has to set isDrawBitmap again.
const char* kFragmentShader =
    "uniform vec4 v_Color;\n"
    "uniform sampler2D sample0;\n"
    "uniform int isDrawBitmap;\n"
    "uniform float alpha;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    if (isDrawBitmap == 1)\n"
    "        gl_FragColor = texture2D(sample0, v_TexCoordinate);\n"
    "    else\n"
    "        gl_FragColor = v_Color;\n"
    "}\n";

// Left-top, left-bottom, right-top, right-bottom: the bitmap's first row
// lies along the bottom edge.
const float kTexCoords[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
// In strip order the four corners form two triangles, 0-1-2 and 1-2-3, that share the diagonal
// from left-bottom to right-top.
const float kWholeViewport[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};

// Works on the texture bound at the moment. GL's default minifying filter expects mipmaps, which
// are not made here, so without GL_LINEAR the texture would be incomplete and could not be sampled
// properly.
void textureParameters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Texture of the cache for a bitmap size, made on first use. With every
// slot taken, an unseen size takes the slots over in turn.
GLuint cachedTexture(canvasRender* c, int width, int height)
{
    // Only the size has to match: drawBitmap uploads its pixels on each call, so different bitmaps
    // of one size can share a texture.
    for (int i = 0; i < c->textureCount; ++i) {
        if (c->textureCache[i].width == width && c->textureCache[i].height == height)
            return c->textureCache[i].texture;
    }
    int slot;
    if (c->textureCount < CANVAS_TEXTURE_CACHE_SIZE) {
        slot = c->textureCount++;
        glGenTextures(1, &c->textureCache[slot].texture);
    } else {
        // With all 10 slots full, the next new size takes slot 0, the one after it slot 1, and
        // after slot 9 the turn returns to 0. The texture name is kept; glTexImage2D below gives
        // it storage of the new size.
        slot = c->nextReuse;
        c->nextReuse = (c->nextReuse + 1) % CANVAS_TEXTURE_CACHE_SIZE;
    }
    canvasTextureEntry* e = &c->textureCache[slot];
    e->width = width;
    e->height = height;
    glBindTexture(GL_TEXTURE_2D, e->texture);
    // Null data only reserves storage; the pixels follow in drawBitmap.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    textureParameters();
    return e->texture;
}

// Without texCoords that attribute stays off, which suits filled quads, as their colour does not
// depend on it. The arrays are disabled after the draw so that later draws with other programs do
// not read through them.
void drawStrip(canvasRender* c, const float corners[8], const float* texCoords)
{
    panomodel::attribute(c->positionLocation, 2, corners);
    if (texCoords)
        panomodel::attribute(c->texCoordLocation, 2, texCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    panomodel::disableAttribute(c->positionLocation);
    if (texCoords)
        panomodel::disableAttribute(c->texCoordLocation);
}

}  // namespace

extern "C" {

// Makes no GL call. The zeroed program field makes the draw functions return early until
// canvasRender_setup has succeeded.
canvasRender* canvasRender_create(int precision)
{
    canvasRender* c = static_cast<canvasRender*>(calloc(1, sizeof(canvasRender)));
    if (c)
        c->precision = precision;
    return c;
}

bool canvasRender_setup(canvasRender* c)
{
    if (!c)
        return false;
    // Setup may run again: the old program is replaced, while the cached textures stay in use.
    if (c->program != 0) {
        glDeleteProgram(c->program);
        c->program = 0;
    }
    std::string fragment;
    // The prefix has to come first, because GLSL ES fragment code needs a float precision before
    // its first float declaration.
    if (c->precision != 0)
        fragment = PANO_GLES_PRECISION_PREFIX;
    fragment += kFragmentShader;
    c->program = renderCompatibility_createProgram(kVertexShader, fragment.c_str());
    if (c->program == 0) {
        // GL silently ignores uniform calls at location -1, whereas locations left from the
        // deleted program could hit something else.
        c->positionLocation = c->texCoordLocation = -1;
        c->colorLocation = c->samplerLocation = c->isDrawBitmapLocation = c->mvpLocation = c->alphaLocation = -1;
        return false;
    }
    const GLuint p = c->program;
    c->positionLocation = glGetAttribLocation(p, "a_Position");
    c->texCoordLocation = glGetAttribLocation(p, "a_TexCoordinate");
    c->colorLocation = glGetUniformLocation(p, "v_Color");
    c->samplerLocation = glGetUniformLocation(p, "sample0");
    c->isDrawBitmapLocation = glGetUniformLocation(p, "isDrawBitmap");
    c->mvpLocation = glGetUniformLocation(p, "uMvpMatrix");
    c->alphaLocation = glGetUniformLocation(p, "alpha");
    return true;
}

void canvasRender_free(canvasRender* c)
{
    if (!c)
        return;
    for (int i = 0; i < c->textureCount && i < CANVAS_TEXTURE_CACHE_SIZE; ++i) {
        if (c->textureCache[i].texture != 0)
            glDeleteTextures(1, &c->textureCache[i].texture);
    }
    c->textureCount = 0;
    if (c->program != 0)
        glDeleteProgram(c->program);
    free(c);
}

void canvasRender_drawBitmap(canvasRender* c, const float corners[8], float centreX, float centreY, float rotXDeg,
                             float rotYDeg, float rotZDeg, const uint8_t* rgba, int width, int height)
{
    // Rejected input returns before any GL state changes or a cache slot is taken.
    if (!c || !corners || !rgba || width <= 0 || height <= 0 || c->program == 0)
        return;
    glUseProgram(c->program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Unit 0 is made active first, because cachedTexture may bind a new texture.
    glActiveTexture(GL_TEXTURE0);
    const GLuint texture = cachedTexture(c, width, height);

    float a[16], b[16];
    // A corner is moved so that the centre lies at the origin, turned about z, then y, then x, and
    // moved back. With the centre at (0.5, 0) and half a turn about z, (0.7, 0) becomes (0.2, 0),
    // then (-0.2, 0), then (0.3, 0). The rotations alternate between the two arrays, so the result
    // ends in b.
    panoMatrix_identity(a, 0);
    panoMatrix_translate(a, 0, centreX, centreY, 0.0f);
    panoMatrix_rotateInto(a, b, rotXDeg, 1.0f, 0.0f, 0.0f);
    panoMatrix_rotateInto(b, a, rotYDeg, 0.0f, 1.0f, 0.0f);
    panoMatrix_rotateInto(a, b, rotZDeg, 0.0f, 0.0f, 1.0f);
    panoMatrix_translate(b, 0, -centreX, -centreY, 0.0f);
    memcpy(c->mvp, b, sizeof(c->mvp));

    // Needed even after cachedTexture, which returns a cached texture without binding it.
    glBindTexture(GL_TEXTURE_2D, texture);
    glDepthMask(GL_FALSE);
    textureParameters();
    // RGBA rows are width * 4 bytes and so already a multiple of 4: rgba is read without gaps,
    // width * height * 4 bytes in all, 20000 for 100 by 50.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);

    glUniform1i(c->samplerLocation, 0);
    glUniform1i(c->isDrawBitmapLocation, 1);
    glUniform1f(c->alphaLocation, 1.0f);
    glUniformMatrix4fv(c->mvpLocation, 1, GL_FALSE, c->mvp);
    drawStrip(c, corners, kTexCoords);
    // Blending is switched off again so that what is drawn next is not mixed with the picture by
    // accident.
    glDisable(GL_BLEND);
}

void canvasRender_drawRect(canvasRender* c, const float corners[8], const float rgba[4])
{
    if (!c || !corners || !rgba || c->program == 0)
        return;
    glUseProgram(c->program);
    // A rectangle is never turned: it must not inherit the last bitmap's matrix.
    float identity[16];
    panoMatrix_identity(identity, 0);
    glUniformMatrix4fv(c->mvpLocation, 1, GL_FALSE, identity);
    // Blending is not touched here, so the colour's alpha makes the quad translucent only if the
    // caller has enabled it.
    glUniform4f(c->colorLocation, rgba[0], rgba[1], rgba[2], rgba[3]);
    glUniform1i(c->isDrawBitmapLocation, 0);
    drawStrip(c, corners, NULL);
}

// The texture stays the caller's: it is neither put in the cache nor deleted with the canvas.
void canvasRender_drawTexture(canvasRender* c, uint32_t texture, float alpha)
{
    if (!c || c->program == 0)
        return;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glUseProgram(c->program);
    float identity[16];
    // Identity keeps the corners at -1 and 1, the viewport's edges, whatever matrix a turned
    // bitmap left in the uniform.
    panoMatrix_identity(identity, 0);
    glUniformMatrix4fv(c->mvpLocation, 1, GL_FALSE, identity);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(c->samplerLocation, 0);
    glUniform1i(c->isDrawBitmapLocation, 1);
    glUniform1f(c->alphaLocation, alpha);
    drawStrip(c, kWholeViewport, kTexCoords);
}

}  // extern "C"
