// The dialogs' title strip: its form, its images and dragging its window.
#include "ui/common/TypeBar.h"
#include "tests/common/test_application.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <vector>

namespace {

// Checks the title strip first as a plain child widget, for its defaults, title and images, then
// as the top of a shown window that it drags. In the drag tests at() picks a global cursor point,
// send() delivers it to the strip as a mouse event, and the window's position is compared with its
// start plus the distance moved. Sending is synchronous, but the window system may report
// positions later, so settlesAt() confirms where the window comes to rest.
TEST(TypeBar, FormDefaults) {
    QWidget window;
    TypeBar bar(&window);
    EXPECT_EQ(bar.objectName(), "type_bar");
    // The mask leaves only the window type; Qt::Widget means the strip is embedded in its parent
    // and is not a window of its own.
    EXPECT_EQ(bar.windowFlags() & Qt::WindowType_Mask, Qt::Widget);
    QLabel* label = kvtest::child<QLabel*>(&bar, "file_path_label_");
    EXPECT_EQ(label->text(), "Please choose file type");
    EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(label->minimumSize(), QSize(100, 30));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(kvtest::child<QToolButton*>(&bar, "close_btn_")->isHidden());
    EXPECT_EQ(kvtest::child<QToolButton*>(&bar, "close_btn_")->minimumSize(), QSize(30, 30));
    EXPECT_EQ(kvtest::child<QToolButton*>(&bar, "close_btn_")->maximumSize(), QSize(30, 30));
    auto* layout = qobject_cast<QHBoxLayout*>(bar.layout());
    // The lines below dereference the layout, so a missing or different one has to stop the test
    // here.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST(TypeBar, TitleIsShownAsPlainText) {
    QWidget window;
    TypeBar bar(&window);
    bar.setTitle("/home/x/<i>clip</i> & more.mp4");
    // text() returns the same string in either format, so only the format check below shows that
    // the tags are not rendered.
    EXPECT_EQ(kvtest::child<QLabel*>(&bar, "file_path_label_")->text(), "/home/x/<i>clip</i> & more.mp4");
    EXPECT_EQ(kvtest::child<QLabel*>(&bar, "file_path_label_")->textFormat(), Qt::PlainText);
    bar.setCloseButtonVisible(true);
    EXPECT_FALSE(kvtest::child<QToolButton*>(&bar, "close_btn_")->isHidden());
    bar.setCloseButtonVisible(false);
    EXPECT_TRUE(kvtest::child<QToolButton*>(&bar, "close_btn_")->isHidden());
}

TEST(TypeBar, CloseButtonImagesAreBuiltIn) {
    QWidget window;
    TypeBar bar(&window);  // registers the images
    for (const char* path : {":images/close.png", ":images/close_highlight.png"}) {
        SCOPED_TRACE(path);
        QImage img(path);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(30, 30));
        EXPECT_TRUE(img.hasAlphaChannel());
        // A cross: opaque at the centre, clear in the corners.
        EXPECT_GT(qAlpha(img.pixel(15, 15)), 200);
        EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
    }
}

// A shown window with the strip across its top, as a dialog carries it.
class TypeBarDrag : public ::testing::Test {
public:
    void SetUp() override {
        // Without a frame, pos() is also the corner of the window's contents, so strip coordinates
        // and window positions differ by no decoration.
        window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        window.resize(400, 300);
        window.move(start);
        bar = new TypeBar(&window);
        bar->resize(400, 44);
        bar->move(0, 0);
        window.show();
        ASSERT_TRUE(kvtest::waitForExposed(&window));
        // Every expectation is measured from start, so a window placed elsewhere has to fail
        // before a drag begins.
        ASSERT_TRUE(settlesAt(start));
    }

    // Window positions come back from the X server asynchronously: the
    // window gets there, and a late report does not take it elsewhere.
    bool settlesAt(QPoint expected) {
        if (!kvtest::waitForEvents([&] { return window.pos() == expected; })) return false;
        QTest::qWait(50);  // negative check: no late move
        return window.pos() == expected;
    }

    // Sends one mouse event to the strip for a cursor at a global point,
    // mapped through where the window is now, as the window system would.
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        // With the window at (100, 120), a press at (160, 140) is local (60, 20). After a step of
        // (5, 0) the window has not moved yet, so the next event arrives at local (65, 20); once
        // the window follows, the same cursor is at (60, 20) again.
        const QPoint local = bar->mapFromGlobal(global);
        QMouseEvent ev(type, local, global, button, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &ev);
    }

    // Uses the window's current position, so the same arguments give another global point once the
    // window has moved.
    QPoint at(int x, int y) { return bar->mapToGlobal(QPoint(x, y)); }

    const QPoint start{100, 120};
    QWidget window;
    // Owned by the window, which deletes it as its child.
    TypeBar* bar = nullptr;
};

