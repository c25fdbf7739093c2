// Calibration, mesh and texture coordinates of the offline renderer: the
// CPU half, no GL. Lens texts are read by the lens library; this file keeps
// only what the offline stitcher makes of the numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "lens/lens.h"
#include "torvane/mediasource.h"
#include "torvane/re_opengl.h"

namespace {

// 160 steps of pi / 80 make one full turn, and one step is 2.25 degrees.
const float kRingStep = 0.03926991f;  // pi / 80

// A missing text is noted only in the block and not logged. A text that was there and failed also
// gets a log line with the reader's reason.
void logRejected(calibrationBlock* block, const char* form, const char* text, const char* reason)
{
    if (text && *text) {
        av_log(nullptr, AV_LOG_ERROR, "%s calibration rejected (%s): the picture stays black\n", form, reason);
    }
    if (block) {
        std::snprintf(block->rejected, sizeof block->rejected, "%s text %s", form,
                      text && *text ? reason : "missing");
    }
}

// Circle and radial polynomial of one lens; the angles are the two-lens
// form's alone.
void takeCircle(panoLens& lens, const panoLens& in)
{
    lens.radius = in.radius;
    lens.centerX = in.centerX;
    lens.centerY = in.centerY;
    lens.k1 = in.k1;
    lens.k2 = in.k2;
    lens.k3 = in.k3;
}

// The player's two-lens model: the one reading of a two-lens text, so that
// an export shows what the player shows.
const lensModel* twoLensModel()
{
    return lensModel_ofKind(LENS_MODEL_DUAL);
}

}  // namespace

bool parseTwoLensCalibration(calibrationBlock* block, const char* text)
{
    panoCalibration cal{};
    char reason[160] = "";
    if (!block || !text || !*text || !lensModel_read(twoLensModel(), text, &cal, reason, sizeof reason)) {
        logRejected(block, "two-lens", text, reason[0] ? reason : "no calibration text");
        return false;
    }
    // The numbers move over only after the whole text was read, so a rejected text leaves the
    // block's earlier calibration as it was and changes nothing but the rejection note.
    block->type = cal.lensType;
    block->referenceWidth = cal.calibWidth;
    block->referenceHeight = cal.calibHeight;
    block->fov = cal.lensFov;
    block->blend = cal.blendFov;
    for (int k = 0; k < 2; ++k) {
        const panoLens& in = cal.lenses[k];
        panoLens& lens = block->lens[k];
        takeCircle(lens, in);
        lens.yaw = in.yaw;
        lens.pitch = in.pitch;
        lens.roll = in.roll;
    }
    return true;
}

bool parseOneLensCalibration(calibrationBlock* block, const char* text)
{
    panoCalibration cal{};
    char reason[160] = "";
    if (!block || !calibText_readFisheye(text, &cal, reason, sizeof reason)) {
        logRejected(block, "one-lens", text, reason);
        return false;
    }
    block->type = cal.lensType;
    block->referenceWidth = cal.calibWidth;
    block->referenceHeight = cal.calibHeight;
    block->fov = cal.lensFov;
    // Only the first lens and the common sizes are written here. The blend width, the second lens
    // and the angles of both lenses keep whatever the block held before.
    takeCircle(block->lens[0], cal.lenses[0]);
    return true;
}

bool parseCalibration(re_opengl_renderer* r, const char* text)
{
    if (r->mode == LENS_MODEL_DUAL) {
        return parseTwoLensCalibration(&r->calibration, text);
    }
    if (r->mode == LENS_MODEL_FISHEYE) {
        return parseOneLensCalibration(&r->calibration, text);
    }
    // Other modes need no calibration, so their text is ignored and counts as accepted.
    return true;
}

bool calibrationUsable(const calibrationBlock* b, lensModelKind mode)
{
    if (mode == LENS_MODEL_EQUIRECT) {
        return true;
    }
    // These values end up as divisors in the texture coordinate builders, or as the sizes that
    // scale them. NaN compares unequal to zero, so the field of view needs the isfinite test as
    // well.
    return b->referenceWidth > 0 && b->referenceHeight > 0 && b->fov != 0.0f && std::isfinite(b->fov) &&
           b->pictureWidth > 0 && b->pictureHeight > 0 && b->lumaLineSize > 0;
}

