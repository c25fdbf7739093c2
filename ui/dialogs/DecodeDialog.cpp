#include "ui/dialogs/DecodeDialog.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "base/Logger.h"
#include "platform/kv_sysinfo.h"
#include "ui/common/KvSettings.h"
#include "ui_decode_dialog.h"

#include <QFile>
#include <QSaveFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTextStream>

namespace {

const char* const kCuda = "Decode_CUDA=cuda";
const char* const kQsv = "Decode_CUDA=qsv";
const char* const kSoft = "Decode_CUDA=soft";

// The renderer string of a short-lived GL context, where the PCI id list
// does not name the card.
QString glRendererName() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return {};
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString name = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return name;
}

// DecodeType.txt opened for reading and writing (created empty when missing).
class DecodeTypeFile {
public:
    DecodeTypeFile() : file(kvsettings::decodeTypePath()) { open = file.open(QIODevice::ReadWrite | QIODevice::Text); }
    bool isOpen() const { return open; }
    QString firstLine() {
        QTextStream in(&file);
        in.setCodec("UTF-8");
        return in.readLine();
    }
    // The file holds exactly this one line, with no line end. Written aside
    // and renamed over it: a crash mid-write keeps the earlier choice.
    void rewrite(const QString& line) {
        QSaveFile out(file.fileName());
        if (!out.open(QIODevice::WriteOnly)) return;
        const QByteArray bytes = line.toUtf8();
        // A write that fails only when flushed would still be committed.
        if (out.write(bytes) != bytes.size() || !out.flush()) {
            out.cancelWriting();
            return;
        }
        out.commit();
    }

private:
    QFile file;
    bool open;
};

}  // namespace

DecodeDialog::DecodeDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::DecodeDialog), is_supportCUDA_(false), typeBar(nullptr) {
    kvInitResources();
    ui->setupUi(this);
    dialoglook::makeFrameless(this);
    typeBar = dialoglook::addTitleStrip(this, tr("Decode"));
    ui->notice_label_->setText(QString());
    ui->notice_label_->setToolTip(QString());
    // The GPU notice wraps to a second line in English: let the label grow
    // to it rather than cut it.
    ui->notice_label_->setMaximumHeight(QWIDGETSIZE_MAX);
    connect(ui->confirm_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->Cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
    systemInfo = std::make_unique<kvplatform::LinuxSystemInfo>("/", glRendererName);
}

DecodeDialog::~DecodeDialog() { delete ui; }

void DecodeDialog::setSystemInfo(std::unique_ptr<kvplatform::SystemInfo> info) { systemInfo = std::move(info); }

void DecodeDialog::readCpuName() { ui->cpu_label_->setText(systemInfo->processorName()); }

void DecodeDialog::applyCudaProbe() {
    is_supportCUDA_ = systemInfo->cudaUsable();
    ui->gpu_radio_->setEnabled(is_supportCUDA_);
    const QString notice = is_supportCUDA_ ? QString()
                                           : tr("Initialize GPU failed! Please check your graphics card or "
                                                "update your graphics card's driver.");
    ui->notice_label_->setText(notice);
    ui->notice_label_->setToolTip(notice);
    Logger::errorf(is_supportCUDA_ ? "is_supportCUDA_ = true;" : "is_supportCUDA_ = false;");
}

void DecodeDialog::detectGpu() {
    const QList<kvplatform::DisplayAdapter> adapters = systemInfo->displayAdapters();
    for (const kvplatform::DisplayAdapter& a : adapters) {
        if (!a.description.isEmpty() && a.providerName == "NVIDIA") {
            ui->gpu_label_->setText(a.description);
            ui->gpu_version_label_->setText(a.driverVersion);
            applyCudaProbe();
            return;
        }
    }
    applyCudaProbe();
    QStringList names, versions;
    for (const kvplatform::DisplayAdapter& a : adapters.mid(0, 2)) {
        if (a.description.isEmpty()) continue;
        names << a.description;
        versions << a.driverVersion;
    }
    ui->gpu_label_->setText(names.join(" / "));
    ui->gpu_version_label_->setText(versions.join(" / "));
}

void DecodeDialog::loadDecodeType() {
    DecodeTypeFile file;
    if (!file.isOpen()) return;
    const QString line = file.firstLine();
    if (line == kCuda) {
        decode_line_ = line;
        ui->gpu_radio_->setChecked(true);
    } else if (line == kQsv) {
        decode_line_ = line;
        ui->intel_radio_->setChecked(true);
    } else if (line == kSoft) {
        decode_line_ = line;
        ui->cpu_radio_->setChecked(true);
    }
}

void DecodeDialog::saveDecodeType() {
    DecodeTypeFile file;
    if (!file.isOpen()) return;
    const QString first = file.firstLine();
    QString line;
    if (!is_supportCUDA_ && first.isEmpty())
        line = kQsv;
    else if (ui->intel_radio_->isChecked())
        line = kQsv;
    else if (ui->cpu_radio_->isChecked())
        line = kSoft;
    else if (ui->gpu_radio_->isChecked())
        line = kCuda;
    else
        return;
    file.rewrite(line);
    decode_line_ = line;
}

void DecodeDialog::chooseSoftware() {
    loadDecodeType();
    decode_line_ = kSoft;
    ui->cpu_radio_->setChecked(true);
    ui->gpu_radio_->setChecked(false);
    ui->intel_radio_->setChecked(false);
    saveDecodeType();
}

DecodeDialog::Intake DecodeDialog::intakeDecodeType(bool cudaUsable) {
    Intake intake;
    intake.decoder = "cuda";
    DecodeTypeFile file;
    if (!file.isOpen()) return intake;
    intake.opened = true;
    const QString first = file.firstLine();
    if (!cudaUsable) {
        file.rewrite(kQsv);
        intake.decoder = "qsv";
        intake.line = kQsv;
    } else if (first == kCuda || first == kQsv || first == kSoft) {
        intake.decoder = first.section('=', 1);
        intake.line = first;
    } else if (first == "Decode_CUDA=true" || first == "Decode_CUDA=false" || first.isEmpty()) {
        intake.decoder = first == "Decode_CUDA=true" ? "cuda" : first.isEmpty() ? "soft" : "qsv";
        intake.line = "Decode_CUDA=" + intake.decoder;
        file.rewrite(intake.line);
    }
    Logger::errorf("InitDecodeType: %s", intake.line.toUtf8().constData());
    return intake;
}

void DecodeDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
