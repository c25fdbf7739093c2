// The two resource bundles: same paths, the 4K one with the doubled pictures;
// translations compiled into both.
#include "resources/KvResources.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTranslator>

namespace {

// Checks that one set of resource paths yields normal or doubled pictures depending on the
// selected bundle. Each table row pairs a path with the size expected from either bundle, so the
// size read back tells which one answered; rows with equal sizes only show that the picture is
// present. The bundles are initialised before the first selection.
struct Picture {
    const char* path;
    QSize normal;
    QSize fourK;
};
const Picture kPictures[] = {
    {":/images/exporting/exporting1.png", {20, 20}, {40, 40}},
    {":/images/exporting/exporting14.png", {20, 20}, {40, 40}},
    {":/images/skip_on.png", {40, 20}, {80, 40}},
    {":/images/skip_off.png", {40, 20}, {80, 40}},
    {":/images/2to1-2.png", {125, 125}, {250, 250}},
    {":/images/2to1-2hover.png", {125, 125}, {250, 250}},
    {":/images/close.png", {30, 30}, {30, 30}},
    {":/images/list_open.png", {20, 40}, {20, 40}},
    {":/images/pauseAnimation.png", {72, 72}, {72, 72}},
};

void expectBundle(bool fourK) {
    // A path that cannot be loaded gives a null QImage of size 0 x 0, so a missing picture fails
    // here too.
    for (const auto& p : kPictures) EXPECT_EQ(QImage(p.path).size(), fourK ? p.fourK : p.normal) << p.path;
    for (const char* qm : {":/Translator/kaplay_zh.qm", ":/Translator/kaplay_fan_zh.qm"}) {
        QTranslator t;
        EXPECT_TRUE(t.load(qm)) << qm;
    }
    QImageReader gif(":/images/loading.gif");
    EXPECT_TRUE(gif.supportsAnimation());
    EXPECT_GT(gif.imageCount(), 1);
    EXPECT_FALSE(gif.read().isNull());
    EXPECT_EQ(QImage(":/images/app_icon.ico").size(), QSize(32, 32));
    EXPECT_FALSE(QFile::exists(":/Translator/qt_zh_CN.qm"));
}

TEST(Resources, BundlesSwapAndTheNormalOneAnswersWhileBothAreRegistered) {
    kvInitResources();
    expectBundle(false);
    kvSelectResourceBundle(true);
    expectBundle(true);
    // Selecting the active bundle again must change nothing.
    kvSelectResourceBundle(true);
    expectBundle(true);
    kvSelectResourceBundle(false);
    expectBundle(false);
}

TEST(Resources, FourKIsThePhysicalWidth) {
    // Width times scale decides: 1920 * 2.0 = 3840 counts as 4K, while 3839 * 1.0 falls one pixel
    // short.
    EXPECT_TRUE(kvIsFourKScreen(1920, 2.0));
    EXPECT_TRUE(kvIsFourKScreen(3840, 1.0));
    EXPECT_FALSE(kvIsFourKScreen(2560, 1.0));
    EXPECT_FALSE(kvIsFourKScreen(3839, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
