/*
 * Runs the export form and turns one source photo or video into a finished file. The setters fill
 * the form, OnStartBtnClicked checks it and accepts, and startExport, a separate call, does the
 * work; its outcome comes as ExportFinished. Depending on the type the source is copied with
 * metadata, scaled in memory or handed to a converter process whose standard error feeds the
 * progress bar. The slots talk to startExport's wait loop through processEnded and stopRequested,
 * while exporting decides what the start button means. Each route builds its result in a staged
 * file and publishes it at the output path once whole.
 */
#include "ui/dialogs/ExportDialog.h"

#include "ui/common/DialogLook.h"
#include "ui/common/Feedback.h"
#include "base/Logger.h"
#include "base/StagedFile.h"
#include "mediainfo/SphericalMetadata.h"
#include "ui/common/TypeBar.h"
#include "platform/kv_apppaths.h"

#include <parvalo/Parvalo.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QBuffer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char* const kNormalField = "QLineEdit{color: #333333;border:1px solid #b6b6b6;}";
const char* const kErrorField = "QLineEdit{color: #ee0000;border:1px solid #999999;}";
// The bare key marks a line as progress, which keeps it out of converterTail; the form with the
// blank finds where its number starts.
const char* const kProgressKey = "Export_Progress";
const char* const kProgressMark = "Export_Progress ";
const char* const kStitchErrorMark = "stitch error ";
constexpr int kSmallestWidth = 960;

// exiftool rewrites a whole photo: a large one on a slow disk takes a while,
// but a hung run must not freeze the window for ever.
constexpr int kExiftoolLimitMs = 120000;
constexpr int kConverterStartMs = 30000;
// A stopped converter gets this long to clean up before it is killed.
constexpr int kConverterStopMs = 3000;

const char* const kFormStyle =
    "QWidget{color:#333333;background-color:#eeeeee;font:14px;}\n"
    "QLineEdit,QComboBox{background-color:#ffffff;border:1px solid #b6b6b6;border-radius:2px;}\n"
    "QLineEdit:focus,QComboBox:focus{border:1px solid #999999;}\n"
    "QProgressBar{background-color:#ffffff;border:1px solid #b6b6b6;border-radius:3px;text-align:center;}\n"
    "QProgressBar::chunk{background-color:#FFF017;}\n"
    "QListView::item{background-color:#f5f5f5;}\nQListView::item:hover{background-color:#ffffff;}";

// The lens form and medium of each export type.
const struct {
    // Read both ways: exportTypeOf finds a type from lens and medium, exportLensOf the lens from a
    // type. A pair of lens and medium should stand in one row only, as the searches stop at the
    // first match.
    int type;
    lensModelKind lens;
    bool photo;
} kExportTypes[] = {
    {ExportOneLensVideo, LENS_MODEL_FISHEYE, false}, {ExportTwoLensVideo, LENS_MODEL_DUAL, false},
    {ExportOneLensPhoto, LENS_MODEL_FISHEYE, true},  {ExportTwoLensPhoto, LENS_MODEL_DUAL, true},
    {ExportPlainPhoto, LENS_MODEL_EQUIRECT, true},   {ExportPlainVideo, LENS_MODEL_EQUIRECT, false},
};

// -1 for a type that is none of the rows.
int exportRowIsPhoto(int type) {
    for (const auto& row : kExportTypes)
        if (row.type == type) return row.photo ? 1 : 0;
    return -1;
}
// Compared with 0 and 1 instead of negated: an unknown type yields -1 and is neither video nor
// photo.
bool isVideoType(int type) { return exportRowIsPhoto(type) == 0; }
bool isPhotoType(int type) { return exportRowIsPhoto(type) == 1; }

// The file-name part of a path: after its last slash or backslash.
QString fileNamePart(const QString& path) {
    // Without a separator cut is -1 and mid(0) keeps the whole text; with mixed ones the later
    // counts, so "a/b\c.jpg" gives "c.jpg".
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

// The path as Parvalo wants it: forward slashes, local 8-bit text.
std::string parvaloPath(const QString& path) {
    return QDir::fromNativeSeparators(path).toLocal8Bit().toStdString();
}

// The same file by any name: symbolic and hard links included.
bool sameFile(const QString& a, const QString& b) {
    // stat follows links, and device plus inode number identify the file behind the name. An
    // output that does not exist yet makes stat fail and so counts as a different file.
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Puts `bytes` at `target` in one step: the path holds all of them or what
// it held before, and nothing is left beside it, however the run ends.
bool publishBytes(const QString& target, const QByteArray& bytes) {
    StagedFile staged;
    if (!staged.open(QFile::encodeName(target).toStdString()) ||
        !staged.write(bytes.constData(), static_cast<size_t>(bytes.size())) || !staged.publish()) {
        Logger::errorf("Export: %s: %s", target.toLocal8Bit().constData(), staged.error().c_str());
        return false;
    }
    return true;
}

// The video at `from` with spherical metadata, put at `target` once whole.
bool publishSpherical(const QString& from, const QString& target) {
    StagedFile staged;
    if (!staged.open(QFile::encodeName(target).toStdString())) {
        Logger::errorf("Export: %s: %s", target.toLocal8Bit().constData(), staged.error().c_str());
        return false;
    }
    const QByteArray in = QDir::fromNativeSeparators(from).toLocal8Bit();
    // The injector writes to the staged file by its path and reports success as 0. The target
    // stays as it was until publish() succeeds.
    if (injectSphericalMetadata(in.constData(), staged.path().c_str(), "") != 0) {
        Logger::errorf("Export: no spherical metadata could be written for %s", in.constData());
        return false;
    }
    if (!staged.publish()) {
        Logger::errorf("Export: %s: %s", target.toLocal8Bit().constData(), staged.error().c_str());
        return false;
    }
    return true;
}

// The converter writes into a file the dialog hands it (an open descriptor
// it inherits) and ends with the player: a player that dies leaves no
// converter running on, and nothing new at the output path.
class ConverterProcess : public QProcess {
public:
    using QProcess::QProcess;
    int handedFd = -1;

protected:
    // In the child between fork and exec: async-signal-safe calls only.
    void setupChildProcess() override {
        // A descriptor marked close-on-exec would be closed when the converter's program is
        // loaded; clearing the flag here affects the child alone, not the player's copy.
        if (handedFd >= 0) ::fcntl(handedFd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The player may have died before the line above.
        if (::getppid() != parentPid) ::_exit(127);
    }

private:
    // Taken when the object is built, in the player. An orphan is given another parent, so a
    // differing getppid() in the child means the player has gone.
    const pid_t parentPid = ::getpid();
};

// The size of an open file; -1 when it cannot be read.
qint64 fileSize(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<qint64>(st.st_size) : -1;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int w, int h) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedSize(w, h);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int w) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedSize(w, 30);
    return edit;
}

// A box of the export with its own left button; exec's result.
int askBox(QWidget* parent, Feedback::Content content, const QString& leftText) {
    content.leftText = leftText;
    return Feedback::run(parent, content);
}

}  // namespace

