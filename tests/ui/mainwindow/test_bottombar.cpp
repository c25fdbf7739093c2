// Bottom bar, projection menu, progress slider, time bubble and volume pop-up.
#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/PopupPaint.h"
#include "tests/ui/mainwindow/FakeHost.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/mainwindow/SliderTime.h"
#include "ui/mainwindow/TimeText.h"
#include "ui/mainwindow/VolumeSllider.h"
#include "render/panoRenderTypes.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>

namespace {

// Delivers a hand-made mouse event straight to the widget through sendEvent, so its handler has
// finished by the time this returns and the real pointer stays put. x and y are widget pixels.
// `held` is the set of buttons down after the event, as Qt reports it: a press passes LeftButton,
// its release NoButton. A move has no button of its own, hence the NoButton for that type.
void sendMouse(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButtons held) {
    const QPoint p(x, y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

TEST(TimeText, FormatAndBubbleTexts) {
    // 3725000 ms is 3725 s, so 1 h, 2 min and 5 s. 86399999 is the last millisecond of a day and
    // is cut down to the second, not rounded up. 90000000 ms is 25 h and wraps round to 01:00:00.
    const struct {
        qint64 ms;
        const char* text;
    } times[] = {{0, "00:00:00"},        {65000, "00:01:05"},       {3725000, "01:02:05"},
                 {86399999, "23:59:59"}, {90000000, "01:00:00"}};
    for (const auto& t : times) EXPECT_EQ(formatPlayTime(t.ms), t.text) << t.ms;

    const qint64 minutes45 = 45LL * 60 * 1000, hours2 = 2LL * 3600 * 1000;
    // The time shown decides whether hours appear, not the length of the medium: a quarter of 2 h
    // gives "30:00", three quarters "01:30:00". 0.4999 of 7200 s is 3599.28 s, just short of the
    // hour, so it still reads "59:59".
    const struct {
        qint64 duration;
        double percent;
        const char* text;
    } bubbles[] = {{minutes45, 0.0, "00:00"},    {minutes45, 0.5, "22:30"},   {minutes45, 1.0, "45:00"},
                   {hours2, 0.25, "30:00"},      {hours2, 0.75, "01:30:00"},  {hours2, 1.0, "02:00:00"},
                   {hours2, 0.4999, "59:59"}};
    for (const auto& b : bubbles) EXPECT_EQ(bubbleTimeText(b.duration, b.percent), b.text) << b.percent;
}

TEST(Bubble, OutlineHasRoundedCornersAndADownwardArrow) {
    // Each row is width, height, arrow width and arrow height. The three outer sizes are those the
    // time bubble, the volume pop-up and the projection menu are checked for in the tests below.
    for (auto [w, h, aw, ah] : {std::array<int, 4>{62, 36, 12, 6}, {62, 204, 15, 10}, {140, 215, 15, 10}}) {
        // Packs the size into one number for the failure message: 62 by 204 shows as 62204.
        SCOPED_TRACE(w * 1000 + h);
        const QPainterPath path = bubblePath(QRect(0, 0, w, h), 4, aw, ah);
        // The y where the body ends and the arrow starts: 36 - 6 = 30 for the first size.
        const double base = h - ah;
        EXPECT_TRUE(path.contains(QPointF(w / 2.0, base - 1)));   // body
        EXPECT_TRUE(path.contains(QPointF(w / 2.0, h - 1)));      // near the tip
        // The 1.5 px margins keep these points clear of the arrow's slanted edge and of the halves
        // lost in the integer divisions. For the first size the arrow starts at x = 31 - 6 = 25,
        // so 26.5 has to be inside and 23.5 outside.
        EXPECT_TRUE(path.contains(QPointF(w / 2 - aw / 2 + 1.5, base + 0.5)));
        EXPECT_FALSE(path.contains(QPointF(w / 2 - aw / 2 - 1.5, base + 0.5)));
        EXPECT_FALSE(path.contains(QPointF(w / 2 + aw / 2 + 1.5, base + 0.5)));
        // Shows that the arrow narrows towards its tip: for the first size the point is (27,
        // 34.5), where a triangle 12 wide and 6 high reaches only from 29.5 to 32.5. A rectangular
        // stub would contain it.
        EXPECT_FALSE(path.contains(QPointF(w / 2 - aw / 4.0 - 1, h - ah / 4.0)));  // beside the tip
        EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));            // rounded corners
        EXPECT_FALSE(path.contains(QPointF(w - 0.5, base - 0.5)));
        EXPECT_TRUE(path.contains(QPointF(4, 4)));
        // The arrow is part of the given rectangle, not added below it, so a widget can use its
        // own rect and have nothing clipped.
        EXPECT_EQ(path.boundingRect(), QRectF(0, 0, w, h));
    }
    // The rectangle covers y from 40 to 83, so 40.5 and 82.5 lie in its first and last pixel rows.
    // Each path rounds the corners at one end and must leave those at the other end square.
    const QPainterPath top = topRoundedPath(QRect(0, 40, 140, 43), 4);
    EXPECT_FALSE(top.contains(QPointF(0.5, 40.5)));
    EXPECT_TRUE(top.contains(QPointF(0.5, 82.5)));
    const QPainterPath bottom = bottomRoundedPath(QRect(0, 40, 140, 43), 4);
    EXPECT_TRUE(bottom.contains(QPointF(0.5, 40.5)));
    EXPECT_FALSE(bottom.contains(QPointF(139.5, 82.5)));
}

// A bar of 640 px gives the progress slider 600 px between its 20-px spacers.
class BarTest : public ::testing::Test {
protected:
    // Builds and shows the bar before anything is measured, since the slider gets its width from
    // the layout. The slider's range is the duration in milliseconds, so its values are play
    // positions; 45 min is 2700000, well within an int. If the exposure assertion fails, the test
    // body is skipped but TearDown still runs.
    void SetUp() override {
        host.durationMs = 45LL * 60 * 1000;
        bar = new BottomBar(&host);
        bar->resize(640, 67);
        bar->show();
        ASSERT_TRUE(kvtest::waitForExposed(bar));
        slider = kvtest::child<ProgressSlider*>(bar, "video_progress_slider_");
        slider->setRange(0, int(host.durationMs));
    }
    // The bar was built on the host, so it has to go first; the fixture's members are destroyed
    // only after TearDown.
    void TearDown() override { delete bar; }

