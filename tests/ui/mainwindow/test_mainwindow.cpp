// The main window plays media end to end under Xvfb: the command line, drops,
// the play button and Space, the end of a clip, failures. Pictures are checked
// against the medium decoded by FFmpeg, not against earlier output.
#include "ui/common/Feedback.h"
#include "ui/mainwindow/BottomBar.h"
#include "tests/common/broken_media.h"
#include "tests/common/exiftool_write.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "resources/KvResources.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PlayList.h"
#include "ui/mainwindow/ProgressSlider.h"
#include "panoplayer/QtPanoPlayer.h"
#include "app/Startup.h"
#include "ui/mainwindow/TitleBar.h"
#include "ui/mainwindow/UiFonts.h"
#include "panoplayer/VideoPlugin.h"
#include "lens/lensCodes.h"
#include "render/panoRenderTypes.h"
#include "mediainfo/mediainfo.h"
#include "tests/common/qt_test_support.h"
#include "tests/ui/mainwindow/notice_counter.h"
#include "tests/ui/mainwindow/progress_log.h"
#include "tests/ui/mainwindow/window_pixels.h"
#include "tests/ui/mainwindow/window_test_main.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <memory>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

// The medium's picture at a time, decoded by the ffmpeg program.
QImage decodeWithFfmpeg(const std::string& media, double seconds = 0.0) {
    kvtest::TempDir dir;
    const std::string png = dir.file("frame.png");
    // A still picture has nothing to seek in: -ss would skip its only frame.
    const std::string seek = seconds > 0 ? " -ss " + std::to_string(seconds) : std::string();
    const int rc = kvtest::run("ffmpeg -nostdin -loglevel error -y" + seek + " -i " + kvtest::shellQuote(media) +
                               " -frames:v 1 " + kvtest::shellQuote(png));
    if (rc != 0) return {};
    return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
}

qint64 durationMsWithFfprobe(const std::string& media) {
    std::string out;
    kvtest::run("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + kvtest::shellQuote(media),
                &out);
    return qint64(std::atof(out.c_str()) * 1000.0 + 0.5);
}

class MainWindowPlay : public ::testing::Test {
protected:
    void SetUp() override {
        window = showStillWindow(g_home);
        ASSERT_TRUE(window);
    }
    void TearDown() override { closeWindow(window); }

