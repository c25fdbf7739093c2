// The bars and bubbles over the view leave nothing behind: the whole window
// under openbox (real maximise and full screen), in a display of its own,
// over a photo and a clip of one flat colour, so that every screen pixel of
// the view outside the overlays up at the time must be that colour. The
// screen is read as the user sees it (ffmpeg's x11grab).
#include "app/Startup.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "ui/mainwindow/BottomBar.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "ui/mainwindow/SliderTime.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/ui/mainwindow/window_pixels.h"
#include "tests/ui/mainwindow/window_test_main.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;
std::string g_photo;  // one flat colour, made by the test program
std::string g_clip;   // the same colour, two seconds

const Rgb kColour{40, 140, 200};
// The window's own colour, where nothing has been drawn over it yet.
const Rgb kWindow{32, 32, 32};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Every request of this program reached the X server and was carried out,
// without handling an event meanwhile.
void roundTrip() {
    xcb_connection_t* c = QX11Info::connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The whole display as the X server shows it; with `events`, once the
// program has handled what it had to.
QImage grabScreen(bool events = true) {
    if (events)
        QApplication::sync();
    else
        roundTrip();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                            QString("%1x%2").arg(screen.width()).arg(screen.height()), "-i",
                            qEnvironmentVariable("DISPLAY"), "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png",
                            "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) return QImage();
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

// Where the screen must show the view's flat colour: the view, less the
// overlays up at the time and a margin at its edges.
QRegion viewOnly(MainWindow& w) {
    QWidget* view = Access::panoramaView(w);
    QRegion region(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).adjusted(4, 4, -4, -4));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &w && top->isVisible()) region -= top->frameGeometry();
    QPushButton* listButton = Access::playListButton(w);
    if (listButton->isVisible()) region -= QRect(listButton->mapToGlobal(QPoint(0, 0)), listButton->size());
    return region;
}

struct Stale {
    int pixels = 0;
    QPoint first;
    Rgb colour;
};

// Pixels of `region` that are neither of `allowed`.
Stale staleIn(const QImage& screen, const QRegion& region, std::initializer_list<Rgb> allowed = {kColour}) {
    Stale s;
    if (screen.isNull()) {
        s.pixels = -1;
        return s;
    }
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); y += 2)
            for (int x = r.left(); x <= r.right(); x += 2) {
                const QRgb p = screen.pixel(x, y);
                const Rgb c{qRed(p), qGreen(p), qBlue(p)};
                if (std::any_of(allowed.begin(), allowed.end(), [&](const Rgb& a) { return near(c, a, 24); }))
                    continue;
                if (s.pixels++ == 0) {
                    s.first = QPoint(x, y);
                    s.colour = c;
                }
            }
    return s;
}

class WindowOverlays : public PlacedWindowTest {
protected:
    WindowOverlays() : PlacedWindowTest(g_home) {}
    void TearDown() override {
        QCursor::setPos(0, 0);
        PlacedWindowTest::TearDown();
    }

    // The view's area shows only the view's colour, waiting for what the
    // window still has to draw; the screen is saved under `name` either way.
    void expectNoCopy(const std::string& name) {
        QImage screen;
        Stale stale;
        const bool clean = waitUntil(
            [&] {
                screen = grabScreen();
                stale = staleIn(screen, viewOnly(*window));
                return stale.pixels == 0;
            },
            15000);
        screen.save(qs(kvtest::outputDir() + "/overlays_" + name + ".png"));
        EXPECT_TRUE(clean) << name << ": " << stale.pixels << " pixels of the view are not its colour, the first at ("
                           << stale.first.x() << "," << stale.first.y() << ") " << stale.colour;
    }
    BottomBar* bar() { return Access::bottomBar(*window); }
    // The pointer in the view's lowest band brings the bar up; in its middle
    // it lets the bar hide after its delay.
    void pointToBottom() {
        QWidget* view = Access::panoramaView(*window);
        QCursor::setPos(view->mapToGlobal(QPoint(view->width() / 3, view->height() - 30)));
        QTest::mouseMove(view, QPoint(view->width() / 3, view->height() - 30));
        ASSERT_TRUE(waitUntil([&] { return bar()->isVisible(); }));
    }
    void pointToMiddle() {
        QWidget* view = Access::panoramaView(*window);
        QCursor::setPos(view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2)));
        QTest::mouseMove(view, QPoint(view->width() / 2, view->height() / 2));
        ASSERT_TRUE(waitUntil([&] { return !bar()->isVisible(); }));
    }
    void openPhoto() {
        QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
        window->openFromCommandLine(qs(g_photo), 0);
        ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return near(meanAround(grabView(window.get()), 100, 100), kColour, 24); }));
    }
    void barUpAndDown(const std::string& name) {
        pointToBottom();
        expectNoCopy(name + "_bar_up");
        pointToMiddle();
        expectNoCopy(name + "_bar_down");
    }
};

