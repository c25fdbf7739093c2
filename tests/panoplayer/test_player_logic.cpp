// Player logic without GL: device-model choice, starting field of view,
// gesture maths, the Qt player's plugin factory and the pixel plugin.
#include "panoplayer/GestureState.h"
#include "panoplayer/PixelPlugin.h"
#include "panoplayer/QtPanoPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace KavoPanoPlayer;

namespace {

// A requested model other than -1 is returned as it stands, even 0. With -1, plugin types 1 and 2
// choose from the text first and from the picture size second, while types 0 and 3 leave the
// answer at -1.
TEST(RenderSetup, DeviceModelChoice)
{
    struct Row {
        int requested, pluginType;
        const char* text;
        int w, h, want;
    };
    // The text beats the size: "5_1_2_3" gives 11 although a 3840x3840 picture alone gives 2005.
    // "4_1_2" chooses nothing, so the square size decides and 2005 comes back. The shape test is
    // on pixels: 3850 against 3840 differs by 10 and still counts as square, 3851 differs by 11
    // and falls to 0.
    const Row rows[] = {
        {-1, 1, "", 4000, 2000, 0},
        {-1, 1, "", 3840, 3840, 2005},
        {-1, 1, "", 3840, 960, 2005},
        {-1, 1, "", 3850, 3840, 2005},  // within 10 pixels
        {-1, 1, "", 3851, 3840, 0},
        {-1, 2, "5_1_2_3", 3840, 3840, 11},
        {-1, 1, "6_0.5_1", 4000, 2000, 2002},
        {-1, 1, "q6_1", 4000, 2000, 0},
        {-1, 1, "2_1_2", 4000, 2000, 0},  // the two-lens forms without polynomials choose nothing
        {-1, 1, "4_1_2", 3840, 3840, 2005},
        {-1, 0, "6_1", 4000, 2000, -1},
        {-1, 3, "5_1", 3840, 3840, -1},
        {2002, 1, "5_1", 4000, 2000, 2002},
        {0, 2, "6_1", 3840, 3840, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(chooseDeviceModel(r.requested, r.pluginType, r.text, r.w, r.h), r.want)
            << r.requested << " " << r.pluginType << " '" << r.text << "' " << r.w << "x" << r.h;
}

// Every view mode has its own default angle and the four values differ, so a mix-up between fields
// shows. Modes 2, 7 and 8 take the fisheye, planet and curved angle; the other modes listed, 5, 6
// and 9 among them, fall back to the perspective one.
TEST(RenderSetup, InitialFieldOfViewPerViewMode)
{
    ViewParams v;
    v.persFov = 61;
    v.curvedFov = 44;
    v.planetFov = 126;
    v.fisheyeFov = 127;
    const int modes[][2] = {{1, 61}, {2, 127}, {7, 126}, {8, 44}, {5, 61}, {6, 61}, {9, 61}};
    for (const auto& m : modes) {
        v.viewMode = m[0];
        EXPECT_FLOAT_EQ(initialFieldOfView(v), float(m[1])) << "mode " << m[0];
    }
    // An explicit fov wins over the mode's default: mode 7 alone would give 126.
    v.fov = 80;
    v.viewMode = 7;
    EXPECT_FLOAT_EQ(initialFieldOfView(v), 80);
}

// ---- Gestures ----

struct Gestures {
    GestureState g;
    int64_t clock = 5000;
    panoRenderViewState view{};
    // Outputs of the latest frame: the zoom target and the two fling values that apply writes.
    float pinch = 0, yaw = 0, pitch = 0;
    Gestures()
    {
        // The clock lambda holds this, so a Gestures object must stay where it was built; a copy
        // would still read the time of the first one.
        g.setClock([this] { return clock; });
        view.fov = 65;
        view.zoom = 1;
    }
    void frame(bool flat = false)
    {
        // Cleared before each call, so a non-zero value afterwards was written by this very frame.
        // The view is not cleared: turns add up in it from frame to frame.
        pinch = yaw = pitch = 0;
        g.apply(&view, flat, &pinch, &yaw, &pitch);
    }
};

TEST(Gestures, DragTurnsByTheGestureConstants)
{
    struct Row {
        int dx, dy;
        float yaw, pitch;  // radians after one frame
    };
    const Row rows[] = {
        {100, 0, 0.2f, 0},        // a drag right turns yaw up
        {-100, 0, -0.2f, 0},
        {0, 100, 0, 0.1f},
        {2000, 0, 3.0f, 0},       // clamped to 3 radians
        {0, -5000, 0, -3.0f},     // clamped to 3, then pitch kept within -pi
        {4000, 0, 3.0f, 0},
    };
    for (const Row& r : rows) {
        Gestures s;
        s.g.press(300, 300, true, 1000);
        s.g.move(300 + r.dx, 300 + r.dy, true);
        s.frame();
        EXPECT_NEAR(s.view.yaw, r.yaw, 1e-6) << r.dx;
        EXPECT_NEAR(s.view.pitch, r.pitch, 1e-6) << r.dy;
        EXPECT_TRUE(s.view.touching);
        // No move came in between, so this frame must add nothing and must clear the touching
        // flag.
        s.frame();  // handed over once only
        EXPECT_NEAR(s.view.yaw, r.yaw, 1e-6);
        EXPECT_FALSE(s.view.touching);
    }
}

// A fling is worked out on release from the distance dragged and the time since the press,
// separately for each axis. When the logarithm that weighs distance against time is negative, the
// drag was too slow and the fling is 0.
TEST(Gestures, FlingNeedsAFastDrag)
{
    struct Row {
        int dx, dy;
        int64_t ms;
        float flingYaw, flingPitch;
    };
    // For 150 px in 100 ms: log10(1500) is about 3.18, and 22500 / 100000 * 5 = 1.125 has a
    // logarithm of about 0.051, together about 0.16. At 1000 ms the second logarithm is negative.
    // Squaring loses the direction, so the sign is put back at the end.
    auto yawFling = [](double dx, double t) {
        return float(std::log10(std::fabs(dx) * 10) * std::log10(dx * dx / std::pow(t, 2.5) * 5)) * (dx < 0 ? -1 : 1);
    };
    auto pitchFling = [](double dy, double t) {
        return float(0.5 * std::log10(std::fabs(dy) * 8) * std::log10((dy / t) * (dy / t))) * (dy < 0 ? -1 : 1);
    };
    const Row rows[] = {
        {150, 0, 100, yawFling(150, 100), 0},  // about 0.16 rad
        {150, 0, 1000, 0, 0},                  // too slow
        {-150, 0, 100, yawFling(-150, 100), 0},
        {0, 300, 100, 0, pitchFling(300, 100)},
        {300, 300, 50, yawFling(300, 50), pitchFling(300, 50)},
        {150, 0, 0, yawFling(150, 1), 0},  // 0 ms counts as 1
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.dx << "," << r.dy << " in " << r.ms << " ms");
        Gestures s;
        s.g.press(300, 300, true, 1000);
        s.g.move(300 + r.dx, 300 + r.dy, true);
        // Only the fake clock moves between press and release, which makes the drag time exact.
        s.clock += r.ms;
        s.g.release();
        EXPECT_FLOAT_EQ(s.g.flingYaw, r.flingYaw);
        EXPECT_FLOAT_EQ(s.g.flingPitch, r.flingPitch);
        s.frame();
        EXPECT_FLOAT_EQ(s.yaw, r.flingYaw);
        EXPECT_FLOAT_EQ(s.pitch, r.flingPitch);
        EXPECT_FLOAT_EQ(s.view.yaw, 0);  // the move itself was dropped by the release
    }
    // The expected values come from the same formula as the table, so this checks one of them
    // against a number worked out by hand.
    EXPECT_NEAR(yawFling(150, 100), 0.16, 0.01);

    // A distance of zero would put log10(0), minus infinity, into the formula; the result has to
    // be a plain 0.
    Gestures still;  // a release without a move
    still.g.press(10, 10, true, 1000);
    still.clock += 20;
    still.g.release();
    still.frame();
    EXPECT_EQ(still.yaw, 0);
    EXPECT_EQ(still.pitch, 0);
}

// A press at the window's edge makes the moves after it count for nothing, but only until the
// release; the next press inside the window drags as usual.
TEST(Gestures, EdgePressEndsWithItsRelease)
{
    Gestures s;
    s.g.press(997, 300, true, 1000);  // within 5 px of the right edge
    s.g.move(900, 300, true);
    s.frame();
    EXPECT_EQ(s.view.yaw, 0);
    s.g.release();
    s.g.press(500, 300, true, 1000);
    s.g.move(600, 300, true);
    s.frame();
    EXPECT_NEAR(s.view.yaw, 0.2f, 1e-6);
    // Other buttons held: no drag.
    Gestures r;
    r.g.press(500, 300, false, 1000);
    r.g.move(600, 300, false);
    r.frame();
    EXPECT_EQ(r.view.yaw, 0);
}

// Deltas that come close together add up to a burst, and the target is fov minus 15 degrees per
// notch times a factor: 0.5 for one notch (7.5), 0.7 for two (2 * 15 * 0.7 = 21). A delta of 40 is
// a third of a notch and gives 2.5. A gap of 200 ms starts a new burst, one of 100 ms does not.
TEST(Gestures, WheelBursts)
{
    struct Step {
        int64_t at;  // ms after the start
        int delta;
        float pinch;  // target field of view, fov 65
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
    };
    // Kept as a float and widened later, so the expected values carry the same rounding as a float
    // constant.
    const float f7 = 0.7f;
    const Row rows[] = {
        {"one notch in", {{0, 120, 65 - 7.5f}}},
        {"one notch out", {{0, -120, 65 + 7.5f}}},
        {"two notches 100 ms apart", {{0, 120, 65 - 7.5f}, {100, 120, float(65 - 2 * 15 * double(f7))}}},
        {"notches 200 ms apart restart", {{0, 120, 65 - 7.5f}, {200, 120, 65 - 7.5f}, {400, 120, 65 - 7.5f}}},
        {"one event of 240", {{0, 240, float(65 - 2 * 15 * double(f7))}}},
        {"small delta", {{0, 40, 65 - 2.5f}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Gestures s;
        const int64_t start = s.clock;
        for (const Step& st : r.steps) {
            s.clock = start + st.at;
            s.g.wheel(st.delta);
            // The frame only reports a target and leaves view.fov at 65, so each step's expected
            // value counts from 65 and not from the step before.
            s.frame();
            EXPECT_FLOAT_EQ(s.pinch, st.pinch) << "at " << st.at;
            EXPECT_FALSE(s.g.wheelPending);
        }
    }
}

// In flat mode the wheel changes zoom instead of the angle, a notch in adding 0.5, and a drag
// moves the pan instead of turning the view. The vertical pan runs against the pointer: 20 pixels
// down give -0.02.
TEST(Gestures, FlatZoomMode)
{
    Gestures s;
    s.view.zoom = 1.5f;
    s.g.wheel(120);
    s.frame(true);
    EXPECT_FLOAT_EQ(s.pinch, 2.0f);
    EXPECT_TRUE(s.view.touching);
    s.g.press(300, 300, true, 1000);
    s.g.move(400, 320, true);
    s.frame(true);
    EXPECT_NEAR(s.view.panX, 0.2f, 1e-6);
    EXPECT_NEAR(s.view.panY, -0.02f, 1e-6);
    EXPECT_FLOAT_EQ(s.view.yaw, 0);
    s.clock += 50;
    s.g.release();
    const float fy = s.g.flingYaw, fp = s.g.flingPitch;
    // With a fling of zero the next check would compare the pan with itself and prove nothing.
    // Here 100 px in 50 ms gives about 1.35.
    ASSERT_NE(fy, 0);
    s.frame(true);
    // Flat mode hands out an absolute pan target, not a speed: the present pan plus the scaled
    // fling, about 0.2 + 1.35 * 0.6 = 1.01.
    EXPECT_FLOAT_EQ(s.yaw, s.view.panX + fy * 0.6f);
    if (fp != 0)
        EXPECT_FLOAT_EQ(s.pitch, s.view.panY - fp * 0.5f);
}

// ---- Plugin factory ----

struct Journal {
    std::vector<std::string> lines;
};

// Writes each call into a shared journal, so tests can compare the order of calls across several
// plugins. The destructor writes too, so the journal must outlive every plugin.
class FakePlugin : public PixelPlugin {
public:
    FakePlugin(Journal* j, std::string name) : journal(j), name_(std::move(name)) {}
    ~FakePlugin() override { journal->lines.push_back("delete " + name_); }
    void prepare(PanoPlayerOption o) override
    {
        journal->lines.push_back("prepare " + name_ + " " + o.pluginParams.sources.at(0));
        // The base class still has to store the options, since the player's tests read them back
        // from the plugin.
        PixelPlugin::prepare(o);
    }
    void release() override { journal->lines.push_back("release " + name_); }
    // Not part of the Plugin interface, so only a maker's stop callback that knows the concrete
    // type can reach it.
    void stop() { journal->lines.push_back("stop " + name_); }
    std::string getName() override { return name_; }
    Journal* journal;

private:
    std::string name_;
};

// Adds nothing but a type of its own, which the typeid check in the video maker's stop callback
// needs to tell it from the photo fake.
class FakeVideo : public FakePlugin {
public:
    using FakePlugin::FakePlugin;
};

struct Factory : ::testing::Test {
    Journal journal;
    int made = 0;
    // A raw pointer, so that a test can delete the player early and then look at the journal.
    QtPanoPlayer* player = new QtPanoPlayer();
    void SetUp() override
    {
        QtPanoPlayer::PluginMaker video;
        video.create = [this] { return ++made, new FakeVideo(&journal, "video_plugin"); };
        // Returning false says the plugin is not this maker's to stop. The comparison is on the
        // exact dynamic type, which makes the static_cast below valid.
        video.stop = [](Plugin* p) {
            if (typeid(*p) != typeid(FakeVideo))
                return false;
            static_cast<FakeVideo*>(p)->stop();
            p->release();
            return true;
        };
        player->setPluginMaker(2, video);
        QtPanoPlayer::PluginMaker photo;
        photo.create = [this] { return ++made, new FakePlugin(&journal, "sphere_plugin"); };
        player->setPluginMaker(1, photo);
        // Types 1 and 3 get the same maker and the same plugin name, so a request of one type can
        // reuse the plugin made for the other.
        player->setPluginMaker(3, photo);
        // A maker without a create function leaves type 0 with a name but no way to make its
        // plugin.
        player->setPluginMaker(0, QtPanoPlayer::PluginMaker{});
    }
    void TearDown() override { delete player; }
    void play(int type, const char* source)
    {
        PanoPlayerOption o;
        o.pluginParams.pluginType = type;
        o.pluginParams.sources = {source};
        player->play(o, {});
    }
};

// A second request of the same type reuses the plugin, but stops and releases it before preparing
// it with the new source.
TEST_F(Factory, VideoPluginServesTwoRequests)
{
    play(2, "a.mp4");
    Plugin* first = player->getPlugin();
    play(2, "b.mp4");
    EXPECT_EQ(player->getPlugin(), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"prepare video_plugin a.mp4", "stop video_plugin",
                                                       "release video_plugin", "prepare video_plugin b.mp4"}));
    // The player handed the plugin its size limit, options and a listener.
    EXPECT_EQ(first->getMaxTextureSize(), 8192);
    EXPECT_NE(first->getListener(), nullptr);
    std::vector<PluginOption> opts = first->getOptions();
    // The request passed no options; this one was added by the player itself.
    ASSERT_EQ(opts.size(), 1u);
    EXPECT_EQ(opts[0].key, "log_level");
    EXPECT_EQ(opts[0].value, "1");
    EXPECT_EQ(opts[0].category, 2);
}

// Leaving a video stops and releases its plugin before the photo is prepared. Going from one photo
// type to another prepares again without any stop.
TEST_F(Factory, PhotoAfterVideoStopsTheVideoPlugin)
{
    play(2, "a.mp4");
    Plugin* video = player->getPlugin();
    play(1, "p.jpg");
    Plugin* photo = player->getPlugin();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->getName(), "sphere_plugin");
    play(3, "m.jpg");  // types 1 and 3 share one plugin
    EXPECT_EQ(player->getPlugin(), photo);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"prepare video_plugin a.mp4", "stop video_plugin",
                                                       "release video_plugin", "prepare sphere_plugin p.jpg",
                                                       "prepare sphere_plugin m.jpg"}));
    // Stopped is not deleted: the video plugin stays in the map, ready for the next video request.
    EXPECT_EQ(player->plugins().at("video_plugin"), video);
    // stop with a photo plugin current does nothing.
    player->stop();
    EXPECT_EQ(journal.lines.size(), 5u);
    play(2, "c.mp4");
    player->stop();
    EXPECT_EQ(journal.lines.back(), "release video_plugin");
}

