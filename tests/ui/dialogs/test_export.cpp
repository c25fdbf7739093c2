// Export dialog: the converter's argument list and progress lines, honest
// results for every kind of failure, stopping, the field rules and
// questions, and photo tags written through the real exiftool.
#include "ui/dialogs/ExportDialog.h"
#include "tests/common/test_application.h"
#include "ui/common/Feedback.h"
#include "tests/common/exif_builder.h"
#include "tests/common/qt_test_support.h"
#include "tests/common/named_child.h"
#include "tests/common/wait_for.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QProcess>

#include "tests/common/wait_for.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Records its arguments one a line and its process id, prints the prepared
// stderr lines and acts as the file "mode" in its folder says. It writes
// into the file the dialog hands it (KAVOPLAY_OUTPUT_FD), as the Converter
// does, and marks that it has written with the file "written".
const char kFakeConverter[] = R"SH(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/pid"
: > "$dir/argv.txt"
for a in "$@"; do printf '%s\n' "$a" >> "$dir/argv.txt"; done
[ -f "$dir/progress" ] && cat "$dir/progress" >&2
mode=$(cat "$dir/mode" 2>/dev/null)
target=$3
[ -n "$KAVOPLAY_OUTPUT_FD" ] && target=/proc/self/fd/$KAVOPLAY_OUTPUT_FD
out() {
  if [ -f "$dir/result" ]; then cp "$dir/result" "$target"
  elif [ "$1" = video ] && [ -f "$dir/video.mp4" ]; then cp "$dir/video.mp4" "$target"
  else printf 'converted' > "$target"; fi
  touch "$dir/written"
}
case "$mode" in
  fail) out "$@"; exit 3 ;;
  crash) out "$@"; kill -SEGV $$ ;;
  nooutput) ;;
  empty) : > "$target" ;;
  hang) out "$@"; exec sleep 300 ;;
  busy) exec sleep 300 ;;
  chatty) head -c "$(cat "$dir/chatty")" /dev/zero | tr '\0' 'x'; out "$@" ;;
  *) out "$@" ;;
esac
exit 0
)SH";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The dialog's widgets, reached by their object names as a user finds them.
QLineEdit* field(const ExportDialog& d, const char* name) { return kvtest::child<QLineEdit*>(&d, name); }
QProgressBar* progressBar(const ExportDialog& d) { return kvtest::child<QProgressBar*>(&d, "progressBar_"); }
QPushButton* button(const ExportDialog& d, const char* name) { return kvtest::child<QPushButton*>(&d, name); }

// A small real MP4, made once: what the fake converter writes for a video,
// so that spherical metadata can go into it.
const std::string& smallVideo() {
    static kvtest::TempDir dir;
    static const std::string path = [] {
        const std::string file = dir.file("small.mp4");
        kvtest::run("ffmpeg -v error -f lavfi -i color=c=gray:s=64x32:d=0.2 -y " + kvtest::shellQuote(file));
        return file;
    }();
    return path;
}

// The names in a folder, sorted, hidden ones included.
std::string namesIn(const QString& dir) {
    return QDir(dir)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(" | ")
        .toStdString();
}

// The spherical metadata that the export puts into a video.
bool hasSphericalMetadata(const std::string& path) {
    return kvtest::readFile(path).find("<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>") !=
           std::string::npos;
}

// The application folder with the fake converter; HOME kept away from the user's.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("KAVOPLAY_APP_DIR", QByteArray::fromStdString(app.path()));
        installConverter();
        setMode("ok");
        ASSERT_TRUE(QFile::copy(q(smallVideo()), q(app.file("video.mp4"))));
    }
    void TearDown() override { qunsetenv("KAVOPLAY_APP_DIR"); }

    void installConverter() {
        ASSERT_TRUE(kvtest::writeFile(app.file("Converter"), kFakeConverter));
        QFile::setPermissions(q(app.file("Converter")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void setMode(const std::string& mode) { ASSERT_TRUE(kvtest::writeFile(app.file("mode"), mode)); }
    void setProgress(const std::string& lines) { ASSERT_TRUE(kvtest::writeFile(app.file("progress"), lines)); }
    QStringList argv() const {
        return q(kvtest::readFile(app.file("argv.txt"))).split('\n', Qt::SkipEmptyParts);
    }

    // The main window's half of the list for a source.
    static QStringList mainWindowArguments(int type, const QString& source, int width, const QString& lens) {
        const bool video = type == 0 || type == 1 || type == 5;
        QString out = source;
        out.insert(out.lastIndexOf('.'), "_360");
        const QString layout = (type == 0 || type == 2) ? "0" : (type == 1 || type == 3) ? "1" : "3";
        return {video ? "video" : "image", source, out, QString::number(width), QString::number(width / 2),
                QString::number(width), QString::number(width / 2), type <= 3 ? lens : "", layout, "20", "title",
                "0"};
    }

    // A dialog set up as the main window does, accepted with the given width.
    std::unique_ptr<ExportDialog> prepared(int type, const QString& source, int w, int h, const QString& out) {
        auto d = std::make_unique<ExportDialog>();
        d->setFrameRate(29.97);
        d->setSourceSize(w, h);
        d->setExportType(type);
        d->setSourcePath(source);
        d->setArguments(mainWindowArguments(type, source, w, "6_1_2_3"));
        field(*d, "export_path_edit_")->setText(out);
        return d;
    }

    // Runs startExport, acknowledging the success box; returns ExportFinished's values.
    QList<bool> run(ExportDialog& d, bool* boxShown = nullptr) {
        QSignalSpy finished(&d, &ExportDialog::ExportFinished);
        // The running dialog is modal too: answer only message boxes.
        bool seen = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<Feedback*>(w); box && box->isVisible()) {
                    seen = true;
                    box->accept();
                }
        });
        answer.start(10);
        d.startExport();
        if (boxShown) *boxShown = seen;
        QList<bool> values;
        for (const auto& args : finished) values << args.at(0).toBool();
        return values;
    }

    kvtest::TempDir app;
    kvtest::TempDir work;
};

