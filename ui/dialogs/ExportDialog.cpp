#include "ui/dialogs/ExportDialog.h"

#include "ui/common/DialogLook.h"
#include "ui/common/Feedback.h"
#include "base/Logger.h"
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
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char* const kNormalField = "QLineEdit{color: #333333;border:1px solid #b6b6b6;}";
const char* const kErrorField = "QLineEdit{color: #ee0000;border:1px solid #999999;}";
const char* const kProgressKey = "Export_Progress";
const char* const kProgressMark = "Export_Progress ";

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

bool isVideoType(int type) { return type == ExportOneLensVideo || type == ExportTwoLensVideo || type == ExportPlainVideo; }
bool isPhotoType(int type) { return type == ExportOneLensPhoto || type == ExportTwoLensPhoto || type == ExportPlainPhoto; }

// The file-name part of a path: after its last slash or backslash.
QString fileNamePart(const QString& path) {
    const int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return path.mid(cut + 1);
}

// The path as Parvalo wants it: forward slashes, local 8-bit text.
std::string parvaloPath(const QString& path) {
    return QDir::fromNativeSeparators(path).toLocal8Bit().toStdString();
}

// The same file by any name: symbolic and hard links included.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A file the output is written to beside its path, hidden, with the same
// suffix; it replaces the path in one step only when it is whole, and is
// removed otherwise.
class StagedFile {
public:
    explicit StagedFile(const QString& target) {
        const QFileInfo path(target);
        // A link's file is replaced, not the link.
        target_ = path.exists() ? path.canonicalFilePath() : path.absoluteFilePath();
        const QFileInfo real(target_);
        // Short enough to stay within the file system's name limit.
        const QString suffix = real.suffix().isEmpty() || real.suffix().size() > 15 ? QString() : "." + real.suffix();
        file_.setFileTemplate(real.absolutePath() + "/." + real.fileName().left(200) + ".XXXXXX" + suffix);
        if (file_.open() && real.exists()) file_.setPermissions(QFile(target_).permissions());
        else if (file_.isOpen()) file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    QFile& file() { return file_; }
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }

    // Every byte on disk, then in place.
    bool commit() {
        if (!file_.isOpen() || !file_.flush() || ::fsync(file_.handle()) != 0) return false;
        const QString staged = file_.fileName();
        file_.close();
        if (file_.error() != QFileDevice::NoError) return false;
        if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target_).constData()) != 0)
            return false;
        file_.setAutoRemove(false);
        return true;
    }

private:
    QString target_;
    QTemporaryFile file_;
};

// Copies `from` into the staged file; false on any read or write error.
bool copyInto(const QString& from, StagedFile& staged) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly) || !staged.isOpen()) return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (staged.file().write(chunk.constData(), n) != n) return false;
    }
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

ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent), appDir(kvplatform::applicationDir()), converter(new QProcess(this)) {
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
    converter->setReadChannel(QProcess::StandardError);
    converter->setProcessChannelMode(QProcess::SeparateChannels);
    connect(converter, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ExportDialog::OnProcessEnd);
    connect(converter, &QProcess::readyRead, this, &ExportDialog::OnUpdateProgress);

    connect(export_path_btn_, &QPushButton::clicked, this, &ExportDialog::OnBrowseBtnClicked);
    connect(cancel_btn_, &QPushButton::clicked, this, &ExportDialog::OnCancelBtnClicked);
    connect(ok_btn_, &QPushButton::clicked, this, &ExportDialog::OnStartBtnClicked);
}

ExportDialog::~ExportDialog() {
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

    auto row = [grid](int r, std::initializer_list<QWidget*> widgets) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (QWidget* w : widgets) line->addWidget(w);
        line->addStretch(1);
        grid->addLayout(line, r, 0);
    };
    row(0, {label_3, resBox_, width_edit_, label_7, height_edit_});
    row(1, {label_2, export_path_edit_, export_path_btn_});
    row(2, {label_4, bitrate_edit_, label_5, label_6});
    row(3, {label_8, format_comb_});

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
    const int dot = name.lastIndexOf('.');
    if (dot >= 0) name.insert(dot, "_360");
    return source.left(cut + 1) + name;
}