bool convertYuv420ToBgr(const capture_frame* f, uint8_t* out)
{
    if (!f || !out || !f->data[0] || !f->data[1] || !f->data[2]) {
        return false;
    }
    // The picture is as wide as the luma line size, padding included, so out must hold linesize[0]
    // * height * 3 bytes.
    const int W = f->linesize[0];
    for (int r = 0; r < f->height; ++r) {
        const uint8_t* yRow = f->data[0] + static_cast<ptrdiff_t>(r) * f->linesize[0];
        const uint8_t* uRow = f->data[1] + static_cast<ptrdiff_t>(r / 2) * f->linesize[1];
        const uint8_t* vRow = f->data[2] + static_cast<ptrdiff_t>(r / 2) * f->linesize[2];
        uint8_t* o = out + static_cast<ptrdiff_t>(r) * W * 3;
        for (int c = 0; c < W; ++c) {
            // Chroma rows are only as wide as their own line size.
            const int cc = c / 2;
            const double Y = yRow[c];
            // A column beyond the chroma line takes 128, which becomes 0 after the subtraction and
            // leaves the pixel grey.
            const double u = (cc < f->linesize[1] ? uRow[cc] : 128) - 128.0;
            const double v = (cc < f->linesize[2] ? vRow[cc] : 128) - 128.0;
            // Blue comes first, then green and red. With Y = 100, a u byte of 228 and a v byte of
            // 128, u is 100 and v is 0: blue is 277.1 and is clamped to 255, green is 65.44 and is
            // cut to 65, red stays 100.
            const double rgb[3] = {Y + 1.771 * u, Y - 0.3456 * u - 0.7145 * v, Y + 1.4022 * v};
            for (int k = 0; k < 3; ++k) {
                const int value = static_cast<int>(rgb[k]);
                o[c * 3 + k] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
        }
    }
    return true;
}

void requestCalibration(calibrationBlock* block, const capture_frame* frame)
{
    // A first lens with a radius above 10 counts as calibrated, so the costly conversion and the
    // callback are skipped. After a failed attempt the radius is unchanged, and the next call may
    // ask again.
    if (block->lens[0].radius > 10 || !frame || frame->linesize[0] <= 0 || frame->height <= 0) {
        return;
    }
    const int W = frame->linesize[0];
    const int H = frame->height;
    // The cast comes first so that the whole product is computed in size_t rather than in int.
    uint8_t* picture = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(W) * H * 3));
    if (!picture) {
        return;
    }
    if (convertYuv420ToBgr(frame, picture) && block->callback) {
        char text[256] = "";
        // The picture is freed before this method returns, so the callback may use it only during
        // the call. It has 256 bytes for its answer, and the last one is overwritten with the
        // terminator.
        block->callback(block->userData, picture, W, H, 3, text);
        text[255] = '\0';
        parseOneLensCalibration(block, text);
    }
    std::free(picture);
}

// Each row is its own strip of (RE_GRID_COLUMNS + 1) * 2 vertices, upper point before lower point.
// The index builder and both texture coordinate builders count on this order. Column 0 lies at x =
// -1, column 80 at 0 and column 160 at 1; row 0 runs from y = 1 down to 0.975.
void buildPlaneMesh(re_opengl_renderer* r)
{
    float* p = r->positions;
    for (int i = 0; i < RE_GRID_ROWS; ++i) {
        for (int j = 0; j <= RE_GRID_COLUMNS; ++j) {
            const float x = static_cast<float>(gridColumn(i, j)) * 0.0125f - 1.0f;
            *p++ = x;
            *p++ = 1.0f - static_cast<float>(i) * 0.025f;
            *p++ = x;
            *p++ = 1.0f - static_cast<float>(i + 1) * 0.025f;
        }
    }
}