// An overlay taken down while the window has not yet drawn again (on a
// busy machine a draw of the view can take a second): the area it
// uncovered shows the window's own colour or the view, never the overlay's
// last pixels; once the window has drawn, the view. The screen is read
// before this thread handles any event, as a window busy drawing would be.
TEST_F(WindowOverlays, AnOverlayTakenDownLeavesNoCopy) {
    ProgressSlider* slider = Access::progressSlider(*window);
    struct Case {
        const char* name;
        bool clip;                       // over the flat clip after its end, else the photo
        std::function<QWidget*()> up;    // brings the overlay up, answers it
        std::function<void()> down;      // takes it down as the window does
    };
    const auto hideBar = [&] { QMetaObject::invokeMethod(window.get(), "OnHideBottomBar"); };
    const Case cases[] = {
        {"bar_photo", false, [&] { pointToBottom(); return bar(); }, hideBar},
        {"bar_clip_end", true, [&] { pointToBottom(); return bar(); }, hideBar},
        {"time_bubble", true,
         [&] {
             pointToBottom();
             emit slider->SliderPercent(0.5, true);
             return static_cast<QWidget*>(Access::timeBubble(*window));
         },
         [&] { emit slider->SliderPercent(0.0, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.clip) {
            QSignalSpy ended(window.get(), &MainWindow::cyclePlay);
            window->openFromCommandLine(qs(g_clip), 0);
            ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
        } else {
            openPhoto();
        }
        QWidget* overlay = c.up();
        ASSERT_TRUE(overlay);
        // On screen: the overlay's middle is no longer the view's colour.
        const QRect area = overlay->frameGeometry();
        ASSERT_TRUE(waitUntil([&] {
            const QImage screen = grabScreen();
            return !screen.isNull() && !near(meanAround(screen, area.center().x(), area.center().y(), 2), kColour, 24);
        })) << "the overlay never showed";
        // The pointer leaves (its events wait), the overlay goes.
        QWidget* view = Access::panoramaView(*window);
        QCursor::setPos(view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2)));
        c.down();
        ASSERT_FALSE(overlay->isVisible());
        const QImage before = grabScreen(false);
        before.save(qs(kvtest::outputDir() + "/overlays_" + c.name + "_taken_down.png"));
        const QRegion uncovered = QRegion(area) & viewOnly(*window);
        ASSERT_FALSE(uncovered.isEmpty());
        const Stale copy = staleIn(before, uncovered, {kColour, kWindow});
        EXPECT_EQ(copy.pixels, 0) << "the overlay's last pixels stay where it was: the first at (" << copy.first.x()
                                  << "," << copy.first.y() << ") " << copy.colour;
        QImage after;
        Stale left;
        EXPECT_TRUE(waitUntil(
            [&] {
                after = grabScreen();
                left = staleIn(after, uncovered & viewOnly(*window));
                return left.pixels == 0;
            }))
            << left.pixels << " pixels where the overlay was are not the view's, the first at (" << left.first.x()
            << "," << left.first.y() << ") " << left.colour;
        after.save(qs(kvtest::outputDir() + "/overlays_" + c.name + "_redrawn.png"));
    }
}

// Start-up's switch to full screen and back, full screen, maximise, and the
// bar up and down in each: once the window has drawn, nothing but the view
// where the view is.
TEST_F(WindowOverlays, ModeSwitchesLeaveNoCopy) {
    openPhoto();
    window->setWindowState(Qt::WindowFullScreen);
    window->setWindowState(Qt::WindowNoState);
    expectNoCopy("startup");
    barUpAndDown("normal");
    window->setFullscreen();
    expectNoCopy("full");
    barUpAndDown("full");
    window->QuitFullScreen();
    expectNoCopy("full_left");
    window->setMaximize();
    expectNoCopy("max");
    barUpAndDown("max");
    window->setMaximize();
    expectNoCopy("max_left");
}

}  // namespace

int main(int argc, char** argv) {
    return runWindowTests(argc, argv, &g_home, [](const std::string& scratch) {
        g_photo = scratch + "/flat.jpg";
        QImage photo(2048, 1024, QImage::Format_RGB32);
        photo.fill(QColor(kColour.r, kColour.g, kColour.b));
        photo.save(qs(g_photo), "JPG", 95);
        g_clip = scratch + "/flat.mp4";
        kvtest::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x288cc8:s=1024x512:r=25 -t 2 "
                    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                    kvtest::shellQuote(g_clip));
    });
}
