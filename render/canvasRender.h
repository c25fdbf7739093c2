// The canvas drawer: RGBA bitmaps on quads (optionally turned about the
// quad's centre) and colour-filled quads, in normalised device coordinates.
// Corners come as four (x, y) pairs: left-top, left-bottom, right-top,
// right-bottom. GL thread only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { CANVAS_TEXTURE_CACHE_SIZE = 10 };

typedef struct canvasTextureEntry {
    uint32_t texture;
    int32_t width, height;
} canvasTextureEntry;

typedef struct canvasRender {
    uint32_t program;
    int32_t positionLocation, texCoordLocation;
    int32_t colorLocation, samplerLocation, isDrawBitmapLocation, mvpLocation, alphaLocation;
    int32_t precision;
    canvasTextureEntry textureCache[CANVAS_TEXTURE_CACHE_SIZE];
    int32_t textureCount;
    float mvp[16];
    int32_t nextReuse;  // slot an unseen size takes once the cache is full
} canvasRender;

canvasRender* canvasRender_create(int precision);
bool canvasRender_setup(canvasRender* canvas);
// Deletes the cached textures and the program, then frees the canvas. NULL ignored.
void canvasRender_free(canvasRender* canvas);
void canvasRender_drawBitmap(canvasRender* canvas, const float corners[8], float centreX, float centreY,
                             float rotXDeg, float rotYDeg, float rotZDeg, const uint8_t* rgba, int width,
                             int height);
void canvasRender_drawRect(canvasRender* canvas, const float corners[8], const float rgba[4]);
// Fills the viewport with a texture.
void canvasRender_drawTexture(canvasRender* canvas, uint32_t texture, float alpha);

#ifdef __cplusplus
}
#endif
