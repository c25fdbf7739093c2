// Exporting and capturing from the main window under Xvfb: the hand-over to
// the export dialog, spherical metadata written into the exported video, the
// close question while an export runs, the capture file, and a whole export
// through the real Converter when it is built.
#include "ui/mainwindow/BottomBar.h"
#include "tests/common/test_application.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/common/Feedback.h"
#include "panoplayer/GLSurfaceWidget.h"
#include "resources/KvResources.h"
#include "ui/mainwindow/MainWindow.h"
#include "app/Startup.h"
#include "ui/mainwindow/TitleBar.h"
#include "lens/lensCodes.h"
#include "lens/lensModels.h"
#include "tests/common/broken_media.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"
#include "tests/common/test_support.h"
#include "tests/ui/mainwindow/main_window_access.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <functional>
#include <memory>

namespace {

using Access = MainWindowTestAccess;

std::string g_home;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The export dialog's widgets, reached by their object names as a user finds them.
QLineEdit* field(const ExportDialog* d, const char* name) { return kvtest::child<QLineEdit*>(d, name); }
QProgressBar* progressBar(const ExportDialog* d) { return kvtest::child<QProgressBar*>(d, "progressBar_"); }

// Writes into the file the dialog hands it, as the Converter does.
const char kFakeConverter[] = R"SH(#!/bin/sh
dir=$(dirname "$0")
: > "$dir/argv.txt"
for a in "$@"; do printf '%s\n' "$a" >> "$dir/argv.txt"; done
echo "Export_Progress 50" >&2
target=/proc/self/fd/$KAVOPLAY_OUTPUT_FD
case "$(cat "$dir/mode")" in
  copy) cp "$2" "$target" ;;
  garbage) printf 'no mp4 here' > "$target" ;;
  hang) cp "$2" "$target"; touch "$dir/written"; exec sleep 30 ;;
  refused) echo "Converter: stitch error -4: output size 1024 x 512 needs about 900 MB of memory, but only 800 MB are available" >&2; exit 3 ;;
esac
echo "Export_Progress 100" >&2
)SH";

bool isUniform(const QImage& image) {
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(first)) > 8) return false;
    return true;
}

// Answers whatever the export shows: accepts the dialog's form with OK and
// hands every message box to `onBox` (true = left button).
class ExportDriver {
public:
    std::function<bool(const QString& text)> onBox = [](const QString&) { return true; };
    std::function<void(ExportDialog*)> whileRunning;
    QStringList boxes;
    int maxProgress = -1;

    // Qt does not fire a timer again while its own handler runs: boxes opened
    // from the dialog's handler are answered by the other timer.
    ExportDriver() {
        QObject::connect(&boxTimer, &QTimer::timeout, [this] { answerBoxes(); });
        QObject::connect(&timer, &QTimer::timeout, [this] { step(); });
        boxTimer.start(20);
        timer.start(20);
    }

private:
    void answerBoxes() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<Feedback*>(w); box && box->isVisible()) {
                const QString text = box->text();
                boxes << text;
                if (onBox(text))
                    box->accept();
                else
                    box->reject();
                return;
            }
        }
    }
    void step() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<ExportDialog*>(w);
            if (!d) continue;
            if (d->isVisible() && kvtest::child<QFrame*>(d, "arg_frame_")->isVisible() && d->isModal()) {
                kvtest::child<QPushButton*>(d, "ok_btn_")->click();
                return;
            }
            if (!d->isProcessEnded()) {
                maxProgress = std::max(maxProgress, progressBar(d)->value());
                // Boxes opened from here are answered by nested steps.
                if (whileRunning && !running) {
                    running = true;
                    whileRunning(d);
                    running = false;
                }
            }
        }
    }
    QTimer boxTimer;
    QTimer timer;
    bool running = false;
};

