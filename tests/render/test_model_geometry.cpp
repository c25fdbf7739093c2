// GL-free geometry of the four-lens, cube and mesh models: texture
// coordinates, cube face patches, and OBJ reading (accepted and rejected
// files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cvector.h"
#include "render/models/meshObj.h"
#include "render/models/modelCalibration.h"
#include "render/models/modelCube.h"
#include "render/models/modelMesh.h"
#include "render/models/modelSphereq6.h"
#include "tests/common/test_support.h"

namespace {

// A zeroed model record that frees its arrays (no GL objects are made here).
struct Record {
    // calloc leaves each pointer in the record null, so a test fills just the arrays it needs and
    // the destructor can run over the rest.
    panoRenderModel* m = static_cast<panoRenderModel*>(calloc(1, sizeof(panoRenderModel)));
    // The record owns what its fields point to and is handed around by pointer or reference. A
    // copy would hold the same m and free it a second time.
    ~Record()
    {
        // Slots a test never filled are null, and free ignores null.
        for (float* p : m->texCoords)
            free(p);
        for (float* p : m->cubeFaces)
            free(p);
        free(m->weightCoords);
        // faces is a cvector, so it goes back through that container's own release call instead of
        // free.
        cvector_free(m->faces);
        free(m->vertexData);
        free(m->quadVertices);
        free(m->planeVertices);
        free(m);
    }
    // n counts floats, not bytes. The zero-filled block belongs to the caller until it is stored
    // in one of the fields the destructor frees; nothing here remembers it.
    float* alloc(int n) { return static_cast<float*>(calloc(static_cast<size_t>(n), sizeof(float))); }
};

// ---------------------------------------------------------------- four lenses

// "q6_" text of the second layout: quadrant size, then four blocks
// (box x, y, diameter, height, yaw, pitch, roll, fov, k1-k3, offsets, two unused).
std::string q6Text(int quadW, int quadH, const float yaw[4], float fov, float offX, float offY)
{
    // The text holds 2 + 4 * 17 = 70 numbers, all split by underscores. The loop below puts the
    // underscore before each value, so none trails at the end.
    std::string t = "q6_" + std::to_string(quadW) + "_" + std::to_string(quadH);
    for (int k = 0; k < 4; ++k) {
        // All four boxes share x 8, y 6 and diameter 100, which puts a circle centre at (58, 56)
        // inside its quadrant before the offsets. The lenses differ in yaw alone.
        const float f[17] = {8, 6, 100, 100, yaw[k], 0, 0, fov, 0, 0, 0, offX, offY, 0, 0, 0, 0};
        for (float v : f) {
            char buf[32];
            // %g writes whole numbers without a fraction, so 100 becomes "_100" and 1.5 becomes
            // "_1.5". Its six significant digits fit easily into the 32 bytes.
            snprintf(buf, sizeof(buf), "_%g", static_cast<double>(v));
            t += buf;
        }
    }
    return t;
}

// Runs the steps in the order they depend on each other: the text must be in the record before it
// is parsed, and the lenses parsed and the arrays allocated before the coordinates are computed.
// ASSERT_TRUE requires a void function, and a failure leaves this helper, not the calling test.
void setUpQ6(Record* r, const std::string& text, int lensFlip, int lensFlipAxis)
{
    panoRenderModel* m = r->m;
    m->deviceModel = MODEL_DEVICE_SPHERE_KAVO_Q6_ALT;
    // 240 x 224 is two quadrants of 120 x 112 in each direction, the size the tests pass to
    // q6Text. Change one and the other has to follow.
    m->textureWidth = 240;
    m->textureHeight = 224;
    m->lensFlip = static_cast<uint8_t>(lensFlip);
    m->lensFlipAxis = static_cast<uint8_t>(lensFlipAxis);
    snprintf(m->calibration, sizeof(m->calibration), "%s", text.c_str());
    ASSERT_TRUE(modelSphereq6_parseCalibrationAlt(m));
    m->texCoordFloatCount = PANO_TEXCOORD_FLOATS;
    for (int set : {0, 2, 3, 4})
        m->texCoords[set] = r->alloc(PANO_TEXCOORD_FLOATS);
    modelSphereq6_initTexCoords(m);
}

// Maps lens k to its slot in texCoords: lens 0 uses slot 0, lenses 1 to 3 use slots 2 to 4. Slot 1
// is not allocated by setUpQ6 and stays null, so loops over lenses must go through this table.
const int kSets[4] = {0, 2, 3, 4};

TEST(FourLensCoordinates, EachLensAxisLandsOnItsCircleCentrePlusOffset)
{
    // Lens k turned by 90k degrees looks along the grid direction of column
    // 80 + 40k (modulo 160) on the equator row 40.
    const float yaw[4] = {0, 90, 180, 270};
    Record r;
    setUpQ6(&r, q6Text(120, 112, yaw, 190, 1.5f, -2.0f), 0, 0);
    // For k = 2 the column is 160, the closing column of the row, which has the same longitude as
    // column 0. For k = 3, 80 + 120 = 200 wraps to 40.
    const int columns[4] = {80, 120, 160, 40};
    // Quadrant origins in pixels: lenses 0 and 1 share the first row of the mosaic, lenses 2 and 3
    // the second, which starts at 112.
    const float qx[4] = {0, 120, 0, 120}, qy[4] = {0, 0, 112, 112};
    for (int k = 0; k < 4; ++k) {
        // Band 40 is even: step j is column j; its upper edge is row 40.
        const float* t = r.m->texCoords[kSets[k]] + (40 * PANO_GRID_STEPS + columns[k]) * 4;
        // Lens 0 gives 0 + 8 + 50 + 1.5 = 59.5 and 0 + 6 + 50 - 2 = 54; lens 3 adds its quadrant
        // origin and gives 179.5 and 166. The field of view does not enter, because a ray along
        // the lens axis lands on the centre whatever the angle.
        const float cx = qx[k] + 8 + 50 + 1.5f, cy = qy[k] + 6 + 50 - 2.0f;
        // The stored coordinates are fractions of the whole texture, so they are scaled back to
        // pixels before the comparison.
        EXPECT_NEAR(t[0] * 240, cx, 1e-3) << "lens " << k;
        EXPECT_NEAR(t[1] * 224, cy, 1e-3) << "lens " << k;
    }
    ASSERT_NE(r.m->weightCoords, nullptr);
    EXPECT_EQ(r.m->weightCoordFloatCount, PANO_TEXCOORD_FLOATS);
    // Weight maps are read like an equirectangular picture of the sphere.
    const float* w = r.m->weightCoords + (41 * PANO_GRID_STEPS + 10) * 4;  // odd band: u = 1 - j / 160
    // Worked out, step 10 of band 41 gives u = 0.9375, v = 0.5125 on the upper edge and 0.525 on
    // the lower; 0.0125 is the height of one of the 80 bands.
    EXPECT_FLOAT_EQ(w[0], 1.0f - 10 / 160.0f);
    EXPECT_FLOAT_EQ(w[1], 41 / 80.0f);
    EXPECT_FLOAT_EQ(w[3], 41 / 80.0f + 0.0125f);
}

TEST(FourLensCoordinates, FlipsMirrorLensAndWeightCoordinatesAlike)
{
    // The 10 degree turn keeps the lens axes off the columns used in the test above, and the
    // offsets are zero, so any difference between the three records comes from the flip settings.
    const float yaw[4] = {10, 100, 190, 280};
    const std::string text = q6Text(120, 112, yaw, 200, 0, 0);
    Record plain, topBottom, leftRight;
    setUpQ6(&plain, text, 0, 0);
    // With lensFlip set, axis 0 mirrors top to bottom and axis 1 left to right.
    setUpQ6(&topBottom, text, 1, 0);
    setUpQ6(&leftRight, text, 1, 1);
    // Returns the four floats of one grid step: indexes 0 and 1 are the upper edge, 2 and 3 the
    // lower.
    const auto at = [](const Record& r, int set, int band, int step) {
        return r.m->texCoords[set] + (band * PANO_GRID_STEPS + step) * 4;
    };
    const auto wAt = [](const Record& r, int band, int step) {
        return r.m->weightCoords + (band * PANO_GRID_STEPS + step) * 4;
    };
    for (int k = 0; k < 4; ++k) {
        // Each sixteenth step is enough here, from column 0 to the closing column 160.
        for (int j = 0; j < PANO_GRID_STEPS; j += 16) {
            // Top-bottom: band 0's upper edge is grid row 80, the lower edge of
            // the last (odd) band, whose step 160 - j has column j.
            const float* f = at(topBottom, kSets[k], 0, j);
            // For j = 16, step 144 of odd band 79 is column 160 - 144 = 16, the same column as
            // step 16 of even band 0. The upper edge in f is therefore compared with the lower
            // edge in p, indexes 0 and 1 against 2 and 3.
            const float* p = at(plain, kSets[k], 79, 160 - j);
            EXPECT_FLOAT_EQ(f[0], p[2]);
            EXPECT_FLOAT_EQ(f[1], p[3]);
            // Left-right: column c becomes 160 - c.
            const float* l = at(leftRight, kSets[k], 7, j);
            // Both sides use odd band 7, where step j is column 160 - j and step 160 - j is column
            // j. The band stays the same because this flip leaves rows alone. One value from each
            // edge is compared.
            const float* q = at(plain, kSets[k], 7, 160 - j);
            EXPECT_FLOAT_EQ(l[0], q[0]);
            EXPECT_FLOAT_EQ(l[3], q[3]);
        }
    }
    // Unflipped, band 0 runs from v = 0 to 0.0125. Mirrored it runs from 1 down to 0.9875.
    EXPECT_FLOAT_EQ(wAt(topBottom, 0, 30)[1], 1.0f);
    EXPECT_FLOAT_EQ(wAt(topBottom, 0, 30)[3], 1.0f - 0.0125f);
    // Band 2 is even, so step 30 would read u = 30 / 160 = 0.1875 without the flip and reads
    // 0.8125 with it. The v of 0.025 must not move.
    EXPECT_FLOAT_EQ(wAt(leftRight, 2, 30)[0], 1.0f - 30 / 160.0f);
    EXPECT_FLOAT_EQ(wAt(leftRight, 2, 30)[1], 2 / 80.0f);
}

TEST(FourLensCoordinates, NoFieldOfViewForLensZeroComputesNothing)
{
    const float yaw[4] = {0, 90, 180, 270};
    Record r;
    // A normal set-up comes first, so the arrays exist and hold values. The weight array is then
    // released and the coordinates zeroed, so that whatever the second run writes can be seen.
    setUpQ6(&r, q6Text(120, 112, yaw, 190, 0, 0), 0, 0);
    // The parser refuses a zero field of view; a record may still hold one.
    modelSphereq6_releaseWeightCoords(r.m);
    for (int set : kSets)
        memset(r.m->texCoords[set], 0, PANO_TEXCOORD_FLOATS * sizeof(float));
    // Lenses 1 to 3 keep their 190 degrees, yet none of the four sets may be written: lens 0
    // decides for the whole model.
    r.m->lenses[0].fov = 0;
    modelSphereq6_initTexCoords(r.m);
    EXPECT_EQ(r.m->weightCoords, nullptr);
    for (int set : kSets) {
        // ASSERT ends the test at the first written float instead of reporting thousands of them.
        for (int i = 0; i < PANO_TEXCOORD_FLOATS; ++i)
            ASSERT_EQ(r.m->texCoords[set][i], 0.0f);
    }
}

// ---------------------------------------------------------------- cube

struct CubeRecord : Record {
    // The sizes and arrays have to be in place before the two init calls fill them. One coordinate
    // set serves all six faces, while each face has its own vertex array. The Record base frees
    // both kinds.
    CubeRecord()
    {
        m->texCoordFloatCount = PANO_CUBE_TEXCOORD_FLOATS;
        m->sphereFloatCount = PANO_CUBE_FACE_FLOATS;
        m->texCoords[0] = alloc(PANO_CUBE_TEXCOORD_FLOATS);
        for (float*& f : m->cubeFaces)
            f = alloc(PANO_CUBE_FACE_FLOATS);
        modelCube_initTexCoords(m);
        modelCube_initVertexCoords(m);
    }
    // Vertex of face f at grid row i, step j (upper or lower edge).
    const float* vertex(int f, int i, int j, bool lower) const
    {
        // A step holds two vertices, upper then lower, of three floats each. Row 0, step 80, upper
        // edge is vertex 160 and starts at float 480.
        return m->cubeFaces[f] + ((i * CUBE_GRID_STEPS + j) * 2 + (lower ? 1 : 0)) * 3;
    }
};

void expectPoint(const float* p, double x, double y, double z, const std::string& what)
{
    EXPECT_NEAR(p[0], x, 1e-6) << what;
    EXPECT_NEAR(p[1], y, 1e-6) << what;
    EXPECT_NEAR(p[2], z, 1e-6) << what;
}

TEST(CubeGeometry, FaceCentresLieOnTheFaceAxes)
{
    CubeRecord c;
    // Face coordinates (0.5, 0.5): row 40, upper edge, step 40 of an even row.
    const double axes[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    // This fixes the face order as +z, -z, +x, -x, +y, -y. At the middle of a face the direction
    // is the axis itself, so no scaling is needed.
    for (int f = 0; f < 6; ++f)
        expectPoint(c.vertex(f, 40, 40, false), axes[f][0], axes[f][1], axes[f][2], "face " + std::to_string(f));
}

TEST(CubeGeometry, FaceCornersLandOnTheCubeDiagonals)
{
    CubeRecord c;
    // A corner whose three components are 1 or -1 has length sqrt(3). Multiplying by about 0.577
    // brings it onto the unit sphere, where the patch vertices lie.
    const double s = 1.0 / std::sqrt(3.0);
    for (int f = 0; f < 6; ++f) {
        // k[n] is corner n of this face. The corners run row by row, (0,0), (1,0), (0,1), (1,1),
        // not around the outline.
        const float(*k)[3] = modelCube_faceCorners[f];
        const std::string face = "face " + std::to_string(f);
        // (0,0) and (1,0): row 0 upper edge, steps 0 and 80 (even row).
        expectPoint(c.vertex(f, 0, 0, false), k[0][0] * s, k[0][1] * s, k[0][2] * s, face + " C0");
        expectPoint(c.vertex(f, 0, 80, false), k[1][0] * s, k[1][1] * s, k[1][2] * s, face + " C1");
        // (0,1) and (1,1): row 79 (odd: u = 1 - j / 80) lower edge, steps 80 and 0.
        expectPoint(c.vertex(f, 79, 80, true), k[2][0] * s, k[2][1] * s, k[2][2] * s, face + " C2");
        expectPoint(c.vertex(f, 79, 0, true), k[3][0] * s, k[3][1] * s, k[3][2] * s, face + " C3");
    }
}

TEST(CubeGeometry, PatchesAreOnTheSphereAndMeetAlongEveryEdge)
{
    CubeRecord c;
    // p points into the arrays of the record c, so the list must not outlive it. The face number
    // is kept to rule out matches within one face.
    struct P {
        int face;
        const float* p;
    };
    std::vector<P> edge;
    for (int f = 0; f < 6; ++f) {
        for (int n = 0; n < CUBE_FACE_VERTICES; ++n) {
            const float* p = c.m->cubeFaces[f] + 3 * n;
            ASSERT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-5);
            // Vertex n has two floats in the shared coordinate set and three in the face array, so
            // the same n indexes both with different strides.
            const float u = c.m->texCoords[0][2 * n], v = c.m->texCoords[0][2 * n + 1];
            // Neighbouring grid lines are 1 / 80 = 0.0125 apart, far more than either tolerance,
            // so no interior vertex counts as an edge vertex.
            if (std::fabs(u) < 1e-6f || std::fabs(u - 1) < 1e-4f || std::fabs(v) < 1e-6f || std::fabs(v - 1) < 1e-4f)
                edge.push_back({f, p});
        }
    }
    // Every edge vertex of a face coincides with an edge vertex of another face.
    int unmatched = 0;
    for (const P& a : edge) {
        bool found = false;
        for (const P& b : edge) {
            // Within a face a vertex would match itself, which proves nothing about the seams.
            if (b.face == a.face)
                continue;
            if (std::fabs(a.p[0] - b.p[0]) < 1e-5f && std::fabs(a.p[1] - b.p[1]) < 1e-5f &&
                std::fabs(a.p[2] - b.p[2]) < 1e-5f) {
                found = true;
                break;
            }
        }
        unmatched += found ? 0 : 1;
    }
    // Guards the next check against passing on an empty or short list: 6 faces with 4 edges of 80
    // intervals make 1920 as the lower bound.
    EXPECT_GT(edge.size(), 6u * 4 * 80);
    EXPECT_EQ(unmatched, 0);
}

// ---------------------------------------------------------------- OBJ files

struct Mesh {
    Record r;
    std::string out;
    // The model takes its file path from the calibration field. The coordinate array is allocated
    // first because loading also fills it, even when the file cannot be opened. Output is captured
    // around the load alone; gtest allows one stdout capture at a time, so a Mesh cannot be built
    // inside another one.
    explicit Mesh(const std::string& path)
    {
        snprintf(r.m->calibration, sizeof(r.m->calibration), "%s", path.c_str());
        r.m->texCoordFloatCount = PANO_TEXCOORD_FLOATS;
        r.m->texCoords[0] = r.alloc(PANO_TEXCOORD_FLOATS);
        testing::internal::CaptureStdout();
        modelMesh_loadObj(r.m);
        out = testing::internal::GetCapturedStdout();
    }
    // Eight floats per vertex: position (3), texture coordinate (2), normal (3).
    const float* vertex(int n) const { return r.m->vertexData + n * 8; }
};

// The counter gives each call its own file name, so one test can write many meshes into the same
// directory. The write is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string writeObj(const kvtest::TempDir& dir, const std::string& text)
{
    static int n = 0;
    const std::string path = dir.file("mesh" + std::to_string(++n) + ".obj");
    EXPECT_TRUE(kvtest::writeFile(path, text));
    return path;
}

// Each corner uses a different texture coordinate and normal, so mixed-up index parts would show
// in the result. The largest magnitude is the 3 in the first position.
const char* kTriangle =
    "# one triangle\n"
    "o tri\n"
    "v 1 2 3\n"
    "v -2 0 0.5\n"
    "v 0 -1.5 0\n"
    "vt 0.25 0.75\n"
    "vt 1 0\n"
    "vt 0 1\n"
    "vn 0 0 1\n"
    "vn 0 1 0\n"
    "vn 1 0 0\n"
    "\n"
    "usemtl none\n"
    "f 1/1/1 2/2/2 3/3/3\n";

TEST(MeshObj, TriangleGivesInterleavedVerticesWithFlippedV)
{
    kvtest::TempDir dir;
    Mesh mesh(writeObj(dir, kTriangle));
    panoRenderModel* m = mesh.r.m;
    ASSERT_EQ(m->loaded, 1);
    ASSERT_EQ(m->vertexCount, 3);
    EXPECT_FLOAT_EQ(m->modelRadius, 3.0f);
    ASSERT_NE(m->faces, nullptr);
    ASSERT_EQ(cvector_count(m->faces), 1u);
    meshObjFace face;
    cvector_get_at(m->faces, 0, &face);
    // The stored face keeps the numbers of the file, which count from 1, so corner k holds k + 1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(face.position[k], k + 1);
        EXPECT_EQ(face.texCoord[k], k + 1);
        EXPECT_EQ(face.normal[k], k + 1);
    }
    // v is stored as 1 - v: the file's 0.75, 0 and 1 become 0.25, 1 and 0. u and the normals are
    // taken over as they are.
    const float expected[3][8] = {
        {1, 2, 3, 0.25f, 0.25f, 0, 0, 1},
        {-2, 0, 0.5f, 1, 1, 0, 1, 0},
        {0, -1.5f, 0, 0, 0, 1, 0, 0},
    };
    for (int n = 0; n < 3; ++n) {
        for (int i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(mesh.vertex(n)[i], expected[n][i]) << "vertex " << n << " float " << i;
    }
    // The flat modes get the equirectangular coordinates.
    EXPECT_FLOAT_EQ(m->texCoords[0][(1 * PANO_GRID_STEPS + 40) * 4], 1.0f - 40 / 160.0f);
    EXPECT_FLOAT_EQ(m->texCoords[0][(1 * PANO_GRID_STEPS + 40) * 4 + 3], 1 / 80.0f + 0.0125f);
}

TEST(MeshObj, RadiusIsTheLargestCoordinateOnAnyAxis)
{
    kvtest::TempDir dir;
    // Each line puts magnitude 2 on one axis, negative in three of the four. It is written between
    // two smaller positions, so a radius taken from the first or last line alone would fail.
    const char* lines[] = {"v 2 0 0\n", "v 0 -2 0\n", "v 0 0 -2\n", "v 0.5 1 -2\n"};
    for (const char* l : lines) {
        Mesh mesh(writeObj(dir, std::string("v 0.1 0.2 0.3\n") + l + "v 1 1 1\n"));
        EXPECT_EQ(mesh.r.m->loaded, 1);
        EXPECT_FLOAT_EQ(mesh.r.m->modelRadius, 2.0f) << l;
        // vertexCount counts face corners, not "v" lines. A file without faces loads with a count
        // of 0.
        EXPECT_EQ(mesh.r.m->vertexCount, 0);
    }
}

TEST(MeshObj, LinesAreReadWholeAndKeywordsNeedASpace)
{
    kvtest::TempDir dir;
    // A keyword followed by a tab is skipped, not rejected, so that radius stays 1. In the long
    // comment, "#" and 1022 letters make 1023 characters, what one fgets call into a 1024-byte
    // buffer returns. A reader taking the rest for a new line would report 9.
    const struct {
        const char* what;
        std::string text;
        float radius;
    } cases[] = {
        {"tab after the keyword", "v 1 1 1\nv\t9 9 9\n", 1},
        {"line ends CR LF", "v 1 1 1\r\nv 0 4 0\r\n", 4},
        {"trailing blanks", "v 1 5 1   \n", 5},
        // A comment longer than one read: its tail is not a line of its own.
        {"long comment", "v 1 1 1\n#" + std::string(1022, 'x') + "v 9 9 9\n", 1},
        // A data line longer than one read still parses as one line.
        {"long data line", "v" + std::string(1500, ' ') + "1 6 1\n", 6},
        {"no final line end", "v 1 1 1\nv 7 0 0", 7},
    };
    for (const auto& c : cases) {
        Mesh mesh(writeObj(dir, c.text));
        EXPECT_EQ(mesh.r.m->loaded, 1) << c.what;
        EXPECT_FLOAT_EQ(mesh.r.m->modelRadius, c.radius) << c.what;
    }
}

TEST(MeshObj, MalformedFilesAreRejectedWithALogLine)
{
    kvtest::TempDir dir;
    // Three positions, three texture coordinates and one normal, all valid. The largest allowed
    // indexes are therefore 3, 3 and 1, and the cases 4, 9 and 2 are each out of range in one
    // table.
    const std::string base = "v 1 0 0\nv 0 1 0\nv 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
    // Each text breaks one rule. 1e39 exceeds the float maximum of about 3.4e38, and 99999999999
    // exceeds a 32-bit int. The last line has three good numbers, so its length alone gets it
    // refused, while the 1500 blanks in the test above still pass.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"position with w", "v 1 2 3 1\n"},
        {"position short of z", "v 1 2\n"},
        {"normal short of z", "vn 0 1\n"},
        {"texture short of v", "vt 0.5\n"},
        {"texture with too many fields", "vt 0.5 0.5 0 1\n"},
        {"four corners", base + "f 1/1/1 2/2/1 3/3/1 1/1/1\n"},
        {"two corners", base + "f 1/1/1 2/2/1\n"},
        {"four index parts", base + "f 1/1/1/1 2/2/1 3/3/1\n"},
        {"empty index part", base + "f 1//1 2/2/1 3/3/1\n"},
        {"position index only", base + "f 1 2 3\n"},
        {"position index 0", base + "f 0/1/1 2/2/1 3/3/1\n"},
        {"position index past the table", base + "f 1/1/1 2/2/1 4/3/1\n"},
        {"negative index", base + "f -1/1/1 2/2/1 3/3/1\n"},
        {"texture index past the table", base + "f 1/1/1 2/9/1 3/3/1\n"},
        {"normal index past the table", base + "f 1/1/1 2/2/2 3/3/1\n"},
        {"index beyond int", base + "f 1/1/1 2/2/1 3/3/99999999999\n"},
        {"coordinate beyond float", "v 1e39 0 0\n"},
        {"huge data line", "v 1 2 3" + std::string(70000, ' ') + "\n"},
    };
    for (const auto& c : cases) {
        Mesh mesh(writeObj(dir, c.text));
        panoRenderModel* m = mesh.r.m;
        EXPECT_EQ(m->loaded, 0) << c.what;
        EXPECT_EQ(m->vertexData, nullptr) << c.what;
        EXPECT_EQ(m->faces, nullptr) << c.what;
        EXPECT_EQ(m->vertexCount, 0) << c.what;
        // Several cases start with good positions of magnitude 1, so a zero here shows that
        // nothing read before the bad line is kept.
        EXPECT_EQ(m->modelRadius, 0.0f) << c.what;
        EXPECT_NE(mesh.out.find("modelMesh_loadObj:"), std::string::npos) << c.what << ": " << mesh.out;
        EXPECT_NE(mesh.out.find("rejected"), std::string::npos) << c.what << ": " << mesh.out;
    }
    // The same faces with valid indexes are accepted.
    Mesh good(writeObj(dir, base + "f 1/1/1 2/2/1 3/3/1\n"));
    // The counterpart to the rejected faces: the tables in base are accepted, so the face lines
    // are what got those files refused.
    EXPECT_EQ(good.r.m->loaded, 1);
    EXPECT_EQ(good.r.m->vertexCount, 3);
}