    // Opens a medium as the command line does and waits until it is on screen.
    bool openAndWait(const std::string& path) {
        LoadedWatch loaded(*window);
        window->openFromCommandLine(QString::fromStdString(path), 0);
        return waitUntil([&] { return loaded.seen(); });
    }
    // The view's centre against the centre of a picture decoded by FFmpeg.
    void expectCentreMatches(const QImage& shot, const QImage& decoded, int tolerance, int half) {
        ASSERT_FALSE(decoded.isNull());
        const Rgb want = meanAround(decoded, decoded.width() / 2, decoded.height() / 2, half);
        const Rgb got = meanAround(shot, shot.width() / 2, shot.height() / 2, half);
        EXPECT_TRUE(near(got, want, tolerance)) << "view centre " << got << ", decoded centre " << want;
    }
    // The GL widget's picture once it is no longer black.
    QImage grabPicture() { return grabViewPicture(window.get()); }
    void save(const QImage& image, const std::string& name) {
        image.save(QString::fromStdString(kvtest::outputDir() + "/" + name + ".png"));
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowPlay, StartsOnTheLandingPage) {
    EXPECT_TRUE(Access::landingPage(*window)->isVisible());
    EXPECT_FALSE(Access::displayPage(*window)->isVisible());
    EXPECT_FALSE(Access::panoramaView(*window)->isVisible());
    EXPECT_FALSE(Access::bottomBar(*window)->isVisible());
    EXPECT_EQ(Access::dropHint(*window)->text(), "Drag the panoramic here or select");
    EXPECT_TRUE(Access::chooseFileButton(*window)->isVisible());
    // At the right edge, centred on the play list's height below the title bar.
    const QRect button = Access::playListButton(*window)->geometry();
    EXPECT_EQ(button.size(), QSize(20, 40));
    EXPECT_EQ(button.right(), window->width() - 1);
    EXPECT_NEAR(button.center().y(), 60 + (window->height() - 60) / 2, 2);
    EXPECT_FALSE(Access::titleBar(*window)->captureAction->isEnabled());
    EXPECT_FALSE(Access::titleBar(*window)->exportAction->isEnabled());
    kvtest::saveShot(window.get(), "mainwindow_landing");
}

TEST_F(MainWindowPlay, GeneratedTwoToOneClipPlaysWithItsCentreOnScreen) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    const QImage shot = grabPicture();
    save(shot, "mainwindow_pattern_2to1");
    ASSERT_FALSE(isBlack(shot));
    expectCentreMatches(shot, decodeWithFfmpeg(clip), 24, 3);
    EXPECT_EQ(Access::viewMode(*window), VIEW_MODE_PERS);
    EXPECT_EQ(Access::renderModel(*window), MODEL_DEVICE_SPHERE);
    EXPECT_TRUE(Access::titleBar(*window)->exportAction->isEnabled());
    EXPECT_EQ(Access::fileNameLabel(*window)->text(), "pattern_2to1.mp4");
    // The slider covers the whole clip once progress arrives.
    const qint64 duration = durationMsWithFfprobe(clip);
    ASSERT_TRUE(waitUntil([&] { return Access::progressSlider(*window)->maximum() > 1000; }));  // a slider starts at 99
    EXPECT_NEAR(Access::progressSlider(*window)->maximum(), duration, 100);
    EXPECT_EQ(Access::progressSlider(*window)->minimum(), 0);
    // The bar itself hides after two idle seconds; the button's own state counts.
    EXPECT_FALSE(Access::playButton(*window)->isHidden());
    kvtest::saveShot(window.get(), "mainwindow_playing");
}

TEST_F(MainWindowPlay, SpacePausesAndResumes) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    KavoPanoPlayer::VideoPlugin* plugin = Access::videoPlugin(*window);
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !plugin->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return Access::playButton(*window)->toolTip() == "Play(Space)"; }));
    const qint64 pausedAt = Access::progressSlider(*window)->position;
    QTest::qWait(500);  // negative check: no progress while paused
    EXPECT_EQ(Access::progressSlider(*window)->position, pausedAt);  // no progress while paused
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return plugin->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return Access::playButton(*window)->toolTip() == "Pause(Space)"; }));
    ASSERT_TRUE(waitUntil([&] { return Access::progressSlider(*window)->position > pausedAt; }));
}

// A finished video starts again from the beginning with the same request.
TEST_F(MainWindowPlay, AFinishedVideoPlaysAgain) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_short.mp4");
    QSignalSpy again(window.get(), &MainWindow::cyclePlay);
    ASSERT_TRUE(openAndWait(clip));
    ASSERT_TRUE(waitUntil([&] { return again.count() >= 1; }));
    EXPECT_EQ(Access::currentPath(*window), QString::fromStdString(clip));
    EXPECT_TRUE(Access::panoramaView(*window)->isVisible());
    // The same request goes out again and plays.
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    EXPECT_FALSE(isBlack(grabPicture()));
}

TEST_F(MainWindowPlay, TwoLensClipIsStitchedFromItsCalibration) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_twolens.mp4");
    KV_REQUIRE_FIXTURE(source, "mainwindow/pattern_2to1.mp4");
    ASSERT_TRUE(openAndWait(clip));
    EXPECT_EQ(Access::renderModel(*window), MODEL_DEVICE_SPHERE_DUAL);
    EXPECT_EQ(Access::mediaInfo(*window).deviceType, PANO_DEVICE_TWO_LENS);
    EXPECT_EQ(std::string(Access::mediaInfo(*window).calibration).rfind("2_256_256_256_180", 0), 0u);
    const QImage shot = grabPicture();
    save(shot, "mainwindow_pattern_twolens");
    ASSERT_FALSE(isBlack(shot));
    // The stitched view looks at the middle of the panorama the lenses saw.
    expectCentreMatches(shot, decodeWithFfmpeg(source), 24, 3);
}