// LENS_MODEL_DUAL with photo true gives ExportTwoLensPhoto; a lens in no row falls back to the
// plain type of the same medium.
int exportTypeOf(lensModelKind lens, bool photo) {
    for (const auto& row : kExportTypes)
        if (row.lens == lens && row.photo == photo) return row.type;
    return photo ? ExportPlainPhoto : ExportPlainVideo;
}

lensModelKind exportLensOf(int type) {
    for (const auto& row : kExportTypes)
        if (row.type == type) return row.lens;
    return LENS_MODEL_EQUIRECT;
}

bool exportIsVideo(int type) { return isVideoType(type); }

ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent), appDir(kvplatform::applicationDir()), converter(new ConverterProcess(this)) {
    // Comes first, because the lines below use its widgets and the width it sets for the title
    // strip.
    setupForm();
    dialoglook::makeFrameless(this);

    typeBar = new TypeBar(this);
    typeBar->resize(width(), dialoglook::kStripHeight);
    typeBar->setStyleSheet(
        "QWidget#type_bar{ background-color:#ffffff;} \nQLabel#file_path_label_{  background-color:#ffffff; "
        "color:#181818;}");
    typeBar->move(0, 0);
    typeBar->setTitle(tr("Export option"));
    typeBar->setCloseButtonVisible(false);

    progressBar_->setRange(0, 100);
    progressBar_->hide();
    format_comb_->setView(new QListView(format_comb_));
    resBox_->hide();

    stitcher.setListener(this);

    converter->setWorkingDirectory(appDir.absolutePath());
    converter->setProgram(converterPath());
    // Progress and error lines arrive on standard error; readyRead, canReadLine and readLine below
    // follow this channel.
    converter->setReadChannel(QProcess::StandardError);
    converter->setProcessChannelMode(QProcess::SeparateChannels);
    // Its log echo on standard output is not wanted: unread, it would pile
    // up in the player's memory for the whole run.
    converter->setStandardOutputFile(QProcess::nullDevice());
    connect(converter, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ExportDialog::OnProcessEnd);
    connect(converter, &QProcess::readyRead, this, &ExportDialog::OnUpdateProgress);

    connect(export_path_btn_, &QPushButton::clicked, this, &ExportDialog::OnBrowseBtnClicked);
    connect(cancel_btn_, &QPushButton::clicked, this, &ExportDialog::OnCancelBtnClicked);
    connect(ok_btn_, &QPushButton::clicked, this, &ExportDialog::OnStartBtnClicked);
}

ExportDialog::~ExportDialog() {
    // close() kills a running converter and waits for it, which would emit finished(). Cutting the
    // connections first keeps OnProcessEnd from running in a dialog under destruction.
    converter->disconnect(this);
    converter->close();
    delete converter;
}