// Each lens form and medium goes out as one type and back, and only the
// video types write videos: the window and the dialog both read this table.
TEST(ExportTypes, LensFormAndMediumRoundTrip) {
    const struct {
        lensModelKind lens;
        bool photo;
        int type;
        lensModelKind stitched;
    } cases[] = {
        {LENS_MODEL_FISHEYE, false, ExportOneLensVideo, LENS_MODEL_FISHEYE},
        {LENS_MODEL_DUAL, false, ExportTwoLensVideo, LENS_MODEL_DUAL},
        {LENS_MODEL_EQUIRECT, false, ExportPlainVideo, LENS_MODEL_EQUIRECT},
        {LENS_MODEL_FISHEYE, true, ExportOneLensPhoto, LENS_MODEL_FISHEYE},
        {LENS_MODEL_DUAL, true, ExportTwoLensPhoto, LENS_MODEL_DUAL},
        {LENS_MODEL_EQUIRECT, true, ExportPlainPhoto, LENS_MODEL_EQUIRECT},
        // Forms the exports do not stitch go out as plain pictures.
        {LENS_MODEL_QUAD, true, ExportPlainPhoto, LENS_MODEL_EQUIRECT},
        {LENS_MODEL_QUAD, false, ExportPlainVideo, LENS_MODEL_EQUIRECT},
    };
    for (const auto& c : cases) {
        const int type = exportTypeOf(c.lens, c.photo);
        EXPECT_EQ(type, c.type) << c.lens << " photo " << c.photo;
        EXPECT_EQ(exportLensOf(type), c.stitched) << type;
        EXPECT_EQ(exportIsVideo(type), !c.photo) << type;
    }
    EXPECT_FALSE(exportIsVideo(-1));
    EXPECT_FALSE(exportIsVideo(42));
    EXPECT_EQ(exportLensOf(42), LENS_MODEL_EQUIRECT);
}

TEST_F(ExportTest, TwelveSlotsReachTheConverterInOrder) {
    const QString source = q(work.file("clip.mp4"));
    ASSERT_EQ(kvtest::run("ffmpeg -v error -f lavfi -i color=c=gray:s=64x32:d=0.2 -metadata comment=K8X00123 -y " +
                          kvtest::shellQuote(source.toStdString())),
              0);
    auto d = prepared(1, source, 3840, 1920, q(work.file("out dir/clip_360.mp4")));
    ASSERT_TRUE(QDir().mkpath(q(work.file("out dir"))));
    field(*d, "width_edit_")->setText("1920");
    field(*d, "bitrate_edit_")->setText("30");
    bool box = false;
    EXPECT_EQ(run(*d, &box), QList<bool>{true});
    EXPECT_TRUE(box);
    const QStringList expected{"video", source, q(work.file("out dir/clip_360.mp4")), "3840", "1920", "1920",
                               "960", "6_1_2_3", "1", "30", "Duvel", "29"};
    EXPECT_EQ(argv(), expected);
    EXPECT_EQ(d->converterArguments(), expected);
}

TEST_F(ExportTest, CameraModelFromTheVideoSerial) {
    const struct {
        const char* serial;
        const char* model;
    } cases[] = {{"P3A", "Lumo"},         {"PZA", "Lumo S"}, {"Q6A", "Q6"},    {"KMA", "Brontel-K2"},
                 {"WQA", "Qor"},          {"K7A", "Duvel"},  {"K9A", "Duvel"}, {"k7A", ""},
                 {"X", ""}};
    ExportDialog d;
    for (const auto& c : cases) {
        const std::string file = work.file(std::string("s_") + c.serial + ".mp4");
        ASSERT_EQ(kvtest::run(std::string("ffmpeg -v error -f lavfi -i color=s=32x16:d=0.04 -metadata comment=") +
                              c.serial + " -y " + kvtest::shellQuote(file)),
                  0);
        EXPECT_EQ(d.cameraModelName(q(file)), QString(c.model)) << c.serial;
    }
    EXPECT_EQ(d.cameraModelName(q(work.file("absent.mp4"))), "");
}

TEST_F(ExportTest, ProgressLinesSetTheBar) {
    const struct {
        const char* lines;
        int bar;
    } cases[] = {
        {"Export_Progress 42\n", 42},
        {"frame=12 fps=30 Export_Progress 42\n", 42},
        {"Export_Progress 150\n", 7},
        {"Export_Progress abc\n", 0},
        {"nothing to see\n", 7},
        {"Export_Progress 5 then Export_Progress 64\n", 64},
        // Lines that arrive together: the newest counts.
        {"Export_Progress 10\nExport_Progress 20\nExport_Progress 30\n", 30},
    };
    for (const auto& c : cases) {
        setProgress(c.lines);
        auto d = prepared(1, q(work.file("a.mp4")), 1920, 960, q(work.file("a_360.mp4")));
        progressBar(*d)->setValue(7);
        EXPECT_EQ(run(*d), QList<bool>{true}) << c.lines;
        EXPECT_EQ(progressBar(*d)->value(), c.bar) << c.lines;
    }
}

TEST_F(ExportTest, FailuresEndInExportFinishedFalseForEveryType) {
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString photo = q(work.file("photo.jpg"));
    ASSERT_TRUE(picture.save(photo));
    const QString video = q(work.file("v.mp4"));
    ASSERT_TRUE(kvtest::writeFile(video.toStdString(), "not really a video"));

    const char* modes[] = {"missing", "not executable", "fail", "crash", "nooutput", "empty"};
    for (const char* mode : modes) {
        for (int type = 0; type <= 5; ++type) {
            installConverter();
            if (std::string(mode) == "missing") QFile::remove(q(app.file("Converter")));
            if (std::string(mode) == "not executable")
                QFile::setPermissions(q(app.file("Converter")), QFile::ReadOwner | QFile::WriteOwner);
            setMode(mode);
            const bool isPhoto = type >= 2 && type <= 4;
            const QString source = isPhoto ? photo : video;
            const QString out = q(work.file(std::string("out_") + std::to_string(type) + (isPhoto ? ".jpg" : ".mp4")));
            QFile::remove(out);
            // Type 0 goes through the converter unless its picture is 2:1.
            auto d = prepared(type, source, 1920, 961, out);
            if (type == 4 && std::string(mode) != "missing") {
                // No converter runs for a plain photo: an unreadable picture is its failure.
                ASSERT_TRUE(kvtest::writeFile(photo.toStdString() + ".bad.jpg", "garbage"));
                d = prepared(type, photo + ".bad.jpg", 1920, 960, out);
            }
            bool box = true;
            EXPECT_EQ(run(*d, &box), QList<bool>{false}) << mode << " type " << type;
            EXPECT_FALSE(box) << mode << " type " << type;
            EXPECT_TRUE(d->isProcessEnded());
        }
    }
}