// Two ways to end up without a plugin: type 5 has no maker at all, type 0 has a name but an empty
// maker. Neither may leave an entry in the map.
TEST_F(Factory, UnknownTypeGivesNoPlugin)
{
    play(5, "x");
    EXPECT_EQ(player->getPlugin(), nullptr);
    EXPECT_TRUE(player->plugins().empty());
    play(0, "cube");  // no cube maker installed here
    EXPECT_EQ(player->getPlugin(), nullptr);
    EXPECT_EQ(QtPanoPlayer::pluginName(0), "cube_plugin");
    EXPECT_EQ(QtPanoPlayer::pluginName(4), "");
}

TEST_F(Factory, DestructorDeletesEveryPlugin)
{
    play(2, "a.mp4");
    play(1, "p.jpg");
    delete player;
    // Keeps TearDown from deleting the player again; deleting a null pointer does nothing.
    player = nullptr;
    // The video plugin was no longer the current one, yet it must be deleted too, and exactly
    // once.
    EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "delete video_plugin"), 1);
    EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "delete sphere_plugin"), 1);
}

// ---- Pixel plugin and status mapping ----

struct HostLog : IPanoPlayerPluginListener, IPanoPlayerListener {
    std::vector<std::pair<int, std::string>> statuses;
    std::vector<std::vector<int>> progress;
    int loading = 0;
    void onPanoPlayerPluginStatusChanged(int s, std::string t) override { statuses.emplace_back(s, t); }
    void onPanoPlayerPluginProgress(int a, int b, int c) override { progress.push_back({a, b, c}); }
    void onPanoPlayerPluginFps(int*) override {}
    void onPanoPlayerLoading() override { ++loading; }
    void onPanoPlayerLoaded() override {}
    void onPanoPlayerError(int) override {}
};