void ExportDialog::setupForm() {
    setObjectName("ExportDialog");
    setWindowTitle(tr("Export"));
    resize(520, 415);
    setMaximumSize(520, 600);
    QFont face(QString::fromUtf8("微软雅黑"));
    face.setWeight(50);
    setFont(face);
    setStyleSheet(kFormStyle);

    arg_frame_ = new QFrame(this);
    arg_frame_->setObjectName("arg_frame_");
    arg_frame_->setFrameShape(QFrame::NoFrame);
    auto* grid = new QGridLayout(arg_frame_);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);

    label_3 = makeLabel(arg_frame_, "label_3", tr("Resolution"), 80, 30);
    resBox_ = new QComboBox(arg_frame_);
    resBox_->setObjectName("resBox_");
    resBox_->setFixedSize(180, 30);
    resBox_->addItems({"1440 * 720", "1920 * 960", "2048 * 1024", "2560 * 1280", "2880 * 1440", "3040 * 1520",
                       "3840 * 1920"});
    width_edit_ = makeEdit(arg_frame_, "width_edit_", 150);
    width_edit_->setText(tr("Default"));
    label_7 = makeLabel(arg_frame_, "label_7", " ×", 30, 30);
    label_7->setStyleSheet("font:16pt;color:#888888;");
    height_edit_ = makeEdit(arg_frame_, "height_edit_", 150);
    height_edit_->setText(tr("Default"));

    label_2 = makeLabel(arg_frame_, "label_2", tr("Exp Path"), 80, 30);
    export_path_edit_ = makeEdit(arg_frame_, "export_path_edit_", 240);
    export_path_btn_ = new QPushButton(tr("Browse"), arg_frame_);
    export_path_btn_->setObjectName("export_path_btn_");
    export_path_btn_->setFixedSize(80, 30);
    export_path_btn_->setStyleSheet(
        "QPushButton{background-color:#dddddd;border:none;font:12px;}QPushButton:hover{background-color:#cccccc;}");

    label_4 = makeLabel(arg_frame_, "label_4", tr("Bitrate"), 80, 30);
    bitrate_edit_ = makeEdit(arg_frame_, "bitrate_edit_", 180);
    bitrate_edit_->setText("20");
    label_5 = makeLabel(arg_frame_, "label_5", tr("Mbps"), 45, 30);
    label_6 = makeLabel(arg_frame_, "label_6", tr("(5-100 Mbps)"), 100, 30);
    label_6->setStyleSheet("font:11pt;color:#888888;");

    label_8 = makeLabel(arg_frame_, "label_8", tr("Format"), 80, 30);
    format_comb_ = new QComboBox(arg_frame_);
    format_comb_->setObjectName("format_comb_");
    format_comb_->setFixedSize(330, 30);
    format_comb_->addItem("H.264");
    format_comb_->setEditable(false);

    for (QLabel* l : {label_3, label_2, label_4, label_8}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Each row has a box layout of its own, so nothing in the grid lines the fields up; the
    // 80-pixel width shared by the row labels does.
    auto row = [grid](int r, std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (QWidget* w : widgets) line->addWidget(w);
        line->addStretch(1);
        grid->addLayout(line, r, 0);
    };
    // Why a size is refused, under the size fields (empty while it is fine).
    size_hint_label_ = new QLabel(arg_frame_);
    size_hint_label_->setObjectName("size_hint_label_");
    size_hint_label_->setFixedHeight(22);
    size_hint_label_->setStyleSheet("font:12px;color:#ee0000;");
    // As wide as the labels, so the hint starts under the size fields.
    auto* spacer = new QLabel(arg_frame_);
    spacer->setFixedSize(80, 22);

    row(0, {label_3, resBox_, width_edit_, label_7, height_edit_});
    row(1, {spacer, size_hint_label_});
    row(2, {label_2, export_path_edit_, export_path_btn_});
    row(3, {label_4, bitrate_edit_, label_5, label_6});
    row(4, {label_8, format_comb_});

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar_");
    progressBar_->setFixedHeight(30);
    progressBar_->setFormat("%p%");
    progressBar_->setAlignment(Qt::AlignCenter);

    ok_btn_ = new QPushButton(tr("OK"), this);
    ok_btn_->setObjectName("ok_btn_");
    ok_btn_->setFixedSize(80, 28);
    ok_btn_->setStyleSheet(
        "QPushButton{background-color:#ffd500;color:#1f2020;border:none;border-radius:2px;}"
        "QPushButton:hover{background-color:#efc800;}");
    cancel_btn_ = new QPushButton(tr("Cancel"), this);
    cancel_btn_->setObjectName("cancel_btn_");
    cancel_btn_->setFixedSize(80, 28);
    cancel_btn_->setStyleSheet(
        "QPushButton{background-color:#ffffff;color:#1f2020;border:none;border-radius:2px;}"
        "QPushButton:hover{background-color:#f2f2f2;}");

    auto* outer = new QVBoxLayout(this);
    // The strip lies over the layout, so the top margin leaves room for it: 44 + 16 = 60 pixels.
    outer->setContentsMargins(20, dialoglook::kStripHeight + 16, 20, 16);
    outer->setSpacing(12);
    outer->addWidget(arg_frame_);
    outer->addWidget(progressBar_);
    outer->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_btn_);
    buttons->addSpacing(12);
    buttons->addWidget(cancel_btn_);
    outer->addLayout(buttons);
}

// ---- set-up by the main window ---------------------------------------------------------

void ExportDialog::setExportType(int type) {
    // A photo hides the bitrate and format rows, but the bitrate field keeps its text "20", which
    // fieldsAcceptable still tests. A type outside the table takes the other branch and shows the
    // full form.
    if (isPhotoType(type)) {
        for (QWidget* w : std::initializer_list<QWidget*>{format_comb_, bitrate_edit_, label_6, label_4, label_8,
                                                          label_5})
            w->hide();
        arg_frame_->setFixedSize(515, 200);
        setFixedSize(520, 280);
    } else {
        format_comb_->setEnabled(true);
        bitrate_edit_->setEnabled(true);
        setFixedSize(520, 390);
    }
    dialoglook::placeTitleStrip(typeBar, this);
    currentType = type;
}

QString ExportDialog::defaultOutputPath(const QString& source) {
    const int cut = std::max(source.lastIndexOf('/'), source.lastIndexOf('\\'));
    QString name = source.mid(cut + 1);
    // "/v/clip.mp4" becomes "/v/clip_360.mp4". The dot is looked for in the name alone, so one in
    // a folder name does not count; a name without a dot comes back as the source path, which the
    // sameFile tests then refuse.
    const int dot = name.lastIndexOf('.');
    if (dot >= 0) name.insert(dot, "_360");
    return source.left(cut + 1) + name;
}

void ExportDialog::setSourcePath(const QString& path) {
    // The converter runs in the application folder: a relative path would
    // name another file there.
    sourcePath = QFileInfo(path).isRelative() && !path.isEmpty()
                     ? QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())
                     : path;
    targetPath = defaultOutputPath(sourcePath);
    export_path_edit_->setText(targetPath);
}