    FakeHost host;
    BottomBar* bar = nullptr;
    // Found inside the bar and gone with it, so it is not deleted here.
    ProgressSlider* slider = nullptr;
};

TEST_F(BarTest, HoverReportsTheFractionAlongTheGroove) {
    // The pixel positions below hold only for this width, so the test stops here if the layout
    // gives another.
    ASSERT_EQ(slider->width(), 600);
    QSignalSpy percent(slider, &ProgressSlider::SliderPercent);
    // The groove runs from pixel 11 to 589, which is 578 px: at 300 the fraction is (300 - 11) /
    // 578 = 0.5. One pixel beyond either end the slider still reports, but with fraction 0 and the
    // flag false, so a receiver has to look at the flag before using the fraction.
    const struct {
        int x;
        double fraction;
        bool valid;
    } cases[] = {{11, 0.0, true}, {589, 1.0, true}, {300, 289.0 / 578.0, true}, {10, 0.0, false}, {590, 0.0, false}};
    for (const auto& c : cases) {
        sendMouse(slider, QEvent::MouseMove, c.x, 10, Qt::NoButton);
        ASSERT_FALSE(percent.isEmpty());
        const QList<QVariant> last = percent.takeLast();
        EXPECT_DOUBLE_EQ(last[0].toDouble(), c.fraction) << c.x;
        EXPECT_EQ(last[1].toBool(), c.valid) << c.x;
    }
    EXPECT_DOUBLE_EQ(289.0 / 578.0, 0.5);

    // Sent by hand, so the result does not hang on where the real pointer is. Leaving has to bring
    // exactly one report, marked not valid, which ends the hover.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(slider, &enter);
    EXPECT_EQ(slider->cursor().shape(), Qt::PointingHandCursor);
    percent.clear();
    QApplication::sendEvent(slider, &leave);
    EXPECT_EQ(slider->cursor().shape(), Qt::ArrowCursor);
    ASSERT_EQ(percent.count(), 1);
    EXPECT_FALSE(percent[0][1].toBool());
}

// Tracking is off for this slider, so Qt lets sliderPosition follow the handle while it is held
// and changes value only when it is let go. The spy on valueChanged therefore sees one change for
// each press and release, however far the handle went in between.
TEST_F(BarTest, PressJumpsAtOnceAndTheValueFollowsAtRelease) {
    QSignalSpy changed(slider, &QAbstractSlider::valueChanged);
    // Where the style draws the handle's centre, in slider pixels.
    auto handleCentre = [&] {
        // Filled by hand because QSlider keeps its initStyleOption protected. The rectangle
        // follows sliderPosition and not value, which is what lets the handle be checked during a
        // press.
        QStyleOptionSlider opt;
        opt.initFrom(slider);
        opt.orientation = Qt::Horizontal;
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = slider->sliderPosition();
        opt.sliderValue = slider->value();
        opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center().x();
    };

    // Below the range's minimum of 0, so the first press passes the comparison too. The presses go
    // from left to right, so each position must be greater than the one before.
    int previous = -1;
    for (int x : {100, 300, 500}) {
        SCOPED_TRACE(x);
        changed.clear();
        sendMouse(slider, QEvent::MouseButtonPress, x, 10, Qt::LeftButton);
        // Two pixels of slack cover the rounding between pixels and values: one pixel of the
        // groove stands for about 4.7 s of the 45 min.
        EXPECT_NEAR(handleCentre(), x, 2);  // the handle jumped under the cursor
        EXPECT_GT(slider->sliderPosition(), previous);
        previous = slider->sliderPosition();
        EXPECT_TRUE(slider->isSliderDown());
        EXPECT_EQ(changed.count(), 0);  // no seek yet
        sendMouse(slider, QEvent::MouseButtonRelease, x, 10, Qt::NoButton);
        ASSERT_EQ(changed.count(), 1);
        // The value sent at release is the one the press had already given the handle; the release
        // adds no move of its own.
        EXPECT_EQ(changed[0][0].toInt(), slider->sliderPosition());
        EXPECT_EQ(slider->value(), slider->sliderPosition());
    }

    // A drag: the handle follows over the groove, not beyond its end; one seek at release.
    changed.clear();
    sendMouse(slider, QEvent::MouseButtonPress, 200, 10, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, 400, 10, Qt::LeftButton);
    EXPECT_NEAR(handleCentre(), 400, 2);
    const int at400 = slider->sliderPosition();
    // Pixel 595 lies past the groove's last pixel, 589. Such a move is ignored and not clamped:
    // the handle stays where 400 put it and does not run on to the maximum.
    sendMouse(slider, QEvent::MouseMove, 595, 10, Qt::LeftButton);
    EXPECT_EQ(slider->sliderPosition(), at400);
    EXPECT_EQ(changed.count(), 0);
    sendMouse(slider, QEvent::MouseButtonRelease, 595, 10, Qt::NoButton);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), at400);
}

