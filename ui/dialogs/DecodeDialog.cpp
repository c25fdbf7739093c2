/*
 * Lets the user pick the decoder and ties together the radio buttons, the line in decode_line_ and
 * the decoder file behind kvsettings. Facts about the machine come from systemInfo, which
 * setSystemInfo can replace. detectGpu belongs before saveDecodeType: is_supportCUDA_ starts
 * false, a probe alone can set it, and saving looks at it. intakeDecodeType is static and works on
 * the file without a dialog.
 */
#include "ui/dialogs/DecodeDialog.h"

#include "ui/common/DialogLook.h"
#include "resources/KvResources.h"
#include "base/Logger.h"
#include "platform/kv_sysinfo.h"
#include "ui/common/KvSettings.h"
#include "ui_decode_dialog.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

using KavoPanoPlayer::DecoderKind;

namespace {

// The renderer string of a short-lived GL context, where the PCI id list
// does not name the card.
QString glRendererName() {
    // An offscreen surface lets the context become current with no window; a failure at either
    // step returns an empty name.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return {};
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // The text belongs to the driver, so it is copied before the context is released.
    QString name = text ? QString::fromLatin1(text) : QString();
    context.doneCurrent();
    return name;
}

}  // namespace

DecodeDialog::DecodeDialog(QWidget* parent)
    : QDialog(parent), typeBar(nullptr), ui(new Ui::DecodeDialog), is_supportCUDA_(false) {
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
    // Disabling bars the user's click, not code: loadDecodeType can still check this button from
    // the stored line.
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
    // The first NVIDIA adapter with a description wins and ends the search; the joined list below
    // is for machines without one.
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
    // At most the first two adapters are shown. For adapters A and B the label reads "A / B", with
    // the versions in the same order; a nameless one is skipped and a third does not take its
    // place.
    for (const kvplatform::DisplayAdapter& a : adapters.mid(0, 2)) {
        if (a.description.isEmpty()) continue;
        names << a.description;
        versions << a.driverVersion;
    }
    ui->gpu_label_->setText(names.join(" / "));
    ui->gpu_version_label_->setText(versions.join(" / "));
}

void DecodeDialog::loadDecodeType() {
    const std::optional<QString> line = kvsettings::readDecodeTypeLine();
    if (!line) return;
    const std::optional<DecoderKind> decoder = kvsettings::decoderOfLine(*line);
    // A line in no current wording leaves both the radios and decode_line_ as they were.
    if (!decoder) return;
    decode_line_ = *line;
    if (*decoder == DecoderKind::Cuda) ui->gpu_radio_->setChecked(true);
    if (*decoder == DecoderKind::Qsv) ui->intel_radio_->setChecked(true);
    if (*decoder == DecoderKind::Soft) ui->cpu_radio_->setChecked(true);
}

void DecodeDialog::saveDecodeType() {
    const std::optional<QString> first = kvsettings::readDecodeTypeLine();
    if (!first) return;
    DecoderKind decoder;
    // With an empty file and no usable CUDA, Quick Sync is taken before any radio is looked at.
    if (!is_supportCUDA_ && first->isEmpty())
        decoder = DecoderKind::Qsv;
    else if (ui->intel_radio_->isChecked())
        decoder = DecoderKind::Qsv;
    else if (ui->cpu_radio_->isChecked())
        decoder = DecoderKind::Soft;
    else if (ui->gpu_radio_->isChecked())
        decoder = DecoderKind::Cuda;
    else
        return;
    const QString line = kvsettings::decodeTypeLine(decoder);
    kvsettings::writeDecodeTypeLine(line);
    decode_line_ = line;
}

void DecodeDialog::chooseSoftware() {
    loadDecodeType();
    decode_line_ = kvsettings::decodeTypeLine(DecoderKind::Soft);
    // saveDecodeType goes by the radios, not by decode_line_, so they are set before it runs.
    ui->cpu_radio_->setChecked(true);
    ui->gpu_radio_->setChecked(false);
    ui->intel_radio_->setChecked(false);
    saveDecodeType();
}

DecodeDialog::Intake DecodeDialog::intakeDecodeType(bool cudaUsable) {
    Intake intake;
    const std::optional<QString> first = kvsettings::readDecodeTypeLine();
    if (!first) return intake;
    intake.opened = true;
    // Without CUDA the stored word is not looked at: a file naming soft is rewritten to qsv as
    // well. With CUDA, a current line is kept unwritten, "Decode_CUDA=true" becomes the cuda line,
    // and an unknown line leaves the file alone, with the default decoder and an empty
    // intake.line.
    if (!cudaUsable) {
        intake.decoder = DecoderKind::Qsv;
        intake.line = kvsettings::decodeTypeLine(intake.decoder);
        kvsettings::writeDecodeTypeLine(intake.line);
    } else if (const std::optional<DecoderKind> current = kvsettings::decoderOfLine(*first)) {
        intake.decoder = *current;
        intake.line = *first;
    } else if (const std::optional<DecoderKind> legacy = kvsettings::decoderOfLegacyLine(*first)) {
        intake.decoder = *legacy;
        intake.line = kvsettings::decodeTypeLine(intake.decoder);
        kvsettings::writeDecodeTypeLine(intake.line);
    }
    Logger::errorf("InitDecodeType: %s", intake.line.toUtf8().constData());
    return intake;
}

void DecodeDialog::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    dialoglook::paintFace(this);
}