void ExportDialog::setArguments(const QStringList& list) {
    // Stored before any text is set: the setText calls below fire OnWidthChanged, and sizeProblem
    // reads arguments and widthLimit. Another call would connect the three fields a second time.
    arguments = list;
    widthLimit = static_cast<int>(list.value(SlotSourceWidth).toDouble());
    connect(width_edit_, &QLineEdit::textChanged, this, &ExportDialog::OnWidthChanged);
    connect(height_edit_, &QLineEdit::textChanged, this, &ExportDialog::OnHeightChanged);
    connect(bitrate_edit_, &QLineEdit::textChanged, this, &ExportDialog::OnbitrateChanged);
    // The source's own width, or the widest the stitcher can draw when
    // that is less; a video's the largest the encoder takes (a source 1922
    // wide offers 1920 x 960).
    int w = drawLimit > 0 ? std::min(widthLimit, drawLimit) : widthLimit;
    // Rounded down to an even width for a photo and to a multiple of 4 for a video: 2882 stays
    // 2882 for a photo and becomes 2880 for a video, with a height of 1440.
    w -= w % (list.value(SlotKind) == "video" ? 4 : 2);
    if (w == widthLimit) {
        width_edit_->setText(list.value(SlotSourceWidth));
        height_edit_->setText(list.value(SlotHalfWidth));
    } else {
        width_edit_->setText(QString::number(w));
        height_edit_->setText(QString::number(w / 2));
    }
}

// The widest picture the stitcher can draw and read as a texture on this
// machine's GL driver; 0 when no GL context can be made.
int ExportDialog::stitcherDrawLimit() {
    // Worked out on the first call and kept for the life of the process, a failure's 0 included.
    // In the size rules a drawLimit of 0 sets no bound.
    static const int limit = [] {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        if (!context.create() || !context.makeCurrent(&surface)) return 0;
        GLint texture = 0, renderbuffer = 0;
        QOpenGLFunctions* gl = context.functions();
        gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
        gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
        context.doneCurrent();
        // The smaller of the two counts, since the picture has to fit both: 16384 and 8192 give
        // 8192.
        return static_cast<int>(std::min(texture, renderbuffer));
    }();
    return limit;
}

QString ExportDialog::sourceFileName() const { return fileNamePart(sourcePath); }
QString ExportDialog::outputFileName() const { return fileNamePart(targetPath); }

QString ExportDialog::converterPath() const {
    return appDir.absoluteFilePath(QLatin1String(kvplatform::kConverterProgram));
}

// The application folder first, then the system's search path.
QString ExportDialog::exiftoolPath() const {
    const QFileInfo local(appDir.absoluteFilePath(QLatin1String(kvplatform::kExiftoolProgram)));
    if (local.isFile() && local.isExecutable()) return local.absoluteFilePath();
    return QStandardPaths::findExecutable(QLatin1String(kvplatform::kExiftoolProgram));
}

// ---- the run ---------------------------------------------------------------------------

void ExportDialog::finishFailed() {
    // Both flags are settled before the signal, so a receiver finds the dialog idle and hidden.
    processEnded = true;
    exporting = false;
    if (isVisible()) hide();
    emit ExportFinished(false);
}

bool ExportDialog::outputUsable() const {
    const QFileInfo out(targetPath);
    return out.isFile() && out.size() > 0;
}

// Asked through the descriptor because the file has no name at the output path yet; an unreadable
// size is -1 and fails like an empty file.
bool ExportDialog::convertedUsable() const { return converted && fileSize(converted->fd()) > 0; }

