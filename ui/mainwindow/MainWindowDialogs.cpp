// The window's dialog launchers, the decoder choice it keeps, the language
// switch and the headset output toggle.
#include "ui/mainwindow/MainWindow.h"

#include "ui/dialogs/About.h"
#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/DecodeDialog.h"
#include "ui/common/Feedback.h"
#include "ui/mainwindow/FileInformation.h"
#include "panoplayer/HtcPanoPlayer.h"
#include "panoplayer/HtcQglRenderer.h"
#include "ui/dialogs/LanguageDialog.h"
#include "base/Logger.h"
#include "ui/dialogs/SkipFrameConfigDlg.h"
#include "ui/common/KvSettings.h"
#include "ui/mainwindow/TitleBar.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPixmap>
#include <QUrl>

using KavoPanoPlayer::DecoderKind;

// Opens the window's dialogs and applies what they return. The decoder choice lives in decode_str_
// and its settings line in decodeTypeLine; InitDecodeType, OnDecode and the headset toggle change
// both together, so they must stay a matching pair. The toggle uses isHeadsetModeOn to pick its
// direction and restarts the current medium through playControl either way. HtcImages shows
// headset frames in a label, and the remaining methods open the language, skip-frame, about, help
// and file information views.
bool MainWindow::isHeadsetModeOn() const { return htcPlayer && htcPlayer->htcMode() == 1; }

void MainWindow::InitDecodeType() {
    // Without the file the construction values stay.
    const DecodeDialog::Intake intake = DecodeDialog::intakeDecodeType(decodeDialog->cudaUsable());
    if (!intake.opened) return;
    decode_str_ = intake.decoder;
    decodeTypeLine = intake.line;
}

void MainWindow::OnDecode() {
    // The processor name, the GPU and the stored choice are read again before each opening, so the
    // dialog does not depend on what an earlier opening found.
    decodeDialog->readCpuName();
    decodeDialog->detectGpu();
    decodeDialog->loadDecodeType();
    // A result other than 1 returns before saveDecodeType, so neither the stored choice nor the
    // window's pair changes.
    if (decodeDialog->exec() != 1) return;
    decodeDialog->saveDecodeType();
    const QString line = decodeDialog->decodeLine();
    // A line that maps to no decoder gives an empty optional, and the previous kind and line then
    // both stay.
    if (const std::optional<DecoderKind> decoder = kvsettings::decoderOfLine(line)) {
        decode_str_ = *decoder;
        decodeTypeLine = line;
    }
    const char* word = KavoPanoPlayer::decoderKindWord(decode_str_);
    qDebug() << "decode_str_:" << QString(word);
    Logger::errorf("ChangeDecodeType: %s    decode_str_ : %s", decodeTypeLine.toUtf8().constData(), word);
}

void MainWindow::OnSwitchLanguage() {
    languageDialog->loadSelection();
    if (languageDialog->exec() != 1) return;
    Feedback::Content question = Feedback::question(tr(
        "Are you sure you want to switch languages? If confirm, please restart KavoPlay to make "
        "language setting effective. "));
    question.leftText = tr("Confirm");
    question.rightText = tr("Cancel");
    // Two consents are needed, the dialog's and this question's. Declining here leaves the new
    // language unsaved.
    if (Feedback::run(this, question) == 1) languageDialog->saveSelection();
}

void MainWindow::OnPlaySet() { skipFrameDialog->exec(); }

void MainWindow::OnTrigAbout() {
    auto* about = new About(this);
    // The box is shown without blocking and no pointer to it is kept, so it has to delete itself
    // on closing.
    about->setAttribute(Qt::WA_DeleteOnClose);
    // Centres the box on the window: at x 100, a window 1000 wide and a box 400 wide give 100 +
    // 600 / 2 = 400.
    about->move(x() + (width() - about->width()) / 2, y() + (height() - about->height()) / 2);
    about->show();
}

void MainWindow::OnTrigHelp() {
    const QString url = TitleBar::helpPageUrl();
    qDebug() << url;
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

void MainWindow::OnOpenHtcActTrigged() {
    Logger::errorf("titlebar: Open and enter to HTC vive");
    // Leaving only switches the mode off, frees the decoder entry and plays the medium again. The
    // software decoder chosen on entry stays in force.
    if (isHeadsetModeOn()) {
        htcPlayer->setHtcMode(0);
        titleBar->setDecodeEnabled(true);
        playControl(currentPath);
        return;
    }
    // The headset renderer takes planar pictures from memory: decode in software.
    if (decode_str_ != DecoderKind::Soft) {
        // The dialog, the kind and the settings line change together, and before playControl
        // starts the medium again.
        decodeDialog->chooseSoftware();
        decode_str_ = DecoderKind::Soft;
        decodeTypeLine = kvsettings::decodeTypeLine(DecoderKind::Soft);
    }
    playControl(currentPath);
    htcRenderer->start();  // failures are logged by the renderer
    // The player is given its renderer before the mode goes on, so headset mode never begins here
    // without one.
    htcPlayer->setRenderer(htcRenderer);
    htcPlayer->setHtcMode(1);
    // Keeps the decoder entry disabled while the headset is on, since the mode relies on software
    // decoding; the leaving branch enables it again.
    titleBar->setDecodeEnabled(false);
}

// QPixmap belongs to the GUI thread, so frames arrive as QImage and are converted here; call this
// on that thread only.
void MainWindow::HtcImages(QImage img) { ui->htc_label_->setPixmap(QPixmap::fromImage(img)); }

void MainWindow::OnFileInformation() {
    restartBottomBarTimer();
    // Only the latest one is kept: one per opening would pile up for good.
    delete fileInformationDialog;
    fileInformationDialog = new FileInformation(this);
    fileInformationDialog->setFixedSize(520, 533);
    // The flag given to setFile is true for a video and false for a photo. Only a video gets a
    // duration, taken as the text the bottom bar already shows.
    if (isImageMedia.load()) {
        fileInformationDialog->setMediaInfo(&pluginMediaInfo);
        fileInformationDialog->setFile(false, currentPath);
    } else {
        fileInformationDialog->setDuration(bottomBar->durationText());
        fileInformationDialog->setMediaInfo(&pluginMediaInfo);
        fileInformationDialog->setFile(true, currentPath);
    }
    fileInformationDialog->activateWindow();
    fileInformationDialog->raise();
    if (fileInformationDialog->exec() == 1) fileInformationDialog->hide();
}
