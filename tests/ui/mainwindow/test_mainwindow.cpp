// The main window plays media end to end under Xvfb: the command line, drops,
// the play button and Space, the end of a clip, failures. Pictures are checked
// against the medium decoded by FFmpeg, not against earlier output.
#include "Feedback.h"
#include "BottomBar.h"
#include "GLSurfaceWidget.h"
#include "KvResources.h"
#include "MainWindow.h"
#include "PlayList.h"
#include "ProgressSlider.h"
#include "QtPanoPlayer.h"
#include "Startup.h"
#include "ThinWidgets.h"
#include "VideoPlugin.h"
#include "qt_test_support.h"
#include "test_support.h"
#include "ui_bottom_bar.h"
#include "ui_feedback.h"
#include "ui_mainwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace {

std::string g_home;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Mean colour of a small square around a point.
Rgb meanAround(const QImage& image, int cx, int cy, int half = 3) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    return {int(r / n), int(g / n), int(b / n)};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The medium's picture at a time, decoded by the ffmpeg program.
QImage decodeWithFfmpeg(const std::string& media, double seconds = 0.0) {
    kvtest::TempDir dir;
    const std::string png = dir.file("frame.png");
    const int rc = kvtest::run("ffmpeg -nostdin -loglevel error -y -ss " + std::to_string(seconds) + " -i " +
                               kvtest::shellQuote(media) + " -frames:v 1 " + kvtest::shellQuote(png));
    if (rc != 0) return {};
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
}

qint64 durationMsWithFfprobe(const std::string& media) {
    std::string out;
    kvtest::run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + kvtest::shellQuote(media),
                &out);
    return qint64(std::atof(out.c_str()) * 1000.0 + 0.5);
}

bool isBlack(const QImage& image) {
    if (image.isNull()) return true;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (qGray(image.pixel(x, y)) > 16) return false;
    return true;
}

class MainWindowPlay : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(QString::fromStdString(g_home)).removeRecursively();
        QDir().mkpath(QString::fromStdString(g_home + "/AppData/Local/KavoPlay"));
        window = std::make_unique<MainWindow>(nullptr, "en_US",
                                              QString::fromStdString(g_home + "/AppData/Local/KavoPlay/KavoPlay.ini"),
                                              QSize(960, 640));
        // A still view: no automatic rotation or projection cycle.
        window->rotateLeft = window->rotateRight = window->cycleProjection = false;
        window->decode_str_ = "soft";
        window->initPlayList();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
    }

    // Waits for the loaded callback of the next medium.
    bool waitLoaded(QSignalSpy& spy, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (spy.isEmpty() && t.elapsed() < ms) QTest::qWait(20);
        return !spy.isEmpty();
    }
    // The GL widget's picture once it is no longer black.
    QImage grabPicture(int ms = 20000) {
        QElapsedTimer t;
        t.start();
        QImage image;
        while (t.elapsed() < ms) {
            QTest::qWait(50);
            image = window->glWidget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            if (!isBlack(image)) break;
        }
        return image;
    }
    void save(const QImage& image, const std::string& name) {
        image.save(QString::fromStdString(kvtest::outputDir() + "/" + name + ".png"));
    }
    Ui::bottom_bar* bar() { return window->bottomBar->ui; }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowPlay, StartsOnTheLandingPage) {
    EXPECT_TRUE(window->ui->drop_frame_->isVisible());
    EXPECT_FALSE(window->ui->displayFrame->isVisible());
    EXPECT_FALSE(window->glWidget->isVisible());
    EXPECT_FALSE(window->bottomBar->isVisible());
    EXPECT_EQ(window->ui->chose_drop_hite_->text(), "Drag the panoramic here or select");
    EXPECT_TRUE(window->ui->chose_file_btn_->isVisible());
    // At the right edge, centred on the play list's height below the title bar.
    const QRect button = window->playListButton->geometry();
    EXPECT_EQ(button.size(), QSize(20, 40));
    EXPECT_EQ(button.right(), window->width() - 1);
    EXPECT_NEAR(button.center().y(), 60 + (window->height() - 60) / 2, 2);
    EXPECT_FALSE(window->titleBar->captureAction->isEnabled());
    EXPECT_FALSE(window->titleBar->exportAction->isEnabled());
    kvtest::saveShot(window.get(), "mainwindow_landing");
}

TEST_F(MainWindowPlay, GeneratedTwoToOneClipPlaysWithItsCentreOnScreen) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_TRUE(waitLoaded(loaded));
    const QImage shot = grabPicture();
    save(shot, "mainwindow_pattern_2to1");
    ASSERT_FALSE(isBlack(shot));
    const QImage decoded = decodeWithFfmpeg(clip);
    ASSERT_FALSE(decoded.isNull());
    const Rgb want = meanAround(decoded, decoded.width() / 2, decoded.height() / 2);
    const Rgb got = meanAround(shot, shot.width() / 2, shot.height() / 2);
    EXPECT_TRUE(near(got, want, 24)) << "view centre " << got << ", decoded centre " << want;
    EXPECT_EQ(window->viewMode, 1);
    EXPECT_EQ(window->renderModel, 0);
    EXPECT_TRUE(window->titleBar->exportAction->isEnabled());
    EXPECT_EQ(window->titleBar->ui->file_path_label_->text(), "pattern_2to1.mp4");
}

}  // namespace

int main(int argc, char** argv) {
    kvtest::TempDir* home = new kvtest::TempDir;  // lives for the whole run
    g_home = home->path() + "/home";
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("KV_AUDIO_DEVICE", "null", 1);
    applyDefaultSurfaceFormat();
    QApplication app(argc, argv);
    kvInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    delete home;
    return rc;
}