TEST_F(MainWindowPlay, PhotoFromTheMediaFolder) {
    KV_REQUIRE_MEDIA(photo, "testRoom1_2kMono.jpg");
    ASSERT_TRUE(openAndWait(photo));
    EXPECT_TRUE(window->isImageMediaLoaded());
    const QImage shot = grabPicture();
    save(shot, "mainwindow_photo");
    ASSERT_FALSE(isBlack(shot));
    expectCentreMatches(shot, decodeWithFfmpeg(photo), 40, 1);
    // A photo has no play button, progress or volume.
    EXPECT_TRUE(Access::playButton(*window)->isHidden());
    EXPECT_TRUE(Access::progressSlider(*window)->isHidden());
    EXPECT_TRUE(Access::volumeButton(*window)->isHidden());
    EXPECT_TRUE(Access::titleBar(*window)->exportAction->isEnabled());
    kvtest::saveShot(window.get(), "mainwindow_photo_window");
}

TEST_F(MainWindowPlay, VideoFromTheMediaFolder) {
    KV_REQUIRE_MEDIA(video, "testRoom1_1920Mono.mp4");
    ASSERT_TRUE(openAndWait(video));
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    // Paused as soon as a picture is on screen: the 12 s clip cannot have
    // run to its end first, however slowly the machine plays it.
    ASSERT_FALSE(isBlack(grabPicture())) << "no picture came on screen";
    QTest::keyClick(window.get(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !Access::videoPlugin(*window)->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return Access::progressSlider(*window)->maximum() > 1000; }));  // a slider starts at 99
    EXPECT_NEAR(Access::progressSlider(*window)->maximum(), durationMsWithFfprobe(video), 100);
    // Paused, the picture on screen is the frame at the slider's position.
    const QImage shot = grabSteadyViewPicture(window.get());
    save(shot, "mainwindow_video");
    ASSERT_FALSE(isBlack(shot));
    expectCentreMatches(shot, decodeWithFfmpeg(video, Access::progressSlider(*window)->position / 1000.0), 40, 1);
}

// An 8x8 JPEG: the smallest pictures are where the scaler's writes past a
// row's end would land outside a buffer sized to the picture.
TEST_F(MainWindowPlay, TinyPhotoShowsItsPicture) {
    KV_REQUIRE_MEDIA(tiny, "exiftool_Google.jpg");
    NoticeCounter notices;
    ASSERT_TRUE(openAndWait(tiny));
    EXPECT_TRUE(window->isImageMediaLoaded());
    const QImage shot = grabPicture();
    save(shot, "mainwindow_tiny_photo");
    ASSERT_FALSE(isBlack(shot));
    const QImage decoded = decodeWithFfmpeg(tiny);
    ASSERT_EQ(decoded.size(), QSize(8, 8));
    // The view's centre looks at the picture's centre: the corner the four
    // middle pixels share, blended by the texture filter.
    Rgb want{0, 0, 0};
    for (int y = 3; y <= 4; ++y)
        for (int x = 3; x <= 4; ++x) {
            const QRgb p = decoded.pixel(x, y);
            want.r += qRed(p) / 4, want.g += qGreen(p) / 4, want.b += qBlue(p) / 4;
        }
    const Rgb got = meanAround(shot, shot.width() / 2, shot.height() / 2, 1);
    EXPECT_TRUE(near(got, want, 40)) << "view centre " << got << ", decoded centre " << want;
    EXPECT_EQ(notices.count(), 0);
    EXPECT_TRUE(Access::panoramaView(*window)->isVisible());
}

// A photo opened and, a moment later, a video: the photo plugin's report
// arrives after the video plugin has taken over and must not bring a
// failure notice or the landing page over the playing video.
class PhotoThenVideo : public MainWindowPlay, public ::testing::WithParamInterface<int> {};

