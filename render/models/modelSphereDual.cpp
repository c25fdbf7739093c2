// Two fisheye lenses looking in opposite directions, in one picture. Every
// vertex gets a coordinate in each lens's circle; the fragment shader takes
// lens 0 on the half x > 0, lens 1 on the other half, and blends the two
// across a band at the seam.
#include <GL/glew.h>

#include "lens/lensModels.h"
#include "render/models/modelCommon.h"
#include "render/models/panoLensModels.h"

namespace {

// Hands the untransformed position to the fragment shader, which picks the lens from it. The seam
// therefore stays fixed to the sphere or plane while the view turns.
const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoordinateA;\n"
    "attribute vec2 a_TexCoordinateB;\n"
    "uniform mat4 u_MVPMatrix;\n"
    "varying vec2 v_TexCoordinateA;\n"
    "varying vec2 v_TexCoordinateB;\n"
    "varying float v_pos_x;\n"
    "varying float v_pos_y;\n"
    "varying float v_pos_z;\n"
    "void main() {\n"
    "    v_TexCoordinateA = a_TexCoordinateA;\n"
    "    v_TexCoordinateB = a_TexCoordinateB;\n"
    "    v_pos_x = a_Position.x;\n"
    "    v_pos_y = a_Position.y;\n"
    "    v_pos_z = a_Position.z;\n"
    "    gl_Position = u_MVPMatrix * a_Position;\n"
    "}\n";

// modetype 1: sphere, 2: flat plane, 3: the raw picture.
const char* kFragmentShader =
    "uniform int modetype;\n"
    "uniform float gamma;\n"
    "uniform float x_rate;\n"
    "uniform float y_rate;\n"
    "uniform float v_maskdegree;\n"
    "varying vec2 v_TexCoordinateA;\n"
    "varying vec2 v_TexCoordinateB;\n"
    "varying float v_pos_x;\n"
    "varying float v_pos_y;\n"
    "varying float v_pos_z;\n"
    "\n"
    "vec4 blend(vec4 colA, vec4 colB, float d, float M) {\n"
    "    float e0 = 180.0 - x_rate * 180.0 / 2.0;\n"
    "    float e1 = 180.0 + x_rate * 180.0 / 2.0;\n"
    "    if (e1 + M > 360.0 && d < 2.0 * M)\n"
    "        d = d + 360.0;\n"
    "    if (e0 - M < 0.0 && d > 360.0 - 2.0 * M)\n"
    "        d = d - 360.0;\n"
    "    if (d > e0 + M && d <= e1 - M)\n"
    "        return colB;\n"
    "    if (d > e1 - M && d <= e1 + M) {\n"
    "        float s = (d - (e1 - M)) / (2.0 * M);\n"
    "        return colA * s + colB * (1.0 - s);\n"
    "    }\n"
    "    if (d > e0 - M && d <= e0 + M) {\n"
    "        float s = (d - (e0 - M)) / (2.0 * M);\n"
    "        return colB * s + colA * (1.0 - s);\n"
    "    }\n"
    "    return colA;\n"
    "}\n"
    "\n"
    "void main() {\n"
    "    vec4 colA = kvSample(v_TexCoordinateA);\n"
    "    vec4 colB = kvSample(v_TexCoordinateB);\n"
    "    if (modetype == 1) {\n"
    "        float m = v_maskdegree / 180.0;\n"
    "        float fromPole = (v_pos_y + 1.0) * 90.0;\n"
    "        if (fromPole < 5.0)\n"
    "            m = fromPole * v_maskdegree / 5.0 / 180.0;\n"
    "        float p = v_pos_x;\n"
    "        float a;\n"
    "        if (p < -m)\n"
    "            a = 0.0;\n"
    "        else if (p > m)\n"
    "            a = 1.0;\n"
    "        else if (m > 0.0)\n"
    "            a = (p + m) / (2.0 * m);\n"
    "        else\n"
    // No band (a seam width of 0, or the pole where the band closes): a
    // hard step instead of 0 / 0.
    "            a = p >= 0.0 ? 1.0 : 0.0;\n"
    "        gl_FragColor = colA * a + colB * (1.0 - a);\n"
    "    } else if (modetype == 2) {\n"
    "        float degree = v_pos_x * 180.0 + 180.0;\n"
    "        float t = (v_pos_y + 1.0) * 90.0;\n"
    "        float r1 = v_maskdegree / 2.0;\n"
    "        float M;\n"
    "        if (t > 90.0) {\n"
    "            if (t < r1 || t > 180.0 - r1) {\n"
    "                M = 90.0;\n"
    "            } else {\n"
    "                float q = 90.0 - t;\n"
    "                float outer = sqrt(90.0 * 90.0 - q * q);\n"
    "                M = (outer - sqrt((90.0 - r1) * (90.0 - r1) - q * q)) / outer * 90.0;\n"
    "            }\n"
    "        } else {\n"
    "            M = v_maskdegree / 2.0;\n"
    "        }\n"
    "        M = M * x_rate;\n"
    "        vec4 c = blend(colA, colB, degree, M);\n"
    "        gl_FragColor = vec4(pow(c.rgb, vec3(1.0 / gamma)), 1.0);\n"
    "    } else {\n"
    "        gl_FragColor = colA;\n"
    "    }\n"
    "}\n";

// These values must match the modetype branches in the fragment shader, where anything but 1 and 2
// shows the raw picture.
const int kModeSphere = 1;
const int kModePlane = 2;
const int kModeRaw = 3;

// The lens point with the lens passed as the coordinate fill passes it.
void lensPoint(const panoRenderModel* model, int column, int row, const panoLens* lens, lensGridPoint* point,
               float out[2])
{
    modelSphereDual_lensPoint(model, column, row, *lens, point, out);
}

}  // namespace

