// Playback settings dialog: its two switches read and write PlaySet.ini and
// the main window's flags.
#include "tests/ui/mainwindow/FakeHost.h"
#include "ui/dialogs/PlaySetDialog.h"
#include "ui/common/TypeBar.h"
#include "tests/common/qt_test_support.h"
#include "ui/common/KvSettings.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

namespace {

// Checks how the playback settings dialog moves two switches between PlaySet.ini, the main
// window's flags and the button pictures. loadSettings() reads the file into the host's flags, a
// click changes a flag and its picture at once, and saveSettings() writes the flags to the file. A
// FakeHost holds the flags; it is declared before the dialog so that it outlives the pointer the
// dialog is given. The two strings here are whole style sheets, compared character by character.
const QString kOn = "QToolButton{border-image:url(:images/effectsb.png);background: transparent;}";
const QString kOff = "QToolButton{border-image:url(:images/effects.png);background: transparent;}";

class PlaySetTest : public ::testing::Test {
protected:
    QString ini() const { return home.configPath("PlaySet.ini"); }
    // A missing key and an empty text both come back as "", so an expected "false" proves that the
    // word was really written.
    QString value(const char* key) { return QSettings(ini(), QSettings::IniFormat).value(key).toString(); }
    void write(const char* key, const char* v) { QSettings(ini(), QSettings::IniFormat).setValue(key, v); }

    kvtest::ScratchHome home;
};

TEST_F(PlaySetTest, LoadReadsBothVocabularies) {
    // "true" and "left_true" both mean left, "right_true" means right, and an unknown word such as
    // "junk" clears both rotation flags while the mode key is still read.
    const struct {
        const char* rotation;
        const char* mode;
        bool left, right, cycle;
        bool rotationShown;
    } cases[] = {
        {"true", "true", true, false, true, true},
        {"false", "false", false, false, false, false},
        {"left_true", "true", true, false, true, true},
        {"right_true", "false", false, true, false, true},
        {"junk", "true", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        write(kvsettings::kRotationKey, c.rotation);
        write(kvsettings::kModeKey, c.mode);
        // A new host starts with all three flags set, so each false expected below has to be the
        // work of loadSettings().
        FakeHost host;
        PlaySetDialog d(&host);
        // The form's off picture until loaded.
        EXPECT_TRUE(kvtest::child<QToolButton*>(&d, "rotation_btn_")->styleSheet().contains("effects.png"));
        d.loadSettings();
        EXPECT_EQ(host.rotateLeft, c.left);
        EXPECT_EQ(host.rotateRight, c.right);
        EXPECT_EQ(host.cycle, c.cycle);
        // One button stands for both directions: its picture is on when either rotation flag is
        // set.
        EXPECT_EQ(kvtest::child<QToolButton*>(&d, "rotation_btn_")->styleSheet(), c.rotationShown ? kOn : kOff);
        EXPECT_EQ(kvtest::child<QToolButton*>(&d, "mode_btn_")->styleSheet(), c.cycle ? kOn : kOff);
        EXPECT_EQ(value(kvsettings::kRotationKey), c.rotation);  // never rewritten by loading
    }
}

TEST_F(PlaySetTest, EmptyKeysAreWrittenFalseAndSwitchesSaveThrough) {
    FakeHost host;
    PlaySetDialog d(&host);
    d.loadSettings();
    EXPECT_FALSE(host.rotateLeft || host.rotateRight || host.cycle);
    EXPECT_EQ(value(kvsettings::kRotationKey), "false");
    EXPECT_EQ(value(kvsettings::kModeKey), "false");

    kvtest::child<QToolButton*>(&d, "rotation_btn_")->click();
    kvtest::child<QToolButton*>(&d, "mode_btn_")->click();
    EXPECT_TRUE(host.rotateLeft);
    EXPECT_TRUE(host.cycle);
    EXPECT_EQ(kvtest::child<QToolButton*>(&d, "rotation_btn_")->styleSheet(), kOn);
    EXPECT_EQ(value(kvsettings::kRotationKey), "false");  // the switches write nothing themselves
    // FakeHost records commands here but not flag changes, so an empty list means that
    // applyRotationAndCycle() was not called, although the flags did change.
    EXPECT_TRUE(host.calls.isEmpty());       // and apply nothing
    d.saveSettings();
    EXPECT_EQ(value(kvsettings::kRotationKey), "true");
    EXPECT_EQ(value(kvsettings::kModeKey), "true");

    kvtest::child<QToolButton*>(&d, "rotation_btn_")->click();
    EXPECT_FALSE(host.rotateLeft);
    EXPECT_EQ(kvtest::child<QToolButton*>(&d, "rotation_btn_")->styleSheet(), kOff);

    // The button was last switched off and the flags now change behind the dialog's back. Getting
    // "right_true" shows that saving reads the host's flags, not the picture.
    host.setRotationFlags(false, true);  // chosen in the view options
    d.saveSettings();
    EXPECT_EQ(value(kvsettings::kRotationKey), "right_true");

    kvtest::BoxAnswerer cancel([&](QWidget* box) {
        kvtest::saveShot(box, "play_set_dialog");
        kvtest::child<QPushButton*>(&d, "cancel_btn_")->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_EQ(d.typeBar->title(), "Play Set");
    EXPECT_EQ(d.size(), QSize(400, 280));
}

}  // namespace
