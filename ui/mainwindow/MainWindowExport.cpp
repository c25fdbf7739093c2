// Export hand-over to the export dialog.
#include "ui/mainwindow/MainWindow.h"

#include "ui/mainwindow/BottomBar.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/common/Feedback.h"
#include "base/Logger.h"
#include "ui/mainwindow/MainWindowParts.h"
#include "lens/lensModels.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>

using namespace mainwindow;

// Prepares an export from the current medium, lets the user confirm it in the export dialog, and
// follows it until it finishes, is stopped or the window closes. OnExportBtnClicked picks the
// export type from the lens model, has buildExportArguments fill the argument list, and starts the
// timer and the export once the dialog is accepted. While it runs, OnExportTimerOut animates the
// bottom bar; finishing, stopping and closing all end in restoreExportButton. A click during a
// running export only shows its dialog again.
void MainWindow::OnExportBtnClicked() {
    Logger::errorf("Export: Click the export button");
    if (exportDialog && !exportDialog->isProcessEnded()) {
        exportDialog->show();
        return;
    }
    // Width and height are positive only once the player has reported the medium, and the steps
    // below depend on them.
    if (pluginMediaInfo.width <= 0 || pluginMediaInfo.height <= 0) {
        Logger::errorf("Export: the medium's size is not known yet");
        return;
    }
    exportDialog = new ExportDialog(this);
    // Queued, so the slots run from the event loop after the dialog's own code has returned from
    // its emit.
    connect(exportDialog, &ExportDialog::ExportFinished, this, &MainWindow::OnExportFinished, Qt::QueuedConnection);
    connect(exportDialog, &ExportDialog::StopConvertSig, this, &MainWindow::OnStopConverterSlot,
            Qt::QueuedConnection);

    const lensModel* model = lensModel_find(renderModel);
    // A render model that is not found counts as equirectangular.
    const lensModelKind lens = model ? model->kind : LENS_MODEL_EQUIRECT;
    const int type = exportTypeOf(lens, isImageMedia);
    // Lens photos are handed no frame rate.
    if (type != ExportOneLensPhoto && type != ExportTwoLensPhoto) exportDialog->setFrameRate(pluginMediaInfo.fps);
    if (lens == LENS_MODEL_FISHEYE) exportDialog->setSourceSize(pluginMediaInfo.width, pluginMediaInfo.height);
    exportDialog->setExportType(type);
    exportDialog->setSourcePath(currentPath);
    exportDialog->setDrawLimit(ExportDialog::stitcherDrawLimit());
    // No message is needed here: on failure buildExportArguments has already reported through
    // OnExportFinished.
    if (!buildExportArguments(type)) return;
    exportDialog->setArguments(exportArguments);
    update();
    if (exportDialog->exec() != QDialog::Accepted) return;
    exportTimer->start();
    exportDialog->startExport();
}

// The file's own width: the picture the player shows may be made smaller
// to fit its textures.
int MainWindow::exportSourceWidth() const {
    // A photo's size is asked of the file without decoding the picture. An unreadable file gives a
    // width of -1 and falls through to the player's width, as does a video whose own width is not
    // known.
    if (isImageMedia) {
        const QSize stored = QImageReader(currentPath).size();
        if (stored.width() > 0) return stored.width();
    } else if (mediaInfo.width > 0) {
        return mediaInfo.width;
    }
    return pluginMediaInfo.width;
}

// Fills exportArguments by position: kind word, source, output, width and height twice,
// calibration, layout code and three fixed values. The order is the contract with the program that
// reads them, so an entry may not be dropped or moved.
bool MainWindow::buildExportArguments(int type) {
    exportArguments.clear();
    // Another program reads the paths, from another working folder.
    const QString source =
        QFileInfo(currentPath).isRelative() ? QFileInfo(currentPath).absoluteFilePath() : currentPath;
    exportOutputPath = ExportDialog::defaultOutputPath(source);
    const int w = exportSourceWidth();
    // The height is taken as half the width, the 2:1 shape of a full panorama: 5760 gives 5760,
    // 2880, 5760, 2880.
    exportArguments << QDir::fromNativeSeparators(source) << QDir::fromNativeSeparators(exportOutputPath)
                    << QString::number(w) << QString::number(w / 2) << QString::number(w)
                    << QString::number(w / 2);
    const lensModelKind lensForm = exportLensOf(type);
    const bool lensType = lensForm != LENS_MODEL_EQUIRECT;
    const QString lens = QString::fromLatin1(mediaInfo.calibration);
    // Lens exports cannot go on without calibration text, so the failure is reported here and the
    // caller stops.
    if (lensType && lens.isEmpty()) {
        OnExportFinished(false);
        return false;
    }
    // Put in front last, which moves the source path to second place.
    exportArguments.prepend(exportIsVideo(type) ? "video" : "image");
    // Other types pass an empty string, so the arguments after it keep their positions.
    exportArguments << (lensType ? lens : QString());
    exportArguments << QString::number(lensModelKind_layoutCode(lensForm));
    exportArguments << "20"
                    << "title"
                    << "0";
    return true;
}

void MainWindow::restoreExportButton() {
    exportTimer->stop();
    bottomBar->showExportIdle();
}

// The dialog has already put the whole export in place (with its spherical
// metadata or photo tags) before it said so.
void MainWindow::OnExportFinished(bool is_sucess) {
    restoreExportButton();
    if (!is_sucess) {
        // The dialog's own reason, when it has one, goes on a second line under the general
        // message.
        const QString why = exportDialog ? exportDialog->failureReason() : QString();
        Feedback::run(this, Feedback::message(why.isEmpty() ? tr("Export failed!") : tr("Export failed!") + "\n" + why));
        return;
    }
    Logger::errorf("Export: Export success");
}

void MainWindow::OnExportTimerOut() {
    const QString tip = exportDialog ? exportDialog->sourceFileName() + " " + tr("is exporting") : QString();
    bottomBar->showExporting(exportFrame, tip);
    // Runs from 1 to kExportFrames and back to 1; with 3 frames that is 1, 2, 3, 1.
    exportFrame = exportFrame >= BottomBar::kExportFrames ? 1 : exportFrame + 1;
}

void MainWindow::OnStopConverterSlot() { restoreExportButton(); }

// Returns true when the window may close. Without a running export that is at once; otherwise the
// user is asked first, unless quitRequested is set, and declining returns false with the export
// still running.
bool MainWindow::confirmCloseDuringExport() {
    if (!exportDialog || exportDialog->isProcessEnded()) return true;
    if (!quitRequested) {
        Feedback::Content question = Feedback::question(tr("Exporting now, closing KavoPlay will stop the export."));
        question.leftText = tr("Close");
        if (Feedback::run(this, question) == 0) return false;
    }
    exportDialog->stopExport();
    exportDialog->hide();
    // Called directly, so the timer and the button are reset before this returns instead of
    // waiting for a queued signal.
    OnStopConverterSlot();
    return true;
}