// Half the width in degrees of the mixing zone at polar angle d, where 180 is the top edge of the
// grid. Up to 90 it is simply half the mask, negative for a negative mask; above 90 it widens
// until it covers everything near 180.
double blendHalfWidth(double d, double mask)
{
    const double R = 90.0, R1 = mask / 2.0;
    if (d <= 90.0) {
        return mask / 2.0;
    }
    if (R1 <= 0.0) {
        return 0.0;
    }
    if (d < R1 || d > 180.0 - R1) {
        return 90.0;
    }
    // Compares two circles cut at height e, of radius 90 and 90 - R1. For mask 20 and d = 120, e
    // is -30, outer is 84.85 and inner 74.16, which gives about 11.3 degrees. Just above 90 the
    // result is 10, so it joins the lower half without a jump, and at 170 inner is 0 and the
    // result reaches 90.
    const double e = 90.0 - d;
    const double outer = std::sqrt(std::max(R * R - e * e, 0.0));
    const double inner = std::sqrt(std::max((R - R1) * (R - R1) - e * e, 0.0));
    return outer > 0.0 ? (outer - inner) / outer * 90.0 : 90.0;
}

// A cell belongs to one lens only when every point of it lies a degree or
// more outside the seams' mixing zones. A negative half-width is a hard cut
// at 90 - m and 270 - m, so the zone is taken as wide as its size either
// way. Software GL shades every pixel at full cost and allocates per draw
// and per vertex: the blend program only runs on the cells that need it,
// each vertex goes through once, in three draws.
void sortTwoLensCells(float mask, bool split, uint16_t* indices, int counts[3])
{
    const double step = 360.0 / RE_GRID_COLUMNS;
    const double rowStep = 180.0 / RE_GRID_ROWS;
    const int rowVertices = (RE_GRID_COLUMNS + 1) * 2;
    // Per row and column: which kind draws the cell.
    static_assert(RE_VERTEX_COUNT <= 65536, "indices are 16-bit");
    int kinds[RE_GRID_ROWS][RE_GRID_COLUMNS];
    // Counted in a first pass, because the three kinds lie one behind the other in indices and the
    // start of each is known only once the earlier ones are complete.
    int sizes[3] = {0, 0, 0};
    for (int i = 0; i < RE_GRID_ROWS; ++i) {
        const double dTop = 180.0 - i * rowStep;
        const double dBottom = dTop - rowStep;
        // The wider zone of the row's two edges counts for the whole row, plus the one degree of
        // margin. With mask 20, a row below the middle gets m = 11.
        const double m = std::max(std::fabs(blendHalfWidth(dTop, mask)), std::fabs(blendHalfWidth(dBottom, mask))) + 1.0;
        for (int c = 0; c < RE_GRID_COLUMNS; ++c) {
            const double x0 = c * step;
            const double x1 = x0 + step;
            // Blended is the fallback: without a split, or where the zone reaches 90 degrees as in
            // the top row, no cell is given to a single lens.
            int kind = RE_CELLS_BLENDED;
            if (split && m < 90.0) {
                // With m = 11, lens A takes the cells that end by 79 degrees or start at 281 or
                // later, and lens B those lying wholly between 101 and 259.
                if (x1 <= 90.0 - m || x0 >= 270.0 + m) {
                    kind = RE_CELLS_LENS_A;
                } else if (x0 >= 90.0 + m && x1 <= 270.0 - m) {
                    kind = RE_CELLS_LENS_B;
                }
            }
            kinds[i][c] = kind;
            sizes[kind] += 6;
        }
    }
    // Start of each kind in indices. With sizes 600, 300 and 900 they are 0, 600 and 900, and a
    // caller can work out the same starts from counts.
    int at[3] = {0, sizes[0], sizes[0] + sizes[1]};
    for (int i = 0; i < RE_GRID_ROWS; ++i) {
        for (int j = 0; j < RE_GRID_COLUMNS; ++j) {
            // Steps j and j + 1 of row i span one cell; the strip's two
            // triangles there, as the strip itself orders them.
            const int column = std::min(gridColumn(i, j), gridColumn(i, j + 1));
            // First vertex of step j in the mesh of buildPlaneMesh: k and k + 1 are its upper and
            // lower point, k + 2 and k + 3 those of the next step. The cell's kind is looked up by
            // column, but its vertices by step, since gridColumn decides which column a step
            // stands for.
            const int k = i * rowVertices + j * 2;
            const int kind = kinds[i][column];
            uint16_t* out = indices + at[kind];
            const uint16_t triangles[6] = {
                static_cast<uint16_t>(k),     static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 2),
                static_cast<uint16_t>(k + 2), static_cast<uint16_t>(k + 1), static_cast<uint16_t>(k + 3),
            };
            std::memcpy(out, triangles, sizeof triangles);
            at[kind] += 6;
        }
    }
    for (int k = 0; k < 3; ++k) {
        // These are numbers of indices, six for each cell, and not numbers of cells.
        counts[k] = sizes[k];
    }
}

