// The offline renderer: one decoded YUV 4:2:0 frame -> the stitched
// equirectangular picture in an offscreen framebuffer of the view size.
// Geometry and calibration (re_opengl_geometry.cpp) need no GL; programs,
// upload and drawing (re_opengl_draw.cpp) run on the engine's GL context.
#pragma once

#include <cstdint>

#include "lens/lensModels.h"
#include "platform/kv_colour.h"

struct capture_frame;

enum {
    RE_GRID_COLUMNS = 160,
    RE_GRID_ROWS = 80,
    RE_VERTEX_COUNT = RE_GRID_ROWS * (RE_GRID_COLUMNS + 1) * 2,  // 25760
};

// (user data, picture, width, height, bytes per pixel, 256-byte text)
typedef void (*re_calibration_callback)(void*, uint8_t*, int, int, int, char*);

struct calibrationBlock {
    int type;
    int pictureWidth, pictureHeight;  // decoded picture, set at the first upload
    int lumaLineSize;                 // width of the Y texture
    int referenceWidth, referenceHeight;
    float fov;
    float blend;
    // Circle (reference pixels), angles (degrees, as the text gives them)
    // and radial polynomial of each lens, as the lens library reads them.
    panoLens lens[2];
    void* userData;
    re_calibration_callback callback;
    char rejected[160];  // why the latest text was refused ("" while none was)
};

struct textureRecord {
    const float* matrix;  // 3 x 3, column-major: `colourMatrix`
    unsigned int textures[3];  // Y, U, V
    int samplers[3];
    int matrixLocation;
    // The picture's colours and the matrix and offset read with them,
    // worked out when the colours change (the first frame).
    kv_colour colour;
    bool colourSet;
    float colourMatrix[9];
    float colourOffset[3];
    int lineWidth;
    int height;
    int chromaWidth[2];  // line sizes the U and V textures were made with
    float scaleX, scaleY;
};

struct re_program {
    unsigned int name;
    int mvp, position, texCoord, texCoordA, texCoordB;
    int samplers[3];
    int matrix;
    int offset;
    int maskDegree;
};

// Vertex buffers of the mesh and its lens coordinates, made once they are
// known, and the cells of the two-lens grid sorted by what draws them.
struct re_buffers {
    unsigned int positions, texA, texB;
    unsigned int cells;  // indices (GL_TRIANGLES) into the strip's vertices
    int cellCounts[3];   // RE_CELLS_LENS_A, RE_CELLS_LENS_B, RE_CELLS_BLENDED
    float cellsMask;     // the mask they were sorted for
    bool cellsSplit;     // and whether one-lens cells were told apart
    bool cellsSorted;
};

enum { RE_CELLS_LENS_A = 0, RE_CELLS_LENS_B = 1, RE_CELLS_BLENDED = 2 };
enum { RE_CELL_INDEX_COUNT = RE_GRID_ROWS * RE_GRID_COLUMNS * 6 };

struct gridHelper {
    float direction[3];
    int width, height;
    float longitude, latitude, nx, ny;
};

// The renderer draws one lens form: LENS_MODEL_DUAL, LENS_MODEL_EQUIRECT
// (the picture as decoded, no lens correction) or LENS_MODEL_FISHEYE; any
// other draws nothing.
struct re_opengl_renderer {
    int view_width, view_height;
    lensModelKind mode;
    float positions[RE_VERTEX_COUNT * 2];
    float texA[RE_VERTEX_COUNT * 2];
    float texB[RE_VERTEX_COUNT * 2];
    float model[16], view[16];
    re_program program;
    re_program oneLens;  // two lenses: where only one lens shows, nothing to blend
    float mask;
    float axes[3][3];
    float current[3];
    gridHelper grid;
    calibrationBlock calibration;
    textureRecord texture;
    unsigned int framebuffer, renderbuffer;
    re_buffers buffers;
    bool calibrationUsable;  // false: draws black
};

// ---- calibration (CPU)
// False when the renderer's lens form reads texts and refused this one.
bool parseCalibration(re_opengl_renderer* r, const char* text);
// Both false, with a log line, when the text is rejected: the block keeps
// what it held.
bool parseTwoLensCalibration(calibrationBlock* block, const char* text);
bool parseOneLensCalibration(calibrationBlock* block, const char* text);
// True when the block can be drawn (sizes, fov and radius are set).
bool calibrationUsable(const calibrationBlock* block, lensModelKind mode);
void requestCalibration(calibrationBlock* block, const capture_frame* frame);
// Blue-green-red bytes of a 4:2:0 frame, W = its luma line size; false when
// a plane or the output is missing.
bool convertYuv420ToBgr(const capture_frame* frame, uint8_t* out);

// ---- geometry (CPU)
// Blend half-width in degrees at row angle d (degrees from the bottom), as
// the two-lens program computes it.
double blendHalfWidth(double d, double mask);
// Sorts the grid's cells into those lens A fills alone, those lens B fills
// alone and those where the two may mix (every cell when split is false):
// two triangles each, in the strip's own vertex order, written into
// `indices` (RE_CELL_INDEX_COUNT of room) kind after kind; `counts` gets the
// indices of each kind.
void sortTwoLensCells(float mask, bool split, uint16_t* indices, int counts[3]);
void buildPlaneMesh(re_opengl_renderer* r);
void buildTwoLensTexCoords(re_opengl_renderer* r);
void buildFisheyeTexCoords(re_opengl_renderer* r);
void lensPixel(re_opengl_renderer* r, int column, int row, const panoLens* lens, float out[2]);
void gridAngles(gridHelper* g, int column, int row);
void gridDirection(gridHelper* g, int column, int row);
void normalise3(float v[3]);
void rotateAboutAxis(const float axis[3], float angle, float v[3]);
// Column of step j on output-grid row i (the strip snakes back and forth).
inline int gridColumn(int row, int step)
{
    return (row % 2 == 0) ? step : RE_GRID_COLUMNS - step;
}

// ---- GL (re_opengl_draw.cpp)
void initRenderer(re_opengl_renderer* r);
void uploadFrame(re_opengl_renderer* r, const capture_frame* frame);
void drawFrame(re_opengl_renderer* r);
void createDataFBO(re_opengl_renderer* r);
unsigned int buildProgram(const char* vertex, const char* fragment);
void checkGlError();
void multiplyMatrix4(const float a[16], const float b[16], float out[16]);
// Gives back every GL object of the renderer (context current).
void freeRenderer(re_opengl_renderer* r);