TEST_F(TypeBarDrag, LeftDragMovesTheWindowByTheDragDistance) {
    QPoint cursor = at(60, 20);
    send(QEvent::MouseButtonPress, cursor, Qt::LeftButton, Qt::LeftButton);
    // The running totals are (5, 0), (35, 12), (28, 52) and (28, 49), so these steps leave the
    // window at (128, 169).
    const std::vector<QPoint> steps{{5, 0}, {30, 12}, {-7, 40}, {0, -3}};
    QPoint total;
    for (QPoint d : steps) {
        cursor += d;
        total += d;
        send(QEvent::MouseMove, cursor, Qt::NoButton, Qt::LeftButton);
        // The grab point stays under the cursor after every step.
        EXPECT_EQ(window.pos(), start + total);
    }
    // A right click in the middle of the drag (arriving before the motion that
    // led to it) neither ends nor re-anchors the drag.
    cursor += QPoint(3, 4);
    // Counted although the right press reports the new position first: a drag re-anchored there
    // would swallow the (3, 4), and the window would stay behind.
    total += QPoint(3, 4);
    send(QEvent::MouseButtonPress, cursor, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    send(QEvent::MouseMove, cursor, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    send(QEvent::MouseButtonRelease, cursor, Qt::RightButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + total);
    cursor += QPoint(-9, 2);
    total += QPoint(-9, 2);
    send(QEvent::MouseMove, cursor, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), start + total);

    send(QEvent::MouseButtonRelease, cursor, Qt::LeftButton, Qt::NoButton);
    // All steps add up to (22, 55), so the window must rest at (122, 175).
    EXPECT_TRUE(settlesAt(start + total)) << window.pos().x() << "," << window.pos().y();

    // After the release, moving without a button leaves the window alone.
    send(QEvent::MouseMove, cursor + QPoint(25, 25), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(settlesAt(start + total));
}

TEST_F(TypeBarDrag, OtherGesturesDoNotMoveTheWindow) {
    struct Case {
        const char* name;
        // Takes the fixture as a parameter because the lambdas in the table capture nothing.
        std::function<void(TypeBarDrag&)> gesture;
    };
    const Case cases[] = {
        {"right-button drag",
         [](TypeBarDrag& f) {
             QPoint c = f.at(60, 20);
             f.send(QEvent::MouseButtonPress, c, Qt::RightButton, Qt::RightButton);
             f.send(QEvent::MouseMove, c + QPoint(40, 30), Qt::NoButton, Qt::RightButton);
             f.send(QEvent::MouseButtonRelease, c + QPoint(40, 30), Qt::RightButton, Qt::NoButton);
         }},
        {"middle-button drag",
         [](TypeBarDrag& f) {
             QPoint c = f.at(60, 20);
             f.send(QEvent::MouseButtonPress, c, Qt::MiddleButton, Qt::MiddleButton);
             f.send(QEvent::MouseMove, c + QPoint(-20, 15), Qt::NoButton, Qt::MiddleButton);
         }},
        {"left press, release outside, move with no button",
         [](TypeBarDrag& f) {
             QPoint c = f.at(60, 20);
             f.send(QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
             // With the window at start this is global (-50, 520), left of and below the 400 by
             // 300 window. The strip still gets the release, as a widget does while it holds the
             // mouse after a press.
             const QPoint outside = f.at(-150, 400);
             f.send(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
             f.send(QEvent::MouseMove, f.at(120, 25), Qt::NoButton, Qt::NoButton);
             f.send(QEvent::MouseMove, f.at(180, 30), Qt::NoButton, Qt::NoButton);
         }},
        {"left press, then moves with no button held (release lost)",
         [](TypeBarDrag& f) {
             QPoint c = f.at(60, 20);
             f.send(QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
             // The press is remembered but no button is held, so the strip has to look at the held
             // buttons of each move as well.
             f.send(QEvent::MouseMove, c + QPoint(30, 10), Qt::NoButton, Qt::NoButton);
             f.send(QEvent::MouseMove, c + QPoint(60, 20), Qt::NoButton, Qt::RightButton);
             // End the press so the next case starts clean.
             f.send(QEvent::MouseButtonRelease, c + QPoint(60, 20), Qt::LeftButton, Qt::NoButton);
         }},
        {"left held but pressed elsewhere",
         [](TypeBarDrag& f) {
             // The opposite case: the left button is held, but no press reached the strip, so
             // there is no grab point to move by.
             f.send(QEvent::MouseMove, f.at(90, 20), Qt::NoButton, Qt::LeftButton);
             f.send(QEvent::MouseMove, f.at(140, 30), Qt::NoButton, Qt::LeftButton);
         }},
        {"left click, then a right-button drag",
         [](TypeBarDrag& f) {
             QPoint c = f.at(60, 20);
             f.send(QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
             f.send(QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
             // A grab point left over from the finished click must not serve this drag.
             f.send(QEvent::MouseButtonPress, c, Qt::RightButton, Qt::RightButton);
             f.send(QEvent::MouseMove, c + QPoint(50, 5), Qt::NoButton, Qt::RightButton);
         }},
    };
    // All gestures share one window and one strip, so each must leave the window at start for the
    // next to be judged fairly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.gesture(*this);
        EXPECT_TRUE(settlesAt(start)) << window.pos().x() << "," << window.pos().y();
    }
}

}  // namespace

int main(int argc, char** argv) {
    kvtest::TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
