// The equirectangular model: the picture wrapped on the unit sphere, or laid
// flat on the plane (mode 6) or the letter-boxed quad (mode 5).
#include <GL/glew.h>

#include <cstring>

#include "render/models/modelCommon.h"
#include "render/models/panoRenderModel.h"

namespace {

// The picture's own alpha is dropped in favour of the uniform. With isbgra at 1 red and blue
// change places; any other value keeps the order.
const char* kFragmentShader =
    "uniform float alpha;\n"
    "uniform int isbgra;\n"
    "varying vec2 v_TexCoordinate;\n"
    "void main() {\n"
    "    vec4 c = kvSample(v_TexCoordinate);\n"
    "    if (isbgra == 1)\n"
    "        gl_FragColor = vec4(c.b, c.g, c.r, alpha);\n"
    "    else\n"
    "        gl_FragColor = vec4(c.r, c.g, c.b, alpha);\n"
    "}\n";

}  // namespace

extern "C" {

void modelSphere_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    if (!panomodel::buildTexturedProgram(model, panomodel::kTexturedVertexShader, kFragmentShader)) {
        // GL ignores uniform writes to location -1, so these values are harmless if used without a
        // program.
        model->alphaLocation = model->isbgraLocation = -1;
        return;
    }
    model->alphaLocation = glGetUniformLocation(model->program, "alpha");
    model->isbgraLocation = glGetUniformLocation(model->program, "isbgra");
}

void modelSphere_initVertexCoords(panoRenderModel* model)
{
    model_initSphereVertices(model);
}

void modelSphere_initTexCoords(panoRenderModel* model)
{
    if (!model)
        return;
    // The quad gets a copy in the record because the turn below works in place and kQuadTexCoords
    // is shared by the library. Starting from fresh values also keeps repeated calls from adding
    // up turns.
    memcpy(model->quadTexCoords, panomodel::kQuadTexCoords, sizeof(model->quadTexCoords));
    panomodel::turnPictureCoords(model->quadTexCoords, 4, model->rotation);
    if (panomodel::hasGridArrays(model, 0)) {
        // Mirrored for offscreen output, and only then turned; the turn works on the coordinates
        // this fill leaves.
        panomodel::fillPictureCoords(model->texCoords[0], model->offscreenOutput != 0);
        panomodel::turnPictureCoords(model->texCoords[0], PANO_TEXCOORD_FLOATS / 2, model->rotation);
    }
}

void modelSphere_draw(panoRenderModel* model, const float view[16], float alpha, int isbgra)
{
    if (!model || !view)
        return;
    if (!panomodel::beginDraw(model, view) || model->positionLocation < 0 || model->texCoordLocation < 0)
        return;
    // Uniforms go to the current program, so these must follow beginDraw.
    glUniform1f(model->alphaLocation, alpha);
    glUniform1i(model->isbgraLocation, isbgra);
    int vertices = 0;
    const float* positions = panomodel::positionsFor(model, &vertices);
    const bool raw = panomodel::viewRow(model).rawPicture();
    // The raw picture uses the record's turned quad coordinates, so the rotation shows in that
    // mode too.
    panomodel::drawStrip(model, positions, vertices, raw ? model->quadTexCoords : model->texCoords[0]);
}

}  // extern "C"