// A click seeks; the bar's own rewind (at a medium's end, at an open) only
// moves the handle and the time back, so the last picture stays on screen.
TEST_F(BarTest, ARewindMovesTheBarWithoutASeek) {
    // Listens to the bar's own signal, not the slider's, because a rewind does change the slider's
    // value and only the bar can keep that from becoming a seek.
    QSignalSpy seeks(bar, &BottomBar::progressMoved);
    sendMouse(slider, QEvent::MouseButtonPress, 300, 10, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, 300, 10, Qt::NoButton);
    ASSERT_EQ(seeks.count(), 1);
    // With a value of 0 here the rewind would have nothing to move and the checks after it would
    // prove nothing.
    ASSERT_GT(slider->value(), 0);
    // Puts 00:01:30 in the label, so that its return to 00:00:00 can be seen.
    bar->showTime(90000);
    bar->rewind();
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(kvtest::child<QLabel*>(bar, "cur_time_label_")->text(), "00:00:00");
    EXPECT_EQ(seeks.count(), 1);
    // Seeks still follow clicks after it.
    sendMouse(slider, QEvent::MouseButtonPress, 500, 10, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, 500, 10, Qt::NoButton);
    EXPECT_EQ(seeks.count(), 2);
}

// The slider gives Qt's step actions another meaning: no step is added to the handle's position. A
// single step puts the handle at `position`, a page step at the value under the last hovered
// pixel, and both announce it with sliderMoved.
TEST_F(BarTest, StepActionsGoBackToThePlaybackPositionOrToTheCursor) {
    QSignalSpy moved(slider, &QAbstractSlider::sliderMoved);
    // The two numbers differ so that the result tells which was used: a step counted from the
    // handle would end near 5000, not at 123456.
    slider->position = 123456;
    slider->setSliderPosition(5000);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(slider->sliderPosition(), 123456);
    ASSERT_GE(moved.count(), 1);
    EXPECT_EQ(moved.last()[0].toInt(), 123456);

    // This move only leaves pixel 300 behind as the cursor's place; the page step then has to land
    // on the value of that pixel.
    sendMouse(slider, QEvent::MouseMove, 300, 10, Qt::NoButton);
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(slider->sliderPosition(), slider->valueAtPixel(QPoint(300, 10)));
    EXPECT_EQ(moved.last()[0].toInt(), slider->sliderPosition());
}