// The export of a 2:1 one-lens video is the source with its spherical
// metadata (one 454-byte box), whatever the length of its name.
TEST_F(ExportTest, OneLensVideoAtTwoToOneIsCopiedAndAFailedCopyIsReported) {
    const QString source = q(work.file("eq.mp4"));
    ASSERT_TRUE(QFile::copy(q(smallVideo()), source));
    const size_t sourceSize = kvtest::readFile(source.toStdString()).size();
    const QString out = q(work.file("eq_360.mp4"));
    ASSERT_TRUE(kvtest::writeFile(out.toStdString(), "old"));
    auto d = prepared(0, source, 3840, 1920, out);
    EXPECT_EQ(run(*d), QList<bool>{true});
    EXPECT_TRUE(hasSphericalMetadata(out.toStdString()));
    EXPECT_EQ(kvtest::readFile(out.toStdString()).size(), sourceSize + 454);
    EXPECT_FALSE(QFile::exists(q(app.file("argv.txt"))));

    auto broken = prepared(0, q(work.file("gone.mp4")), 3840, 1920, q(work.file("gone_360.mp4")));
    EXPECT_EQ(run(*broken), QList<bool>{false});

    // File names of 248 characters and as long as the file system allows,
    // new and replacing an earlier file: no temporary name is too long.
    for (const size_t length : {248, 255}) {
        for (const bool earlier : {false, true}) {
            const QString named = q(work.file(std::string(length - 4, 'n') + ".mp4"));
            QFile::remove(named);
            if (earlier) ASSERT_TRUE(kvtest::writeFile(named.toStdString(), "earlier"));
            auto d = prepared(0, source, 3840, 1920, named);
            EXPECT_EQ(run(*d), QList<bool>{true}) << length;
            EXPECT_TRUE(hasSphericalMetadata(named.toStdString())) << length;
        }
    }
}

// A video is said to be exported only when its spherical metadata is in it:
// when the success box shows, the file already holds it; an export it cannot
// go into is a failure, and the path is left as it was.
TEST_F(ExportTest, SuccessComesAfterTheSphericalMetadata) {
    const QString out = q(work.file("meta_360.mp4"));
    auto d = prepared(1, q(work.file("meta.mp4")), 1920, 960, out);
    QSignalSpy finished(d.get(), &ExportDialog::ExportFinished);
    int boxes = 0;
    bool metadataAtBox = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<Feedback*>(w); box && box->isVisible()) {
                ++boxes;
                metadataAtBox = hasSphericalMetadata(out.toStdString());
                box->accept();
            }
    });
    answer.start(10);
    d->startExport();
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(metadataAtBox);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(namesIn(q(work.path())), "meta_360.mp4");

    // The converter wrote something that is no MP4: no success, no file.
    ASSERT_TRUE(kvtest::writeFile(app.file("result"), "not an mp4 at all"));
    for (const int type : {0, 1, 5}) {
        kvtest::TempDir outDir;
        const QString bad = q(outDir.file("bad_360.mp4"));
        const QString source = type == 0 ? q(work.file("not_mp4.mp4")) : q(work.file("meta.mp4"));
        ASSERT_TRUE(kvtest::writeFile(source.toStdString(), "not an mp4 at all"));
        auto failing = prepared(type, source, type == 0 ? 3840 : 1920, type == 0 ? 1920 : 961, bad);
        bool box = true;
        EXPECT_EQ(run(*failing, &box), QList<bool>{false}) << type;
        EXPECT_FALSE(box) << type;
        EXPECT_EQ(namesIn(q(outDir.path())), "") << type;
    }
}

// Ended by SIGTERM while the success box shows, the player leaves the export
// whole, with its metadata: the box comes only after everything was written.
TEST_F(ExportTest, TerminatedDuringTheSuccessBoxTheExportIsWhole) {
    kvtest::TempDir outDir;
    const QString out = q(outDir.file("killed_360.mp4"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--export-until-terminated", q(work.file("k.mp4")), out});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(kvtest::waitFor([&] {
        child.waitForReadyRead(10);
        said += child.readAllStandardOutput();
        return said.contains("success box") || child.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(said.contains("success box")) << said.toStdString();
    child.terminate();
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(hasSphericalMetadata(out.toStdString()));
    EXPECT_EQ(kvtest::readFile(out.toStdString()).size(), kvtest::readFile(smallVideo()).size() + 454);
    EXPECT_EQ(namesIn(q(outDir.path())), "killed_360.mp4");
}

TEST_F(ExportTest, StopWhileRunningRemovesTheOutputAndReturns) {
    setMode("hang");
    setProgress("Export_Progress 10\n");
    const QString out = q(work.file("h_360.mp4"));
    auto d = prepared(5, q(work.file("h.mp4")), 1920, 960, out);
    QSignalSpy finished(d.get(), &ExportDialog::ExportFinished);
    QSignalSpy stopped(d.get(), &ExportDialog::StopConvertSig);
    field(*d, "width_edit_")->setText("1920");
    // Accept as the user would, then answer the stop question from the running dialog.
    d->OnStartBtnClicked();
    bool asked = false;
    QProgressBar* bar = progressBar(*d);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (bar->value() != 10 || !QFile::exists(q(app.file("written")))) return;
        poll.stop();
        kvtest::BoxAnswerer answer([&](QWidget* box) {
            asked = true;
            static_cast<QDialog*>(box)->accept();
        });
        d->OnStartBtnClicked();
    });
    poll.start(20);
    d->startExport();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(d->isProcessEnded());
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(d->isVisible());
}

// Width and bit-rate rules as typed, and whether OK then accepts.
TEST_F(ExportTest, FieldRules) {
    const struct {
        int type;
        const char* width;
        const char* bitrate;
        const char* height;
        bool red;
        bool bitrateRed;
        bool accepted;
    } cases[] = {
        {1, "1921", "20", "960.5", true, false, false},  {1, "958", "20", "479", true, false, false},
        {1, "3840", "20", "1920", false, false, true},   {1, "3842", "20", "1921", true, false, false},
        {1, "1920", "4", "960", false, true, false},     {1, "1920", "5", "960", false, false, true},
        {1, "1920", "100", "960", false, false, true},   {1, "1920", "101", "960", false, true, false},
        {3, "1920", "20", "960", false, false, true},    {3, "3842", "20", "1921", true, false, false},
        {3, "1920", "4", "960", false, true, false},
        // The encoder takes no odd height: a video's width is a multiple of 4.
        {1, "1922", "20", "961", true, false, false},    {1, "962", "20", "481", true, false, false},
        {5, "3838", "20", "1919", true, false, false},   {1, "1924", "20", "962", false, false, true},
        {3, "1922", "20", "961", false, false, true},
    };
    for (const auto& c : cases) {
        auto d = prepared(c.type, q(work.file("f.mp4")), 3840, 1920, q(work.file("new_360.mp4")));
        field(*d, "width_edit_")->setText(c.width);
        field(*d, "bitrate_edit_")->setText(c.bitrate);
        const std::string at = std::string(c.width) + " / " + c.bitrate;
        EXPECT_EQ(field(*d, "height_edit_")->text(), c.height) << at;
        EXPECT_EQ(field(*d, "width_edit_")->styleSheet().contains("#ee0000"), c.red) << at;
        EXPECT_EQ(field(*d, "height_edit_")->styleSheet().contains("#ee0000"), c.red) << at;
        EXPECT_EQ(field(*d, "bitrate_edit_")->styleSheet().contains("#ee0000"), c.bitrateRed) << at;
        d->OnStartBtnClicked();
        EXPECT_EQ(d->result() == QDialog::Accepted, c.accepted) << at;
    }

    // A fractional height whose double has an even whole part is still refused,
    // and an accepted size reaches the converter as whole numbers.
    auto d = prepared(1, q(work.file("f.mp4")), 3840, 1920, q(work.file("new_360.mp4")));
    field(*d, "height_edit_")->setText("960.25");
    EXPECT_EQ(field(*d, "width_edit_")->text(), "1920.5");
    d->OnStartBtnClicked();
    EXPECT_NE(d->result(), QDialog::Accepted);
    field(*d, "width_edit_")->setText("2.048e3");
    d->OnStartBtnClicked();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(field(*d, "width_edit_")->text(), "2048");
    EXPECT_EQ(field(*d, "height_edit_")->text(), "1024");

    // A source 800 pixels wide can never be accepted.
    auto small = prepared(1, q(work.file("f.mp4")), 800, 400, q(work.file("new_360.mp4")));
    small->OnStartBtnClicked();
    EXPECT_NE(small->result(), QDialog::Accepted);
}