class MainWindowExport : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(q(g_home)).removeRecursively();
        QDir().mkpath(q(g_home + "/AppData/Local/KavoPlay"));
        qputenv("KAVOPLAY_APP_DIR", QByteArray::fromStdString(app.path()));
        ASSERT_TRUE(kvtest::writeFile(app.file("Converter"), kFakeConverter));
        QFile::setPermissions(q(app.file("Converter")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setMode("copy");
        window = std::make_unique<MainWindow>(nullptr, "en_US", q(g_home + "/AppData/Local/KavoPlay/KavoPlay.ini"),
                                              QSize(960, 640));
        window->setRotationFlags(false, false);
        window->setCycleProjectionFlag(false);
        Access::setDecoder(*window, "soft");
        window->initPlayList();
        window->show();
        ASSERT_TRUE(kvtest::waitForExposed(window.get()));
    }
    void TearDown() override {
        if (window) window->close();
        window.reset();
        qunsetenv("KAVOPLAY_APP_DIR");
    }
    void setMode(const char* mode) { ASSERT_TRUE(kvtest::writeFile(app.file("mode"), mode)); }

    // Copies a fixture clip into the scratch folder and plays it.
    std::string play(const std::string& fixture, const std::string& name) {
        const std::string src = kvtest::fixtureDir() + "/" + fixture;
        const std::string clip = work.file(name);
        if (!QFile::copy(q(src), q(clip))) return "";
        QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
        window->openFromCommandLine(q(clip), 0);
        return sizeKnown(loaded) ? clip : "";
    }
    // The window reads the medium's size in the queued slot after the loaded signal.
    bool sizeKnown(const QSignalSpy& loaded) {
        return kvtest::waitForEvents([&] { return !loaded.isEmpty() && Access::pluginMediaInfo(*window).width > 0; });
    }
    void clickExport() { Access::exportButton(*window)->click(); }
    // The queued end of the export has been handled: it stops the button's animation.
    void settle() { EXPECT_TRUE(kvtest::waitForEvents([&] { return !Access::exportTimer(*window)->isActive(); })); }

    static std::string probe(const std::string& file) {
        std::string out;
        kvtest::run("ffprobe -v error -show_streams " + kvtest::shellQuote(file) + " 2>&1", &out);
        return out;
    }
    static std::string xmpProjection(const std::string& file) {
        std::string out;
        kvtest::run("exiftool -s3 -XMP-GSpherical:ProjectionType -- " + kvtest::shellQuote(file), &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    kvtest::TempDir app;
    kvtest::TempDir work;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowExport, HandOverAndSphericalMetadata) {
    KV_REQUIRE_PROGRAM("exiftool");
    const std::string clip = play("mainwindow/pattern_2to1.mp4", "clip.mp4");
    ASSERT_FALSE(clip.empty()) << "fixture clip did not play";
    ExportDriver driver;
    clickExport();
    settle();
    const std::string out = work.file("clip_360.mp4");
    const QStringList argv = q(kvtest::readFile(app.file("argv.txt"))).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(argv, (QStringList{"video", q(clip), q(out), "1024", "512", "1024", "512", "3", "20", "25"}))
        << "slots 7 and 10 are empty lines";
    ASSERT_EQ(driver.boxes.size(), 1);
    EXPECT_EQ(driver.boxes[0], "clip.mp4 has been exported successfully! Please check clip_360.mp4");
    EXPECT_EQ(progressBar(Access::exportDialog(*window))->value(), 100);
    const std::string streams = probe(out);
    EXPECT_NE(streams.find("Spherical"), std::string::npos) << streams;
    EXPECT_EQ(xmpProjection(out), "equirectangular");
    EXPECT_FALSE(QFile::exists(q(out + "metadata.MP4")));
    EXPECT_TRUE(Access::exportButton(*window)->styleSheet().contains("export.png"));
    EXPECT_EQ(Access::exportButton(*window)->toolTip(), "Export");
    EXPECT_FALSE(Access::exportTimer(*window)->isActive());
}

// An export the spherical metadata cannot go into is no success: the user
// hears of the failure, and nothing is left at or beside the output path.
TEST_F(MainWindowExport, AFailedInjectionIsAFailureAndLeavesNothing) {
    setMode("garbage");
    const std::string clip = play("mainwindow/pattern_short.mp4", "short.mp4");
    ASSERT_FALSE(clip.empty());
    ExportDriver driver;
    clickExport();
    settle();
    const std::string out = work.file("short_360.mp4");
    EXPECT_FALSE(QFile::exists(q(out)));
    EXPECT_EQ(QDir(q(work.path())).entryList(QDir::Files | QDir::Hidden), QStringList{"short.mp4"});
    EXPECT_EQ(driver.boxes, QStringList{"Export failed!"});
}

// A size the Converter refuses before any work (one the memory cannot
// hold): the failure message says why.
TEST_F(MainWindowExport, ARefusedSizeSaysWhyItFailed) {
    setMode("refused");
    const std::string clip = play("mainwindow/pattern_short.mp4", "short.mp4");
    ASSERT_FALSE(clip.empty());
    ExportDriver driver;
    clickExport();
    settle();
    EXPECT_EQ(driver.boxes, QStringList{"Export failed!\noutput size 1024 x 512 needs about 900 MB of memory, but "
                                        "only 800 MB are available"});
    EXPECT_FALSE(QFile::exists(q(work.file("short_360.mp4"))));
}

TEST_F(MainWindowExport, MissingConverterSaysExportFailed) {
    QFile::remove(q(app.file("Converter")));
    const std::string clip = play("mainwindow/pattern_short.mp4", "short.mp4");
    ASSERT_FALSE(clip.empty());
    ExportDriver driver;
    clickExport();
    settle();
    EXPECT_EQ(driver.boxes, QStringList{"Export failed!"});
    EXPECT_FALSE(Access::exportTimer(*window)->isActive());
}

TEST_F(MainWindowExport, ClosingDuringAnExportAsksAndStopsTheConverter) {
    setMode("hang");
    const std::string clip = play("mainwindow/pattern_short.mp4", "short.mp4");
    ASSERT_FALSE(clip.empty());
    const std::string out = work.file("short_360.mp4");
    ExportDriver driver;
    int closes = 0;
    bool keptOpen = false;
    driver.onBox = [&](const QString& text) {
        // Refuse the first question, confirm the second.
        return !(text == "Exporting now, closing KavoPlay will stop the export." && closes == 1);
    };
    driver.whileRunning = [&](ExportDialog*) {
        if (!QFile::exists(q(app.file("written"))) || closes >= 2) return;
        ++closes;
        window->close();
        if (closes == 1) keptOpen = window->isVisible();
    };
    clickExport();
    settle();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(driver.boxes.count("Exporting now, closing KavoPlay will stop the export."), 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFile::exists(q(out)));
    EXPECT_TRUE(Access::exportDialog(*window)->isProcessEnded());
    EXPECT_EQ(driver.boxes.filter("exported successfully").size(), 0);
}

TEST_F(MainWindowExport, CaptureSavesTheViewAsJpeg) {
    const std::string clip = play("mainwindow/pattern_2to1.mp4", "a.b.mp4");
    ASSERT_FALSE(clip.empty());
    // The view shows the clip's picture.
    ASSERT_TRUE(kvtest::waitForEvents([&] { return !isUniform(Access::panoramaView(*window)->grabFramebuffer()); }));
    const std::string shot = work.file("shot.jpg");
    QString proposed;
    kvtest::BoxAnswerer answer([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) return;
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(q(shot));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QMetaObject::invokeMethod(window.get(), "OnCapture");
    EXPECT_TRUE(answer.seen());
    EXPECT_TRUE(proposed.endsWith("/a.b_capture.JPG")) << proposed.toStdString();
    const QImage saved(q(shot));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), Access::panoramaView(*window)->size() * Access::panoramaView(*window)->devicePixelRatioF());
    EXPECT_FALSE(isUniform(saved));
    saved.save(q(kvtest::outputDir() + "/mainwindow_capture.png"));
}

// The save dialog of a capture opens in a folder that is there: the
// desktop, else the pictures folder, else home (never the working folder).
TEST_F(MainWindowExport, CaptureStartsInAFolderThatIsThere) {
    const struct {
        const char* made[2];
        const char* expected;
    } cases[] = {
        {{"Desktop", "Pictures"}, "Desktop"},
        {{"Pictures", nullptr}, "Pictures"},
        {{nullptr, nullptr}, ""},
    };
    for (const auto& c : cases) {
        for (const char* folder : {"Desktop", "Pictures"}) QDir(q(g_home + "/" + folder)).removeRecursively();
        for (const char* folder : c.made)
            if (folder) QDir().mkpath(q(g_home + "/" + folder));
        const QString expected = QDir(q(g_home + "/" + c.expected)).absolutePath();
        QString shown;
        kvtest::BoxAnswerer answer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) return;
            shown = dialog->directory().absolutePath();
            QMetaObject::invokeMethod(dialog, "reject");
        });
        QMetaObject::invokeMethod(window.get(), "OnCapture");
        EXPECT_TRUE(answer.seen()) << c.expected;
        EXPECT_EQ(shown.toStdString(), expected.toStdString()) << c.expected;
    }
}