void ExportDialog::setSourcePath(const QString& path) {
    sourcePath = path;
    targetPath = defaultOutputPath(path);
    export_path_edit_->setText(targetPath);
}

void ExportDialog::setArguments(const QStringList& list) {
    arguments = list;
    widthLimit = static_cast<int>(list.value(SlotSourceWidth).toDouble());
    connect(width_edit_, &QLineEdit::textChanged, this, &ExportDialog::OnWidthChanged);
    connect(height_edit_, &QLineEdit::textChanged, this, &ExportDialog::OnHeightChanged);
    connect(bitrate_edit_, &QLineEdit::textChanged, this, &ExportDialog::OnbitrateChanged);
    if (list.value(SlotKind) == "video") {
        // The largest size the encoder takes: a source 1922 wide offers 1920 x 960.
        const int w = widthLimit - widthLimit % 4;
        width_edit_->setText(QString::number(w));
        height_edit_->setText(QString::number(w / 2));
    } else {
        width_edit_->setText(list.value(SlotSourceWidth));
        height_edit_->setText(list.value(SlotHalfWidth));
    }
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
    processEnded = true;
    exporting = false;
    if (isVisible()) hide();
    emit ExportFinished(false);
}

bool ExportDialog::outputUsable() const {
    const QFileInfo out(targetPath);
    return out.isFile() && out.size() > 0;
}

