// Points of the lens grid (161 x 81 points over longitude and latitude)
// as unit directions, and turning vectors about an axis. GL-free.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lensGridPoint {
    float x, y, z;          // unit direction
    int32_t columns, rows;  // grid size; the models use 160 x 80
    float longitude, latitude;  // radians
    float u, v;             // point mapped to [-1, 1]
} lensGridPoint;

// Fills u, v, longitude, latitude, x, y, z for (column, row); returns point.
lensGridPoint* lensGrid_pointDirection(lensGridPoint* point, int column, int row);
// The three steps of lensGrid_pointDirection.
void lensGrid_normalise(lensGridPoint* point, int column, int row);
void lensGrid_toAngles(lensGridPoint* point);
void lensGrid_toDirection(lensGridPoint* point);

// Turns v by -angle (radians) about axis (right-hand rule); the axis is
// used as given (callers pass unit axes).
void lensGrid_rotate(float ax, float ay, float az, float angle, float v[3]);

void lensGrid_setRows(lensGridPoint* point, int rows);
void lensGrid_setSize(lensGridPoint* point, int columns, int rows);

#ifdef __cplusplus
}
#endif
