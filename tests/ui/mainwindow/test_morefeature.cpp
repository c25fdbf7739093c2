// View-option pop-up and PlaySet.ini: first start, the rotation vocabularies,
// the buttons, and the file-information link.
#include "tests/ui/mainwindow/FakeHost.h"
#include "ui/common/KvSettings.h"
#include "ui/mainwindow/MoreFeature.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each test gets a fixture with its own scratch home. Tests seed or inspect the settings file
// there directly, drive the pop-up through its named child widgets, and read the outcome from the
// host double, whose flags hold the applied state and whose call list shows how often it was told
// to apply it.
class MoreFeatureTest : public ::testing::Test {
protected:

    // A missing key comes back as an empty string, so a comparison with "false" also proves that
    // the key was written.
    QString value(const char* key) {
        QSettings ini(path, QSettings::IniFormat);
        return ini.value(key).toString();
    }
    // The local QSettings flushes its changes when it is destroyed on return, so the value is in
    // the file before a pop-up loads it.
    void write(const char* key, const QString& v) {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(key, v);
    }
    // Which rotation button is checked: "default", "left" or "right".
    static QString checkedRotation(const MoreFeature& p) {
        if (kvtest::child<QToolButton*>(&p, "leftRotation_btn_")->isChecked()) return "left";
        if (kvtest::child<QToolButton*>(&p, "rightRotation_btn_")->isChecked()) return "right";
        // "none" is a fourth result, for no button checked at all. It keeps that state from
        // passing as "default".
        return kvtest::child<QToolButton*>(&p, "defaultRotation_btn_")->isChecked() ? "default" : "none";
    }

    // Must stay declared before path, which is initialised from it; members are constructed in
    // declaration order.
    kvtest::ScratchHome home;
    const QString path = home.configPath("PlaySet.ini");
};

TEST_F(MoreFeatureTest, FirstStartChecksDefaultAndWritesFalse) {
    // The helpers and the pop-up must use the same file, or the later reads through value() would
    // prove nothing.
    EXPECT_EQ(kvsettings::playSetPath(), path);
    FakeHost host;
    MoreFeature popup(&host);
    popup.loadSettings();
    EXPECT_EQ(checkedRotation(popup), "default");
    EXPECT_FALSE(host.rotateLeft);
    EXPECT_FALSE(host.rotateRight);
    EXPECT_FALSE(host.cycle);
    EXPECT_EQ(kvtest::child<QToolButton*>(&popup, "mode_btn_")->styleSheet(), MoreFeature::kCycleOffStyle);
    EXPECT_EQ(value(kvsettings::kRotationKey), "false");
    EXPECT_EQ(value(kvsettings::kModeKey), "false");
    EXPECT_TRUE(host.calls.isEmpty());  // loading applies nothing itself
}

TEST_F(MoreFeatureTest, BothRotationVocabulariesAndUnknownValues) {
    // Only exact, case-sensitive words select a rotation. "true" counts as left, while "junk" and
    // "LEFT_TRUE" both fall back to the default button with neither flag set.
    const struct {
        const char* stored;
        const char* button;
        bool left, right;
    } cases[] = {{"left_true", "left", true, false}, {"right_true", "right", false, true},
                 {"false", "default", false, false}, {"true", "left", true, false},
                 {"junk", "default", false, false},  {"LEFT_TRUE", "default", false, false}};
    EXPECT_EQ(kvsettings::parseRotation(""), kvsettings::Rotation::None);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        write(kvsettings::kRotationKey, c.stored);
        // Cycling is stored as on in each round, so an unknown rotation word must not disturb how
        // the other key is read.
        write(kvsettings::kModeKey, "true");
        FakeHost host;
        MoreFeature popup(&host);
        popup.loadSettings();
        EXPECT_EQ(checkedRotation(popup), c.button);
        EXPECT_EQ(host.rotateLeft, c.left);
        EXPECT_EQ(host.rotateRight, c.right);
        EXPECT_TRUE(host.cycle);
        EXPECT_EQ(kvtest::child<QToolButton*>(&popup, "mode_btn_")->styleSheet(), MoreFeature::kCycleOnStyle);
        EXPECT_EQ(value(kvsettings::kRotationKey), c.stored);  // the file is left alone
    }
}