TEST_F(BarTest, FormAndProjectionEntries) {
    EXPECT_TRUE(kvtest::child<QToolButton*>(bar, "export_btn_")->isHidden());
    EXPECT_EQ(kvtest::child<QLabel*>(bar, "cur_time_label_")->text(), "00:00:00");
    EXPECT_EQ(kvtest::child<QLabel*>(bar, "video_length_label_")->text(), "00:00:00");
    // Qt::Tool is made of several bits and shares one with every plain window, so the masked flags
    // are compared with the whole mask; a test for non-zero would pass for an ordinary window as
    // well.
    EXPECT_EQ(bar->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
    EXPECT_FALSE(slider->hasTracking());
    EXPECT_EQ(kvtest::child<QToolButton*>(bar, "mode_btn_")->toolTip(), "Projection");
    EXPECT_TRUE(kvtest::child<QToolButton*>(bar, "mode_btn_")->isCheckable());

    QStringList texts;
    BottomMenu* menu = kvtest::child<BottomMenu*>(bar, "projection_menu");
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"General", "Curved", "Fisheye", "Little planet", "Panoramic"}));
    EXPECT_TRUE(bar->generalAction->isChecked());
    EXPECT_EQ(menu->size(), QSize(140, 215));

    // Ties each menu action to the signal it sends and to the view mode that checks it. The names
    // differ in places: the "Panoramic" entry goes with OriginalActionTriggered and
    // VIEW_MODE_ORIGINAL, "General" with PersActionTriggered and VIEW_MODE_PERS.
    const struct {
        QAction* action;
        void (BottomBar::*signal)();
        int viewMode;
    } entries[] = {
        {bar->generalAction, &BottomBar::PersActionTriggered, VIEW_MODE_PERS},
        {bar->curvedAction, &BottomBar::CurvedActionTriggered, VIEW_MODE_CURVED},
        {bar->fisheyeAction, &BottomBar::FisheyeActionTriggered, VIEW_MODE_FISHEYE},
        {bar->littlePlanetAction, &BottomBar::LittlePlanetActionTriggered, VIEW_MODE_LITTLE_PLANET},
        {bar->panoramicAction, &BottomBar::OriginalActionTriggered, VIEW_MODE_ORIGINAL},
    };
    // Triggering an entry sends its signal once and moves the check mark, so exactly one entry is
    // checked after each step.
    for (const auto& e : entries) {
        SCOPED_TRACE(e.action->text().toStdString());
        QSignalSpy spy(bar, e.signal);
        e.action->trigger();
        EXPECT_EQ(spy.count(), 1);
        for (const auto& other : entries) EXPECT_EQ(other.action->isChecked(), other.action == e.action);
    }
    // The other way round, from a view mode to the check mark. The loop above ended on the last
    // entry and this one starts with the first, so each call has to move the mark.
    for (const auto& e : entries) {
        bar->checkProjection(e.viewMode);
        for (const auto& other : entries) EXPECT_EQ(other.action->isChecked(), other.action == e.action);
    }
    QSignalSpy capture(bar, &BottomBar::Capture);
    kvtest::child<QToolButton*>(bar, "capture_btn_")->click();
    EXPECT_EQ(capture.count(), 1);

    // The menu is narrower for both Chinese languages, 120 px against 140. The host is declared
    // before the bar built on it, so the bar is destroyed first.
    for (const char* language : {"zh_CN", "zh_TCN"}) {
        FakeHost chinese(language);
        BottomBar zh(&chinese);
        EXPECT_EQ(kvtest::child<BottomMenu*>(&zh, "projection_menu")->size(), QSize(120, 215)) << language;
    }
}