class PixelPlayer : public PanoPlayer {
public:
    PixelPlugin plugin;
    // The plugin is a member, so every request gets the same object and the player must not delete
    // it.
    Plugin* createPlugin(PanoPlayerOption, std::vector<PluginOption>) override { return &plugin; }
};

TEST(PixelPlugin, ForwardsAndMapsStatuses)
{
    PixelPlayer player;
    HostLog host;
    player.setPanoPlayerPluginListener(&host);
    player.setPanoPlayerListener(&host);
    PixelPlugin& p = player.plugin;
    p.notifyStatus(0, "before any listener");  // nothing to forward to
    EXPECT_EQ(p.getName(), "pixel_plugin");
    PanoPlayerOption o;
    o.pluginParams.sources = {"feed"};
    player.play(o);
    EXPECT_EQ(host.loading, 1);
    EXPECT_EQ(p.getOption()->pluginParams.sources[0], "feed");
    EXPECT_TRUE(host.statuses.empty());  // prepare reports nothing

    PluginMediaInfo info;
    info.width = 64;
    info.height = 32;
    p.setMediaInfo({info});
    EXPECT_EQ(p.getMediaInfo().at(0).width, 64);
    // Each entry pairs the event sent with the status and text the host should see. The numbers do
    // not always match: event 5 arrives as status 4, event 7 as status 5.
    const std::pair<int, std::pair<int, std::string>> events[] = {
        {0, {0, "start playing"}}, {1, {1, "start playing"}}, {2, {2, "player pause"}},
        {3, {3, "player stop"}},   {5, {4, "player finish"}}, {6, {6, "bad stream"}},
        {7, {5, "soft"}},
    };
    // Only events 6 and 7 bring their own text; the others are sent empty, so the text expected
    // for them has to come from the player.
    for (const auto& e : events)
        p.notifyStatus(e.first, e.first == 6 ? "bad stream" : e.first == 7 ? "soft" : "");
    // These three events must not reach the host as statuses, so the count below stays at seven.
    p.notifyStatus(4, "");
    p.notifyStatus(8, "12|3");
    p.notifyStatus(9, "25|0");
    ASSERT_EQ(host.statuses.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(host.statuses[i], events[i].second) << i;
    p.notifyProgress(1500, 0, 60000);
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.progress[0], (std::vector<int>{1500, 0, 60000}));
}

}  // namespace