TEST_P(PhotoThenVideo, TheVideoPlaysWithoutAFalseNotice) {
    const int gapMs = GetParam();
    KV_REQUIRE_MEDIA(photo, "exiftool_Google.jpg");
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    NoticeCounter notices;
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine(QString::fromStdString(photo), 0);
    KavoPanoPlayer::Plugin* photoPlugin = Access::player(*window)->getPlugin();
    ASSERT_NE(photoPlugin, nullptr);
    // The gap between the two opens is the case itself, not a wait for something.
    QElapsedTimer gap;
    gap.start();
    while (gap.elapsed() < gapMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->openFromCommandLine(QString::fromStdString(clip), 0);
    ASSERT_NE(Access::player(*window)->getPlugin(), photoPlugin);

    // The photo's load has finished, so its report is out ...
    ASSERT_TRUE(waitUntil([&] { return !photoPlugin->getMediaInfo().empty(); }));
    // ... and the video goes on playing while the window handles what followed.
    ASSERT_TRUE(waitUntil([&] { return Access::videoPlugin(*window) && Access::videoPlugin(*window)->isPlaying(); }));
    for (int i = 0; i < 2; ++i) {
        const qint64 at = Access::progressSlider(*window)->position;
        ASSERT_TRUE(waitUntil([&] { return Access::progressSlider(*window)->position != at || notices.count() > 0; }));
    }
    EXPECT_EQ(notices.count(), 0) << notices.text().toStdString();
    EXPECT_EQ(Access::currentPath(*window), QString::fromStdString(clip));
    EXPECT_FALSE(Access::landingPage(*window)->isVisible());
    EXPECT_TRUE(Access::panoramaView(*window)->isVisible());
    const QImage shot = grabPicture();
    save(shot, "mainwindow_photo_then_video_" + std::to_string(gapMs));
    ASSERT_FALSE(isBlack(shot));
    expectCentreMatches(shot, decodeWithFfmpeg(clip), 24, 3);
}

INSTANTIATE_TEST_SUITE_P(Gaps, PhotoThenVideo, ::testing::Values(0, 20, 60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "ms";
                         });

TEST_F(MainWindowPlay, BrokenFileShowsOneFailureBoxAndTheLandingPage) {
    KV_REQUIRE_FIXTURE(broken, "mainwindow/broken.mp4");
    NoticeCounter notices;
    window->openFromCommandLine(QString::fromStdString(broken), 0);
    ASSERT_TRUE(waitUntil([&] { return notices.count() >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return Access::landingPage(*window)->isVisible(); }));
    QTest::qWait(3000);  // negative check: a second error would bring a second box by now
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.text(), "Play failed! Please check the format of the video or image.");
    EXPECT_FALSE(Access::panoramaView(*window)->isVisible());
    EXPECT_FALSE(Access::bottomBar(*window)->isVisible());
    EXPECT_TRUE(window->isDropReady());
    EXPECT_EQ(Access::fileNameLabel(*window)->text(), "");
}

// Milliseconds of a "hh:mm:ss" time text.
qint64 shownMs(const QString& text) {
    const QStringList parts = text.split(':');
    if (parts.size() != 3) return -1;
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * 1000;
}