// The size offered at first is one the export can take: a video source whose
// width is not a multiple of 4 is offered the next smaller size, which OK
// accepts as it stands; a photo keeps its own width.
TEST_F(ExportTest, OfferedSizeIsOneTheEncoderTakes) {
    const struct {
        int type;
        int sourceWidth;
        const char* width;
        const char* height;
    } cases[] = {
        {1, 1922, "1920", "960"}, {1, 3840, "3840", "1920"}, {5, 2882, "2880", "1440"},
        {0, 1926, "1924", "962"}, {3, 1922, "1922", "961"},
    };
    for (const auto& c : cases) {
        const QString out = q(work.file(c.type == 3 ? "new_360.jpg" : "new_360.mp4"));
        auto d = prepared(c.type, q(work.file(c.type == 3 ? "f.jpg" : "f.mp4")), c.sourceWidth, c.sourceWidth / 2,
                          out);
        const std::string at = std::to_string(c.type) + " / " + std::to_string(c.sourceWidth);
        EXPECT_EQ(field(*d, "width_edit_")->text(), c.width) << at;
        EXPECT_EQ(field(*d, "height_edit_")->text(), c.height) << at;
        EXPECT_FALSE(field(*d, "width_edit_")->styleSheet().contains("#ee0000")) << at;
        d->OnStartBtnClicked();
        EXPECT_EQ(d->result(), QDialog::Accepted) << at;
    }
}