extern "C" {

// Uses buildProgram instead of the textured variant because this shader has two coordinate
// attributes, A for lens 0 and B for lens 1, both looked up here.
void modelSphereDual_initShader(panoRenderModel* model)
{
    if (!model)
        return;
    if (!panomodel::buildProgram(model, kVertexShader, kFragmentShader)) {
        // Without a program every location this model adds is set to -1, so none is left over from
        // an earlier program.
        model->maskDegreeLocation = model->texCoordALocation = model->texCoordBLocation = -1;
        model->modetypeLocation = model->gammaLocation = model->xRateLocation = model->yRateLocation = -1;
        return;
    }
    const GLuint p = model->program;
    model->maskDegreeLocation = glGetUniformLocation(p, "v_maskdegree");
    model->texCoordALocation = glGetAttribLocation(p, "a_TexCoordinateA");
    model->texCoordBLocation = glGetAttribLocation(p, "a_TexCoordinateB");
    model->modetypeLocation = glGetUniformLocation(p, "modetype");
    model->gammaLocation = glGetUniformLocation(p, "gamma");
    model->xRateLocation = glGetUniformLocation(p, "x_rate");
    model->yRateLocation = glGetUniformLocation(p, "y_rate");
}

void modelSphereDual_initVertexCoords(panoRenderModel* model)
{
    model_initSphereVertices(model);
}

float modelSphereDual_radialPolynomial(float r, const panoLens* lens)
{
    return panoLens_radialPolynomial(r, lens);
}

void modelSphereDual_lensPoint(const panoRenderModel* model, int column, int row, panoLens lens,
                               lensGridPoint* point, float out[2])
{
    // Must come first: it writes the direction of the grid point into `point`, and the projection
    // below starts from those x, y and z values.
    lensGrid_pointDirection(point, column, row);
    const float direction[3] = {point->x, point->y, point->z};
    // The calibration is gathered from the record again for each point, so a change to the
    // record's lens fields shows at the next coordinate fill.
    const panoCalibration cal = panomodel::calibrationOf(model);
    lensModel_projectLens(lensModel_ofKind(LENS_MODEL_DUAL), &cal, &lens, direction, out);
}

// Fills both lenses or neither. The texture size has to be known first because the lens points are
// in texels and get scaled by it; on an early return the old coordinates stay.
void modelSphereDual_initTexCoords(panoRenderModel* model)
{
    if (!panomodel::hasGridArrays(model, 0) || !panomodel::hasGridArrays(model, 1) || model->textureWidth <= 0 ||
        model->textureHeight <= 0)
        return;
    // Lens n fills coordinate set n, and the draw passes set 0 as A and set 1 as B. Swapping them
    // would put each lens on the wrong half of the sphere.
    for (int lens = 0; lens < 2; ++lens)
        panomodel::fillLensCoords(model, &model->lenses[lens], lensPoint, model->texCoords[lens]);
}

void modelSphereDual_draw(panoRenderModel* model, const float view[16])
{
    // Both grid sets are required even for the raw picture, which does not read them.
    if (!model || !view || !model->texCoords[0] || !model->texCoords[1])
        return;
    if (!panomodel::beginDraw(model, view))
        return;
    glActiveTexture(GL_TEXTURE0);

    int vertices = 0;
    const float* positions = panomodel::positionsFor(model, &vertices);
    const panoViewModeRow& row = panomodel::viewRow(model);
    const bool raw = row.rawPicture();
    // For the raw picture both attributes get the quad's coordinates. The shader shows only colour
    // A there, but attribute B is enabled as well and needs an array of the same length.
    const float* coordsA = raw ? panomodel::kQuadTexCoords : model->texCoords[0];
    const float* coordsB = raw ? panomodel::kQuadTexCoords : model->texCoords[1];
    int modetype = kModeSphere;
    if (raw) {
        modetype = kModeRaw;
    } else if (row.zooms()) {
        modetype = kModePlane;
        // Places the seams on the plane, at 180 - 90 * x_rate and 180 + 90 * x_rate degrees: a
        // half width of 1 gives 90 and 270, a half width of 0.5 gives 135 and 225. Only the plane
        // branch of the shader reads it, so other modes leave it alone.
        glUniform1f(model->xRateLocation, model->planeHalfWidth);
        glUniform1f(model->yRateLocation, model->planeHalfHeight);
    }
    // The quad has four vertices, the smallest geometry drawn here; a missing array comes with a
    // count of 0.
    if (!positions || vertices < 4)
        return;
    // A coordinate set holds two floats per vertex, and a shorter one would be read past its end.
    // The raw picture is exempt because its eight floats cover exactly the four vertices of the
    // quad.
    if (!raw && model->texCoordFloatCount / 2 < vertices)
        return;

    // The plane branch raises colours to 1 / gamma, so 1 leaves them unchanged, while the 0 a
    // uniform starts with would divide by zero.
    glUniform1f(model->gammaLocation, 1.0f);
    // The overlap of the lenses beyond 180 degrees is the seam width. A blendFov of 190 gives 10:
    // on the sphere the lenses mix where x is within 10 / 180 = 0.056 of zero, narrowing to
    // nothing over the last 5 degrees towards y = -1. On the plane with x_rate 1 and y at or below
    // 0, they mix from 85 to 95 and from 265 to 275 degrees. A blendFov of 0 means not given, and
    // the uniform keeps its value, 0 after linking.
    if (model->blendFov != 0.0f)
        glUniform1f(model->maskDegreeLocation, model->blendFov - 180.0f);
    glUniform1i(model->modetypeLocation, modetype);
    // All three arrays are read from plain memory during the draw call, one entry per vertex, so
    // they must stay in place until it returns.
    panomodel::attribute(model->positionLocation, 3, positions);
    panomodel::attribute(model->texCoordALocation, 2, coordsA);
    panomodel::attribute(model->texCoordBLocation, 2, coordsB);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertices);
    // Switched off again so that a later draw with another program does not read these arrays
    // through the same attribute slots.
    panomodel::disableAttribute(model->positionLocation);
    panomodel::disableAttribute(model->texCoordALocation);
    panomodel::disableAttribute(model->texCoordBLocation);
}

}  // extern "C"