// Returns when the export is over. A one-lens video already twice as wide as high is copied with
// metadata, a plain photo is scaled in memory, and everything else goes to the converter, where a
// nested event loop keeps the window, the progress bar and the stop button alive during the wait.
// Success ends in OnConvertFinished, failure in ExportFinished(false); a stopped run returns with
// neither.
void ExportDialog::startExport() {
    if (sourcePath.isEmpty() || export_path_edit_->text().isEmpty() || !QFileInfo(converterPath()).isFile()) {
        emit ExportFinished(false);
        return;
    }
    // The output is what the field says, whoever filled it.
    targetPath = QFileInfo(QDir::fromNativeSeparators(export_path_edit_->text())).absoluteFilePath();
    // Tested here as well as in OnStartBtnClicked, because this method can be called with a path
    // the form did not check. A link to the source counts as the source.
    if (sameFile(sourcePath, targetPath)) {
        Logger::errorf("Export: the output %s is the source itself", targetPath.toLocal8Bit().constData());
        finishFailed();
        return;
    }
    // Cleared before any work starts; OnProcessEnd, the stitcher's callback or stopExport sets it
    // again and so ends the wait loop below.
    processEnded = false;

    if (currentType == ExportOneLensVideo && sourceWidth == 2 * sourceHeight) {
        // Already equirectangular: the source itself, with the spherical
        // metadata, is the export.
        const bool copied = publishSpherical(sourcePath, targetPath);
        processEnded = true;
        if (!copied) {
            finishFailed();
            return;
        }
        OnConvertFinished();
        return;
    }

    if (QFileInfo(arguments.value(SlotSource)).isRelative())
        arguments[SlotSource] = QDir::fromNativeSeparators(QFileInfo(arguments.value(SlotSource)).absoluteFilePath());
    // Index writes do not grow a QStringList: the list given to setArguments has to hold these
    // slots already.
    arguments[SlotOutput] = targetPath;
    arguments[SlotOutputWidth] = width_edit_->text();
    arguments[SlotOutputHeight] = height_edit_->text();
    arguments[SlotBitrate] = bitrate_edit_->text();
    const QString rate = QString::number(static_cast<int>(frameRate));
    if (isVideoType(currentType)) {
        arguments[SlotCameraModel] = cameraModelName(sourcePath);
        arguments[SlotFrameRate] = rate;
        // Shown before the converter starts, so its progress lines have a visible bar and the user
        // a button to stop it. Photos get no such window.
        showExporting();
    } else if (currentType == ExportOneLensPhoto || currentType == ExportTwoLensPhoto) {
        arguments[SlotFrameRate] = rate;
    }
    if (currentType == ExportTwoLensPhoto) {
        QList<QByteArray> a;
        // value() yields an empty text for a missing slot, so a short list logs blanks; the format
        // below needs at least twelve entries.
        for (int i = 0; i < ConverterSlotCount; ++i) a << arguments.value(i).toLocal8Bit();
        Logger::errorf("Convert args:%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s", a[0].constData(),
                       a[1].constData(), a[2].constData(), a[3].constData(), a[4].constData(), a[5].constData(),
                       a[6].constData(), a[7].constData(), a[8].constData(), a[9].constData(), a[10].constData(),
                       a[11].constData());
    }
    qDebug() << "Convert args: " << arguments;

    if (currentType == ExportPlainPhoto) {
        // Scaled, encoded and tagged in memory: the path gets the finished
        // photo in one step, or keeps what it held.
        const QImage picture(arguments[SlotSource]);
        QByteArray encoded, tagged;
        bool saved = false;
        if (!picture.isNull()) {
            const QImage scaled =
                picture.scaled(arguments[SlotOutputWidth].toInt(), arguments[SlotOutputHeight].toInt(),
                               Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QBuffer buffer(&encoded);
            buffer.open(QIODevice::WriteOnly);
            // The suffix of the output picks the encoder: "a_360.jpg" gives jpg. A suffix Qt
            // cannot write makes write() fail.
            QImageWriter writer(&buffer, QFileInfo(targetPath).suffix().toLatin1());
            // The order matters: each step runs after the one before has succeeded, so bytes that
            // failed to encode or tag are not published.
            saved = writer.write(scaled) && tagPhotoBytes(encoded, &tagged, QString(), QString(), QString()) &&
                    publishBytes(targetPath, tagged);
        }
        processEnded = true;
        if (!saved || !outputUsable()) {
            finishFailed();
            return;
        }
        OnConvertFinished();
        return;
    }

    // The converter writes into an unnamed file in the output's folder; the
    // dialog tags it there and then publishes it, in one step, at the path.
    converted = std::make_unique<StagedFile>();
    if (!converted->open(QFile::encodeName(targetPath).toStdString())) {
        Logger::errorf("Export: %s: %s", targetPath.toLocal8Bit().constData(), converted->error().c_str());
        converted.reset();
        finishFailed();
        return;
    }
    // The number travels two ways: here for setupChildProcess, which keeps the descriptor open
    // across exec, and in the environment variable, which tells the converter where to write. Both
    // must be set before start().
    static_cast<ConverterProcess*>(converter)->handedFd = converted->fd();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KAVOPLAY_OUTPUT_FD"), QString::number(converted->fd()));
    converter->setProcessEnvironment(environment);
    converter->setProgram(converterPath());
    converter->setArguments(arguments);
    converter->start(QIODevice::ReadWrite);
    if (!converter->waitForStarted(kConverterStartMs)) {
        // A converter that cannot start never sends finished: end the wait now.
        converter->kill();
        converted.reset();
        if (!stopRequested) finishFailed();
        processEnded = true;
        return;
    }
    while (!processEnded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Lines that came with the end.
    while (converter->canReadLine()) readProgressLine(converter->readLine());

    // A stop is not a failure: nothing is reported from here. OnStartBtnClicked sends
    // StopConvertSig when the user stopped the run.
    if (stopRequested) {
        converted.reset();
        return;
    }
    // Exit code 0 is not enough by itself: the process must not have crashed, and the file must
    // hold at least one byte.
    const bool done = converter->exitStatus() == QProcess::NormalExit && converter->exitCode() == 0;
    if (!done || !convertedUsable()) {
        Logger::errorf("Export: the converter ended with code %d (%s)", converter->exitCode(),
                       converter->exitStatus() == QProcess::NormalExit ? "normal exit" : "crash");
        for (const QByteArray& l : converterTail) Logger::errorf("Export: converter: %s", l.constData());
        converted.reset();
        finishFailed();
        return;
    }
    // The video's spherical metadata or the photo's tags go in before the
    // file reaches its path: the path gets the whole tagged export, or keeps
    // what it held.
    const QString from = QFile::decodeName(QByteArray::fromStdString(converted->path()));
    const bool finished = isVideoType(currentType) ? publishSpherical(from, targetPath) : tagPhoto(from);
    converted.reset();
    if (!finished) {
        finishFailed();
        return;
    }
    OnConvertFinished();
}

void ExportDialog::stopExport() {
    // Set first: the wait below can deliver finished(), and once startExport's loop ends it must
    // find a stop and not judge the exit code.
    stopRequested = true;
    // Asked first, the converter removes what it has not finished.
    if (converter->state() != QProcess::NotRunning) {
        converter->terminate();
        converter->waitForFinished(kConverterStopMs);
    }
    // A converter that outlasted the three seconds is killed by close(), which also waits for its
    // end.
    converter->close();
    converter->kill();
    // Nothing reached the output path: what the converter wrote goes with its file.
    converted.reset();
    // Frees startExport's loop even if no finished() signal arrived, for instance when the
    // converter was not running.
    if (converter->state() == QProcess::NotRunning) processEnded = true;
}

void ExportDialog::OnProcessEnd() { processEnded = true; }

void ExportDialog::OnUpdateProgress() {
    // Every complete line that is there: the bar shows the newest value.
    while (converter->canReadLine()) readProgressLine(converter->readLine());
}

void ExportDialog::readProgressLine(const QByteArray& line) {
    // "Converter: stitch error <code>: <why>": the why is the user's answer.
    const int error = line.indexOf(kStitchErrorMark);
    // "Converter: stitch error 7: disk full" sets failureText to "disk full". The colon is
    // searched from the mark on, so the one after "Converter" is passed over; without a later
    // colon the earlier text stays.
    if (error >= 0) {
        const int colon = line.indexOf(": ", error);
        if (colon > error) failureText = QString::fromUtf8(line.mid(colon + 2).trimmed());
    }
    // Other lines go to converterTail, which keeps the newest 20 for the log of a failed run.
    if (!line.contains(kProgressKey)) {
        converterTail.append(line.trimmed());
        if (converterTail.size() > 20) converterTail.removeFirst();
        return;
    }
    // The last mark in the line wins. For "Export_Progress 42" it stands at 0, mid(16) gives "42"
    // and the bar moves to 42; 142 lies outside the bar's 0 to 100 and is ignored.
    const int at = line.lastIndexOf(kProgressMark);
    if (at < 0) return;
    const QByteArray text = line.mid(at + static_cast<int>(qstrlen(kProgressMark)));
    const int value = text.trimmed().toInt();
    qDebug() << text << value;
    if (value >= progressBar_->minimum() && value <= progressBar_->maximum()) progressBar_->setValue(value);
}

void ExportDialog::OnConvertFinished() {
    if (stopRequested) return;
    // Each route here has set processEnded already, so a press of the start button while the box
    // is open returns at once in OnStartBtnClicked. exporting is cleared last, after the signal.
    if (isVisible()) hide();
    askBox(this,
           Feedback::message(sourceFileName() + " " + tr("has been exported successfully! Please check") + " " +
                             outputFileName()),
           tr("OK"));
    emit ExportFinished(true);
    exporting = false;
}

void ExportDialog::onPanoStitchStateChanged(int state, std::string) {
    if (state == 1) {
        processEnded = true;
        progress = 0;
        qDebug() << "onPanoStitchStateChanged:Finished\n";
    } else if (state == 2) {
        qDebug() << "onPanoStitchStateChanged:Error\n";
    }
}

void ExportDialog::onPanoStitchProgress(int percent) {
    progress = percent;
    emit UpdateProgress();
}

// ---- camera model and photo tags -------------------------------------------------------

QString ExportDialog::modelForVideoSerial(const QString& serial) {
    static const struct {
        const char* prefix;
        const char* model;
    } kModels[] = {{"P3", "Lumo"},  {"PZ", "Lumo S"}, {"Q6", "Q6"},    {"KM", "Brontel-K2"},
                   {"WQ", "Qor"},   {"K7", "Duvel"},  {"K8", "Duvel"}, {"K9", "Duvel"}};
    // The first two characters decide, case included: "K81234" gives "Duvel". A shorter serial or
    // an unlisted prefix gives an empty model name.
    if (serial.size() < 2) return QString();
    const QString prefix = serial.left(2);
    for (const auto& m : kModels)
        if (prefix == QLatin1String(m.prefix)) return QString::fromLatin1(m.model);
    return QString();
}

QString ExportDialog::cameraModelName(QString path) {
    std::string first;
    std::string file = parvaloPath(path);
    const std::string serial = GetVideoSnNum(first, file);
    return modelForVideoSerial(QString::fromUtf8(serial.data(), static_cast<int>(serial.size())));
}

// Every stitched photo is tagged as a panorama; the camera's tags come with
// it when its serial number can be read.
bool ExportDialog::tagPhoto(const QString& from) {
    std::string first;
    std::string file = parvaloPath(sourcePath);
    std::string serial = GetImageSnNum(first, file);
    QString makeArg, modelArg, serialArg;
    // Fewer than two characters count as no serial: the three camera arguments stay empty and
    // exiftoolArguments leaves them out, while the panorama tags are still written.
    if (serial.size() >= 2) {
        QString model;
        if (currentType == ExportOneLensPhoto) {
            // One closing zero byte is taken off so that it does not end up in the tag. "MZ" at
            // the front gives "Lumo"; other serials from a one-lens photo give "Lumo S".
            if (serial.back() == '\0') serial.pop_back();
            model = serial.compare(0, 2, "MZ") == 0 ? "Lumo" : "Lumo S";
        } else {
            qDebug() << "serial size" << serial.size() << "length" << std::strlen(serial.c_str());
            // Cuts at the first zero byte: "K8123" followed by padding zeros becomes "K8123". With
            // no zero byte find() gives npos, on which erase would throw; min turns it into
            // size(), where erase removes nothing.
            serial.erase(std::min(serial.find('\0'), serial.size()));
            qDebug() << "serial size" << serial.size() << "length" << std::strlen(serial.c_str());
            model = "Duvel";
        }
        makeArg = "-Make=KAVO";
        modelArg = "-Model=" + model;
        serialArg = "-CameraSerialNumber=" + QString::fromUtf8(serial.data(), static_cast<int>(serial.size()));
    }
    QFile stitched(from);
    if (!stitched.open(QIODevice::ReadOnly)) {
        Logger::errorf("Export: cannot read the stitched photo for %s to tag it", targetPath.toLocal8Bit().constData());
        return false;
    }
    const QByteArray photo = stitched.readAll();
    stitched.close();
    QByteArray tagged;
    return tagPhotoBytes(photo, &tagged, makeArg, modelArg, serialArg) && publishBytes(targetPath, tagged);
}

QStringList ExportDialog::exiftoolArguments(const QString& makeArg, const QString& modelArg,
                                            const QString& serialArg) const {
    // startExport has stored the size fields here. With 3840 and 1920 the cropped area and the
    // full panorama get the same size, at offset 0, 0: the picture fills the whole sphere.
    const QString w = arguments.value(SlotOutputWidth);
    const QString h = arguments.value(SlotOutputHeight);
    QStringList args;
    if (!makeArg.isEmpty()) args << makeArg;
    if (!modelArg.isEmpty()) args << modelArg;
    args << "-xmp:UsePanoramaViewer=true"
         << "-xmp:ProjectionType=equirectangular"
         << "-xmp:CroppedAreaLeftPixels=0"
         << "-xmp:CroppedAreaTopPixels=0"
         << "-xmp:CroppedAreaImageWidthPixels=" + w << "-xmp:FullPanoWidthPixels=" + w
         << "-xmp:CroppedAreaImageHeightPixels=" + h << "-xmp:FullPanoHeightPixels=" + h;
    if (!serialArg.isEmpty()) args << serialArg;
    return args;
}

// Runs exiftool to its end with `input` on its standard input; true when it
// reported no error. Its standard output is kept in `output`.
bool ExportDialog::runTagger(const QStringList& args, const QByteArray& input, QByteArray* output) {
    const QString program = exiftoolPath();
    if (program.isEmpty()) {
        Logger::errorf("Export: exiftool not found");
        return false;
    }
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForStarted()) {
        Logger::errorf("Export: exiftool could not start");
        return false;
    }
    // Closing the channel lets the buffered bytes go out first and then gives exiftool its end of
    // input. waitForFinished writes the input and collects the output side by side, so a large
    // photo does not block on a full pipe.
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(kExiftoolLimitMs)) {
        tool.kill();
        tool.waitForFinished();
        Logger::errorf("Export: exiftool did not finish");
        return false;
    }
    if (output) *output = tool.readAllStandardOutput();
    const bool ok = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (!ok) Logger::errorf("Export: exiftool failed: %s", tool.readAllStandardError().trimmed().constData());
    return ok;
}