TEST_F(ExportTest, OverwriteQuestionRelativePathAndEmptyPath) {
    const QString existing = q(work.file("there_360.mp4"));
    ASSERT_TRUE(kvtest::writeFile(existing.toStdString(), "x"));
    for (const bool yes : {false, true}) {
        auto d = prepared(1, q(work.file("there.mp4")), 1920, 960, existing);
        QString text;
        kvtest::BoxAnswerer answer([&](QWidget* box) {
            if (auto* label = box->findChild<QLabel*>("feedback_text")) text = label->text();
            if (yes)
                static_cast<QDialog*>(box)->accept();
            else
                static_cast<QDialog*>(box)->reject();
        });
        d->OnStartBtnClicked();
        EXPECT_TRUE(answer.seen());
        EXPECT_EQ(text, "there_360.mp4 file already exists, to replace it?");
        EXPECT_EQ(d->result() == QDialog::Accepted, yes);
    }
    // A path that is no file there is not asked about; a relative one becomes absolute.
    {
        auto d = prepared(1, q(work.file("there.mp4")), 1920, 960, "rel_360.mp4");
        kvtest::BoxAnswerer answer([](QWidget* box) { static_cast<QDialog*>(box)->reject(); }, 300);
        d->OnStartBtnClicked();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->outputPath(), QDir::current().absoluteFilePath("rel_360.mp4"));
        QTest::qWait(400);  // negative check: no question comes
        EXPECT_FALSE(answer.seen());
    }
    // An empty path: the message, and the dialog ends without an export.
    {
        auto d = prepared(1, q(work.file("there.mp4")), 1920, 960, "");
        kvtest::BoxAnswerer answer([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
        d->show();
        d->OnStartBtnClicked();
        EXPECT_TRUE(answer.seen());
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_FALSE(d->isVisible());
    }
}

TEST_F(ExportTest, TheThreeLooks) {
    auto video = prepared(1, q(work.file("look.mp4")), 3840, 1920, q(work.file("look_360.mp4")));
    video->show();
    ASSERT_TRUE(kvtest::waitForExposed(video.get()));
    EXPECT_EQ(video->size(), QSize(520, 390));
    EXPECT_TRUE(field(*video, "bitrate_edit_")->isVisible());
    kvtest::saveShot(video.get(), "export_dialog_video");

    auto photo = prepared(3, q(work.file("look.jpg")), 3840, 1920, q(work.file("look_360.jpg")));
    photo->show();
    ASSERT_TRUE(kvtest::waitForExposed(photo.get()));
    EXPECT_EQ(photo->size(), QSize(520, 280));
    EXPECT_FALSE(field(*photo, "bitrate_edit_")->isVisible());
    EXPECT_FALSE(kvtest::child<QComboBox*>(photo, "format_comb_")->isVisible());
    kvtest::saveShot(photo.get(), "export_dialog_photo");

    video->showExporting();
    progressBar(*video)->setValue(42);
    EXPECT_TRUE(kvtest::waitForEvents([&] { return video->size() == QSize(520, 220); })) << video->height();
    EXPECT_TRUE(progressBar(*video)->isVisible());
    EXPECT_FALSE(kvtest::child<QFrame*>(video, "arg_frame_")->isVisible());
    EXPECT_EQ(button(*video, "ok_btn_")->text(), "Cancel");
    EXPECT_EQ(button(*video, "cancel_btn_")->text(), "Hide");
    EXPECT_TRUE(video->isModal());
    kvtest::saveShot(video.get(), "export_dialog_running");
}

// Reads the tags of an exported photo through exiftool's JSON.
QJsonObject tagsOf(const std::string& path) {
    std::string out;
    EXPECT_EQ(kvtest::run("exiftool -j -G1 -- " + kvtest::shellQuote(path), &out), 0);
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
    return all.isEmpty() ? QJsonObject() : all.at(0).toObject();
}

// A JPEG whose EXIF body serial number holds exactly these bytes.
std::string jpegWithSerial(const std::string& serialBytes) {
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    exiftest::TiffBuilder t(false);
    const auto tiff = t.build({}, {{0xA431, 2, uint32_t(serialBytes.size()), exiftest::bytes(serialBytes)}}, {});
    return exiftest::insertExif(plain.toStdString(), tiff);
}

TEST_F(ExportTest, PhotoTagsThroughExiftool) {
    KV_REQUIRE_PROGRAM("exiftool");
    QImage result(128, 64, QImage::Format_RGB32);
    result.fill(Qt::gray);
    ASSERT_TRUE(result.save(q(app.file("result")), "JPG"));

    const struct {
        int type;
        std::string serial;     // bytes in the source's EXIF
        const char* model;      // expected IFD0:Model, "" = no tags
        const char* cameraSn;   // expected IFD0:CameraSerialNumber
        const char* outName;
    } cases[] = {
        {2, std::string("MZ1234\0", 7), "Lumo", "MZ1234", "one_360.jpg"},
        {2, "C3201124582324", "Lumo S", "C3201124582324", "-dash_360.jpg"},
        {3, std::string("K8\0\0\0\0", 6), "Duvel", "K8", "two_360.jpg"},
        {3, "K9ABCDEF", "Duvel", "K9ABCDEF", "-two dash_360.jpg"},
        {2, "M", "", "", "short_360.jpg"},
    };
    for (const auto& c : cases) {
        const std::string source = work.file("src_" + std::to_string(&c - cases) + ".jpg");
        ASSERT_TRUE(kvtest::writeFile(source, jpegWithSerial(c.serial)));
        const std::string out = work.file(c.outName);
        auto d = prepared(c.type, q(source), 3840, 1920, q(out));
        field(*d, "width_edit_")->setText("3000");
        EXPECT_EQ(run(*d), QList<bool>{true}) << c.outName;
        const QJsonObject tags = tagsOf(out);
        EXPECT_EQ(tags.value("IFD0:Model").toString(), c.model) << c.outName;
        EXPECT_EQ(tags.value("IFD0:CameraSerialNumber").toVariant().toString(), c.cameraSn) << c.outName;
        // Without a serial number: no camera tags, but still a photo sphere.
        EXPECT_EQ(tags.value("IFD0:Make").toString(), std::string(c.model).empty() ? "" : "KAVO") << c.outName;
        EXPECT_EQ(tags.value("XMP-GPano:UsePanoramaViewer").toVariant().toString(), "true") << c.outName;
        EXPECT_EQ(tags.value("XMP-GPano:ProjectionType").toString(), "equirectangular");
        EXPECT_EQ(tags.value("XMP-GPano:CroppedAreaLeftPixels").toInt(-1), 0);
        EXPECT_EQ(tags.value("XMP-GPano:CroppedAreaTopPixels").toInt(-1), 0);
        EXPECT_EQ(tags.value("XMP-GPano:CroppedAreaImageWidthPixels").toInt(), 3000);
        EXPECT_EQ(tags.value("XMP-GPano:FullPanoWidthPixels").toInt(), 3000);
        EXPECT_EQ(tags.value("XMP-GPano:CroppedAreaImageHeightPixels").toInt(), 1500);
        EXPECT_EQ(tags.value("XMP-GPano:FullPanoHeightPixels").toInt(), 1500);
    }

    // A relative name that begins with "-" is a file for exiftool, not an option.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(work.path())));
    ASSERT_TRUE(QFile::copy(q(app.file("result")), "-direct.jpg"));
    ExportDialog d;
    d.setArguments(mainWindowArguments(3, "x.jpg", 2000, "6_1"));
    EXPECT_TRUE(d.runExiftool("-direct.jpg", "-Make=KAVO", "-Model=Duvel", "-CameraSerialNumber=K8"));
    EXPECT_FALSE(d.runExiftool("-missing.jpg", "-Make=KAVO", "-Model=Duvel", "-CameraSerialNumber=K8"));
    QDir::setCurrent(before);
    const QJsonObject direct = tagsOf(work.file("-direct.jpg"));
    EXPECT_EQ(direct.value("IFD0:Model").toString(), "Duvel");
    EXPECT_EQ(direct.value("XMP-GPano:FullPanoWidthPixels").toInt(), 2000);
    EXPECT_FALSE(QFile::exists(q(work.file("-direct.jpg_original"))));
}

TEST_F(ExportTest, MediaFisheyePhotoAndPlainPhoto) {
    KV_REQUIRE_PROGRAM("exiftool");
    KV_REQUIRE_MEDIA(fisheye, "fusion_GF075169.JPG");
    QImage result(128, 64, QImage::Format_RGB32);
    result.fill(Qt::gray);
    ASSERT_TRUE(result.save(q(app.file("result")), "JPG"));
    const std::string out = work.file("fusion_360.jpg");
    auto d = prepared(2, q(fisheye), 3104, 1552, q(out));
    EXPECT_EQ(run(*d), QList<bool>{true});
    const QJsonObject tags = tagsOf(out);
    EXPECT_EQ(tags.value("IFD0:Make").toString(), "KAVO");
    EXPECT_EQ(tags.value("IFD0:Model").toString(), "Lumo S");
    EXPECT_EQ(tags.value("IFD0:CameraSerialNumber").toVariant().toString(), "C3201124582324");
    EXPECT_EQ(tags.value("XMP-GPano:FullPanoWidthPixels").toInt(), 3104);

    // A plain 2:1 photo is scaled in the dialog and gets the panorama fields only;
    // they repeat the typed size even where the kept aspect ratio made it smaller.
    QImage wide(2400, 1000, QImage::Format_RGB32);
    wide.fill(Qt::yellow);
    const QString plain = q(work.file("-plain.jpg"));
    ASSERT_TRUE(wide.save(plain, "JPG"));
    const std::string plainOut = work.file("-plain_360.jpg");
    QFile::remove(q(app.file("argv.txt")));
    auto p = prepared(4, plain, 2400, 1200, q(plainOut));
    field(*p, "width_edit_")->setText("1200");
    EXPECT_EQ(run(*p), QList<bool>{true});
    EXPECT_FALSE(QFile::exists(q(app.file("argv.txt"))));
    EXPECT_EQ(QImage(q(plainOut)).size(), QSize(1200, 500));
    const QJsonObject plainTags = tagsOf(plainOut);
    EXPECT_FALSE(plainTags.contains("IFD0:Make"));
    EXPECT_EQ(plainTags.value("XMP-GPano:ProjectionType").toString(), "equirectangular");
    EXPECT_EQ(plainTags.value("XMP-GPano:FullPanoWidthPixels").toInt(), 1200);
    EXPECT_EQ(plainTags.value("XMP-GPano:FullPanoHeightPixels").toInt(), 600);
}

// Answers every modal window until destroyed: file dialogs pick `file`,
// question boxes get their confirming button, message texts are kept.
class AnswerAll {
public:
    explicit AnswerAll(QString file = QString()) : pick(std::move(file)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible()) return;
            if (auto* files = qobject_cast<QFileDialog*>(w)) {
                files->selectFile(pick);
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            } else if (auto* question = qobject_cast<QMessageBox*>(w)) {
                if (QAbstractButton* yes = question->button(QMessageBox::Yes))
                    yes->click();
                else
                    question->accept();
            } else if (auto* box = qobject_cast<Feedback*>(w)) {
                if (auto* label = box->findChild<QLabel*>("feedback_text")) texts << label->text();
                if (!shot.empty()) kvtest::saveShot(box, shot);
                shot.clear();
                box->accept();
            }
        });
        timer.start(10);
    }
    QStringList texts;
    std::string shot;  // a picture of the first message box, under this name

