// Every medium ends in a picture or a notice, and the notice sits over the
// window where the user sees it: the whole window under openbox (which
// places new windows in the middle of the screen), in a display of its own.
#include "app/Startup.h"
#include "ui/mainwindow/MainWindow.h"
#include "tests/common/broken_photos.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"
#include "tests/ui/mainwindow/window_test_main.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The whole display: the notice is a window of its own.
void saveScreen(const std::string& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
    QApplication::sync();  // every drawing request reached the X server
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                            QString("%1x%2").arg(screen.width()).arg(screen.height()), "-i",
                            qEnvironmentVariable("DISPLAY"), "-frames:v", "1",
                            qs(kvtest::outputDir() + "/" + name + ".png")});
    EXPECT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << name;
}

// What a notice showed while it was up, and where.
struct SeenNotice {
    QString text;
    QRect geometry;
};

// Answers the next notice with Enter after noting it (and, named, saving the screen).
std::unique_ptr<kvtest::BoxAnswerer> answerNotice(SeenNotice* seen, const std::string& shot = {}) {
    return std::make_unique<kvtest::BoxAnswerer>(
        [seen, shot](QWidget* box) {
            if (auto* label = box->findChild<QLabel*>("feedback_text")) seen->text = label->text();
            seen->geometry = box->geometry();
            if (!shot.empty()) {
                // Mapped by the window manager and painted before the grab.
                EXPECT_TRUE(kvtest::waitForExposed(box));
                saveScreen(shot);
            }
            QTest::keyClick(box, Qt::Key_Return);
        },
        int(kvtest::kWaitDeadline.count()));
}

class WindowNotices : public PlacedWindowTest {
protected:
    WindowNotices() : PlacedWindowTest(g_home) {}

    void expectCentredOnTheWindow(const SeenNotice& notice) {
        const QRect placed = window->geometry();
        // Openbox puts a new window in the middle of the screen, never at the corner.
        EXPECT_NE(placed.topLeft(), QPoint(0, 0));
        EXPECT_LE((notice.geometry.center() - placed.center()).manhattanLength(), 2)
            << "notice at " << notice.geometry.x() << "," << notice.geometry.y() << ", window at " << placed.x()
            << "," << placed.y();
    }
    bool onLandingPage() const {
        return Access::landingPage(*window)->isVisible() && !Access::panoramaView(*window)->isVisible();
    }
};

TEST_F(WindowNotices, CommandLineNoticeCentresOnThePlacedWindow) {
    KV_REQUIRE_FIXTURE(notes, "mainwindow/notes.txt");
    SeenNotice seen;
    auto answer = answerNotice(&seen, "notice_command_line_placed");
    window->openFromCommandLine(qs(notes), 0);
    ASSERT_TRUE(waitUntil([&] { return answer->seen(); }));
    EXPECT_TRUE(seen.text.startsWith("File format not supported!")) << seen.text.toStdString();
    expectCentredOnTheWindow(seen);
}

// A file that is not there, given on the command line or dropped, is
// reported as missing whatever its kind: a photo's content test would blame
// its format, a video's failed open the format of the medium. Nothing plays.
TEST_F(WindowNotices, MissingFilesAreReportedAsMissing) {
    kvtest::TempDir dir;
    const struct {
        const char* name;
        bool dropped;
    } cases[] = {{"gone.jpg", false}, {"gone.mp4", false}, {"gone.MOV", false}, {"gone.jpg", true}, {"gone.mp4", true}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.dropped ? " dropped" : " on the command line"));
        const QString path = qs(dir.file(c.name));
        SeenNotice seen;
        auto answer = answerNotice(&seen, first ? "notice_missing_file" : "");
        first = false;
        if (c.dropped) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(path)});
            // On the landing page, where a user drops files; as the window
            // system does, the drop goes to the widget that took the drag enter.
            QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Access::landingPage(*window), &enter);
            QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Access::landingPage(*window), &drop);
        } else {
            window->openFromCommandLine(path, 0);
        }
        ASSERT_TRUE(waitUntil([&] { return answer->seen(); }));
        EXPECT_EQ(seen.text.toStdString(), "This file does not exist!");
        expectCentredOnTheWindow(seen);
        EXPECT_TRUE(Access::currentPath(*window).isEmpty());
        EXPECT_TRUE(waitUntil([&] { return window->isDropReady(); }));
    }
}

// A photo that does not decode: the play-failed notice, then the landing page.
TEST_F(WindowNotices, UndecodablePhotosEndInThePlayFailedNotice) {
    kvtest::TempDir dir;
    const std::string good = dir.file("good.jpg");
    QImage picture(256, 128, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(qs(good), "JPG"));
    const std::vector<kvtest::BrokenPhoto> broken = kvtest::brokenPhotos(kvtest::readFile(good));
    ASSERT_EQ(broken.size(), 3u);
    bool first = true;
    for (const kvtest::BrokenPhoto& b : broken) {
        SCOPED_TRACE(b.name);
        const std::string path = dir.file(b.name + ".jpg");
        ASSERT_TRUE(kvtest::writeFile(path, b.bytes));
        SeenNotice seen;
        auto answer = answerNotice(&seen, first ? "notice_undecodable_photo" : "");
        first = false;
        window->openFromCommandLine(qs(path), 0);
        ASSERT_TRUE(waitUntil([&] { return answer->seen(); }));
        EXPECT_EQ(seen.text, "Play failed! Please check the format of the video or image.");
        expectCentredOnTheWindow(seen);
        EXPECT_TRUE(waitUntil([&] { return onLandingPage(); }));
        EXPECT_TRUE(waitUntil([&] { return window->isDropReady(); }));
    }
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