// The photo's bytes through exiftool, tagged, into `tagged`: no file is
// written until the tagged photo is whole.
bool ExportDialog::tagPhotoBytes(const QByteArray& photo, QByteArray* tagged, const QString& makeArg,
                                 const QString& modelArg, const QString& serialArg) {
    // "-" reads the photo from standard input and writes it to standard output.
    const bool ok = runTagger(exiftoolArguments(makeArg, modelArg, serialArg) << "-", photo, tagged);
    // An exit code of 0 with no output is a failure too, or an empty photo would be published.
    return ok && !tagged->isEmpty();
}

bool ExportDialog::runExiftool(QString file, QString makeArg, QString modelArg, QString serialArg) {
    // "--" ends the options: a file name that begins with "-" stays a file name.
    return runTagger(exiftoolArguments(makeArg, modelArg, serialArg) << "-overwrite_original_in_place"
                                                                      << "--" << file,
                     QByteArray(), nullptr);
}

// ---- form rules ------------------------------------------------------------------------

void ExportDialog::setSizeStyle(bool error) {
    width_edit_->setStyleSheet(error ? kErrorField : kNormalField);
    height_edit_->setStyleSheet(error ? kErrorField : kNormalField);
}

bool ExportDialog::sizeAcceptable(double w) const { return sizeProblem(w).isEmpty(); }

