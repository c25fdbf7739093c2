/*
 * Answers questions about device models from one constant table: a lookup by number, kind or text
 * prefix returns a pointer to a static row, or NULL. Callers hand that row to lensModel_read,
 * which runs its parser, or to lensModel_projectLens, which passes its turn, fov and offset
 * choices to the lens projection. Searches run from the top and stop at the first match, so row
 * order matters where rows share a prefix. A second small table translates between kinds and
 * export layout codes.
 */
#include "lens/lensModels.h"

#include <cstdio>
#include <cstring>

#include "lens/lensCodes.h"

namespace {

// Device models 0, 1, 11, 2000, 2002, 2005, 4001 and 4003: the one table.
// A new device model is one row here (and, for a new kind of picture, one
// row in the render library's model table).
const lensModel kModels[] = {
    {MODEL_DEVICE_SPHERE, LENS_MODEL_EQUIRECT, true, "equirectangular", "", "", 0, nullptr,
     PANO_SOURCE_LAYOUT_SPHERE, 0, PANO_LENS_TURN_ANGLES, false, false, 1},
    {MODEL_DEVICE_SPHERE_FISHEYE_ALT, LENS_MODEL_FISHEYE, false, "one fisheye lens", "5_", "", 10,
     calibText_readFisheye, PANO_SOURCE_LAYOUT_SPHERE, 1, PANO_LENS_TURN_FISHEYE, false, false, 1},
    {MODEL_DEVICE_SPHERE_FISHEYE, LENS_MODEL_FISHEYE, true, "one fisheye lens", "5_", "5_", 10,
     calibText_readFisheye, PANO_SOURCE_LAYOUT_SPHERE, 1, PANO_LENS_TURN_FISHEYE, false, false, 1},
    {MODEL_DEVICE_SPHERE_DUAL_ALT, LENS_MODEL_DUAL, false, "two lenses", "2_ 3_ 4_ 6_", "", 19, calibText_readDual,
     PANO_SOURCE_LAYOUT_SPHERE, 2, PANO_LENS_TURN_ANGLES, false, false, 1},
    // Of the two-lens forms only the one with polynomials names its camera.
    {MODEL_DEVICE_SPHERE_DUAL, LENS_MODEL_DUAL, true, "two lenses", "2_ 3_ 4_ 6_", "6_", 19, calibText_readDual,
     PANO_SOURCE_LAYOUT_SPHERE, 2, PANO_LENS_TURN_ANGLES, false, false, 1},
    {MODEL_DEVICE_SPHERE_Tesk3D, LENS_MODEL_STEREO, true, "stereo pair", "", "", 0, nullptr,
     PANO_SOURCE_LAYOUT_SPHERE, 0, PANO_LENS_TURN_ANGLES, false, false, 1},
    {MODEL_DEVICE_SPHERE_KAVO_Q6, LENS_MODEL_QUAD, true, "four lenses", "q6_", "", 69, calibText_readQ6,
     PANO_SOURCE_LAYOUT_SPHERE, 4, PANO_LENS_TURN_ANGLES, true, true, 4},
    {MODEL_DEVICE_SPHERE_KAVO_Q6_ALT, LENS_MODEL_QUAD, false, "four lenses", "q6_", "", 69, calibText_readQ6Alt,
     PANO_SOURCE_LAYOUT_SPHERE, 4, PANO_LENS_TURN_ANGLES, true, true, 4},
};

// Derived from the table, so lensModel_count and the bounds test in lensModel_at follow a new row
// by themselves.
const int kModelCount = static_cast<int>(sizeof(kModels) / sizeof(kModels[0]));

// True when text starts with one of the space-separated prefixes of forms.
bool hasFormPrefix(const char* text, const char* forms)
{
    // Each pass tests one prefix, then skips it and the spaces behind it. An empty list ends at
    // once with false. The comparison starts at the first character of text, so "q6_" does not
    // match the form "6_".
    for (const char* form = forms; *form;) {
        const size_t length = std::strcspn(form, " ");
        if (length > 0 && std::strncmp(text, form, length) == 0) {
            return true;
        }
        form += length;
        form += std::strspn(form, " ");
    }
    return false;
}

// The export's layout code of each kind it stitches.
const struct {
    lensModelKind kind;
    int32_t code;
} kLayoutCodes[] = {
    {LENS_MODEL_FISHEYE, LENS_LAYOUT_CODE_ONE_LENS},
    {LENS_MODEL_DUAL, LENS_LAYOUT_CODE_TWO_LENSES},
    {LENS_MODEL_QUAD, LENS_LAYOUT_CODE_FOUR_LENSES},
    {LENS_MODEL_EQUIRECT, LENS_LAYOUT_CODE_NONE},
};

// The first row whose prefix list (forms or picks) holds text's prefix.
const lensModel* firstWithPrefix(const char* text, const char* lensModel::*prefixes)
{
    if (!text) {
        return nullptr;
    }
    // The member pointer chooses the column to search. For a "5_" text, forms finds the
    // MODEL_DEVICE_SPHERE_FISHEYE_ALT row, which stands before the primary one, while picks finds
    // MODEL_DEVICE_SPHERE_FISHEYE. After a search by forms, rely on the row's kind rather than its
    // deviceModel.
    for (const lensModel& m : kModels) {
        if (hasFormPrefix(text, m.*prefixes)) {
            return &m;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

const lensModel* lensModel_find(int32_t deviceModel)
{
    for (const lensModel& m : kModels) {
        if (m.deviceModel == deviceModel) {
            return &m;
        }
    }
    return nullptr;
}

const lensModel* lensModel_ofKind(lensModelKind kind)
{
    for (const lensModel& m : kModels) {
        // The primary flag decides between rows of one kind, so a kind needs exactly one primary
        // row: without one the result is NULL, and with two the earlier would win.
        if (m.kind == kind && m.primary) {
            return &m;
        }
    }
    return nullptr;
}

const lensModel* lensModel_ofText(const char* text)
{
    return firstWithPrefix(text, &lensModel::forms);
}

const lensModel* lensModel_ofTypeNumber(int32_t type)
{
    char prefix[16];
    // Type 6 becomes "6_" and finds a two-lens row; no number can reach the four-lens "q6_". The
    // longest value, -2147483648, takes 13 bytes with the underscore and the terminator.
    snprintf(prefix, sizeof prefix, "%d_", static_cast<int>(type));
    return lensModel_ofText(prefix);
}

const lensModel* lensModel_pickedByText(const char* text)
{
    return firstWithPrefix(text, &lensModel::picks);
}

int32_t lensModelKind_layoutCode(lensModelKind kind)
{
    for (const auto& row : kLayoutCodes) {
        if (row.kind == kind) {
            return row.code;
        }
    }
    // LENS_MODEL_STEREO has no row and ends up here, so lensModelKind_ofLayoutCode can never give
    // it back.
    return LENS_LAYOUT_CODE_NONE;
}

bool lensModelKind_ofLayoutCode(int32_t code, lensModelKind* kind)
{
    for (const auto& row : kLayoutCodes) {
        if (row.code == code) {
            *kind = row.kind;
            return true;
        }
    }
    return false;
}

int lensModel_count(void)
{
    return kModelCount;
}

const lensModel* lensModel_at(int index)
{
    return index >= 0 && index < kModelCount ? &kModels[index] : nullptr;
}

bool lensModel_read(const lensModel* model, const char* text, panoCalibration* cal, char* reason, size_t reasonSize)
{
    if (!model) {
        if (reason && reasonSize > 0) {
            snprintf(reason, reasonSize, "unknown device model");
        }
        return false;
    }
    // A row without a parser accepts any text, even NULL, and leaves cal and reason as they were.
    if (!model->read) {
        return true;
    }
    return model->read(text, cal, reason, reasonSize);
}

bool lensModelKind_usableText(lensModelKind kind, const char* text, char* reason, size_t reasonSize)
{
    const lensModel* model = lensModel_ofKind(kind);
    if (!model) {
        if (reason && reasonSize > 0) {
            snprintf(reason, reasonSize, "no lens form %d", static_cast<int>(kind));
        }
        return false;
    }
    // The four-lens form measures its circles against the picture, which a
    // reader of the text alone does not know: any picture size will do to
    // find a refused number.
    panoCalibration scratch{};
    // Half of 2 is 1, the smallest quadrant readQuad accepts. Left at 0, the size would make
    // splitQuadText refuse every four-lens text.
    scratch.textureWidth = 2;
    scratch.textureHeight = 2;
    return lensModel_read(model, text, &scratch, reason, reasonSize);
}

bool lensModel_projectLens(const lensModel* model, const panoCalibration* cal, const panoLens* lens,
                           const float direction[3], float out[2])
{
    if (!model || !lens) {
        out[0] = out[1] = 0.0f;
        return false;
    }
    // The four-lens rows carry a fov per lens, the others share lensFov. A NULL cal gives 0 here
    // and is then refused by panoLens_projectToTexture, which also sets out to 0, 0.
    const float fov = model->ownFov ? lens->fov : (cal ? cal->lensFov : 0.0f);
    return panoLens_projectToTexture(cal, lens, model->turn, fov, model->addOffset, direction, out);
}

}  // extern "C"
