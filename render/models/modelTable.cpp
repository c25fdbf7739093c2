// The model table: for each kind of picture, the operations that build,
// draw and free its model.
#include "render/models/modelTable.h"

#include <initializer_list>

#include "lens/lensModels.h"
#include "render/models/modelCalibration.h"
#include "render/models/modelCommon.h"
#include "render/models/modelCube.h"
#include "render/models/modelMesh.h"
#include "render/models/modelSphereq6.h"
#include "render/models/panoLensModels.h"

namespace {

// Texture-coordinate sets beyond [0]: two-lens lens B, stereo right eye,
// four-lens lenses 1-3.
bool allocSphere(panoRenderModel* model, std::initializer_list<int> sets)
{
    // The shared geometry comes first, because the sets below take their length from
    // texCoordFloatCount.
    bool ok = panomodel::allocGridGeometry(model);
    // A failed set does not stop the loop; the result just stays false. Whatever was allocated is
    // in the record, where panoRenderModel_free finds it.
    for (int set : sets) {
        model->texCoords[set] = panomodel::allocFloats(model->texCoordFloatCount);
        ok = ok && model->texCoords[set];
    }
    return ok;
}

// The slots listed here must match those each model fills and draws. Without slot 2, for example,
// the stereo fill would find no right-eye array and write neither eye.
bool allocPicture(panoRenderModel* model) { return allocSphere(model, {0}); }
bool allocDual(panoRenderModel* model) { return allocSphere(model, {0, 1}); }
bool allocStereo(panoRenderModel* model) { return allocSphere(model, {0, 2}); }
// These are the slots of kLensSet in the four-lens model; change both together.
bool allocQuad(panoRenderModel* model) { return allocSphere(model, {0, 2, 3, 4}); }

void quadShader(panoRenderModel* model)
{
    modelSphereq6_printSizeRatio(model);
    modelSphereq6_initShader(model);
}

// The draw wrappers give every model the single signature the table needs and drop the arguments
// it has no use for. Only the plain picture receives alpha and isbgra, and only the stereo pair
// receives the eye.
void drawPicture(panoRenderModel* m, const float v[16], float alpha, int isbgra, int)
{
    modelSphere_draw(m, v, alpha, isbgra);
}
void drawFisheye(panoRenderModel* m, const float v[16], float, int, int) { modelSphereFisheye_draw(m, v); }
void drawDual(panoRenderModel* m, const float v[16], float, int, int) { modelSphereDual_draw(m, v); }
void drawStereo(panoRenderModel* m, const float v[16], float, int, int eye) { modelSphereTesk3D_draw(m, v, eye); }
void drawQuad(panoRenderModel* m, const float v[16], float, int, int) { modelSphereq6_draw(m, v); }
void drawCube(panoRenderModel* m, const float v[16], float, int, int) { modelCube_draw(m, v); }
void drawMesh(panoRenderModel* m, const float v[16], float, int, int) { modelMesh_draw(m, v); }

// The cube's vertices are made from its texture coordinates; no flat
// picture of six faces exists, so a flat starting mode becomes mode 1.
void cubeFaces(panoRenderModel* model)
{
    modelCube_initTexCoords(model);
    modelCube_initVertexCoords(model);
    model->viewParam.viewMode = kvview::modeWithoutFlatPicture(model->viewParam.viewMode);
}

void meshFromFile(panoRenderModel* model)
{
    modelMesh_loadObj(model);
    // A radius of 2 puts eyeZ at -3. The radius is read after the load so that the distance goes
    // with the mesh just read.
    model->eyeZ = -1.5f * model->modelRadius;
}

// Rows by lensModelKind, then the two layouts that are not spheres.
const panoModelOps kSphereOps[LENS_MODEL_KIND_COUNT] = {
    {"equirectangular", nullptr, nullptr, allocPicture, modelSphere_initShader, modelSphere_initVertexCoords,
     modelSphere_initTexCoords, drawPicture, nullptr},
    {"one fisheye lens", nullptr, panomodel::readCalibration, allocPicture, modelSphereFisheye_initShader,
     modelSphereFisheye_initVertexCoords, modelSphereFisheye_initTexCoords, drawFisheye, nullptr},
    {"two lenses", nullptr, panomodel::readCalibration, allocDual, modelSphereDual_initShader,
     modelSphereDual_initVertexCoords, modelSphereDual_initTexCoords, drawDual, nullptr},
    {"stereo pair", "MODEL_DEVICE_SPHERE_Tesk3D  in\n", nullptr, allocStereo, modelSphereTesk3D_initShader,
     modelSphereTesk3D_initVertexCoords, modelSphereTesk3D_initTexCoords, drawStereo, nullptr},
    {"four lenses", "MODEL_DEVICE_SPHERE_KAVO_Q6  in\n", panomodel::readCalibration, allocQuad, quadShader,
     modelSphereq6_initVertexCoords, modelSphereq6_initTexCoords, drawQuad, modelSphereq6_releaseWeightCoords},
};

// There is no vertex step here because panoRenderModel_create runs that step before the texture
// coordinates, and the cube needs the reverse; cubeFaces does both. With no calibration to parse,
// the model counts as ready and cubeFaces is sure to be called.
const panoModelOps kCubeOps = {"cube", nullptr, nullptr, modelCube_allocate, modelCube_initShader, nullptr,
                               cubeFaces, drawCube, nullptr};
const panoModelOps kMeshOps = {"mesh", nullptr, nullptr, modelMesh_allocate, modelMesh_initShader, nullptr,
                               meshFromFile, drawMesh, modelMesh_release};

}  // namespace

extern "C" {

// The rows are constants that live as long as the program, so a model may keep the pointer and
// nobody frees it.
const panoModelOps* panoModelOps_forSource(const panoRenderSource* source)
{
    if (!source)
        return nullptr;
    switch (source->sourceLayout) {
    case PANO_SOURCE_LAYOUT_CUBE:
        return &kCubeOps;
    case PANO_SOURCE_LAYOUT_MESH:
        return &kMeshOps;
    case PANO_SOURCE_LAYOUT_SPHERE:
    case PANO_SOURCE_LAYOUT_SPHERE_ALT: {
        const lensModel* lens = lensModel_find(source->deviceModel);
        // The kind is used directly as an index, so the rows of kSphereOps must stay in
        // lensModelKind order. A kind added without a row would get one full of null pointers.
        return lens ? &kSphereOps[lens->kind] : nullptr;
    }
    default:
        return nullptr;
    }
}

}  // extern "C"