// Why a width cannot be exported, for the user; empty when it can.
QString ExportDialog::sizeProblem(double w) const {
    const double source = arguments.value(SlotSourceWidth).toDouble();
    const bool video = arguments.value(SlotKind) == "video";
    // Asked first, because no width could satisfy a narrow source: at 800 pixels, 800 is below the
    // minimum and 960 above the source.
    if (source < kSmallestWidth)
        return tr("This source is %1 pixels wide; an export must be at least %2 wide.")
            .arg(static_cast<long long>(source))
            .arg(kSmallestWidth);
    if (w < kSmallestWidth) return tr("The width must be at least %1.").arg(kSmallestWidth);
    if (w > source || (video && w > widthLimit))
        return tr("The width can be at most %1, the source's own width.").arg(static_cast<long long>(source));
    if (drawLimit > 0 && w > drawLimit)
        return tr("The width can be at most %1, the widest this computer can draw.").arg(drawLimit);
    // H.264 in 4:2:0 takes even sides only, so a video's width is a multiple
    // of 4 (its height, half the width, even).
    if (video && static_cast<long long>(w) % 4 != 0) return tr("A video's width must be a multiple of 4.");
    if (static_cast<long long>(w) % 2 != 0) return tr("The width must be an even number.");
    return QString();
}

// Both fields must hold whole numbers, the height half the width.
bool ExportDialog::fieldsAcceptable() const {
    bool wOk = false, hOk = false;
    const double w = width_edit_->text().toDouble(&wOk);
    const double h = height_edit_->text().toDouble(&hOk);
    // Whole doubles of this size compare exactly. A width of 1921 fails, since its height is
    // 960.5.
    if (!wOk || !hOk || w != std::floor(w) || h != std::floor(h) || h * 2 != w) return false;
    // The fraction is cut before the range test: 100.9 passes as 100, 4.9 fails as 4.
    // OnStartBtnClicked writes the cut number back into the field.
    const int b = static_cast<int>(bitrate_edit_->text().toDouble());
    return sizeAcceptable(w) && b >= 5 && b <= 100;
}