// The caller sets the width and height of g first. The direction stays as it was; gridDirection
// fills that too.
void gridAngles(gridHelper* g, int column, int row)
{
    lensGridPoint point{};
    lensGrid_setSize(&point, g->width, g->height);
    lensGrid_normalise(&point, column, row);
    lensGrid_toAngles(&point);
    g->nx = point.u;
    g->ny = point.v;
    g->longitude = point.longitude;
    g->latitude = point.latitude;
}

void gridDirection(gridHelper* g, int column, int row)
{
    lensGridPoint point{};
    lensGrid_setSize(&point, g->width, g->height);
    lensGrid_pointDirection(&point, column, row);
    g->nx = point.u;
    g->ny = point.v;
    g->longitude = point.longitude;
    g->latitude = point.latitude;
    g->direction[0] = point.x;
    g->direction[1] = point.y;
    g->direction[2] = point.z;
}

void normalise3(float v[3])
{
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is instead of being divided by zero.
    if (n > 0.0f) {
        v[0] /= n;
        v[1] /= n;
        v[2] /= n;
    }
}

void rotateAboutAxis(const float axis[3], float angle, float v[3])
{
    // The axis is normalised in a copy, so the caller's axis keeps its length while v is turned in
    // place.
    float a[3] = {axis[0], axis[1], axis[2]};
    normalise3(a);
    lensGrid_rotate(a[0], a[1], a[2], angle, v);
}

// Gives the place in the picture, in pixels, that a lens sees in the direction of one grid point.
// As a side effect it sets the grid helper's size and leaves the direction in r->current. Here row
// may equal RE_GRID_ROWS, for the lower edge of the last row.
void lensPixel(re_opengl_renderer* r, int column, int row, const panoLens* lens, float out[2])
{
    const calibrationBlock& b = r->calibration;
    r->grid.width = RE_GRID_COLUMNS;
    r->grid.height = RE_GRID_ROWS;
    gridDirection(&r->grid, column, row);
    std::memcpy(r->current, r->grid.direction, sizeof r->current);
    panoCalibration cal{};
    cal.textureWidth = b.pictureWidth;
    cal.textureHeight = b.pictureHeight;
    cal.calibWidth = b.referenceWidth;
    cal.calibHeight = b.referenceHeight;
    cal.lensFov = b.fov;
    lensModel_projectLens(twoLensModel(), &cal, lens, r->current, out);
}