// A clip cut short after its index plays what can be read and then ends as
// a whole clip does (the window starts it again), soon; the time shown never
// passes the length shown.
TEST_F(MainWindowPlay, ACutShortClipEndsAndPlaysAgain) {
    KV_REQUIRE_MEDIA(video, "testRoom1_1920Mono.mp4");
    kvtest::TempDir dir;
    const std::string cut = dir.file("cut.mp4");
    ASSERT_TRUE(kvtest::cutFrontIndexCopy(video, 0.6, cut));
    QSignalSpy again(window.get(), &MainWindow::cyclePlay);
    NoticeCounter notices;
    ProgressLog shown(*window);
    window->openFromCommandLine(QString::fromStdString(cut), 0);
    ASSERT_TRUE(waitUntil([&] { return !again.isEmpty() || notices.count() > 0; }))
        << "still playing at " << Access::timeLabel(*window)->text().toStdString();
    // Every time the labels showed, each against the length shown with it.
    qint64 latestReported = 0, length = 0;
    for (const ProgressLog::Entry& e : shown.entries) {
        latestReported = std::max(latestReported, e.reported);
        const qint64 shownLength = shownMs(e.length);
        if (shownLength <= 0) continue;
        length = shownLength;
        EXPECT_LE(shownMs(e.time), shownLength) << e.time.toStdString() << " / " << e.length.toStdString();
    }
    EXPECT_EQ(length, 12000);
    // About 3.5 s can be read. The label shows whole seconds and a busy
    // machine reports seldom, so the reported position is the measure: it
    // went well past the start before the end.
    EXPECT_GE(latestReported, 2500) << shown.entries.size() << " reports";
}

// A video whose index points at the wrong bytes opens but never shows a
// picture: one failure notice, the landing page, and no replay.
TEST_F(MainWindowPlay, AVideoWithoutADecodablePictureFailsOnceAndIsNotReplayed) {
    KV_REQUIRE_FIXTURE(video, "mainwindow/pattern_2to1.mp4");
    kvtest::TempDir dir;
    const std::string swapped = dir.file("swapped.mp4");
    ASSERT_TRUE(kvtest::swappedIndexCopy(video, swapped));
    QSignalSpy again(window.get(), &MainWindow::cyclePlay);
    NoticeCounter notices;
    window->openFromCommandLine(QString::fromStdString(swapped), 0);
    ASSERT_TRUE(waitUntil([&] { return notices.count() >= 1 || again.count() >= 2; }));
    EXPECT_EQ(again.count(), 0) << "the file was played again";
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.text(), "Play failed! Please check the format of the video or image.");
    ASSERT_TRUE(waitUntil([&] { return Access::landingPage(*window)->isVisible(); }));
    QTest::qWait(3000);  // negative check: replays came about once a second
    EXPECT_EQ(again.count(), 0);
    EXPECT_EQ(notices.count(), 1);
}

// A clip with sound whose sample near 2 s has a size that reads about
// 512 MB: FFmpeg fails it on every read and never moves past it. What comes
// before plays, then the window shows its failure notice and the landing
// page, soon, instead of a clock that stands still with no notice.
TEST_F(MainWindowPlay, AReadFailingInPlaceEndsInTheFailureNotice) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/colours_onekey.mp4");
    kvtest::TempDir dir;
    const std::string damaged = dir.file("huge_sample.mp4");
    ASSERT_TRUE(kvtest::hugeSoundSampleCopy(clip, 80, damaged));
    QSignalSpy again(window.get(), &MainWindow::cyclePlay);
    NoticeCounter notices;
    window->openFromCommandLine(QString::fromStdString(damaged), 0);
    ASSERT_TRUE(waitUntil([&] { return notices.count() >= 1 || again.count() >= 1; }))
        << "still playing at " << Access::timeLabel(*window)->text().toStdString();
    EXPECT_EQ(again.count(), 0) << "ended as a whole clip";
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.text(), "Play failed! Please check the format of the video or image.");
    EXPECT_TRUE(waitUntil([&] { return Access::landingPage(*window)->isVisible(); }));
}