// A photo is exportable only once its size is known: before that the button
// and the menu entry are off and the command shows no form; then the form
// offers the photo's own size.
TEST_F(MainWindowExport, PhotoExportWaitsForTheSize) {
    const std::string photo = work.file("plain.jpg");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=2048x1024:rate=1 -frames:v 1 " +
                          kvtest::shellQuote(photo)),
              0);
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine(q(photo), 0);
    // Nothing has loaded yet: the window's queued slot has not run.
    EXPECT_FALSE(Access::exportButton(*window)->isEnabled());
    EXPECT_FALSE(Access::titleBar(*window)->isExportEnabled());
    // Every form that shows: what it offers, and whether in the error style.
    QStringList offered;
    QList<bool> red;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<ExportDialog*>(w);
            if (!d || !d->isVisible()) continue;
            offered << field(d, "width_edit_")->text() + " x " + field(d, "height_edit_")->text();
            red << field(d, "width_edit_")->styleSheet().contains("#ee0000");
            d->reject();
        }
    });
    closer.start(20);
    QMetaObject::invokeMethod(window.get(), "OnExportBtnClicked");
    EXPECT_TRUE(offered.isEmpty()) << offered.join(", ").toStdString();

    ASSERT_TRUE(sizeKnown(loaded));
    ASSERT_EQ(Access::pluginMediaInfo(*window).width, 2048);
    EXPECT_TRUE(Access::exportButton(*window)->isEnabled());
    EXPECT_TRUE(Access::titleBar(*window)->isExportEnabled());
    offered.clear();
    red.clear();
    QMetaObject::invokeMethod(window.get(), "OnExportBtnClicked");
    EXPECT_EQ(offered, QStringList{"2048 x 1024"});
    EXPECT_EQ(red, QList<bool>{false});
}

