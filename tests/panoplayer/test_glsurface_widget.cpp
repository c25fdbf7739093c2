// GLSurfaceWidget + player + pixel plugin on a real window: the picture, a
// drag, a wheel notch, and what the host listener sees. Screenshots go to
// the test output folder.
#include "panoplayer/GLSurfaceWidget.h"
#include "tests/common/test_application.h"
#include "tests/panoplayer/player_gl_support.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include "tests/common/test_support.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

using namespace KavoPanoPlayer;
using kvengine::FedPlayer;

namespace {

const double kPi = 3.14159265358979323846;

QString outputDir()
{
    const char* dir = std::getenv("KV_TEST_OUTPUT_DIR");
    QString path = dir && *dir ? QString::fromLocal8Bit(dir) : QDir::tempPath();
    QDir().mkpath(path);
    return path;
}

// The host as the main window builds it: status on the plugin thread, the
// loaded call queued to the GUI thread (it comes with the exchange lock held).
class Host : public QObject, public IPanoPlayerListener, public IPanoPlayerPluginListener {
    Q_OBJECT
public:
    Host() { connect(this, &Host::loadedSig, this, &Host::onLoaded, Qt::QueuedConnection); }
    QStringList events;
    std::atomic<int> fpsReports{0};
    void onPanoPlayerLoading() override {}
    void onPanoPlayerLoaded() override { emit loadedSig(); }
    void onPanoPlayerError(int) override {}
    void onPanoPlayerPluginStatusChanged(int status, std::string) override
    {
        events << QString::fromLatin1(panoPluginStatusName(status));
    }
    void onPanoPlayerPluginProgress(int, int, int) override {}
    void onPanoPlayerPluginFps(int*) override { ++fpsReports; }
signals:
    void loadedSig();
private slots:
    void onLoaded() { events << "loaded"; }
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            KV_SKIP_MISSING("no X display");
        widget.reset(new GLSurfaceWidget(&player));
        widget->resize(320, 240);
        widget->gestures()->setClock([this] { return gestureClock; });
        player.setPanoPlayerListener(&host);
        player.setPanoPlayerPluginListener(&host);
        widget->show();
        ASSERT_TRUE(kvtest::waitForExposed(widget.get()));
    }
    void TearDown() override { widget.reset(); }

    QImage grab(const char* name = nullptr)
    {
        QImage img = widget->grabFramebuffer();
        if (name)
            img.save(outputDir() + "/" + name + ".png");
        return img;
    }
    // The panorama longitude (fraction 0..1) that a pixel shows, from the picture's red channel.
    static double uAt(const QImage& img, int x, int y) { return qRed(img.pixel(x, y)) / 255.0; }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &e);
    }
    void wheel(int delta)
    {
        const QPointF pos(160, 120);
        QWheelEvent e(pos, widget->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget.get(), &e);
    }

    FedPlayer player;
    Host host;
    std::unique_ptr<GLSurfaceWidget> widget;
    int64_t gestureClock = 1000;
};

