// The lens models' parsers over the render model record.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "render/models/modelCalibration.h"
#include "render/models/modelTable.h"

namespace {

// The record is allocated with calloc, so it must be released with free and not with the default
// delete.
struct ModelFree {
    void operator()(panoRenderModel* m) const { free(m); }
};
using ModelPtr = std::unique_ptr<panoRenderModel, ModelFree>;

// The parse step of the model's row in the model table; true for models
// that read no calibration.
bool parseByTable(panoRenderModel* m)
{
    if (!m) {
        return false;
    }
    // Only the device model and the layout are filled in for the lookup; the other fields stay
    // zero.
    panoRenderSource source = {};
    source.deviceModel = m->deviceModel;
    source.sourceLayout = PANO_SOURCE_LAYOUT_SPHERE;
    const panoModelOps* ops = panoModelOps_forSource(&source);
    // A missing row fails, but a row without a parse step succeeds. The text itself travels inside
    // the record.
    return ops && (!ops->parse || ops->parse(m, nullptr, 0));
}

// calloc zeroes the record, so copying at most size - 1 characters leaves a terminating NUL.
// Longer text is cut off silently.
ModelPtr model(int device, const char* text, int texW = 0, int texH = 0)
{
    ModelPtr m(static_cast<panoRenderModel*>(calloc(1, sizeof(panoRenderModel))));
    m->deviceModel = device;
    m->textureWidth = texW;
    m->textureHeight = texH;
    m->program = 77;  // fields outside the lens block must survive
    strncpy(m->calibration, text, sizeof(m->calibration) - 1);
    return m;
}

}  // namespace

TEST(ModelCalibration, ReadsIntoTheRecord)
{
    ModelPtr m = model(11, "5_960_1000_980_1920_1080_190_0.1_0.2_0.3");
    ASSERT_TRUE(parseByTable(m.get()));
    EXPECT_EQ(5, m->lensType);
    EXPECT_EQ(960, m->lenses[0].radius);
    EXPECT_EQ(1080, m->calibHeight);
    EXPECT_FLOAT_EQ(190.0f, m->lensFov);
    EXPECT_FLOAT_EQ(0.3f, m->lenses[0].k3);
    EXPECT_EQ(77u, m->program);

    ModelPtr d = model(2000, "3_900_960_950_0_0_0_905_2880_955_180_0_0_3840_1920_1_2_195_190");
    // Calls the parser directly, so this case does not depend on the table row for the device.
    ASSERT_TRUE(modelSphereDual_parseCalibration(d.get()));
    EXPECT_EQ(2880, d->lenses[1].centerX);
    EXPECT_FLOAT_EQ(190.0f, d->blendFov);

    // The first four-lens layout rewrites the texture size too.
    std::string q = "q6_1000_800";
    for (int k = 0; k < 4; ++k) q += "_100_60_600_600_0_0_0_200_0_0_0_0_0_0_0_0_0";
    ModelPtr f = model(4001, q.c_str(), 2001, 1600);
    ASSERT_TRUE(parseByTable(f.get()));
    EXPECT_EQ(2000, f->textureWidth);
    // Lens 3 sits in the second column and row: the 1000 x 800 tile size, plus the 100, 60 offset,
    // plus half of 600, giving 1400 and 1160.
    EXPECT_EQ(1000 + 100 + 300, f->lenses[3].centerX);
    EXPECT_EQ(800 + 60 + 300, f->lenses[3].centerY);
    ModelPtr g = model(4003, q.c_str(), 640, 480);
    ASSERT_TRUE(modelSphereq6_parseCalibrationAlt(g.get()));
    // The alternative parser leaves the texture size alone and reports the full width, 2 * 1000,
    // in calibWidth.
    EXPECT_EQ(640, g->textureWidth);
    EXPECT_EQ(2000, g->calibWidth);
}

TEST(ModelCalibration, RejectedTextLeavesTheRecord)
{
    for (int device : {1, 2002, 4001, 4003}) {
        SCOPED_TRACE(device);
        ModelPtr m = model(device, "6_1_2_3", 100, 100);
        // Non-zero values, so that a parser clearing the lens block before it fails is caught too.
        m->lenses[0].radius = 12;
        m->lensFov = 33.0f;
        panoRenderModel before;
        memcpy(&before, m.get(), sizeof(before));
        EXPECT_FALSE(parseByTable(m.get()));
        // Compares the whole record, calibration text included, so a parser may not split the text
        // in place either.
        EXPECT_EQ(0, memcmp(&before, m.get(), sizeof(before)));
    }
    // Models without calibration have nothing to reject.
    ModelPtr plain = model(0, "");
    EXPECT_TRUE(parseByTable(plain.get()));
    EXPECT_FALSE(parseByTable(nullptr));
}

TEST(ModelCalibration, UnterminatedTextIsNotOverread)
{
    ModelPtr m = model(11, "");
    memset(m->calibration, '5', sizeof(m->calibration));  // no terminating NUL
    // Makes the first field a plain 5, so parsing gets going before it meets a digit run that
    // reaches the end of the array.
    m->calibration[1] = '_';
    EXPECT_FALSE(parseByTable(m.get()));
}
