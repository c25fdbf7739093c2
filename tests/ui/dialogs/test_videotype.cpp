// Video type dialog and buffering indicator: forms and the animation switch.
#include "ui/common/TypeBar.h"
#include "ui/dialogs/VideoTypeDlg.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>

namespace {

// Checks the fixed form of the video type dialog and the animation of the buffering indicator.
// Both tests build their dialog directly, test its state first and show it afterwards for a
// screenshot. The indicator's setLoading() starts and stops the movie that its label displays, and
// isLoading() reports the switch.
TEST(VideoTypeDlg, FormButtonsAndScreenshot) {
    VideoTypeDlg d;
    EXPECT_EQ(d.size(), QSize(540, 320));
    EXPECT_EQ(d.typeBar->title(), "Please choose file type");
    EXPECT_EQ(d.typeBar->geometry(), QRect(0, 0, 540, 44));
    EXPECT_EQ(d.windowFlags() & Qt::WindowStaysOnTopHint, Qt::WindowStaysOnTopHint);
    for (const char* name : {"stand_btn_", "lumo_btn_", "duvels_btn_"}) {
        QPushButton* b = kvtest::child<QPushButton*>(&d, name);
        EXPECT_GE(b->minimumWidth(), 125);
        // Push buttons in a dialog are auto-default unless told otherwise, and Return would then
        // press the focused one.
        EXPECT_FALSE(b->autoDefault());
        QSignalSpy clicked(b, &QPushButton::clicked);
        b->click();
        EXPECT_EQ(clicked.count(), 1);
    }
    d.show();
    ASSERT_TRUE(kvtest::waitForExposed(&d));
    kvtest::saveShot(&d, "video_type_dialog");
}

TEST(BufferDialog, AnimationSwitch) {
    BufferDialog d;
    EXPECT_EQ(d.size(), QSize(60, 64));
    // Stops the test here if the animation could not be loaded, since the running states below
    // depend on it.
    ASSERT_TRUE(d.movie->isValid());
    EXPECT_EQ(d.movie->scaledSize(), QSize(60, 64));
    EXPECT_EQ(kvtest::child<QLabel*>(&d, "gif_lab_")->movie(), d.movie);
    EXPECT_EQ(d.movie->state(), QMovie::NotRunning);
    d.setLoading(false);  // not running: left alone
    EXPECT_FALSE(d.isLoading());
    EXPECT_EQ(d.movie->state(), QMovie::NotRunning);
    d.setLoading(true);
    EXPECT_TRUE(d.isLoading());
    // The movie runs before the dialog is shown, so starting it does not depend on visibility.
    EXPECT_EQ(d.movie->state(), QMovie::Running);
    d.show();
    ASSERT_TRUE(kvtest::waitForExposed(&d));
    kvtest::saveShot(&d, "buffering_indicator");
    d.setLoading(false);
    EXPECT_EQ(d.movie->state(), QMovie::NotRunning);
}

}  // namespace