TEST_F(BarTest, Keys) {
    QSignalSpy quit(bar, &BottomBar::quitFullscree);
    for (Qt::Key k : {Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Meta, Qt::Key_Alt}) QTest::keyClick(bar, k);
    EXPECT_EQ(quit.count(), 4);
    // Four keys are pressed but only three calls are expected: O must reach the host as nothing at
    // all.
    QTest::keyClick(bar, Qt::Key_Up);
    QTest::keyClick(bar, Qt::Key_Down);
    QTest::keyClick(bar, Qt::Key_Space);
    QTest::keyClick(bar, Qt::Key_O);
    EXPECT_EQ(host.calls, QStringList({"AddVolumeSlot", "SubVolumeSlot", "playBtnClicked"}));
    EXPECT_TRUE(host.seeks.isEmpty());

    // Seeks of 5 s that stop at the ends of the medium, from the player's
    // clock where it tells one (the slider keeps the last progress report,
    // which lags it), else from the slider.
    const qint64 end = host.durationMs;
    // Where the clock is known it wins over the slider: 3270 + 5000 = 8270, not 8000. The rows
    // near the ends show it too: from the clock 4990 - 5000 falls below 0 and stops there, while
    // the slider's 5200 would give 200. A press of Right at the very end still sends one seek, to
    // the end.
    const struct {
        qint64 from;   // the slider's last progress position
        qint64 clock;  // the player's, -1 none
        Qt::Key key;
        qint64 to;
    } steps[] = {{end - 3000, -1, Qt::Key_Right, end}, {2000, -1, Qt::Key_Left, 0},
                 {60000, -1, Qt::Key_Right, 65000},    {60000, -1, Qt::Key_Left, 55000},
                 {end, -1, Qt::Key_Right, end},        {3000, 3270, Qt::Key_Right, 8270},
                 {60000, 60390, Qt::Key_Left, 55390},  {5200, 4990, Qt::Key_Left, 0},
                 {end - 5400, end - 4990, Qt::Key_Right, end}};
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.from << " / " << s.clock);
        host.seeks.clear();
        slider->position = s.from;
        host.positionMs = s.clock;
        QTest::keyClick(bar, s.key);
        ASSERT_EQ(host.seeks.size(), 1);
        EXPECT_EQ(host.seeks[0], s.to);
        // The slider's position, its handle and the time label take the target at once, without
        // waiting for the next progress report.
        EXPECT_EQ(slider->position, s.to);
        EXPECT_EQ(slider->sliderPosition(), s.to);
        EXPECT_EQ(kvtest::child<QLabel*>(bar, "cur_time_label_")->text(), formatPlayTime(s.to));
    }

    // Photos, streams and no video plugin: nothing moves.
    host.seeks.clear();
    slider->position = 60000;
    // Each variant switches on just one of the three conditions, so each has to block the keys by
    // itself. The duration and the clock of the last row above are still set and could otherwise
    // feed a seek.
    for (int variant = 0; variant < 3; ++variant) {
        host.imageMedia = variant == 0;
        host.streamMedia = variant == 1;
        host.videoPlugin = variant != 2;
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Left);
    }
    EXPECT_TRUE(host.seeks.isEmpty());
    EXPECT_EQ(slider->position, 60000);
}

TEST_F(BarTest, ProjectionMenuPaintsItsRows) {
    BottomMenu* menu = kvtest::child<BottomMenu*>(bar, "projection_menu");
    bar->checkProjection(VIEW_MODE_CURVED);
    EXPECT_FALSE(bar->projectionMenuShown());
    menu->popup(QPoint(300, 300));
    ASSERT_TRUE(kvtest::waitForExposed(menu));
    EXPECT_TRUE(bar->projectionMenuShown());
    const QRect first = menu->actionGeometry(bar->generalAction);
    // The menu paints the row under the pointer as hovered.
    const QPoint onFirst = menu->mapToGlobal(first.center());
    // The window system may apply the move a little later, so the test waits until the pointer is
    // reported at the row before it paints.
    QCursor::setPos(onFirst);
    ASSERT_TRUE(kvtest::waitForEvents([&] { return QCursor::pos() == onFirst; }));
    menu->repaint();
    const QImage shot = kvtest::saveShot(menu, "bottom_bar_projection_menu").convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = shot.devicePixelRatio();
    // Turns the menu's logical pixels into those of the shot: at a ratio of 2, (5, 20) is read at
    // (10, 40).
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    // This colour has full alpha, so the comparison also requires the hovered row to be opaque,
    // unlike the rows that show only the bubble.
    EXPECT_EQ(at(5, first.center().y()), QColor(25, 25, 25));  // hovered row
    EXPECT_LT(at(0, first.top()).alpha(), 255);                 // its rounded top corner
    const QRect third = menu->actionGeometry(bar->fisheyeAction);
    // 178 of 255 is an opacity of about 0.7.
    EXPECT_EQ(at(5, third.center().y()).alpha(), 178);  // not hovered: the bubble only
    EXPECT_EQ(at(2, menu->height() - 2).alpha(), 0);    // beside the arrow
    EXPECT_GT(at(menu->width() / 2, menu->height() - 3).alpha(), 100);  // the arrow
    // The checked row's text is drawn in yellow.
    const QRect second = menu->actionGeometry(bar->curvedAction);
    // Where the glyphs fall depends on the font, so the row is searched for one yellow pixel
    // instead of reading a fixed place. The limit on blue is what tells yellow from white, which
    // has red and green just as high.
    bool yellow = false;
    for (int x = second.left() + 50; x < second.right() && !yellow; ++x)
        for (int y = second.top(); y < second.bottom() && !yellow; ++y) {
            const QColor c = at(x, y);
            yellow = c.red() > 200 && c.green() > 170 && c.blue() < 80;
        }
    EXPECT_TRUE(yellow);
    menu->hide();
    EXPECT_FALSE(bar->projectionMenuShown());

    // From here on nothing is checked; the texts and the export button, hidden by default, only
    // fill the bar for its picture.
    kvtest::child<QLabel*>(bar, "cur_time_label_")->setText("00:12:34");
    kvtest::child<QLabel*>(bar, "video_length_label_")->setText("00:45:00");
    kvtest::child<QToolButton*>(bar, "export_btn_")->show();
    bar->repaint();
    kvtest::saveShot(bar, "bottom_bar");
}

