// One fisheye lens: the image circle unwarped onto the sphere through the
// lens's radial polynomial; what the lens does not see is painted black.
#include <GL/glew.h>

#include "lens/lensModels.h"
#include "render/models/modelCommon.h"
#include "render/models/panoLensModels.h"

namespace {

// Draws the picture of one fisheye lens on the shared sphere strip. The set-up calls leave a
// linked program, the sphere vertices and one coordinate set in the model record; the coordinates
// come from turning grid points into directions and projecting those through the lens. Drawing
// needs that coordinate set and picks between two shader modes. In the masked mode the fragment
// shader compares object-space height with a limit worked out on the CPU from the lens's field of
// view.
const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinate;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoordinate;\n"
    "varying float v_pos_y;\n"
    "void main() {\n"
    "    v_TexCoordinate = a_TexCoordinate;\n"
    "    v_pos_y = a_Position.y;\n"
    "    gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";

// The comparison is strict, so a fragment exactly at the limit is black. Mode 2 skips the mask,
// because the limit means nothing on a flat raw picture.
const char* kFragmentShader =
    "uniform float ylimt;\n"
    "uniform int modetype;\n"
    "varying vec2 v_TexCoordinate;\n"
    "varying float v_pos_y;\n"
    "void main() {\n"
    "    vec4 c = kvSample(v_TexCoordinate);\n"
    "    if (modetype == 2)\n"
    "        gl_FragColor = c;\n"
    "    else if (v_pos_y > ylimt)\n"
    "        gl_FragColor = c;\n"
    "    else\n"
    "        gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";

// Shader modes: 1 masked lens picture, 2 the raw picture.
const int kModeMasked = 1;
const int kModeRaw = 2;

}  // namespace

extern "C" {

void modelSphereFisheye_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    if (!panomodel::buildTexturedProgram(model, kVertexShader, kFragmentShader)) {
        // GL ignores a uniform write to location -1, whereas 0 could be a real uniform.
        model->ylimtLocation = model->modetypeLocation = -1;
        return;
    }
    model->ylimtLocation = glGetUniformLocation(model->program, "ylimt");
    model->modetypeLocation = glGetUniformLocation(model->program, "modetype");
}

void modelSphereFisheye_initVertexCoords(panoRenderModel* model)
{
    model_initSphereVertices(model);
}

float modelSphereFisheye_radialPolynomial(float r, const panoLens* lens)
{
    return panoLens_radialPolynomial(r, lens);
}

void modelSphereFisheye_lensPoint(const panoRenderModel* model, int column, int row, const panoLens* lens,
                                  lensGridPoint* point, float out[2])
{
    // The direction is read back from the point, so this call has to precede the copy below.
    lensGrid_pointDirection(point, column, row);
    const float direction[3] = {point->x, point->y, point->z};
    const panoCalibration cal = panomodel::calibrationOf(model);
    lensModel_projectLens(lensModel_ofKind(LENS_MODEL_FISHEYE), &cal, lens, direction, out);
}

void modelSphereFisheye_initTexCoords(panoRenderModel* model)
{
    if (!panomodel::hasGridArrays(model, 0) || model->textureWidth <= 0 || model->textureHeight <= 0)
        return;
    panomodel::fillLensCoords(model, &model->lenses[0], modelSphereFisheye_lensPoint, model->texCoords[0]);
}

float modelSphereFisheye_maskLimit(const panoRenderModel* model)
{
    if (!model)
        return 0.0f;
    // On the plane, whose height is linear in latitude, this is exactly the
    // latitude 90 - fov / 2; on the sphere it stands in for its sine.
    const float k = panomodel::viewRow(model).zooms() ? model->planeHalfHeight : 1.5f;
    // On the sphere a 180 degree lens gives 0, the equator, and 220 degrees gives about -0.33, so
    // the mask starts below it.
    return -((model->lensFov / 360.0f) * 2.0f - 1.0f) * k;
}

void modelSphereFisheye_draw(panoRenderModel* model, const float view[16])
{
    if (!model || !view || !model->texCoords[0])
        return;
    if (!panomodel::beginDraw(model, view))
        return;
    glActiveTexture(GL_TEXTURE0);
    int vertices = 0;
    const float* positions = panomodel::positionsFor(model, &vertices);
    const bool raw = panomodel::viewRow(model).rawPicture();
    // A zero field of view would give a limit of +1.5 on the sphere, above every vertex, and black
    // out the whole picture.
    if (model->lensFov != 0.0f)
        glUniform1f(model->ylimtLocation, modelSphereFisheye_maskLimit(model));
    glUniform1i(model->modetypeLocation, raw ? kModeRaw : kModeMasked);
    // The flag that set the shader mode also picks the coordinates; the two have to agree.
    panomodel::drawStrip(model, positions, vertices, raw ? panomodel::kQuadTexCoords : model->texCoords[0]);
}

}  // extern "C"
