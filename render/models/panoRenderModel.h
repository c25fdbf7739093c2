// The render model record: the source description and view parameters of one
// render object, the shared geometry (unit sphere, flat plane, quad), texture
// coordinates, the shader program and the matrices filled every frame.
// The equirectangular model lives here too; it also shows the offscreen
// 4096 x 2048 output.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "render/inputSampling.h"
#include "lens/panoCalibration.h"
#include "render/panoRenderTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Grid of the sphere and the plane: 80 bands of 161 columns, two vertices each.
enum {
    PANO_GRID_BANDS = 80,
    PANO_GRID_STEPS = 161,
    PANO_GRID_VERTICES = PANO_GRID_BANDS * PANO_GRID_STEPS * 2,  // 25760
    PANO_SPHERE_FLOATS = PANO_GRID_VERTICES * 3,                 // 77280
    PANO_PLANE_FLOATS = PANO_GRID_VERTICES * 3,                  // 77280
    PANO_TEXCOORD_FLOATS = PANO_GRID_VERTICES * 2,               // 51520
    PANO_QUAD_FLOATS = 12,
    PANO_CUBE_FACE_FLOATS = 38880,
    PANO_CUBE_TEXCOORD_FLOATS = 25920,
};

// What the context hands to a render object's set-up; becomes the header of
// the model record.
// Fields of the source header; the model record starts with the same ones,
// so set-up copies the header in one piece.
#define PANO_RENDER_SOURCE_FIELDS                       \
    int32_t deviceModel;                                \
    int32_t sourceLayout;                               \
    int32_t lensType;                                   \
    int32_t textureWidth, textureHeight;                \
    int32_t calibWidth, calibHeight;                    \
    float lensFov;                                      \
    float blendFov;                                     \
    panoLens lenses[4];                                 \
    char calibration[PANO_RENDER_CALIBRATION_SIZE];     \
    uint8_t offscreenOutput;                            \
    uint8_t lensFlip, lensFlipAxis;                     \
    float reserved0;                                    \
    float roll; /* degrees */                           \
    float reserved1, reserved2;                         \
    panoInputSampling sampling;                         \
    int32_t rotation; /* 0, 90, 180, 270 clockwise */

typedef struct panoRenderSource {
    PANO_RENDER_SOURCE_FIELDS
} panoRenderSource;

typedef struct panoRenderModel {
    // Header: a copy of panoRenderSource.
    PANO_RENDER_SOURCE_FIELDS

    uint32_t textures[6];
    panoRenderViewParam viewParam;

    int32_t viewPortWidth, viewPortHeight;
    float nearPlane;
    float eyeZ;
    float modelRadius;
    float verticalShift;
    uint32_t program;
    int32_t mvpLocation, positionLocation;
    float projectionMatrix[16];
    float mvpMatrix[16];
    float viewMatrix[16];
    float leftEyeViewMatrix[16];
    float rightEyeViewMatrix[16];
    float* cubeFaces[6];
    float* sphereVertices;
    float* planeVertices;
    float* quadVertices;
    int32_t quadFloatCount, planeFloatCount, sphereFloatCount;
    float* texCoords[5];
    int32_t texCoordFloatCount;
    int32_t textureCount;
    uint32_t weightTextures[4];
    float planeHalfWidth, planeHalfHeight;

    // Equirectangular model.
    int32_t textureLocation, texCoordLocation, alphaLocation, isbgraLocation;
    float quadTexCoords[8];  // the letter-boxed quad's, turned by rotation
    // Lens models (panoLensModels.h); the stereo model uses the two above.
    int32_t ylimtLocation, modetypeLocation;
    int32_t maskDegreeLocation, texCoordALocation, texCoordBLocation, gammaLocation, xRateLocation, yRateLocation;
    // Four-lens model (modelSphereq6.h); also uses textureLocation.
    int32_t weightCoordLocation;
    int32_t texCoordLocations[4];
    int32_t viewtypeLocation;
    float size_ratio;
    int32_t weightTextureLocations[4];
    float* weightCoords;
    int32_t weightCoordFloatCount;
    // Mesh model (modelMesh.h); also uses textureLocation and texCoordLocation.
    uint32_t vertexArray, vertexBuffer;
    struct cvector* faces;
    float* vertexData;
    int32_t vertexCount;
    int32_t normalLocation;
    uint8_t loaded, buffersReady;

    // The model's operations (modelTable.h), chosen once when it is built.
    const struct panoModelOps* ops;
    // 0 when a lens model's calibration was missing or rejected: only the
    // raw picture of view mode 5 is drawn, everything else stays black.
    uint8_t lensReady;
} panoRenderModel;

// Copies the source record into the model's header.
void panoRenderModel_applySource(panoRenderModel* model, const panoRenderSource* source);

// Builds a model for the source and view records with the operations of
// its row in the model table: parse, arrays, shader, vertices, coordinates.
// NULL for a layout or device model that has no model here, or when memory
// runs out (nothing is left allocated then). A missing or rejected lens
// calibration is logged once and still gives a model.
panoRenderModel* panoRenderModel_create(const panoRenderSource* source, const panoRenderViewParam* view);
// Releases the GL objects and arrays of the model, then the record. NULL ignored.
void panoRenderModel_free(panoRenderModel* model);
// Draws the model with a view matrix already turned for its layout.
void panoRenderModel_draw(panoRenderModel* model, const float view[16], float alpha, int isbgra, int eye);

// Shared geometry.
void model_initSphereVertices(panoRenderModel* model);
void model_initPlaneVertices(panoRenderModel* model, int viewportWidth, int viewportHeight, float aspect);
void model_initQuadVertices(panoRenderModel* model, int viewportWidth, int viewportHeight, float aspect);
void model_reset(panoRenderModel* model);

// Equirectangular model.
void modelSphere_initShader(panoRenderModel* model);
void modelSphere_initVertexCoords(panoRenderModel* model);
void modelSphere_initTexCoords(panoRenderModel* model);
void modelSphere_draw(panoRenderModel* model, const float view[16], float alpha, int isbgra);

#ifdef __cplusplus
}
#endif