// A photo wider than the player's textures is shown smaller, but the export
// form offers its own size, 10240 x 5120, when the stitcher can draw it.
TEST_F(MainWindowExport, AWidePhotoIsOfferedAtItsOwnSize) {
    const std::string photo = work.file("wide.jpg");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=10240x5120:rate=1 -frames:v 1 " +
                          kvtest::shellQuote(photo)),
              0);
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine(q(photo), 0);
    ASSERT_TRUE(sizeKnown(loaded));
    // The picture the player shows is bounded by its textures.
    ASSERT_LE(Access::pluginMediaInfo(*window).width, 8192);
    const int drawable = ExportDialog::stitcherDrawLimit();
    if (drawable < 10240) KV_SKIP_UNAVAILABLE("this GL driver draws at most " << drawable);
    QStringList offered;
    QStringList reasons;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<ExportDialog*>(w);
            if (!d || !d->isVisible()) continue;
            offered << field(d, "width_edit_")->text() + " x " + field(d, "height_edit_")->text();
            reasons << kvtest::child<QLabel*>(d, "size_hint_label_")->text();
            d->reject();
        }
    });
    closer.start(20);
    QMetaObject::invokeMethod(window.get(), "OnExportBtnClicked");
    EXPECT_EQ(offered, QStringList{"10240 x 5120"});
    EXPECT_EQ(reasons, QStringList{""});
}

// Started on a relative path (KavoPlay clip.mp4 from a terminal), the player
// keeps the file's absolute path, and its export succeeds: the converter,
// which runs in the application folder, is handed the whole path.
TEST_F(MainWindowExport, AnExportFromARelativePathSucceeds) {
    const std::string src = kvtest::fixtureDir() + "/mainwindow/pattern_short.mp4";
    ASSERT_TRUE(QFile::copy(q(src), q(work.file("short.mp4"))));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(work.path())));
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine("short.mp4", 0);
    const bool known = sizeKnown(loaded);
    // The working folder may change while the file is open.
    QDir::setCurrent(before);
    ASSERT_TRUE(known);
    ExportDriver driver;
    clickExport();
    settle();
    ASSERT_EQ(driver.boxes.size(), 1) << driver.boxes.join(" | ").toStdString();
    EXPECT_EQ(driver.boxes[0], "short.mp4 has been exported successfully! Please check short_360.mp4");
    const QStringList argv = q(kvtest::readFile(app.file("argv.txt"))).split('\n');
    ASSERT_GE(argv.size(), 3);
    EXPECT_EQ(argv[1].toStdString(), work.file("short.mp4"));
    EXPECT_EQ(argv[2].toStdString(), work.file("short_360.mp4"));
    const std::string streams = probe(work.file("short_360.mp4"));
    EXPECT_NE(streams.find("Spherical"), std::string::npos) << streams;
}

