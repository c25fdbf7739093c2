// The message box driven as a user would: keys and clicks posted while exec()
// runs its nested loop, with a watchdog so a box that never closes fails fast.
#include "ui/common/Feedback.h"
#include "tests/common/test_application.h"
#include "ui/common/TypeBar.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

// The tests build a message box, act on it as a user would, and check its widgets or the number
// exec() returns. Those that need a result go through runBox(), which queues the user's action
// before entering the nested loop, so that it runs while exec() is blocking. In the results
// compared here, 1 comes from the left button or Enter, and 0 from the right button, the strip's
// close button, Escape or a click outside. The watchdog's -77 matches neither, so a box that had
// to be forced shut fails its comparison.
constexpr int kWatchdogResult = -77;

// Runs box.exec(); `during` runs once the box is on screen. Returns exec()'s result.
int runBox(Feedback& box, const std::function<void()>& during) {
    // The zero timer cannot fire before an event loop runs, and the next loop is the one inside
    // exec(). With the box as context, the call is dropped if the box is destroyed first.
    QTimer::singleShot(0, &box, [&box, during] {
        (void)kvtest::waitForExposed(&box);
        // This runs inside the nested loop, so the action has to end in something that closes the
        // box; otherwise only the watchdog makes exec() return.
        during();
    });
    // A local timer dies when runBox() returns, so it cannot fire into a later box.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &box, [&box] { box.done(kWatchdogResult); });
    // The clock starts before exec(), so the wait for exposure and the user's action share this
    // one deadline.
    watchdog.start(int(kvtest::kWaitDeadline.count()));
    return box.exec();
}

// Receives what the box hands to the desktop's URL handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds its handler by method name through the meta-object system, so this
    // has to be a slot of a Q_OBJECT class. That is also why the file includes its own .moc at the
    // end.
    void openUrl(const QUrl& url) { urls << url; }
};