private:
    QString pick;
    QTimer timer;
};

// The file being exported is never the output, by whatever name it is
// given: the dialog says so and stays open, and a run started anyway
// touches nothing.
TEST_F(ExportTest, AnOutputThatIsTheSourceIsRefused) {
    const QString source = q(work.file("eq.mp4"));
    const std::string bytes("\x00\x01 the only copy", 16);
    ASSERT_TRUE(QDir().mkpath(q(work.file("sub"))));
    const struct {
        const char* what;
        QString out;
        bool browse;
        int type;
    } cases[] = {
        {"typed", source, false, 0},
        {"picked with Browse", source, true, 0},
        {"a symbolic link", q(work.file("link.mp4")), false, 0},
        {"a hard link", q(work.file("hard.mp4")), false, 1},
        {"a path through ..", q(work.file("sub/../eq.mp4")), false, 5},
    };
    const QString refusal = "The export cannot replace the file it is made from. Please choose another path.";
    for (const auto& c : cases) {
        QFile::remove(source);
        QFile::remove(q(work.file("link.mp4")));
        QFile::remove(q(work.file("hard.mp4")));
        ASSERT_TRUE(kvtest::writeFile(source.toStdString(), bytes));
        ASSERT_EQ(::symlink(source.toLocal8Bit().constData(), work.file("link.mp4").c_str()), 0);
        ASSERT_EQ(::link(source.toLocal8Bit().constData(), work.file("hard.mp4").c_str()), 0);
        auto d = prepared(c.type, source, 3840, 1920, c.out);
        {
            AnswerAll answer(c.out);
            if (&c == cases) answer.shot = "export_output_is_source";
            if (c.browse) button(*d, "export_path_btn_")->click();
            d->OnStartBtnClicked();
            EXPECT_NE(d->result(), QDialog::Accepted) << c.what;
            EXPECT_TRUE(answer.texts.contains(refusal)) << c.what << ": " << answer.texts.join(" | ").toStdString();
        }
        EXPECT_EQ(kvtest::readFile(source.toStdString()), bytes) << c.what;
        // The main window starts a run only after acceptance; one started anyway fails.
        EXPECT_EQ(run(*d), QList<bool>{false}) << c.what;
        EXPECT_EQ(kvtest::readFile(source.toStdString()), bytes) << c.what;
        EXPECT_FALSE(QFile::exists(q(app.file("argv.txt")))) << c.what;
    }
}

// Lowers the file size limit of this process and its children: writes
// past it fail (EFBIG) as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, oldHandler);
    }

private:
    rlimit saved{};
    sighandler_t oldHandler = SIG_DFL;
};

// A failed or stopped export leaves the output path as it was before: an
// earlier export stays whole, and a path that held nothing holds nothing.
TEST_F(ExportTest, FailedAndStoppedExportsLeaveTheOutputAsItWas) {
    // Noise: its JPEG is far larger than the limit.
    QImage noise(2400, 1200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 251, (x * y) % 253, (x ^ y) & 255));
    const QString photo = q(work.file("noise.jpg"));
    ASSERT_TRUE(noise.save(photo, "JPG", 95));
    const QString clip = q(work.file("clip2to1.mp4"));
    ASSERT_TRUE(kvtest::writeFile(clip.toStdString(), std::string(512 * 1024, 'v')));
    const std::string earlier = "an earlier export, whole";

    enum How { FullDisk, Stopped, ConverterFailed };
    const struct {
        const char* what;
        int type;
        QString source;
        const char* name;
        bool existing;
        How how;
        const char* mode;
    } cases[] = {
        {"2:1 copy to a full disk over an earlier export", 0, clip, "c_old.mp4", true, FullDisk, "ok"},
        {"2:1 copy to a full disk", 0, clip, "c_new.mp4", false, FullDisk, "ok"},
        {"plain photo to a full disk over an earlier export", 4, photo, "p_old.jpg", true, FullDisk, "ok"},
        {"plain photo to a full disk", 4, photo, "p_new.jpg", false, FullDisk, "ok"},
        {"stopped over an earlier export", 1, clip, "s_old.mp4", true, Stopped, "busy"},
        {"stopped, the converter wrote part of it", 1, clip, "s_new.mp4", false, Stopped, "hang"},
        {"the converter failed after writing", 5, clip, "f_new.mp4", false, ConverterFailed, "fail"},
    };
    for (const auto& c : cases) {
        setMode(c.mode);
        setProgress("Export_Progress 10\n");
        kvtest::TempDir outDir;
        const QString out = q(outDir.file(c.name));
        if (c.existing) {
            ASSERT_TRUE(kvtest::writeFile(out.toStdString(), earlier));
        }
        const std::string before = namesIn(q(outDir.path()));
        auto d = prepared(c.type, c.source, c.type == 0 ? 3840 : 2400, c.type == 0 ? 1920 : 1200, out);
        QSignalSpy finished(d.get(), &ExportDialog::ExportFinished);
        if (c.how == FullDisk) {
            FileSizeLimit limit(64 * 1024);
            EXPECT_EQ(run(*d), QList<bool>{false}) << c.what;
        } else if (c.how == ConverterFailed) {
            EXPECT_EQ(run(*d), QList<bool>{false}) << c.what;
        } else {
            // Stop once the converter reported progress.
            QProgressBar* bar = progressBar(*d);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (bar->value() != 10) return;
                poll.stop();
                d->stopExport();
            });
            poll.start(20);
            d->startExport();
            EXPECT_TRUE(finished.isEmpty()) << c.what;
        }
        EXPECT_TRUE(d->isProcessEnded()) << c.what;
        if (c.existing) {
            EXPECT_TRUE(kvtest::readFile(out.toStdString()) == earlier) << c.what;
        } else {
            EXPECT_FALSE(QFileInfo::exists(out)) << c.what;
        }
        EXPECT_EQ(namesIn(q(outDir.path())), before) << c.what;
    }
}