// Lens texts the renderer cannot draw from (sizes 0, field of view 0, fields
// of "." alone), in a clip's tags and in a photo's EXIF: the medium plays as
// what it is, a plain panorama with its centre on screen, never a black view
// and never a notice.
TEST_F(MainWindowPlay, AnUnusableLensTextPlaysTheMediumAsItIs) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    std::string dots = "2";
    for (int i = 1; i < 19; ++i) dots += "_.";
    const std::string texts[] = {
        "2_256_256_256_180_0_0_256_768_256_0_0_0_0_0_0_0_200_190",     // sizes 0
        "2_256_256_256_180_0_0_256_768_256_0_0_0_1024_512_0_0_0_190",  // field of view 0
        dots,
    };
    kvtest::TempDir dir;
    const std::string picture = dir.file("picture.jpg");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(clip) + " -frames:v 1 -q:v 2 " +
                          kvtest::shellQuote(picture)),
              0);
    const bool exiftool = kvtest::haveProgram("exiftool");
    int n = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string video = dir.file("tagged" + std::to_string(n) + ".mp4");
        ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(clip) +
                              " -c copy -movflags use_metadata_tags -metadata original_format=" +
                              kvtest::shellQuote(text) + " " + kvtest::shellQuote(video)),
                  0);
        std::vector<std::string> media{video};
        if (exiftool) {
            media.push_back(dir.file("tagged" + std::to_string(n) + ".jpg"));
            ASSERT_TRUE(kvtest::exiftoolTaggedCopy(picture, media.back(), "-Model=Kavo -LensModel=" + text));
        }
        ++n;
        for (const std::string& path : media) {
            SCOPED_TRACE(path);
            NoticeCounter notices;
            ASSERT_TRUE(openAndWait(path));
            EXPECT_EQ(Access::renderModel(*window), MODEL_DEVICE_SPHERE);
            EXPECT_EQ(Access::mediaInfo(*window).deviceType, 0);
            EXPECT_STREQ(Access::mediaInfo(*window).calibration, "");
            const QImage shot = grabPicture();
            ASSERT_FALSE(isBlack(shot));
            expectCentreMatches(shot, decodeWithFfmpeg(clip), 24, 3);
            EXPECT_EQ(notices.count(), 0);
            if (n == 1) save(shot, path == video ? "mainwindow_unusable_lens_video" : "mainwindow_unusable_lens_photo");
        }
    }
    if (!exiftool) std::printf("exiftool not installed: the photos were not tried\n");
}

// Drags one file onto a widget and drops it there, as the window system does:
// the drop goes to the widget that took the drag enter.
void dragAndDrop(QWidget* target, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

TEST_F(MainWindowPlay, DropsPlaySupportedFilesAndRefuseOthers) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    KV_REQUIRE_FIXTURE(notes, "mainwindow/notes.txt");
    dragAndDrop(Access::landingPage(*window), QString::fromStdString(notes));
    // The notice is shown without waiting for it.
    auto* box = qobject_cast<Feedback*>(QApplication::activePopupWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "File format not supported!(.mp4, .mov, .flv, .jpeg)");
    box->close();
    EXPECT_TRUE(window->isDropReady());
    EXPECT_TRUE(Access::landingPage(*window)->isVisible());
    EXPECT_EQ(Access::pendingItemCount(*window), 0);

    LoadedWatch loaded(*window);
    dragAndDrop(Access::landingPage(*window), QString::fromStdString(clip));
    EXPECT_FALSE(window->isDropReady());  // until the player reports the medium
    ASSERT_TRUE(waitUntil([&] { return loaded.seen(); }));
    EXPECT_EQ(Access::currentPath(*window), QString::fromStdString(clip));
    EXPECT_FALSE(isBlack(grabPicture()));
    EXPECT_GE(Access::playList(*window)->findRow(QString::fromStdString(clip)), 0);
    ASSERT_TRUE(waitUntil([&] { return window->isDropReady(); }));

    // A second file dropped on the picture replaces the first.
    KV_REQUIRE_FIXTURE(other, "mainwindow/pattern_short.mp4");
    dragAndDrop(Access::panoramaView(*window), QString::fromStdString(other));
    EXPECT_EQ(Access::currentPath(*window), QString::fromStdString(other));
}

TEST_F(MainWindowPlay, APathContainingHttpPlaysAsAFile) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/http_folder/pattern_http.mp4");
    ASSERT_TRUE(openAndWait(clip));
    EXPECT_FALSE(window->isStreamMediaLoaded());
    EXPECT_EQ(Access::fileNameLabel(*window)->text(), "pattern_http.mp4");
    EXPECT_FALSE(isBlack(grabPicture()));
}