TEST(Feedback, BuiltWithoutSettersShowsDefaults) {
    Feedback box;
    EXPECT_EQ(box.objectName(), "feedback");
    EXPECT_EQ(box.text(), "");
    EXPECT_EQ(box.typeBar->title(), "Please choose file type");
    EXPECT_EQ(kvtest::child<QPushButton*>(&box, "left_btn_")->text(), "OK");
    EXPECT_EQ(kvtest::child<QPushButton*>(&box, "right_btn_")->text(), "Cancel");
    // Compared whole, not masked, so an extra window flag fails as well as a missing one.
    EXPECT_EQ(box.windowFlags(),
              Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(box.size(), QSize(604, 411));
    EXPECT_EQ(box.typeBar->parentWidget(), &box);
    EXPECT_EQ(box.typeBar->geometry(), QRect(0, 0, 604, 44));
    // The box is never shown here, so isVisible() would be false for every child; isHidden() tells
    // whether the child itself was hidden explicitly.
    EXPECT_TRUE(kvtest::child<QToolButton*>(box.typeBar, "close_btn_")->isHidden());
    // Callers pass file paths as titles and links as messages.
    EXPECT_EQ(kvtest::child<QLabel*>(box.typeBar, "file_path_label_")->textFormat(), Qt::PlainText);
    EXPECT_NE(kvtest::child<QLabel*>(&box, "feedback_text")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(kvtest::child<QLabel*>(&box, "feedback_text")->openExternalLinks());
    EXPECT_EQ(kvtest::child<QLabel*>(&box, "feedback_text")->alignment(), Qt::AlignVCenter);
    EXPECT_TRUE(kvtest::child<QLabel*>(&box, "feedback_text")->wordWrap());
}

TEST(Feedback, SettersReachTheirWidgets) {
    Feedback box;
    box.setText("Replace <b>the</b> file?");
    box.setTitle("C:/media/<b>a&b</b>.mp4");
    box.setLeftBtnText("Confirm");
    box.setRightBtnText("Keep");
    box.setRightBtnVisible(false);
    // The getter has to give back the markup as it was set, not the rendered words.
    EXPECT_EQ(box.text(), "Replace <b>the</b> file?");
    EXPECT_EQ(box.typeBar->title(), "C:/media/<b>a&b</b>.mp4");
    EXPECT_EQ(kvtest::child<QPushButton*>(&box, "left_btn_")->text(), "Confirm");
    EXPECT_EQ(kvtest::child<QPushButton*>(&box, "right_btn_")->text(), "Keep");
    EXPECT_TRUE(kvtest::child<QPushButton*>(&box, "right_btn_")->isHidden());
    EXPECT_FALSE(kvtest::child<QPushButton*>(&box, "left_btn_")->isHidden());
    // Both visibilities are now swapped, which shows that each setter works in both directions and
    // leaves the other button alone.
    box.setLeftBtnVisible(false);
    box.setRightBtnVisible(true);
    EXPECT_TRUE(kvtest::child<QPushButton*>(&box, "left_btn_")->isHidden());
    EXPECT_FALSE(kvtest::child<QPushButton*>(&box, "right_btn_")->isHidden());
}

TEST(Feedback, ModesSetExactlyTheirFlagsAndStillRunModally) {
    struct Case {
        const char* name;
        void (Feedback::*mode)();
        Qt::WindowFlags flags;
    };
    const Case cases[] = {
        {"dialog", &Feedback::setDialogMode, Qt::Dialog | Qt::FramelessWindowHint},
        {"popup", &Feedback::setPopupMode, Qt::Popup | Qt::FramelessWindowHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feedback box;
        // A new widget is non-modal already, so without this line the NonModal check below would
        // pass even if the mode call reset nothing.
        box.setWindowModality(Qt::ApplicationModal);
        (box.*c.mode)();
        EXPECT_EQ(box.windowFlags(), c.flags);
        // A fresh box carries this flag, so a mode has to replace the flags rather than add to
        // them.
        EXPECT_FALSE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(box.windowModality(), Qt::NonModal);
        // Starts at the value that is not expected, so an action that never ran cannot pass for a
        // modal box.
        Qt::WindowModality during = Qt::NonModal;
        const int r = runBox(box, [&] {
            during = box.windowModality();
            QTest::keyClick(kvtest::child<QPushButton*>(&box, "right_btn_"), Qt::Key_Space);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(during, Qt::ApplicationModal);
    }
}

TEST(Feedback, EnterReturnsOneAndEmitsLeftOnce) {
    struct Case {
        const char* name;
        int key;
        bool dialogMode;
    };
    const Case cases[] = {
        {"return, pop-up", Qt::Key_Return, false},
        {"enter, pop-up", Qt::Key_Enter, false},
        {"return, dialog", Qt::Key_Return, true},
        {"enter, dialog", Qt::Key_Enter, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feedback box;
        if (c.dialogMode) box.setDialogMode();
        QSignalSpy left(&box, &Feedback::LeftBtnClicked);
        QSignalSpy right(&box, &Feedback::RightBtnClicked);
        // The key goes to the box itself, not to a button, so the box has to turn it into the left
        // button's answer.
        const int r = runBox(box, [&] { QTest::keyClick(&box, Qt::Key(c.key)); });
        EXPECT_EQ(r, 1);
        // Exactly one: a key handled both by the box and by a default button would count twice.
        EXPECT_EQ(left.count(), 1);
        EXPECT_EQ(right.count(), 0);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST(Feedback, ContentBuildsTheProgramsBoxes) {
    Feedback::Content custom = Feedback::question("Replace <b>it</b>?");
    custom.title = "Hint";
    custom.size = QSize(300, 180);
    custom.leftText = "Confirm";
    custom.rightText = "Keep";
    // Fields left alone here show the defaults: the last row expects 400 by 200, the title
    // "KavoPlay" and both buttons.
    Feedback::Content bare;
    bare.mode = Feedback::Mode::OnTop;
    bare.titleStrip = false;
    bare.textAlignment = Qt::AlignCenter;
    struct Case {
        const char* name;
        Feedback::Content content;
        Qt::WindowFlags flags;
        QSize size;
        const char* title;
        const char* left;   // nullptr: hidden
        const char* right;  // nullptr: hidden
        bool strip;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {"notice", Feedback::notice("Gone"), Qt::Popup | Qt::FramelessWindowHint, {400, 200}, "KavoPlay",
         nullptr, nullptr, true, Qt::AlignVCenter},
        {"message", Feedback::message("Failed"), Qt::Dialog | Qt::FramelessWindowHint, {400, 200}, "KavoPlay",
         "OK", nullptr, true, Qt::AlignVCenter},
        {"question", Feedback::question("Sure?"), Qt::Dialog | Qt::FramelessWindowHint, {400, 200}, "KavoPlay",
         "OK", "Cancel", true, Qt::AlignVCenter},
        {"custom", custom, Qt::Dialog | Qt::FramelessWindowHint, {300, 180}, "Hint", "Confirm", "Keep", true,
         Qt::AlignVCenter},
        {"bare", bare, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, {400, 200}, "KavoPlay",
         "OK", "Cancel", false, Qt::AlignCenter},
    };
    QWidget owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feedback* box = Feedback::build(&owner, c.content);
        EXPECT_EQ(box->parentWidget(), &owner);
        EXPECT_EQ(box->windowFlags(), c.flags);
        // Equal minimum and maximum sizes are what a fixed size amounts to, so the two checks
        // together prove the box cannot be resized.
        EXPECT_EQ(box->minimumSize(), c.size);
        EXPECT_EQ(box->maximumSize(), c.size);
        EXPECT_EQ(box->text(), c.content.text);
        EXPECT_EQ(box->typeBar->title(), c.title);
        // A null text means the button is expected hidden: for "notice", !c.left is true, and
        // isHidden() must be true too.
        EXPECT_EQ(kvtest::child<QPushButton*>(box, "left_btn_")->isHidden(), !c.left);
        EXPECT_EQ(kvtest::child<QPushButton*>(box, "right_btn_")->isHidden(), !c.right);
        if (c.left) {
            EXPECT_EQ(kvtest::child<QPushButton*>(box, "left_btn_")->text(), c.left);
        }
        if (c.right) {
            EXPECT_EQ(kvtest::child<QPushButton*>(box, "right_btn_")->text(), c.right);
        }
        EXPECT_EQ(box->typeBar->isHidden(), !c.strip);
        EXPECT_EQ(kvtest::child<QLabel*>(box, "feedback_text")->alignment(), c.alignment);
        // Without this the owner would keep each box as a child until the end of the test.
        delete box;
    }
}

TEST(Feedback, ButtonsEmitTheirSignalBeforeTheBoxCloses) {
    struct Case {
        const char* name;
        bool left;
        int result;
    };
    const Case cases[] = {{"left", true, 1}, {"right", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feedback box;
        box.setDialogMode();
        box.setFixedSize(400, 200);
        int leftCount = 0, rightCount = 0;
        bool visibleAtSignal = false;
        // A directly connected lambda runs during the emission, so it sees the box as it is at
        // that moment; a QSignalSpy would only count.
        QObject::connect(&box, &Feedback::LeftBtnClicked, [&] {
            ++leftCount;
            visibleAtSignal = box.isVisible();
        });
        QObject::connect(&box, &Feedback::RightBtnClicked, [&] {
            ++rightCount;
            visibleAtSignal = box.isVisible();
        });
        QPushButton* btn = kvtest::child<QPushButton*>(&box, c.left ? "left_btn_" : "right_btn_");
        const int r = runBox(box, [&] { QTest::mouseClick(btn, Qt::LeftButton); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(leftCount, c.left ? 1 : 0);
        EXPECT_EQ(rightCount, c.left ? 0 : 1);
        // The flag starts false, so a signal that never came fails here as well as one sent after
        // closing.
        EXPECT_TRUE(visibleAtSignal);
    }
}

TEST(Feedback, NoticeWithoutButtonsEndsOnEscapeOrOutsideClick) {
    struct Case {
        const char* name;
        std::function<void(Feedback&)> dismiss;
    };
    const Case cases[] = {
        {"escape", [](Feedback& b) { QTest::keyClick(&b, Qt::Key_Escape); }},
        {"click outside",
         [](Feedback& b) {
             // Through the window system, as a real click reaches an open pop-up.
             QTest::mouseClick(b.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                               QPoint(b.width() + 40, b.height() + 40));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Feedback box;
        // At this size the second case clicks at (440, 240), 40 pixels beyond the bottom right
        // corner in both directions.
        box.setFixedSize(400, 200);
        box.setPopupMode();
        box.setLeftBtnVisible(false);
        box.setRightBtnVisible(false);
        box.setTitle("KavoPlay");
        box.setText("File format not supported!");
        QSignalSpy left(&box, &Feedback::LeftBtnClicked);
        QSignalSpy right(&box, &Feedback::RightBtnClicked);
        const int r = runBox(box, [&] { c.dismiss(box); });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(left.count(), 0);
        EXPECT_EQ(right.count(), 0);
    }
}

TEST(Feedback, FreshBoxIsDismissedByAClickOutside) {
    Feedback box;
    const int r = runBox(box, [&] {
        // Negative window coordinates put the click above and to the left of the box. No mode was
        // set, so this relies on the pop-up flag a fresh box has.
        QTest::mouseClick(box.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(-30, -30));
    });
    EXPECT_EQ(r, 0);
}

TEST(Feedback, DialogModeIgnoresEscape) {
    Feedback box;
    box.setFixedSize(400, 200);
    box.setDialogMode();
    box.setRightBtnVisible(false);
    bool openAfterEscape = false;
    const int r = runBox(box, [&] {
        QTest::keyClick(&box, Qt::Key_Escape);
        QTest::qWait(50);  // negative check: the box stays open
        openAfterEscape = box.isVisible();
        QTest::mouseClick(kvtest::child<QPushButton*>(&box, "left_btn_"), Qt::LeftButton);
    });
    EXPECT_TRUE(openAfterEscape);
    // A box closed by Escape would have returned 0, so 1 shows that the left button ended the
    // loop.
    EXPECT_EQ(r, 1);
}

TEST(Feedback, StripFollowsEveryResize) {
    Feedback box;
    box.setDialogMode();
    box.resize(500, 250);
    box.show();
    ASSERT_TRUE(kvtest::waitForExposed(&box));
    EXPECT_EQ(box.typeBar->geometry(), QRect(0, 0, 500, 44));
    box.setFixedSize(400, 200);
    // Lets pending resize events reach the box before the strip is measured.
    QApplication::processEvents();
    EXPECT_EQ(box.typeBar->geometry(), QRect(0, 0, 400, 44));
    // Growing again after shrinking catches a strip that follows in one direction only.
    box.setFixedSize(500, 250);
    QApplication::processEvents();
    EXPECT_EQ(box.typeBar->geometry(), QRect(0, 0, 500, 44));
}

TEST(Feedback, LinkGoesToTheDesktopHandlerAndBoxStaysOpen) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "openUrl");
    Feedback box;
    box.setFixedSize(400, 200);
    box.setDialogMode();
    box.setText("<a href=\"https://example.com/help\">Open the help page now</a>");
    bool openAfterLink = false;
    const int r = runBox(box, [&] {
        QLabel* label = kvtest::child<QLabel*>(&box, "feedback_text");
        // The text is one left-aligned line, centred vertically.
        const QPoint onLink(8, label->height() / 2);
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, onLink);
        QTest::qWait(50);  // negative check: the box stays open
        openAfterLink = box.isVisible();
        QTest::mouseClick(kvtest::child<QPushButton*>(&box, "right_btn_"), Qt::LeftButton);
    });
    // The handler is registered for the whole process and points at the local catcher, so it must
    // be removed before the catcher goes out of scope.
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(openAfterLink);
    // An assertion, because front() on an empty list is undefined.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front(), QUrl("https://example.com/help"));
}

TEST(Feedback, ShownCloseButtonClosesWithZero) {
    Feedback box;
    box.setFixedSize(400, 200);
    box.setDialogMode();
    // The button is hidden by default, so a user could not reach it without this.
    box.typeBar->setCloseButtonVisible(true);
    QSignalSpy left(&box, &Feedback::LeftBtnClicked);
    QSignalSpy right(&box, &Feedback::RightBtnClicked);
    const int r = runBox(box, [&] {
        QTest::mouseClick(kvtest::child<QToolButton*>(box.typeBar, "close_btn_"), Qt::LeftButton);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(left.count() + right.count(), 0);
}

TEST(Feedback, PaintsALightGreyRoundedFace) {
    Feedback box;
    box.setDialogMode();
    box.setFixedSize(400, 200);
    box.setLeftBtnVisible(false);
    box.setRightBtnVisible(false);
    box.show();
    ASSERT_TRUE(kvtest::waitForExposed(&box));
    const QImage img = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Also rules out a scaled grab, in which the pixel positions below would no longer match
    // widget coordinates.
    ASSERT_EQ(img.size(), QSize(400, 200));
    // Inside the face, away from strip, text and buttons: #eeeeee, opaque.
    for (QPoint p : {QPoint(200, 190), QPoint(10, 100), QPoint(390, 120)}) {
        SCOPED_TRACE(p.x());
        // 238 is 0xee; ARGB32 is not premultiplied, so the channels compare directly with the
        // painted colour.
        EXPECT_EQ(img.pixel(p), qRgba(238, 238, 238, 255));
    }
    // A corner of radius 3 leaves the outermost pixel mostly see-through.
    EXPECT_LT(qAlpha(img.pixel(0, 199)), 128);
    EXPECT_LT(qAlpha(img.pixel(399, 199)), 128);
    // The strip's label is white across the top, beside its centred title.
    EXPECT_EQ(img.pixel(12, 30), qRgba(255, 255, 255, 255));
    // 388 is 400 - 12, the mirror of the point before, and y = 30 lies within the strip's 44 rows.
    EXPECT_EQ(img.pixel(388, 30), qRgba(255, 255, 255, 255));
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need an application object, so it is made before the tests run and outlives them
    // all.
    kvtest::TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_feedback.moc"