namespace {

// Frames, statuses and progress from a producer thread while the host
// thread plays and stops: every shared field is taken under the exchange lock.
TEST(HandOff, ProducerThreadAgainstPlayAndStop)
{
    // Nothing draws in this test, so a producer waiting in block mode is freed only by its
    // time-out or by the play and stop calls of the other thread.
    QtPanoPlayer player;
    PixelPlugin* plugin = nullptr;
    QtPanoPlayer::PluginMaker maker;
    maker.create = [&plugin] { return plugin = new PixelPlugin(); };
    maker.stop = [](Plugin* p) { return p->release(), true; };
    maker.owns = [&plugin](Plugin* p) { return p == plugin; };
    player.setPluginMaker(PluginType_VIDEO, maker);
    HostLog host;
    PanoPlayerOption o;
    o.pluginParams.sources = {"feed"};
    player.play(o, {PluginOption("kavo_block_frame", "true", 2)});
    // The pointer has to be set before the producer starts, because that thread reads it without a
    // lock. Later requests reuse the plugin, so the maker does not write it again.
    ASSERT_NE(plugin, nullptr);
    PluginMediaInfo info;
    info.width = 8;
    info.height = 4;
    plugin->setMediaInfo({info});
    // 8 x 4 pixels of 4 bytes. Frames carry only a pointer to this buffer, so it has to live until
    // the producer is joined.
    std::vector<uint8_t> pixels(8 * 4 * 4, 1);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        while (!done) {
            PluginFrame f{};
            f.data[0] = pixels.data();
            f.width = 8;
            f.height = 4;
            f.planeCount = 1;
            plugin->pushFrames(&f, 1);
            plugin->notifyStatus(PluginEvent_DECODE_FPS, "30|0");
            plugin->notifyStatus(PluginEvent_PREPARED, "");
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Block mode goes on and off with each round, so the switch can hit the producer while it
        // is waiting in a push.
        player.play(o, {PluginOption("kavo_block_frame", i % 2 ? "true" : "false", 2)});
        EXPECT_EQ(player.getPlugin(), plugin);
        player.stop();
        (void)player.exchangeMode();
        (void)player.getOptionCopy();
    }
    done = true;
    // The plugin belongs to the player, so the producer must have ended before the player goes out
    // of scope.
    producer.join();
}

}  // namespace
