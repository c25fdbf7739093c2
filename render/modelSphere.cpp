// The equirectangular model: the picture wrapped on the unit sphere, or laid
// flat on the plane (mode 6) or the letter-boxed quad (mode 5).
#include <GL/glew.h>

#include "panoMatrix.h"
#include "panoRenderModel.h"
#include "shaderUtils.h"

namespace {

const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    v_TexCoordinate = a_TexCoordinate;\n"
    "    gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";

// The texture's own alpha is dropped for the uniform. With isbgra at 1 red and blue change places:
// a sample of (0.2, 0.4, 0.8) comes out as (0.8, 0.4, 0.2).
const char* kFragmentShader =
    "uniform sampler2D u_Texture;\n"
    "uniform float alpha;\n"
    "uniform int isbgra;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    vec4 c = texture2D(u_Texture, v_TexCoordinate);\n"
    "    if (isbgra == 1)\n"
    "        gl_FragColor = vec4(c.b, c.g, c.r, alpha);\n"
    "    else\n"
    "        gl_FragColor = vec4(c.r, c.g, c.b, alpha);\n"
    "}\n";

// First row of the picture at the top of the quad.
const float kQuadTexCoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};

}  // namespace

extern "C" {

// Needs a current GL context and leaves the new program in use.
void modelSphere_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    model->program = createProgram(kVertexShader, kFragmentShader);
    // Zero is a valid location, so -1 marks the missing ones and modelSphere_draw returns early.
    if (model->program == 0) {
        model->mvpLocation = model->positionLocation = -1;
        model->textureLocation = model->texCoordLocation = model->alphaLocation = model->isbgraLocation = -1;
        return;
    }
    glUseProgram(model->program);
    model->mvpLocation = glGetUniformLocation(model->program, "u_MVPMatrix");
    model->positionLocation = glGetAttribLocation(model->program, "a_Position");
    model->textureLocation = glGetUniformLocation(model->program, "u_Texture");
    model->texCoordLocation = glGetAttribLocation(model->program, "a_TexCoordinate");
    model->alphaLocation = glGetUniformLocation(model->program, "alpha");
    model->isbgraLocation = glGetUniformLocation(model->program, "isbgra");
}

void modelSphere_initVertexCoords(panoRenderModel* model)
{
    model_initSphereVertices(model);
}

// The coordinates must follow the vertex order of the strip they are drawn with, two vertices per
// step. Odd bands count u down from 1, so a band begins on the side where the one before it ended.
// For i = 2 and j = 80 the pairs are (0.5, 0.025) and (0.5, 0.0375).
void modelSphere_initTexCoords(panoRenderModel* model)
{
    if (!model || !model->texCoords[0] || model->texCoordFloatCount < PANO_TEXCOORD_FLOATS)
        return;
    for (int i = 0; i < PANO_GRID_BANDS; ++i) {
        const bool even = (i % 2) == 0;
        for (int j = 0; j < PANO_GRID_STEPS; ++j) {
            float u = even ? j / 160.0f : 1.0f - j / 160.0f;
            // Mirrors the picture left to right for offscreen output: 0.25 becomes 0.75.
            if (model->offscreenOutput)
                u = 1.0f - u;
            float* t = model->texCoords[0] + (i * PANO_GRID_STEPS + j) * 4;
            t[0] = u;
            t[1] = i / 80.0f;
            t[2] = u;
            t[3] = i / 80.0f + 0.0125f;
        }
    }
}

// Draws one strip from client memory; a buffer bound to GL_ARRAY_BUFFER would turn the array
// addresses into offsets. The caller binds the picture to texture unit 0 beforehand.
void modelSphere_draw(panoRenderModel* model, const float view[16], float alpha, int isbgra)
{
    if (!model || !view)
        return;
    glUseProgram(model->program);
    // Checked before the locations are cast to unsigned below, where -1 would become a huge index.
    if (model->program == 0 || model->positionLocation < 0 || model->texCoordLocation < 0)
        return;
    glUniform1i(model->textureLocation, 0);
    glUniform1f(model->alphaLocation, alpha);
    glUniform1i(model->isbgraLocation, isbgra);

    // Worked out again at each draw, so a changed projection or view takes effect at once.
    panoMatrix_multiply(model->mvpMatrix, 0, model->projectionMatrix, 0, view, 0);
    glUniformMatrix4fv(model->mvpLocation, 1, GL_FALSE, model->mvpMatrix);

    const float* positions;
    const float* coords;
    int vertices;
    switch (model->viewParam.viewMode) {
    case VIEW_MODE_ORIGINAL:
        positions = model->quadVertices;
        // The quad has four corners and needs its own table; the grid coordinates would show just
        // a sliver of the picture on it.
        coords = kQuadTexCoords;
        vertices = model->quadFloatCount / 3;
        break;
    case VIEW_MODE_ORIGINAL_ZOOM:
        positions = model->planeVertices;
        coords = model->texCoords[0];
        vertices = model->planeFloatCount / 3;
        break;
    // View modes other than the two flat ones show the sphere, unknown values included.
    default:
        positions = model->sphereVertices;
        coords = model->texCoords[0];
        vertices = model->sphereFloatCount / 3;
        break;
    }
    // A null array or a zero count, as in a model whose geometry wasn't allocated, draws nothing.
    if (!positions || !coords || vertices < 4)
        return;
    // Grid coordinates hold two floats per vertex, so 8 floats serve at most 4 vertices. A longer
    // strip would make GL read beyond the array.
    if (coords != kQuadTexCoords && model->texCoordFloatCount / 2 < vertices)
        return;

    const GLuint position = static_cast<GLuint>(model->positionLocation);
    const GLuint texCoord = static_cast<GLuint>(model->texCoordLocation);
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(texCoord);
    glVertexAttribPointer(position, 3, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, 0, coords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
    // The client pointers stay recorded in GL, so the arrays are disabled before other code draws
    // with the same context.
    glDisableVertexAttribArray(position);
    glDisableVertexAttribArray(texCoord);
}

}  // extern "C"
