// Lens calibration texts come from media files: every parser must take
// any text without reading or writing out of bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/Logger.h"
#include "lens/calibText.h"
#include "lens/lensGrid.h"
#include "lens/lensModels.h"
#include "lens/panoCalibration.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::setLevel(LOG_LEVEL_FATAL);  // rejections would flood the output
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // Byte 0 picks a texture size (including 0 and odd sizes), the rest is the text.
    static const int32_t sizes[] = {0, 1, 2, 3, 640, 1001, 3840, 2147483647};
    const int32_t texW = sizes[data[0] & 7];
    const int32_t texH = sizes[(data[0] >> 3) & 7];
    char text[2000];
    const size_t len = size - 1 < sizeof(text) - 1 ? size - 1 : sizeof(text) - 1;
    memcpy(text, data + 1, len);
    text[len] = '\0';

    for (int row = 0; row < lensModel_count(); ++row) {
        const lensModel* model = lensModel_at(row);
        panoCalibration cal;
        memset(&cal, 0, sizeof(cal));
        cal.textureWidth = texW;
        cal.textureHeight = texH;
        if (!model->read || !lensModel_read(model, text, &cal, nullptr, 0)) {
            continue;
        }
        // An accepted calibration must project without trouble.
        lensGridPoint p;
        memset(&p, 0, sizeof(p));
        lensGrid_setSize(&p, 160, 80);
        for (int gridRow = 0; gridRow <= 80; gridRow += 40) {
            lensGrid_pointDirection(&p, 80, gridRow);
            const float d[3] = {p.x, p.y, p.z};
            float out[2];
            for (int k = 0; k < 4; ++k) {
                lensModel_projectLens(model, &cal, &cal.lenses[k], d, out);
            }
        }
    }

    // The logging parser the tests and tools call directly.
    panoCalibration logged;
    memset(&logged, 0, sizeof(logged));
    (void)calibText_parseDual(text, &logged);

    // The splitter with small tables and other delimiter sets.
    char* tokens[8];
    for (int capacity : {1, 3, 8}) {
        const int n = calibText_split(text, tokens, capacity, capacity == 3 ? " /" : "_");
        if (n > capacity) {
            abort();
        }
        calibText_freeTokens(tokens, n);
    }
    (void)calibText_skipPrefix(text, lensModel_ofKind(LENS_MODEL_QUAD)->forms);
    return 0;
}
