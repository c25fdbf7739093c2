// The frameless window base (edge hover, resize drags, restore from
// minimised), the pause mask's watch of its widget, and the notice strip.
#include "ui/mainwindow/FramelessWidget.h"
#include "tests/common/test_application.h"
#include "ui/mainwindow/MaskFrame.h"
#include "ui/mainwindow/TaskListLabel.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindowStateChangeEvent>

namespace {

// Exposes the base's state and records the states it passes through.
class Window : public FramelessWidget {
public:
    using FramelessWidget::resizeBottom;
    using FramelessWidget::resizeLocked;
    using FramelessWidget::resizeRight;
    using FramelessWidget::resizing;
    // The window state at each state change event, in the order the events arrived.
    QList<Qt::WindowStates> states;

    // setFixedSize pins Qt's own minimum and maximum to 400 by 300, while the minimum for resize
    // drags is held apart, at 300 by 200. The drag test relies on both: it expects the pin to be
    // gone after the first resize and the drag to stop at 300 or 200.
    Window() {
        setMinimumResizeSize(QSize(300, 200));
        setFixedSize(400, 300);
    }
    // Hides QWidget::move: on this class a call to move sends a mouse move and leaves the window
    // where it is. `buttons` are those held during the move.
    void move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
        QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(this, &e);
    }
    // The event's own button stays the left one; only the set of held buttons varies between
    // cases, so these tests exercise the check on buttons().
    void press(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseButtonPress, p, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(this, &e);
    }
    void release(QPoint p) {
        QMouseEvent e(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(this, &e);
    }

protected:
    // Notes the state before the base handles the event. The base may change the state from inside
    // its handler, which brings further events here, and noting first keeps the list in the order
    // of arrival.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) states << windowState();
        FramelessWidget::changeEvent(event);
    }
};

TEST(FramelessWidget, HoverFindsTheEdgesAndTheCorner) {
    // At the corner it is enough to be 3 px from one edge and 8 px from the other; at 20 px from
    // the other edge only the near one counts. The last case, at x = 0, shows that the left edge
    // takes no part in resizing.
    struct Case {
        QPoint at;
        Qt::CursorShape cursor;
        bool right, bottom;
    } cases[] = {
        {{400 - 8, 300 - 3}, Qt::SizeFDiagCursor, true, true},
        {{400 - 3, 300 - 8}, Qt::SizeFDiagCursor, true, true},
        {{400 - 20, 300 - 3}, Qt::SizeVerCursor, false, true},
        {{400 - 3, 300 - 20}, Qt::SizeHorCursor, true, false},
        {{0, 300 - 3}, Qt::SizeVerCursor, false, true},
    };
    // A new window for each case, since the flags of an earlier hover would stay set.
    for (const auto& c : cases) {
        Window w;
        w.move(c.at);
        EXPECT_EQ(w.cursor().shape(), c.cursor) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(w.resizeRight, c.right);
        EXPECT_EQ(w.resizeBottom, c.bottom);
    }
    // Inside, the cursor goes back to the arrow and the flags stay.
    Window w;
    w.move({400 - 3, 300 - 3});
    w.move({100, 100});
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(w.resizeRight && w.resizeBottom);
}

TEST(FramelessWidget, HoverWithAButtonOrWhileLockedChangesNothing) {
    Window w;
    w.move({400 - 3, 300 - 3}, Qt::LeftButton);
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(w.resizeRight || w.resizeBottom);
    // The first half left both flags false, so the same window can show that the lock alone also
    // stops a hover with no button held.
    w.resizeLocked = true;
    w.move({400 - 3, 300 - 3});
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(w.resizeRight || w.resizeBottom);
}