#if defined(KV_CONVERTER_DIR)
TEST_F(MainWindowExport, TwoLensClipThroughTheRealConverter) {
    KV_REQUIRE_PROGRAM("exiftool");
    if (!QFileInfo(QStringLiteral(KV_CONVERTER_DIR "/Converter")).isExecutable())
        KV_SKIP_MISSING("Converter not built");
    qputenv("KAVOPLAY_APP_DIR", KV_CONVERTER_DIR);
    // The sanitizer build's leak report (the GL driver's process-wide state)
    // would turn the converter's exit code non-zero.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + ":detect_leaks=0");
    const std::string clip = play("mainwindow/pattern_twolens.mp4", "twolens.mp4");
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(Access::renderModel(*window), MODEL_DEVICE_SPHERE_DUAL);
    ExportDriver driver;
    QElapsedTimer clock;
    clock.start();
    clickExport();
    settle();
    qputenv("ASAN_OPTIONS", asan);
    std::printf("Converter: 3 s two-lens 1024x512 clip exported in %.1f s\n", clock.elapsed() / 1000.0);
    const std::string out = work.file("twolens_360.mp4");
    ASSERT_EQ(driver.boxes.size(), 1) << driver.boxes.join(" | ").toStdString();
    EXPECT_TRUE(driver.boxes[0].contains("has been exported successfully"));
    EXPECT_GT(driver.maxProgress, 0);
    EXPECT_GT(progressBar(Access::exportDialog(*window))->value(), 90);
    const std::string streams = probe(out);
    EXPECT_NE(streams.find("Spherical"), std::string::npos) << streams;
    EXPECT_NE(streams.find("projection=equirectangular"), std::string::npos) << streams;
    EXPECT_EQ(xmpProjection(out), "equirectangular");
    EXPECT_FALSE(QFile::exists(q(out + "metadata.MP4")));

    // The export is the 2:1 pattern again, the right way round: the orange
    // block in the middle, the red one a quarter to the right, navy at the
    // edges, the green cap on top. The stitcher reads the clip's text as the
    // player does (left circle turned 180, right circle 0, lens 1 in the
    // middle), so the export shows what the player shows straight ahead.
    kvtest::TempDir frames;
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -ss 1 -i " + kvtest::shellQuote(out) + " -frames:v 1 " +
                          kvtest::shellQuote(frames.file("f.png"))),
              0);
    const QImage frame = QImage(q(frames.file("f.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.width(), 2 * frame.height());
    const int w = frame.width(), h = frame.height();
    const auto isOrange = [](QRgb c) { return qRed(c) > 170 && qGreen(c) > 80 && qBlue(c) < 90; };
    const auto isRed = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; };
    const auto isNavy = [](QRgb c) { return qBlue(c) > 100 && qRed(c) < 70; };
    EXPECT_TRUE(isNavy(frame.pixel(w / 100, h / 2)));
    EXPECT_TRUE(isNavy(frame.pixel(w - 1 - w / 100, h / 2)));
    EXPECT_TRUE(isRed(frame.pixel(3 * w / 4, h / 2)));
    EXPECT_TRUE(isOrange(frame.pixel(w / 2, h / 2)));
    EXPECT_TRUE(qGreen(frame.pixel(w / 2, h / 50)) > 120);
    frame.save(q(kvtest::outputDir() + "/mainwindow_export_twolens.png"));

    // It plays in the window as an equirectangular medium.
    QSignalSpy loaded(window.get(), &MainWindow::setFileMsgActionSig);
    window->openFromCommandLine(q(out), 0);
    ASSERT_TRUE(kvtest::waitForEvents([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(Access::renderModel(*window), MODEL_DEVICE_SPHERE);
}

// The export dialog with the real Converter, handed what the window hands
// it for a two-lens clip: a clip that cannot be exported (a sound sample
// that never reads, a picture chunk past the end of the file, a lens text
// the renderer cannot draw from) ends in a failure, with no success box and
// nothing at the output path; the intact clip with its usable text is the
// success the others are measured against. The guard only tells a run that
// never ends from one that does.
TEST_F(MainWindowExport, NoSuccessBoxForWhatTheRealConverterCannotExport) {
    KV_REQUIRE_PROGRAM("exiftool");
    if (!QFileInfo(QStringLiteral(KV_CONVERTER_DIR "/Converter")).isExecutable())
        KV_SKIP_MISSING("Converter not built");
    qputenv("KAVOPLAY_APP_DIR", KV_CONVERTER_DIR);
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + ":detect_leaks=0");
    const std::string clip = work.file("clip.mp4");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=512x256:r=25:d=3 -f lavfi -i "
                          "sine=frequency=440:sample_rate=48000:d=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                          "-c:a aac -shortest " + kvtest::shellQuote(clip)),
              0);
    const std::string huge = work.file("huge_sample.mp4");
    ASSERT_TRUE(kvtest::hugeSoundSampleCopy(clip, 30, huge));
    const std::string cut = work.file("chunk_past_end.mp4");
    ASSERT_TRUE(kvtest::pictureChunkPastEndCopy(clip, 1.0 / 3, cut));
    const std::string photo = work.file("photo.jpg");
    ASSERT_EQ(kvtest::run("ffmpeg -nostdin -v error -y -i " + kvtest::shellQuote(clip) + " -frames:v 1 " +
                          kvtest::shellQuote(photo)),
              0);
    const QString good = "2_128_128_128_180_0_0_128_384_128_0_0_0_512_256_0_0_200_190";
    const QString zeroFov = "2_128_128_128_180_0_0_128_384_128_0_0_0_512_256_0_0_0_190";
    QString dots = "2";
    for (int i = 1; i < 19; ++i) dots += "_.";
    const struct {
        const char* what;
        std::string source;
        bool photo;
        QString lens;
        bool success;
    } cases[] = {
        {"the intact clip", clip, false, good, true},
        {"a sound sample that never reads", huge, false, good, false},
        {"a picture chunk past the end", cut, false, good, false},
        {"field of view 0", clip, false, zeroFov, false},
        {"fields of \".\" alone", clip, false, dots, false},
        {"a photo, field of view 0", photo, true, zeroFov, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = q(c.source);
        const int type = c.photo ? ExportTwoLensPhoto : ExportTwoLensVideo;
        const QString out = q(work.file(c.photo ? "out_360.jpg" : "out_360.mp4"));
        ExportDialog d;
        d.setFrameRate(25);
        d.setExportType(type);
        d.setSourcePath(source);
        d.setArguments({c.photo ? "image" : "video", source, out, "512", "256", "512", "256", c.lens,
                        QString::number(lensModelKind_layoutCode(LENS_MODEL_DUAL)), "20", "title", "0"});
        field(&d, "export_path_edit_")->setText(out);
        QSignalSpy finished(&d, &ExportDialog::ExportFinished);
        QStringList boxes;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<Feedback*>(w); box && box->isVisible()) {
                    boxes << box->text();
                    box->accept();
                }
        });
        answer.start(20);
        bool hung = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            hung = true;
            d.stopExport();
        });
        guard.start(120000);
        d.startExport();
        guard.stop();
        EXPECT_FALSE(hung) << "the converter was still running";
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0].at(0).toBool(), c.success);
        const bool successBox = !boxes.filter("has been exported successfully").isEmpty();
        EXPECT_EQ(successBox, c.success) << boxes.join(" | ").toStdString();
        EXPECT_EQ(QFileInfo::exists(out), c.success);
        QFile::remove(out);
    }
    qputenv("ASAN_OPTIONS", asan);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    kvtest::TempDir* home = new kvtest::TempDir;
    g_home = home->path() + "/home";
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("KV_AUDIO_DEVICE", "null", 1);
    applyDefaultSurfaceFormat();
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    kvtest::TestApplication app(argc, argv);
    kvInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    delete home;
    return rc;
}
