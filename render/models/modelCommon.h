// Pieces the render models and drawers share (not part of the library API).
#pragma once

#include <GL/glew.h>

#include "lens/lensGrid.h"
#include "lens/panoCalibration.h"
#include "render/models/panoRenderModel.h"
#include "render/panoViewModes.h"

namespace panomodel {

// A texture sampled at one coordinate set, nothing else. Fragment sources
// read the picture with kvSample (inputSampling.h), never a sampler of their own.
extern const char* const kTexturedVertexShader;
extern const char* const kTexturedFragmentShader;

// Texture coordinates of the letter-boxed quad: first picture row at the top.
// One array for the library: the draws tell it from a grid set by address.
extern const float kQuadTexCoords[8];

// Zeroed floats, NULL when memory runs out.
float* allocFloats(int count);

// A zeroed record with the source's header and the view; NULL without
// either or when memory runs out.
panoRenderModel* newModel(const panoRenderSource* source, const panoRenderViewParam* view);

// Sizes of the sphere grid and one picture; allocates the sphere, plane and
// quad. False when memory runs out (the caller frees the record).
bool allocGridGeometry(panoRenderModel* model);

// The lens fields of a model record as the calibration parsers see them.
panoCalibration calibrationOf(const panoRenderModel* model);

// Builds the program with the model's sampling function in front of the
// fragment source, makes it current and looks up the matrix, position and
// texture locations. Without a program they are -1 and false is returned.
bool buildProgram(panoRenderModel* model, const char* vertexSource, const char* fragmentSource);
// The same, and the location of the one texture-coordinate attribute.
bool buildTexturedProgram(panoRenderModel* model, const char* vertexSource, const char* fragmentSource);

inline bool hasGridArrays(const panoRenderModel* model, int set)
{
    return model && model->texCoords[set] && model->texCoordFloatCount >= PANO_TEXCOORD_FLOATS;
}

// The whole picture on the sphere strip: u along the columns (mirrored when
// asked), v down the bands.
void fillPictureCoords(float* out, bool mirror);

// Turns coordinate pairs of the picture as shown (u right, v down) into the
// picture's own, for a clockwise turn of 90, 180 or 270 degrees that shows
// it upright; other turns leave them.
void turnPictureCoords(float* coords, int pairs, int rotation);

// Where a lens-grid point lands in the lens picture, in texels.
typedef void (*LensPointFn)(const panoRenderModel* model, int column, int row, const panoLens* lens,
                            lensGridPoint* point, float out[2]);
// One lens's coordinates on the sphere strip, scaled to the texture.
void fillLensCoords(const panoRenderModel* model, const panoLens* lens, LensPointFn lensPoint, float* out);

// The row of the model's view mode.
inline const panoViewModeRow& viewRow(const panoRenderModel* model)
{
    return kvview::viewModeRow(model->viewParam.viewMode);
}

// Geometry of the current view mode: the quad for the raw picture, the
// plane for the plane view, the sphere otherwise. Vertex count 0 when the
// array is missing.
const float* positionsFor(const panoRenderModel* model, int* vertices);

// Points a float attribute at an array (or buffer offset); a missing
// location is skipped.
void stridedAttribute(GLint location, int size, GLsizei stride, const void* data);
void attribute(GLint location, int size, const float* data);
void disableAttribute(GLint location);

// Makes the model's program current, samples texture unit 0 and loads
// projection x view; false without a program.
bool beginDraw(panoRenderModel* model, const float view[16]);

// Draws the strip of `vertices` positions with one coordinate set (the
// quad's or a grid set); nothing when an array is missing or too short.
void drawStrip(const panoRenderModel* model, const float* positions, int vertices, const float* coords);

}  // namespace panomodel
