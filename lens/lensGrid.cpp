/*
 * Turns a grid position into a unit direction in three steps that pass their results along inside
 * the lensGridPoint: first u and v, then longitude and latitude, then x, y and z. The grid size
 * must be set before the first step, which divides by it. Rotation stands apart and works on a
 * bare vector.
 */
#include "lens/lensGrid.h"

#include <cmath>

extern "C" {

void lensGrid_normalise(lensGridPoint* point, int column, int row)
{
    // Columns 0, 80 and 160 of a 160-column grid give -1, 0 and 1, so both edges are reached and a
    // row has 161 points.
    point->u = static_cast<float>(column) * 2.0f / static_cast<float>(point->columns) - 1.0f;
    point->v = static_cast<float>(row) * 2.0f / static_cast<float>(point->rows) - 1.0f;
}

void lensGrid_toAngles(lensGridPoint* point)
{
    point->longitude = static_cast<float>(static_cast<double>(point->u) * M_PI);
    point->latitude = static_cast<float>(static_cast<double>(point->v) * M_PI / 2.0);
}

void lensGrid_toDirection(lensGridPoint* point)
{
    const float cl = static_cast<float>(cos(static_cast<double>(point->latitude)));
    const float sl = static_cast<float>(sin(static_cast<double>(point->latitude)));
    const float co = static_cast<float>(cos(static_cast<double>(point->longitude)));
    const float so = static_cast<float>(sin(static_cast<double>(point->longitude)));
    // Longitude 0 and latitude 0 give (0, 1, 0), the axis from which panoLens_projectTurned
    // measures its angle.
    point->x = cl * so;
    point->y = cl * co;
    point->z = sl;
}

lensGridPoint* lensGrid_pointDirection(lensGridPoint* point, int column, int row)
{
    lensGrid_normalise(point, column, row);
    lensGrid_toAngles(point);
    lensGrid_toDirection(point);
    return point;
}

void lensGrid_rotate(float a, float b, float c, float angle, float v[3])
{
    const float cs = static_cast<float>(cos(static_cast<double>(angle)));
    const float sn = static_cast<float>(sin(static_cast<double>(angle)));
    const float m = 1.0f - cs;
    // v is overwritten one component at a time, so all three sums need these copies. Axis (0, 0,
    // 1) and angle pi/2 turn (1, 0, 0) into (0, -1, 0).
    const float x = v[0], y = v[1], z = v[2];
    v[0] = (m * a * a + cs) * x + (m * a * b + c * sn) * y + (m * c * a - b * sn) * z;
    v[1] = (m * a * b - c * sn) * x + (m * b * b + cs) * y + (m * b * c + a * sn) * z;
    v[2] = (m * c * a + b * sn) * x + (m * b * c - a * sn) * y + (m * c * c + cs) * z;
}

void lensGrid_setRows(lensGridPoint* point, int rows)
{
    point->rows = rows;
}

void lensGrid_setSize(lensGridPoint* point, int columns, int rows)
{
    point->columns = columns;
    point->rows = rows;
}

}  // extern "C"