// Every exported photo is a photo sphere: a tagging that fails part-way is a
// failure, and the path is left as it was, with nothing beside it.
TEST_F(ExportTest, AFailedTaggingIsAFailureAndLeavesNoPhoto) {
    ASSERT_TRUE(kvtest::writeFile(app.file("exiftool"), "#!/bin/sh\ncat >/dev/null\nprintf 'half a pict'\nexit 1\n"));
    QFile::setPermissions(q(app.file("exiftool")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QImage result(128, 64, QImage::Format_RGB32);
    result.fill(Qt::gray);
    ASSERT_TRUE(result.save(q(app.file("result")), "JPG"));
    const std::string converted = kvtest::readFile(app.file("result"));
    const std::string source = work.file("tagged_src.jpg");
    ASSERT_TRUE(kvtest::writeFile(source, jpegWithSerial("K8ABCDEF")));
    QImage plain(2000, 1000, QImage::Format_RGB32);
    plain.fill(Qt::cyan);
    const QString plainSource = q(work.file("plain_src.jpg"));
    ASSERT_TRUE(plain.save(plainSource, "JPG"));

    for (const int type : {2, 3, 4}) {
        kvtest::TempDir outDir;
        const QString out = q(outDir.file("tagged_360.jpg"));
        auto d = prepared(type, type == 4 ? plainSource : q(source), 2000, 1000, out);
        bool box = true;
        EXPECT_EQ(run(*d, &box), QList<bool>{false}) << type;
        EXPECT_FALSE(box) << type;
        EXPECT_EQ(namesIn(q(outDir.path())), "") << type;
    }
}


// Whether a process still runs (a zombie has ended).
bool running(pid_t pid) {
    const std::string stat = kvtest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The player killed at each moment of an export leaves the path with the
// earlier export, whole, or with the whole new one, tagged; nothing else in
// the folder, and no converter running on. The moments: while the converter
// runs, as soon as it has ended (the dialog tags and publishes then), and
// while exiftool tags a photo.
TEST_F(ExportTest, AKilledPlayerLeavesTheEarlierExportOrTheWholeTaggedNewOne) {
    KV_REQUIRE_PROGRAM("exiftool");
    QImage result(256, 128, QImage::Format_RGB32);
    result.fill(Qt::darkCyan);
    ASSERT_TRUE(result.save(q(work.file("photo_result.jpg")), "JPG"));
    const std::string photoSource = work.file("photo_src.jpg");
    ASSERT_TRUE(kvtest::writeFile(photoSource, jpegWithSerial("K8ABCDEF")));
    const std::string videoSource = work.file("video_src.mp4");
    ASSERT_TRUE(QFile::copy(q(smallVideo()), q(videoSource)));
    const std::string earlier = "an earlier export, whole";

    enum Moment { Converting, ConverterEnded, Tagging };
    const char* const momentNames[] = {"while the converter runs", "as the converter ends", "while tagging"};
    const struct {
        int type;
        Moment moment;
    } cases[] = {{1, Converting}, {1, ConverterEnded}, {3, Converting}, {3, ConverterEnded}, {3, Tagging}};
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            const bool photo = c.type == 3;
            const std::string what = std::string(photo ? "photo " : "video ") + momentNames[c.moment] +
                                     (existing ? ", over an earlier export" : "");
            SCOPED_TRACE(what);
            QFile::remove(q(app.file("written")));
            QFile::remove(q(app.file("pid")));
            QFile::remove(q(app.file("tagging")));
            QFile::remove(q(app.file("exiftool")));
            QFile::remove(q(app.file("result")));
            if (photo) ASSERT_TRUE(QFile::copy(q(work.file("photo_result.jpg")), q(app.file("result"))));
            setMode(c.moment == Converting ? "hang" : "ok");
            if (c.moment == Tagging) {
                // Holds the photo on its way through the tagger.
                // It ends with the player.
                ASSERT_TRUE(kvtest::writeFile(app.file("exiftool"),
                                              "#!/bin/sh\ntouch \"$(dirname \"$0\")/tagging\"\ncat >/dev/null\n"
                                              "while kill -0 $PPID 2>/dev/null; do sleep 0.05; done\nexit 1\n"));
                QFile::setPermissions(q(app.file("exiftool")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            kvtest::TempDir outDir;
            const std::string name = photo ? "killed_360.jpg" : "killed_360.mp4";
            const std::string out = outDir.file(name);
            if (existing) ASSERT_TRUE(kvtest::writeFile(out, earlier));

            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--export-in-child", QString::number(c.type), q(photo ? photoSource : videoSource), q(out)});
            ASSERT_TRUE(child.waitForStarted());
            pid_t converterPid = 0;
            const auto converterStarted = [&] {
                converterPid = std::atoi(kvtest::readFile(app.file("pid")).c_str());
                return converterPid > 0;
            };
            bool reached = false;
            if (c.moment == Converting) {
                reached = kvtest::waitFor([&] { return QFile::exists(q(app.file("written"))) && converterStarted(); });
            } else if (c.moment == ConverterEnded) {
                reached = kvtest::waitFor([&] { return converterStarted() && !running(converterPid); });
            } else {
                reached = kvtest::waitFor([&] { return QFile::exists(q(app.file("tagging"))); });
                converterStarted();
            }
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            ASSERT_TRUE(child.waitForFinished());
            ASSERT_TRUE(reached);
            // The converter does not outlive the player.
            EXPECT_TRUE(kvtest::waitFor([&] { return !running(converterPid); })) << "converter " << converterPid;

            const std::string names = namesIn(q(outDir.path()));
            const std::string now = kvtest::readFile(out);
            if (now == earlier || (!existing && names.empty())) {
                EXPECT_EQ(names, existing ? name : "");
                std::printf("%s: killed, the path as it was\n", what.c_str());
                continue;
            }
            // Otherwise only the whole new export, tagged, may be there.
            EXPECT_EQ(names, name);
            if (photo) {
                EXPECT_EQ(tagsOf(out).value("XMP-GPano:UsePanoramaViewer").toVariant().toString(), "true");
                EXPECT_EQ(QImage(q(out)).size(), QSize(256, 128));
            } else {
                EXPECT_TRUE(hasSphericalMetadata(out));
                EXPECT_EQ(now.size(), kvtest::readFile(smallVideo()).size() + 454);
            }
            std::printf("%s: killed, the whole tagged export in place\n", what.c_str());
        }
    }
}

// The converter runs in the application folder: a source the dialog was
// given as a relative path reaches it whole, and the export succeeds.
TEST_F(ExportTest, ARelativeSourcePathReachesTheConverterWhole) {
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(work.path())));
    ASSERT_TRUE(QFile::copy(q(smallVideo()), "relative.mp4"));
    // What the converter reads: the fake copies its source slot.
    ASSERT_TRUE(kvtest::writeFile(app.file("mode"), "ok"));
    QFile::remove(q(app.file("video.mp4")));
    ASSERT_TRUE(kvtest::writeFile(app.file("Converter"), std::string(kFakeConverter).replace(
                                                            std::string(kFakeConverter).find("case \"$mode\""), 0,
                                                            "cp \"$2\" \"$dir/video.mp4\" || exit 4\n")));
    auto d = std::make_unique<ExportDialog>();
    d->setFrameRate(30);
    d->setSourceSize(1920, 960);
    d->setExportType(1);
    d->setSourcePath("relative.mp4");
    d->setArguments(mainWindowArguments(1, "relative.mp4", 1920, "6_1_2_3"));
    const QList<bool> finished = run(*d);
    QDir::setCurrent(before);
    EXPECT_EQ(finished, QList<bool>{true});
    ASSERT_GE(argv().size(), 3);
    EXPECT_EQ(argv()[1], q(work.file("relative.mp4")));
    EXPECT_EQ(argv()[2], q(work.file("relative_360.mp4")));
    EXPECT_TRUE(hasSphericalMetadata(work.file("relative_360.mp4")));
}

// The resident memory of this process, in bytes.
size_t residentBytes() {
    const std::string status = kvtest::readFile("/proc/self/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

// The converter's log echo on its standard output (some 470 bytes a
// picture, hundreds of megabytes over a long export) does not pile up in
// the player's memory.
TEST_F(ExportTest, TheConvertersChatterDoesNotPileUpInThePlayer) {
    const size_t chatter = 200u << 20;
    ASSERT_TRUE(kvtest::writeFile(app.file("chatty"), std::to_string(chatter)));
    setMode("chatty");
    auto d = prepared(1, q(work.file("long.mp4")), 1920, 960, q(work.file("long_360.mp4")));
    const size_t before = residentBytes();
    EXPECT_EQ(run(*d), QList<bool>{true});
    const size_t after = residentBytes();
    std::printf("resident memory %zu MB before, %zu MB after %zu MB of converter output\n", before >> 20, after >> 20,
                chatter >> 20);
    EXPECT_LT(after, before + (chatter >> 2));
    EXPECT_TRUE(hasSphericalMetadata(work.file("long_360.mp4")));
}

// A size the export cannot make is refused with the reason under the
// fields, from the moment it is typed; a source narrower than the smallest
// export says so at once. The widest offered is the file's own width, or
// the widest the stitcher can draw.
TEST_F(ExportTest, RefusedSizesSayWhy) {
    const struct {
        int type;
        int sourceWidth;
        int drawLimit;      // 0: not known
        const char* typed;  // nullptr: what is offered
        const char* offered;
        const char* why;    // part of the reason shown; "" none
    } cases[] = {
        {3, 10240, 16384, nullptr, "10240", ""},
        {3, 10240, 8192, nullptr, "8192", ""},
        {3, 10240, 8192, "10240", nullptr, "widest this computer can draw"},
        {3, 10240, 0, "10242", nullptr, "at most 10240, the source's own width"},
        {1, 3840, 16384, "958", nullptr, "at least 960"},
        {1, 3840, 16384, "1922", nullptr, "multiple of 4"},
        {3, 3840, 16384, "1921", nullptr, "even number"},
        {1, 800, 16384, nullptr, "800", "800 pixels wide; an export must be at least 960"},
        {1, 3840, 16384, "1920", nullptr, ""},
    };
    for (const auto& c : cases) {
        const bool photo = c.type == 3;
        auto d = std::make_unique<ExportDialog>();
        d->setExportType(c.type);
        d->setSourcePath(q(work.file(photo ? "big.jpg" : "big.mp4")));
        d->setDrawLimit(c.drawLimit);
        d->setArguments(mainWindowArguments(c.type, q(work.file(photo ? "big.jpg" : "big.mp4")), c.sourceWidth, "6_1"));
        if (c.typed) field(*d, "width_edit_")->setText(c.typed);
        const std::string at = std::to_string(c.sourceWidth) + " / " + (c.typed ? c.typed : "offered");
        if (c.offered) EXPECT_EQ(field(*d, "width_edit_")->text(), c.offered) << at;
        const QString why = kvtest::child<QLabel*>(d.get(), "size_hint_label_")->text();
        if (*c.why) {
            EXPECT_TRUE(why.contains(c.why)) << at << ": " << why.toStdString();
        } else {
            EXPECT_TRUE(why.isEmpty()) << at << ": " << why.toStdString();
        }
        EXPECT_EQ(field(*d, "width_edit_")->styleSheet().contains("#ee0000"), *c.why != '\0') << at;
        field(*d, "export_path_edit_")->setText(q(work.file(photo ? "big_360.jpg" : "big_360.mp4")));
        d->OnStartBtnClicked();
        EXPECT_EQ(d->result() == QDialog::Accepted, *c.why == '\0') << at;
    }
}

}  // namespace


// The child of TerminatedDuringTheSuccessBoxTheExportIsWhole: exports the
// source (a fake converter run) and says when the success box shows; then
// waits in the box until it is ended.
int exportUntilTerminated(const QString& source, const QString& out) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<Feedback*>(w); box && box->isVisible()) {
                std::printf("success box\n");
                std::fflush(stdout);
                watch.stop();
            }
    });
    watch.start(10);
    ExportDialog d;
    d.setFrameRate(30);
    d.setSourceSize(1920, 960);
    d.setExportType(1);
    d.setSourcePath(source);
    QString outName = source;
    outName.insert(outName.lastIndexOf('.'), "_360");
    d.setArguments({"video", source, outName, "1920", "960", "1920", "960", "6_1_2_3", "1", "20", "title", "0"});
    field(d, "export_path_edit_")->setText(out);
    d.startExport();
    return 0;
}

// The child of AKilledPlayerLeavesTheEarlierExportOrTheWholeTaggedNewOne:
// one export of the given type, as the player runs it, until it is killed.
int exportInChild(int type, const QString& source, const QString& out) {
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<Feedback*>(w); box && box->isVisible()) box->accept();
    });
    answer.start(10);
    ExportDialog d;
    d.setFrameRate(30);
    d.setSourceSize(256, 128);
    d.setExportType(type);
    d.setSourcePath(source);
    const bool video = type == 0 || type == 1 || type == 5;
    d.setArguments({video ? "video" : "image", source, ExportDialog::defaultOutputPath(source), "1920", "960", "1920",
                    "960", "6_1_2_3", "1", "20", "title", "0"});
    field(d, "export_path_edit_")->setText(out);
    d.startExport();
    return 0;
}

int main(int argc, char** argv) {
    kvtest::TestApplication app(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--export-in-child")
        return exportInChild(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && std::string(argv[1]) == "--export-until-terminated")
        return exportUntilTerminated(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