TEST(MainWindowRules, StreamAddressesNeedAScheme) {
    struct Case {
        const char* path;
        bool stream;
    } cases[] = {
        {"rtmp://host/live", true}, {"RTSP://10.0.0.1/x", true}, {"http://a/b.m3u8", true},
        {"HTTPS://a/b.flv", true},  {"/media/http_folder/a.mp4", false}, {"httpfile.mp4", false},
        {"C:\\http\\a.mp4", false}, {"rtsp:/missing", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isStreamAddress(c.path), c.stream) << c.path;
}

TEST(MainWindowRules, TitleShowsTheLastComponentForEitherSeparator) {
    EXPECT_EQ(displayFileName("/a/b/clip.mp4"), "clip.mp4");
    EXPECT_EQ(displayFileName("C:\\a\\clip.mp4"), "clip.mp4");
    EXPECT_EQ(displayFileName("C:\\a/b\\c/clip.mp4"), "clip.mp4");
    EXPECT_EQ(displayFileName("clip.mp4"), "clip.mp4");
    EXPECT_EQ(displayFileName("rtmp://host/live/cam"), "cam");
}

TEST(MainWindowRules, DeviceTypesMapToRenderModels) {
    // A stream from a device without a model of its own gets none.
    constexpr int kNoModel = -1;
    struct Case {
        int device;
        bool stream;
        int model;
    } cases[] = {
        // 1 and 2: the earlier one-lens codes, which have no name.
        {1, false, MODEL_DEVICE_SPHERE_FISHEYE},
        {2, false, MODEL_DEVICE_SPHERE_FISHEYE},
        {PANO_DEVICE_ONE_LENS, true, MODEL_DEVICE_SPHERE_FISHEYE},
        {PANO_DEVICE_K7, false, MODEL_DEVICE_SPHERE_DUAL},
        {PANO_DEVICE_K8, true, MODEL_DEVICE_SPHERE_DUAL},
        {PANO_DEVICE_K9, false, MODEL_DEVICE_SPHERE_DUAL},
        {PANO_DEVICE_TWO_LENS, false, MODEL_DEVICE_SPHERE_DUAL},
        {PANO_DEVICE_KM, false, MODEL_DEVICE_SPHERE},
        {PANO_DEVICE_NONE, false, MODEL_DEVICE_SPHERE},
        {PANO_DEVICE_NONE, true, kNoModel},
        {PANO_DEVICE_WQ, true, kNoModel},
    };
    for (const auto& c : cases) EXPECT_EQ(renderModelForDevice(c.device, c.stream), c.model) << c.device;
}

TEST(MainWindowRules, SupportedFilesBySuffixAndJpegContent) {
    KV_REQUIRE_FIXTURE(clip, "mainwindow/pattern_2to1.mp4");
    kvtest::TempDir dir;
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -loglevel error -f lavfi -i color=red:s=16x8 -frames:v 1 " +
                          kvtest::shellQuote(dir.file("real.jpg"))),
              0);
    kvtest::writeFile(dir.file("fake.jpg"), "not a jpeg at all");
    struct Case {
        std::string path;
        bool supported;
        bool image;
    } cases[] = {
        {dir.file("a.mp4"), true, false}, {dir.file("a.MP4"), true, false}, {dir.file("a.Mp4"), false, false},
        {dir.file("a.mov"), true, false}, {dir.file("a.FLV"), true, false}, {dir.file("a.mkv"), false, false},
        {dir.file("real.jpg"), true, true}, {dir.file("fake.jpg"), false, true},
    };
    for (const auto& c : cases) {
        bool image = !c.image;
        EXPECT_EQ(IsSupportedMediaFile(QString::fromStdString(c.path), &image), c.supported) << c.path;
        EXPECT_EQ(image, c.image) << c.path;
    }
}

}  // namespace

int main(int argc, char** argv) { return runWindowTests(argc, argv, &g_home); }