TEST(SliderTime, FormAndPainting) {
    SliderTime bubble;
    EXPECT_EQ(bubble.size(), QSize(62, 36));
    EXPECT_EQ(bubble.windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
    EXPECT_EQ(kvtest::child<QLabel*>(&bubble, "label")->text(), "00:00:00");
    bubble.showTime(bubbleTimeText(45LL * 60 * 1000, 0.5));
    bubble.show();
    ASSERT_TRUE(kvtest::waitForExposed(&bubble));
    const QImage shot = kvtest::saveShot(&bubble, "time_bubble").convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = shot.devicePixelRatio();
    // The body of this 36 px bubble ends at y = 30, so both points lie in the arrow's strip: x = 2
    // is far to its side, x = 31 on its middle line. An alpha of 128 is about half opaque.
    EXPECT_EQ(shot.pixelColor(int(2 * dpr), int(33 * dpr)).alpha(), 0);  // beside the arrow
    EXPECT_EQ(shot.pixelColor(int(31 * dpr), int(32 * dpr)).alpha(), 128);  // the arrow
}

TEST(VolumeSllider, KeysFormAndHover) {
    FakeHost host;
    VolumeSllider popup(&host);
    EXPECT_EQ(popup.size(), QSize(62, 204));
    EXPECT_EQ(popup.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
    ProgressSlider* slider = kvtest::child<ProgressSlider*>(&popup, "volume_slider_");
    EXPECT_TRUE(slider->reportAnywhere);
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(kvtest::child<QToolButton*>(&popup, "volume_btn_")->toolTip(), "Mute");
    // Three keys but two calls: in this pop-up Left must do nothing on the host.
    QTest::keyClick(&popup, Qt::Key_Up);
    QTest::keyClick(&popup, Qt::Key_Down);
    QTest::keyClick(&popup, Qt::Key_Left);
    EXPECT_EQ(host.calls, QStringList({"AddVolumeSlot", "SubVolumeSlot"}));

    slider->setRange(0, 100);
    slider->setValue(70);
    popup.show();
    ASSERT_TRUE(kvtest::waitForExposed(&popup));
    QSignalSpy percent(slider, &ProgressSlider::SliderPercent);
    // Both edges of the slider have to count as valid here, unlike the progress slider, which
    // marks pixels beyond its groove as not valid.
    for (int x : {0, 19}) sendMouse(slider, QEvent::MouseMove, x, 60, Qt::NoButton);
    ASSERT_EQ(percent.count(), 2);
    EXPECT_TRUE(percent[0][1].toBool());
    EXPECT_TRUE(percent[1][1].toBool());
    // A press on the vertical slider puts the handle there at once.
    sendMouse(slider, QEvent::MouseButtonPress, 10, 10, Qt::LeftButton);
    // A vertical QSlider has its maximum at the top, so a press at y = 10 lands near 100, well
    // away from the 70 set before.
    EXPECT_GT(slider->sliderPosition(), 85);
    sendMouse(slider, QEvent::MouseButtonRelease, 10, 10, Qt::NoButton);
    // Undoes the press, so that the picture shows the same level on each run.
    slider->setValue(70);
    kvtest::saveShot(&popup, "volume_popup");
    popup.hide();
}

}  // namespace
