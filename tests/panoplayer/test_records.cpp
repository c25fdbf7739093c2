// Play request records, the option keys the engine reads, and the plugin base.
#include "panoplayer/Plugin.h"

#include <gtest/gtest.h>

using namespace KavoPanoPlayer;

namespace {

// Checks plain values only: no media, GL context or decoder is involved. The request records are
// tested for their defaults and for copies that share nothing. The option list is then put through
// the lookup functions row by row, and BarePlugin supplies the overrides so that the plugin base
// can be tested on its own.
PluginOption opt(const char* key, const char* value, int category) { return PluginOption(key, value, category); }

TEST(Records, DefaultRequest)
{
    PanoPlayerOption o;
    const PluginParams& p = o.pluginParams;
    EXPECT_EQ(p.pluginType, 2);
    EXPECT_TRUE(p.sources.empty());
    EXPECT_EQ(p.deviceModel, 0);
    EXPECT_TRUE(p.calibration.empty());
    // One expectation covers six flags, so a failure does not say which of them is set.
    EXPECT_FALSE(p.flipInput || p.swapRedBlue || p.lensFlip || p.lensFlipAxis || p.noFade || p.offscreenOutput);
    const ViewParams& v = o.viewParams;
    // want and got are matched by position alone. The ranges are not listed alike: the pers and
    // curved fields run value, min, max, while planet, fisheye and zoom run value, max, min. Index
    // 14, for example, is planetFovMax with 150.
    const float want[] = {0, -180, 180, 0, -90, 90, 0, 65, 40, 90, 45, 20, 120, 125, 150, 45, 125, 130, 45, 1, 3, 0.8f, 0, 90};
    const float got[] = {v.yaw,        v.yawMin,       v.yawMax,       v.pitch,      v.pitchMin,    v.pitchMax,
                         v.fov,        v.persFov,      v.persFovMin,   v.persFovMax, v.curvedFov,   v.curvedFovMin,
                         v.curvedFovMax, v.planetFov,  v.planetFovMax, v.planetFovMin, v.fisheyeFov, v.fisheyeFovMax,
                         v.fisheyeFovMin, v.zoom,      v.zoomMax,      v.zoomMin,    v.eyeYawOffset, v.vrFovMax};
    // The bound comes from want, so a value added there needs its field at the same place in got,
    // or the loop reads past the end of got.
    for (size_t i = 0; i < sizeof(want) / sizeof(want[0]); ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_FALSE(v.fovUnlimited);

    PluginOption empty;
    EXPECT_TRUE(empty.key.empty() && empty.value.empty());
    EXPECT_EQ(empty.category, 0);
    EXPECT_EQ(empty.reserved, 0);
}

TEST(Records, CopiesAreIndependent)
{
    PanoPlayerOption a;
    a.pluginParams.sources = {"/a.mp4"};
    a.pluginParams.calibration = "6_1_2";
    a.pluginParams.externalTextures[3] = 7;
    a.viewParams.viewMode = 7;
    PanoPlayerOption b(a);
    // One element is changed in place and another appended, so storage shared with a would show up
    // either way.
    b.pluginParams.sources[0] = "/b.mp4";
    b.pluginParams.sources.push_back("/c.mp4");
    b.pluginParams.calibration = "5_1";
    EXPECT_EQ(a.pluginParams.sources, std::vector<std::string>{"/a.mp4"});
    EXPECT_EQ(a.pluginParams.calibration, "6_1_2");
    EXPECT_EQ(b.pluginParams.externalTextures[3], 7u);
    EXPECT_EQ(b.viewParams.viewMode, 7);
    PanoPlayerOption c;
    // Assignment is a separate path from the copy constructor used for b, so it gets its own
    // check.
    c = b;
    c.pluginParams.calibration.clear();
    EXPECT_EQ(b.pluginParams.calibration, "5_1");

    PluginMediaInfo m;
    m.width = 4000;
    m.calibration = "5_x";
    PluginMediaInfo n;
    n = m;
    n.calibration += "y";
    EXPECT_EQ(m.calibration, "5_x");
    EXPECT_EQ(n.width, 4000);
}

// One table over every rule the engine applies to the option list.
TEST(Records, OptionTable)
{
    // The last two fields are the results of optionBlockFrame with a fallback of false and of
    // true.
    struct Row {
        const char* what;
        std::vector<PluginOption> options;
        std::string decoder;
        bool preserve;
        bool blockFromFalse, blockFromTrue;
    };
    // A row where no option applies expects "cuda", true, and the fallback handed back unchanged
    // (false, true). The decoder key counts in category 0, the other two keys in category 2; the
    // same key elsewhere must change nothing.
    const Row rows[] = {
        {"empty list", {}, "cuda", true, false, true},
        {"qsv decoder", {opt("kavo_hw_decoder", "qsv", 0)}, "qsv", true, false, true},
        {"decoder in player category is not a choice", {opt("kavo_hw_decoder", "soft", 2)}, "cuda", true, false, true},
        {"last decoder wins", {opt("kavo_hw_decoder", "soft", 0), opt("kavo_hw_decoder", "vda", 0)}, "vda", true, false,
         true},
        {"preserve false", {opt("kavo_is_preserve_last_frame", "false", 2)}, "cuda", false, false, true},
        {"preserve TRUE is false", {opt("kavo_is_preserve_last_frame", "TRUE", 2)}, "cuda", false, false, true},
        {"preserve true", {opt("kavo_is_preserve_last_frame", "true", 2)}, "cuda", true, false, true},
        {"preserve in codec category ignored", {opt("kavo_is_preserve_last_frame", "false", 0)}, "cuda", true, false,
         true},
        {"last preserve wins",
         {opt("kavo_is_preserve_last_frame", "false", 2), opt("kavo_is_preserve_last_frame", "true", 2)}, "cuda", true,
         false, true},
        {"block true", {opt("kavo_block_frame", "true", 2)}, "cuda", true, true, true},
        {"block other text", {opt("kavo_block_frame", "yes", 2)}, "cuda", true, false, false},
        {"block in format category ignored", {opt("kavo_block_frame", "true", 3)}, "cuda", true, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(optionDecoderKind(r.options), r.decoder);
        EXPECT_EQ(optionPreserveLastFrame(r.options), r.preserve);
        EXPECT_EQ(optionBlockFrame(r.options, false), r.blockFromFalse);
        // The second fallback tells an absent option from one with other text: both give false
        // from false, but from true the absent one gives true and "yes" gives false.
        EXPECT_EQ(optionBlockFrame(r.options, true), r.blockFromTrue);
    }

    // Each pair is the option's category and the core's category for it. Values outside 0 to 3,
    // here 4, 7 and -1, get 2, the same as category 0.
    const int categories[][2] = {{0, 2}, {1, 3}, {2, 4}, {3, 1}, {4, 2}, {7, 2}, {-1, 2}};
    for (const auto& c : categories)
        EXPECT_EQ(coreOptionCategory(c[0]), c[1]) << "category " << c[0];

    // Key and category decide together: the decoder key is held back from the core in category 0,
    // where it is a decoder choice, and passed on in category 2, where it is not.
    EXPECT_FALSE(optionGoesToCore(opt("kavo_hw_decoder", "qsv", 0)));
    EXPECT_TRUE(optionGoesToCore(opt("kavo_hw_decoder", "qsv", 2)));
    EXPECT_TRUE(optionGoesToCore(opt("rtsp_transport", "udp", 3)));
}

TEST(Records, StatusNames)
{
    EXPECT_STREQ(panoPluginStatusName(PanoPluginStatus_PREPARED), "PanoPluginStatus_PREPARED");
    EXPECT_STREQ(panoPluginStatusName(PanoPluginStatus_HW_TO_AVCODEC), "PanoPluginStatus_HW_TO_AVCODEC");
    EXPECT_STREQ(panoPluginStatusName(PanoPluginStatus_ERROR), "PanoPluginStatus_ERROR");
    // An unknown status gives an empty string rather than null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(panoPluginStatusName(7), "");
}

// The smallest plugin the tests can create. Its prepare only stores the request through setOption,
// which is what getOption is checked against below.
class BarePlugin : public Plugin {
public:
    void prepare(PanoPlayerOption o) override { setOption(o); }
    std::vector<PluginMediaInfo> getMediaInfo() override { return {}; }
    std::string getName() override { return "bare"; }
};

TEST(PluginBase, AccessorsAndCopies)
{
    BarePlugin p;
    EXPECT_EQ(p.getMaxTextureSize(), 0);
    EXPECT_EQ(p.getListener(), nullptr);
    p.setOptions({opt("a", "1", 2)});
    std::vector<PluginOption> copy = p.getOptions();
    // Neither the edit nor the append may reach the plugin, which must still hold one option with
    // the value "1".
    copy[0].value = "2";
    copy.push_back(opt("b", "", 0));
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(p.getOptions().size(), 1u);
    EXPECT_EQ(p.getOptions()[0].value, "1");

    PanoPlayerOption req;
    req.pluginParams.sources = {"x.jpg"};
    p.prepare(req);
    // The caller's request changes after prepare, and the plugin must still hold "x.jpg".
    req.pluginParams.sources[0] = "y.jpg";
    EXPECT_EQ(p.getOption()->pluginParams.sources[0], "x.jpg");

    // The reference hooks are empty in the base: any frames are accepted.
    PluginFrame f{};
    p.refPluginFrames(&f, 1);
    // A null array with a count of 6 passes only if the base never reads the frames.
    p.unRefPluginFrames(nullptr, 6);
    p.uploadTexture(0);
    p.release();
}

}  // namespace