void ExportDialog::OnWidthChanged(QString text) {
    const QString problem = sizeProblem(width_edit_->text().toDouble());
    setSizeStyle(!problem.isEmpty());
    size_hint_label_->setText(problem);
    // Setting the height fires OnHeightChanged, which sets the width again. The loop ends because
    // a QLineEdit given the text it already has sends no textChanged: 1920 sets 960, which sets
    // 1920, and nothing more follows.
    height_edit_->setText(QString::number(text.toDouble() / 2, 'g', 6));
}

void ExportDialog::OnHeightChanged(QString text) {
    // No check here: the new width fires OnWidthChanged, which judges it and colours both fields.
    // A height of 961 gives 1922, which a video refuses.
    width_edit_->setText(QString::number(text.toDouble() * 2, 'g', 6));
}

void ExportDialog::OnbitrateChanged(QString) {
    bitrate_edit_->setStyleSheet(kNormalField);
    const int b = static_cast<int>(bitrate_edit_->text().toDouble());
    if (b < 5 || b > 100) bitrate_edit_->setStyleSheet(kErrorField);
}

void ExportDialog::OnBrowseBtnClicked() {
    const QString filter = isVideoType(currentType) ? "Videos(*.mp4 *.mov);" : "Images(*.jpg);";
    const QString file =
        QFileDialog::getSaveFileName(this, tr("Please select the folder to save the result"), targetPath, filter);
    if (file.isEmpty()) return;
    // From now on OnStartBtnClicked skips confirmOverwrite, as Qt's save dialog has asked about an
    // existing file itself.
    folderChosen = true;
    targetPath = file;
    export_path_edit_->setText(targetPath);
    ok_btn_->setEnabled(true);
}

void ExportDialog::OnStartBtnClicked() {
    // While an export runs this button is the stop button. Once processEnded is set there is
    // nothing left to stop, so the press is ignored.
    if (exporting) {
        if (processEnded) return;
        if (askBox(this, Feedback::question(tr("Exporting now, closing will stop the export.")), tr("Close")) == 0)
            return;
        stopExport();
        if (isVisible()) hide();
        exporting = false;
        emit StopConvertSig();
        return;
    }
    Logger::errorf("Ecport: Start export...");
    targetPath = export_path_edit_->text();
    if (targetPath.isEmpty()) {
        hide();
        askBox(this, Feedback::message(tr("The save path is empty, exporting aborted!")), tr("OK"));
        reject();
        return;
    }
    // Relative paths would depend on the converter's working folder.
    targetPath = QFileInfo(targetPath).absoluteFilePath();
    // Writing the export over its own source would destroy the source.
    if (sameFile(sourcePath, targetPath)) {
        askBox(this,
               Feedback::message(tr("The export cannot replace the file it is made from. Please choose another path.")),
               tr("OK"));
        return;
    }
    if (!folderChosen && !confirmOverwrite(targetPath)) return;
    if (!fieldsAcceptable()) return;
    const int w = static_cast<int>(width_edit_->text().toDouble());
    width_edit_->setText(QString::number(w));
    height_edit_->setText(QString::number(w / 2));
    bitrate_edit_->setText(QString::number(static_cast<int>(bitrate_edit_->text().toDouble())));
    targetPath = QDir::toNativeSeparators(targetPath);
    export_path_edit_->setText(targetPath);
    // Closes the form and starts nothing by itself; the work is left to startExport. From the next
    // line on, this slot treats a press as a wish to stop.
    accept();
    exporting = true;
}

bool ExportDialog::confirmOverwrite(QString path) {
    const QFileInfo target(path);
    const QFileInfoList files =
        target.absoluteDir().entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System);
    // The folder's listing is compared by exact name, hidden files included and links left out. A
    // match asks, and 1 from the box allows the replacement; no match returns true without a
    // question.
    for (const QFileInfo& f : files) {
        if (f.fileName() != target.fileName()) continue;
        Feedback::Content question = Feedback::question(tr("%1 file already exists, to replace it?").arg(f.fileName()));
        question.title = tr("Hint");
        return askBox(this, question, tr("OK")) == 1;
    }
    return true;
}

void ExportDialog::OnCancelBtnClicked() {
    // Neither branch touches the converter: during an export this button reads "Hide", and the run
    // goes on in the background.
    if (isModal())
        reject();
    else
        hide();
}

void ExportDialog::showExporting() {
    setFixedSize(520, 220);
    dialoglook::placeTitleStrip(typeBar, this);
    progressBar_->show();
    typeBar->setTitle(sourceFileName() + " " + tr("is exporting"));
    // The buttons keep their slots: this one now lands in the exporting branch of
    // OnStartBtnClicked, the other still hides the dialog.
    ok_btn_->setText(tr("Cancel"));
    cancel_btn_->setText(tr("Hide"));
    arg_frame_->hide();
    // Qt applies a change of modality when a window is next shown, so it comes before show().
    setModal(true);
    show();
}

void ExportDialog::keyPressEvent(QKeyEvent* event) {
    // Return and Enter act as the start button, so during an export they bring up the question
    // about stopping it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnStartBtnClicked();
        return;
    }
    // Goes to QWidget, past QDialog, whose handler would reject the dialog on Escape.
    QWidget::keyPressEvent(event);
}

void ExportDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