TEST_F(MoreFeatureTest, TurnLeftPersistsAndIsAppliedOnce) {
    {
        FakeHost host;
        MoreFeature popup(&host);
        popup.loadSettings();
        kvtest::child<QToolButton*>(&popup, "leftRotation_btn_")->click();
        EXPECT_EQ(value(kvsettings::kRotationKey), "left_true");
        EXPECT_EQ(value(kvsettings::kModeKey), "false");
        // The host's flags are changed as well as the call being made, and one click leads to
        // exactly one call.
        EXPECT_EQ(host.calls, QStringList({"applyRotationAndCycle"}));
        EXPECT_TRUE(host.rotateLeft);
        EXPECT_FALSE(host.rotateRight);

        // A second click changes nothing and writes nothing.
        ASSERT_TRUE(QFile::remove(path));
        kvtest::child<QToolButton*>(&popup, "leftRotation_btn_")->click();
        // With the file removed beforehand, any write would create it again, so its absence proves
        // that the repeated click saved nothing.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(host.calls.size(), 1);
        // Puts back the file deleted above. Without this the next window would find no stored
        // rotation and start with the default.
        popup.saveSettings();
    }
    // A new window reads it back.
    FakeHost next;
    MoreFeature popup(&next);
    popup.loadSettings();
    EXPECT_EQ(checkedRotation(popup), "left");
    EXPECT_TRUE(next.rotateLeft);
    EXPECT_FALSE(next.rotateRight);

    kvtest::child<QToolButton*>(&popup, "rightRotation_btn_")->click();
    EXPECT_EQ(value(kvsettings::kRotationKey), "right_true");
    EXPECT_EQ(checkedRotation(popup), "right");
    kvtest::child<QToolButton*>(&popup, "defaultRotation_btn_")->click();
    EXPECT_EQ(value(kvsettings::kRotationKey), "false");
    EXPECT_EQ(checkedRotation(popup), "default");
    // One call for the right button and one for the default button; loading added none.
    EXPECT_EQ(next.calls.size(), 2);

    // "Default" with no rotation chosen: nothing, not even a write.
    ASSERT_TRUE(QFile::remove(path));
    kvtest::child<QToolButton*>(&popup, "defaultRotation_btn_")->click();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(next.calls.size(), 2);

    kvtest::child<QToolButton*>(&popup, "mode_btn_")->click();
    EXPECT_TRUE(next.cycle);
    EXPECT_EQ(value(kvsettings::kModeKey), "true");
    EXPECT_EQ(kvtest::child<QToolButton*>(&popup, "mode_btn_")->styleSheet(), MoreFeature::kCycleOnStyle);
    kvtest::child<QToolButton*>(&popup, "mode_btn_")->click();
    EXPECT_FALSE(next.cycle);
    EXPECT_EQ(value(kvsettings::kModeKey), "false");
    // Two effective rotation clicks plus two mode clicks make four. The default click that changed
    // nothing is not among them.
    EXPECT_EQ(next.calls.size(), 4);
}

TEST_F(MoreFeatureTest, FileInformationLink) {
    FakeHost host;
    MoreFeature popup(&host);
    popup.loadSettings();
    QSignalSpy opens(&popup, &MoreFeature::openFileMsgSig);
    // Sends the press straight to the widget, so the pop-up need not be shown. Delivery is
    // synchronous, which lets the count be checked on the next line.
    auto press = [](QWidget* w) {
        QMouseEvent ev(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    };
    press(kvtest::child<QLabel*>(&popup, "fileInformation_icon_"));
    EXPECT_EQ(opens.count(), 1);
    press(kvtest::child<QLabel*>(&popup, "fileInformation_lab_"));
    EXPECT_EQ(opens.count(), 2);
    // Neither another label nor the pop-up's own surface acts as the link, so the count stays at
    // 2.
    press(kvtest::child<QLabel*>(&popup, "label_4"));
    press(&popup);
    EXPECT_EQ(opens.count(), 2);

    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    // Entering the text alone must restyle the icon too, and the cursor is set on the whole pop-up
    // rather than on the label.
    QApplication::sendEvent(kvtest::child<QLabel*>(&popup, "fileInformation_lab_"), &enter);
    EXPECT_EQ(popup.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(kvtest::child<QLabel*>(&popup, "fileInformation_lab_")->styleSheet().contains("#ffd500"));
    EXPECT_TRUE(kvtest::child<QLabel*>(&popup, "fileInformation_icon_")->styleSheet().contains("fileMsg_hover.png"));
    QApplication::sendEvent(kvtest::child<QLabel*>(&popup, "fileInformation_lab_"), &leave);
    EXPECT_EQ(popup.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(kvtest::child<QLabel*>(&popup, "fileInformation_lab_")->styleSheet().contains("#f4f4f4"));
}

TEST_F(MoreFeatureTest, FormAndScreenshot) {
    write(kvsettings::kRotationKey, "left_true");
    write(kvsettings::kModeKey, "true");
    FakeHost host;
    MoreFeature popup(&host);
    EXPECT_EQ(popup.size(), QSize(156, 202));
    // The mask drops other window flags, so the comparison requires these three without forbidding
    // more.
    EXPECT_EQ(popup.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
              Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup.loadSettings();
    popup.setFixedWidth(195);  // as the main window shows it in English
    popup.show();
    // The picture is taken only once the window is really on screen.
    ASSERT_TRUE(kvtest::waitForExposed(&popup));
    const QImage shot = kvtest::saveShot(&popup, "view_options_popup");
    // Two pixels from the left and three rows from the bottom the alpha must be 0, so the window
    // background has to stay fully transparent there.
    EXPECT_EQ(qAlpha(shot.pixel(2, shot.height() - 3)), 0);  // beside the arrow
    popup.hide();
}

}  // namespace