void buildTwoLensTexCoords(re_opengl_renderer* r)
{
    const float axes[3][3] = {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}};
    std::memcpy(r->axes, axes, sizeof axes);
    std::memset(r->current, 0, sizeof r->current);
    r->grid.width = RE_GRID_COLUMNS;
    r->grid.height = RE_GRID_ROWS;
    const calibrationBlock& b = r->calibration;
    if (!calibrationUsable(&b, r->mode)) {
        // The axes and the grid size are already set by now, but both coordinate arrays keep their
        // earlier contents.
        return;
    }
    // Turns picture pixels into texture coordinates. With a scaleX of 0.5 and a picture 1920 wide,
    // pixel 960 becomes 0.25.
    const float sx = r->texture.scaleX / static_cast<float>(b.pictureWidth);
    const float sy = r->texture.scaleY / static_cast<float>(b.pictureHeight);
    float* a = r->texA;
    float* bb = r->texB;
    for (int i = 0; i < RE_GRID_ROWS; ++i) {
        for (int j = 0; j <= RE_GRID_COLUMNS; ++j) {
            const int c = gridColumn(i, j);
            // Upper point, then lower point, in the vertex order of buildPlaneMesh, so that entry
            // n of either array belongs to vertex n of the mesh.
            for (int rowOff = 0; rowOff < 2; ++rowOff) {
                float pa[2], pb[2];
                lensPixel(r, c, i + rowOff, &b.lens[0], pa);
                lensPixel(r, c, i + rowOff, &b.lens[1], pb);
                *a++ = pa[0] * sx;
                *a++ = pa[1] * sy;
                *bb++ = pb[0] * sx;
                *bb++ = pb[1] * sy;
            }
        }
    }
}

void buildFisheyeTexCoords(re_opengl_renderer* r)
{
    // Cleared before the check, so an unusable calibration leaves all zeros, as do the rows that
    // the loop below does not reach.
    std::memset(r->texA, 0, sizeof r->texA);
    const calibrationBlock& b = r->calibration;
    if (!calibrationUsable(&b, r->mode)) {
        return;
    }
    // The width ratio alone scales the radius and both centre coordinates. A reference width of
    // 2000 and a picture width of 1000 turn a radius of 900 into 450.
    const float m = static_cast<float>(b.pictureWidth) / static_cast<float>(b.referenceWidth);
    const int R = static_cast<int>(static_cast<float>(b.lens[0].radius) * m);
    const int cx = static_cast<int>(static_cast<float>(b.lens[0].centerX) * m);
    const int cy = static_cast<int>(static_cast<float>(b.lens[0].centerY) * m);
    // Number of 4.5 degree steps in the field of view, rounded up: 180 gives 40 and 200 gives 45.
    // The loop runs to rows - 2, so the cap at RE_GRID_ROWS + 1 keeps its last row inside the
    // grid.
    int rows = static_cast<int>(std::ceil(b.fov * 80.0f / 360.0f));
    if (rows > RE_GRID_ROWS + 1) {
        rows = RE_GRID_ROWS + 1;
    }
    // Pixels per ring: the radius R matches half the field of view, and each ring is pi / 80
    // further from the lens axis. With R = 400 and 180 degrees, a ring is 10 pixels wide.
    const float step = static_cast<float>(R) * kRingStep / (b.fov * static_cast<float>(M_PI) / 360.0f);
    // The texture is as wide as the luma line, padding included.
    const float texW = static_cast<float>(b.lumaLineSize);
    const float texH = static_cast<float>(b.pictureHeight);
    for (int i = 0; i <= rows - 2; ++i) {
        // Each step holds two points of two floats, hence the factor 4.
        float* a = r->texA + static_cast<ptrdiff_t>(i) * (RE_GRID_COLUMNS + 1) * 4;
        for (int j = 0; j <= RE_GRID_COLUMNS; ++j) {
            // An angle of 0 points down the picture from the centre, since the cosine is added to
            // y.
            const float t = static_cast<float>(gridColumn(i, j)) * kRingStep;
            const float inner = static_cast<float>(i) * step;
            const float outer = inner + step;
            *a++ = (static_cast<float>(cx) + std::sin(t) * inner) / texW;
            *a++ = (static_cast<float>(cy) + std::cos(t) * inner) / texH;
            *a++ = (static_cast<float>(cx) + std::sin(t) * outer) / texW;
            *a++ = (static_cast<float>(cy) + std::cos(t) * outer) / texH;
        }
    }
}