TEST_F(WidgetTest, PictureDragAndWheel)
{
    EXPECT_EQ(widget->timer()->interval(), 16);
    std::vector<uint8_t> pic = kvengine::gradientPicture(1024, 512, 60);
    player.play(FedPlayer::request(1));
    player.feed(pic.data(), 1024, 512);
    ASSERT_TRUE(kvtest::waitForEvents([this] { return host.events.contains("loaded"); }));
    EXPECT_EQ(host.events.value(0), "PanoPluginStatus_PREPARED");
    EXPECT_EQ(host.events.value(1), "loaded");

    QImage img = grab("glsurface_start");
    const int cx = img.width() / 2, cy = img.height() / 2;
    EXPECT_NEAR(uAt(img, cx, cy), 0.5, 2.5 / 255);
    EXPECT_NEAR(qGreen(img.pixel(cx, cy)), 128, 3);  // pitch 0: the picture's middle row
    EXPECT_NEAR(qBlue(img.pixel(cx, cy)), 60, 2);

    // A 100 px drag to the right turns the view by 0.2 rad: the centre now
    // shows what lay 0.2 rad to its left.
    mouse(QEvent::MouseButtonPress, QPoint(100, 120), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(200, 120), Qt::NoButton, Qt::LeftButton);
    img = grab("glsurface_dragged");
    const double uDragged = 0.5 - 0.2 / (2 * kPi);
    EXPECT_NEAR(uAt(img, cx, cy), uDragged, 2.5 / 255);
    gestureClock += 1000;  // a slow release: no fling
    mouse(QEvent::MouseButtonRelease, QPoint(200, 120), Qt::LeftButton, Qt::NoButton);
    for (int i = 0; i < 5; ++i)
        img = grab();
    EXPECT_NEAR(uAt(img, cx, cy), uDragged, 2.5 / 255);

    // A wheel notch: field of view 65 -> 57.5 over the library's 30 frames.
    // The angle a pixel left of the centre sees shrinks as tan(fov / 2) does.
    const int px = img.width() / 4;
    const double before = (uAt(img, cx, cy) - uAt(img, px, cy)) * 2 * kPi;
    wheel(120);
    for (int i = 0; i < 45; ++i)
        img = grab();
    grab("glsurface_wheel");
    const double after = (uAt(img, cx, cy) - uAt(img, px, cy)) * 2 * kPi;
    const double k = std::tan(before) / std::tan(65.0 / 2 * kPi / 180);
    const double expected = std::atan(k * std::tan(57.5 / 2 * kPi / 180));
    EXPECT_NEAR(after, expected, 0.012) << "before " << before;
    EXPECT_LT(after, before - 0.03);
}

TEST_F(WidgetTest, FrameRateReportsAboutOnceASecond)
{
    std::vector<uint8_t> pic = kvengine::solidPicture(256, 128, 30, 60, 90);
    player.play(FedPlayer::request(1));
    player.feed(pic.data(), 256, 128);
    ASSERT_TRUE(kvtest::waitForEvents([this] { return host.events.contains("loaded"); }));
    host.fpsReports = 0;
    QElapsedTimer clock;
    clock.start();
    // Frames keep coming, so reports keep coming, at least 1000 ms apart: the
    // first may be due at once, the third not before two seconds have passed
    // (less a millisecond or two of timer rounding).
    // (The view draws only what is new: the picture is handed over again and again.)
    ASSERT_TRUE(kvtest::waitForEvents([&] {
        player.feed(pic.data(), 256, 128, false);
        return host.fpsReports.load() >= 3;
    }));
    EXPECT_GE(clock.elapsed(), 1990);
    const QImage img = grab("glsurface_solid");
    const QRgb c = img.pixel(img.width() / 2, img.height() / 2);
    EXPECT_NEAR(qRed(c), 30, 2);
    EXPECT_NEAR(qGreen(c), 60, 2);
    EXPECT_NEAR(qBlue(c), 90, 2);
}

TEST_F(WidgetTest, ReparentingRebuildsTheSetUp)
{
    std::vector<uint8_t> pic = kvengine::solidPicture(256, 128, 200, 40, 40);
    player.play(FedPlayer::request(1));
    player.feed(pic.data(), 256, 128);
    ASSERT_TRUE(kvtest::waitForEvents([this] { return host.events.contains("loaded"); }));
    QTimer* timer = widget->timer();
    // A new parent gives the widget a new GL context: one timer still, and the picture back.
    QWidget parent;
    parent.resize(400, 300);
    widget->setParent(&parent);
    parent.show();
    ASSERT_TRUE(kvtest::waitForExposed(&parent));
    QImage img;
    for (int i = 0; i < 4; ++i)
        img = grab();
    grab("glsurface_reparented");
    EXPECT_EQ(widget->timer(), timer);
    EXPECT_EQ(widget->findChildren<QTimer*>().size(), 1);
    const QRgb c = img.pixel(img.width() / 2, img.height() / 2);
    EXPECT_NEAR(qRed(c), 200, 2);
    EXPECT_NEAR(qGreen(c), 40, 2);
    widget->setParent(nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    // As the program starts: 16 samples asked for, whatever the driver grants used.
    QSurfaceFormat format;
    format.setSamples(16);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    // Kept to the end of the process: tearing it down unloads the GL driver
    // before the leak check, which then cannot name the driver's own caches.
    static QApplication* app = new kvtest::TestApplication(argc, argv);
    (void)app;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_glsurface_widget.moc"