TEST(FramelessWidget, DragResizesInStepsOfTwentyAndStopsAtTheMinimum) {
    Window w;
    w.move({200, 300 - 2});  // bottom edge
    w.press({200, 298});
    ASSERT_TRUE(w.resizing);
    // 19 px is one short of a step, so nothing changes yet. The sideways movement never matters in
    // this drag, because only the bottom edge was hovered.
    w.move({219, 298 + 19}, Qt::LeftButton);
    EXPECT_EQ(w.size(), QSize(400, 300));
    w.move({200, 298 + 20}, Qt::LeftButton);
    EXPECT_EQ(w.size(), QSize(400, 320));
    EXPECT_EQ(w.minimumSize(), QSize(300, 200));  // not pinned: a maximise can still fill the screen
    EXPECT_EQ(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Measured from the last step.
    w.move({200, 318 + 25}, Qt::LeftButton);
    // 25 px past the last step at y = 318 are taken whole, giving 320 + 25 = 345: twenty is the
    // least movement that counts, not a grid for the size.
    EXPECT_EQ(w.size(), QSize(400, 345));
    // 345 - 400 would be negative, so the height stops at the minimum of 200.
    w.move({200, 343 - 400}, Qt::LeftButton);
    EXPECT_EQ(w.size(), QSize(400, 200));
    w.release({200, 0});
    EXPECT_FALSE(w.resizing);

    Window corner;
    corner.move({400 - 2, 300 - 2});
    corner.press({398, 298});
    corner.move({398 + 30, 298 + 40}, Qt::LeftButton);
    EXPECT_EQ(corner.size(), QSize(430, 340));
    // y = 338 is where the last step ended, so the height stays at 340, while 430 - 500 takes the
    // width down to its minimum of 300. The two directions are limited separately.
    corner.move({428 - 500, 338}, Qt::LeftButton);
    EXPECT_EQ(corner.size(), QSize(300, 340));
}

TEST(FramelessWidget, OnlyALeftPressInTheBandStartsAResize) {
    Window w;
    // The hover has to come first: it sets the edge flag that the press relies on.
    w.move({200, 298});
    w.press({200, 298}, Qt::RightButton);
    EXPECT_FALSE(w.resizing);
    // The left button has to be the only one held; left and right together start nothing.
    w.press({200, 298}, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(w.resizing);
    // The flag from the hover is still set here, so the press must look at its own position as
    // well.
    w.press({200, 200});
    EXPECT_FALSE(w.resizing);
    w.press({200, 298});
    EXPECT_TRUE(w.resizing);
}

// The window is never really minimised: an event naming that as the old state is enough. The state
// in between has to differ from the current one, since setting the same state again changes
// nothing; hence full screen for most, and no state for a window already full screen.
TEST(FramelessWidget, RestoringFromMinimisedPassesThroughAnotherState) {
    struct Case {
        Qt::WindowStates now;
        QList<Qt::WindowStates> through;
    } cases[] = {
        {Qt::WindowNoState, {Qt::WindowFullScreen, Qt::WindowNoState}},
        {Qt::WindowMaximized, {Qt::WindowFullScreen, Qt::WindowMaximized}},
        {Qt::WindowFullScreen, {Qt::WindowNoState, Qt::WindowFullScreen}},
    };
    for (const auto& c : cases) {
        Window w;
        w.setWindowState(c.now);
        // Drops what setWindowState itself caused, so the list starts with the event sent below.
        w.states.clear();
        QWindowStateChangeEvent restored(Qt::WindowMinimized);
        QApplication::sendEvent(&w, &restored);
        // The first entry comes from the sent event, the rest from the base. A maximised window
        // gives maximised, full screen, maximised.
        EXPECT_EQ(w.states, QList<Qt::WindowStates>{c.now} + c.through);
        EXPECT_EQ(w.windowState(), c.now);
    }
    // Any other old state is left alone.
    Window w;
    w.states.clear();
    QWindowStateChangeEvent fromMax(Qt::WindowMaximized);
    QApplication::sendEvent(&w, &fromMax);
    // The one entry is the sent event itself; the base added no change.
    EXPECT_EQ(w.states.size(), 1);
}

TEST(MaskFrame, HidesWithItsWidgetOnceAndLetsOtherEventsThrough) {
    QWidget main;
    MaskFrame mask(&main);
    EXPECT_EQ(mask.windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint),
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    EXPECT_NEAR(mask.windowOpacity(), 0.85, 0.01);  // stored in 1/255 steps
    QWidget watched, other;
    mask.setWatchedWidget(&watched);
    mask.setMainWidget(nullptr);
    // Without a main widget the filter stays out of the way.
    watched.show();
    mask.show();
    watched.hide();
    EXPECT_TRUE(mask.isVisible());

    // Sets up the watch afresh, now with a main widget, for the part where hiding has to work.
    mask.setWatchedWidget(&watched);
    mask.setMainWidget(&main);
    watched.show();
    QSignalSpy none(&mask, &QObject::destroyed);
    QHideEvent hideOther;
    EXPECT_TRUE(QApplication::sendEvent(&other, &hideOther));  // other widgets are untouched
    EXPECT_TRUE(mask.isVisible());
    // A bare event: the watched widget itself stays visible, so the mask reacts to the event and
    // not to the widget's state.
    QHideEvent hide1;
    QApplication::sendEvent(&watched, &hide1);
    EXPECT_FALSE(mask.isVisible());
    // No longer watched: a second hide passes and the mask stays as it is.
    mask.show();
    QHideEvent hide2;
    QApplication::sendEvent(&watched, &hide2);
    EXPECT_TRUE(mask.isVisible());
}

// Nothing calls show on the mask here: showing a modal watched widget brings it up, and hiding the
// dialog takes it away. The modality is set before the dialog is shown, as Qt ignores a change on
// a visible window until it is shown again.
TEST(MaskFrame, AModalWatchedWidgetShowsTheMask) {
    QWidget main;
    MaskFrame mask(&main);
    QWidget dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    mask.setMainWidget(&main);
    mask.setWatchedWidget(&dialog);
    dialog.show();
    EXPECT_TRUE(mask.isVisible());
    dialog.hide();
    EXPECT_FALSE(mask.isVisible());
}

TEST(TaskListLabel, NoticesShowSizeAndHideThemselves) {
    // Declared before the strip, so the strip is destroyed first and takes itself out of its
    // parent, which then does not delete it again.
    QWidget main;
    TaskListLabel strip(&main);
    EXPECT_EQ(strip.parentWidget(), &main);
    EXPECT_FALSE(strip.isWindow());
    EXPECT_EQ(kvtest::child<QPushButton*>(&strip, "check_btn_")->text(), "smooth playback");
    EXPECT_EQ(strip.height(), 24);
    QSignalSpy clicked(&strip, &TaskListLabel::CheckBtnClicked);
    kvtest::child<QPushButton*>(&strip, "check_btn_")->click();
    EXPECT_EQ(clicked.count(), 1);

    // Only the width follows the language given to setLanguage; the texts stay English in these
    // rows. The button belongs to the "not smooth" notice alone.
    struct Case {
        const char* language;
        bool notSmooth;
        int width;
        const char* text;
        bool button;
    } cases[] = {
        {"en_US", true, 300, "Playback is not smooth, open", true},
        {"zh_CN", true, 160, "Playback is not smooth, open", true},
        {"en_US", false, 170, "Smooth playback opened.", false},
        {"zh_TCN", false, 110, "Smooth playback opened.", false},
    };
    // A child counts as visible only once its parent is shown, so without this the visibility
    // checks in the loop would fail.
    main.show();
    // The loop never returns to the event loop, so no hide timer can fire between the cases.
    for (const auto& c : cases) {
        strip.setLanguage(c.language);
        c.notSmooth ? strip.showNotSmooth() : strip.showSmoothOpened();
        EXPECT_TRUE(strip.isVisible());
        EXPECT_EQ(strip.width(), c.width) << c.language;
        EXPECT_EQ(kvtest::child<QLabel*>(&strip, "status_label_")->text(), c.text);
        EXPECT_EQ(kvtest::child<QPushButton*>(&strip, "check_btn_")->isVisible(), c.button);
    }
    // The first notice's single shot still runs and hides the strip.
    ASSERT_TRUE(kvtest::waitForEvents([&] { return !strip.isVisible(); }));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs its application object before the first widget is built, and the tests build theirs
    // inside RUN_ALL_TESTS, so it is made first and outlives them.
    kvtest::TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