void ExportDialog::startExport() {
    if (sourcePath.isEmpty() || export_path_edit_->text().isEmpty() || !QFileInfo(converterPath()).isFile()) {
        emit ExportFinished(false);
        return;
    }
    // The output is what the field says, whoever filled it.
    targetPath = QFileInfo(QDir::fromNativeSeparators(export_path_edit_->text())).absoluteFilePath();
    if (sameFile(sourcePath, targetPath)) {
        Logger::errorf("Export: the output %s is the source itself", targetPath.toLocal8Bit().constData());
        finishFailed();
        return;
    }
    targetExisted = QFileInfo::exists(targetPath);
    processEnded = false;

    if (currentType == ExportOneLensVideo && sourceWidth == 2 * sourceHeight) {
        StagedFile staged(targetPath);
        const bool copied = copyInto(sourcePath, staged) && staged.commit();
        processEnded = true;
        if (!copied) {
            finishFailed();
            return;
        }
        OnConvertFinished();
        return;
    }

    arguments[SlotOutput] = targetPath;
    arguments[SlotOutputWidth] = width_edit_->text();
    arguments[SlotOutputHeight] = height_edit_->text();
    arguments[SlotBitrate] = bitrate_edit_->text();
    const QString rate = QString::number(static_cast<int>(frameRate));
    if (isVideoType(currentType)) {
        arguments[SlotCameraModel] = cameraModelName(sourcePath);
        arguments[SlotFrameRate] = rate;
        showExporting();
    } else if (currentType == ExportOneLensPhoto || currentType == ExportTwoLensPhoto) {
        arguments[SlotFrameRate] = rate;
    }
    if (currentType == ExportTwoLensPhoto) {
        QList<QByteArray> a;
        for (int i = 0; i < ConverterSlotCount; ++i) a << arguments.value(i).toLocal8Bit();
        Logger::errorf("Convert args:%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s", a[0].constData(),
                       a[1].constData(), a[2].constData(), a[3].constData(), a[4].constData(), a[5].constData(),
                       a[6].constData(), a[7].constData(), a[8].constData(), a[9].constData(), a[10].constData(),
                       a[11].constData());
    }
    qDebug() << "Convert args: " << arguments;

    if (currentType == ExportPlainPhoto) {
        const QImage picture(arguments[SlotSource]);
        bool saved = false;
        if (!picture.isNull()) {
            const QImage scaled =
                picture.scaled(arguments[SlotOutputWidth].toInt(), arguments[SlotOutputHeight].toInt(),
                               Qt::KeepAspectRatio, Qt::SmoothTransformation);
            StagedFile staged(targetPath);
            QImageWriter writer(&staged.file(), QFileInfo(targetPath).suffix().toLatin1());
            saved = staged.isOpen() && writer.write(scaled) && staged.commit();
        }
        processEnded = true;
        if (!saved || !outputUsable()) {
            finishFailed();
            return;
        }
        tagStaged(QString(), QString(), QString());
        OnConvertFinished();
        return;
    }

    converter->setProgram(converterPath());
    converter->setArguments(arguments);
    converter->start(QIODevice::ReadWrite);
    if (!converter->waitForStarted(kConverterStartMs)) {
        // A converter that cannot start never sends finished: end the wait now.
        converter->kill();
        if (!stopRequested) finishFailed();
        processEnded = true;
        return;
    }
    while (!processEnded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Lines that came with the end.
    while (converter->canReadLine()) readProgressLine(converter->readLine());

    if (stopRequested) return;
    const bool converted = converter->exitStatus() == QProcess::NormalExit && converter->exitCode() == 0;
    if (!converted || !outputUsable()) {
        Logger::errorf("Export: the converter ended with code %d (%s)", converter->exitCode(),
                       converter->exitStatus() == QProcess::NormalExit ? "normal exit" : "crash");
        for (const QByteArray& l : converterTail) Logger::errorf("Export: converter: %s", l.constData());
        removePartialOutput();
        finishFailed();
        return;
    }
    if (currentType == ExportOneLensPhoto || currentType == ExportTwoLensPhoto) tagPhoto();
    OnConvertFinished();
}

void ExportDialog::stopExport() {
    stopRequested = true;
    // Asked first, the converter removes what it has not finished.
    if (converter->state() != QProcess::NotRunning) {
        converter->terminate();
        converter->waitForFinished(kConverterStopMs);
    }
    converter->close();
    converter->kill();
    removePartialOutput();
    if (converter->state() == QProcess::NotRunning) processEnded = true;
}

// A path that held nothing before the run holds nothing after a failed or
// stopped one; an earlier export there is never removed.
void ExportDialog::removePartialOutput() {
    if (!targetExisted && !targetPath.isEmpty()) QFile::remove(targetPath);
}

void ExportDialog::OnProcessEnd() { processEnded = true; }

void ExportDialog::OnUpdateProgress() {
    // Every complete line that is there: the bar shows the newest value.
    while (converter->canReadLine()) readProgressLine(converter->readLine());
}

void ExportDialog::readProgressLine(const QByteArray& line) {
    if (!line.contains(kProgressKey)) {
        converterTail.append(line.trimmed());
        if (converterTail.size() > 20) converterTail.removeFirst();
        return;
    }
    const int at = line.lastIndexOf(kProgressMark);
    if (at < 0) return;
    const QByteArray text = line.mid(at + static_cast<int>(qstrlen(kProgressMark)));
    const int value = text.trimmed().toInt();
    qDebug() << text << value;
    if (value >= progressBar_->minimum() && value <= progressBar_->maximum()) progressBar_->setValue(value);
}

void ExportDialog::OnConvertFinished() {
    if (stopRequested) return;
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

void ExportDialog::tagPhoto() {
    std::string first;
    std::string file = parvaloPath(sourcePath);
    std::string serial = GetImageSnNum(first, file);
    if (serial.size() < 2) return;
    QString model;
    if (currentType == ExportOneLensPhoto) {
        if (serial.back() == '\0') serial.pop_back();
        model = serial.compare(0, 2, "MZ") == 0 ? "Lumo" : "Lumo S";
    } else {
        qDebug() << "serial size" << serial.size() << "length" << std::strlen(serial.c_str());
        serial.erase(std::min(serial.find('\0'), serial.size()));
        qDebug() << "serial size" << serial.size() << "length" << std::strlen(serial.c_str());
        model = "Duvel";
    }
    tagStaged("-Make=KAVO", "-Model=" + model,
              "-CameraSerialNumber=" + QString::fromUtf8(serial.data(), static_cast<int>(serial.size())));
}

// exiftool rewrites the photo in place: it works on a copy beside the
// export, which replaces the export only when exiftool has succeeded.
// Otherwise the export stays whole, untagged.
void ExportDialog::tagStaged(const QString& makeArg, const QString& modelArg, const QString& serialArg) {
    StagedFile staged(targetPath);
    if (!copyInto(targetPath, staged) || !staged.file().flush()) {
        Logger::errorf("Export: no room to tag %s, left untagged", targetPath.toLocal8Bit().constData());
        return;
    }
    if (!tagInPlace(staged.path(), makeArg, modelArg, serialArg)) {
        Logger::errorf("Export: exiftool failed, %s left untagged", targetPath.toLocal8Bit().constData());
        return;
    }
    if (!staged.commit())
        Logger::errorf("Export: the tagged %s could not replace it", targetPath.toLocal8Bit().constData());
}

bool ExportDialog::runExiftool(QString file, QString makeArg, QString modelArg, QString serialArg) {
    tagInPlace(file, makeArg, modelArg, serialArg);
    return true;
}

// True when exiftool ran to its end and reported no error.
bool ExportDialog::tagInPlace(const QString& file, const QString& makeArg, const QString& modelArg,
                              const QString& serialArg) {
    const QString program = exiftoolPath();
    if (program.isEmpty()) {
        Logger::errorf("Export: exiftool not found, %s left untagged", file.toLocal8Bit().constData());
        return false;
    }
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
    // "--" ends the options: a file name that begins with "-" stays a file name.
    args << "-overwrite_original_in_place"
         << "--" << file;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, args);
    if (!tool.waitForStarted() || !tool.waitForFinished(kExiftoolLimitMs)) {
        tool.kill();
        tool.waitForFinished();
        Logger::errorf("Export: exiftool did not finish on %s", file.toLocal8Bit().constData());
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// ---- form rules ------------------------------------------------------------------------

void ExportDialog::setSizeStyle(bool error) {
    width_edit_->setStyleSheet(error ? kErrorField : kNormalField);
    height_edit_->setStyleSheet(error ? kErrorField : kNormalField);
}

bool ExportDialog::sizeAcceptable(double w) const {
    if (w > arguments.value(SlotSourceWidth).toDouble() || w < 960) return false;
    if (arguments.value(SlotKind) == "video" && w > widthLimit) return false;
    // H.264 in 4:2:0 takes even sides only, so a video's width is a multiple
    // of 4 (its height, half the width, even).
    if (arguments.value(SlotKind) == "video" && static_cast<long long>(w) % 4 != 0) return false;
    return static_cast<long long>(w) % 2 == 0;
}

// Both fields must hold whole numbers, the height half the width.
bool ExportDialog::fieldsAcceptable() const {
    bool wOk = false, hOk = false;
    const double w = width_edit_->text().toDouble(&wOk);
    const double h = height_edit_->text().toDouble(&hOk);
    if (!wOk || !hOk || w != std::floor(w) || h != std::floor(h) || h * 2 != w) return false;
    const int b = static_cast<int>(bitrate_edit_->text().toDouble());
    return sizeAcceptable(w) && b >= 5 && b <= 100;
}

void ExportDialog::OnWidthChanged(QString text) {
    setSizeStyle(false);
    const double w = width_edit_->text().toDouble();
    if (!sizeAcceptable(w)) setSizeStyle(true);
    height_edit_->setText(QString::number(text.toDouble() / 2, 'g', 6));
}

void ExportDialog::OnHeightChanged(QString text) {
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
    folderChosen = true;
    targetPath = file;
    export_path_edit_->setText(targetPath);
    ok_btn_->setEnabled(true);
}

void ExportDialog::OnStartBtnClicked() {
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
    accept();
    exporting = true;
}

bool ExportDialog::confirmOverwrite(QString path) {
    const QFileInfo target(path);
    const QFileInfoList files =
        target.absoluteDir().entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : files) {
        if (f.fileName() != target.fileName()) continue;
        Feedback::Content question = Feedback::question(tr("%1 file already exists, to replace it?").arg(f.fileName()));
        question.title = tr("Hint");
        return askBox(this, question, tr("OK")) == 1;
    }
    return true;
}

void ExportDialog::OnCancelBtnClicked() {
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
    ok_btn_->setText(tr("Cancel"));
    cancel_btn_->setText(tr("Hide"));
    arg_frame_->hide();
    setModal(true);
    show();
}

void ExportDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnStartBtnClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExportDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
