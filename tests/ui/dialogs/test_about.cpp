// About box: its texts, the configured web address and the link label.
#include "ui/dialogs/About.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/wait_for.h"
#include "ui/common/KvSettings.h"
#include "tests/common/url_catcher.h"
#include "tests/common/named_child.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>

namespace {

// Checks the About box's texts, link label, cursor and closing against a web address stored in an
// INI file under a scratch home. Tests that need an address call configure() before they build the
// box, because the link text is checked as soon as it exists. UrlCatcher then collects what the
// link opens.
class AboutTest : public ::testing::Test {
protected:
    void configure(const QString& address) {
        // The local QSettings writes its changes out when destroyed, so the file is complete once
        // configure() returns.
        QSettings ini(home.configPath("KavoPlay.ini"), QSettings::IniFormat);
        ini.setValue(kvsettings::kWebSiteKey, address);
    }
    static void press(QWidget* w, Qt::MouseButton button) {
        // Only a press is sent, with no release, so the link has to act on the press alone.
        QMouseEvent ev(QEvent::MouseButtonPress, QPointF(5, 5), button, button, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }

    // A new fixture is made for each test, so an address configured in one does not reach the
    // next.
    kvtest::ScratchHome home;
};

TEST_F(AboutTest, LinkPressesReachTheUrlHandler) {
    configure("https://www.kavo.example/");
    kvtest::UrlCatcher catcher;
    About about;
    EXPECT_EQ(kvtest::child<QLabel*>(&about, "label")->text(), "KavoPlay (V2.0.6)");
    EXPECT_EQ(kvtest::child<QLabel*>(&about, "label_2")->text(), "www.kavo.example/");
    EXPECT_TRUE(kvtest::child<QLabel*>(&about, "label_4")->text().isEmpty());
    EXPECT_FALSE(kvtest::child<QLabel*>(&about, "label_3")->text().isEmpty());
    EXPECT_EQ(about.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
    EXPECT_TRUE(about.testAttribute(Qt::WA_TranslucentBackground));

    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) press(kvtest::child<QLabel*>(&about, "label_2"), b);
    press(kvtest::child<QLabel*>(&about, "label_3"), Qt::LeftButton);  // not the link
    // Two presses on label_2 give two addresses; the one on label_3 must add none.
    ASSERT_EQ(catcher.urls.size(), 2);
    for (const QUrl& u : catcher.urls) EXPECT_EQ(u, QUrl("https://www.kavo.example/"));

    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(kvtest::child<QLabel*>(&about, "label_2"), &enter);
    EXPECT_EQ(about.cursor().shape(), Qt::PointingHandCursor);
    QApplication::sendEvent(kvtest::child<QLabel*>(&about, "label_2"), &leave);
    EXPECT_EQ(about.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(AboutTest, NoAddressConfiguredOpensNothing) {
    kvtest::UrlCatcher catcher;
    About about;
    EXPECT_TRUE(kvtest::child<QLabel*>(&about, "label_2")->text().isEmpty());
    press(kvtest::child<QLabel*>(&about, "label_2"), Qt::LeftButton);
    EXPECT_TRUE(catcher.urls.isEmpty());
}

TEST_F(AboutTest, PopupClosesOnEscapeAndPaintsItsFace) {
    configure("https://www.kavo.example");
    About about;
    about.setFixedSize(500, 360);
    about.show();
    ASSERT_TRUE(kvtest::waitForExposed(&about));
    const QImage shot = kvtest::saveShot(&about, "about_box");
    // Ten pixels above the bottom edge of the 360-pixel box, on the bare face.
    EXPECT_EQ(shot.pixelColor(250, 350), QColor(238, 238, 238));
    EXPECT_LT(qAlpha(shot.pixel(0, 0)), 40);
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

}  // namespace