TEST(MeshObj, MissingFileSaysSoAndLeavesAnEmptyMesh)
{
    kvtest::TempDir dir;
    Mesh mesh(dir.file("absent.obj"));
    // Compared as a whole, so the literal has to equal the loader's message character by
    // character, with no line end and no second log line.
    EXPECT_EQ(mesh.out, "Open Falied!");
    EXPECT_EQ(mesh.r.m->loaded, 0);
    EXPECT_EQ(mesh.r.m->vertexData, nullptr);
    EXPECT_EQ(mesh.r.m->vertexCount, 0);
    EXPECT_EQ(mesh.r.m->modelRadius, 0.0f);
    // The flat-mode coordinates are there all the same.
    EXPECT_FLOAT_EQ(mesh.r.m->texCoords[0][(2 * PANO_GRID_STEPS + 8) * 4], 8 / 160.0f);
}

TEST(MeshObj, ReaderWorksOnAnyOpenStream)
{
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs(kTriangle, f);
    // C requires a repositioning between writing and reading the same stream, and the reader has
    // to start at the first line.
    rewind(f);
    meshObjData data;
    ASSERT_TRUE(meshObj_read(f, &data));
    // The reader leaves the stream open for its owner to close. The checks after this show that
    // the data does not depend on it.
    fclose(f);
    EXPECT_EQ(data.vertexCount, 3);
    EXPECT_FLOAT_EQ(data.radius, 3.0f);
    // Release clears the pointer as well as freeing it, and the same record can then be passed to
    // the next read, which refuses a null stream.
    meshObj_release(&data);
    EXPECT_EQ(data.vertexData, nullptr);
    EXPECT_FALSE(meshObj_read(nullptr, &data));
}

}  // namespace
